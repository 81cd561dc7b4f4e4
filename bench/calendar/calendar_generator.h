// calendar_generator.h: the generated calendar of the calendar benchmarks: N appointments with a
// fixed seed, a share of them series (daily, weekly, monthly on a day or an n-th weekday, yearly;
// ending never, after a count or on a date), each series with one to three changed occurrences
// near the chosen month. Series keep the wall clock of Europe/Berlin.
#pragma once

#include "ItemKinds.h"
#include "PSTRecurrence.h"
#include "PstFixture.h"

#include "pstcore.h"

#include <QDate>
#include <QDateTime>
#include <QTimeZone>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace calendar_bench
{

namespace pf = pstfixture;

inline const QTimeZone kZone("Europe/Berlin");

inline uint32_t minutesOf(const QDate &d)
{
    return pf::minutesSince1601(d.year(), d.month(), d.day());
}

inline uint64_t filetimeOf(const QDateTime &instant)
{
    const QDateTime u = instant.toUTC();
    return pf::filetime(u.date().year(), u.date().month(), u.date().day(), u.time().hour(), u.time().minute(),
                        u.time().second());
}

// The pattern the core reads back from the blob the writer stores.
inline std::shared_ptr<PSTRecurrence> patternOf(const pf::RecurrenceSpec &spec)
{
    const pf::Bytes blob = pf::recurrenceBlob(spec);
    pst_recurrence_handler *record = pst_recurrence_parse(blob.data(), blob.size(), false);
    std::shared_ptr<PSTRecurrence> p = PSTRecurrence::initWithStructure(record);
    pst_recurrence_free(&record);
    return p;
}

// ---- The generated calendar ----

struct Generator {
    std::mt19937_64 rng{1};
    QDate monthStart;

    int below(int n) { return int(rng() % uint64_t(n)); }

    // A random series starting on `start`, occurrences from `minutes` after midnight for `length`.
    pf::RecurrenceSpec pattern(const QDate &start, uint32_t minutes, uint32_t length)
    {
        pf::RecurrenceSpec r;
        r.startDate = minutesOf(start);
        r.startTimeOffset = minutes;
        r.endTimeOffset = minutes + length;
        const int kind = below(100);
        const int weekday = start.dayOfWeek() % 7; // 0 Sunday
        if (kind < 30) {                           // every 1 to 3 days
            r.frequency = 0x200A;
            r.patternType = 0;
            r.period = uint32_t(1 + below(3)) * 1440;
            r.firstDateTime = r.startDate % r.period;
        } else if (kind < 65) { // weekly on its own weekday and up to two more, every 1 or 2 weeks
            r.frequency = 0x200B;
            r.patternType = 1;
            r.period = uint32_t(1 + below(2));
            r.patternSpecific1 = (1u << weekday) | (below(2) ? 1u << (1 + below(5)) : 0) |
                                 (below(3) ? 0 : 1u << (1 + below(5)));
            r.firstDOW = uint32_t(below(2));
            const QDate weekStart = start.addDays(-((weekday - int(r.firstDOW) + 7) % 7));
            r.firstDateTime = uint32_t(minutesOf(weekStart) % (uint64_t(r.period) * 10080));
        } else {
            // Monthly on its day or on its n-th weekday, or yearly.
            const bool yearly = kind >= 90;
            const bool nth = kind >= 80 && kind < 90;
            r.frequency = yearly ? 0x200D : 0x200C;
            r.patternType = nth ? 3 : 2;
            r.period = yearly ? 12 : uint32_t(1 + below(2));
            r.patternSpecific1 = nth ? 1u << weekday : uint32_t(start.day());
            r.patternSpecific2 = nth ? uint32_t(std::min(5, (start.day() + 6) / 7)) : 0;
            const int64_t month = int64_t(start.year() - 1601) * 12 + start.month() - 1;
            const int64_t anchor = month % r.period;
            r.firstDateTime = pf::minutesSince1601(int(1601 + anchor / 12), int(anchor % 12) + 1, 1);
        }
        const int end = below(10);
        if (end < 4) {
            r.endType = 0x2023;
        } else if (end < 7) {
            r.endType = 0x2022;
            r.occurrenceCount = uint32_t(10 + below(150));
        } else {
            r.endType = 0x2021;
            r.endDate = minutesOf(start.addDays(60 + below(500)));
        }
        return r;
    }

    // Adds `count` appointments to `folder`, `recurring` of them series with changed occurrences.
    void fill(pf::Folder &folder, int count, int recurring)
    {
        const QDate first(2023, 6, 1);
        for (int i = 0; i < count; ++i) {
            pf::AppointmentSpec a;
            a.subject = "Appointment " + std::to_string(i);
            a.location = "Room " + std::to_string(1 + below(40));
            a.reminderMinutes = below(2) ? 15 : -1;
            const uint32_t minutes = uint32_t(8 * 60 + 30 * below(20));
            const uint32_t length = uint32_t(30 * (1 + below(4)));
            if (i >= recurring) {
                // A single appointment somewhere in the 14 months around the month.
                const QDateTime start(monthStart.addDays(below(420) - 210), QTime(0, 0), kZone);
                a.start = filetimeOf(start.addSecs(minutes * 60));
                a.end = filetimeOf(start.addSecs((minutes + length) * 60));
                pf::appointment(folder, a);
                continue;
            }
            const QDate start = first.addDays(below(400));
            pf::RecurrenceSpec r = pattern(start, minutes, length);
            std::shared_ptr<PSTRecurrence> p = patternOf(r);
            if (!p || !p->firstDay()) {
                --i; // a series without occurrences: draw again
                continue;
            }
            // Up to three occurrences near the month change.
            const QList<QDate> days = p->occurrenceDays(monthStart.addDays(-10), monthStart.addDays(40), 40);
            struct Change {
                QDate day;
                int kind; // 0 deleted, 1 two hours later, 2 half an hour, 3 renamed
            };
            std::vector<Change> changes;
            for (int k = 0, n = 1 + below(3); k < n && !days.isEmpty(); ++k) {
                const QDate day = days[below(int(days.size()))];
                if (std::none_of(changes.begin(), changes.end(),
                                 [&](const Change &c) { return c.day == day; }))
                    changes.push_back({day, below(4)});
            }
            for (const Change &c : changes) {
                r.deletedDates.push_back(minutesOf(c.day));
                if (c.kind != 0)
                    r.modifiedDates.push_back(minutesOf(c.day));
            }
            std::sort(r.modifiedDates.begin(), r.modifiedDates.end());
            p = patternOf(r);
            const PSTRecurrence::Occurrence firstOccurrence = p->occurrenceOn(*p->firstDay(), kZone);
            a.start = filetimeOf(firstOccurrence.start);
            a.end = filetimeOf(firstOccurrence.end);
            a.recurrence = r;
            pf::Message &m = pf::appointment(folder, a);
            for (const Change &c : changes) {
                if (c.kind == 0)
                    continue;
                const PSTRecurrence::Occurrence o = p->occurrenceOn(c.day, kZone);
                pf::AppointmentSpec changed = a;
                changed.recurrence.reset();
                changed.subject = a.subject + " (changed)";
                QDateTime s = o.start, e = o.end;
                if (c.kind == 1) {
                    s = s.addSecs(7200);
                    e = e.addSecs(7200);
                } else if (c.kind == 2) {
                    e = s.addSecs(1800);
                }
                changed.start = filetimeOf(s);
                changed.end = filetimeOf(e);
                pf::addException(m, changed, filetimeOf(o.start));
            }
        }
    }
};

} // namespace calendar_bench
