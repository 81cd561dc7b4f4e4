// rfc822.cpp: RFC 822 text of a loaded message: header fields, the multipart/related and
// multipart/mixed bodies, section look-up and the IMAP-style fetch.
//
// The text is written by one routine into a sink that either counts bytes, appends to one
// growing buffer, or streams to a FILE. Counting and writing therefore share every line of the
// layout, and the length-only result (a message loaded without its attachments' data) is exactly
// the byte length the full text would have.
//
// Header text is UTF-8. Every value goes through the RFC 2047 encoder with the charset "utf-8",
// so a value holding line ends or 8-bit text becomes encoded words and cannot start a header line
// of its own. Display names are quoted strings (\ and " escaped) or encoded words.
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "pst_date.h"
#include "pst_fetch.h"
#include "pst_message.h"
#include "pst_mime.h"

namespace
{

constexpr uint64_t kMaxText = PST_MALLOC_CAP; // no text above the allocation cap
constexpr size_t kMaxSection = 255;           // longest section text taken

// Where assembled bytes go.
struct Sink {
    enum Mode { Count, Buffer, Stream } mode = Count;
    uint64_t length = 0; // bytes put so far
    bool failed = false;
    uint8_t *buf = nullptr; // Buffer: the growing buffer (pst_malloc'd), one byte kept for a NUL
    uint64_t cap = 0;
    FILE *file = nullptr; // Stream

    bool reserve(uint64_t need)
    {
        if (need + 1 <= cap)
            return true;
        if (need + 1 > kMaxText)
            return false;
        // The first reservation is the caller's estimate, exactly; growth doubles.
        uint64_t c = cap ? cap * 2 : need + 1;
        while (c < need + 1)
            c *= 2;
        if (c > kMaxText)
            c = kMaxText;
        uint8_t *n = static_cast<uint8_t *>(pst_malloc(c));
        if (!n)
            return false;
        if (buf && length)
            memcpy(n, buf, length);
        free(buf);
        buf = n;
        cap = c;
        return true;
    }

    void put(const void *p, uint64_t n)
    {
        if (failed || n == 0)
            return;
        switch (mode) {
        case Count:
            break;
        case Buffer:
            if (!p || !reserve(length + n)) {
                failed = true;
                return;
            }
            memcpy(buf + length, p, n);
            break;
        case Stream:
            if (!p || fwrite(p, 1, n, file) != n) {
                failed = true;
                return;
            }
            break;
        }
        length += n;
        if (length > kMaxText)
            failed = true;
    }
    void put(const char *s) { put(s, strlen(s)); }
    // A stored piece: its bytes, or in counting mode only its length.
    void put(const pst_data &d) { put(d.bytes, d.length); }
};

bool starts_with(const char *s, const char *prefix)
{
    return strncmp(s, prefix, strlen(prefix)) == 0;
}

// ---- header ---------------------------------------------------------------------------------

bool field_listed(const char *const *fields, const char *name)
{
    for (const char *const *f = fields; f && *f; ++f)
        if (strcasecmp(*f, name) == 0)
            return true;
    return false;
}

struct FieldFilter {
    uint16_t what;
    const char *const *fields;
    bool selects(const char *name) const
    {
        if (!fields) // no list selects every field
            return true;
        if (what == PST_FETCH_HEADER_FIELDS || what == PST_FETCH_HEADER)
            return field_listed(fields, name);
        if (what == PST_FETCH_HEADER_NOT)
            return !field_listed(fields, name);
        return true;
    }
};

// A growing string of the header; any failure marks it bad.
struct Text {
    Sink s{Sink::Buffer};
    void add(const char *t)
    {
        if (t)
            s.put(t);
        else
            s.failed = true;
    }
    void take(char *t) // add and free a made string; NULL marks failure
    {
        add(t);
        free(t);
    }
};

char *encode(const char *text, int selector)
{
    return pst_rfc2047_encode("utf-8", text ? text : "", selector);
}

// The name part of an address: a quoted string with \ and " escaped for plain ASCII names,
// RFC 2047 encoded words otherwise (which hold no quote, comma or angle bracket).
char *display_name_text(const char *name)
{
    bool ascii = true;
    size_t extra = 0;
    for (const unsigned char *p = (const unsigned char *)name; *p; ++p) {
        if (*p < 32 || *p > 126)
            ascii = false;
        if (*p == '\\' || *p == '"')
            ++extra;
    }
    if (!ascii)
        return encode(name, PST_RFC2047_PHRASE);
    size_t n = strlen(name);
    char *out = static_cast<char *>(pst_malloc((uint64_t)n + extra + 3));
    if (!out)
        return nullptr;
    char *o = out;
    *o++ = '"';
    for (const char *p = name; *p; ++p) {
        if (*p == '\\' || *p == '"')
            *o++ = '\\';
        *o++ = *p;
    }
    *o++ = '"';
    *o = '\0';
    return out;
}

void add_recipients(Text &t, const char *label, const pst_recipient *list, uint32_t count)
{
    if (!list || count == 0)
        return;
    t.add(label);
    for (uint32_t i = 0; i < count; ++i) {
        if (i > 0)
            t.add((i + 1) % 3 == 0 ? ",\r\n     " : ", ");
        t.take(pst_address_text(list[i].name, list[i].internet, list[i].address));
    }
    t.add("\r\n");
}

void add_encoded_line(Text &t, const char *label, const char *value, int selector)
{
    t.add(label);
    t.take(encode(value, selector));
    t.add("\r\n");
}

// ---- text -----------------------------------------------------------------------------------

// What the text of one message needs: its parts in the order the layout writes them.
void put_boundary(Sink &s, const char *boundary, bool last)
{
    s.put("\r\n--");
    s.put(boundary);
    s.put(last ? "--\r\n" : "\r\n");
}

void put_message(Sink &s, pst_msg_handler *m, int depth);

// A piece that must have bytes when the message carries its content.
void put_content(Sink &s, const pst_data &d, bool content)
{
    if (content && !d.bytes) {
        s.failed = true;
        return;
    }
    s.put(d);
}

void put_related(Sink &s, pst_msg_handler *m, bool header)
{
    const char *b = m->related_boundary;
    if (!b) {
        s.failed = true;
        return;
    }
    if (header)
        s.put(m->related_header);
    put_boundary(s, b, false);
    s.put(m->top_mime_header);
    put_content(s, m->body, m->content);
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        pst_attachment_handler *a = m->attachments[i];
        if (!a || a->inline_class != PST_INLINE_RELATED)
            continue;
        put_boundary(s, b, false);
        s.put(a->mime_header);
        put_content(s, a->data, m->content);
    }
    put_boundary(s, b, true);
}

void put_mixed(Sink &s, pst_msg_handler *m, bool header, int depth)
{
    const char *b = m->mixed_boundary;
    if (!b) {
        s.failed = true;
        return;
    }
    if (header)
        s.put(m->mixed_header);
    put_boundary(s, b, false);
    if (m->structure == PST_MIME_MIXED_RELATED) {
        put_related(s, m, true);
    } else {
        s.put(m->top_mime_header);
        put_content(s, m->body, m->content);
    }
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        pst_attachment_handler *a = m->attachments[i];
        if (!a || a->inline_class == PST_INLINE_RELATED)
            continue;
        put_boundary(s, b, false);
        s.put(a->mime_header);
        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE) {
            if (!a->embedded) {
                s.failed = true;
                return;
            }
            put_message(s, a->embedded, depth + 1);
        } else {
            put_content(s, a->data, m->content);
        }
    }
    put_boundary(s, b, true);
}

// The text after the header, by the message's structure; false when it has none.
bool put_text(Sink &s, pst_msg_handler *m, int depth)
{
    switch (m->structure) {
    case PST_MIME_MIXED:
    case PST_MIME_MIXED_RELATED:
        put_mixed(s, m, false, depth);
        return true;
    case PST_MIME_RELATED:
        put_related(s, m, false);
        return true;
    case PST_MIME_SINGLE:
        put_content(s, m->body, true);
        return true;
    case PST_MIME_SIGNED:
    case PST_MIME_PKCS7:
        // The stored content as it came, under the header lines of its own that end the header.
        put_content(s, m->body, true);
        return true;
    default:
        return false;
    }
}

// The whole text: header and text.
void put_message(Sink &s, pst_msg_handler *m, int depth)
{
    if (s.failed)
        return;
    if (depth > PST_MSG_MAX_DEPTH) {
        s.failed = true;
        return;
    }
    pst_data header = pst_msg_header(m, PST_FETCH_HEADER, nullptr);
    if (!header.bytes) {
        s.failed = true;
        return;
    }
    s.put(header);
    pst_data_free(&header);
    if (!put_text(s, m, depth))
        s.failed = true;
}

// Finishes a sink of Buffer or Count mode into a result.
pst_data finish(Sink &s)
{
    pst_data out{};
    if (s.failed || s.length > UINT32_MAX) {
        free(s.buf);
        return out;
    }
    if (s.mode == Sink::Count) {
        out.length = (uint32_t)s.length;
        return out;
    }
    if (s.length == 0) {
        free(s.buf);
        return out;
    }
    s.buf[s.length] = '\0';
    out.bytes = s.buf;
    out.length = (uint32_t)s.length;
    return out;
}

// A sink that writes for a message with its content, else counts.
Sink sink_for(const pst_msg_handler *m, uint64_t estimate)
{
    Sink s;
    if (m->content) {
        s.mode = Sink::Buffer;
        if (!s.reserve(estimate < kMaxText ? estimate : kMaxText - 1))
            s.failed = true;
    }
    return s;
}

// A size to reserve at once for the text of m, so that the buffer rarely grows.
uint64_t estimate(const pst_msg_handler *m, int depth)
{
    uint64_t n = 2048 + (uint64_t)m->body.length + m->top_mime_header.length;
    if (depth > PST_MSG_MAX_DEPTH)
        return n;
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        const pst_attachment_handler *a = m->attachments[i];
        if (!a)
            continue;
        n += 128 + (uint64_t)a->mime_header.length + a->data.length;
        if (a->embedded)
            n += estimate(a->embedded, depth + 1);
    }
    return n;
}

pst_data copy_data(const pst_data &d)
{
    pst_data out{};
    if (!d.bytes)
        return out;
    out.bytes = static_cast<uint8_t *>(pst_malloc((uint64_t)d.length + 1));
    if (!out.bytes)
        return out;
    memcpy(out.bytes, d.bytes, d.length);
    out.bytes[d.length] = '\0';
    out.length = d.length;
    return out;
}

// Section look-up, with the message that holds the part.
pst_msg_part *find_section(pst_msg_handler *msg, const char *section, pst_msg_handler **holder, int depth)
{
    if (!msg || !section || !msg->parts || depth > PST_MSG_MAX_DEPTH)
        return nullptr;
    size_t n = strnlen(section, kMaxSection + 1);
    if (n == 0 || n > kMaxSection)
        return nullptr;
    char name[kMaxSection + 1];
    memcpy(name, section, n);
    name[n] = '\0';
    // Inside the related container of structure 4 the part names themselves hold a dot ("1.2").
    size_t from = (msg->structure == PST_MIME_MIXED_RELATED && starts_with(name, "1.")) ? 2 : 0;
    char *dot = strchr(name + from, '.');
    const char *rest = nullptr;
    if (dot) {
        *dot = '\0';
        if (dot[1] != '\0')
            rest = dot + 1;
    }
    for (uint16_t i = 0; i < msg->part_count; ++i) {
        pst_msg_part *p = &msg->parts[i];
        if (!p->section || strcmp(p->section, name) != 0)
            continue;
        if (!rest) {
            if (holder)
                *holder = msg;
            return p;
        }
        if (p->kind != PST_PART_EMBEDDED || !p->message)
            return nullptr;
        return find_section(p->message, rest, holder, depth + 1);
    }
    return nullptr;
}

// Whether the whole text of m can be written: a structure with text, the attachments' data, and
// the same for every embedded message. (Only a failed allocation can stop the writing after this.)
bool has_full_text(const pst_msg_handler *m, int depth)
{
    if (!m || !m->content || depth > PST_MSG_MAX_DEPTH || !m->body.bytes)
        return false;
    if (m->structure == PST_MIME_SIGNED || m->structure == PST_MIME_PKCS7)
        return true;
    if (m->structure < PST_MIME_SINGLE || m->structure > PST_MIME_MIXED_RELATED)
        return false;
    if (m->structure != PST_MIME_SINGLE && (!m->related_boundary || !m->mixed_boundary))
        return false;
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        const pst_attachment_handler *a = m->attachments[i];
        if (!a)
            continue;
        const bool written = m->structure == PST_MIME_MIXED || m->structure == PST_MIME_MIXED_RELATED ||
                             a->inline_class == PST_INLINE_RELATED;
        if (!written)
            continue;
        if (a->inline_class != PST_INLINE_RELATED && a->method == PST_ATTACH_EMBEDDED_MESSAGE) {
            if (!has_full_text(a->embedded, depth + 1))
                return false;
        } else if (!a->data.bytes) {
            return false;
        }
    }
    return true;
}

// What 7. Signed and PKCS #7 content has no text of this kind: it is the body of section "1".
pst_data fetch_text(pst_msg_handler *m)
{
    if (m->structure < PST_MIME_SINGLE || m->structure > PST_MIME_MIXED_RELATED)
        return pst_data{};
    if (m->structure == PST_MIME_SINGLE)
        return copy_data(m->body);
    Sink s = sink_for(m, estimate(m, 0));
    put_text(s, m, 0);
    return finish(s);
}

pst_data fetch_whole(pst_msg_handler *m)
{
    Sink s = sink_for(m, estimate(m, 0));
    put_message(s, m, 0);
    return finish(s);
}

} // namespace

char *pst_address_text(const char *name, uint8_t internet, const char *address)
{
    const bool has_name = name && *name;
    const bool has_address = internet == 1 && address && *address;
    if (!has_name && !has_address)
        return pst_str_copy_n("", 0);
    char *n = has_name ? display_name_text(name) : nullptr;
    if (has_name && !n)
        return nullptr;
    char *a = has_address ? encode(address, PST_RFC2047_PHRASE) : nullptr;
    if (has_address && !a) {
        free(n);
        return nullptr;
    }
    if (n && a)
        return pst_str_concat({pst_owned(n), " <", pst_owned(a), ">"});
    return n ? n : a;
}

pst_data pst_msg_header(pst_msg_handler *m, uint16_t what, const char *const *fields)
{
    if (!m || what < PST_FETCH_HEADER || what > PST_FETCH_HEADER_NOT)
        return pst_data{};
    FieldFilter f{what, fields};
    if (f.selects("Content-Type") && (m->structure < PST_MIME_SINGLE || m->structure > PST_MIME_PKCS7))
        return pst_data{};

    Text t;
    if (f.selects("From") && (m->sender_name || m->sender_email)) {
        t.add("From: ");
        t.take(pst_address_text(m->sender_name, m->sender_internet, m->sender_email));
        t.add("\r\n");
    }
    const pst_recipient_list &r = m->recipients;
    if (f.selects("To"))
        add_recipients(t, "To: ", r.to, r.to_count);
    if (f.selects("Cc"))
        add_recipients(t, "Cc: ", r.cc, r.cc_count);
    if (f.selects("Bcc"))
        add_recipients(t, "Bcc: ", r.bcc, r.bcc_count);
    if (m->message_id && f.selects("Message-ID"))
        add_encoded_line(t, "Message-ID: ", m->message_id, PST_RFC2047_PHRASE);
    if (m->references && f.selects("References"))
        add_encoded_line(t, "References: ", m->references, PST_RFC2047_PHRASE);
    if (m->in_reply_to && f.selects("In-Reply-To"))
        add_encoded_line(t, "In-Reply-To: ", m->in_reply_to, PST_RFC2047_PHRASE);
    static const char *const importance[] = {"Importance: Low\r\n", "Importance: Normal\r\n",
                                             "Importance: High\r\n"};
    if (m->importance <= 2 && f.selects("Importance"))
        t.add(importance[m->importance]);
    static const char *const sensitivity[] = {"Sensitivity: Personal\r\n", "Sensitivity: Private\r\n",
                                              "Sensitivity: Company-Confidential\r\n"};
    if (m->sensitivity >= 1 && m->sensitivity <= 3 && f.selects("Sensitivity"))
        t.add(sensitivity[m->sensitivity - 1]);
    pst_datetime date;
    if (f.selects("Date") && pst_msg_mail_date(m, &date)) {
        t.add("Date: ");
        t.take(pst_datetime_rfc822(date, PST_RFC822_ZONE | PST_RFC822_TIME));
        t.add("\r\n");
    }
    if (f.selects("Subject"))
        add_encoded_line(t, "Subject: ", m->subject, PST_RFC2047_TEXT);
    if (f.selects("X-DirEderore-NID")) {
        char line[48];
        snprintf(line, sizeof line, "X-DirEderore-NID: 0x%08x\r\n", m->nid);
        t.add(line);
    }
    static const char *const formats[] = {
        "X-DirEderore-Original-Body-Format: HTML\r\n",
        "X-DirEderore-Original-Body-Format: RTF\r\n",
        "X-DirEderore-Original-Body-Format: HTML embedded in RTF\r\n",
        "X-DirEderore-Original-Body-Format: Plain Text\r\n",
    };
    if (m->body_kind >= PST_BODY_HTML && m->body_kind <= PST_BODY_PLAIN &&
        f.selects("X-DirEderore-Original-Body-Format"))
        t.add(formats[m->body_kind - 1]);
    if (f.selects("MIME-Version"))
        t.add("MIME-Version: 1.0\r\n");
    if (f.selects("Content-Type")) {
        switch (m->structure) {
        case PST_MIME_SINGLE:
            if (m->body_kind == PST_BODY_PLAIN) {
                t.add("Content-Type: text/plain; charset=\"utf-8\"\r\n");
            } else {
                t.add("Content-Type: text/html; charset=\"");
                t.add(m->internet_charset ? pst_mime_charset_label(m->internet_charset) : "utf-8");
                t.add("\"\r\n");
            }
            break;
        case PST_MIME_RELATED:
            t.s.put(m->related_header);
            break;
        case PST_MIME_MIXED:
        case PST_MIME_MIXED_RELATED:
            t.s.put(m->mixed_header);
            break;
        default: // signed or PKCS #7: the stored content's own header lines
            t.s.put(m->top_mime_header);
            break;
        }
    }
    if (m->structure == PST_MIME_SINGLE && f.selects("Content-Transfer-Encoding"))
        t.add("Content-Transfer-Encoding: quoted-printable\r\n");
    t.add("\r\n");
    return finish(t.s);
}

pst_data pst_msg_related_body(pst_msg_handler *m, bool include_header)
{
    if (!m)
        return pst_data{};
    Sink s = sink_for(m, estimate(m, 0));
    put_related(s, m, include_header);
    return finish(s);
}

pst_data pst_msg_mixed_body(pst_msg_handler *m, bool include_header)
{
    if (!m)
        return pst_data{};
    Sink s = sink_for(m, estimate(m, 0));
    put_mixed(s, m, include_header, 0);
    return finish(s);
}

pst_msg_part *pst_msg_find_section(pst_msg_handler *msg, const char *section)
{
    return find_section(msg, section, nullptr, 0);
}

pst_data pst_msg_fetch(pst_msg_handler *msg, const char *section, uint16_t what, const char *const *fields)
{
    if (!msg || !section)
        return pst_data{};
    switch (what) {
    case PST_FETCH_RFC822:
        return fetch_whole(msg);
    case PST_FETCH_HEADER:
    case PST_FETCH_HEADER_FIELDS:
    case PST_FETCH_HEADER_NOT:
    case PST_FETCH_TEXT: {
        pst_msg_handler *m = msg;
        if (*section) {
            pst_msg_part *p = find_section(msg, section, nullptr, 0);
            if (!p || p->kind != PST_PART_EMBEDDED || !p->message)
                return pst_data{};
            m = p->message;
        }
        if (what == PST_FETCH_TEXT)
            return fetch_text(m);
        return pst_msg_header(m, what, fields);
    }
    case PST_FETCH_BODY: {
        pst_msg_handler *holder = nullptr;
        pst_msg_part *p = find_section(msg, section, &holder, 0);
        if (!p)
            return pst_data{};
        switch (p->kind) {
        case PST_PART_BODY:
            return p->message ? copy_data(p->message->body) : pst_data{};
        case PST_PART_RELATED:
            return p->message ? pst_msg_related_body(p->message, false) : pst_data{};
        case PST_PART_INLINE:
        case PST_PART_ATTACHMENT: {
            if (!p->attachment)
                return pst_data{};
            if (holder && holder->content)
                return copy_data(p->attachment->data);
            pst_data out{};
            out.length = p->attachment->data.length; // the length alone, never a pointer
            return out;
        }
        case PST_PART_EMBEDDED:
            return p->message ? fetch_whole(p->message) : pst_data{};
        default:
            return pst_data{};
        }
    }
    case PST_FETCH_MIME: {
        pst_msg_part *p = find_section(msg, section, nullptr, 0);
        return p ? copy_data(p->mime_header) : pst_data{};
    }
    default:
        return pst_data{};
    }
}

bool pst_data_append_header_line(pst_data *d, const char *line)
{
    if (!d || !line)
        return false;
    const bool crlf = d->bytes && d->length > 0 && d->bytes[d->length - 1] != '\n';
    const size_t n = strlen(line);
    char *piece = static_cast<char *>(pst_malloc((uint64_t)n + 5));
    if (!piece)
        return false;
    size_t k = 0;
    if (crlf) {
        piece[k++] = '\r';
        piece[k++] = '\n';
    }
    memcpy(piece + k, line, n);
    k += n;
    piece[k++] = '\r';
    piece[k++] = '\n';
    bool ok = pst_data_append(d, piece, k);
    free(piece);
    return ok;
}

int64_t pst_msg_write_rfc822(pst_msg_handler *msg, FILE *out)
{
    if (!out || !has_full_text(msg, 0))
        return -1; // a message without full text writes nothing
    Sink s;
    s.mode = Sink::Stream;
    s.file = out;
    put_message(s, msg, 0);
    return s.failed ? -1 : (int64_t)s.length;
}
