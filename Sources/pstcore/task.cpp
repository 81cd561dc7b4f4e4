// task.cpp: the task record. Task fields are named properties of the task property set
// {00062003-0000-0000-C000-000000000046}; start, end, mode, global ID, billing, mileage,
// companies, contacts and the reminder of the common set {00062008-0000-0000-C000-000000000046}.
//
// PidLidTaskAssigners (0x8117), little-endian: cAssigners u32, then per assigner cbAssigner u32
// and cbAssigner bytes: cbEntryId u32, the entry ID, the 8-bit display name with its NUL, the
// UTF-16LE display name with its NUL, possibly more bytes.

#include "pst_contact.h"

#include <cstdlib>
#include <cstring>

#include "pst_charset.h"
#include "pst_internal.h"
#include "pst_message.h"
#include "pst_record_names.h"

namespace
{

// Checked before the pointer array is allocated, so a damaged count can ask for at most 10000
// pointers.
constexpr uint32_t kMaxAssigners = 10000;

// A zeroed list, so count 0 and no items. Null means the allocation failed, and the callers below
// rely on that meaning.
pst_string_list *empty_list()
{
    auto *l = static_cast<pst_string_list *>(pst_malloc(sizeof(pst_string_list)));
    if (l != nullptr)
        memset(l, 0, sizeof *l);
    return l;
}

// A list that is never NULL unless memory is short.
pst_string_list *list_or_empty(pst_string_list *l)
{
    return l != nullptr ? l : empty_list();
}

// Converts n bytes of UTF-16LE, then copies the result up to its first NUL into a buffer of
// exactly that size. A conversion that yields nothing gives an empty string, so null means only
// that the copy could not be allocated.
char *utf8_name(const uint8_t *p, uint64_t n)
{
    pst_data t = pst_utf16le_to_utf8(n, p);
    const uint64_t len = t.bytes != nullptr ? strnlen(reinterpret_cast<char *>(t.bytes), t.length) : 0;
    auto *s = static_cast<char *>(pst_malloc(len + 1));
    if (s != nullptr) {
        if (len > 0)
            memcpy(s, t.bytes, len);
        s[len] = 0;
    }
    pst_data_free(&t);
    return s;
}

} // namespace

// All or nothing: one bad record discards the names already read and returns the empty list, the
// same result as for null or short input. Null is returned only when the list itself cannot be
// allocated. The caller owns the result.
pst_string_list *pst_task_assigners_parse(const uint8_t *b, uint64_t len)
{
    pst_string_list *list = empty_list();
    if (list == nullptr || b == nullptr || len < 8)
        return list;
    const uint32_t count = pst_le32(b);
    // The first record's size is tested here too, before allocating: its bytes start at offset 8,
    // after the count and its own size field.
    if (count < 1 || count > kMaxAssigners || !pst_span_ok(len, 8, pst_le32(b + 4)))
        return list;
    auto **items = static_cast<char **>(pst_malloc((uint64_t)count * sizeof(char *)));
    if (items == nullptr)
        return list;
    uint32_t got = 0;
    uint64_t pos = 4;
    bool ok = true;
    while (ok && got < count) {
        // Stays false until the record has been read completely, so every break below counts as a
        // failure.
        ok = false;
        if (!pst_span_ok(len, pos, 4))
            break;
        const uint64_t cb = pst_le32(b + pos);
        const uint64_t start = pos + 4;
        if (!pst_span_ok(len, start, cb) || cb < 4)
            break;
        const uint8_t *a = b + start; // this assigner's cb bytes
        const uint64_t eid = pst_le32(a);
        if (!pst_span_ok(cb, 4, eid))
            break;
        // Offsets here are relative to the record. With a 20-byte entry ID, at is 24; an 8-bit
        // name "Ann" has its NUL at 3, so at becomes 28, where the wide name begins.
        uint64_t at = 4 + eid;
        const int64_t nul = pst_find_nul(a + at, cb - at);
        if (nul < 0)
            break;
        at += (uint64_t)nul + 1;
        const int64_t wnul = pst_find_wide_nul(a + at, cb - at);
        // Without a wide terminator the name runs to the end of the record, rounded down to whole
        // UTF-16 units: 7 bytes left give 6.
        const uint64_t n = wnul >= 0 ? (uint64_t)wnul : (cb - at) & ~(uint64_t)1;
        items[got] = utf8_name(a + at, n);
        if (items[got] == nullptr)
            break;
        ++got;
        // Steps by the stored size rather than by what was parsed, which skips any bytes after the
        // wide name.
        pos = start + cb;
        ok = true;
    }
    if (!ok) {
        // Only the first got slots were filled; the rest are uninitialised and must not be freed.
        pst_free_pointer_array(got, reinterpret_cast<void **>(items));
        return list;
    }
    list->count = got;
    list->items = items;
    return list;
}

pst_task_handler *pst_task_new(void)
{
    auto *t = static_cast<pst_task_handler *>(pst_malloc(sizeof(pst_task_handler)));
    if (t == nullptr)
        return nullptr;
    // Zeroed pointers let pst_task_free run on a record that is only partly filled.
    memset(t, 0, sizeof *t);
    t->icon_index = 1280;
    t->actual_effort = t->estimated_effort = t->version = t->state = 0xFFFFFFFFu;
    t->history = t->multiple_recipients = t->ordinal = 0xFFFFFFFFu;
    t->creator = 1;
    return t;
}

pst_task_handler *pst_task_open(pst_msg_handler *m)
{
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    pst_task_handler *t = pst_task_new();
    if (t == nullptr)
        return nullptr;
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    // The 0x8xxx numbers are named-property IDs, which each store maps to property IDs of its own,
    // so they go through the resolved table. 0x1080 and 0x7D01 are used directly.
    auto task = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_TASK, lid); };
    auto common = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_COMMON, lid); };
    auto u32 = [m](uint32_t id, uint32_t *out) { pst_record_read_uint32(m, id, out); };
    auto flag = [m](uint32_t id, uint8_t *out) { pst_record_read_flag(m, id, out); };

    t->common_start = pst_msg_get_datetime(m, common(0x8516));
    t->common_end = pst_msg_get_datetime(m, common(0x8517));
    u32(0x1080, &t->icon_index);
    u32(common(0x8518), &t->task_mode);
    u32(task(0x8101), &t->status);
    // The value arrives in its own allocation, freed here. Without it, percent_complete keeps the
    // zero from pst_task_new.
    if (double *d = pst_msg_get_double(m, task(0x8102))) {
        t->percent_complete = *d;
        free(d);
    }
    t->start_date = pst_msg_get_datetime(m, task(0x8104));
    t->due_date = pst_msg_get_datetime(m, task(0x8105));
    flag(task(0x8107), &t->reset_reminder);
    flag(task(0x8108), &t->accepted);
    flag(task(0x8109), &t->dead_occurrence);
    t->date_completed = pst_msg_get_datetime(m, task(0x810F));
    t->last_update = pst_msg_get_datetime(m, task(0x8115));
    u32(task(0x8110), &t->actual_effort);
    u32(task(0x8111), &t->estimated_effort);
    u32(task(0x8112), &t->version);
    u32(task(0x8113), &t->state);
    t->recurrence = pst_recurrence_open(m, PST_RECUR_TASK);
    {
        pst_data v = pst_msg_get_binary(m, task(0x8117));
        // A missing or very short value becomes an empty list, so a null assigners can only mean a
        // failed allocation.
        t->assigners =
            v.bytes != nullptr && v.length > 3 ? pst_task_assigners_parse(v.bytes, v.length) : empty_list();
        pst_data_free(&v);
    }
    flag(task(0x8119), &t->status_on_complete);
    u32(task(0x811A), &t->history);
    flag(task(0x811B), &t->updates);
    flag(task(0x811C), &t->complete);
    flag(task(0x811E), &t->creator);
    t->owner = pst_msg_get_string(m, task(0x811F));
    u32(task(0x8120), &t->multiple_recipients);
    t->assigner = pst_msg_get_string(m, task(0x8121));
    t->last_user = pst_msg_get_string(m, task(0x8122));
    u32(task(0x8123), &t->ordinal);
    t->last_delegate = pst_msg_get_string(m, task(0x8125));
    flag(task(0x8126), &t->recurring);
    u32(task(0x8129), &t->ownership);
    u32(task(0x812A), &t->acceptance_state);
    flag(task(0x812C), &t->fix_offline);
    {
        pst_data v = pst_msg_get_binary(m, common(0x8519));
        // Any other length leaves global_id all zero.
        if (v.bytes != nullptr && v.length == 16)
            memcpy(t->global_id, v.bytes, 16);
        pst_data_free(&v);
    }
    flag(0x7D01, &t->processed);
    t->billing = pst_msg_get_string(m, common(0x8534));
    t->mileage = pst_msg_get_string(m, common(0x8535));
    t->companies = list_or_empty(pst_msg_get_multi_string(m, common(0x8539)));
    t->keywords = list_or_empty(pst_msg_get_multi_string_by_name(m, "Keywords"));
    t->contacts = list_or_empty(pst_msg_get_multi_string(m, common(0x853A)));
    flag(common(0x8503), &t->reminder_set);
    t->reminder_time = pst_msg_get_datetime(m, common(0x8502));
    flag(common(0x851E), &t->reminder_sound);
    // Absent lists were already replaced by empty ones, so null here means a failed allocation.
    // pst_task_free also clears t, so the function then returns null. Null dates and strings are
    // not tested and do not fail the open.
    if (t->assigners == nullptr || t->companies == nullptr || t->keywords == nullptr ||
        t->contacts == nullptr)
        pst_task_free(&t); // memory is short
    return t;
}

// Releases everything the record owns and clears the caller's pointer, so a second call does
// nothing. A new pointer field filled in pst_task_open needs its release here.
void pst_task_free(pst_task_handler **pt)
{
    if (pt == nullptr || *pt == nullptr)
        return;
    pst_task_handler *t = *pt;
    free(t->common_start);
    free(t->common_end);
    free(t->start_date);
    free(t->due_date);
    free(t->date_completed);
    free(t->last_update);
    pst_recurrence_free(&t->recurrence);
    pst_string_list_free(&t->assigners);
    free(t->owner);
    free(t->assigner);
    free(t->last_user);
    free(t->last_delegate);
    free(t->billing);
    free(t->mileage);
    pst_string_list_free(&t->companies);
    pst_string_list_free(&t->keywords);
    pst_string_list_free(&t->contacts);
    free(t->reminder_time);
    free(t);
    *pt = nullptr;
}
