// message.cpp: the full message record and its staged loader.
//
// pst_msg_open reads one message node (or one message subnode of an attachment, for an embedded
// message) into a pst_msg_handler in up to five stages:
//
//   STAGE              READS                                          FAILS WHEN
//   envelope           class, code pages, subject, dates, sender,     a property is present with
//                      flags, importance, IDs, recipient table        the wrong type (not class)
//   attachment table   rows of the attachment table (subnode type     a row's size, method or
//                      0x11): row ID, size, method, file name         name has the wrong type
//   body               HTML, else compressed RTF, else plain text     no body bytes at all
//   attachments/S/MIME every attachment, in display order; signed     (attachments that cannot
//                      and opaque S/MIME forms                        be opened are skipped)
//   MIME structure     RTF made HTML, quoted-printable body, the      an empty encoded body
//                      boundaries and the part table
//
// Properties read from the message's property context:
//
//   ID      PROPERTY                            TYPE        WHEN ABSENT
//   0x001A  PidTagMessageClass                  string      NULL, item kind 0
//   0x3FDE  PidTagInternetCodepage              PT_LONG     0
//   0x3FFD  PidTagMessageCodepage               PT_LONG     Internet code page, else default
//                                                           (1252 in an ANSI file)
//   0x0017  PidTagImportance                    PT_LONG     1 (normal)
//   0x0036  PidTagSensitivity                   PT_LONG     255
//   0x0037  PidTagSubject                       string      ""
//   0x3007  PidTagCreationTime                  PT_SYSTIME  1970-01-01
//   0x3008  PidTagLastModificationTime          PT_SYSTIME  1970-01-01
//   0x0039  PidTagClientSubmitTime              PT_SYSTIME  1970-01-01
//   0x0E06  PidTagMessageDeliveryTime           PT_SYSTIME  (mail date only; unusable = absent)
//   0x0E07  PidTagMessageFlags                  PT_LONG     0
//   0x0042  PidTagSentRepresentingName          string      ""
//   0x0064  PidTagSentRepresentingAddressType   string      (pst_sender_address_read)
//   0x0065  PidTagSentRepresentingEmailAddress  string      NULL
//   0x0C1E  PidTagSenderAddressType             string      (only when 0x0064 is absent)
//   0x0C1F  PidTagSenderEmailAddress            string      (only when 0x0064 is absent)
//   0x1035  PidTagInternetMessageId             string      NULL
//   0x1042  PidTagInReplyToId                   string      NULL
//   0x1039  PidTagInternetReferences            string      NULL
//   0x1013  PidTagHtml                          binary/str  next body
//   0x1009  PidTagRtfCompressed                 binary      next body
//   0x1000  PidTagBody                          string      "N/A"
//
// A body that is present but empty, and a compressed RTF body that does not decompress, count
// as absent: the next body in the order is taken, so that one damaged body does not make the
// message unreadable. For the same reason RTF that the MIME step cannot convert to HTML gives way
// to the plain body (or "N/A").
//
// Uses the property and table contexts (pst_ltp.h), the subnode trees (pst_ndb.h), the
// recipient reader (pst_message_short.h), the MIME encoders (pst_mime.h), the RTF/HTML helpers
// (pst_rtf.h) and the attachment layer (pst_attachment.h).
#include "pst_message.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "pst_charset.h"
#include "pst_contact.h"
#include "pst_folder.h"
#include "pst_folder_private.h"
#include "pst_internal.h"
#include "pst_ltp.h"
#include "pst_message_private.h"
#include "pst_mime.h"
#include "pst_rtf.h"

namespace
{

enum : uint32_t {
    kPropImportance = 0x0017,
    kPropMessageClass = 0x001A,
    kPropSensitivity = 0x0036,
    kPropSubject = 0x0037,
    kPropClientSubmitTime = 0x0039,
    kPropSentRepresentingName = 0x0042,
    kPropMessageDeliveryTime = 0x0E06,
    kPropMessageFlags = 0x0E07,
    kPropAttachSize = 0x0E20,
    kPropBody = 0x1000,
    kPropRtfCompressed = 0x1009,
    kPropHtml = 0x1013,
    kPropInternetMessageId = 0x1035,
    kPropInternetReferences = 0x1039,
    kPropInReplyToId = 0x1042,
    kPropCreationTime = 0x3007,
    kPropLastModificationTime = 0x3008,
    kPropAttachFilename = 0x3704,
    kPropAttachMethod = 0x3705,
    kPropAttachLongFilename = 0x3707,
    kPropInternetCodepage = 0x3FDE,
    kPropMessageCodepage = 0x3FFD,
};

constexpr uint32_t kMessageFlagHasAttachments = 0x10;
constexpr uint32_t kNidTypeAttachmentTable = 0x11;
constexpr uint16_t kMaxRows = 0xFFFF;

// ---- load bounds ------------------------------------------------------------------------------

thread_local int t_nesting = 0;         // PstLoadScope objects alive on this thread
thread_local uint32_t t_embedded = 0;   // embedded messages opened in the current load
thread_local uint64_t t_data_bytes = 0; // attachment data bytes read in the current load

// ---- small helpers ----------------------------------------------------------------------------

char *dup(const char *s)
{
    return pst_strdup(s);
}

// A NUL-terminated copy of n bytes as a pst_data (length n); zeroed when memory is short.
pst_data data_from_bytes(const void *bytes, uint64_t n)
{
    pst_data d{};
    auto *b = static_cast<uint8_t *>(pst_malloc(n + 1));
    if (!b)
        return d;
    if (n)
        memcpy(b, bytes, n);
    b[n] = 0;
    d.bytes = b;
    d.length = (uint32_t)n;
    return d;
}

pst_data data_from_text(const char *s)
{
    return data_from_bytes(s, strlen(s));
}

// Length of d without trailing NUL bytes.
uint32_t text_length(const pst_data &d)
{
    if (!d.bytes)
        return 0;
    uint32_t n = d.length;
    while (n > 0 && d.bytes[n - 1] == 0)
        --n;
    return n;
}

// A PT_SYSTIME property: Ok with *out, Absent or Mistyped (not a FILETIME of at least 8 bytes).
PstGot read_time(pst_pc *pc, uint32_t id, pst_datetime *out)
{
    PstValue v(pst_pc_get(pc, id));
    if (!pst_value_present(v.v))
        return PstGot::Absent;
    if (!pst_value_is_systime(v.v) || !v.v.bytes)
        return PstGot::Mistyped;
    *out = pst_datetime_from_filetime(pst_le64(v.v.bytes));
    return PstGot::Ok;
}

// An optional string: NULL when absent or undecodable; false when present with the wrong type.
bool read_optional_string(pst_pc *pc, uint32_t id, const char *charset, char **out)
{
    *out = nullptr;
    PstGot g = pst_pc_read_string(pc, id, charset, out);
    return g != PstGot::Mistyped;
}

// A string that is "" when absent or undecodable; false when mistyped or memory is short.
bool read_text(pst_pc *pc, uint32_t id, const char *charset, char **out)
{
    *out = nullptr;
    PstGot g = pst_pc_read_string(pc, id, charset, out);
    if (g == PstGot::Mistyped)
        return false;
    if (!*out)
        *out = dup("");
    return *out != nullptr;
}

void set_string(char **field, char *value)
{
    free(*field);
    *field = value;
}

bool starts_with(const char *s, const char *prefix)
{
    return s && strncmp(s, prefix, strlen(prefix)) == 0;
}

// ---- stages -----------------------------------------------------------------------------------

// parent_nid: the nidParent of the message's node B-tree entry; 0 for an embedded message.
bool envelope_stage(pst_msg_handler *m, uint32_t parent_nid)
{
    pst_pc *pc = m->pc;
    const bool ansi = !m->pst->unicode;

    // Code pages first: the class and every other string decode with the message code page.
    uint32_t stored_icp = 0;
    if (pst_pc_read_u32(pc, kPropInternetCodepage, &stored_icp) == PstGot::Mistyped)
        return pst_corrupt();
    uint32_t icp = stored_icp;
    if (ansi && (icp == 0 || icp == 1200 || icp == 1201 || icp == 65001))
        icp = 1252;
    m->internet_codepage = icp;

    uint32_t mcp = 0;
    PstGot g = pst_pc_read_u32(pc, kPropMessageCodepage, &mcp);
    if (g == PstGot::Mistyped)
        return pst_corrupt();
    // The code page the strings are written in: the message's own, else its folder's.
    const PstStringCodepages written =
        pst_message_codepages(m->pst, g == PstGot::Ok, mcp, stored_icp, parent_nid);
    m->folder_codepage = written.folder;
    const PstStringReading reading = pst_string_reading(ansi, written);
    m->message_codepage = reading.codepage;
    m->internet_charset = pst_codepage_charset(icp);
    m->strings_charset = dup(reading.charset);
    if (!m->internet_charset || !m->strings_charset)
        return false;
    const char *conv = m->strings_charset;

    bool ok = false;
    do {
        // Class: present and usable, present but unusable ("IPM.Note"), or absent (NULL, kind 0).
        char *cls = nullptr;
        g = pst_pc_read_string(pc, kPropMessageClass, conv, &cls);
        if (g == PstGot::Ok && cls) {
            m->message_class = cls;
            m->item_kind = pst_item_kind_from_class(cls);
            if (m->item_kind == PST_ITEM_KIND_MAIL) {
                if (starts_with(cls, "IPM.Note.SMIME.MultipartSigned"))
                    m->signed_class = 1;
                else if (starts_with(cls, "IPM.Note.SMIME"))
                    m->opaque_class = 1;
            }
        } else if (g != PstGot::Absent) {
            free(cls);
            m->message_class = dup("IPM.Note");
            m->item_kind = PST_ITEM_KIND_MAIL;
            if (!m->message_class)
                break;
        }

        // Contact messages (item kind 1) carry their contact record; pst_msg_free releases it.
        if (m->item_kind == PST_ITEM_KIND_CONTACT)
            m->contact = pst_contact_open(m);

        uint32_t u = 0;
        m->importance = 1;
        g = pst_pc_read_u32(pc, kPropImportance, &u);
        if (g == PstGot::Mistyped) {
            (void)pst_corrupt();
            break;
        }
        if (g == PstGot::Ok)
            m->importance = u;
        m->sensitivity = 255;
        g = pst_pc_read_u32(pc, kPropSensitivity, &u);
        if (g == PstGot::Mistyped) {
            (void)pst_corrupt();
            break;
        }
        if (g == PstGot::Ok)
            m->sensitivity = u;

        // Subject without its prefix marker; "" when absent or undecodable.
        {
            PstValue v(pst_pc_get(pc, kPropSubject));
            if (pst_value_present(v.v)) {
                if (!pst_value_is_string(v.v)) {
                    (void)pst_corrupt();
                    break;
                }
                m->subject = pst_decode_string(pst_strip_subject_prefix(v.v), conv);
            }
            if (!m->subject && !(m->subject = dup("")))
                break;
        }

        pst_datetime epoch = pst_datetime_epoch();
        m->creation_time = m->modification_time = m->submit_time = epoch;
        const PstGot submit = read_time(pc, kPropClientSubmitTime, &m->submit_time);
        if (read_time(pc, kPropCreationTime, &m->creation_time) == PstGot::Mistyped ||
            read_time(pc, kPropLastModificationTime, &m->modification_time) == PstGot::Mistyped ||
            submit == PstGot::Mistyped) {
            (void)pst_corrupt();
            break;
        }
        // The date mail readers get is the one the message list shows: the submit time, else
        // the delivery time (received test messages and some imported mail have only that), so
        // the submit time's 1970 placeholder never becomes a date. A delivery time that is not a
        // FILETIME counts as absent, as in the message list.
        m->mail_date = pst_datetime_zero();
        if (submit == PstGot::Ok)
            m->mail_date = m->submit_time;
        else
            (void)read_time(pc, kPropMessageDeliveryTime, &m->mail_date); // sets it only when usable

        if (pst_pc_read_u32(pc, kPropMessageFlags, &m->flags) == PstGot::Mistyped) {
            (void)pst_corrupt();
            break;
        }
        if (!read_text(pc, kPropSentRepresentingName, conv, &m->sender_name))
            break;
        if (!pst_sender_address_read(pc, conv, &m->sender_email, &m->sender_internet) ||
            !read_optional_string(pc, kPropInternetMessageId, conv, &m->message_id) ||
            !read_optional_string(pc, kPropInReplyToId, conv, &m->in_reply_to) ||
            !read_optional_string(pc, kPropInternetReferences, conv, &m->references))
            break;

        pst_msg_read_recipients(&m->recipients, m);
        ok = true;
    } while (false);
    return ok;
}

bool table_stage(pst_msg_handler *m)
{
    if (!(m->flags & kMessageFlagHasAttachments) || m->bidSub == 0)
        return true;
    pst_subnode_list list = pst_subnodes_of_type(m->pst, m->bidSub, kNidTypeAttachmentTable);
    if (list.count == 0)
        return true;
    pst_tc *tc = pst_tc_open_blocks(m->pst, list.entries[0].bidData, list.entries[0].bidSub);
    pst_subnode_list_free(&list);
    if (!tc)
        return true;
    pst_row_index ri = pst_tc_row_index(tc);
    bool ok = false;
    char *conv = pst_msg_converter_name(m);
    do {
        if (!conv)
            break;
        uint32_t n = ri.count > kMaxRows ? kMaxRows : ri.count;
        if (n == 0) {
            ok = true;
            break;
        }
        m->row_names = static_cast<char **>(pst_malloc((uint64_t)n * sizeof(char *)));
        m->row_sizes = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
        m->row_methods = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
        m->row_ids = static_cast<uint32_t *>(pst_malloc((uint64_t)n * 4));
        if (!m->row_names || !m->row_sizes || !m->row_methods || !m->row_ids)
            break;
        memset(m->row_names, 0, (size_t)n * sizeof(char *));
        memset(m->row_sizes, 0, (size_t)n * 4);
        memset(m->row_methods, 0, (size_t)n * 4);
        memcpy(m->row_ids, ri.row_ids, (size_t)n * 4);
        m->row_count = (uint16_t)n;

        bool rows_ok = true;
        for (uint32_t i = 0; i < n && rows_ok; ++i) {
            uint32_t r = ri.row_indices[i];
            PstValue size(pst_tc_get(tc, r, kPropAttachSize));
            PstValue method(pst_tc_get(tc, r, kPropAttachMethod));
            if ((pst_value_present(size.v) && !pst_value_is_int32(size.v)) ||
                (pst_value_present(method.v) && !pst_value_is_int32(method.v))) {
                rows_ok = pst_corrupt();
                break;
            }
            if (pst_value_present(size.v))
                m->row_sizes[i] = pst_read_u32(size.v);
            if (pst_value_present(method.v))
                m->row_methods[i] = pst_read_u32(method.v);

            PstValue name(pst_tc_get(tc, r, kPropAttachLongFilename));
            if (!pst_value_present(name.v)) {
                pst_data_free(&name.v);
                name.v = pst_tc_get(tc, r, kPropAttachFilename);
            }
            char *text = nullptr;
            if (pst_value_present(name.v)) {
                if (!pst_value_is_string(name.v)) {
                    rows_ok = pst_corrupt();
                    break;
                }
                text = pst_decode_string(name.v, conv);
                if (!text)
                    text = dup("");
            } else {
                text = pst_attachment_default_name(m, (uint16_t)i);
                if (!text)
                    text = dup("");
            }
            if (!text)
                rows_ok = false;
            m->row_names[i] = text;
        }
        ok = rows_ok;
    } while (false);
    free(conv);
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
    return ok;
}

// Replaces the body with b (taking ownership).
void set_body(pst_msg_handler *m, pst_data b)
{
    pst_data_free(&m->body);
    m->body = b;
}

// True when the core can convert the charset and it can label 8-bit HTML: UTF-16 and UTF-32 (or
// Outlook's "unicode") never label a byte stream without a byte order mark, as browsers too take
// such a declaration for UTF-8 bytes; the core's own "UTF-8, else cp1252" is no charset name
// outside the core.
bool usable_html_charset(const char *name)
{
    if (strncasecmp(name, "utf-16", 6) == 0 || strncasecmp(name, "utf-32", 6) == 0 ||
        strncasecmp(name, "ucs", 3) == 0 || strncasecmp(name, "unicode", 7) == 0 ||
        strcasecmp(name, PST_CHARSET_UTF8_ELSE_CP1252) == 0)
        return false;
    return pst_charset_is_supported(name);
}

// A charset that 8-bit body text may be read in, and the code page that named it.
struct TextCharset {
    uint32_t codepage;
    const char *name; // NULL: none
};

// The charset 8-bit text of n bytes stored under a code page is read in; none for code page 0 or
// one not listed. UTF-16, UTF-32 and UTF-7 never hold 8-bit text. 65001 is UTF-8, but an ANSI
// file keeps its rule of reading 65001 as 1252 for bytes that are not UTF-8 beyond ASCII.
TextCharset text_charset_of(const pst_msg_handler *m, uint32_t codepage, uint64_t n, const uint8_t *bytes)
{
    if (codepage == 65001) {
        if (!m->pst->unicode && (pst_charset_holds("us-ascii", n, bytes) || !pst_valid_utf8(n, bytes)))
            return {1252, "cp1252"};
        return {codepage, "utf-8"};
    }
    if (pst_codepage_is_wide(codepage))
        return {codepage, nullptr};
    const pst_codepage e = pst_codepage_lookup(codepage);
    return {codepage, e.codepage != 0 && e.mime_name && e.mime_name[0] ? e.mime_name : nullptr};
}

// One code-page property of the message: its value, 0 when absent; false when mistyped.
bool codepage_property(pst_msg_handler *m, uint32_t id, uint32_t *out)
{
    *out = 0;
    return pst_pc_read_u32(m->pc, id, out) != PstGot::Mistyped;
}

// True for the charsets of 7-bit text: bytes beyond ASCII are never text in them.
bool seven_bit_charset(const char *name)
{
    return strcasecmp(name, "us-ascii") == 0 || strncasecmp(name, "iso-2022-", 9) == 0 ||
           strcasecmp(name, "hz-gb-2312") == 0 || strcasecmp(name, "utf-7") == 0;
}

// The charset 8-bit body text of n bytes is read in: the first candidate that holds every byte;
// when none does, the first candidate named (but not one of 7-bit text), in which each bad
// sequence becomes one U+FFFD: one bad byte must not turn the whole text into another script.
// With no candidate named, the file's (code page 0): cp1252 in an ANSI file; in a Unicode file
// utf-8 when the bytes are UTF-8, else cp1252.
TextCharset body_text_charset(const pst_msg_handler *m, std::initializer_list<TextCharset> candidates,
                              uint64_t n, const uint8_t *bytes)
{
    for (const TextCharset &c : candidates)
        if (c.name && pst_charset_holds(c.name, n, bytes))
            return c;
    for (const TextCharset &c : candidates)
        if (c.name && !seven_bit_charset(c.name))
            return c;
    if (m->pst->unicode && pst_valid_utf8(n, bytes))
        return {0, "utf-8"};
    return {0, "cp1252"};
}

// The charset of an HTML body (PidTagHtml, stored as bytes), by body_text_charset of:
//   1. the Internet code page (PidTagInternetCodepage), when the message has one;
//   2. the body's own declaration (pst_html_declared_charset), when it names a usable charset;
//   3. the message code page (PidTagMessageCodepage), when the message has one;
//   4. the folder's code page, for a message that states neither;
//   then the file's. A new string, or NULL when memory is short.
char *html_charset(pst_msg_handler *m, uint32_t n, const uint8_t *b)
{
    uint32_t icp = 0, mcp = 0;
    (void)codepage_property(m, kPropInternetCodepage, &icp); // the envelope stage checked both
    (void)codepage_property(m, kPropMessageCodepage, &mcp);
    char *declared = pst_html_declared_charset(n, b);
    const char *usable = declared && usable_html_charset(declared) ? declared : nullptr;
    char *cs = dup(body_text_charset(m,
                                     {text_charset_of(m, icp, n, b),
                                      {0, usable},
                                      text_charset_of(m, mcp, n, b),
                                      text_charset_of(m, m->folder_codepage, n, b)},
                                     n, b)
                       .name);
    free(declared);
    return cs;
}

void label_html_charset(pst_msg_handler *m)
{
    char *cs = html_charset(m, text_length(m->body), m->body.bytes);
    if (cs)
        set_string(&m->internet_charset, cs);
}

bool body_stage(pst_msg_handler *m)
{
    pst_data html = pst_msg_html_body(m);
    if (text_length(html) > 0) {
        set_body(m, html);
        m->body_kind = PST_BODY_HTML;
        label_html_charset(m);
        return true;
    }
    pst_data_free(&html);

    pst_data rtf = pst_msg_rtf_body(m);
    if (text_length(rtf) > 0) {
        pst_data extracted = pst_rtf_extract_html(rtf);
        if (extracted.charset && extracted.charset[0]) {
            char *cs = dup(extracted.charset);
            if (cs)
                set_string(&m->internet_charset, cs);
        }
        if (text_length(extracted) > 0) {
            pst_data_free(&rtf);
            set_body(m, extracted);
            m->body_kind = PST_BODY_HTML_FROM_RTF;
        } else {
            pst_data_free(&extracted);
            set_body(m, rtf);
            m->body_kind = PST_BODY_RTF;
        }
        return true;
    }
    pst_data_free(&rtf);

    m->body_kind = PST_BODY_PLAIN;
    pst_data plain = pst_msg_plain_body(m);
    if (text_length(plain) > 0) {
        set_body(m, plain);
        return true;
    }
    pst_data_free(&plain);
    set_body(m, data_from_text("N/A"));
    return m->body.bytes != nullptr;
}

// The attachment flags for the load flags: 6 (base64 data) for 4 and 6, else the load flags.
uint8_t attachment_flags(uint32_t load_flags)
{
    return (load_flags == 4 || load_flags == 6) ? (uint8_t)PST_ATTACH_BASE64 : (uint8_t)load_flags;
}

bool smime_stage(pst_msg_handler *m)
{
    uint8_t aflags = attachment_flags(m->load_flags);
    pst_msg_open_attachments(m, aflags);
    m->content = aflags == PST_ATTACH_BASE64 ? 1 : 0;

    if (m->row_count != 1 || m->attachment_count == 0)
        return true;
    // The one opened attachment of the one row (pictures of an RTF body are never S/MIME).
    const pst_attachment_handler *first = nullptr;
    for (uint32_t i = 0; i < m->attachment_count; ++i)
        if (m->attachments[i] && m->attachments[i]->method != PST_ATTACH_RTF_PICTURE) {
            first = m->attachments[i];
            break;
        }
    if (!first || !first->mime_type)
        return true;
    const char *type = first->mime_type;
    const bool is_signed = strcmp(type, "multipart/signed") == 0;
    const bool is_pkcs7 =
        starts_with(type, "application/x-pkcs7-mime") || starts_with(type, "application/pkcs7-mime");
    if (!is_signed && !is_pkcs7)
        return true;

    pst_attachment_handler *again = pst_attachment_open(m, 0, PST_ATTACH_BASE64);
    if (!again || !again->data.bytes) {
        pst_attachment_free(&again);
        return true; // a failed re-open leaves the message an ordinary one
    }
    if (is_signed) {
        m->signed_smime = 1;
        m->body_kind = PST_BODY_SIGNED;
        m->structure = PST_MIME_SIGNED;
        pst_data decoded = pst_base64_decode(again->data);
        pst_data_free(&m->top_mime_header);
        set_body(m, pst_data{});
        const uint8_t *b = decoded.bytes;
        uint64_t n = decoded.bytes ? decoded.length : 0;
        for (uint64_t i = 0; i + 4 <= n; ++i) {
            if (b[i] == '\r' && b[i + 1] == '\n' && b[i + 2] == '\r' && b[i + 3] == '\n') {
                // The entity's own header lines (each ending in CRLF), then the content.
                m->top_mime_header = data_from_bytes(b, i + 2);
                set_body(m, data_from_bytes(b + i + 4, n - i - 4));
                break;
            }
        }
        pst_data_free(&decoded);
    } else {
        m->pkcs7_smime = 1;
        m->body_kind = PST_BODY_PKCS7;
        m->structure = PST_MIME_PKCS7;
        pst_data_free(&m->top_mime_header);
        m->top_mime_header = data_from_text("Content-Type: application/pkcs7-mime; "
                                            "name=\"smime.p7m\"\r\n"
                                            "Content-Transfer-Encoding: base64\r\n");
        set_body(m, pst_data_copy(again->data));
    }
    pst_attachment_free(&again);
    return true;
}

char *format_section(const char *fmt, int n)
{
    char buf[32];
    snprintf(buf, sizeof buf, fmt, n);
    return dup(buf);
}

pst_data format_multipart_header(const char *subtype, const char *boundary)
{
    const char *a = "Content-Type: multipart/";
    char *s = pst_str_concat({a, subtype, "; boundary=\"", boundary, "\"\r\n"});
    if (!s)
        return pst_data{};
    pst_data d{};
    d.bytes = reinterpret_cast<uint8_t *>(s);
    d.length = (uint32_t)strlen(s);
    return d;
}

// Signed and PKCS #7 content is one part: section "1" is the stored content under its own header
// lines (so that "n.1" of a message carrying such a message is its content).
bool stored_content_part(pst_msg_handler *m)
{
    pst_data header = pst_data_copy(m->top_mime_header);
    if ((m->top_mime_header.bytes && !header.bytes) || !pst_data_append(&header, "\r\n", 2)) {
        pst_data_free(&header);
        return false;
    }
    m->parts = static_cast<pst_msg_part *>(pst_malloc(sizeof(pst_msg_part)));
    char *section = dup("1");
    if (!m->parts || !section) {
        free(section);
        pst_data_free(&header);
        return false;
    }
    memset(m->parts, 0, sizeof(pst_msg_part));
    m->parts[0].section = section;
    m->parts[0].kind = PST_PART_BODY;
    m->parts[0].mime_header = header;
    m->parts[0].message = m;
    m->part_count = 1;
    return true;
}

bool mime_stage(pst_msg_handler *m)
{
    if (m->structure == PST_MIME_SIGNED || m->structure == PST_MIME_PKCS7)
        return stored_content_part(m);

    if (m->body_kind == PST_BODY_RTF) {
        pst_data html = pst_rtf_to_html(text_length(m->body), m->body.bytes);
        if (html.bytes && text_length(html) > 0) {
            set_body(m, html);
            char *cs = dup("utf-8");
            if (!cs)
                return false;
            set_string(&m->internet_charset, cs);
        } else {
            // RTF that does not convert is a damaged body: the plain body is next in the order.
            pst_data_free(&html);
            m->body_kind = PST_BODY_PLAIN;
            pst_data plain = pst_msg_plain_body(m);
            if (text_length(plain) == 0) {
                pst_data_free(&plain);
                plain = data_from_text("N/A");
                if (!plain.bytes)
                    return false;
            }
            set_body(m, plain);
        }
    }

    // The encoded text ends with the body's last character: trailing NULs stay out.
    pst_data qp = pst_qp_encode(text_length(m->body), m->body.bytes);
    if (!qp.bytes || qp.length == 0) {
        pst_data_free(&qp);
        return false;
    }
    qp.charset = pst_codepage_charset(m->internet_codepage);
    set_body(m, qp);

    pst_data_free(&m->top_mime_header);
    if (m->body_kind == PST_BODY_PLAIN) {
        m->top_mime_header = data_from_text("Content-Type: text/plain; charset=\"utf-8\"\r\n"
                                            "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    } else {
        char *s = pst_str_concat({"Content-Type: text/html; charset=\"",
                                  m->internet_charset ? pst_mime_charset_label(m->internet_charset) : "utf-8",
                                  "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"});
        if (s) {
            m->top_mime_header.bytes = reinterpret_cast<uint8_t *>(s);
            m->top_mime_header.length = (uint32_t)strlen(s);
        }
    }
    if (!m->top_mime_header.bytes)
        return false;

    if (m->attachment_count == 0)
        m->structure = PST_MIME_SINGLE;
    else if (m->related_count && m->mixed_count)
        m->structure = PST_MIME_MIXED_RELATED;
    else if (m->related_count)
        m->structure = PST_MIME_RELATED;
    else
        m->structure = PST_MIME_MIXED;

    uint64_t slots = (uint64_t)m->attachment_count + (m->structure == PST_MIME_MIXED_RELATED ? 2 : 1);
    if (slots > 0xFFFF)
        return pst_corrupt();
    m->parts = static_cast<pst_msg_part *>(pst_malloc(slots * sizeof(pst_msg_part)));
    if (!m->parts)
        return false;
    memset(m->parts, 0, (size_t)slots * sizeof(pst_msg_part));

    m->related_boundary = pst_mime_boundary(m->submit_time, m->nid, 1);
    m->mixed_boundary = pst_mime_boundary(m->submit_time, m->nid, 2);
    if (!m->related_boundary || !m->mixed_boundary)
        return false;
    m->related_header = format_multipart_header("related", m->related_boundary);
    m->mixed_header = format_multipart_header("mixed", m->mixed_boundary);
    if (!m->related_header.bytes || !m->mixed_header.bytes)
        return false;

    uint16_t n = 0;
    auto add = [&](char *section, uint8_t kind, pst_data header, pst_attachment_handler *a,
                   pst_msg_handler *msg) {
        pst_msg_part &p = m->parts[n++];
        p.section = section;
        p.kind = kind;
        p.mime_header = header;
        p.attachment = a;
        p.message = msg;
        m->part_count = n;
        return section != nullptr;
    };
    if (m->structure == PST_MIME_MIXED_RELATED) {
        if (!add(dup("1"), PST_PART_RELATED, m->related_header, nullptr, m))
            return false;
        if (!add(dup("1.1"), PST_PART_BODY, pst_data_copy(m->top_mime_header), nullptr, m))
            return false;
    } else if (!add(dup("1"), PST_PART_BODY, pst_data_copy(m->top_mime_header), nullptr, m)) {
        return false;
    }
    if (!m->parts[m->structure == PST_MIME_MIXED_RELATED ? 1 : 0].mime_header.bytes)
        return false;
    int next = 2;
    if (m->structure == PST_MIME_RELATED || m->structure == PST_MIME_MIXED_RELATED) {
        const char *fmt = m->structure == PST_MIME_RELATED ? "%i" : "1.%i";
        for (uint32_t i = 0; i < m->attachment_count; ++i) {
            pst_attachment_handler *a = m->attachments[i];
            if (a->inline_class != PST_INLINE_RELATED)
                continue;
            if (!add(format_section(fmt, next++), PST_PART_INLINE, a->mime_header, a, m))
                return false;
        }
    }
    if (m->structure == PST_MIME_MIXED || m->structure == PST_MIME_MIXED_RELATED) {
        next = 2;
        for (uint32_t i = 0; i < m->attachment_count; ++i) {
            pst_attachment_handler *a = m->attachments[i];
            if (a->inline_class == PST_INLINE_RELATED)
                continue;
            const bool embedded = a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded;
            if (!add(format_section("%i", next++), embedded ? PST_PART_EMBEDDED : PST_PART_ATTACHMENT,
                     a->mime_header, a, embedded ? a->embedded : nullptr))
                return false;
        }
    }
    return true;
}

// Converts PidTagBody to UTF-8: 8-bit text with the Internet charset, UTF-16LE as such.
pst_data plain_body_of(pst_msg_handler *m, const char *charset)
{
    PstValue v(pst_pc_get(m->pc, kPropBody));
    if (!pst_value_present(v.v) || !pst_value_is_string(v.v) || !v.v.bytes)
        return pst_data{};
    if (v.v.type == PT_UNICODE)
        return pst_utf16le_to_utf8(v.v.length, v.v.bytes);
    if (charset && (strcmp(charset, "utf-8") == 0 || strcmp(charset, "UTF-8") == 0) &&
        pst_valid_utf8(v.v.length, v.v.bytes))
        return data_from_bytes(v.v.bytes, v.v.length); // else each bad sequence becomes U+FFFD
    pst_data src{};
    src.bytes = v.v.bytes;
    src.length = v.v.length;
    return pst_charset_to_utf8(charset ? charset : "iso-8859-1", src);
}

} // namespace

// ---- load bounds ------------------------------------------------------------------------------

PstLoadScope::PstLoadScope()
{
    if (t_nesting++ == 0) {
        t_embedded = 0;
        t_data_bytes = 0;
    }
}

PstLoadScope::~PstLoadScope()
{
    --t_nesting;
}

bool pst_load_take_embedded(void)
{
    return ++t_embedded <= kMaxEmbeddedPerLoad;
}

bool pst_load_take_bytes(const pst_handler *pst, uint64_t n)
{
    const uint64_t budget = 2 * (pst ? pst->file_size : 0) + (64ULL << 20);
    if (n > budget || t_data_bytes > budget - n)
        return false;
    t_data_bytes += n;
    return true;
}

// ---- shared property readers ------------------------------------------------------------------

PstGot pst_pc_read_u32(pst_pc *pc, uint32_t id, uint32_t *out)
{
    PstValue v(pst_pc_get(pc, id));
    if (!pst_value_present(v.v))
        return PstGot::Absent;
    if (!pst_value_is_int32(v.v) || !v.v.bytes)
        return PstGot::Mistyped;
    *out = pst_read_u32(v.v);
    return PstGot::Ok;
}

PstGot pst_pc_read_string(pst_pc *pc, uint32_t id, const char *charset, char **out)
{
    *out = nullptr;
    PstValue v(pst_pc_get(pc, id));
    if (!pst_value_present(v.v))
        return PstGot::Absent;
    if (!pst_value_is_string(v.v))
        return PstGot::Mistyped;
    *out = pst_decode_string(v.v, charset);
    return *out ? PstGot::Ok : PstGot::Undecodable;
}

PstGot pst_pc_read_bool(pst_pc *pc, uint32_t id, uint8_t *out)
{
    PstValue v(pst_pc_get(pc, id));
    if (!pst_value_present(v.v))
        return PstGot::Absent;
    if (!pst_value_is_bool(v.v) || !v.v.bytes)
        return PstGot::Mistyped;
    *out = v.v.bytes[0] ? 1 : 0;
    return PstGot::Ok;
}

// ---- public interface -------------------------------------------------------------------------

pst_msg_handler *pst_msg_new(void)
{
    auto *m = static_cast<pst_msg_handler *>(pst_malloc(sizeof(pst_msg_handler)));
    if (!m)
        return nullptr;
    memset(m, 0, sizeof *m);
    m->body_kind = PST_BODY_PLAIN;
    return m;
}

bool pst_msg_mail_date(const pst_msg_handler *msg, pst_datetime *out)
{
    assert(out);
    *out = msg ? msg->mail_date : pst_datetime_zero();
    return out->month != 0; // a loaded date always has a month; the all-zero record has none
}

pst_msg_handler *pst_msg_open(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags)
{
    return pst_msg_open_nested(pst, nid, bid, flags, 0);
}

pst_msg_handler *pst_msg_open_nested(pst_handler *pst, uint32_t nid, uint64_t bid, uint8_t flags,
                                     uint8_t depth)
{
    if (!pst || depth > PST_MSG_MAX_DEPTH)
        return nullptr;
    PstLoadScope scope;
    pst_msg_handler *m = pst_msg_new();
    if (!m)
        return nullptr;
    m->load_flags = flags;
    m->pst = pst;
    m->nid = nid;
    m->container_bid = bid;
    m->depth = depth;
    uint32_t parent_nid = 0; // the folder of a message in the node B-tree
    if (bid != 0) {
        m->pc = pst_pc_open_subnode(pst, bid, nid);
        pst_subnode_entry e = pst_subnode_find(pst, bid, nid);
        if (m->pc && e.nid == nid) {
            m->bidData = e.bidData;
            m->bidSub = e.bidSub;
            m->own_subnode_bid = e.bidSub;
        } else {
            pst_msg_free(&m);
            return nullptr;
        }
    } else {
        pst_nbt_entry e{};
        if (pst_nbt_get(pst, nid, &e))
            m->pc = pst_pc_open_blocks(pst, e.bidData, e.bidSub);
        // A context whose property tree cannot be found would read as a blank message.
        if (m->pc && pst_bth_header_valid(m->pc->heap, 0)) {
            m->bidData = e.bidData;
            m->bidSub = e.bidSub;
            parent_nid = uint32_t(e.nidParent);
        } else {
            pst_msg_free(&m);
            return nullptr;
        }
    }

    bool ok = envelope_stage(m, parent_nid);
    if (ok && flags != PST_LOAD_ENVELOPE)
        ok = table_stage(m);
    if (ok && flags != PST_LOAD_ENVELOPE && flags != PST_LOAD_TABLE)
        ok = body_stage(m);
    if (ok && flags != PST_LOAD_ENVELOPE && flags != PST_LOAD_TABLE && flags != PST_LOAD_BODY) {
        ok = smime_stage(m);
        if (ok)
            ok = mime_stage(m);
    }
    if (!ok)
        pst_msg_free(&m);
    return m;
}

void pst_msg_free(pst_msg_handler **pm)
{
    if (!pm || !*pm)
        return;
    pst_msg_handler *m = *pm;
    for (uint32_t i = 0; i < m->attachment_count; ++i)
        pst_attachment_free(&m->attachments[i]);
    free(m->attachments);
    pst_contact_free(&m->contact);
    free(m->internet_charset);
    free(m->strings_charset);
    free(m->subject);
    free(m->sender_name);
    free(m->sender_email);
    free(m->message_id);
    free(m->references);
    free(m->in_reply_to);
    free(m->related_boundary);
    free(m->mixed_boundary);
    free(m->message_class);
    for (char *&s : m->reserved_strings)
        free(s);
    pst_pc_free(&m->pc);
    pst_recipient_list_free(&m->recipients);
    pst_data_free(&m->body);
    pst_data_free(&m->top_mime_header);
    pst_data_free(&m->related_header);
    pst_data_free(&m->mixed_header);
    if (m->row_names)
        for (uint32_t i = 0; i < m->row_count; ++i)
            free(m->row_names[i]);
    free(m->row_names);
    free(m->row_sizes);
    free(m->row_methods);
    free(m->row_ids);
    for (uint32_t i = 0; i < m->part_count; ++i) {
        if (m->parts[i].kind == PST_PART_BODY)
            pst_data_free(&m->parts[i].mime_header);
        free(m->parts[i].section);
    }
    free(m->parts);
    free(m);
    *pm = nullptr;
}

pst_msg_handler *pst_msg_load_attachments(pst_handler *, uint32_t, uint32_t, pst_msg_handler *msg)
{
    if (!msg)
        return nullptr;
    if (!table_stage(msg))
        pst_msg_free(&msg);
    return msg;
}

pst_data pst_msg_html_body(pst_msg_handler *m)
{
    if (!m)
        return pst_data{};
    pst_data v = pst_pc_get(m->pc, kPropHtml);
    if (!v.bytes) {
        pst_data_free(&v);
        return pst_data{};
    }
    if (v.length == 0 || v.bytes[v.length - 1] != 0) {
        if (!pst_buffer_holds(v.bytes, (uint64_t)v.length + 1)) {
            pst_data c = data_from_bytes(v.bytes, v.length);
            c.type = v.type;
            pst_data_free(&v);
            return c;
        }
        v.bytes[v.length] = 0;
    }
    return v;
}

pst_data pst_msg_html_body_utf8(pst_msg_handler *m)
{
    pst_data html = pst_msg_html_body(m);
    const uint32_t n = text_length(html);
    if (n == 0) {
        pst_data_free(&html);
        return pst_data{};
    }
    char *cs = html_charset(m, n, html.bytes);
    pst_data source{};
    source.bytes = html.bytes;
    source.length = n;
    pst_data out = cs ? pst_charset_to_utf8(cs, source) : pst_data{};
    free(cs);
    pst_data_free(&html);
    return out;
}

char *pst_msg_html_charset(pst_msg_handler *m, pst_data html)
{
    const uint32_t n = text_length(html);
    return m && n > 0 ? html_charset(m, n, html.bytes) : nullptr;
}

pst_data pst_msg_rtf_body(pst_msg_handler *m)
{
    if (!m)
        return pst_data{};
    PstValue v(pst_pc_get(m->pc, kPropRtfCompressed));
    if (!v.v.bytes)
        return pst_data{};
    return pst_rtf_decompress(v.v.length, v.v.bytes);
}

pst_data pst_msg_plain_body(pst_msg_handler *m)
{
    if (!m)
        return pst_data{};
    // The plain body's own charset: m->internet_charset may have been replaced while loading by
    // that of the HTML body (an RTF's, or UTF-8 HTML in an ANSI file).
    char *charset = nullptr;
    uint32_t codepage = 0;
    pst_msg_body_charset(m, &codepage, &charset, 1);
    pst_data body = plain_body_of(m, charset ? charset : m->internet_charset);
    free(charset);
    return body;
}

void pst_msg_body_charset(pst_msg_handler *m, uint32_t *codepage, char **charset, uint8_t selector)
{
    if (!m || !codepage || !charset)
        return;
    const bool ansi = !m->pst->unicode;
    uint32_t icp = 0, mcp = 0;
    if (!codepage_property(m, kPropInternetCodepage, &icp) ||
        !codepage_property(m, kPropMessageCodepage, &mcp))
        return;
    const char *name = nullptr;
    uint32_t cp = 0;
    if (selector) {
        // The plain body: the Internet code page when it holds the bytes, then the message code
        // page, then the folder's for a message that states neither, then the file's.
        PstValue body(pst_pc_get(m->pc, kPropBody));
        const bool has = body.v.type == PT_STRING8 && body.v.bytes;
        const uint64_t n = has ? body.v.length : 0;
        const uint8_t *b = has ? body.v.bytes : nullptr;
        const TextCharset c = body_text_charset(m,
                                                {text_charset_of(m, icp, n, b), text_charset_of(m, mcp, n, b),
                                                 text_charset_of(m, m->folder_codepage, n, b)},
                                                n, b);
        cp = c.codepage;
        name = c.name;
    } else {
        cp = mcp;
        if (ansi && (cp == 1200 || cp == 1201 || cp == 65001))
            cp = 1252;
        pst_codepage e = pst_codepage_lookup(cp);
        name = (e.codepage != 0 && e.mime_name && e.mime_name[0]) ? e.mime_name : ansi ? "cp1252" : "utf-8";
    }
    char *s = dup(name);
    if (!s)
        return;
    *codepage = cp;
    free(*charset);
    *charset = s;
}

char *pst_msg_converter_name(pst_msg_handler *m)
{
    if (!m)
        return nullptr;
    return m->strings_charset ? dup(m->strings_charset) : nullptr;
}

void pst_msg_read_recipients(pst_recipient_list *list, pst_msg_handler *m)
{
    if (!list)
        return;
    if (!m) {
        memset(list, 0, sizeof *list);
        return;
    }
    char *conv = pst_msg_converter_name(m);
    pst_recipients_read(list, m->pst, m->bidSub, conv);
    free(conv);
}

// ---- typed getters ----------------------------------------------------------------------------

pst_data pst_msg_get_binary(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return pst_data{};
    pst_data v = pst_pc_get(m->pc, id);
    if (!pst_value_is_binary(v)) {
        pst_data_free(&v);
        return pst_data{};
    }
    return v;
}

char *pst_msg_get_string(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return nullptr;
    char *conv = pst_msg_converter_name(m);
    if (!conv)
        return nullptr;
    char *s = nullptr;
    pst_pc_read_string(m->pc, id, conv, &s);
    free(conv);
    return s;
}

pst_datetime *pst_msg_get_datetime(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return nullptr;
    pst_datetime d{};
    if (read_time(m->pc, id, &d) != PstGot::Ok)
        return nullptr;
    auto *r = static_cast<pst_datetime *>(pst_malloc(sizeof d));
    if (r)
        *r = d;
    return r;
}

int pst_msg_get_bool(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return -1;
    uint8_t b = 0;
    return pst_pc_read_bool(m->pc, id, &b) == PstGot::Ok ? b : -1;
}

uint32_t *pst_msg_get_uint32(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return nullptr;
    uint32_t u = 0;
    if (pst_pc_read_u32(m->pc, id, &u) != PstGot::Ok)
        return nullptr;
    auto *r = static_cast<uint32_t *>(pst_malloc(sizeof u));
    if (r)
        *r = u;
    return r;
}

double *pst_msg_get_double(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return nullptr;
    PstValue v(pst_pc_get(m->pc, id));
    if (!pst_value_is_double(v.v))
        return nullptr;
    return static_cast<double *>(pst_value_decode(v.v));
}

pst_string_list *pst_msg_get_multi_string(pst_msg_handler *m, uint32_t id)
{
    if (!m)
        return nullptr;
    PstValue v(pst_pc_get(m->pc, id));
    if (!pst_value_is_multi_string(v.v))
        return nullptr;
    // 8-bit elements read in the message's code page, as its single strings do.
    char *conv = pst_msg_converter_name(m);
    if (!conv)
        return nullptr;
    free(v.v.charset);
    v.v.charset = conv;
    return static_cast<pst_string_list *>(pst_value_decode(v.v));
}

pst_string_list *pst_msg_get_multi_string_by_name(pst_msg_handler *m, const char *name)
{
    if (!m || !name)
        return nullptr;
    const pst_named_string *e = pst_named_string_find(m->pst, name);
    if (!e)
        return nullptr;
    // The entry's own ID, marked as already mapped: a numeric name with that LID is another property.
    return pst_msg_get_multi_string(m, PST_NAMEID_MAPPED | 0x8000u | e->entry.wPropIdx);
}

pst_string_list *pst_node_get_multi_string_by_name(pst_handler *pst, uint32_t nid, const char *name,
                                                   int *readable)
{
    if (readable)
        *readable = 0;
    if (!pst || !name)
        return nullptr;
    pst_nbt_entry node;
    pst_pc *pc = pst_nbt_get(pst, nid, &node) ? pst_pc_open_blocks(pst, node.bidData, node.bidSub) : nullptr;
    if (!pc)
        return nullptr;
    if (readable)
        *readable = 1;
    pst_string_list *out = nullptr;
    if (const pst_named_string *e = pst_named_string_find(pst, name)) {
        PstValue v(pst_pc_get(pc, PST_NAMEID_MAPPED | 0x8000u | e->entry.wPropIdx));
        if (pst_value_is_multi_string(v.v)) {
            // 8-bit elements read as the message's strings; NULL (iso-8859-1): a mistyped code page.
            if (v.v.type == PT_MV_STRING8) {
                free(v.v.charset);
                v.v.charset = pst_node_strings_charset(pst, pc, uint32_t(node.nidParent));
            }
            out = static_cast<pst_string_list *>(pst_value_decode(v.v));
        }
    }
    pst_pc_free(&pc);
    return out;
}
