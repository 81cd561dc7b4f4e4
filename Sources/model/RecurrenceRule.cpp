// RecurrenceRule.cpp: a recurrence pattern as an iCalendar series, and its libical form.
#include "RecurrenceRule.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>

namespace
{

// Indexed by weekday with 0 as Sunday, the same numbering as the pattern's mask bits, byDay and
// weekStart, so the order must not change.
const char *const kWeekdayCodes[] = {"SU", "MO", "TU", "WE", "TH", "FR", "SA"};

// A position of 5 stands for the last such weekday. Written as 5 it would select only months that
// have a fifth one, so it becomes -1, while 1 to 4 pass through.
int nthToPosition(uint32_t n)
{
    return n == 5 ? -1 : int(n);
}

// "+0500" style text of an offset in seconds.
QString offsetText(int seconds)
{
    // The sign is written separately, so hours and minutes are split from the absolute value:
    // -12600 seconds gives 210 minutes and "-0330". Seconds short of a full minute are dropped.
    const int minutes = std::abs(seconds) / 60;
    return QStringLiteral("%1%2%3")
        .arg(QChar(seconds < 0 ? u'-' : u'+'))
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

// The TZID of a stored rule: its standard and daylight offsets, and a short digest of the rule,
// so that two different rules never share a name.
QString storedRuleId(const pst_timezone_struct &rule)
{
    // A Windows bias is the minutes to add to local time to reach UTC, so the sign is turned for
    // an offset east of UTC: lBias 300 with lStandardBias 0 gives -18000 seconds, written "-0500".
    const int standard = -(rule.lBias + rule.lStandardBias) * 60;
    const int daylight = -(rule.lBias + rule.lDaylightBias) * 60;
    // The digest reads the whole structure, so the dates of the clock changes feed into the name
    // as well as the offsets.
    const QByteArray bytes(reinterpret_cast<const char *>(&rule), sizeof rule);
    QString id = QStringLiteral("UTC") + offsetText(standard);
    if (rule.stDaylightDate.wMonth != 0 && daylight != standard)
        id += QStringLiteral("/") + offsetText(daylight);
    return id + QStringLiteral("-%1").arg(qChecksum(bytes), 4, 16, QLatin1Char('0'));
}

// One observance (STANDARD or DAYLIGHT) of a stored rule: from `fromOffset` to `toOffset` at the
// wall-clock time `when` of the previous observance (Windows' SYSTEMTIME form: month, weekday and
// week of the month, 5 the last), every year.
icalcomponent *observance(bool daylight, const pst_systemtime &when, int fromOffset, int toOffset)
{
    icalcomponent *c = daylight ? icalcomponent_new_xdaylight() : icalcomponent_new_xstandard();
    // Month and week are clamped and the weekday is reduced modulo 7, so the date arithmetic
    // starts from a real date and the weekday lookup stays inside its table.
    const int month = std::clamp(int(when.wMonth), 1, 12);
    const int weekday = int(when.wDayOfWeek) % 7; // 0 Sunday
    const int week = std::clamp(int(when.wDay), 1, 5);
    // The first such day of 1970, as DTSTART of the yearly rule.
    const QDate first(1970, month, 1);
    // QDate counts Monday 1 to Sunday 7, and % 7 turns Sunday into 0. Adding 7 keeps the
    // difference from going negative. For a Sunday in October 1970, whose first day is a Thursday:
    // (0 - 4 + 7) % 7 = 3, so 4 October.
    QDate day = first.addDays((weekday - first.dayOfWeek() % 7 + 7) % 7);
    if (week == 5) {
        // Steps by weeks while the month stays the same. From Sunday 4 October this stops at the
        // 25th, since the next step would be 1 November.
        while (day.addDays(7).month() == month)
            day = day.addDays(7);
    } else {
        // The first such weekday falls on day 7 at the latest, so even the fourth is no later than
        // day 28 and stays in the month.
        day = day.addDays(7 * (week - 1));
    }
    icaltimetype start = icaltime_null_time();
    start.year = day.year();
    start.month = day.month();
    start.day = day.day();
    start.hour = std::min<int>(when.wHour, 23);
    start.minute = std::min<int>(when.wMinute, 59);
    icalcomponent_add_property(c, icalproperty_new_dtstart(start));
    // Must describe the same day as the DTSTART above: month 10, week 5, weekday 0 gives
    // BYMONTH=10;BYDAY=-1SU, which starts on 25 October 1970.
    const QString rrule = QStringLiteral("FREQ=YEARLY;BYMONTH=%1;BYDAY=%2%3")
                              .arg(month)
                              .arg(week == 5 ? -1 : week)
                              .arg(QLatin1String(kWeekdayCodes[weekday]));
    icalcomponent_add_property(
        c, icalproperty_new_rrule(icalrecurrencetype_from_string(rrule.toUtf8().constData())));
    icalcomponent_add_property(c, icalproperty_new_tzoffsetfrom(fromOffset));
    icalcomponent_add_property(c, icalproperty_new_tzoffsetto(toOffset));
    return c;
}

} // namespace

// Fills the parts in dependent order: the first occurrence, the frequency and its day parts, the
// end, the overridden days, then the deleted days. An early return leaves a default rule with
// m_valid false, for which toString() is empty and addToComponent() adds nothing.
RecurrenceRule RecurrenceRule::fromPattern(const PSTRecurrence &pattern, const SeriesTimeZone &zone,
                                           bool allDay, const QList<QDateTime> &overriddenStarts)
{
    RecurrenceRule rule;
    const std::optional<QDate> first = pattern.firstDay();
    if (!pattern.canExpand() || !first)
        return rule;
    rule.zone = zone;
    rule.allDay = allDay;
    rule.firstDay = *first;
    const PSTRecurrence::Occurrence firstOccurrence = pattern.occurrenceOn(*first, zone);
    rule.start = firstOccurrence.start;
    rule.end = firstOccurrence.end;

    // Bit 0 is Sunday, so 0x22 (bits 1 and 5) gives Monday and Friday. The list is used only for
    // weekly patterns and type 3; for other month patterns the same field holds a day of the
    // month.
    const uint32_t mask = pattern.patternTypeSpecific1() & 0x7F;
    QList<int> maskDays;
    for (int weekday = 0; weekday < 7; ++weekday) {
        if (mask & (1u << weekday))
            maskDays.append(weekday);
    }
    switch (pattern.patternType()) {
    case 0:
        rule.frequency = Frequency::Daily;
        // A daily pattern counts its period in minutes, 1440 to the day: 2880 becomes INTERVAL=2.
        rule.interval = int(pattern.period() / 1440);
        break;
    case 1:
        rule.frequency = Frequency::Weekly;
        rule.interval = int(pattern.period());
        rule.byDay = maskDays;
        // toString() uses this as an index into the weekday codes, so a value above 6 falls back
        // to Sunday.
        rule.weekStart = pattern.firstDOW() <= 6 ? int(pattern.firstDOW()) : 0;
        break;
    default: {
        // Months: a yearly pattern counts its period in months.
        const bool years = pattern.recurFrequency() == PSTRecurrence::Yearly && pattern.period() % 12 == 0;
        // A yearly pattern with period 24 becomes YEARLY with interval 2 and the first
        // occurrence's month. With period 18 it stays MONTHLY with interval 18 and no BYMONTH.
        rule.frequency = years ? Frequency::Yearly : Frequency::Monthly;
        rule.interval = int(years ? pattern.period() / 12 : pattern.period());
        rule.byMonth = years ? first->month() : 0;
        const int day = int(pattern.patternTypeSpecific1());
        if (pattern.patternType() == 3) {
            // With one weekday the position goes into BYDAY, as in 3TH. With several, an ordinal
            // would count each weekday separately, so BYSETPOS picks from the combined set
            // instead: MO to FR with position 1 is the month's first working day.
            const int position = nthToPosition(pattern.patternTypeSpecific2());
            rule.byDay = maskDays;
            if (maskDays.size() == 1)
                rule.byDayOrdinal = position;
            else
                rule.bySetPos = position;
        } else if (pattern.patternType() == 4 || day >= 31) {
            // Day 31 is either the month's last day or missing, in which case the last day is
            // wanted too, so -1 covers both.
            rule.byMonthDay = {-1};
        } else if (day >= 29) {
            // The day, or the month's last day when the month is shorter.
            for (int d = 28; d <= day; ++d)
                rule.byMonthDay.append(d);
            // BYSETPOS=-1 keeps the latest listed day that exists. For day 30 the list is 28, 29,
            // 30: April gives the 30th, February the 28th or, in a leap year, the 29th.
            rule.bySetPos = -1;
        } else {
            rule.byMonthDay = {day};
        }
        break;
    }
    }

    if (pattern.endType() == PSTRecurrence::EndsAfterCount) {
        // Capped before the conversion to int, because a negative count would make toString()
        // leave out COUNT and the series would never end.
        rule.count = int(std::min<uint32_t>(pattern.occurrenceCount(), INT32_MAX));
    } else if (pattern.endType() == PSTRecurrence::EndsOnDate) {
        // UNTIL is inclusive, so it takes the start of the last occurrence itself. Without a last
        // day it stays invalid and no UNTIL is written.
        if (const std::optional<QDate> last = pattern.lastDay())
            rule.until = pattern.occurrenceOn(*last, zone).start;
    }

    // Overridden occurrences are matched by the day they fall on in the series' zone.
    QList<uint32_t> overriddenDays;
    // Appends exactly one entry to recurrenceIds for each start, an invalid one where no
    // occurrence matches, so callers can pair the two lists by index. The loop must finish before
    // deletedDays() is asked, which needs the complete list of overridden days.
    for (const QDateTime &original : overriddenStarts) {
        const QDate day = zone.toLocal(original).date();
        const PSTRecurrence::Occurrence o = pattern.occurrenceOn(day, zone);
        rule.recurrenceIds.append(o.day.isValid() ? o.start : QDateTime());
        if (o.day.isValid())
            overriddenDays.append(o.key);
    }
    for (uint32_t key : pattern.deletedDays(overriddenDays)) {
        const PSTRecurrence::Occurrence o = pattern.occurrenceOn(PSTRecurrence::dayOfKey(key), zone);
        // A deleted day that is no day of the series has no start to exclude and is skipped.
        if (o.day.isValid())
            rule.exceptionDates.append(o.start);
    }
    rule.m_valid = true;
    return rule;
}

// Parts at their "none" value are left out, as is an interval of 1, which is the RRULE default.
// The frequency names are indexed by the enum's value, so the order of Frequency and of that table
// must match.
QString RecurrenceRule::toString() const
{
    if (!m_valid)
        return {};
    static const char *const kFrequencies[] = {"DAILY", "WEEKLY", "MONTHLY", "YEARLY"};
    QStringList parts{QStringLiteral("FREQ=") + QLatin1String(kFrequencies[int(frequency)])};
    if (interval > 1)
        parts.append(QStringLiteral("INTERVAL=%1").arg(interval));
    if (byMonth != 0)
        parts.append(QStringLiteral("BYMONTH=%1").arg(byMonth));
    if (!byMonthDay.isEmpty()) {
        QStringList days;
        for (int d : byMonthDay)
            days.append(QString::number(d));
        parts.append(QStringLiteral("BYMONTHDAY=") + days.join(u','));
    }
    if (!byDay.isEmpty()) {
        // The ordinal is put before the code: weekday 4 with ordinal 3 gives "3TH", with -1
        // "-1TH".
        QStringList days;
        for (int d : byDay)
            days.append((byDayOrdinal != 0 ? QString::number(byDayOrdinal) : QString()) +
                        QLatin1String(kWeekdayCodes[d]));
        parts.append(QStringLiteral("BYDAY=") + days.join(u','));
    }
    if (bySetPos != 0)
        parts.append(QStringLiteral("BYSETPOS=%1").arg(bySetPos));
    // The week start decides which days share a week, which changes the result once a weekly rule
    // skips weeks.
    if (frequency == Frequency::Weekly)
        parts.append(QStringLiteral("WKST=") + QLatin1String(kWeekdayCodes[weekStart]));
    // A rule may not carry both COUNT and UNTIL; fromPattern sets at most one of them.
    if (count > 0)
        parts.append(QStringLiteral("COUNT=%1").arg(count));
    if (until.isValid()) {
        // RFC 5545 wants UNTIL in UTC when the start names a zone or is UTC, and a date when the
        // start is a date.
        const QDateTime local = zone.toLocal(until);
        // The date is taken in the series' zone: midnight at UTC+2 is still the day before in UTC.
        if (allDay)
            parts.append(QStringLiteral("UNTIL=") + local.date().toString(QStringLiteral("yyyyMMdd")));
        else
            parts.append(QStringLiteral("UNTIL=") +
                         until.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")));
    }
    return parts.join(u';');
}

// Parses the text of toString(), so both forms of the rule come from one writer and cannot drift
// apart.
icalrecurrencetype RecurrenceRule::toIcal() const
{
    if (!m_valid) {
        icalrecurrencetype none;
        icalrecurrencetype_clear(&none);
        return none;
    }
    return icalrecurrencetype_from_string(toString().toUtf8().constData());
}

// Decides whether times carry a TZID or a "Z". icalTime(), addZoneParameter() and
// timeZoneComponent() all ask it, which keeps the time form, the parameter and the VTIMEZONE
// consistent.
bool RecurrenceRule::namedZone() const
{
    if (allDay)
        return false;
    if (zone.hasStoredRule())
        return true;
    const QTimeZone z = zone.timeZone();
    // A zone with clock changes counts as named even while its offset is zero, as London's is in
    // winter. A fixed offset such as +05:30 counts too, which leaves only zones that stay at UTC.
    return z.hasTransitions() || z.offsetFromUtc(QDateTime::currentDateTimeUtc()) != 0;
}

icaltimetype RecurrenceRule::icalTime(const QDateTime &instant) const
{
    const QDateTime local = zone.toLocal(instant);
    icaltimetype t = allDay ? icaltime_null_date() : icaltime_null_time();
    t.year = local.date().year();
    t.month = local.date().month();
    t.day = local.date().day();
    if (!allDay) {
        t.hour = local.time().hour();
        t.minute = local.time().minute();
        t.second = local.time().second();
        // Set only when addZoneParameter() adds no TZID, since a time must not carry both. The
        // wall clock read above already equals UTC in such a zone.
        if (!namedZone())
            t.zone = icaltimezone_get_utc_timezone(); // written with "Z"
    }
    return t;
}

// Used for both the TZID parameter and the VTIMEZONE, so the two names match. A stored rule takes
// precedence over the zone's identifier.
QString RecurrenceRule::tzid() const
{
    if (const pst_timezone_struct *rule = zone.storedRule())
        return storedRuleId(*rule);
    return zone.id();
}

void RecurrenceRule::addZoneParameter(icalproperty *property) const
{
    if (namedZone())
        icalproperty_add_parameter(property, icalparameter_new_tzid(tzid().toUtf8().constData()));
}

// The component takes ownership of the properties added. No VTIMEZONE is added here; the caller
// gets it from timeZoneComponent().
void RecurrenceRule::addToComponent(icalcomponent *component) const
{
    if (!m_valid || !component)
        return;
    icalproperty *dtstart = icalproperty_new_dtstart(icalTime(start));
    addZoneParameter(dtstart);
    icalcomponent_add_property(component, dtstart);

    icaltimetype endTime = icalTime(end);
    if (allDay) {
        // An all-day series ends on the day after its last day (a date is exclusive as an end).
        QDate endDay = zone.toLocal(end).date();
        // An end at midnight of a later day is already exclusive and stays. For a first day of 10
        // May, an end at 23:59 that day moves to 11 May, and so does an end at 00:00 on 10 May,
        // which would otherwise leave an empty event.
        if (zone.toLocal(end).time() != QTime(0, 0) || endDay <= firstDay)
            endDay = std::max(endDay.addDays(1), firstDay.addDays(1));
        endTime.year = endDay.year();
        endTime.month = endDay.month();
        endTime.day = endDay.day();
    }
    icalproperty *dtend = icalcomponent_isa(component) == ICAL_VTODO_COMPONENT
                              ? icalproperty_new_due(endTime)
                              : icalproperty_new_dtend(endTime);
    addZoneParameter(dtend);
    icalcomponent_add_property(component, dtend);

    icalcomponent_add_property(component, icalproperty_new_rrule(toIcal()));
    // Each date uses the same time form as DTSTART, because a reader matches EXDATE against the
    // expanded starts.
    for (const QDateTime &date : exceptionDates) {
        icalproperty *exdate = icalproperty_new_exdate(icalTime(date));
        addZoneParameter(exdate);
        icalcomponent_add_property(component, exdate);
    }
}

icalproperty *RecurrenceRule::recurrenceIdProperty(const QDateTime &originalStart) const
{
    if (!m_valid || !originalStart.isValid())
        return nullptr;
    icalproperty *property = icalproperty_new_recurrenceid(icalTime(originalStart));
    addZoneParameter(property);
    return property;
}

// Leaves m_valid false, so the methods that write a rule yield nothing, while timeProperty() and
// timeZoneComponent() also accept m_timesOnly.
RecurrenceRule RecurrenceRule::timesIn(const SeriesTimeZone &zone, bool allDay)
{
    RecurrenceRule rule;
    rule.zone = zone;
    rule.allDay = allDay;
    rule.m_timesOnly = true;
    return rule;
}

icalproperty *RecurrenceRule::timeProperty(icalproperty_kind kind, const QDateTime &instant) const
{
    if ((!m_valid && !m_timesOnly) || !instant.isValid())
        return nullptr;
    const icaltimetype time = icalTime(instant);
    icalproperty *property = nullptr;
    switch (kind) {
    case ICAL_DTSTART_PROPERTY:
        property = icalproperty_new_dtstart(time);
        break;
    case ICAL_DTEND_PROPERTY:
        property = icalproperty_new_dtend(time);
        break;
    case ICAL_DUE_PROPERTY:
        property = icalproperty_new_due(time);
        break;
    case ICAL_RECURRENCEID_PROPERTY:
        property = icalproperty_new_recurrenceid(time);
        break;
    default:
        // Leaves before any property has been created, so nothing has to be freed.
        return nullptr;
    }
    addZoneParameter(property);
    return property;
}

// Tries three sources in turn: the stored rule, libical's built-in zone, then a plain fixed
// offset. The caller owns the result.
icalcomponent *RecurrenceRule::timeZoneComponent() const
{
    if ((!m_valid && !m_timesOnly) || !namedZone())
        return nullptr;
    const QByteArray id = tzid().toUtf8();
    icalcomponent *out = nullptr;
    if (const pst_timezone_struct *rule = zone.storedRule()) {
        // The stored rule itself: standard time, and daylight time when it has a change of clocks.
        const int standard = -(rule->lBias + rule->lStandardBias) * 60;
        const int daylight = -(rule->lBias + rule->lDaylightBias) * 60;
        out = icalcomponent_new_vtimezone();
        icalcomponent_add_property(out, icalproperty_new_tzid(id.constData()));
        // An alternating pair of observances needs both change dates and two different offsets;
        // lacking any of these, standard time alone is written.
        if (rule->stDaylightDate.wMonth == 0 || rule->stStandardDate.wMonth == 0 || daylight == standard) {
            pst_systemtime january = pst_systemtime_zero();
            january.wMonth = 1;
            january.wDay = 1;
            icalcomponent *only = observance(false, january, standard, standard);
            // observance() adds a yearly rule, but nothing recurs when the offset never changes.
            // Removing a property only detaches it, so it must be freed as well.
            if (icalproperty *rrule = icalcomponent_get_first_property(only, ICAL_RRULE_PROPERTY)) {
                icalcomponent_remove_property(only, rrule);
                icalproperty_free(rrule);
            }
            icalcomponent_add_component(out, only);
        } else {
            // Each observance starts from the other's offset: with -18000 standard and -14400
            // daylight, standard time goes from -14400 to -18000 and daylight time the other way.
            icalcomponent_add_component(out, observance(false, rule->stStandardDate, daylight, standard));
            icalcomponent_add_component(out, observance(true, rule->stDaylightDate, standard, daylight));
        }
        return out;
    }
    if (icaltimezone *builtin = icaltimezone_get_builtin_timezone(id.constData())) {
        // libical names its own zones with a prefix; the properties name the zone by its identifier.
        out = icalcomponent_new_clone(icaltimezone_get_component(builtin));
        if (icalproperty *tzid = icalcomponent_get_first_property(out, ICAL_TZID_PROPERTY))
            icalproperty_set_tzid(tzid, id.constData());
        return out;
    }
    if (zone.timeZone().hasTransitions())
        return nullptr; // a zone with changes of clocks that libical does not know
    // A fixed offset: one standard-time observance.
    const int offset = zone.timeZone().offsetFromUtc(QDateTime::currentDateTimeUtc());
    out = icalcomponent_new_vtimezone();
    icalcomponent_add_property(out, icalproperty_new_tzid(id.constData()));
    icalcomponent *standard = icalcomponent_new_xstandard();
    icaltimetype epoch = icaltime_null_time();
    epoch.year = 1970;
    epoch.month = 1;
    epoch.day = 1;
    icalcomponent_add_property(standard, icalproperty_new_dtstart(epoch));
    icalcomponent_add_property(standard, icalproperty_new_tzoffsetfrom(offset));
    icalcomponent_add_property(standard, icalproperty_new_tzoffsetto(offset));
    icalcomponent_add_component(out, standard);
    return out;
}

// Takes over the calendar: the component and everything nested in it are freed, so the caller must
// not use any pointer into it afterwards.
QByteArray RecurrenceRule::takeCalendarText(icalcomponent *calendar)
{
    if (!calendar)
        return QByteArray("");
    // The _r form returns a buffer that the caller must free; the text is copied into the
    // QByteArray first.
    char *text = icalcomponent_as_ical_string_r(calendar);
    const QByteArray out(text ? text : "");
    free(text);
    icalcomponent_free(calendar);
    return out;
}
