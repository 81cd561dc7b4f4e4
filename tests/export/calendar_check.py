#!/usr/bin/python3
# calendar_check.py ROOT [RANGES]: reads a calendar store (one folder per calendar with its
# "displayname", "color" and one .ics file per event) with python3-icalendar, expands every event
# with recurring_ical_events, and prints a JSON report:
#   {"<folder>": {"title": ..., "color": ..., "events": {"<SUMMARY of the series>": {
#       "files": n, "uid": ..., "all_day": bool, "tzids": [...], "vtimezones": [...],
#       "location": ..., "description": ..., "rrule": "...", "alarms": [["-PT15M", "AUDIO"]],
#       "overrides": [{"summary", "recurrence_id", "description", "alarms"}],
#       "occurrences": [["start", "end", "summary"], ...]}}}}
# Instants are printed as expand_ics.py prints them (UTC "YYYY-MM-DDTHH:MMZ", dates
# "YYYY-MM-DD", floating times without "Z"). RANGES holds lines "SUMMARY<TAB>FROM<TAB>TO" (UTC
# instants "2024-03-01T00:00Z", [FROM, TO)); an event not listed is expanded over the year that
# follows its start.
import datetime
import json
import os
import sys

import icalendar
import recurring_ical_events

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "model"))
from expand_ics import real_zone, text  # noqa: E402


def utc(value):
    return datetime.datetime.strptime(value, "%Y-%m-%dT%H:%MZ").replace(tzinfo=datetime.timezone.utc)


def read_line(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.readline().strip()
    except OSError:
        return None


def alarms_of(component):
    out = []
    for alarm in component.walk("VALARM"):
        trigger = alarm.get("TRIGGER")
        out.append([trigger.to_ical().decode() if trigger is not None else None, str(alarm.get("ACTION"))])
    return out


def main(root, ranges_path=None):
    ranges = {}
    if ranges_path:
        with open(ranges_path, encoding="utf-8") as f:
            for line in f:
                summary, start, stop = line.rstrip("\n").split("\t")
                ranges[summary] = (utc(start), utc(stop))
    report = {}
    for name in sorted(os.listdir(root)):
        folder = os.path.join(root, name)
        if not os.path.isdir(folder):
            continue
        events = {}
        for file_name in sorted(os.listdir(folder)):
            if not file_name.endswith(".ics"):
                continue
            with open(os.path.join(folder, file_name), "rb") as f:
                calendar = icalendar.Calendar.from_ical(f.read())
            vtimezones = [str(z.get("TZID")) for z in calendar.walk("VTIMEZONE")]
            tzids = set()
            master = None
            overrides = []
            for event in calendar.walk("VEVENT"):
                for key in ("DTSTART", "DTEND", "RECURRENCE-ID"):
                    if key in event:
                        tzid = event[key].params.get("TZID")
                        if tzid:
                            tzids.add(str(tzid))
                        real_zone(event[key])
                exdates = event.get("EXDATE")
                for group in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
                    for value in group.dts:
                        real_zone(value)
                if "RECURRENCE-ID" in event:
                    overrides.append({
                        "summary": str(event.get("SUMMARY", "")),
                        "recurrence_id": text(event["RECURRENCE-ID"].dt),
                        "description": str(event.get("DESCRIPTION", "")),
                        "alarms": alarms_of(event),
                    })
                else:
                    master = event
            summary = str(master.get("SUMMARY", ""))
            start = master["DTSTART"].dt
            if summary in ranges:
                begin, stop = ranges[summary]
            else:
                if not isinstance(start, datetime.datetime):
                    begin = datetime.datetime(start.year, start.month, start.day, tzinfo=datetime.timezone.utc)
                elif start.tzinfo is None:
                    begin = start.replace(tzinfo=datetime.timezone.utc)
                else:
                    begin = start
                begin -= datetime.timedelta(days=1)
                stop = begin + datetime.timedelta(days=367)
            occurrences = [
                (e["DTSTART"].dt, e["DTEND"].dt if "DTEND" in e else None, str(e.get("SUMMARY", "")))
                for e in recurring_ical_events.of(calendar).between(begin, stop)
            ]
            occurrences.sort(key=lambda o: text(o[0]))
            entry = events.setdefault(summary, {"files": 0})
            entry["files"] += 1
            entry.update({
                "uid": str(master.get("UID")),
                "all_day": not isinstance(start, datetime.datetime),
                "tzids": sorted(tzids),
                "vtimezones": vtimezones,
                "location": str(master.get("LOCATION", "")),
                "description": str(master.get("DESCRIPTION", "")),
                "rrule": master["RRULE"].to_ical().decode() if "RRULE" in master else "",
                "alarms": alarms_of(master),
                "overrides": overrides,
                "occurrences": [[text(s), text(e) if e is not None else "", t] for s, e, t in occurrences],
            })
        report[name] = {
            "title": read_line(os.path.join(folder, "displayname")),
            "color": read_line(os.path.join(folder, "color")),
            "events": events,
        }
    json.dump(report, sys.stdout, indent=1, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2] if len(sys.argv) > 2 else None)
