// timezone.cpp: time-zone rules of appointments, the legacy zone table, zone descriptions and
// TZDEFINITION blobs.
//
// A rule (PidLidTimeZoneStruct) gives a bias in minutes (UTC = local + bias) plus a standard and
// a daylight bias, and the two yearly transitions as SYSTEMTIMEs whose wDay is the week of the
// month (5 = last). A zero wMonth in the standard transition means the zone has no daylight time.

#include "pst_appointment.h"

#include <strings.h>
#include <cstdlib>
#include <cstring>

#include "pst_charset.h"
#include "pst_internal.h"

namespace
{

// The packed size of a rule: three 4-byte biases, then twice a 2-byte year with a 16-byte
// transition, 12 + 2 + 16 + 2 + 16 = 48. It is kept apart from sizeof(pst_timezone_struct), which
// may include padding.
constexpr uint32_t kZoneStructBytes = 48;

// Reads 16 bytes from p without a bounds check, so the caller must have checked the length first.
// pst_timezone_struct_copy does: its second transition starts at 32 and ends exactly at 48.
pst_systemtime systemtime_at(const uint8_t *p)
{
    pst_systemtime t;
    t.wYear = pst_le16(p);
    t.wMonth = pst_le16(p + 2);
    t.wDayOfWeek = pst_le16(p + 4);
    t.wDay = pst_le16(p + 6);
    t.wHour = pst_le16(p + 8);
    t.wMinute = pst_le16(p + 10);
    t.wSecond = pst_le16(p + 12);
    t.wMilliseconds = pst_le16(p + 14);
    return t;
}

// The transition of a year as seconds since 1601, with its day in *day. False when the rule
// cannot give a valid day (month outside 1-12, weekday outside 0-6). A week outside 1-5 from a
// damaged rule is clamped: 0 is the first week, anything above 5 the last.
bool transition(const pst_systemtime &t, int date_year, pst_datetime *day, int64_t *seconds)
{
    if (t.wMonth < 1 || t.wMonth > 12 || t.wDayOfWeek > 6)
        return false;
    // A rule with its own year is pinned to that year, whatever the year of the date; a zero year,
    // as pst_legacy_zone_apply sets it, recurs yearly and takes the date's.
    const int year = t.wYear != 0 ? t.wYear : date_year;
    int week = t.wDay;
    if (week < 1)
        week = 1;
    if (week > 5)
        week = 5;
    *day = pst_nth_weekday_of_month(week, t.wDayOfWeek, t.wMonth, year);
    // Month 0 is the mark for no such day. *seconds is then still unset, so callers may use it
    // only after true.
    if (day->month == 0)
        return false;
    *seconds = (int64_t)pst_datetime_to_seconds_1601(*day) + (int64_t)t.wHour * 3600 +
               (int64_t)t.wMinute * 60 + (int64_t)t.wSecond;
    return true;
}

// Offset in minutes (UTC = local + offset) of the zone at date.
int64_t zone_offset(const pst_timezone_struct &z, const pst_datetime &date)
{
    // The sums are made in 64 bits because two extreme 32-bit biases from a file could overflow. A
    // bias of -60 with a standard bias of 0 and a daylight bias of -60 gives -60 in standard time
    // and -120 in daylight time.
    const int64_t standard = (int64_t)z.lBias + z.lStandardBias;
    const int64_t daylight = (int64_t)z.lBias + z.lDaylightBias;
    if (z.stStandardDate.wMonth == 0)
        return standard;
    pst_datetime sday{}, dday{};
    int64_t s = 0, d = 0;
    if (!transition(z.stStandardDate, date.year, &sday, &s) ||
        !transition(z.stDaylightDate, date.year, &dday, &d))
        return standard; // a damaged rule: no daylight time
    const int64_t t = (int64_t)pst_datetime_to_seconds_1601(date);
    bool in_standard;
    // In legacy row 8 standard time starts in February and daylight time in October, so standard
    // time is one span within the year, from s up to d. In row 10 it starts in November and
    // daylight time in March, so standard time is what lies outside d to s. Either way a
    // transition's own second belongs to the period it begins.
    if (pst_datetime_compare(sday, dday, false, true) <= 0)
        in_standard = s <= t && t < d; // standard period inside the year
    else
        in_standard = t < d || t >= s; // daylight period inside the year
    return in_standard ? standard : daylight;
}

// The legacy table: bias + 720, standard transition (month, weekday, week, hour), daylight
// transition, daylight time kept.
const pst_legacy_zone_row kLegacyZones[PST_LEGACY_ZONE_ROWS] = {
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      {720, 10, 0, 5, 2, 3, 0, 5, 1, 1},
    {660, 9, 0, 5, 2, 3, 0, 5, 1, 1},    {660, 10, 0, 5, 3, 3, 0, 5, 2, 1},
    {660, 10, 0, 5, 3, 3, 0, 5, 2, 1},   {600, 9, 0, 5, 1, 3, 0, 5, 0, 1},
    {660, 9, 0, 5, 1, 3, 0, 5, 0, 1},    {600, 10, 0, 5, 4, 3, 0, 5, 3, 1},
    {900, 2, 0, 2, 2, 10, 0, 3, 2, 1},   {960, 11, 0, 1, 2, 3, 0, 2, 2, 1},
    {1020, 11, 0, 1, 2, 3, 0, 2, 2, 1},  {1080, 11, 0, 1, 2, 3, 0, 2, 2, 1},
    {1140, 11, 0, 1, 2, 3, 0, 2, 2, 1},  {1200, 11, 0, 1, 2, 3, 0, 2, 2, 1},
    {1260, 11, 0, 1, 2, 3, 0, 2, 2, 1},  {1320, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1380, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {0, 4, 0, 1, 3, 9, 0, 5, 2, 1},
    {120, 3, 0, 5, 3, 10, 0, 5, 2, 1},   {150, 3, 0, 5, 3, 10, 0, 5, 2, 1},
    {180, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {240, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {300, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {390, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {480, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {510, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {540, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {600, 9, 0, 3, 2, 3, 5, 5, 2, 1},
    {930, 11, 0, 1, 0, 3, 0, 2, 0, 1},   {780, 10, 0, 5, 1, 3, 0, 5, 0, 1},
    {840, 10, 0, 5, 1, 3, 0, 5, 0, 1},   {720, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {900, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {960, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1020, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {1020, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {1080, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {1080, 10, 0, 5, 2, 4, 0, 1, 2, 1},
    {1140, 0, 0, 0, 0, 0, 0, 0, 0, 0},   {1440, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 0, 0},      {60, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {120, 3, 0, 5, 2, 10, 0, 1, 2, 1},   {120, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {150, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {240, 9, 0, 2, 2, 4, 0, 2, 2, 1},
    {360, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {420, 0, 0, 0, 0, 0, 0, 0, 0, 0},
    {450, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {600, 9, 4, 5, 2, 5, 5, 1, 2, 1},
    {600, 0, 0, 0, 0, 0, 0, 0, 0, 0},    {540, 10, 0, 5, 1, 3, 0, 5, 0, 1},
    {120, 3, 0, 5, 2, 8, 0, 5, 2, 1},    {120, 4, 0, 1, 3, 10, 0, 5, 2, 1},
    {150, 4, 0, 1, 3, 10, 0, 5, 2, 1},   {120, 4, 0, 1, 3, 10, 0, 1, 2, 1},
    {960, 3, 6, 2, 23, 10, 6, 2, 23, 1}, {240, 3, 0, 5, 3, 10, 0, 5, 2, 1},
    {1140, 10, 0, 5, 2, 4, 0, 1, 2, 1},  {1200, 10, 0, 5, 2, 4, 0, 1, 2, 1},
};

// Copies n bytes, a count without the terminator, and adds the terminator. The caller owns the
// block and releases it with free(), as pst_tzdefinition_free does for key_name.
char *dup_text(const char *s, size_t n)
{
    auto *c = static_cast<char *>(pst_malloc((uint64_t)n + 1));
    if (c == nullptr)
        return nullptr;
    memcpy(c, s, n);
    c[n] = 0;
    return c;
}

} // namespace

// Shifts the date in place by the offset zone_offset finds for it: with an offset of 300 minutes,
// 12:00 local becomes 17:00 UTC, and to_utc false subtracts the same amount. A date whose month is
// outside 1-12 stays as it is.
void pst_tz_rule_apply(pst_datetime *date, const pst_timezone_struct *zone, bool to_utc)
{
    if (date == nullptr || zone == nullptr || date->month < 1 || date->month > 12)
        return;
    const int64_t minutes = zone_offset(*zone, *date);
    pst_datetime_add_seconds(date, to_utc ? minutes * 60 : -minutes * 60);
}

// Returns a heap copy the caller must free, or null when the value is missing, shorter than 48
// bytes or memory runs out; bytes past 48 are ignored. With free_value the value is released on
// failure too, and as it came by value the caller's own pst_data still holds the old pointer and
// must not be used.
pst_timezone_struct *pst_timezone_struct_copy(pst_data value, bool free_value)
{
    pst_timezone_struct *z = nullptr;
    if (value.bytes != nullptr && value.length >= kZoneStructBytes) {
        z = static_cast<pst_timezone_struct *>(pst_malloc(sizeof(pst_timezone_struct)));
        if (z != nullptr) {
            const uint8_t *p = value.bytes;
            z->lBias = (int32_t)pst_le32(p);
            z->lStandardBias = (int32_t)pst_le32(p + 4);
            z->lDaylightBias = (int32_t)pst_le32(p + 8);
            // The two separate year words are kept for callers; zone_offset looks only at the
            // years inside the transitions.
            z->wStandardYear = pst_le16(p + 12);
            z->stStandardDate = systemtime_at(p + 14);
            z->wDaylightYear = pst_le16(p + 30);
            z->stDaylightDate = systemtime_at(p + 32);
        }
    }
    if (free_value)
        pst_data_free(&value);
    return z;
}

// A row out of range gives all zeros, which equals row 0, so a caller that must tell them apart
// has to check the range itself.
pst_legacy_zone_row pst_legacy_zone(uint32_t row)
{
    if (row >= PST_LEGACY_ZONE_ROWS)
        return pst_legacy_zone_row{};
    return kLegacyZones[row];
}

// The low 16 bits of row_word select the row, and PST_LEGACY_ZONE_DAYLIGHT is tested on the whole
// word. Row 10 with the flag has bias 1020 - 720 = 300, so noon in January becomes 17:00 UTC and
// noon in July, with -60 added, 16:00. An unknown row leaves the date unchanged.
void pst_legacy_zone_apply(pst_datetime *date, uint32_t row_word, bool to_utc)
{
    const uint32_t row = row_word & 0xFFFF;
    if (date == nullptr || row >= PST_LEGACY_ZONE_ROWS)
        return;
    const pst_legacy_zone_row &r = kLegacyZones[row];
    pst_timezone_struct z{};
    z.lBias = (int32_t)r.bias_720 - 720;
    // Without the flag, or for a row that keeps no daylight time, both transitions stay zero and
    // zone_offset gives standard time all year.
    if ((row_word & PST_LEGACY_ZONE_DAYLIGHT) != 0 && r.daylight) {
        z.lDaylightBias = -60;
        z.stStandardDate = pst_systemtime{0, r.std_month, r.std_weekday, r.std_week, r.std_hour, 0, 0, 0};
        z.stDaylightDate = pst_systemtime{0, r.dst_month, r.dst_weekday, r.dst_week, r.dst_hour, 0, 0, 0};
    }
    pst_tz_rule_apply(date, &z, to_utc);
}

// Drops the first 12 characters, the length of a prefix such as "(GMT-05:00) ", without checking
// what they are. At least one character must follow, so the result is null or a non-empty string
// the caller frees.
char *pst_zone_description_text(const char *description)
{
    if (description == nullptr)
        return nullptr;
    const size_t n = strlen(description);
    if (n < 13)
        return nullptr;
    return dup_text(description + 12, n - 12);
}

// Builds a rule from the prefix alone: "(UTC+05:30)" gives 5 * 60 + 30 = 330 and, since UTC =
// local + bias, an lBias of -330. All else is zero, so the rule has no daylight time. The caller
// frees it.
pst_timezone_struct *pst_timezone_from_description(const char *t)
{
    if (t == nullptr || strlen(t) <= 10)
        return nullptr;
    auto digit = [&](int i) { return t[i] >= '0' && t[i] <= '9'; };
    const bool prefix = (strncasecmp(t + 1, "GMT", 3) == 0 || strncasecmp(t + 1, "UTC", 3) == 0);
    if (t[0] != '(' || t[10] != ')' || t[7] != ':' || (t[4] != '+' && t[4] != '-') || !prefix || !digit(5) ||
        !digit(6) || !digit(8) || !digit(9))
        return nullptr;
    const int32_t minutes = ((t[5] - '0') * 10 + (t[6] - '0')) * 60 + (t[8] - '0') * 10 + (t[9] - '0');
    auto *z = static_cast<pst_timezone_struct *>(pst_malloc(sizeof(pst_timezone_struct)));
    if (z == nullptr)
        return nullptr;
    memset(z, 0, sizeof *z);
    z->lBias = t[4] == '+' ? -minutes : minutes;
    return z;
}

// The header word at offset 2 counts bytes from offset 4. A key name of 10 UTF-16 units takes 20
// bytes from offset 8, so header is 26, the rule count sits at 28 and the rules start at 30. The
// rules are copied as raw bytes, not decoded.
pst_tzdefinition *pst_tzdefinition_parse(pst_data value, bool free_value)
{
    pst_tzdefinition *def = nullptr;
    const uint8_t *b = value.bytes;
    const uint64_t len = b != nullptr ? value.length : 0;
    // A loop that runs once: each failed check breaks out to the shared end, where the value is
    // released if asked.
    do {
        if (len <= 7)
            break;
        const uint64_t header = pst_le16(b + 2);
        // Once header + 4 fits in len, the count can be read and the subtraction below cannot wrap
        // around.
        if (header < 6 || !pst_span_ok(len, 0, header + 4))
            break;
        const uint16_t rules = pst_le16(b + header + 2);
        const uint64_t rule_bytes = (uint64_t)rules * PST_TZDEFINITION_RULE_BYTES;
        if (len - header - 4 < rule_bytes)
            break;
        def = static_cast<pst_tzdefinition *>(pst_malloc(sizeof(pst_tzdefinition)));
        if (def == nullptr)
            break;
        memset(def, 0, sizeof *def);
        // The name ends at its first NUL, or at its full length if it has none. A name that
        // converts to nothing becomes "", so key_name is never null in a returned definition.
        pst_data name = pst_utf16le_to_utf8(header - 6, b + 8);
        def->key_name = name.bytes != nullptr
                            ? dup_text(reinterpret_cast<char *>(name.bytes),
                                       strnlen(reinterpret_cast<char *>(name.bytes), name.length))
                            : dup_text("", 0);
        pst_data_free(&name);
        def->rule_count = rules;
        if (rule_bytes > 0) {
            def->rules = static_cast<uint8_t *>(pst_malloc(rule_bytes));
            if (def->rules != nullptr)
                memcpy(def->rules, b + header + 4, rule_bytes);
        }
        // A half-built definition is not handed out: the free call also sets def to null, which is
        // then returned.
        if (def->key_name == nullptr || (rule_bytes > 0 && def->rules == nullptr))
            pst_tzdefinition_free(&def);
    } while (false);
    if (free_value)
        pst_data_free(&value);
    return def;
}

// Clears the caller's pointer, so a second call does nothing. Either member may still be null
// here, which free() accepts.
void pst_tzdefinition_free(pst_tzdefinition **pd)
{
    if (pd == nullptr || *pd == nullptr)
        return;
    free((*pd)->key_name);
    free((*pd)->rules);
    free(*pd);
    *pd = nullptr;
}
