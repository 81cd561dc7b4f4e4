#!/usr/bin/python3
# expand_ics.py ICS RANGES: expands the events of an iCalendar file with Python's
# recurring_ical_events, an iCalendar reader independent of ours, and prints what it finds as
# JSON: {"UID": [["start", "end"], ...], ...}, instants as "YYYY-MM-DDTHH:MMZ" (UTC), dates as
# "YYYY-MM-DD", floating times as "YYYY-MM-DDTHH:MM". RANGES holds one line per event:
# "UID FROM TO" with FROM and TO instants in UTC ("2024-03-01T00:00Z"); the range is [FROM, TO).
#
# icalendar 4 hands out pytz zones, which keep the first start's offset on every occurrence
# dateutil computes, so that a series whose UNTIL lies after a change of clocks loses its last
# occurrence. The script gives every zoned value the standard library's zone of the same name
# (the wall-clock times stay as written), which applies each date's own offset.
import datetime
import json
import sys
import zoneinfo

import icalendar
import recurring_ical_events


def real_zone(value):
    dt = value.dt
    if isinstance(dt, datetime.datetime) and dt.tzinfo is not None:
        name = getattr(dt.tzinfo, "zone", None)
        if name and name != "UTC":
            try:
                value.dt = dt.replace(tzinfo=zoneinfo.ZoneInfo(name))
            except (zoneinfo.ZoneInfoNotFoundError, ValueError):
                pass  # a zone of the file's own VTIMEZONE only (a fixed offset): kept as read


def text(value):
    if isinstance(value, datetime.datetime):
        if value.tzinfo is None:
            return value.strftime("%Y-%m-%dT%H:%M")
        return value.astimezone(datetime.timezone.utc).strftime("%Y-%m-%dT%H:%MZ")
    return value.strftime("%Y-%m-%d")


def main(ics_path, ranges_path):
    with open(ics_path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for event in calendar.walk("VEVENT"):
        for key in ("DTSTART", "DTEND", "RECURRENCE-ID"):
            if key in event:
                real_zone(event[key])
        exdates = event.get("EXDATE")
        for group in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
            for value in group.dts:
                real_zone(value)
    found = {}
    with open(ranges_path) as f:
        for line in f:
            uid, start, stop = line.split()
            start = datetime.datetime.strptime(start, "%Y-%m-%dT%H:%MZ").replace(tzinfo=datetime.timezone.utc)
            stop = datetime.datetime.strptime(stop, "%Y-%m-%dT%H:%MZ").replace(tzinfo=datetime.timezone.utc)
            occurrences = [
                (e["DTSTART"].dt, e["DTEND"].dt)
                for e in recurring_ical_events.of(calendar).between(start, stop)
                if str(e["UID"]) == uid
            ]
            occurrences.sort(key=lambda o: text(o[0]))
            found[uid] = [[text(s), text(e)] for s, e in occurrences]
    json.dump(found, sys.stdout, indent=1, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
