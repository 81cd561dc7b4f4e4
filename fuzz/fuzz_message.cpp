// Fuzzes the full load of messages: every item row of every folder is loaded with every stage
// (envelope, attachment table, body, attachments with their data, S/MIME, MIME structure), its
// RFC 822 text is assembled and streamed, its IMAP structure and envelope are made, and the
// record of its kind (appointment, contact, list, journal entry, task) is read.

#include "fuzz_pst.h"

#include <cstdlib>

namespace
{

// Messages loaded per input: enough to reach every item of a small file, few enough to keep one
// input well under the time limit.
constexpr uint32_t kMaxMessages = 64;

FILE *devNull()
{
    static FILE *f = fopen("/dev/null", "wb");
    return f;
}

void readRecords(pst_msg_handler *m)
{
    switch (m->item_kind) {
    case PST_ITEM_KIND_APPOINTMENT: {
        pst_appointment_handler *a = pst_appointment_open(m);
        pst_appointment_free(&a);
        pst_recurrence_handler *r = pst_recurrence_open(m, PST_RECUR_APPOINTMENT);
        pst_recurrence_free(&r);
        break;
    }
    case PST_ITEM_KIND_CONTACT: {
        pst_contact_handler *c = pst_contact_open(m);
        pst_contact_free(&c);
        break;
    }
    case PST_ITEM_KIND_DISTLIST: {
        pst_distlist_members *members = pst_distlist_open(m);
        pst_distlist_free(&members);
        pst_distlist_oneoffs *oneoffs = pst_distlist_oneoff_open(m);
        pst_distlist_oneoff_free(&oneoffs);
        break;
    }
    case PST_ITEM_KIND_JOURNAL: {
        pst_journal_handler *j = pst_journal_open(m);
        pst_journal_free(&j);
        break;
    }
    case PST_ITEM_KIND_TASK: {
        pst_task_handler *t = pst_task_open(m);
        pst_task_free(&t);
        break;
    }
    default:
        break;
    }
}

void loadMessage(pst_handler *pst, uint32_t nid)
{
    pst_msg_handler *m = pst_msg_open(pst, nid, 0, PST_LOAD_ALL_DATA);
    if (!m)
        return;
    pst_msg_write_rfc822(m, devNull());
    pst_data header = pst_msg_fetch(m, "", PST_FETCH_HEADER, nullptr);
    pst_data_free(&header);
    // The first attachment's section, and a section inside it when it is a message.
    for (const char *section : {"1", "2", "2.1"}) {
        pst_data body = pst_msg_fetch(m, section, PST_FETCH_BODY, nullptr);
        pst_data_free(&body);
        pst_data mime = pst_msg_fetch(m, section, PST_FETCH_MIME, nullptr);
        pst_data_free(&mime);
    }
    free(pst_msg_bodystructure(m, PST_BODYSTRUCTURE_EXTENDED));
    free(pst_msg_envelope(m));
    readRecords(m);
    pst_msg_free(&m);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzpst::MemFile file(data, size);
    if (!file.path())
        return 0;
    pst_handler *pst = pst_open(file.path());
    if (!pst)
        return 0;
    uint32_t loaded = 0;
    fuzzpst::walkFolders(pst, [&](pst_folder_handler *f) {
        if (!f->message_nids)
            return;
        for (uint32_t i = 0; i < f->message_count && loaded < kMaxMessages; ++i, ++loaded)
            loadMessage(pst, f->message_nids[i]);
    });
    pst_close(&pst);
    return 0;
}
