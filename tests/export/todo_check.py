#!/usr/bin/python3
# Reads a calendar store folder (one folder per list: "displayname" and one .ics per item) with
# python3-icalendar and prints a JSON report: for each list folder its title and its to-dos
# (summary, start, due, priority, status, completed, whether it has a rule and an alarm). Used by
# the task export tests as a reader independent of the program's own.
import json
import os
import sys

import icalendar


def text(value):
    return None if value is None else str(value)


def date_text(prop):
    return None if prop is None else prop.dt.isoformat()


def main():
    root = sys.argv[1]
    out = {}
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isdir(folder):
            continue
        with open(os.path.join(folder, "displayname"), encoding="utf-8") as f:
            title = f.read().rstrip("\n")
        todos = []
        for item in sorted(os.listdir(folder)):
            if not item.endswith(".ics"):
                continue
            with open(os.path.join(folder, item), "rb") as f:
                cal = icalendar.Calendar.from_ical(f.read())
            for todo in cal.walk("VTODO"):
                todos.append({
                    "summary": text(todo.get("SUMMARY")),
                    "start": date_text(todo.get("DTSTART")),
                    "due": date_text(todo.get("DUE")),
                    "priority": int(todo.get("PRIORITY")) if todo.get("PRIORITY") is not None else None,
                    "status": text(todo.get("STATUS")),
                    "completed": date_text(todo.get("COMPLETED")),
                    "rrule": todo.get("RRULE") is not None,
                    "alarm": len(todo.walk("VALARM")) > 0,
                })
        todos.sort(key=lambda t: t["summary"] or "")
        out[name] = {"title": title, "todos": todos}
    json.dump(out, sys.stdout, sort_keys=True)


if __name__ == "__main__":
    main()
