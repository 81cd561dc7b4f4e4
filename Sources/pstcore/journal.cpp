// journal.cpp: the journal record. Log fields are named properties of the log property set
// {0006200A-0000-0000-C000-000000000046}; companies and contacts of the common set; keywords the
// string-named "Keywords".

#include "pst_contact.h"

#include <cstdlib>
#include <cstring>

#include "pst_message.h"
#include "pst_record_names.h"

// Builds a journal record from an open message and releases it again. Opening starts from a blank
// record with defaults, maps each named property to its ID in this file, then fills the fields
// through the message's typed getters. The record owns its strings, dates and lists, so it must be
// released with the free function here.
pst_journal_handler *pst_journal_new(void)
{
    auto *j = static_cast<pst_journal_handler *>(pst_malloc(sizeof(pst_journal_handler)));
    if (j == nullptr)
        return nullptr;
    // Zeroing makes every pointer NULL, so a record that is only partly filled can still be freed.
    memset(j, 0, sizeof *j);
    j->icon_index = 3;
    return j;
}

pst_journal_handler *pst_journal_open(pst_msg_handler *m)
{
    // The typed getters read m->pc without checking it, so a message without a property context
    // stops here.
    if (m == nullptr || m->pc == nullptr)
        return nullptr;
    pst_journal_handler *j = pst_journal_new();
    if (j == nullptr)
        return nullptr;
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    auto log = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_LOG, lid); };
    auto common = [&](uint32_t lid) { return pst_named_id(&ids, PST_PSET_COMMON, lid); };
    auto u32 = [m](uint32_t id, uint32_t *out) { pst_record_read_uint32(m, id, out); };
    auto flag = [m](uint32_t id, uint8_t *out) { pst_record_read_flag(m, id, out); };

    // A property that is absent or has the wrong type leaves NULL here and does not fail the open.
    j->log_type = pst_msg_get_string(m, log(0x8700));
    j->description = pst_msg_get_string(m, log(0x8712));
    j->start = pst_msg_get_datetime(m, log(0x8706));
    j->end = pst_msg_get_datetime(m, log(0x8708));
    u32(log(0x8707), &j->duration);
    u32(log(0x870C), &j->flags);
    // 0x1080 is passed as it stands, with no named-property lookup.
    u32(0x1080, &j->icon_index);
    flag(log(0x870E), &j->document_printed);
    flag(log(0x870F), &j->document_saved);
    flag(log(0x8710), &j->document_routed);
    flag(log(0x8711), &j->document_posted);
    j->companies = pst_msg_get_multi_string(m, common(0x8539));
    j->keywords = pst_msg_get_multi_string_by_name(m, "Keywords");
    j->contacts = pst_msg_get_multi_string(m, common(0x853A));
    return j;
}

void pst_journal_free(pst_journal_handler **pj)
{
    if (pj == nullptr || *pj == nullptr)
        return;
    pst_journal_handler *j = *pj;
    free(j->log_type);
    free(j->description);
    free(j->start);
    free(j->end);
    pst_string_list_free(&j->companies);
    pst_string_list_free(&j->keywords);
    pst_string_list_free(&j->contacts);
    free(j);
    *pj = nullptr;
}
