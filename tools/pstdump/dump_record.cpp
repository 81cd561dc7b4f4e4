// dump_record.cpp: the "record" object that `pstdump --json --messages` adds to the message of a
// contact, distribution list, appointment, task or journal entry. Every record has "kind"
// ("contact", "distlist", "appointment", "task", "journal"); the other keys are the record's
// fields by the names of the core's records. Dates are ISO 8601 UTC ("YYYY-MM-DDTHH:MM:SSZ"),
// null when absent; flags of appointments are true, false or null (absent); lists are arrays of
// strings. Shapes:
//
//   appointment: subject location colour all_day recurring start end clip_start clip_end
//                exception_replace_time all_attendees display_to display_cc display_bcc
//                reminder_delta reminder_time reminder_set reminder_sound
//                time_zone: {bias, standard_bias, daylight_bias, standard: T, daylight: T} | null
//                  (T = {year, month, day_of_week, day, hour, minute, second})
//                recurrence: R | null
//   R (recurrence): frequency pattern_type calendar_type first_date_time period sliding_flag
//                pattern_specific1 pattern_specific2 end_type occurrence_count first_dow
//                start_date end_date (dates) start_time_offset end_time_offset
//                deleted: [dates] modified: [dates]
//   contact:     the string fields, email1-3: {display_name, address_type, address,
//                original_display_name}, home/work/other/mailing_address: {street, city, state,
//                postal_code, country}, birthday wedding_anniversary birthday_local
//                wedding_anniversary_local
//   distlist:    members: [{type, flags, uid (hex), nid}], oneoffs: [{display_name,
//                address_type, address}]
//   journal:     log_type description start end duration flags icon_index document_printed
//                document_saved document_routed document_posted companies keywords contacts
//   task:        every field of the task record; percent_complete in whole percent (0-100),
//                global_id as hex, assigners as an array, recurrence as R or null
#include "dump_record.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "pstcore.h"

namespace
{

// A null pointer and a month of 0 both count as an absent date and give JSON null. Any other date
// is formatted as it stands, without a range check, so month 3, day 5 comes out as "-03-05".
void writeDate(JsonWriter &json, const pst_datetime *d)
{
    if (d == nullptr || d->month == 0) {
        json.null();
        return;
    }
    // The usual text, such as "2024-03-05T09:07:00Z", takes 20 characters plus the NUL. Field
    // widths in the format are minimums, so larger values lengthen the text, and snprintf cuts it
    // at the buffer size instead of writing past it.
    char text[48];
    snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", unsigned(d->year), unsigned(d->month),
             unsigned(d->day), unsigned(d->hour), unsigned(d->minute), unsigned(d->second));
    json.value(text);
}

// The key is written even when the date is absent, so a reader finds the same keys in each record
// of a kind and tests for null.
void dateField(JsonWriter &json, const char *k, const pst_datetime *d)
{
    json.key(k);
    writeDate(json, d);
}

// Takes a minute count instead of a date structure. The converted date lives on the stack, which
// is enough because writeDate formats it before returning.
void minutesField(JsonWriter &json, const char *k, uint32_t minutes)
{
    json.key(k);
    const pst_datetime d = pst_datetime_from_minutes_1601(minutes);
    writeDate(json, &d);
}

// v may be null and is handed to the writer unchanged, so an absent string is not turned into an
// empty one here. list() differs: it replaces null elements with "".
void text(JsonWriter &json, const char *k, const char *v)
{
    json.key(k);
    json.value(v);
}

// For unsigned quantities: the parameter is uint64_t, so a negative argument would wrap, -60
// becoming 18446744073709551556. Signed values must go to json.value as int64_t, as the time zone
// biases in appointment() do.
void number(JsonWriter &json, const char *k, uint64_t v)
{
    json.key(k);
    json.value(v);
}

// The int8_t carries three states: negative means absent and gives null, 0 gives false, anything
// above 0 gives true. Passing a plain bool would lose the absent state.
void flag(JsonWriter &json, const char *k, int8_t v)
{
    json.key(k);
    if (v < 0)
        json.null();
    else
        json.value(v != 0);
}

// Gives two lower-case digits per byte in storage order without separators, so the bytes 0x0a 0xff
// become "0aff" and 16 bytes become 32 characters. With n equal to 0 the result is an empty
// string. b must point to at least n readable bytes.
void hex(JsonWriter &json, const char *k, const uint8_t *b, size_t n)
{
    std::string s;
    // Two digits and the terminating NUL that snprintf adds.
    char two[3];
    for (size_t i = 0; i < n; ++i) {
        snprintf(two, sizeof two, "%02x", b[i]);
        s += two;
    }
    json.key(k);
    json.value(s);
}

void list(JsonWriter &json, const char *k, const pst_string_list *l)
{
    json.key(k);
    // A null list and an empty list stay distinguishable in the output: null for the first, [] for
    // the second.
    if (l == nullptr) {
        json.null();
        return;
    }
    json.beginArray();
    // A null element becomes "" instead of being dropped, so the array keeps the length and
    // positions of the list.
    for (uint32_t i = 0; i < l->count; ++i)
        json.value(l->items[i] != nullptr ? l->items[i] : "");
    json.endArray();
}

// Writes the raw numbers instead of going through writeDate, which would turn a month of 0 into
// null and has no place for the day of the week.
void systemtime(JsonWriter &json, const char *k, const pst_systemtime &t)
{
    json.key(k);
    json.beginObject();
    number(json, "year", t.wYear);
    number(json, "month", t.wMonth);
    number(json, "day_of_week", t.wDayOfWeek);
    number(json, "day", t.wDay);
    number(json, "hour", t.wHour);
    number(json, "minute", t.wMinute);
    number(json, "second", t.wSecond);
    json.endObject();
}

// Writes its own key, so callers must not write one first. appointment() passes a pattern it
// opened itself and task() passes the one inside its record; in both cases the caller keeps
// ownership, and null means there is no pattern.
void recurrence(JsonWriter &json, const pst_recurrence_handler *r)
{
    json.key("recurrence");
    if (r == nullptr) {
        json.null();
        return;
    }
    json.beginObject();
    number(json, "frequency", r->frequency);
    number(json, "pattern_type", r->pattern_type);
    number(json, "calendar_type", r->calendar_type);
    number(json, "first_date_time", r->first_date_time);
    number(json, "period", r->period);
    number(json, "sliding_flag", r->sliding_flag);
    number(json, "pattern_specific1", r->pattern_specific1);
    number(json, "pattern_specific2", r->pattern_specific2);
    number(json, "end_type", r->end_type);
    number(json, "occurrence_count", r->occurrence_count);
    number(json, "first_dow", r->first_dow);
    // start_date, end_date and the two arrays below hold minute counts, which are converted to
    // date text. first_date_time and the two time offsets are written as plain numbers.
    minutesField(json, "start_date", r->start_date);
    minutesField(json, "end_date", r->end_date);
    number(json, "start_time_offset", r->start_time_offset);
    number(json, "end_time_offset", r->end_time_offset);
    json.key("deleted");
    json.beginArray();
    // With a count of 0 the loop does not run and the key still gets an empty array, so the date
    // pointer is not touched.
    for (uint32_t i = 0; i < r->deleted_count; ++i) {
        const pst_datetime d = pst_datetime_from_minutes_1601(r->deleted_dates[i]);
        writeDate(json, &d);
    }
    json.endArray();
    json.key("modified");
    json.beginArray();
    for (uint32_t i = 0; i < r->modified_count; ++i) {
        const pst_datetime d = pst_datetime_from_minutes_1601(r->modified_dates[i]);
        writeDate(json, &d);
    }
    json.endArray();
    json.endObject();
}

// Fills the record from two separate reads of the message, first the appointment fields and then
// the recurrence pattern. Both handles are opened and freed here; m stays with the caller.
void appointment(JsonWriter &json, pst_msg_handler *m)
{
    pst_appointment_handler *a = pst_appointment_open(m);
    // On failure the record ends up as "kind" and "error" alone: the return also skips the
    // recurrence. Nothing was opened, so there is nothing to free.
    if (a == nullptr) {
        json.key("error");
        json.value("the appointment cannot be read");
        return;
    }
    text(json, "subject", a->subject);
    text(json, "location", a->location);
    number(json, "colour", a->colour);
    flag(json, "all_day", a->all_day);
    flag(json, "recurring", a->recurring);
    dateField(json, "start", a->start);
    dateField(json, "end", a->end);
    dateField(json, "clip_start", a->clip_start);
    dateField(json, "clip_end", a->clip_end);
    dateField(json, "exception_replace_time", a->exception_replace_time);
    text(json, "all_attendees", a->all_attendees);
    text(json, "display_to", a->display_to);
    text(json, "display_cc", a->display_cc);
    text(json, "display_bcc", a->display_bcc);
    number(json, "reminder_delta", a->reminder_delta);
    dateField(json, "reminder_time", a->reminder_time);
    flag(json, "reminder_set", a->reminder_set);
    flag(json, "reminder_sound", a->reminder_sound);
    json.key("time_zone");
    if (a->time_zone == nullptr) {
        json.null();
    } else {
        // The biases bypass number() because they are signed: a daylight bias of -60 has to appear
        // as -60.
        json.beginObject();
        json.key("bias");
        json.value(int64_t(a->time_zone->lBias));
        json.key("standard_bias");
        json.value(int64_t(a->time_zone->lStandardBias));
        json.key("daylight_bias");
        json.value(int64_t(a->time_zone->lDaylightBias));
        systemtime(json, "standard", a->time_zone->stStandardDate);
        systemtime(json, "daylight", a->time_zone->stDaylightDate);
        json.endObject();
    }
    // The appointment can be released before the recurrence is read, because the pattern is opened
    // from m and not from a. The strings and dates of a must not be used after this line.
    pst_appointment_free(&a);
    pst_recurrence_handler *r = pst_recurrence_open(m, PST_RECUR_APPOINTMENT);
    recurrence(json, r);
    pst_recurrence_free(&r);
}

// An unused e-mail slot gives null under its key, so email1 to email3 are present in each contact
// record that could be read.
void email(JsonWriter &json, const char *k, const pst_contact_email *e)
{
    json.key(k);
    if (e == nullptr) {
        json.null();
        return;
    }
    json.beginObject();
    text(json, "display_name", e->display_name);
    text(json, "address_type", e->address_type);
    text(json, "address", e->address);
    text(json, "original_display_name", e->original_display_name);
    json.endObject();
}

// As with email(), null stands for a missing address as a whole, while a missing part inside an
// existing address is passed to text() as a null string.
void address(JsonWriter &json, const char *k, const pst_contact_address *a)
{
    json.key(k);
    if (a == nullptr) {
        json.null();
        return;
    }
    json.beginObject();
    text(json, "street", a->street);
    text(json, "city", a->city);
    text(json, "state", a->state);
    text(json, "postal_code", a->postal_code);
    text(json, "country", a->country);
    json.endObject();
}

void contact(JsonWriter &json, pst_msg_handler *m)
{
    // The full load has already read the contact record; read it here only when it did not.
    pst_contact_handler *own = m->contact == nullptr ? pst_contact_open(m) : nullptr;
    // c is a view of one of two records: the message's own, which is borrowed, or the one just
    // opened, which belongs to this function through own. If c is null then own is null too, so
    // the early return leaks nothing.
    const pst_contact_handler *c = m->contact != nullptr ? m->contact : own;
    if (c == nullptr) {
        json.key("error");
        json.value("the contact cannot be read");
        return;
    }
    // The table holds pointers into the record behind c, not copies, so it must be written out
    // before own is freed. Its row order is the key order in the output; a new string field needs
    // one more row here.
    const struct {
        const char *key;
        const char *value;
    } strings[] = {
        {"nickname", c->nickname},
        {"generation", c->generation},
        {"display_name_prefix", c->display_name_prefix},
        {"surname", c->surname},
        {"middle_name", c->middle_name},
        {"given_name", c->given_name},
        {"initials", c->initials},
        {"primary_fax", c->primary_fax},
        {"business_fax", c->business_fax},
        {"home_fax", c->home_fax},
        {"pager", c->pager},
        {"callback", c->callback},
        {"business_phone", c->business_phone},
        {"home_phone", c->home_phone},
        {"primary_phone", c->primary_phone},
        {"business_phone2", c->business_phone2},
        {"mobile_phone", c->mobile_phone},
        {"radio_phone", c->radio_phone},
        {"car_phone", c->car_phone},
        {"other_phone", c->other_phone},
        {"assistant_phone", c->assistant_phone},
        {"home_phone2", c->home_phone2},
        {"tty_tdd_phone", c->tty_tdd_phone},
        {"company_main_phone", c->company_main_phone},
        {"telex", c->telex},
        {"isdn", c->isdn},
        {"title", c->title},
        {"company", c->company},
        {"department", c->department},
        {"office_location", c->office_location},
        {"manager", c->manager},
        {"assistant", c->assistant},
        {"profession", c->profession},
        {"hobbies", c->hobbies},
        {"spouse", c->spouse},
        {"language", c->language},
        {"location", c->location},
        {"organizational_id", c->organizational_id},
        {"customer_id", c->customer_id},
        {"government_id", c->government_id},
        {"account", c->account},
        {"personal_home_page", c->personal_home_page},
        {"business_home_page", c->business_home_page},
    };
    for (const auto &s : strings)
        text(json, s.key, s.value);
    email(json, "email1", c->email1);
    email(json, "email2", c->email2);
    email(json, "email3", c->email3);
    address(json, "home_address", c->home_address);
    address(json, "work_address", c->work_address);
    address(json, "other_address", c->other_address);
    address(json, "mailing_address", c->mailing_address);
    dateField(json, "birthday", c->birthday);
    dateField(json, "wedding_anniversary", c->wedding_anniversary);
    dateField(json, "birthday_local", c->birthday_local);
    dateField(json, "wedding_anniversary_local", c->wedding_anniversary_local);
    // Frees own, not c: when the record was borrowed from the message, own is null and the message
    // still holds its record. Freeing through c would leave m->contact dangling.
    pst_contact_free(&own);
}

// The two reads are independent, so one can fail and the other still be listed. Unlike the other
// record writers this one emits no "error": a failed read gives an empty array, the same as a list
// without entries.
void distlist(JsonWriter &json, pst_msg_handler *m)
{
    pst_distlist_members *members = pst_distlist_open(m);
    pst_distlist_oneoffs *oneoffs = pst_distlist_oneoff_open(m);
    json.key("members");
    json.beginArray();
    // The null test is part of the loop condition, so it is evaluated before count is read and the
    // array is still opened and closed when there are no members.
    for (uint32_t i = 0; members != nullptr && i < members->count; ++i) {
        json.beginObject();
        // types and entries are parallel arrays: index i describes the same member in both.
        number(json, "type", members->types[i]);
        number(json, "flags", members->entries[i]->flags);
        hex(json, "uid", members->entries[i]->uid, 16);
        number(json, "nid", members->entries[i]->nid);
        json.endObject();
    }
    json.endArray();
    json.key("oneoffs");
    json.beginArray();
    // Three parallel arrays share the index i, one each for names, address types and addresses.
    for (uint32_t i = 0; oneoffs != nullptr && i < oneoffs->count; ++i) {
        json.beginObject();
        text(json, "display_name", oneoffs->display_names[i]);
        text(json, "address_type", oneoffs->address_types[i]);
        text(json, "address", oneoffs->addresses[i]);
        json.endObject();
    }
    json.endArray();
    pst_distlist_free(&members);
    pst_distlist_oneoff_free(&oneoffs);
}

// The document_ fields go through number(), not flag(), so they appear as numbers and not as true
// or false. Changing that would change the JSON type that readers see.
void journal(JsonWriter &json, pst_msg_handler *m)
{
    pst_journal_handler *j = pst_journal_open(m);
    if (j == nullptr) {
        json.key("error");
        json.value("the journal entry cannot be read");
        return;
    }
    text(json, "log_type", j->log_type);
    text(json, "description", j->description);
    dateField(json, "start", j->start);
    dateField(json, "end", j->end);
    number(json, "duration", j->duration);
    number(json, "flags", j->flags);
    number(json, "icon_index", j->icon_index);
    number(json, "document_printed", j->document_printed);
    number(json, "document_saved", j->document_saved);
    number(json, "document_routed", j->document_routed);
    number(json, "document_posted", j->document_posted);
    list(json, "companies", j->companies);
    list(json, "keywords", j->keywords);
    list(json, "contacts", j->contacts);
    pst_journal_free(&j);
}

// Flag-like fields such as complete, recurring and reminder_set are written as numbers here,
// whereas appointment() writes its recurring and reminder_set as true, false or null.
void task(JsonWriter &json, pst_msg_handler *m)
{
    pst_task_handler *t = pst_task_open(m);
    if (t == nullptr) {
        json.key("error");
        json.value("the task cannot be read");
        return;
    }
    dateField(json, "common_start", t->common_start);
    dateField(json, "common_end", t->common_end);
    number(json, "icon_index", t->icon_index);
    number(json, "task_mode", t->task_mode);
    number(json, "status", t->status);
    json.key("percent_complete");
    // The stored value is a fraction of 1, so 0.25 becomes 25.
    const double p = t->percent_complete * 100.0;
    // llround rounds halves away from zero: 0.125 gives 12.5 and then 13. NaN, infinities and
    // magnitudes from 1e15 up give 0, because llround has no defined result for values outside the
    // range of long long; the bound lies well inside it.
    json.value(int64_t(std::isfinite(p) && std::fabs(p) < 1e15 ? std::llround(p) : 0));
    dateField(json, "start_date", t->start_date);
    dateField(json, "due_date", t->due_date);
    number(json, "reset_reminder", t->reset_reminder);
    number(json, "accepted", t->accepted);
    number(json, "dead_occurrence", t->dead_occurrence);
    dateField(json, "date_completed", t->date_completed);
    dateField(json, "last_update", t->last_update);
    number(json, "actual_effort", t->actual_effort);
    number(json, "estimated_effort", t->estimated_effort);
    number(json, "version", t->version);
    number(json, "state", t->state);
    // The pattern is a part of the task record, so it is neither opened nor freed separately as in
    // appointment(), and it must be written before t is freed.
    recurrence(json, t->recurrence);
    list(json, "assigners", t->assigners);
    number(json, "status_on_complete", t->status_on_complete);
    number(json, "history", t->history);
    number(json, "updates", t->updates);
    number(json, "complete", t->complete);
    number(json, "creator", t->creator);
    text(json, "owner", t->owner);
    number(json, "multiple_recipients", t->multiple_recipients);
    text(json, "assigner", t->assigner);
    text(json, "last_user", t->last_user);
    number(json, "ordinal", t->ordinal);
    text(json, "last_delegate", t->last_delegate);
    number(json, "recurring", t->recurring);
    number(json, "ownership", t->ownership);
    number(json, "acceptance_state", t->acceptance_state);
    number(json, "fix_offline", t->fix_offline);
    // sizeof gives the full byte count only while global_id is an array inside the structure. If
    // it became a pointer, this would still compile but write just as many bytes as a pointer has.
    hex(json, "global_id", t->global_id, sizeof t->global_id);
    number(json, "processed", t->processed);
    text(json, "billing", t->billing);
    text(json, "mileage", t->mileage);
    list(json, "companies", t->companies);
    list(json, "keywords", t->keywords);
    list(json, "contacts", t->contacts);
    number(json, "reminder_set", t->reminder_set);
    dateField(json, "reminder_time", t->reminder_time);
    number(json, "reminder_sound", t->reminder_sound);
    pst_task_free(&t);
}

} // namespace

// Expects to be called while the message object is open, between two of its keys, as
// pstdump_write_message does. It selects a writer by item_kind and adds one "record" key, or
// nothing at all for other kinds.
void pstdump_write_record(JsonWriter &json, pst_msg_handler *m)
{
    if (m == nullptr)
        return;
    // Name and writer are chosen before any output, so the choice can still end without leaving a
    // trace in the JSON.
    const char *kind = nullptr;
    void (*write)(JsonWriter &, pst_msg_handler *) = nullptr;
    switch (m->item_kind) {
    case PST_ITEM_KIND_CONTACT:
        kind = "contact", write = contact;
        break;
    case PST_ITEM_KIND_DISTLIST:
        kind = "distlist", write = distlist;
        break;
    case PST_ITEM_KIND_APPOINTMENT:
        kind = "appointment", write = appointment;
        break;
    case PST_ITEM_KIND_TASK:
        kind = "task", write = task;
        break;
    case PST_ITEM_KIND_JOURNAL:
        kind = "journal", write = journal;
        break;
    // Returning here, ahead of json.key, matters: a key without a value would break the enclosing
    // object.
    default:
        return;
    }
    json.key("record");
    json.beginObject();
    json.key("kind");
    json.value(kind);
    // The writer adds key and value pairs to the object opened above and does not close it. That
    // is why its early returns on failure still leave well-formed JSON.
    write(json, m);
    json.endObject();
}
