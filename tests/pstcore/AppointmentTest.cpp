// AppointmentTest.cpp: the appointment record (classes, fields read from their own property set,
// start and end fallbacks), time-zone rules in both hemispheres and around the transitions,
// damaged rules, the legacy zone table, zone descriptions and TZDEFINITION blobs.
#include "record_support.h"
#include "RealFixtures.h"

#include <random>

using namespace records_test;

namespace
{

// wDay holds the number of the week in the month and not a day: rule(3, 0, 2, 2) is the second
// Sunday of March at 02:00. Weekday 0 is Sunday, and week 5 stands for the last one.
pf::SystemTime rule(uint16_t month, uint16_t weekday, uint16_t week, uint16_t hour)
{
    pf::SystemTime t;
    t.wMonth = month;
    t.wDayOfWeek = weekday;
    t.wDay = week;
    t.wHour = hour;
    return t;
}

// Turns the raw bytes of a zone into a structure by going through the parser under test. The heap
// result is copied out by value and freed here, so callers own nothing. If the parser refuses the
// bytes, the test is marked as failed and a zeroed zone comes back.
pst_timezone_struct zoneOf(const pf::Bytes &b)
{
    pst_data v{};
    // The cast only satisfies the type of the field: with the flag false below, the parser does
    // not release the caller's bytes.
    v.bytes = const_cast<uint8_t *>(b.data());
    v.length = uint32_t(b.size());
    v.type = PT_BINARY;
    pst_timezone_struct *z = pst_timezone_struct_copy(v, false);
    EXPECT_NE(z, nullptr);
    pst_timezone_struct out = z != nullptr ? *z : pst_timezone_struct{};
    free(z);
    return out;
}

// US Eastern: bias 300, daylight from the 2nd Sunday of March 02:00 to the 1st Sunday of
// November 02:00 (row 10 of the legacy table).
pst_timezone_struct eastern()
{
    // The biases are minutes to add to local time to get UTC. In summer 300 - 60 = 240, so 12:00
    // is 16:00 UTC; in winter 300 gives 17:00. The standard rule comes before the daylight rule.
    return zoneOf(pf::timeZoneStruct(300, 0, -60, rule(11, 0, 1, 2), rule(3, 0, 2, 2)));
}

// Sydney: bias -600, standard time from the 1st Sunday of April 03:00, daylight time from the 1st
// Sunday of October 02:00: the daylight period spans the turn of the year.
pst_timezone_struct sydney()
{
    // East of Greenwich the bias is negative. Daylight time gives -600 - 60 = -660 minutes, so
    // noon in January is 01:00 UTC.
    return zoneOf(pf::timeZoneStruct(-600, 0, -60, rule(4, 0, 1, 3), rule(10, 0, 1, 2)));
}

// Narrows the values without checking them, so a caller must pass numbers that already form a
// date.
pst_datetime at(int y, int mo, int d, int h, int mi = 0, int s = 0)
{
    pst_datetime t{};
    t.year = uint16_t(y);
    t.month = uint8_t(mo);
    t.day = uint8_t(d);
    t.hour = uint8_t(h);
    t.minute = uint8_t(mi);
    t.second = uint8_t(s);
    return t;
}

// The date comes in by value because the rule changes it in place; the rows of the tables stay as
// they were. With toUtc true the date is local time, otherwise it is UTC.
std::string applied(pst_datetime d, const pst_timezone_struct &z, bool toUtc)
{
    pst_tz_rule_apply(&d, &z, toUtc);
    return iso(d);
}

// The month is tested before it is used to look up the number of days. The year is not judged,
// only passed on for the leap day.
bool valid(const pst_datetime &d)
{
    return d.month >= 1 && d.month <= 12 && d.day >= 1 && d.day <= pst_days_in_month(d.month, d.year) &&
           d.hour < 24 && d.minute < 60 && d.second < 60;
}

// Points into the vector without copying, so the vector must live until the parser has returned.
// Such a value must be passed with the free flag false, as the memory belongs to the vector.
pst_data view(const pf::Bytes &b)
{
    pst_data v{};
    v.bytes = const_cast<uint8_t *>(b.data());
    v.length = uint32_t(b.size());
    v.type = PT_BINARY;
    return v;
}

// Builds a TZDEFINITION value. The header size counts what follows it up to the rules: two bytes
// reserved, two for the name length, two for the rule count, plus the name. "Key" takes six bytes
// in UTF-16, which gives 12. The rule count and the number of rule bytes are separate arguments so
// that a test can make them disagree.
pf::Bytes tzdefinition(const std::string &key, uint16_t rules, size_t ruleBytes)
{
    const pf::Bytes name = pf::utf16le(key);
    pf::Bytes b = {2, 1};
    pf::append16(b, uint16_t(6 + name.size())); // cbHeader
    pf::append16(b, 0);                         // reserved
    pf::append16(b, uint16_t(key.size()));      // cchKeyName
    pf::appendBytes(b, name);
    pf::append16(b, rules);
    // Neighbouring bytes differ by 7, so a copy that starts one byte too early or too late does
    // not compare equal.
    for (size_t i = 0; i < ruleBytes; ++i)
        b.push_back(uint8_t(i * 7 + 1));
    return b;
}

} // namespace

// The classes that open as appointments.
TEST(Appointment, Classes)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    // The two CLASS rows differ only in the last digit of the identifier, so the complete text has
    // to be compared and not just its start.
    struct Case {
        const char *cls; // nullptr: no class property
        bool opens;
    } cases[] = {
        {"IPM.Appointment", true},
        {"IPM.Appointment.Occurrence", true},
        {"IPM.Appointment.Meeting.X", true},
        {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}", true},
        {"IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000047}", false},
        {"IPM.Appointmen", false},
        {"IPM.Note", false},
        {"IPM.Task", false},
        {nullptr, false},
    };
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        // The builder needs a class to create a message, so the row without one gets a valid class
        // first and then loses the property.
        pf::Message &m = f.addMessage(c.cls ? c.cls : "IPM.Appointment");
        if (c.cls == nullptr)
            m.remove(0x001A);
        m.set(pf::text(0x0037, "S"));
        // The ids are stored in the order of the cases, so one index serves both lists once the
        // file has been written.
        nids.push_back(m.nid);
    }
    // Written after the loop, so one file holds a message for each case.
    Pst pst = writeAndOpen(store, "appt-classes");
    ASSERT_NE(pst, nullptr);
    for (size_t i = 0; i < nids.size(); ++i) {
        SCOPED_TRACE(str(cases[i].cls));
        Msg m = load(pst, nids[i]);
        ASSERT_NE(m, nullptr);
        Appointment a(pst_appointment_open(m.get()));
        EXPECT_EQ(a != nullptr, cases[i].opens);
    }
    // No message gives no record, and the call must return normally.
    EXPECT_EQ(pst_appointment_open(nullptr), nullptr);
}

// Every field reads its own property: decoys with the same LIDs in another property set are
// registered first (their NAMEID entries come first) and hold other values.
TEST(Appointment, FieldsFromTheirOwnPropertySet)
{
    pf::Store store;
    // The two lists cover the named fields of the record; each LID gets a decoy in the foreign set
    // before the real properties are added.
    const uint32_t apptLids[] = {0x8208, 0x8214, 0x8215, 0x8223, 0x820D, 0x820E,
                                 0x8235, 0x8236, 0x8228, 0x8238, 0x8233};
    const uint32_t commonLids[] = {0x8501, 0x8502, 0x8503, 0x851E};
    for (uint32_t lid : apptLids)
        store.namedId(pf::NamedKey::number(decoySet(), lid));
    for (uint32_t lid : commonLids)
        store.namedId(pf::NamedKey::number(decoySet(), lid));
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");

    pf::AppointmentSpec spec;
    spec.subject = "Planning";
    spec.location = "Room 1";
    spec.start = pf::filetime(2024, 3, 4, 9, 0, 0);
    spec.end = pf::filetime(2024, 3, 4, 10, 30, 0);
    spec.reminderMinutes = 15;
    spec.attendees = "Ann; Bob";
    spec.timeZone = pf::timeZoneStruct(300, 0, -60, rule(11, 0, 1, 2), rule(3, 0, 2, 2));
    pf::Message &m = pf::appointment(f, spec);
    // The colour is 4 here while its decoy is 999, so the check on the record tells which of the
    // two was read.
    m.set(pf::named(pf::guids::PSETID_Appointment, 0x8214, pf::i32(0, 4)));
    m.set(pf::named(pf::guids::PSETID_Appointment, 0x8228, pf::systime(0, pf::filetime(2024, 3, 1, 9))));
    m.set(pf::named(pf::guids::PSETID_Common, 0x851E, pf::boolean(0, true)));
    // Three different names, so that a mix-up between the To, Cc and Bcc lines shows.
    m.set(pf::text(0x0E04, "Ann"));
    m.set(pf::text(0x0E03, "Bob"));
    m.set(pf::text(0x0E02, "Carl"));
    // The decoys: same LIDs, another set, other values.
    for (uint32_t lid : {0x8208u, 0x8238u})
        m.set(pf::named(decoySet(), lid, pf::text(0, "decoy")));
    for (uint32_t lid : {0x8214u, 0x8501u})
        m.set(pf::named(decoySet(), lid, pf::i32(0, 999)));
    // The record below must report 0 for all_day and recurring, so reading a decoy, which is true,
    // would show.
    for (uint32_t lid : {0x8215u, 0x8223u, 0x8503u, 0x851Eu})
        m.set(pf::named(decoySet(), lid, pf::boolean(0, true)));
    // A date of 1999 cannot be confused with the real values, which lie in 2024.
    for (uint32_t lid : {0x820Du, 0x820Eu, 0x8235u, 0x8236u, 0x8228u, 0x8502u})
        m.set(pf::named(decoySet(), lid, pf::systime(0, pf::filetime(1999, 9, 9, 9))));
    // The decoy has the 48 bytes of a real zone value, so its length alone would not get it
    // refused; only its content would betray it.
    m.set(pf::named(decoySet(), 0x8233, pf::binary(0, pf::Bytes(48, 0x7F))));

    // The same store is written in both file layouts, and the expectations below hold for either.
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SCOPED_TRACE(layout == pf::Layout::Ansi ? "ANSI" : "Unicode");
        Pst pst = writeAndOpen(store, "appt-fields", layout);
        ASSERT_NE(pst, nullptr);
        // The decoys do come first: the plain LID lookup lands on them.
        const pst_named_ids ids = pst_named_ids_resolve(pst.get());
        // Checks the test itself: if both lookups gave the same id, the decoy would not stand in
        // the way and the field checks would prove nothing. The mask keeps the 16-bit property id,
        // the part that can be compared with the plain lookup.
        for (uint32_t lid : apptLids)
            EXPECT_NE(pst_nameid_map(pst.get(), lid), pst_named_id(&ids, PST_PSET_APPOINTMENT, lid) & 0xFFFF)
                << lid;
        Msg msg = load(pst, m.nid);
        ASSERT_NE(msg, nullptr);
        Appointment a(pst_appointment_open(msg.get()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(str(a->subject), "Planning");
        EXPECT_EQ(str(a->location), "Room 1");
        EXPECT_EQ(a->colour, 4u);
        EXPECT_EQ(a->all_day, 0);
        EXPECT_EQ(a->recurring, 0);
        EXPECT_EQ(iso(a->start), "2024-03-04 09:00:00");
        EXPECT_EQ(iso(a->end), "2024-03-04 10:30:00");
        EXPECT_EQ(iso(a->clip_start), "2024-03-04 09:00:00");
        EXPECT_EQ(iso(a->clip_end), "2024-03-04 10:30:00");
        EXPECT_EQ(iso(a->exception_replace_time), "2024-03-01 09:00:00");
        EXPECT_EQ(str(a->all_attendees), "Ann; Bob");
        EXPECT_EQ(str(a->display_to), "Ann");
        EXPECT_EQ(str(a->display_cc), "Bob");
        EXPECT_EQ(str(a->display_bcc), "Carl");
        EXPECT_EQ(a->reminder_delta, 15u);
        // Equal to the start and not 08:45: the 15 minutes are not subtracted from it, they are
        // reported separately in reminder_delta.
        EXPECT_EQ(iso(a->reminder_time), "2024-03-04 09:00:00");
        EXPECT_EQ(a->reminder_set, 1);
        EXPECT_EQ(a->reminder_sound, 1);
        ASSERT_NE(a->time_zone, nullptr);
        // A zone read from the decoy would have 0x7F in each of its bytes, and neither the biases
        // nor the months would match.
        EXPECT_EQ(a->time_zone->lBias, 300);
        EXPECT_EQ(a->time_zone->lDaylightBias, -60);
        EXPECT_EQ(a->time_zone->stDaylightDate.wMonth, 3);
        EXPECT_EQ(a->time_zone->stDaylightDate.wDay, 2);
        EXPECT_EQ(a->time_zone->stStandardDate.wMonth, 11);
    }
}

// Absent fields take their defaults; start and end fall back to PidTagStartDate/EndDate; the
// subject loses its prefix marker.
TEST(Appointment, DefaultsAndFallbacks)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::Message &bare = f.addMessage("IPM.Appointment");
    bare.set(pf::systime(0x0060, pf::filetime(2024, 5, 1, 8)));
    bare.set(pf::systime(0x0061, pf::filetime(2024, 5, 1, 9)));
    // 47 bytes are one short of the structure, so the value is refused and the record has no zone,
    // while its other fields still open.
    bare.set(pf::named(pf::guids::PSETID_Appointment, 0x8233, pf::binary(0, pf::Bytes(47, 0)))); // too short
    pf::Message &endOnly = f.addMessage("IPM.Appointment");
    endOnly.set(
        pf::named(pf::guids::PSETID_Appointment, 0x820D, pf::systime(0, pf::filetime(2024, 5, 2, 8))));
    // A start in 2000 that must lose: if the fallback were taken although 0x820D exists, the year
    // would show it.
    endOnly.set(pf::systime(0x0060, pf::filetime(2000, 1, 1)));
    endOnly.set(pf::systime(0x0061, pf::filetime(2024, 5, 2, 11)));
    // The two leading bytes are the marker; the record must hold only the text after them.
    endOnly.set(pf::string8(0x0037, "\x01\x02Weekly meeting"));
    // Has nothing but its class, and so shows the value each field takes when its property is
    // absent.
    pf::Message &none = f.addMessage("IPM.Appointment");

    Pst pst = writeAndOpen(store, "appt-defaults");
    ASSERT_NE(pst, nullptr);
    {
        Msg m = load(pst, bare.nid);
        ASSERT_NE(m, nullptr);
        Appointment a(pst_appointment_open(m.get()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(iso(a->start), "2024-05-01 08:00:00");
        EXPECT_EQ(iso(a->end), "2024-05-01 09:00:00");
        EXPECT_EQ(a->time_zone, nullptr);
    }
    {
        Msg m = load(pst, endOnly.nid);
        ASSERT_NE(m, nullptr);
        Appointment a(pst_appointment_open(m.get()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(iso(a->start), "2024-05-02 08:00:00"); // 0x820D wins over 0x0060
        EXPECT_EQ(iso(a->end), "2024-05-02 11:00:00");   // 0x820E missing: 0x0061
        EXPECT_EQ(str(a->subject), "Weekly meeting");
    }
    {
        Msg m = load(pst, none.nid);
        ASSERT_NE(m, nullptr);
        Appointment a(pst_appointment_open(m.get()));
        ASSERT_NE(a, nullptr);
        EXPECT_EQ(a->subject, nullptr);
        EXPECT_EQ(a->location, nullptr);
        // Missing values have marks of their own: all bits set for the colour, -1 for the flags,
        // where 0 means a stored false, and null for dates and texts. The reminder minutes read 0.
        EXPECT_EQ(a->colour, 0xFFFFFFFFu);
        EXPECT_EQ(a->all_day, -1);
        EXPECT_EQ(a->recurring, -1);
        EXPECT_EQ(a->start, nullptr);
        EXPECT_EQ(a->end, nullptr);
        EXPECT_EQ(a->reminder_delta, 0u);
        EXPECT_EQ(a->reminder_set, -1);
        EXPECT_EQ(a->reminder_sound, -1);
        EXPECT_EQ(a->time_zone, nullptr);
    }
}

// Time-zone rules in July and January, in both hemispheres, both directions, and at the edges of
// the daylight period.
TEST(TimeZone, RuleApplication)
{
    const pst_timezone_struct us = eastern(), au = sydney();
    // Both rules are empty, so the bias of -330 holds all year: 12:00 becomes 06:30 UTC.
    const pst_timezone_struct india = zoneOf(pf::timeZoneStruct(-330, 0, 0, {}, {}));
    // In 2024 the rules fall on 10 March and 3 November for the north, and on 7 April and 6
    // October for the south. To UTC, the edges are judged by the local clock. On 10 March 01:59:59
    // is still standard time and gives 06:59:59, while 02:00 already counts as daylight time and
    // gives 06:00, although the clock skips that hour.
    struct Case {
        const char *name;
        const pst_timezone_struct *zone;
        pst_datetime date;
        bool toUtc;
        const char *expected;
    } cases[] = {
        {"north, July", &us, at(2024, 7, 1, 12), true, "2024-07-01 16:00:00"},
        {"north, January", &us, at(2024, 1, 15, 12), true, "2024-01-15 17:00:00"},
        {"north, July, from UTC", &us, at(2024, 7, 1, 16), false, "2024-07-01 12:00:00"},
        {"north, January, from UTC", &us, at(2024, 1, 15, 17), false, "2024-01-15 12:00:00"},
        {"north, last second before daylight", &us, at(2024, 3, 10, 1, 59, 59), true, "2024-03-10 06:59:59"},
        {"north, daylight begins", &us, at(2024, 3, 10, 2), true, "2024-03-10 06:00:00"},
        {"north, last second of daylight", &us, at(2024, 11, 3, 1, 59, 59), true, "2024-11-03 05:59:59"},
        {"north, standard begins", &us, at(2024, 11, 3, 2), true, "2024-11-03 07:00:00"},
        {"north, day before the switch", &us, at(2024, 3, 9, 12), true, "2024-03-09 17:00:00"},
        {"south, January (daylight)", &au, at(2024, 1, 15, 12), true, "2024-01-15 01:00:00"},
        {"south, July (standard)", &au, at(2024, 7, 1, 12), true, "2024-07-01 02:00:00"},
        {"south, from UTC in January", &au, at(2024, 1, 15, 1), false, "2024-01-15 12:00:00"},
        {"south, last second of daylight", &au, at(2024, 4, 7, 2, 59, 59), true, "2024-04-06 15:59:59"},
        {"south, standard begins", &au, at(2024, 4, 7, 3), true, "2024-04-06 17:00:00"},
        {"south, last second of standard", &au, at(2024, 10, 6, 1, 59, 59), true, "2024-10-05 15:59:59"},
        {"south, daylight begins", &au, at(2024, 10, 6, 2), true, "2024-10-05 15:00:00"},
        {"south, New Year's Eve", &au, at(2024, 12, 31, 23), true, "2024-12-31 12:00:00"},
        {"no daylight time", &india, at(2024, 7, 1, 12), true, "2024-07-01 06:30:00"},
        {"no daylight time, across midnight", &india, at(2024, 1, 1, 2), true, "2023-12-31 20:30:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(applied(c.date, *c.zone, c.toUtc), c.expected);
    }
    // All fields are zero, as in a date that was not filled in; the month is the field looked at.
    pst_datetime zero{};
    pst_tz_rule_apply(&zero, &us, true); // a date without a month stays as it was
    EXPECT_EQ(zero.month, 0);
    // Neither a null date nor a null zone may be followed; without a zone the date keeps its
    // value.
    pst_tz_rule_apply(nullptr, &us, true);
    pst_datetime d = at(2024, 7, 1, 12);
    pst_tz_rule_apply(&d, nullptr, true);
    EXPECT_EQ(iso(d), "2024-07-01 12:00:00");
}

// A damaged rule never gives an invalid date: weeks outside 1-5 are clamped, a month or weekday
// outside its range leaves the zone without daylight time.
TEST(TimeZone, DamagedRules)
{
    // With daylight time the result is 16:00, without it 17:00. July lies far from both changes,
    // so a row tells whether daylight time applies, not on which day the clamped week begins.
    struct Case {
        const char *name;
        pf::SystemTime standard, daylight;
        const char *july; // 2024-07-01 12:00 local to UTC
    } cases[] = {
        {"week 0 is the first week", rule(11, 0, 0, 2), rule(3, 0, 0, 2), "2024-07-01 16:00:00"},
        {"week 9 is the last week", rule(11, 0, 9, 2), rule(3, 0, 9, 2), "2024-07-01 16:00:00"},
        {"week 65535", rule(11, 0, 65535, 2), rule(3, 0, 65535, 2), "2024-07-01 16:00:00"},
        {"standard month 13", rule(13, 0, 1, 2), rule(3, 0, 2, 2), "2024-07-01 17:00:00"},
        {"daylight month 0", rule(11, 0, 1, 2), rule(0, 0, 2, 2), "2024-07-01 17:00:00"},
        {"daylight month 255", rule(11, 0, 1, 2), rule(255, 0, 2, 2), "2024-07-01 17:00:00"},
        {"weekday 7", rule(11, 7, 1, 2), rule(3, 0, 2, 2), "2024-07-01 17:00:00"},
        {"hour 300", rule(11, 0, 1, 300), rule(3, 0, 2, 300), "2024-07-01 16:00:00"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The biases stay those of the eastern zone, so a difference between the rows comes from
        // the two rules alone.
        const pst_timezone_struct z = zoneOf(pf::timeZoneStruct(300, 0, -60, c.standard, c.daylight));
        EXPECT_EQ(applied(at(2024, 7, 1, 12), z, true), c.july);
    }
    // Random rules and dates: the result is always a valid date.
    std::mt19937 rng(9);
    // One value in four covers the full 16-bit range and the others lie between 0 and 15. Months,
    // weekdays and weeks thus often fall near their limits, where a purely random number would
    // nearly always be far outside.
    auto any16 = [&] { return uint16_t(rng() % 4 == 0 ? rng() : rng() % 16); };
    for (int i = 0; i < 20000; ++i) {
        pf::SystemTime s{any16(), any16(), any16(), any16(), any16(), any16(), any16(), any16()};
        pf::SystemTime dl{any16(), any16(), any16(), any16(), any16(), any16(), any16(), any16()};
        // Computed in unsigned numbers, where wrapping is defined, and converted at the end. The
        // small choices give biases from 0 - 720 = -720 up to 1499 - 720 = 779, the others reach
        // far beyond what a zone could have.
        const int32_t bias =
            int32_t(uint32_t(rng() % 3 == 0 ? rng() : rng() % 1500) - (rng() % 2 ? 0x40000000u : 720u));
        const pst_timezone_struct z = zoneOf(pf::timeZoneStruct(bias, int32_t(rng()), int32_t(rng()), s, dl));
        pst_datetime d =
            at(1601 + int(rng() % 8000), 1 + int(rng() % 12), 1, int(rng() % 24), int(rng() % 60));
        // Set after the month and year are known, so the starting date is valid and an invalid
        // result must come from the rule. The years run from 1601 to 9600.
        d.day = uint8_t(1 + rng() % pst_days_in_month(d.month, d.year));
        pst_tz_rule_apply(&d, &z, rng() % 2 == 0);
        // Stops at the first bad date and prints the round. The seed is fixed, so another run
        // meets the same numbers and the round can be found again.
        ASSERT_TRUE(valid(d)) << i << " " << iso(d);
    }
}

TEST(TimeZone, StructCopy)
{
    // Standard and daylight parts get different months, hours and years, so that swapped halves or
    // shifted fields cannot pass unnoticed.
    const pf::Bytes b = pf::timeZoneStruct(-60, 0, -60, rule(10, 0, 5, 3), rule(3, 0, 5, 2), 2023, 2024);
    // The length is the smallest one accepted: the cut copy below, with 47 bytes, is refused.
    ASSERT_EQ(b.size(), 48u);
    pst_timezone_struct z = zoneOf(b);
    EXPECT_EQ(z.lBias, -60);
    EXPECT_EQ(z.lStandardBias, 0);
    EXPECT_EQ(z.lDaylightBias, -60);
    EXPECT_EQ(z.wStandardYear, 2023);
    EXPECT_EQ(z.wDaylightYear, 2024);
    EXPECT_EQ(z.stStandardDate.wMonth, 10);
    EXPECT_EQ(z.stStandardDate.wDay, 5);
    EXPECT_EQ(z.stStandardDate.wHour, 3);
    EXPECT_EQ(z.stDaylightDate.wMonth, 3);
    EXPECT_EQ(z.stDaylightDate.wHour, 2);

    const pf::Bytes shortValue(b.begin(), b.begin() + 47);
    EXPECT_EQ(pst_timezone_struct_copy(view(shortValue), false), nullptr);
    // An empty value has no bytes to release, so the free flag must do no harm here.
    EXPECT_EQ(pst_timezone_struct_copy(pst_data{}, true), nullptr);
    // With the free flag the value is released: give it an owned copy.
    pst_data owned{};
    // The memory comes from malloc because the callee takes it over and releases it. The test must
    // not free it again, nor pass a pointer into the vector.
    owned.bytes = static_cast<uint8_t *>(malloc(b.size()));
    memcpy(owned.bytes, b.data(), b.size());
    owned.length = uint32_t(b.size());
    owned.type = PT_BINARY;
    pst_timezone_struct *copy = pst_timezone_struct_copy(owned, true);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->lBias, -60);
    // The result is an allocation of its own, independent of the value already released, and
    // belongs to the caller.
    free(copy);
}

TEST(TimeZone, LegacyTable)
{
    // The table stores the bias with 720 added: row 10 has 1020, which is 300 minutes and so US
    // Eastern. Here week 1 of November and week 2 of March match the rules used in eastern().
    const pst_legacy_zone_row r10 = pst_legacy_zone(10);
    EXPECT_EQ(r10.bias_720, 1020);
    EXPECT_EQ(r10.std_month, 11);
    EXPECT_EQ(r10.std_week, 1);
    EXPECT_EQ(r10.dst_month, 3);
    EXPECT_EQ(r10.dst_week, 2);
    EXPECT_EQ(r10.dst_hour, 2);
    EXPECT_EQ(r10.daylight, 1);
    // A row whose standard time does not begin on a Sunday at 02:00 but on a Saturday, weekday 6,
    // at 23:00. Its bias is 960 - 720 = 240.
    const pst_legacy_zone_row r56 = pst_legacy_zone(56);
    EXPECT_EQ(r56.bias_720, 960);
    EXPECT_EQ(r56.std_weekday, 6);
    EXPECT_EQ(r56.std_hour, 23);
    const pst_legacy_zone_row r59 = pst_legacy_zone(59);
    EXPECT_EQ(r59.bias_720, 1200);
    EXPECT_EQ(r59.dst_month, 4);
    // Row 0 and numbers from 60 up give a row of zeros, so no index reaches past the table.
    for (uint32_t row : {0u, 60u, 61u, 0xFFFFFFFFu}) {
        const pst_legacy_zone_row z = pst_legacy_zone(row);
        EXPECT_EQ(z.bias_720 + z.std_month + z.dst_month + z.daylight, 0) << row;
    }

    pst_datetime d = at(2024, 7, 1, 12);
    // The low part of the argument is the row and the flag asks for its daylight rules: 300 - 60 =
    // 240 minutes, so 12:00 becomes 16:00. The date is changed in place, which is why it is set
    // anew before each call.
    pst_legacy_zone_apply(&d, 10 | PST_LEGACY_ZONE_DAYLIGHT, true);
    EXPECT_EQ(iso(d), "2024-07-01 16:00:00");
    d = at(2024, 7, 1, 12);
    pst_legacy_zone_apply(&d, 10, true); // bias only
    EXPECT_EQ(iso(d), "2024-07-01 17:00:00");
    d = at(2024, 1, 15, 12);
    // The flag permits daylight time but does not force it: in January only the bias of 300
    // counts.
    pst_legacy_zone_apply(&d, 10 | PST_LEGACY_ZONE_DAYLIGHT, true);
    EXPECT_EQ(iso(d), "2024-01-15 17:00:00");
    d = at(2024, 7, 1, 12);
    // The bias is 660 - 720 = -60, and daylight time in July takes off another hour, so 12:00
    // becomes 10:00 UTC.
    pst_legacy_zone_apply(&d, 2 | PST_LEGACY_ZONE_DAYLIGHT, true); // 660: one hour east
    EXPECT_EQ(iso(d), "2024-07-01 10:00:00");
    d = at(2024, 7, 1, 12);
    // A row of zeros must not be used as a bias: 0 - 720 would move noon to midnight. The date
    // stays as it was.
    pst_legacy_zone_apply(&d, 60, true);
    EXPECT_EQ(iso(d), "2024-07-01 12:00:00");
}

TEST(TimeZone, Descriptions)
{
    // The sign turns round, as the text gives the offset from UTC and the structure the way back:
    // +05:30 is 5 x 60 + 30 = 330 and is stored as -330. The description starts at the thirteenth
    // character, whatever stands before it. So "(GMT+5:30) Chennai", one digit short, gives
    // "hennai".
    struct Case {
        const char *text;
        bool parses;
        int32_t bias;
        const char *rest; // nullptr: no description text
    } cases[] = {
        {"(GMT+05:30) Chennai, Kolkata", true, -330, "Chennai, Kolkata"},
        {"(GMT+05:30) Chennai", true, -330, "Chennai"},
        {"(UTC-08:00) Pacific Time (US & Canada)", true, 480, "Pacific Time (US & Canada)"},
        {"(gmt+01:00) Amsterdam", true, -60, "Amsterdam"},
        {"(Utc-00:00) X", true, 0, "X"},
        {"(GMT+05:30)", true, -330, nullptr},
        {"(GMT+05:30) ", true, -330, nullptr},
        {"(GMT)", false, 0, nullptr},
        {"(GMT 05:30) Chennai", false, 0, "Chennai"},
        {"(GMT+5:30) Chennai", false, 0, "hennai"},
        {"(GMT+05-30) Chennai", false, 0, "Chennai"},
        {"(EST+05:30) Chennai", false, 0, "Chennai"},
        {"[GMT+05:30] Chennai", false, 0, "Chennai"},
        {"(GMT+0a:30) Chennai", false, 0, "Chennai"},
        {"", false, 0, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        pst_timezone_struct *z = pst_timezone_from_description(c.text);
        EXPECT_EQ(z != nullptr, c.parses);
        if (z != nullptr) {
            EXPECT_EQ(z->lBias, c.bias);
            EXPECT_EQ(z->lStandardBias, 0);
            // Month 0 means no daylight time; a description gives only the bias.
            EXPECT_EQ(z->stStandardDate.wMonth, 0);
        }
        // Null when the text was refused, which free accepts.
        free(z);
        // Called for refused texts too: the two functions work independently, so a prefix that
        // cannot be parsed may still give a description.
        char *rest = pst_zone_description_text(c.text);
        EXPECT_EQ(str(rest), str(c.rest));
        free(rest);
    }
    EXPECT_EQ(pst_timezone_from_description(nullptr), nullptr);
    EXPECT_EQ(pst_zone_description_text(nullptr), nullptr);
}

TEST(TimeZone, TzDefinition)
{
    {
        // Two rules of 66 bytes each, exactly the 132 bytes that follow the header.
        const pf::Bytes b = tzdefinition("Eastern Standard Time", 2, 132);
        Tzdef def(pst_tzdefinition_parse(view(b), false));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str(def->key_name), "Eastern Standard Time");
        ASSERT_EQ(def->rule_count, 2);
        // The rules are the last part of the value, so counting back from the end finds them
        // without repeating the size of the header.
        const size_t start = b.size() - 132;
        EXPECT_EQ(pf::Bytes(def->rules, def->rules + 132), pf::Bytes(b.begin() + start, b.end()));
    }
    {
        // Bytes after the rules are left out; exactly rule count x 66 bytes are copied.
        const pf::Bytes b = tzdefinition("X", 1, 70);
        Tzdef def(pst_tzdefinition_parse(view(b), false));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(def->rule_count, 1);
        // The last byte copied: 65 x 7 + 1 = 456, which is 200 in eight bits.
        EXPECT_EQ(def->rules[65], uint8_t(65 * 7 + 1));
    }
    {
        // The vector is a temporary that lives until the end of this statement, long enough
        // because the parser copies what it keeps. No rules give a null pointer with a count of 0,
        // and the empty name is still a string.
        Tzdef def(pst_tzdefinition_parse(view(tzdefinition("", 0, 0)), false));
        ASSERT_NE(def, nullptr);
        EXPECT_EQ(str(def->key_name), "");
        EXPECT_EQ(def->rule_count, 0);
        EXPECT_EQ(def->rules, nullptr);
    }
    struct Case {
        const char *name;
        pf::Bytes bytes;
    } refused[] = {
        {"rules short by one byte", tzdefinition("Key", 2, 131)},
        {"7 bytes", pf::Bytes{2, 1, 6, 0, 0, 0, 0}},
        {"header runs past the value",
         [] {
             pf::Bytes b = tzdefinition("Key", 0, 0);
             // Byte 2 is the low half of the header size. It turns 12 into 255, while the value is
             // only 16 bytes long.
             b[2] = 0xFF;
             return b;
         }()},
        {"header below 6",
         [] {
             pf::Bytes b = tzdefinition("Key", 0, 0);
             // A size of 4 cannot even hold the three fixed fields, which take six bytes.
             b[2] = 4, b[3] = 0;
             return b;
         }()},
        {"rule count 0xFFFF",
         [] {
             // The count claims 65535 x 66 = 4325310 bytes where 66 are present; it has to be
             // checked against the length before anything is copied.
             pf::Bytes b = tzdefinition("Key", 0xFFFF, 66);
             return b;
         }()},
    };
    for (const Case &c : refused) {
        SCOPED_TRACE(c.name);
        // The flag is false, as the bytes belong to the table and must remain when the value is
        // refused.
        EXPECT_EQ(pst_tzdefinition_parse(view(c.bytes), false), nullptr);
    }
}

// The appointment of a real file: its fields, and its TZDEFINITION values.
TEST(Appointment, RealFile)
{
    REQUIRE_REAL_FIXTURES();
    const std::string path = realfixtures::path("mixed-items.pst");
    Pst pst(pst_open(path.c_str()));
    ASSERT_NE(pst, nullptr);
    // The node id belongs to this one file; if the fixture is replaced, the id and the expected
    // values have to be taken from the new file.
    constexpr uint32_t kWeeklyMeeting = 2097860; // "Weekly meeting" in the Calendar folder
    Msg m = load(pst, kWeeklyMeeting);
    ASSERT_NE(m, nullptr);
    Appointment a(pst_appointment_open(m.get()));
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(str(a->subject), "Weekly meeting");
    EXPECT_EQ(str(a->location), "Room 5");
    EXPECT_EQ(iso(a->start), "2011-06-22 05:30:00");
    EXPECT_EQ(iso(a->end), "2011-06-22 06:00:00");
    EXPECT_EQ(a->reminder_delta, 15u);
    EXPECT_EQ(a->all_day, 0);
    // PidLidAppointmentTimeZoneDefinitionStartDisplay / EndDisplay (0x825E / 0x825F).
    const pst_named_ids ids = pst_named_ids_resolve(pst.get());
    for (uint32_t lid : {0x825Eu, 0x825Fu}) {
        // The value read from the message is passed with the free flag true, so the parser
        // releases it; the definition keeps its own copies of the name and the rules.
        Tzdef def(pst_tzdefinition_parse(
            pst_msg_get_binary(m.get(), pst_named_id(&ids, PST_PSET_APPOINTMENT, lid)), true));
        ASSERT_NE(def, nullptr) << lid;
        // Only the form is checked: a name and at least one rule. The content of the definitions
        // is not pinned down here.
        EXPECT_FALSE(str(def->key_name).empty());
        EXPECT_GE(def->rule_count, 1);
    }
}
