// message_short.cpp: the message summary (pst_short_msg_handler), the recipient table reader
// shared with the full message record, the address pairs of the address map, and two small
// look-ups (the charset of a property context, the parent NID of a node).
//
// A message is a node (or, when embedded in an attachment, a subnode) whose data is a property
// context. Its recipient table is the first subnode of NID type 0x12 in its subnode tree, a table
// context with one row per recipient:
//
//   ID      PROPERTY                     TYPE       USE
//   0x0C15  PidTagRecipientType          PT_LONG    1 To, 2 Cc, 3 Bcc; other values are skipped
//   0x3001  PidTagDisplayName            string     the recipient's name
//   0x3002  PidTagAddressType            string     "SMTP", "EX", ...
//   0x3003  PidTagEmailAddress           string     address in that type (X.500 for "EX")
//   0x39FE  PidTagSmtpAddress            string     SMTP address, when the row has one
//
// The summary reads from the message's own property context:
//
//   ID      PROPERTY                              TYPE        WHEN ABSENT
//   0x001A  PidTagMessageClass                    string      "IPM.Note" (also when unusable)
//   0x0017  PidTagImportance                      PT_LONG     1 (normal)
//   0x0037  PidTagSubject                         string      ""
//   0x0039  PidTagClientSubmitTime                PT_SYSTIME  1970-01-01 00:00:00
//   0x0042  PidTagSentRepresentingName            string      ""
//   0x0064  PidTagSentRepresentingAddressType     string      (see the sender below)
//   0x0065  PidTagSentRepresentingEmailAddress    string      NULL
//   0x0C1E  PidTagSenderAddressType               string      (read only when 0x0064 is absent)
//   0x0C1F  PidTagSenderEmailAddress              string      (read only when 0x0064 is absent)
//   0x0E07  PidTagMessageFlags                    PT_LONG     0
//   0x3FDE  PidTagInternetCodepage                PT_LONG     0
//   0x3FFD  PidTagMessageCodepage                 PT_LONG     Internet code page, else default
//
// The sender is the sent-representing one (0x0042, 0x0064, 0x0065); its address is an Internet
// address when its type is "SMTP" or "ORCL". Exchange leaves 0x0064 out of many messages and
// delivery reports whose 0x0065 is an SMTP address; the sender's own type (0x0C1E) then says so,
// for the same address in 0x0C1F (pst_sender_address_read).
//
// A property present with another type than the one listed fails the whole summary (the class
// excepted, and 0x0C1E and 0x0C1F, which only count when usable). Uses the node layer
// (pst_ndb.h), property and table contexts (pst_ltp.h), value decoding and the code-page table,
// and the folder layer's item kinds.
#include "pst_message_short.h"

#include <cassert>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pst_charset.h"
#include "pst_folder.h"
#include "pst_folder_private.h"
#include "pst_internal.h"

namespace
{

enum : uint32_t {
    kPropImportance = 0x0017,
    kPropMessageClass = 0x001A,
    kPropSubject = 0x0037,
    kPropClientSubmitTime = 0x0039,
    kPropSentRepresentingName = 0x0042,
    kPropSentRepresentingAddressType = 0x0064,
    kPropSentRepresentingEmailAddress = 0x0065,
    kPropRecipientType = 0x0C15,
    kPropSenderAddressType = 0x0C1E,
    kPropSenderEmailAddress = 0x0C1F,
    kPropMessageDeliveryTime = 0x0E06,
    kPropMessageFlags = 0x0E07,
    kPropDisplayName = 0x3001,
    kPropAddressType = 0x3002,
    kPropEmailAddress = 0x3003,
    kPropSmtpAddress = 0x39FE,
    kPropInternetCodepage = 0x3FDE,
    kPropMessageCodepage = 0x3FFD,
};

// The NID type of a message's recipient table among its subnodes.
constexpr uint32_t kNidTypeRecipientTable = 0x12;

// One value read from a context or table, freed when it goes out of scope.
struct Value {
    pst_data v{};
    explicit Value(pst_data d) : v(d) {}
    Value(const Value &) = delete;
    Value &operator=(const Value &) = delete;
    ~Value() { pst_data_free(&v); }
    bool present() const { return pst_value_present(v); }
};

// An address type that names an Internet address.
bool is_internet_address_type(const char *type)
{
    return type && (strcmp(type, "SMTP") == 0 || strcmp(type, "ORCL") == 0);
}

// Opens the recipient table of the subnode tree bid_sub. *damaged is set when the table exists
// but cannot be read. NULL when there is none.
pst_tc *open_recipient_table(pst_handler *pst, uint64_t bid_sub, bool *damaged)
{
    *damaged = false;
    if (bid_sub == 0)
        return nullptr;
    pst_subnode_list subs = pst_subnodes_of_type(pst, bid_sub, kNidTypeRecipientTable);
    if (subs.count == 0) {
        pst_subnode_list_free(&subs);
        return nullptr;
    }
    pst_subnode_entry first = subs.entries[0];
    pst_subnode_list_free(&subs);
    pst_tc *tc = pst_tc_open_blocks(pst, first.bidData, first.bidSub);
    *damaged = tc == nullptr;
    return tc;
}

void free_recipient(pst_recipient *r)
{
    free(r->name);
    free(r->address);
    r->name = r->address = nullptr;
}

// Reads one recipient row into *r. False when a cell has the wrong type or does not decode, or
// memory is short.
bool read_recipient_row(pst_tc *tc, uint32_t row, const char *charset, pst_recipient *r)
{
    Value name(pst_tc_get(tc, row, kPropDisplayName));
    if (!name.present())
        r->name = pst_strdup("");
    else
        r->name = pst_decode_string(name.v, charset); // NULL for a name that is not a string
    if (!r->name)
        return false;

    Value smtp(pst_tc_get(tc, row, kPropSmtpAddress));
    if (smtp.present()) {
        r->internet = 1;
        r->address = pst_decode_string(smtp.v, charset);
        return r->address != nullptr;
    }
    Value type(pst_tc_get(tc, row, kPropAddressType));
    Value email(pst_tc_get(tc, row, kPropEmailAddress));
    if (pst_value_is_string(type.v) && pst_value_is_string(email.v)) {
        char *t = pst_decode_string(type.v, charset);
        r->internet = is_internet_address_type(t) ? 1 : 0;
        free(t);
    } else {
        r->internet = 0;
    }
    r->address = email.present() ? pst_decode_string(email.v, charset) : pst_strdup("");
    return r->address != nullptr;
}

// Property reads of the summary. Each returns false when the property is present with the wrong
// type, and otherwise leaves *out as its value or as the given default.
bool get_u32(pst_pc *pc, uint32_t id, uint32_t fallback, uint32_t *out, bool *was_present = nullptr)
{
    Value v(pst_pc_get(pc, id));
    if (was_present)
        *was_present = v.present();
    if (!v.present()) {
        *out = fallback;
        return true;
    }
    if (!pst_value_is_int32(v.v))
        return pst_corrupt(); // a mistyped property fails the record
    *out = pst_read_u32(v.v);
    return true;
}

// A string property decoded in charset: *out is the text, `fallback` (copied; may be NULL) when
// absent or undecodable. A subject loses its prefix marker.
bool get_string(pst_pc *pc, uint32_t id, const char *charset, const char *fallback, char **out,
                bool subject = false)
{
    *out = nullptr;
    Value v(pst_pc_get(pc, id));
    if (v.present()) {
        if (!pst_value_is_string(v.v))
            return pst_corrupt();
        *out = pst_decode_string(subject ? pst_strip_subject_prefix(v.v) : v.v, charset);
    }
    if (!*out && fallback) {
        *out = pst_strdup(fallback);
        if (!*out)
            return false;
    }
    return true;
}

bool get_time(pst_pc *pc, uint32_t id, pst_datetime *out)
{
    *out = pst_datetime_epoch();
    Value v(pst_pc_get(pc, id));
    if (!v.present())
        return true;
    if (!pst_value_is_systime(v.v))
        return pst_corrupt();
    auto *d = static_cast<pst_datetime *>(pst_value_decode(v.v));
    if (d) {
        *out = *d;
        free(d);
    }
    return true;
}

// Reads the class and fills msg's class and kind; an unusable class is "IPM.Note", kind 3.
// The date mail readers get: the first of the submit and delivery times that is a usable FILETIME;
// all zero when neither is (a mistyped submit time has been refused before).
void get_mail_date(pst_pc *pc, pst_datetime *out)
{
    *out = pst_datetime_zero();
    for (uint32_t id : {uint32_t(kPropClientSubmitTime), uint32_t(kPropMessageDeliveryTime)}) {
        Value v(pst_pc_get(pc, id));
        if (!v.present() || !pst_value_is_systime(v.v))
            continue;
        auto *d = static_cast<pst_datetime *>(pst_value_decode(v.v));
        if (d) {
            *out = *d;
            free(d);
            return;
        }
    }
}

bool read_class(pst_pc *pc, pst_short_msg_handler *msg)
{
    Value cls(pst_pc_get(pc, kPropMessageClass));
    msg->message_class = pst_decode_string(cls.v, nullptr);
    if (msg->message_class) {
        msg->kind = pst_item_kind_from_class(msg->message_class);
        return true;
    }
    msg->kind = PST_ITEM_KIND_MAIL;
    msg->message_class = pst_strdup("IPM.Note");
    return msg->message_class != nullptr;
}

// Reads everything but the recipients into msg. parent_nid: the nidParent of the message's node
// B-tree entry, the folder whose code page serves a message that states none; 0 for an embedded
// message.
bool read_summary(pst_handler *pst, pst_pc *pc, pst_short_msg_handler *msg, uint32_t parent_nid)
{
    if (!read_class(pc, msg))
        return false;

    if (!get_u32(pc, kPropInternetCodepage, 0, &msg->internet_codepage))
        return false;
    bool has_message_cp = false;
    uint32_t message_cp = 0;
    if (!get_u32(pc, kPropMessageCodepage, 0, &message_cp, &has_message_cp))
        return false;
    // The strings read as those of the full message do.
    const PstStringReading reading =
        pst_string_reading(!pst->unicode, pst_message_codepages(pst, has_message_cp, message_cp,
                                                                msg->internet_codepage, parent_nid));
    msg->message_codepage = reading.codepage;
    msg->internet_charset = pst_codepage_charset(msg->internet_codepage);
    msg->message_charset = pst_codepage_charset(msg->message_codepage);
    msg->strings_charset = pst_strdup(reading.charset);
    if (!msg->internet_charset || !msg->message_charset || !msg->strings_charset)
        return false;
    const char *cs = msg->strings_charset;

    if (!get_string(pc, kPropSubject, cs, "", &msg->subject, true))
        return false;
    if (!get_time(pc, kPropClientSubmitTime, &msg->submit_time))
        return false;
    get_mail_date(pc, &msg->mail_date);
    if (!get_u32(pc, kPropMessageFlags, 0, &msg->flags))
        return false;
    // A message without an importance is of normal importance (1), as MAPI defines it.
    if (!get_u32(pc, kPropImportance, 1, &msg->importance))
        return false;
    if (!get_string(pc, kPropSentRepresentingName, cs, "", &msg->sender_name))
        return false;
    return pst_sender_address_read(pc, cs, &msg->sender_email, &msg->sender_internet);
}

bool has_prefix(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

} // namespace

pst_short_msg_handler *pst_short_msg_new(void)
{
    auto *msg = static_cast<pst_short_msg_handler *>(pst_malloc(sizeof(pst_short_msg_handler)));
    if (msg)
        memset(msg, 0, sizeof *msg);
    return msg;
}

void pst_short_msg_free(pst_short_msg_handler **msg)
{
    if (!msg || !*msg)
        return;
    pst_short_msg_handler *m = *msg;
    free(m->subject);
    free(m->sender_name);
    free(m->sender_email);
    free(m->message_class);
    free(m->internet_charset);
    free(m->message_charset);
    free(m->strings_charset);
    pst_recipient_list_free(&m->recipients);
    pst_pc_free(&m->pc);
    free(m);
    *msg = nullptr;
}

pst_short_msg_handler *pst_short_msg_open(pst_handler *pst, uint32_t nid, uint64_t bid)
{
    assert(pst);
    pst_short_msg_handler *msg = pst_short_msg_new();
    if (!msg)
        return nullptr;
    msg->nid = nid;

    uint64_t bid_sub = 0;
    uint32_t parent_nid = 0;
    if (bid != 0) {
        pst_subnode_entry e = pst_subnode_find(pst, bid, nid);
        if (e.nid == 0) {
            pst_short_msg_free(&msg);
            return nullptr;
        }
        bid_sub = e.bidSub;
        msg->pc = pst_pc_open_subnode(pst, bid, nid);
    } else {
        pst_nbt_entry e;
        if (!pst_nbt_get(pst, nid, &e)) {
            pst_short_msg_free(&msg);
            return nullptr;
        }
        bid_sub = e.bidSub;
        parent_nid = uint32_t(e.nidParent);
        msg->pc = pst_pc_open_blocks(pst, e.bidData, e.bidSub);
    }
    if (!msg->pc || !read_summary(pst, msg->pc, msg, parent_nid)) {
        pst_short_msg_free(&msg);
        return nullptr;
    }
    pst_short_msg_read_recipients(&msg->recipients, msg, pst, bid_sub);
    return msg;
}

bool pst_sender_address_read(pst_pc *pc, const char *charset, char **email, uint8_t *internet)
{
    assert(pc && email && internet);
    *email = nullptr;
    *internet = 0;
    Value type(pst_pc_get(pc, kPropSentRepresentingAddressType));
    Value own(pst_pc_get(pc, kPropSentRepresentingEmailAddress));
    if ((type.present() && !pst_value_is_string(type.v)) || (own.present() && !pst_value_is_string(own.v)))
        return pst_corrupt();
    if (own.present())
        *email = pst_decode_string(own.v, charset); // NULL when it does not decode
    if (type.present()) {
        // A sent-representing type decides alone, so a message sent on behalf of someone else
        // keeps that person's address and type.
        char *t = pst_decode_string(type.v, charset);
        *internet = is_internet_address_type(t) ? 1 : 0;
        free(t);
        return true;
    }

    // No sent-representing type: the sender's own type counts when it describes the same
    // address, or the only one. The sender's properties are optional here; one that is mistyped,
    // empty or undecodable is passed over rather than failing the message.
    Value sender_type(pst_pc_get(pc, kPropSenderAddressType));
    Value sender_email(pst_pc_get(pc, kPropSenderEmailAddress));
    if (!pst_value_is_string(sender_type.v) || !pst_value_is_string(sender_email.v))
        return true;
    char *st = pst_decode_string(sender_type.v, charset);
    const bool internet_type = is_internet_address_type(st);
    free(st);
    if (!internet_type)
        return true;
    char *se = pst_decode_string(sender_email.v, charset);
    if (se && *se && !own.present()) {
        *email = se; // the sender's address is the only one
        *internet = 1;
        return true;
    }
    // The same mailbox, whatever the case: Exchange does not always keep the two in one case.
    if (se && *se && *email && strcasecmp(*email, se) == 0)
        *internet = 1;
    free(se);
    return true;
}

bool pst_recipient_list_init(pst_recipient_list *list, uint32_t to_count, uint32_t cc_count,
                             uint32_t bcc_count)
{
    assert(list);
    list->to_count = to_count;
    list->cc_count = cc_count;
    list->bcc_count = bcc_count;
    list->to = list->cc = list->bcc = nullptr;
    auto make = [](uint32_t n) -> pst_recipient * {
        if (n == 0)
            return nullptr;
        auto *a = static_cast<pst_recipient *>(pst_malloc(uint64_t(n) * sizeof(pst_recipient)));
        if (a)
            memset(a, 0, uint64_t(n) * sizeof(pst_recipient));
        return a;
    };
    list->to = make(to_count);
    list->cc = make(cc_count);
    list->bcc = make(bcc_count);
    if ((to_count && !list->to) || (cc_count && !list->cc) || (bcc_count && !list->bcc)) {
        free(list->to);
        free(list->cc);
        free(list->bcc);
        list->to = list->cc = list->bcc = nullptr;
        // Counts without arrays would send a caller that walks them into NULL.
        list->to_count = list->cc_count = list->bcc_count = 0;
        return false;
    }
    return true;
}

void pst_recipient_list_free(pst_recipient_list *list)
{
    if (!list)
        return;
    struct {
        pst_recipient **array;
        uint32_t count;
    } arrays[] = {{&list->to, list->to_count}, {&list->cc, list->cc_count}, {&list->bcc, list->bcc_count}};
    for (auto &a : arrays) {
        if (*a.array) {
            for (uint32_t i = 0; i < a.count; ++i)
                free_recipient(&(*a.array)[i]);
            free(*a.array);
            *a.array = nullptr;
        }
    }
}

bool pst_recipients_read(pst_recipient_list *list, pst_handler *pst, uint64_t bid_sub, const char *charset)
{
    assert(list && pst);
    memset(list, 0, sizeof *list);
    bool damaged = false;
    pst_tc *tc = open_recipient_table(pst, bid_sub, &damaged);
    if (!tc)
        return !damaged;

    pst_row_index ri = pst_tc_row_index(tc);
    bool ok = true;
    // First pass: the type of every row (0 = skipped) and the size of each array.
    uint8_t *types = ri.count ? static_cast<uint8_t *>(pst_malloc(ri.count)) : nullptr;
    uint32_t counts[4] = {0, 0, 0, 0};
    if (ri.count && !types)
        ok = false;
    for (uint32_t i = 0; ok && i < ri.count; ++i) {
        Value type(pst_tc_get(tc, ri.row_indices[i], kPropRecipientType));
        types[i] = 0;
        if (!type.present())
            continue;
        if (!pst_value_is_int32(type.v)) {
            ok = false;
            break;
        }
        uint32_t t = pst_read_u32(type.v);
        if (t >= PST_RECIPIENT_TO && t <= PST_RECIPIENT_BCC) {
            types[i] = uint8_t(t);
            ++counts[t];
        }
    }
    // Second pass, in row order: each recipient into the next free slot of its array.
    if (ok)
        ok = pst_recipient_list_init(list, counts[1], counts[2], counts[3]);
    uint32_t next[4] = {0, 0, 0, 0};
    for (uint32_t i = 0; ok && i < ri.count; ++i) {
        pst_recipient *slot = nullptr;
        switch (types[i]) {
        case PST_RECIPIENT_TO:
            slot = &list->to[next[1]++];
            break;
        case PST_RECIPIENT_CC:
            slot = &list->cc[next[2]++];
            break;
        case PST_RECIPIENT_BCC:
            slot = &list->bcc[next[3]++];
            break;
        default:
            continue;
        }
        ok = read_recipient_row(tc, ri.row_indices[i], charset, slot);
    }
    free(types);
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
    if (!ok) {
        pst_recipient_list_free(list);
        memset(list, 0, sizeof *list);
    }
    return ok;
}

bool pst_short_msg_read_recipients(pst_recipient_list *list, pst_short_msg_handler *msg, pst_handler *pst,
                                   uint64_t bid_sub)
{
    assert(msg);
    return pst_recipients_read(list, pst, bid_sub, msg->strings_charset);
}

char *pst_pc_charset(pst_pc *pc)
{
    pst_handler *pst = pc && pc->heap ? pc->heap->pst : nullptr;
    PstStringCodepages written;
    if (!pst || !pst_pc_codepages(pst, pc, 0, &written))
        return nullptr;
    return pst_codepage_charset(pst_string_reading(!pst->unicode, written).codepage);
}

void pst_pair_list_open(pst_pair_list *list, pst_handler *pst, uint32_t nid)
{
    assert(list);
    memset(list, 0, sizeof *list);
    list->nid = nid;
    if (!pst || nid == 0)
        return;
    pst_nbt_entry node;
    if (!pst_nbt_get(pst, nid, &node))
        return;
    pst_pc *pc = pst_pc_open_blocks(pst, node.bidData, node.bidSub);
    if (!pc)
        return;

    // Only items that carry mail recipients: not contacts, lists, appointments, tasks, journal.
    char *cls = nullptr;
    {
        Value v(pst_pc_get(pc, kPropMessageClass));
        cls = pst_decode_string(v.v, nullptr);
    }
    static const char *const kSkipped[] = {"IPM.Contact", "IPM.DistList", "IPM.Appointment", "IPM.Task",
                                           "IPM.Activity"};
    bool usable = cls != nullptr;
    for (const char *p : kSkipped)
        usable = usable && !has_prefix(cls, p);
    free(cls);
    if (!usable) {
        pst_pc_free(&pc);
        return;
    }
    list->bid_data = node.bidData;

    // 8-bit cells read as the message's strings, worked out at the first such cell.
    char *charset = nullptr;
    bool charset_known = false;
    const auto charset_of = [&](const pst_data &v) -> const char * {
        if (v.type == PT_STRING8 && !charset_known) {
            charset = pst_node_strings_charset(pst, pc, uint32_t(node.nidParent));
            charset_known = true;
        }
        return charset ? charset : "iso-8859-1"; // iso-8859-1: a mistyped code page
    };
    bool damaged = false;
    pst_tc *tc = open_recipient_table(pst, node.bidSub, &damaged);
    if (tc) {
        pst_row_index ri = pst_tc_row_index(tc);
        if (ri.count > 0) {
            list->pairs =
                static_cast<pst_address_pair *>(pst_malloc(uint64_t(ri.count) * sizeof(pst_address_pair)));
        }
        for (uint32_t i = 0; list->pairs && i < ri.count; ++i) {
            Value type(pst_tc_get(tc, ri.row_indices[i], kPropAddressType));
            Value smtp(pst_tc_get(tc, ri.row_indices[i], kPropSmtpAddress));
            Value email(pst_tc_get(tc, ri.row_indices[i], kPropEmailAddress));
            if (!type.present() || !smtp.present() || !email.present())
                continue;
            pst_address_pair &p = list->pairs[list->count++];
            p.email = pst_decode_string(email.v, charset_of(email.v));
            p.smtp = pst_decode_string(smtp.v, charset_of(smtp.v));
            p.address_type = pst_decode_string(type.v, charset_of(type.v));
        }
        if (list->pairs && list->count == 0) {
            free(list->pairs);
            list->pairs = nullptr;
        }
        pst_tc_row_index_free(&ri);
        pst_tc_free(&tc);
    }
    free(charset);
    pst_pc_free(&pc);
}

void pst_pair_list_free(pst_pair_list *list)
{
    if (!list || !list->pairs)
        return;
    for (uint32_t i = 0; i < list->count; ++i) {
        free(list->pairs[i].email);
        free(list->pairs[i].smtp);
        free(list->pairs[i].address_type);
    }
    free(list->pairs);
    list->pairs = nullptr;
}

uint32_t pst_parent_nid(pst_handler *pst, uint32_t nid)
{
    pst_nbt_entry e;
    if (!pst || !pst_nbt_get(pst, nid, &e))
        return 0;
    return e.nidParent;
}
