// RecurrenceTest.cpp: decoding of recurrence blobs: which blobs are accepted and which refused,
// the fields and date arrays of accepted ones, hostile counts, and the blob read from its own
// named property of an appointment or a task.
#include "record_support.h"

#include <random>

using namespace records_test;

namespace
{

// The valid starting point that the tests below alter. They hard-code its two deleted dates, one
// modified date and twelve occurrences, and HostileCounts also relies on the weekly type's layout
// for its byte offsets, so a change here must be carried through to them.
pf::RecurrenceSpec weekly()
{
    pf::RecurrenceSpec r;
    r.frequency = 0x200B;
    r.patternType = 1;
    // One bit per day with Sunday at bit 0: 0x02 + 0x08 + 0x20 = 0x2A.
    r.patternSpecific1 = 0x2A; // Mon, Wed, Fri
    r.firstDateTime = 1440;
    r.period = 2;
    r.endType = 0x2022;
    r.occurrenceCount = 12;
    r.firstDOW = 1;
    r.deletedDates = {pf::minutesSince1601(2024, 3, 6), pf::minutesSince1601(2024, 3, 8)};
    r.modifiedDates = {pf::minutesSince1601(2024, 3, 11)};
    r.startDate = pf::minutesSince1601(2024, 3, 4);
    r.endDate = pf::minutesSince1601(2024, 4, 12);
    // Minutes after midnight, so the meeting runs from 09:00 to 10:00.
    r.startTimeOffset = 540;
    r.endTimeOffset = 600;
    return r;
}

// Callers pass temporary blobs and read the date arrays after the blob is gone, so a result must
// hold its own copy of the dates and not point into the input.
Recurrence parse(const pf::Bytes &b, bool task)
{
    return Recurrence(pst_recurrence_parse(b.data(), b.size(), task));
}

// Overwrites four bytes in little-endian order: 0x40000002 is stored as 02 00 00 40. There is no
// bounds check, so at + 4 must not exceed the size of the blob.
void put32(pf::Bytes &b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

} // namespace

// Which blobs are accepted: layout by kind, pattern types, versions, calendar type, counts. Every
// calendar type and the Hijri pattern types are decoded (the item model decides what it expands).
TEST(Recurrence, AcceptanceTable)
{
    // The layout written and the layout read are set apart, so they can be crossed. An appointment
    // blob reads as a task because the task layout is its leading part and the rest is ignored; a
    // task blob ends before the fields an appointment needs. The tweaks are lambdas without
    // captures, which is what lets them convert to plain function pointers.
    struct Case {
        const char *name;
        void (*tweak)(pf::RecurrenceSpec &);
        bool task;      // decode with the task layout
        bool writeTask; // build the blob without the appointment part
        bool accepted;
    } cases[] = {
        {"appointment", [](pf::RecurrenceSpec &) {}, false, false, true},
        {"task blob as task", [](pf::RecurrenceSpec &) {}, true, true, true},
        {"task blob as appointment", [](pf::RecurrenceSpec &) {}, false, true, false},
        {"appointment blob as task", [](pf::RecurrenceSpec &) {}, true, false, true},
        {"daily", [](pf::RecurrenceSpec &r) { r.patternType = 0, r.frequency = 0x200A; }, false, false, true},
        {"monthly", [](pf::RecurrenceSpec &r) { r.patternType = 2, r.patternSpecific1 = 15; }, false, false,
         true},
        {"month-nth", [](pf::RecurrenceSpec &r) { r.patternType = 3, r.patternSpecific2 = 5; }, false, false,
         true},
        {"month-end", [](pf::RecurrenceSpec &r) { r.patternType = 4; }, false, false, true},
        {"pattern 5", [](pf::RecurrenceSpec &r) { r.patternType = 5; }, false, false, false},
        {"pattern 9", [](pf::RecurrenceSpec &r) { r.patternType = 9; }, false, false, false},
        {"pattern 0xD", [](pf::RecurrenceSpec &r) { r.patternType = 0xD; }, false, false, false},
        {"Hijri month 0xA", [](pf::RecurrenceSpec &r) { r.patternType = 0xA; }, false, false, true},
        {"Hijri month-nth 0xB", [](pf::RecurrenceSpec &r) { r.patternType = 0xB; }, false, false, true},
        {"Hijri month-end 0xC", [](pf::RecurrenceSpec &r) { r.patternType = 0xC; }, true, true, true},
        {"calendar type 1", [](pf::RecurrenceSpec &r) { r.calendarType = 1; }, false, false, true},
        {"calendar type 6 (Hijri)", [](pf::RecurrenceSpec &r) { r.calendarType = 6; }, true, true, true},
        {"reader version", [](pf::RecurrenceSpec &r) { r.readerVersion = 0x3005; }, false, false, false},
        {"writer version", [](pf::RecurrenceSpec &r) { r.writerVersion = 0x3003; }, true, true, false},
        {"reader version 2", [](pf::RecurrenceSpec &r) { r.readerVersion2 = 0x3007; }, false, false, false},
        {"writer version 2 not checked", [](pf::RecurrenceSpec &r) { r.writerVersion2 = 0x3009; }, false,
         false, true},
        {"no dates at all", [](pf::RecurrenceSpec &r) { r.deletedDates.clear(), r.modifiedDates.clear(); },
         false, false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf::RecurrenceSpec spec = weekly();
        c.tweak(spec);
        // Set after the tweak, so writeTask alone decides the layout written.
        spec.appointment = !c.writeTask;
        Recurrence r = parse(pf::recurrenceBlob(spec), c.task);
        EXPECT_EQ(r != nullptr, c.accepted);
        if (r != nullptr) {
            // Compared with the spec and not with fixed numbers, because the tweaks change these
            // fields.
            EXPECT_EQ(r->pattern_type, spec.patternType);
            EXPECT_EQ(r->calendar_type, spec.calendarType);
            EXPECT_EQ(r->occurrence_count, spec.occurrenceCount); // read past the pattern-specific part
            // The end date lies behind both date arrays, so it comes out right only if their
            // counts and lengths were stepped over correctly.
            EXPECT_EQ(r->end_date, spec.endDate);
        }
    }
}

// Every field lands where it belongs; the task layout leaves the appointment part 0.
TEST(Recurrence, Fields)
{
    pf::RecurrenceSpec spec = weekly();
    // The month-nth type has two pattern-specific values, while weekly has one, so this choice
    // lets both fields be checked.
    spec.patternType = 3;
    spec.patternSpecific1 = 0x04;
    spec.patternSpecific2 = 2;
    spec.frequency = 0x200C;
    Recurrence r = parse(pf::recurrenceBlob(spec), false);
    ASSERT_NE(r, nullptr);
    // The versions, here and in the second part, are not set by weekly() and come from the
    // defaults of the fixture spec.
    EXPECT_EQ(r->reader_version, 0x3004);
    EXPECT_EQ(r->writer_version, 0x3004);
    EXPECT_EQ(r->frequency, 0x200C);
    EXPECT_EQ(r->pattern_type, 3);
    EXPECT_EQ(r->calendar_type, 0);
    EXPECT_EQ(r->first_date_time, 1440u);
    EXPECT_EQ(r->period, 2u);
    EXPECT_EQ(r->pattern_specific1, 0x04u);
    EXPECT_EQ(r->pattern_specific2, 2u);
    EXPECT_EQ(r->end_type, 0x2022u);
    EXPECT_EQ(r->occurrence_count, 12u);
    EXPECT_EQ(r->first_dow, 1u);
    // The counts are asserted before the elements are read, since a short array would be indexed
    // past its end.
    ASSERT_EQ(r->deleted_count, 2u);
    EXPECT_EQ(r->deleted_dates[0], pf::minutesSince1601(2024, 3, 6));
    EXPECT_EQ(r->deleted_dates[1], pf::minutesSince1601(2024, 3, 8));
    ASSERT_EQ(r->modified_count, 1u);
    EXPECT_EQ(r->modified_dates[0], pf::minutesSince1601(2024, 3, 11));
    EXPECT_EQ(r->start_date, pf::minutesSince1601(2024, 3, 4));
    EXPECT_EQ(r->end_date, pf::minutesSince1601(2024, 4, 12));
    EXPECT_EQ(r->reader_version2, 0x3006u);
    EXPECT_EQ(r->writer_version2, 0x3006u);
    EXPECT_EQ(r->start_time_offset, 540u);
    EXPECT_EQ(r->end_time_offset, 600u);
    EXPECT_EQ(r->exception_count, 0);
    // Ties the raw minute count to a calendar date through the library's own conversion, so the
    // fixture's minutesSince1601 and the library have to agree on the epoch.
    EXPECT_EQ(iso(pst_datetime_from_minutes_1601(r->deleted_dates[0])), "2024-03-06 00:00:00");

    spec.appointment = false;
    Recurrence t = parse(pf::recurrenceBlob(spec), true);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->end_date, pf::minutesSince1601(2024, 4, 12));
    EXPECT_EQ(t->reader_version2, 0u);
    EXPECT_EQ(t->start_time_offset, 0u);
    EXPECT_EQ(t->end_time_offset, 0u);
}

// Every blob cut short is refused: a task needs everything through EndDate, an appointment
// everything through EndTimeOffset.
TEST(Recurrence, TruncatedBlobsAreRefused)
{
    pf::RecurrenceSpec spec = weekly();
    spec.modifiedDates.clear(); // the appointment blob then ends with its 4-byte fields
    // Works on a copy, so spec keeps its appointment part for the second blob.
    const pf::Bytes task = [&] {
        pf::RecurrenceSpec t = spec;
        t.appointment = false;
        return pf::recurrenceBlob(t);
    }();
    const pf::Bytes appt = pf::recurrenceBlob(spec);
    ASSERT_NE(parse(task, true), nullptr);
    // The 16 bytes are the four 32-bit fields that follow the task part: reader version 2, writer
    // version 2, start time offset and end time offset.
    const size_t apptNeeds = task.size() + 16;
    // A blob cut right after the end time offset must be accepted, so what follows is optional.
    // With the loop below, which refuses each shorter length, this pins the exact minimum.
    ASSERT_NE(parse(pf::Bytes(appt.begin(), appt.begin() + apptNeeds), false), nullptr);
    // Each prefix is copied into a vector of its own, so a read past the cut leaves the buffer and
    // the sanitizers can see it. Slicing the full blob in place would hide such a read.
    for (size_t n = 0; n < task.size(); ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(parse(pf::Bytes(task.begin(), task.begin() + n), true), nullptr);
    }
    for (size_t n = 0; n < apptNeeds; ++n) {
        SCOPED_TRACE(n);
        EXPECT_EQ(parse(pf::Bytes(appt.begin(), appt.begin() + n), false), nullptr);
    }
    EXPECT_EQ(pst_recurrence_parse(nullptr, 100, false), nullptr);
}

// Counts that do not fit the blob are refused, also when count x 4 would wrap in 32 bits.
TEST(Recurrence, HostileCounts)
{
    pf::RecurrenceSpec spec = weekly();
    spec.appointment = false;
    // Eight dates leave room for a wrapped size: (2^30 + 2) x 4 is 8 in 32-bit arithmetic, which
    // would fit the blob, so the count is refused only if the size is worked out without wrapping.
    spec.deletedDates.assign(8, pf::minutesSince1601(2024, 5, 1)); // a long deleted array
    const pf::Bytes good = pf::recurrenceBlob(spec);
    ASSERT_NE(parse(good, true), nullptr);
    // Five 16-bit fields and three 32-bit fields come first, 10 + 12 = 22 bytes. Adding the one
    // pattern-specific value puts the end type at 26.
    const size_t d = 22 + 4;         // weekly: one pattern-specific u32
    // End type, occurrence count, first day of week and deleted count take 16 bytes, so the
    // deleted count is at d + 12 = 38. The eight dates follow, which gives 26 + 16 + 32 = 74.
    const size_t e = d + 16 + 8 * 4; // modified count
    // The small counts fail further on. With 9 deleted dates the real modified count is taken as
    // the ninth date, and the modified date, a minute count above 200 million, is then read as the
    // modified count. With 3 modified dates the start and end dates are used up as array entries
    // and nothing is left for the fields themselves.
    struct Case {
        const char *name;
        size_t at;
        uint32_t value;
    } cases[] = {
        {"deleted count 2^30 (x4 wraps to 0)", d + 12, 0x40000000u},
        {"deleted count 2^30 + 2 (x4 wraps to 8)", d + 12, 0x40000002u},
        {"deleted count 0xFFFFFFFF", d + 12, 0xFFFFFFFFu},
        {"deleted count one too many", d + 12, 9},
        {"modified count 3, room for 1", e, 3},
        {"modified count 2^30 + 1", e, 0x40000001u},
        {"modified count 0xFFFFFFFF", e, 0xFFFFFFFFu},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pf::Bytes b = good;
        put32(b, c.at, c.value);
        EXPECT_EQ(parse(b, true), nullptr);
    }
}

// The blob is read from the appointment set (0x8216) or the task set (0x8116); a task blob is
// refused under 0x8216; another set's entry with the same LID is never read.
TEST(Recurrence, FromItsOwnProperty)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Calendar", "IPF.Appointment");
    pf::RecurrenceSpec daily = weekly();
    // The decoy is daily and the real blob weekly, so the pattern type alone tells which of the
    // two was read.
    daily.patternType = 0;
    daily.frequency = 0x200A;
    pf::RecurrenceSpec taskSpec = weekly();
    taskSpec.appointment = false;

    // A decoy of another set with LID 0x8216 is registered first, so its NAMEID entry comes first.
    pf::Message &decoyFirst = f.addMessage("IPM.Appointment");
    decoyFirst.set(pf::named(decoySet(), 0x8216, pf::binary(0, pf::recurrenceBlob(daily))));
    decoyFirst.set(
        pf::named(pf::guids::PSETID_Appointment, 0x8216, pf::binary(0, pf::recurrenceBlob(weekly()))));

    pf::Message &taskBlobInAppt = f.addMessage("IPM.Appointment");
    taskBlobInAppt.set(
        pf::named(pf::guids::PSETID_Appointment, 0x8216, pf::binary(0, pf::recurrenceBlob(taskSpec))));
    // The same blob is also stored under its proper task property. Reading it there shows that the
    // refusal under 0x8216 comes from the layout and not from a bad blob.
    taskBlobInAppt.set(
        pf::named(pf::guids::PSETID_Task, 0x8116, pf::binary(0, pf::recurrenceBlob(taskSpec))));

    pf::Message &onlyDecoy = f.addMessage("IPM.Appointment");
    onlyDecoy.set(pf::named(decoySet(), 0x8216, pf::binary(0, pf::recurrenceBlob(daily))));

    pf::Message &mistyped = f.addMessage("IPM.Appointment");
    // The right set and LID, but an integer in place of binary data, so matching the name is not
    // enough: the property type has to be checked too.
    mistyped.set(pf::named(pf::guids::PSETID_Appointment, 0x8216, pf::i32(0, 0x3004)));

    pf::Message &none = f.addMessage("IPM.Appointment");

    // The same store is written in both file layouts, and the items are looked up by the same node
    // IDs in each.
    for (pf::Layout layout : {pf::Layout::Unicode, pf::Layout::Ansi}) {
        SCOPED_TRACE(layout == pf::Layout::Ansi ? "ANSI" : "Unicode");
        Pst pst = writeAndOpen(store, "recur-props", layout);
        ASSERT_NE(pst, nullptr);
        {
            Msg m = load(pst, decoyFirst.nid);
            ASSERT_NE(m, nullptr);
            Recurrence r(pst_recurrence_open(m.get(), PST_RECUR_APPOINTMENT));
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->pattern_type, 1); // the appointment set's weekly blob, not the decoy
            EXPECT_EQ(r->deleted_count, 2u);
        }
        {
            Msg m = load(pst, taskBlobInAppt.nid);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(Recurrence(pst_recurrence_open(m.get(), PST_RECUR_APPOINTMENT)), nullptr);
            Recurrence t(pst_recurrence_open(m.get(), PST_RECUR_TASK));
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(t->occurrence_count, 12u);
        }
        // None of these three has a task property either, so both kinds must give NULL.
        for (uint32_t nid : {onlyDecoy.nid, mistyped.nid, none.nid}) {
            Msg m = load(pst, nid);
            ASSERT_NE(m, nullptr);
            EXPECT_EQ(Recurrence(pst_recurrence_open(m.get(), PST_RECUR_APPOINTMENT)), nullptr) << nid;
            EXPECT_EQ(Recurrence(pst_recurrence_open(m.get(), PST_RECUR_TASK)), nullptr) << nid;
        }
        EXPECT_EQ(pst_recurrence_open(nullptr, PST_RECUR_APPOINTMENT), nullptr);
    }
}

// Random damage to good blobs: every result is refused or holds arrays of its counts.
TEST(Recurrence, RandomDamage)
{
    // A fixed seed, so a failing iteration comes back on the next run.
    std::mt19937 rng(20240304);
    const pf::Bytes good = pf::recurrenceBlob(weekly());
    for (int i = 0; i < 20000; ++i) {
        pf::Bytes b = good;
        const int flips = 1 + int(rng() % 4);
        for (int k = 0; k < flips; ++k)
            b[rng() % b.size()] = uint8_t(rng());
        // About a third of the blobs are also cut to a random length from 0 to the full size. The
        // cut has to come after the byte changes, because rng() % b.size() needs a blob that is
        // not empty.
        b.resize(rng() % 3 == 0 ? rng() % (b.size() + 1) : b.size());
        // The layout is drawn at random while the blob is an appointment's throughout, so both
        // ways of reading it meet damage.
        Recurrence r = parse(b, rng() % 2 == 0);
        if (r != nullptr) {
            // Each date takes four bytes of the input, so the two arrays together cannot be larger
            // than the blob. The sum is done in 64 bits so that a huge count cannot wrap and pass.
            ASSERT_LE(uint64_t(r->deleted_count) * 4 + uint64_t(r->modified_count) * 4, b.size());
            // The pointer is null exactly when the count is 0, so callers may test either one.
            ASSERT_EQ(r->deleted_dates != nullptr, r->deleted_count > 0);
            ASSERT_EQ(r->modified_dates != nullptr, r->modified_count > 0);
            // Checks the array against the size its count promises; a count of 0 passes through
            // the second condition, as there is no array to test.
            ASSERT_TRUE(pst_buffer_holds(r->deleted_count ? r->deleted_dates : nullptr,
                                         uint64_t(r->deleted_count) * 4) ||
                        r->deleted_count == 0);
            ASSERT_TRUE(pst_buffer_holds(r->modified_count ? r->modified_dates : nullptr,
                                         uint64_t(r->modified_count) * 4) ||
                        r->modified_count == 0);
            // The same set of types as in AcceptanceTable: 0 to 4 and the Hijri types 0xA to 0xC.
            // Damage to the type field must not let another value through.
            ASSERT_TRUE(r->pattern_type <= 4 || (r->pattern_type >= 0xA && r->pattern_type <= 0xC));
        }
    }
}
