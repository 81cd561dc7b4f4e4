#!/usr/bin/python3
# expand_month.py ICS FROM TO RUNS: the reader's half of bench_calendar. Parses the iCalendar file
# once (timed), then expands every event between FROM and TO (instants in UTC,
# "2024-06-01T00:00Z") with recurring_ical_events RUNS times and keeps the fastest expansion.
# Prints JSON: {"parse": seconds, "expand": seconds, "occurrences": ["UID START END", ...]}, the
# instants in UTC as "YYYY-MM-DDTHH:MMZ".
#
# Parsing includes what tests/model/expand_ics.py does to the parsed values before expanding
# (the standard library's zones in place of pytz's), so that both find the same occurrences.
import datetime
import json
import os
import sys
import time

import icalendar
import recurring_ical_events

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "model"))
import expand_ics  # noqa: E402


def instant(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%MZ").replace(tzinfo=datetime.timezone.utc)


def main(ics_path, start_text, stop_text, runs):
    start, stop = instant(start_text), instant(stop_text)
    t0 = time.perf_counter()
    with open(ics_path, "rb") as f:
        calendar = icalendar.Calendar.from_ical(f.read())
    for event in calendar.walk("VEVENT"):
        for key in ("DTSTART", "DTEND", "RECURRENCE-ID"):
            if key in event:
                expand_ics.real_zone(event[key])
        exdates = event.get("EXDATE")
        for group in (exdates if isinstance(exdates, list) else [exdates] if exdates else []):
            for value in group.dts:
                expand_ics.real_zone(value)
    parse = time.perf_counter() - t0
    best = None
    found = []
    for _ in range(runs):
        t0 = time.perf_counter()
        found = recurring_ical_events.of(calendar).between(start, stop)
        spent = time.perf_counter() - t0
        best = spent if best is None else min(best, spent)
    occurrences = sorted(
        "%s %s %s" % (e["UID"], expand_ics.text(e["DTSTART"].dt), expand_ics.text(e["DTEND"].dt)) for e in found
    )
    json.dump({"parse": parse, "expand": best, "occurrences": occurrences}, sys.stdout)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4]))
