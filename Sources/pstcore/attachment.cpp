// attachment.cpp: opening the attachments of a message, their display order and inline class,
// pictures embedded in RTF bodies, and the content of PKCS #7 blobs.
//
// An attachment is a subnode of its message (the row ID of its attachment-table row), whose data
// is a property context ("the attachment object"). For a message opened inside a subnode tree
// (an embedded message) the attachment objects are subnodes of that message's own subnode tree.
//
//   ID      PROPERTY                      TYPE        WHEN ABSENT
//   0x3714  PidTagAttachFlags             PT_LONG     0
//   0x0E20  PidTagAttachSize              PT_LONG     0
//   0x370B  PidTagRenderingPosition       PT_LONG     0xFFFFFFFF (no position: shown last)
//   0x7FFA  PidTagAttachmentLinkId        PT_LONG     0
//   0x7FFE  PidTagAttachmentHidden        PT_BOOLEAN  0
//   0x3702  PidTagAttachEncoding          PT_BINARY   ""
//   0x3001  PidTagDisplayName             string      ""
//   0x3707  PidTagAttachLongFilename      string      0x3704, else a generated name
//   0x3704  PidTagAttachFilename          string      a generated name
//   0x3712  PidTagAttachContentId         string      "<%08x%08x@ROREDAZORI_VUV>" (row ID, row)
//   0x3713  PidTagAttachContentLocation   string      ""
//   0x3711  PidTagAttachContentBase       string      ""
//   0x370E  PidTagAttachMimeTag           string      "application/octet-stream"
//   0x3701  PidTagAttachDataBinary/Object binary      (the data; for methods 5 and 6 the first
//                                                     4 bytes name a subnode of the object)
//
// 8-bit strings are read in the message's code page (the converter name of its message code
// page), as the names of the attachment table are; Unicode strings are UTF-16LE.
//
// Names and other texts from the file go into MIME header lines. A file name holding a byte
// outside printable ASCII (8-bit text, CR, LF, other control characters), '"' or '\' is encoded
// as mail readers expect: RFC 2047 encoded words in Content-Type's name, the RFC 2231 form
// (filename*=utf-8''..., in numbered sections when long) in Content-Disposition's filename; so it
// can neither end the header line nor the quoted string, and reads back as the name it is. CR
// and LF in the MIME type, Content-ID, Content-Location and Content-Base become blanks. Ordinary
// names go in as they are.
//
// Flags 6 give an attachment's data as the text that goes into the RFC 822 text: its base64 text,
// but for the parts of reports, which readers parse as text and RFC 3464 keeps 7bit:
// message/delivery-status and message/disposition-notification are written 7bit, made 7-bit
// clean where they are not (CRLF line ends; a byte outside printable ASCII but TAB becomes '?';
// a line of more than 998 bytes is folded onto continuation lines; a line that could be read as
// a boundary delimiter ("--=_") gets a leading blank, which makes it a continuation line);
// text/rfc822-headers is written 7bit when it is 7-bit clean (CRLF line ends, no line longer than
// 998 bytes, none that begins with "--"), else quoted-printable. The part header says which.
//
// Pictures in RTF bodies (\binN followed by N raw bytes) are found with a byte scanner that
// matches what the extended regular expression "\\bin[0-9][0-9]*[^a-zA-Z0-9]" matches with
// newline-sensitive matching (the last character is neither a letter, a digit nor a newline).
//
// Uses the property contexts and subnodes (pst_ltp.h, pst_ndb.h), the MIME encoders (pst_mime.h),
// the HTML image sources (pst_rtf.h), the OLE object preview (pst_ole.h) and the nested message
// open (pst_message_private.h).
#include "pst_attachment.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <strings.h>
#include <algorithm>
#include <vector>

#include "pst_charset.h"
#include "pst_folder_private.h"
#include "pst_internal.h"
#include "pst_ltp.h"
#include "pst_message.h"
#include "pst_message_private.h"
#include "pst_mime.h"
#include "pst_ole.h"
#include "pst_rtf.h"

namespace
{

enum : uint32_t {
    kPropAttachSize = 0x0E20,
    kPropDisplayName = 0x3001,
    kPropAttachDataBinary = 0x3701,
    kPropAttachEncoding = 0x3702,
    kPropAttachFilename = 0x3704,
    kPropAttachLongFilename = 0x3707,
    kPropRenderingPosition = 0x370B,
    kPropAttachMimeTag = 0x370E,
    kPropAttachContentBase = 0x3711,
    kPropAttachContentId = 0x3712,
    kPropAttachContentLocation = 0x3713,
    kPropAttachFlags = 0x3714,
    kPropAttachmentLinkId = 0x7FFA,
    kPropAttachmentHidden = 0x7FFE,
};

constexpr uint32_t kNoPosition = 0xFFFFFFFFu;
constexpr uint32_t kMaxRtfPictures = 200;      // pictures added from one RTF body
constexpr uint32_t kMaxRtfPictureTries = 1000; // \bin groups looked at in one RTF body
constexpr uint32_t kMaxBinDigits = 20;

const char kDefaultMimeType[] = "application/octet-stream";

char *dup(const char *s)
{
    return pst_strdup(s);
}

char *format_int(const char *fmt, int n)
{
    char buf[64];
    snprintf(buf, sizeof buf, fmt, n);
    return dup(buf);
}

char *format_int_str(const char *fmt, int n, const char *s)
{
    int len = snprintf(nullptr, 0, fmt, n, s);
    if (len < 0)
        return nullptr;
    auto *out = static_cast<char *>(pst_malloc((uint64_t)len + 1));
    if (out)
        snprintf(out, (size_t)len + 1, fmt, n, s);
    return out;
}

pst_data text_data(char *s)
{
    pst_data d{};
    if (s) {
        d.bytes = reinterpret_cast<uint8_t *>(s);
        d.length = (uint32_t)strlen(s);
    }
    return d;
}

// The attachment object: subnode row_id of the message's subnode tree (its own one for an
// embedded message, which has no node of its own; NULL when it has none).
pst_pc *open_object(pst_msg_handler *msg, uint32_t row_id)
{
    if (msg->own_subnode_bid)
        return pst_pc_open_subnode(msg->pst, msg->own_subnode_bid, row_id);
    if (msg->container_bid)
        return nullptr;
    if (msg->bidSub)
        return pst_pc_open_subnode(msg->pst, msg->bidSub, row_id);
    return pst_pc_open_node_subnode(msg->pst, msg->nid, row_id);
}

bool is_letter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

// True when a file name cannot go into a quoted header parameter as it is: it holds a byte
// outside printable ASCII, '"' or '\'.
bool name_needs_encoding(const char *s)
{
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p)
        if (*p < 0x20 || *p >= 0x7F || *p == '"' || *p == '\\')
            return true;
    return false;
}

// The RFC 2231 form of parameter `attr` with the value s: "attr*=utf-8''" and the bytes
// percent-encoded (attr-char stay as they are), or, for a long value, numbered sections
// "attr*0*=utf-8''...;" CRLF TAB "attr*1*=..." of at most kSectionChars characters each, so that
// no header line grows long. A section ends only between two characters: readers decode each
// section on its own, so neither an escape nor the bytes of one UTF-8 character are ever split.
char *rfc2231_param(const char *attr, const char *s)
try {
    constexpr size_t kSectionChars = 60;
    static const char kHex[] = "0123456789ABCDEF";
    // The encoded characters: each a UTF-8 sequence (a lead byte and its continuation bytes).
    std::vector<std::string> chars;
    for (const unsigned char *p = (const unsigned char *)s; *p; ++p) {
        unsigned char c = *p;
        if ((c & 0xC0) != 0x80 || chars.empty())
            chars.emplace_back();
        if (is_letter(c) || is_digit(c) || strchr("!#$&+-.^_`|~", c)) {
            chars.back() += (char)c;
        } else {
            chars.back() += '%';
            chars.back() += kHex[c >> 4];
            chars.back() += kHex[c & 15];
        }
    }
    size_t total = 0;
    for (const std::string &c : chars)
        total += c.size();
    std::string out;
    if (total + 7 <= kSectionChars) {
        out = std::string(attr) + "*=utf-8''";
        for (const std::string &c : chars)
            out += c;
    } else {
        std::vector<std::string> sections(1);
        for (const std::string &c : chars) {
            if (!sections.back().empty() && sections.back().size() + c.size() > kSectionChars)
                sections.emplace_back();
            sections.back() += c;
        }
        for (size_t i = 0; i < sections.size(); ++i) {
            if (i > 0)
                out += ";\r\n\t";
            out += std::string(attr) + "*" + std::to_string(i) + "*=" + (i == 0 ? "utf-8''" : "");
            out += sections[i];
        }
    }
    return pst_str_copy_n(out.c_str(), out.size());
} catch (const std::bad_alloc &) {
    return nullptr;
}

// The quoted value of the Content-Type name parameter in RFC 2047 encoded words, the form mail
// readers take there: "=?utf-8?B?...?=" words of at most kWordBytes bytes of whole UTF-8
// characters each, folded with CRLF TAB between them.
char *rfc2047_name(const char *s)
try {
    constexpr size_t kWordBytes = 36; // 48 base64 characters: a word of 60
    const size_t n = strlen(s);
    std::string out = "\"";
    for (size_t at = 0; at < n;) {
        size_t take = std::min(kWordBytes, n - at);
        // A word ends before a continuation byte only when a character is longer than a word.
        size_t cut = take;
        while (at + cut < n && cut > 0 && ((unsigned char)s[at + cut] & 0xC0) == 0x80)
            --cut;
        if (cut > 0)
            take = cut;
        pst_data piece{};
        piece.bytes = (uint8_t *)(s + at);
        piece.length = (uint32_t)take;
        pst_data b64 = pst_base64_encode(piece);
        if (!b64.bytes)
            return nullptr;
        if (at > 0)
            out += "\r\n\t";
        out += "=?utf-8?B?";
        for (uint32_t i = 0; i < b64.length; ++i)
            if (b64.bytes[i] != '\r' && b64.bytes[i] != '\n')
                out += (char)b64.bytes[i];
        out += "?=";
        pst_data_free(&b64);
        at += take;
    }
    out += '"';
    return pst_str_copy_n(out.c_str(), out.size());
} catch (const std::bad_alloc &) {
    return nullptr;
}

// The parameters "name=..." of Content-Type and "filename=..." of Content-Disposition for a file
// name: quoted as it is, or encoded (rfc2047_name, rfc2231_param) when it needs it. NULL when
// memory is short.
char *name_param(const char *filename)
{
    if (!name_needs_encoding(filename))
        return pst_str_concat({"name=\"", filename, "\""});
    char *words = rfc2047_name(filename);
    char *r = words ? pst_str_concat({"name=", words}) : nullptr;
    free(words);
    return r;
}
char *filename_param(const char *filename)
{
    if (!name_needs_encoding(filename))
        return pst_str_concat({"filename=\"", filename, "\""});
    return rfc2231_param("filename", filename);
}

// A copy with CR and LF made blanks, for texts that go into a header line.
char *header_text(const char *s)
{
    char *c = dup(s ? s : "");
    if (c)
        for (char *p = c; *p; ++p)
            if (*p == '\r' || *p == '\n')
                *p = ' ';
    return c;
}

// How an attachment's data goes into the RFC 822 text (see the top of the file).
enum class Cte { Base64, SevenBit, QuotedPrintable };

// The MIME part header of an attachment (not an embedded message) whose data is in `cte_of_data`.
char *part_header(const pst_attachment_handler *a, Cte cte_of_data)
{
    char *type = header_text(a->mime_type);
    char *cid = header_text(a->content_id);
    char *loc = a->content_location[0] ? header_text(a->content_location) : nullptr;
    char *base = a->content_base[0] ? header_text(a->content_base) : nullptr;
    char *name = name_param(a->filename);
    char *filename = filename_param(a->filename);
    const char *cte = cte_of_data == Cte::SevenBit          ? "7bit"
                      : cte_of_data == Cte::QuotedPrintable ? "quoted-printable"
                                                            : "base64";
    char *result = nullptr;
    if (type && cid && name && filename && (loc || !a->content_location[0]) && (base || !a->content_base[0]))
        result = pst_str_concat({"Content-Type: ", type, "; ", name, "\r\nContent-Transfer-Encoding: ", cte,
                                 "\r\nContent-Disposition: attachment;\r\n\t", filename,
                                 "\r\nContent-ID: ", cid, loc ? "\r\nContent-Location: " : nullptr, loc,
                                 base ? "\r\nContent-Base: " : nullptr, base, "\r\n\r\n"});
    free(type);
    free(cid);
    free(loc);
    free(base);
    free(name);
    free(filename);
    return result;
}

// The short header of a picture taken from an RTF body or added from memory.
char *short_part_header(const pst_attachment_handler *a, bool with_cid)
{
    char *type = header_text(a->mime_type);
    char *cid = header_text(a->content_id);
    char *name = name_param(a->filename);
    char *result = nullptr;
    if (type && cid && name)
        result =
            pst_str_concat({"Content-Type: ", type, "; ", name, "\r\nContent-Transfer-Encoding: base64",
                            with_cid ? "\r\nContent-ID: " : nullptr, with_cid ? cid : nullptr, "\r\n\r\n"});
    free(type);
    free(cid);
    free(name);
    return result;
}

// ---- parts of reports ----------------------------------------------------------------------------

enum class ReportPart { None, Fields, Headers };

// The kind of report part a MIME type names (its type and subtype, any case, parameters aside).
ReportPart report_part_kind(const char *mime_type)
{
    if (!mime_type)
        return ReportPart::None;
    size_t n = 0;
    while (mime_type[n] && mime_type[n] != ';' && mime_type[n] != ' ' && mime_type[n] != '\t')
        ++n;
    const auto is = [&](const char *t) { return strlen(t) == n && strncasecmp(mime_type, t, n) == 0; };
    if (is("message/delivery-status") || is("message/disposition-notification"))
        return ReportPart::Fields;
    if (is("text/rfc822-headers"))
        return ReportPart::Headers;
    return ReportPart::None;
}

constexpr size_t kMaxLineBytes = 998; // a line of a 7bit part, without its CRLF

// True when the bytes can go into a 7bit part as they are (after with_crlf): no NUL, no byte
// above 0x7E, no lone CR, no line above kMaxLineBytes, none beginning with "--" (which could read
// as a boundary delimiter).
bool seven_bit_clean(const pst_data &src)
{
    size_t line = 0;
    for (uint32_t i = 0; i < src.length; ++i) {
        const uint8_t c = src.bytes[i];
        if (c == 0 || c > 0x7E || (c == '\r' && (i + 1 >= src.length || src.bytes[i + 1] != '\n')))
            return false;
        if (line == 0 && c == '-' && i + 1 < src.length && src.bytes[i + 1] == '-')
            return false;
        if (c == '\n' || c == '\r') {
            line = 0;
            continue;
        }
        if (++line > kMaxLineBytes)
            return false;
    }
    return true;
}

// The lines of src with CRLF line ends (a lone LF becomes CRLF), the last one ended too.
// `fix` makes them 7-bit clean for a part that must be 7bit (see the top of the file).
pst_data crlf_lines(const pst_data &src, bool fix)
try {
    std::string out;
    out.reserve(src.length + src.length / 16 + 2);
    size_t line = 0;
    for (uint32_t i = 0; i < src.length; ++i) {
        uint8_t c = src.bytes[i];
        if (c == '\r' && i + 1 < src.length && src.bytes[i + 1] == '\n')
            continue; // the LF ends the line
        if (c == '\n' || (fix && c == '\r')) {
            out += "\r\n";
            line = 0;
            continue;
        }
        if (fix) {
            if ((c < 0x20 && c != '\t') || c > 0x7E)
                c = '?';
            if (line == 0 && c == '-' && i + 3 < src.length && src.bytes[i + 1] == '-' &&
                src.bytes[i + 2] == '=' && src.bytes[i + 3] == '_') {
                out += ' ';
                ++line;
            }
            if (line >= kMaxLineBytes) {
                out += "\r\n ";
                line = 1;
            }
        }
        out += (char)c;
        ++line;
    }
    if (line > 0 || out.empty())
        out += "\r\n";
    pst_data d{};
    d.bytes = static_cast<uint8_t *>(pst_malloc(uint64_t(out.size()) + 1));
    if (!d.bytes)
        return d;
    memcpy(d.bytes, out.data(), out.size());
    d.bytes[out.size()] = 0;
    d.length = (uint32_t)out.size();
    return d;
} catch (const std::bad_alloc &) {
    return pst_data{};
}

pst_data with_crlf(const pst_data &src)
{
    return crlf_lines(src, false);
}

pst_data seven_bit_fields(const pst_data &src)
{
    return crlf_lines(src, true);
}

// Reads the data of an attachment (step 6 of the open), and says in *cte how it is written.
// False when the attachment cannot be opened.
bool read_data(pst_msg_handler *msg, pst_pc *obj, pst_attachment_handler *a, uint16_t row, uint8_t flags,
               Cte *cte)
{
    *cte = Cte::Base64;
    const bool want = flags == PST_ATTACH_BASE64 || flags == PST_ATTACH_RAW;
    const bool ole = a->method == PST_ATTACH_OLE;
    const bool embedded = a->method == PST_ATTACH_EMBEDDED_MESSAGE;
    if (!want && !ole && !embedded) {
        uint64_t n = pst_base64_encoded_length(a->size);
        a->data.bytes = nullptr;
        a->data.length = n > 0xFFFFFFFFu ? 0xFFFFFFFFu : (uint32_t)n;
        return true;
    }
    PstValue v(pst_pc_get(obj, kPropAttachDataBinary));
    if (!v.v.bytes)
        return false;
    if (ole || embedded) {
        if (v.v.length < 4)
            return pst_corrupt();
        const uint32_t sub = pst_le32(v.v.bytes);
        if (embedded) {
            if (msg->depth >= PST_MSG_MAX_DEPTH || !pst_load_take_embedded())
                return pst_corrupt();
            uint8_t lflags = want ? (uint8_t)PST_LOAD_ALL_DATA : flags;
            a->embedded = pst_msg_open_nested(msg->pst, sub, obj->bidSub, lflags, (uint8_t)(msg->depth + 1));
            return a->embedded != nullptr;
        }
        pst_data cfb = pst_subnode_data(msg->pst, obj->bidSub, sub);
        if (!cfb.bytes) {
            pst_data_free(&cfb);
            return false;
        }
        bool ok = false;
        pst_ole_preview pv = pst_ole_object_preview(cfb.bytes, cfb.length);
        if (pv.picture && pv.picture_size > 0 && pst_load_take_bytes(msg->pst, pv.picture_size)) {
            pst_data pic{};
            pic.bytes = const_cast<uint8_t *>(pv.picture);
            pic.length = (uint32_t)pv.picture_size;
            if (flags == PST_ATTACH_RAW) {
                // The picture's own bytes (a NUL after them, not counted), so that a saved
                // ole0.wmf is the picture; every other flag gives its base64 text.
                a->data = pst_data_copy(pic);
            } else {
                a->data = pst_base64_encode(pic);
            }
            char *name = format_int_str("ole%i.%s", row, pv.type);
            if (a->data.bytes && name) {
                free(a->filename);
                a->filename = name;
                ok = true;
            } else {
                free(name);
            }
        }
        pst_ole_preview_free(&pv);
        pst_data_free(&cfb);
        return ok;
    }
    if (!pst_load_take_bytes(msg->pst, v.v.length))
        return false;
    if (flags == PST_ATTACH_RAW) {
        a->data = v.v;
        a->data.type = 0;
        pst_data_free_extras(&a->data);
        v.v = pst_data{};
        return true;
    }
    pst_data src{};
    src.bytes = v.v.bytes;
    src.length = v.v.length;
    switch (report_part_kind(a->mime_type)) {
    case ReportPart::Fields:
        a->data = seven_bit_fields(src);
        *cte = Cte::SevenBit;
        break;
    case ReportPart::Headers:
        if (seven_bit_clean(src)) {
            a->data = with_crlf(src);
            *cte = Cte::SevenBit;
        } else {
            a->data = pst_qp_encode(src.length, src.bytes);
            *cte = Cte::QuotedPrintable;
        }
        break;
    case ReportPart::None:
        a->data = pst_base64_encode(src);
        break;
    }
    return a->data.bytes != nullptr;
}

void free_opened(pst_attachment_handler **list, uint32_t n)
{
    if (!list)
        return;
    for (uint32_t i = 0; i < n; ++i)
        pst_attachment_free(&list[i]);
    free(list);
}

// Offset of the first "\objattph" followed by a non-letter within n bytes, or -1.
int64_t find_objattph(const uint8_t *b, uint64_t n)
{
    static const char kWord[] = "\\objattph";
    const uint64_t w = sizeof kWord - 1;
    for (uint64_t i = 0; i + w < n; ++i)
        if (b[i] == '\\' && memcmp(b + i, kWord, w) == 0 && !is_letter(b[i + w]))
            return (int64_t)i;
    return -1;
}

} // namespace

// ---- records ----------------------------------------------------------------------------------

pst_attachment_handler *pst_attachment_new(void)
{
    auto *a = static_cast<pst_attachment_handler *>(pst_malloc(sizeof(pst_attachment_handler)));
    if (!a)
        return nullptr;
    memset(a, 0, sizeof *a);
    a->inline_class = PST_INLINE_MIXED;
    return a;
}

void pst_attachment_free(pst_attachment_handler **pa)
{
    if (!pa || !*pa)
        return;
    pst_attachment_handler *a = *pa;
    free(a->display_name);
    free(a->filename);
    free(a->mime_type);
    free(a->content_id);
    free(a->content_location);
    free(a->content_base);
    free(a->attach_encoding);
    pst_data_free(&a->data);
    pst_data_free(&a->mime_header);
    pst_msg_free(&a->embedded);
    free(a);
    *pa = nullptr;
}

// ---- opening one attachment -------------------------------------------------------------------

pst_attachment_handler *pst_attachment_open(pst_msg_handler *msg, uint16_t row, uint8_t flags)
{
    if (!msg || row >= msg->row_count || !msg->row_ids || !msg->row_methods || !msg->pst)
        return nullptr;
    PstLoadScope scope;
    pst_attachment_handler *a = pst_attachment_new();
    if (!a)
        return nullptr;
    a->message_nid = msg->nid;
    a->row_id = msg->row_ids[row];
    a->method = msg->row_methods[row];
    pst_pc *obj = open_object(msg, a->row_id);
    // 8-bit strings are in the message's code page, as the attachment table's names are.
    char *conv = pst_msg_converter_name(msg);
    bool ok = false;
    do {
        if (!obj || !conv)
            break;
        uint32_t u = 0;
        PstGot g = pst_pc_read_u32(obj, kPropAttachFlags, &u);
        if (g == PstGot::Mistyped)
            break;
        a->attach_flags = g == PstGot::Ok ? (int32_t)u : 0;
        if (pst_pc_read_u32(obj, kPropAttachSize, &a->size) == PstGot::Mistyped)
            break;
        a->rendering_position = kNoPosition;
        if (pst_pc_read_u32(obj, kPropRenderingPosition, &a->rendering_position) == PstGot::Mistyped)
            break;
        if (pst_pc_read_u32(obj, kPropAttachmentLinkId, &a->link_id) == PstGot::Mistyped)
            break;
        if (pst_pc_read_bool(obj, kPropAttachmentHidden, &a->hidden) == PstGot::Mistyped)
            break;
        {
            PstValue enc(pst_pc_get(obj, kPropAttachEncoding));
            if (pst_value_present(enc.v) && !pst_value_is_binary(enc.v))
                break;
            const uint8_t *b = enc.v.bytes;
            uint32_t n = b ? enc.v.length : 0;
            a->attach_encoding = static_cast<char *>(pst_malloc((uint64_t)n + 1));
            if (!a->attach_encoding)
                break;
            if (n)
                memcpy(a->attach_encoding, b, n);
            a->attach_encoding[n] = 0;
        }
        g = pst_pc_read_string(obj, kPropDisplayName, conv, &a->display_name);
        if (g == PstGot::Mistyped)
            break;
        if (!a->display_name && !(a->display_name = dup("")))
            break;

        // File name.
        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE) {
            a->filename = row == 0 ? dup("message.eml") : format_int("message_%i.eml", row);
        } else {
            g = pst_pc_read_string(obj, kPropAttachLongFilename, conv, &a->filename);
            if (g == PstGot::Absent)
                g = pst_pc_read_string(obj, kPropAttachFilename, conv, &a->filename);
            if (g == PstGot::Mistyped)
                break;
            if (!a->filename) {
                if (row == 0 && (msg->signed_class || msg->opaque_class))
                    a->filename = dup("smime.p7m");
                else
                    a->filename = format_int("noname_%i", row);
            }
        }
        if (!a->filename)
            break;

        // Content-ID: the first token of the stored one in angle brackets, else a made one.
        char *cid = nullptr;
        g = pst_pc_read_string(obj, kPropAttachContentId, conv, &cid);
        if (g == PstGot::Mistyped)
            break;
        if (cid) {
            char *token = pst_first_token(cid);
            free(cid);
            a->content_id = token ? pst_str_concat({"<", token, ">"}) : nullptr;
            free(token);
        } else {
            a->content_id = pst_mime_content_id(a->row_id, row, "ROREDAZORI_VUV");
        }
        if (!a->content_id)
            break;
        g = pst_pc_read_string(obj, kPropAttachContentLocation, conv, &a->content_location);
        if (g == PstGot::Mistyped)
            break;
        if (!a->content_location && !(a->content_location = dup("")))
            break;
        g = pst_pc_read_string(obj, kPropAttachContentBase, conv, &a->content_base);
        if (g == PstGot::Mistyped)
            break;
        if (!a->content_base && !(a->content_base = dup("")))
            break;

        // MIME type.
        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE)
            a->mime_type = dup("message/rfc822");
        else
            pst_pc_read_string(obj, kPropAttachMimeTag, conv, &a->mime_type);
        if (!a->mime_type && !(a->mime_type = dup(kDefaultMimeType)))
            break;

        Cte cte = Cte::Base64;
        if (!read_data(msg, obj, a, row, flags, &cte))
            break;

        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE)
            a->mime_header = text_data(pst_str_concat({"Content-Type: ", a->mime_type, "\r\n\r\n"}));
        else
            a->mime_header = text_data(part_header(a, cte));
        ok = a->mime_header.bytes != nullptr;
    } while (false);
    free(conv);
    pst_pc_free(&obj);
    if (!ok)
        pst_attachment_free(&a);
    return a;
}

int8_t pst_attachment_hidden(pst_msg_handler *msg, uint32_t row_id)
{
    if (!msg || !msg->pst)
        return -1;
    pst_pc *obj = open_object(msg, row_id);
    if (!obj)
        return -1;
    uint8_t b = 0;
    PstGot g = pst_pc_read_bool(obj, kPropAttachmentHidden, &b);
    pst_pc_free(&obj);
    return g == PstGot::Ok ? (int8_t)b : -1;
}

char *pst_attachment_default_name(pst_msg_handler *msg, uint16_t row)
{
    if (!msg || row >= msg->row_count || !msg->row_ids || !msg->row_methods)
        return nullptr;
    if (row == 0 && msg->row_count == 1 && msg->signed_class)
        return dup("signed-message.eml");
    if (msg->row_methods[row] == PST_ATTACH_EMBEDDED_MESSAGE)
        return row == 0 ? dup("message.eml") : format_int("message_%i.eml", row);
    pst_pc *obj = open_object(msg, msg->row_ids[row]);
    char *conv = pst_msg_converter_name(msg);
    if (!obj || !conv) {
        pst_pc_free(&obj);
        free(conv);
        return nullptr;
    }
    char *name = nullptr;
    PstGot g = pst_pc_read_string(obj, kPropAttachLongFilename, conv, &name);
    if (g != PstGot::Ok) {
        free(name);
        name = nullptr;
        pst_pc_read_string(obj, kPropAttachFilename, conv, &name);
    }
    free(conv);
    pst_pc_free(&obj);
    return name;
}

// ---- opening all attachments ------------------------------------------------------------------

int pst_msg_open_attachments(pst_msg_handler *msg, uint8_t flags)
{
    if (!msg || msg->attachments || msg->attachment_count)
        return 0;
    PstLoadScope scope;
    const uint64_t cap = (uint64_t)msg->row_count + kMaxRtfPictures;
    auto **list = static_cast<pst_attachment_handler **>(pst_malloc(cap * sizeof(void *)));
    if (!list)
        return 0;
    uint32_t n = 0;

    for (uint16_t row = 0; row < msg->row_count; ++row) {
        pst_attachment_handler *a = pst_attachment_open(msg, row, flags);
        if (pst_load_was_cancelled()) {
            pst_attachment_free(&a);
            free_opened(list, n);
            return 0;
        }
        if (!a)
            continue;
        // Display order: before the first one held whose position is above its own, so that
        // attachments of equal position (all of them, when none has one) keep the rows' order.
        uint32_t at = n;
        for (uint32_t i = 0; i < n; ++i)
            if (list[i]->rendering_position > a->rendering_position) {
                at = i;
                break;
            }
        memmove(list + at + 1, list + at, (size_t)(n - at) * sizeof(void *));
        list[at] = a;
        ++n;
    }

    if (msg->body_kind == PST_BODY_RTF && msg->body.bytes) {
        uint32_t added = 0;
        int number = msg->row_count;
        for (uint32_t tries = 0; added < kMaxRtfPictures && tries < kMaxRtfPictureTries; ++tries) {
            pst_attachment_handler *p = pst_rtf_take_embedded_object(&msg->body, number);
            if (!p)
                break;
            if (p->attach_flags != -1) {
                list[n++] = p;
                ++added;
            } else {
                pst_attachment_free(&p);
            }
            number = (int)n;
        }
        for (uint32_t i = 0; i < n; ++i) {
            const pst_attachment_handler *a = list[i];
            if (a->inline_class == PST_INLINE_MIXED && a->method == PST_ATTACH_OLE && a->filename &&
                a->filename[0] && a->rendering_position != kNoPosition)
                msg->body = pst_rtf_mark_object_placeholder(msg->body, a->filename);
        }
    }

    // Parsing the HTML only tells attachments apart: a message without any skips it.
    if ((msg->body_kind == PST_BODY_HTML || msg->body_kind == PST_BODY_HTML_FROM_RTF) && msg->body.bytes &&
        n > 0) {
        uint32_t len = msg->body.length;
        while (len > 0 && msg->body.bytes[len - 1] == 0)
            --len;
        // The body's charset is the body stage's (which reads the HTML's own declaration first).
        pst_html_image_list images = pst_html_image_sources(len, msg->body.bytes);
        for (uint32_t s = 0; s < images.count; ++s) {
            const char *src = images.sources[s];
            if (!src || !src[0]) // an empty src names nothing
                continue;
            char *cid = pst_str_concat({"<", src, ">"});
            for (uint32_t i = 0; i < n; ++i) {
                pst_attachment_handler *a = list[i];
                if ((cid && strcmp(a->content_id, cid) == 0) || strcmp(a->content_location, src) == 0)
                    a->inline_class = PST_INLINE_RELATED;
            }
            free(cid);
        }
        pst_html_image_list_free(&images);
    }

    msg->attachments = list;
    msg->attachment_count = n;
    msg->related_count = msg->mixed_count = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (list[i]->inline_class == PST_INLINE_RELATED)
            ++msg->related_count;
        else
            ++msg->mixed_count;
    }
    return 1;
}

// ---- pictures in RTF bodies -------------------------------------------------------------------

pst_attachment_handler *pst_rtf_take_embedded_object(pst_data *rtf, int number)
{
    if (!rtf || !rtf->bytes)
        return nullptr;
    const uint8_t *b = rtf->bytes;
    const uint64_t len = rtf->length;
    uint64_t text_end = 0; // the text is searched up to its first NUL
    while (text_end < len && b[text_end] != 0)
        ++text_end;

    // The leftmost "\bin" DIGITS X with X neither a letter, a digit nor a newline.
    uint64_t start = 0, digits_at = 0, digits = 0, match_end = 0;
    bool found = false;
    for (uint64_t i = 0; i + 4 < text_end && !found; ++i) {
        if (b[i] != '\\' || b[i + 1] != 'b' || b[i + 2] != 'i' || b[i + 3] != 'n')
            continue;
        uint64_t j = i + 4;
        while (j < text_end && is_digit(b[j]))
            ++j;
        if (j == i + 4 || j >= text_end)
            continue;
        uint8_t x = b[j];
        if (is_letter(x) || x == '\n')
            continue;
        start = i;
        digits_at = i + 4;
        digits = j - (i + 4);
        match_end = j + 1;
        found = true;
    }
    if (!found || digits > kMaxBinDigits)
        return nullptr;
    // The count, checked against the bytes that follow as it is read (no overflow).
    const uint64_t avail = len - match_end;
    uint64_t count = 0;
    for (uint64_t k = 0; k < digits; ++k) {
        count = count * 10 + (uint64_t)(b[digits_at + k] - '0');
        if (count > avail)
            return nullptr;
    }

    pst_attachment_handler *a = pst_attachment_new();
    if (!a)
        return nullptr;
    const uint8_t *pic = b + match_end;
    const char *type = pst_picture_type((size_t)count, pic);
    pst_data src{};
    src.bytes = const_cast<uint8_t *>(pic);
    src.length = (uint32_t)count;
    a->data = pst_base64_encode(src);
    a->attach_flags = strcmp(type, "___") == 0 ? -1 : 0;
    a->filename = format_int_str("embeded%i.%s", number, type);
    a->size = (uint32_t)count;
    a->display_name = dup("Embedded File");
    a->method = PST_ATTACH_RTF_PICTURE;
    a->mime_type = dup(kDefaultMimeType);
    a->rendering_position = kNoPosition;
    a->content_id = pst_mime_content_id((uint32_t)match_end, (uint32_t)match_end, "EMB_ROREDAZORI_VUV");
    a->attach_encoding = dup("");
    a->content_location = dup("");
    a->content_base = dup("");
    if (!a->data.bytes || !a->filename || !a->display_name || !a->mime_type || !a->content_id ||
        !a->attach_encoding || !a->content_location || !a->content_base) {
        pst_attachment_free(&a);
        return nullptr;
    }
    a->mime_header = text_data(short_part_header(a, true));
    if (!a->mime_header.bytes) {
        pst_attachment_free(&a);
        return nullptr;
    }

    // The RTF text with "<<name>>" in place of the control word and the picture's bytes.
    char *mark = pst_str_concat({"<<", a->filename, ">>"});
    if (!mark) {
        pst_attachment_free(&a);
        return nullptr;
    }
    const uint64_t mlen = strlen(mark);
    const uint64_t tail = len - match_end - count;
    const uint64_t nlen = start + mlen + tail;
    auto *out = static_cast<uint8_t *>(pst_malloc(nlen + 1));
    if (!out || nlen > 0xFFFFFFFFu) {
        free(out);
        free(mark);
        pst_attachment_free(&a);
        return nullptr;
    }
    memcpy(out, b, start);
    memcpy(out + start, mark, mlen);
    memcpy(out + start + mlen, b + match_end + count, tail);
    out[nlen] = 0;
    free(mark);
    free(rtf->bytes);
    rtf->bytes = out;
    rtf->length = (uint32_t)nlen;
    return a;
}

pst_data pst_rtf_mark_object_placeholder(pst_data rtf, const char *filename)
{
    if (!rtf.bytes || !filename)
        return rtf;
    uint64_t text_end = 0;
    while (text_end < rtf.length && rtf.bytes[text_end] != 0)
        ++text_end;
    int64_t at = find_objattph(rtf.bytes, text_end);
    if (at < 0)
        return rtf;
    char *mark = pst_str_concat({"<<", filename, ">>"});
    if (!mark)
        return rtf;
    const uint64_t mlen = strlen(mark);
    const uint64_t tail = rtf.length - (uint64_t)at - 9;
    const uint64_t nlen = (uint64_t)at + mlen + tail;
    auto *out = static_cast<uint8_t *>(pst_malloc(nlen + 1));
    if (!out || nlen > 0xFFFFFFFFu) {
        free(out);
        free(mark);
        return rtf;
    }
    memcpy(out, rtf.bytes, (size_t)at);
    memcpy(out + at, mark, mlen);
    memcpy(out + at + mlen, rtf.bytes + at + 9, tail);
    out[nlen] = 0;
    free(mark);
    pst_data r = rtf;
    r.bytes = out;
    r.length = (uint32_t)nlen;
    free(rtf.bytes);
    return r;
}

// ---- PKCS #7 content --------------------------------------------------------------------------

namespace
{

// A BER length at p (within [p, end)): the short form, the long form with 1 to 4 length bytes,
// or the indefinite form (0x80). Advances *p past the length bytes. False when malformed or cut.
bool read_ber_length(const uint8_t **p, const uint8_t *end, uint64_t *length, bool *indefinite)
{
    *length = 0;
    *indefinite = false;
    if (*p >= end)
        return false;
    uint8_t first = *(*p)++;
    if (first == 0x80) {
        *indefinite = true;
        return true;
    }
    if (!(first & 0x80)) {
        *length = first;
        return true;
    }
    uint32_t n = first & 0x7F;
    if (n == 0 || n > 4 || (uint64_t)(end - *p) < n)
        return false;
    uint64_t v = 0;
    for (uint32_t i = 0; i < n; ++i)
        v = (v << 8) | *(*p)++;
    *length = v;
    return true;
}

} // namespace

int pst_smime_extract_pkcs7_data(pst_data *d)
{
    static const uint8_t kIdData[11] = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    if (!d || !d->bytes || d->length <= 11)
        return PST_PKCS7_NOT_FOUND;
    uint8_t *buf = d->bytes;
    const uint64_t len = d->length;
    uint64_t at = 0;
    bool found = false;
    for (; at < len - 11; ++at)
        if (memcmp(buf + at, kIdData, sizeof kIdData) == 0) {
            found = true;
            break;
        }
    if (!found)
        return PST_PKCS7_NOT_FOUND;
    const uint8_t *end = buf + len;
    const uint8_t *p = buf + at + sizeof kIdData;
    if (p >= end || *p != 0xA0)
        return PST_PKCS7_NOT_FOUND;
    ++p;
    uint64_t l = 0;
    bool indef = false;
    if (!read_ber_length(&p, end, &l, &indef) || p >= end)
        return PST_PKCS7_NOT_FOUND;

    const uint8_t tag = *p++;
    if (tag == 0x04) {
        if (!read_ber_length(&p, end, &l, &indef) || indef)
            return PST_PKCS7_NOT_FOUND;
        const uint64_t left = (uint64_t)(end - p);
        if (l >= left) // the content plus the NUL must fit in what remains
            return PST_PKCS7_NOT_FOUND;
        memmove(buf, p, (size_t)l);
        buf[l] = 0;
        d->length = (uint32_t)l;
        return PST_PKCS7_EXTRACTED;
    }
    if (tag != 0x24)
        return PST_PKCS7_NOT_FOUND;

    uint64_t total = 0;
    if (!read_ber_length(&p, end, &total, &indef))
        return PST_PKCS7_NOT_FOUND;
    const uint8_t *contents = p;
    uint64_t gathered = 0;
    bool first = true;
    for (;;) {
        if (!indef && (uint64_t)(p - contents) >= total)
            break;
        if (p >= end)
            return first ? PST_PKCS7_NOT_FOUND : PST_PKCS7_PARTIAL;
        if (indef && end - p >= 2 && p[0] == 0 && p[1] == 0)
            break;
        if (*p != 0x04)
            return first ? PST_PKCS7_NOT_FOUND : PST_PKCS7_PARTIAL;
        ++p;
        uint64_t cl = 0;
        bool cindef = false;
        if (!read_ber_length(&p, end, &cl, &cindef))
            return first ? PST_PKCS7_NOT_FOUND : PST_PKCS7_PARTIAL;
        if (cindef)
            cl = 0;
        if (cl > (uint64_t)(end - p))
            return first ? PST_PKCS7_NOT_FOUND : PST_PKCS7_PARTIAL;
        // The chunk moves down to the gathered bytes; gathered never passes the read position.
        memmove(buf + gathered, p, (size_t)cl);
        gathered += cl;
        p += cl;
        first = false;
    }
    buf[gathered] = 0; // gathered < len: at least the OID lies before the read position
    d->length = (uint32_t)gathered;
    return PST_PKCS7_EXTRACTED;
}

// ---- an attachment from memory ----------------------------------------------------------------

int pst_msg_add_attachment(pst_msg_handler *msg, const uint8_t *bytes, uint32_t length, const char *filename,
                           const char *mime_type)
{
    if (!msg || (!bytes && length) || !filename || !mime_type || msg->row_count == 0xFFFF)
        return 0;
    pst_attachment_handler *a = pst_attachment_new();
    if (!a)
        return 0;
    static const uint8_t kEmpty = 0;
    pst_data src{};
    src.bytes = const_cast<uint8_t *>(bytes ? bytes : &kEmpty);
    src.length = length;
    a->data = pst_base64_encode(src);
    a->filename = dup(filename);
    a->mime_type = dup(mime_type);
    a->display_name = dup(filename);
    a->attach_encoding = dup("");
    a->content_location = dup("");
    a->content_base = dup("");
    a->size = length;
    a->method = PST_ATTACH_BY_VALUE;
    a->inline_class = PST_INLINE_MIXED;
    a->row_id = 0xFFFFFFFFu;
    a->rendering_position = kNoPosition;
    a->content_id = format_int("<ADDED%08x@DIREDERORE>", 1);
    if (!a->data.bytes || !a->filename || !a->mime_type || !a->display_name || !a->attach_encoding ||
        !a->content_location || !a->content_base || !a->content_id ||
        !(a->mime_header = text_data(short_part_header(a, true))).bytes) {
        pst_attachment_free(&a);
        return 0;
    }
    // Grow the four row arrays and the opened list by one.
    const uint64_t rows = msg->row_count;
    auto **names = static_cast<char **>(pst_malloc((rows + 1) * sizeof(char *)));
    auto *sizes = static_cast<uint32_t *>(pst_malloc((rows + 1) * 4));
    auto *methods = static_cast<uint32_t *>(pst_malloc((rows + 1) * 4));
    auto *ids = static_cast<uint32_t *>(pst_malloc((rows + 1) * 4));
    auto **list = static_cast<pst_attachment_handler **>(
        pst_malloc(((uint64_t)msg->attachment_count + 1) * sizeof(void *)));
    char *name = dup(filename);
    if (!names || !sizes || !methods || !ids || !list || !name) {
        free(names);
        free(sizes);
        free(methods);
        free(ids);
        free(list);
        free(name);
        pst_attachment_free(&a);
        return 0;
    }
    if (rows) {
        memcpy(names, msg->row_names, rows * sizeof(char *));
        memcpy(sizes, msg->row_sizes, rows * 4);
        memcpy(methods, msg->row_methods, rows * 4);
        memcpy(ids, msg->row_ids, rows * 4);
    }
    names[rows] = name;
    sizes[rows] = length;
    methods[rows] = PST_ATTACH_BY_VALUE;
    ids[rows] = 0xFFFFFFFFu;
    if (msg->attachment_count)
        memcpy(list, msg->attachments, (size_t)msg->attachment_count * sizeof(void *));
    list[msg->attachment_count] = a;
    free(msg->row_names);
    free(msg->row_sizes);
    free(msg->row_methods);
    free(msg->row_ids);
    free(msg->attachments);
    msg->row_names = names;
    msg->row_sizes = sizes;
    msg->row_methods = methods;
    msg->row_ids = ids;
    msg->row_count = (uint16_t)(rows + 1);
    msg->attachments = list;
    msg->attachment_count += 1;
    msg->mixed_count += 1;
    return 1;
}
