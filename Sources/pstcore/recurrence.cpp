// recurrence.cpp: the binary recurrence pattern of appointments (PidLidAppointmentRecur, 0x8216)
// and tasks (PidLidTaskRecurrence, 0x8116). Little-endian:
//
//   OFFSET  SIZE       FIELD
//   0       2          ReaderVersion (0x3004)      2   2   WriterVersion (0x3004)
//   4       2          RecurFrequency              6   2   PatternType (0-4, 0xA-0xC)
//   8       2          CalendarType                10  4   FirstDateTime
//   14      4          Period                      18  4   SlidingFlag
//   22      0, 4, 8    PatternTypeSpecific: none for type 0, two u32 for types 3 and 0xB, else one u32
//   d       4          EndType                     d+4 4   OccurrenceCount
//   d+8     4          FirstDOW                    d+12 4  DeletedInstanceCount n
//   d+16    4 x n      DeletedInstanceDates
//   e       4          ModifiedInstanceCount m     e+4 4 x m ModifiedInstanceDates
//   f       4          StartDate                   f+4 4   EndDate
//   f+8     4          ReaderVersion2 (0x3006)     f+12 4  WriterVersion2      (appointments)
//   f+16    4          StartTimeOffset             f+20 4  EndTimeOffset       (appointments)
//
// A task's blob ends after EndDate. Exception records that follow an appointment's pattern are
// not read. Every bound is computed in 64 bits, so no count can wrap a check.
//
// Patterns of the Hijri calendar (types 0xA-0xC) and patterns of any calendar type are decoded
// like the others: the layout does not depend on the calendar, and the item model, which cannot
// expand them, says so in its log instead of showing such a series as a single appointment.

#include "pst_appointment.h"

#include <cstdlib>
#include <cstring>

#include "pst_internal.h"
#include "pst_message.h"
#include "pst_record_names.h"

namespace
{

constexpr uint16_t kVersion = 0x3004;
constexpr uint32_t kVersion2 = 0x3006;

// Bytes of PatternTypeSpecific by pattern type; -1 for a type that is refused.
int specific_bytes(uint16_t type)
{
    switch (type) {
    case 0:
        return 0;
    case 1:   // week: day mask
    case 2:   // month: day
    case 4:   // month end: day
    case 0xA: // Hijri month: day
    case 0xC: // Hijri month end: day
        return 4;
    case 3:   // month-nth: day mask, n
    case 0xB: // Hijri month-nth: day mask, n
        return 8;
    default:
        return -1;
    }
}

uint32_t *copy_dates(const uint8_t *p, uint32_t n)
{
    if (n == 0)
        return nullptr;
    auto *d = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
    if (d == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < n; ++i)
        d[i] = pst_le32(p + (uint64_t)i * 4);
    return d;
}

} // namespace

pst_recurrence_handler *pst_recurrence_new(void)
{
    auto *r = static_cast<pst_recurrence_handler *>(pst_malloc(sizeof(pst_recurrence_handler)));
    if (r != nullptr)
        memset(r, 0, sizeof *r);
    return r;
}

pst_recurrence_handler *pst_recurrence_parse(const uint8_t *b, uint64_t len, bool task)
{
    if (b == nullptr || len < 22)
        return nullptr;
    const uint16_t type = pst_le16(b + 6);
    const int spec = specific_bytes(type);
    if (spec < 0)
        return nullptr;
    const uint64_t d = 22 + (uint64_t)spec;
    if (!pst_span_ok(len, d, 16))
        return nullptr;
    const uint64_t n = pst_le32(b + d + 12);
    const uint64_t e = d + 16 + n * 4;
    if (!pst_span_ok(len, d + 16, n * 4) || !pst_span_ok(len, e, 4))
        return nullptr;
    const uint64_t m = pst_le32(b + e);
    const uint64_t f = e + 4 + m * 4;
    if (!pst_span_ok(len, e + 4, m * 4) || !pst_span_ok(len, f, task ? 8 : 24))
        return nullptr;

    pst_recurrence_handler *r = pst_recurrence_new();
    if (r == nullptr)
        return nullptr;
    r->reader_version = pst_le16(b);
    r->writer_version = pst_le16(b + 2);
    r->frequency = pst_le16(b + 4);
    r->pattern_type = type;
    r->calendar_type = pst_le16(b + 8);
    r->first_date_time = pst_le32(b + 10);
    r->period = pst_le32(b + 14);
    r->sliding_flag = pst_le32(b + 18);
    if (spec >= 4)
        r->pattern_specific1 = pst_le32(b + 22);
    if (spec == 8)
        r->pattern_specific2 = pst_le32(b + 26);
    r->end_type = pst_le32(b + d);
    r->occurrence_count = pst_le32(b + d + 4);
    r->first_dow = pst_le32(b + d + 8);
    r->deleted_count = (uint32_t)n;
    r->modified_count = (uint32_t)m;
    r->deleted_dates = copy_dates(b + d + 16, (uint32_t)n);
    r->modified_dates = copy_dates(b + e + 4, (uint32_t)m);
    r->start_date = pst_le32(b + f);
    r->end_date = pst_le32(b + f + 4);
    if (!task) {
        r->reader_version2 = pst_le32(b + f + 8);
        r->writer_version2 = pst_le32(b + f + 12);
        r->start_time_offset = pst_le32(b + f + 16);
        r->end_time_offset = pst_le32(b + f + 20);
    }
    const bool arrays_ok =
        (n == 0 || r->deleted_dates != nullptr) && (m == 0 || r->modified_dates != nullptr);
    const bool versions_ok = r->reader_version == kVersion && r->writer_version == kVersion &&
                             (task || r->reader_version2 == kVersion2);
    if (!arrays_ok || !versions_ok)
        pst_recurrence_free(&r);
    return r;
}

pst_recurrence_handler *pst_recurrence_open(pst_msg_handler *msg, uint32_t lid)
{
    if (msg == nullptr || msg->pc == nullptr)
        return nullptr;
    const bool task = lid == PST_RECUR_TASK;
    uint32_t id = lid;
    if (lid == PST_RECUR_APPOINTMENT || lid == PST_RECUR_TASK) {
        const pst_named_ids ids = pst_named_ids_resolve(msg->pst);
        id = pst_named_id(&ids, task ? PST_PSET_TASK : PST_PSET_APPOINTMENT, lid);
    }
    pst_data v = pst_msg_get_binary(msg, id);
    pst_recurrence_handler *r = pst_recurrence_parse(v.bytes, v.bytes ? v.length : 0, task);
    pst_data_free(&v);
    return r;
}

void pst_recurrence_free(pst_recurrence_handler **pr)
{
    if (pr == nullptr || *pr == nullptr)
        return;
    free((*pr)->deleted_dates);
    free((*pr)->modified_dates);
    free(*pr);
    *pr = nullptr;
}
