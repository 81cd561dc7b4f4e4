#!/usr/bin/python3
# zones_check.py CALENDARS TASKS CARDS WORK: reads what the calendar, task and contact exports
# wrote with python3-vobject and khal, readers independent of the program's own, and prints a JSON
# report:
#   {"events": {"<SUMMARY>": [{"start", "end", "recurrence_id", "exdates"}, ...]},  (vobject)
#    "khal": ["<start> <end> <title>", ...],                                        (khal list)
#    "todos": {"<SUMMARY>": {"start", "due", "rrule"}},                               (vobject)
#    "cards": {"<FN>": {"bday", "anniversary"}}}                                      (vobject)
# Instants are UTC "YYYY-MM-DDTHH:MMZ", dates "YYYY-MM-DD", floating times end in "?".
# CALENDARS and TASKS are calendar stores (one folder per calendar of .ics files), CARDS a folder
# of .vcf files; WORK is a folder of the caller's for khal's configuration and database.
import datetime
import json
import os
import subprocess
import sys

import vobject


def text(value):
    if value is None:
        return None
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return value.strftime("%Y-%m-%dT%H:%M") + "?"
        return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%MZ")
    return value.isoformat()


def files(root, suffix):
    for folder, _, names in sorted(os.walk(root)):
        for name in sorted(names):
            if name.endswith(suffix):
                with open(os.path.join(folder, name), encoding="utf-8") as f:
                    yield f.read()


def events(root):
    out = {}
    for data in files(root, ".ics"):
        calendar = vobject.readOne(data)
        for event in calendar.contents.get("vevent", []):
            c = event.contents
            exdates = []
            for prop in c.get("exdate", []):
                exdates.extend(text(v) for v in prop.value)
            out.setdefault(event.summary.value, []).append({
                "start": text(event.dtstart.value),
                "end": text(event.dtend.value) if "dtend" in c else None,
                "recurrence_id": text(c["recurrence-id"][0].value) if "recurrence-id" in c else None,
                "exdates": sorted(exdates),
            })
    for summary in out:
        out[summary].sort(key=lambda e: (e["recurrence_id"] or "", e["start"]))
    return out


def todos(root):
    out = {}
    for data in files(root, ".ics"):
        for todo in vobject.readOne(data).contents.get("vtodo", []):
            c = todo.contents
            out[todo.summary.value] = {
                "start": text(todo.dtstart.value) if "dtstart" in c else None,
                "due": text(todo.due.value) if "due" in c else None,
                "rrule": c["rrule"][0].value if "rrule" in c else None,
            }
    return out


def cards(root):
    out = {}
    for data in files(root, ".vcf"):
        for card in vobject.readComponents(data):
            c = card.contents
            out[card.fn.value] = {
                "bday": c["bday"][0].value if "bday" in c else None,
                "anniversary": c["x-anniversary"][0].value if "x-anniversary" in c else None,
            }
    return out


def khal(root, work):
    calendars = [os.path.join(root, n) for n in sorted(os.listdir(root)) if os.path.isdir(os.path.join(root, n))]
    config = os.path.join(work, "khal.conf")
    with open(config, "w", encoding="utf-8") as f:
        f.write("[calendars]\n")
        for i, path in enumerate(calendars):
            f.write("[[c%d]]\npath = %s\ntype = calendar\n" % (i, path))
        f.write("[locale]\nlocal_timezone = UTC\ndefault_timezone = UTC\ntimeformat = %H:%M\n"
                "dateformat = %Y-%m-%d\nlongdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                "longdatetimeformat = %Y-%m-%d %H:%M\n")
        f.write("[sqlite]\npath = %s\n" % os.path.join(work, "khal.db"))
    env = dict(os.environ, TZ="UTC", HOME=work, XDG_CONFIG_HOME=work, XDG_DATA_HOME=work)
    result = subprocess.run(
        ["khal", "-c", config, "list", "--day-format", "", "--format", "{start} {end} {title}",
         "2020-01-01", "2030-01-01"],
        env=env, capture_output=True, text=True, check=True)
    # An event over several days is listed on each of them: once is enough here.
    return sorted(set(line.strip() for line in result.stdout.splitlines() if line.strip()))


def main(calendars, tasks, vcards, work):
    json.dump({"events": events(calendars), "khal": khal(calendars, work), "todos": todos(tasks),
               "cards": cards(vcards)}, sys.stdout, indent=1, sort_keys=True)


if __name__ == "__main__":
    main(*sys.argv[1:5])
