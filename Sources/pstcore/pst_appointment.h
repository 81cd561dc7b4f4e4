// pst_appointment.h: appointment, recurrence and time-zone records.
//
// An appointment is a message whose calendar data sits in named properties of the appointment and
// common property sets. pst_appointment_open reads them from an opened full message; the binary
// recurrence pattern of appointments and tasks becomes a pst_recurrence_handler; the 48-byte time
// zone rule stored with an appointment shifts dates between local time and UTC.
//
// Records belong to the caller and are released with their free functions, which clear the
// caller's pointer. Strings are NUL-terminated UTF-8; dates are separately allocated (NULL when
// absent). The opens read the file through the message's property context: callers above the
// core serialise them.
#pragma once

#include <cstdint>

#include "pst_data.h"
#include "pst_date.h"

struct pst_msg_handler;

// The stored PidLidTimeZoneStruct (48 bytes, little-endian). UTC = local + bias (minutes).
struct pst_timezone_struct {
    int32_t lBias;                 // @0
    int32_t lStandardBias;         // @4
    int32_t lDaylightBias;         // @8
    uint16_t wStandardYear;        // @12
    pst_systemtime stStandardDate; // @14; wDay is the week of the month (5 = last); wMonth 0: no
                                   // daylight time
    uint16_t wDaylightYear;        // @30
    pst_systemtime stDaylightDate; // @32
};

// Calendar properties of an appointment. Flags are 1, 0, or -1 when absent.
struct pst_appointment_handler {
    char *subject;                        // PidTagSubject (0x0037)
    char *location;                       // PidLidLocation (0x8208)
    uint32_t colour;                      // PidLidAppointmentColor (0x8214); 0xFFFFFFFF when absent
    int8_t all_day;                       // PidLidAppointmentSubType (0x8215)
    int8_t recurring;                     // PidLidRecurring (0x8223)
    pst_datetime *start;                  // PidLidAppointmentStartWhole (0x820D), else 0x0060
    pst_datetime *end;                    // PidLidAppointmentEndWhole (0x820E), else 0x0061
    pst_datetime *clip_start;             // PidLidClipStart (0x8235)
    pst_datetime *clip_end;               // PidLidClipEnd (0x8236)
    pst_datetime *exception_replace_time; // PidLidExceptionReplaceTime (0x8228)
    char *all_attendees;                  // PidLidAllAttendeesString (0x8238)
    char *display_to;                     // PidTagDisplayTo (0x0E04)
    char *display_cc;                     // PidTagDisplayCc (0x0E03)
    char *display_bcc;                    // PidTagDisplayBcc (0x0E02)
    uint32_t reminder_delta;              // PidLidReminderDelta (0x8501), minutes; 0 when absent
    pst_datetime *reminder_time;          // PidLidReminderTime (0x8502)
    int8_t reminder_set;                  // PidLidReminderSet (0x8503)
    int8_t reminder_sound;                // PidLidReminderPlaySound (0x851E)
    pst_timezone_struct *time_zone;       // PidLidTimeZoneStruct (0x8233), NULL when shorter than 48
};

// Recurrence blob property IDs (LIDs).
enum : uint32_t {
    PST_RECUR_APPOINTMENT = 0x8216, // PidLidAppointmentRecur
    PST_RECUR_TASK = 0x8116,        // PidLidTaskRecurrence
};

// The decoded recurrence pattern. Fields a task's blob does not hold stay 0.
struct pst_recurrence_handler {
    uint16_t reader_version; // 0x3004
    uint16_t writer_version; // 0x3004
    uint16_t frequency;      // 0x200A daily, 0x200B weekly, 0x200C monthly, 0x200D yearly
    uint16_t pattern_type;   // 0 day, 1 week, 2 month, 3 month-nth, 4 month-end; 0xA Hijri
                             // month, 0xB Hijri month-nth, 0xC Hijri month-end
    uint16_t calendar_type;  // 0 default (Gregorian); other Windows calendar ids as stored
    uint32_t first_date_time;
    uint32_t period;
    uint32_t sliding_flag;
    uint32_t pattern_specific1; // week: day mask; month: day; month-nth: day mask
    uint32_t pattern_specific2; // month-nth: week number
    uint32_t end_type;          // 0x2021 after a date, 0x2022 after n occurrences, 0x2023 never
    uint32_t occurrence_count;
    uint32_t first_dow;
    uint32_t deleted_count;
    uint32_t *deleted_dates; // minutes since 1601 (owned); NULL when deleted_count is 0
    uint32_t modified_count;
    uint32_t *modified_dates; // minutes since 1601 (owned); NULL when modified_count is 0
    uint32_t start_date;      // minutes since 1601
    uint32_t end_date;
    uint32_t start_time_offset; // minutes after midnight (appointments)
    uint32_t end_time_offset;
    uint16_t exception_count; // always 0: exception records are not read
    uint32_t reader_version2; // 0x3006 (appointments)
    uint32_t writer_version2;
};

// A parsed TZDEFINITION blob.
struct pst_tzdefinition {
    char *key_name; // UTF-8 (owned)
    uint16_t rule_count;
    uint8_t *rules; // rule_count x 66 bytes of TZRULE as stored (owned); NULL when 0 rules
};

// One row of the legacy time-zone table. bias_720 is the zone's bias in minutes plus 720 (720 is
// UTC, 660 one hour east); transitions are month, weekday (0 Sunday), week of month (5 = last)
// and hour.
struct pst_legacy_zone_row {
    uint16_t bias_720;
    uint8_t std_month, std_weekday, std_week, std_hour;
    uint8_t dst_month, dst_weekday, dst_week, dst_hour;
    uint8_t daylight; // 1 when the zone keeps daylight time
};

inline constexpr uint32_t PST_TZDEFINITION_RULE_BYTES = 66;
inline constexpr uint32_t PST_LEGACY_ZONE_ROWS = 60;
// pst_legacy_zone_apply: bit 31 of the row word asks for the daylight-time check.
inline constexpr uint32_t PST_LEGACY_ZONE_DAYLIGHT = 0x80000000u;

// ---- appointments ----------------------------------------------------------------------------

// An empty record: strings and dates NULL, colour 0xFFFFFFFF, flags -1. NULL when memory is short.
pst_appointment_handler *pst_appointment_new(void);
// The appointment fields of msg, whose class must begin with "IPM.Appointment" or equal
// "IPM.OLE.CLASS.{00061055-0000-0000-C000-000000000046}"; NULL otherwise or without a message.
pst_appointment_handler *pst_appointment_open(pst_msg_handler *msg);
void pst_appointment_free(pst_appointment_handler **appointment);

// ---- recurrence ------------------------------------------------------------------------------

pst_recurrence_handler *pst_recurrence_new(void);
// Decodes the binary value of lid (PST_RECUR_APPOINTMENT or PST_RECUR_TASK; any other lid is
// read as an appointment pattern). NULL when the value is missing, mistyped, too short for its
// counts, of an unknown pattern type or of unexpected versions. Any calendar type is accepted and
// kept, as are the Hijri pattern types: whether a pattern can be expanded is the caller's call.
pst_recurrence_handler *pst_recurrence_open(pst_msg_handler *msg, uint32_t lid);
// The same on the bytes of a blob (no message needed); task selects the task layout.
pst_recurrence_handler *pst_recurrence_parse(const uint8_t *bytes, uint64_t length, bool task);
void pst_recurrence_free(pst_recurrence_handler **recurrence);

// ---- time zones ------------------------------------------------------------------------------

// Shifts *date between local time and UTC by the zone's rule (to_utc: local -> UTC). A date
// without a valid month is left alone. A rule whose transitions cannot be built (month outside
// 1-12, weekday outside 0-6) is applied as a zone without daylight time; a week outside 1-5 is
// clamped (0 -> 1, above 5 -> last).
void pst_tz_rule_apply(pst_datetime *date, const pst_timezone_struct *zone, bool to_utc);
// A copy of the first 48 bytes of a binary value of at least 48 bytes, else NULL. With free_value
// set the value is freed (in either case).
pst_timezone_struct *pst_timezone_struct_copy(pst_data value, bool free_value);

// A copy of row `row` of the legacy table; all zero for a row of 60 or more.
pst_legacy_zone_row pst_legacy_zone(uint32_t row);
// Shifts *date from local time to UTC by the legacy row in the low 16 bits of row_word (bias
// only; with PST_LEGACY_ZONE_DAYLIGHT set and a zone that keeps daylight time, one hour less
// inside its daylight period). Unknown rows leave the date alone.
void pst_legacy_zone_apply(pst_datetime *date, uint32_t row_word, bool to_utc);

// The text after the first 12 characters of a zone description such as "(GMT+05:30) Chennai";
// NULL for texts shorter than 13 characters. New string (free()).
char *pst_zone_description_text(const char *description);
// The fixed-offset zone of a description "(GMT+hh:mm) ..." or "(UTC-hh:mm) ..."; NULL when the
// text does not have that form. New record (free()).
pst_timezone_struct *pst_timezone_from_description(const char *description);

// Parses a TZDEFINITION blob; NULL when malformed. With free_value set the value is freed.
pst_tzdefinition *pst_tzdefinition_parse(pst_data value, bool free_value);
void pst_tzdefinition_free(pst_tzdefinition **definition);
