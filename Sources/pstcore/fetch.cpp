// fetch.cpp: the IMAP BODYSTRUCTURE and ENVELOPE of a loaded message, and its leaf-part count.
// Only the diagnostic dumps ask for these; the RFC 822 text itself is rfc822.cpp.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pst_date.h"
#include "pst_fetch.h"
#include "pst_message.h"
#include "pst_mime.h"

namespace
{

// Takes a made string (NULL marks failure) into out.
bool take(std::string &out, char *s)
{
    // A NULL string leaves out as it was, so the caller only has to pass the failure on.
    if (!s)
        return false;
    out += s;
    // The text has been copied into out by now. Each string passed in must therefore come from
    // malloc, and the caller must not touch it afterwards.
    free(s);
    return true;
}

// Makes a separate copy, with NULL treated as empty text. Callers pass the copy straight to
// pst_imap_string and do not free it themselves.
char *dup(const char *s)
{
    return pst_str_copy_n(s ? s : "", strlen(s ? s : ""));
}

// An IMAP string of text, or NIL for NULL or empty text.
bool imap_string_or_nil(std::string &out, const char *text)
{
    if (!text || !*text) {
        out += "NIL";
        return true;
    }
    return take(out, pst_imap_string(dup(text), "utf-8"));
}

// An IMAP literal of the encoded value, or NIL.
bool literal_or_nil(std::string &out, const char *value, int selector)
{
    // Only NULL becomes NIL here. An empty value still goes through the encoder and comes out as a
    // literal, unlike in imap_string_or_nil.
    if (!value) {
        out += "NIL";
        return true;
    }
    char *e = pst_rfc2047_encode("utf-8", value, selector);
    if (!e)
        return false;
    return take(out, pst_imap_literal(e));
}

// Appends one IMAP address: name, source route (NIL here), mailbox and host. On failure out is
// left with half an address, so callers must drop the whole result.
bool address_structure(std::string &out, const char *name, uint8_t internet, const char *address)
{
    out += "(";
    if (!imap_string_or_nil(out, name))
        return false;
    out += " NIL ";
    // Mailbox and host are filled in only when internet is exactly 1 and there is an address;
    // otherwise both are NIL and only the name identifies the person.
    if (internet == 1 && address) {
        // The first '@' splits the address: "user@host" gives mailbox "user" and host "host".
        // Without an '@' the whole text is the mailbox, and the empty host is written as NIL.
        const char *at = strchr(address, '@');
        std::string mailbox = at ? std::string(address, at) : std::string(address);
        std::string host = at ? std::string(at + 1) : std::string();
        if (!take(out, pst_imap_string(dup(mailbox.c_str()), "utf-8")))
            return false;
        out += " ";
        if (!imap_string_or_nil(out, host.c_str()))
            return false;
    } else {
        out += "NIL NIL";
    }
    out += ")";
    return true;
}

// Appends a parenthesised address list with nothing between the addresses, as the ENVELOPE grammar
// wants. An empty list has to be NIL, because "()" is not valid there.
bool recipients(std::string &out, const pst_recipient *list, uint32_t count)
{
    if (!list || count == 0) {
        out += "NIL";
        return true;
    }
    out += "(";
    for (uint32_t i = 0; i < count; ++i)
        if (!address_structure(out, list[i].name, list[i].internet, list[i].address))
            return false;
    out += ")";
    return true;
}

// Declared ahead because attachment_part and bodystructure call each other for embedded messages.
bool bodystructure(std::string &out, pst_msg_handler *m, uint32_t flags, int depth);

// Appends the body as a single TEXT part. Plain text is labelled utf-8; any other kind is written
// as HTML with the message's own charset, or utf-8 when none is set. The line count appears only
// with PST_BODYSTRUCTURE_EXTENDED.
bool text_part(std::string &out, pst_msg_handler *m, uint32_t flags)
{
    const bool plain = m->body_kind == PST_BODY_PLAIN;
    const char *charset =
        plain ? "utf-8" : (m->internet_charset ? pst_mime_charset_label(m->internet_charset) : "utf-8");
    // The %.200s limit keeps the longest result under 300 characters, so it fits without being cut
    // and the closing parenthesis survives.
    char buf[512];
    if (flags & PST_BODYSTRUCTURE_EXTENDED)
        snprintf(buf, sizeof buf,
                 "(\"TEXT\" \"%s\" (\"CHARSET\" \"%.200s\") NIL NIL \"QUOTED-PRINTABLE\" %" PRIu32 " %zu)",
                 plain ? "PLAIN" : "HTML", charset, m->body.length,
                 pst_count_lines(m->body.length, m->body.bytes));
    else
        snprintf(buf, sizeof buf,
                 "(\"TEXT\" \"%s\" (\"CHARSET\" \"%.200s\") NIL NIL \"QUOTED-PRINTABLE\" %" PRIu32 ")",
                 plain ? "PLAIN" : "HTML", charset, m->body.length);
    out += buf;
    return true;
}

bool attachment_part(std::string &out, pst_attachment_handler *a, uint32_t flags, int depth)
{
    // Both tests must hold. An attachment marked as embedded but with no loaded message is
    // described as an ordinary file part below.
    if (a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded) {
        out += "(\"MESSAGE\" \"RFC822\" ";
        if (a->filename && *a->filename) {
            out += "(\"NAME\" ";
            if (!take(out, pst_imap_string(dup(a->filename), "utf-8")))
                return false;
            out += ")";
        } else {
            out += "NIL";
        }
        // The whole message is rendered just to measure its size and line count. It is held until
        // the line count is written, so each return from here on must free it.
        pst_data whole = pst_msg_fetch(a->embedded, "", PST_FETCH_RFC822, nullptr);
        char buf[64];
        snprintf(buf, sizeof buf, " NIL NIL \"7BIT\" %" PRIu32 " ", whole.length);
        out += buf;
        // IMAP fixes the order for MESSAGE/RFC822: size, envelope, nested body structure, then
        // line count.
        if (!take(out, pst_msg_envelope(a->embedded))) {
            pst_data_free(&whole);
            return false;
        }
        out += " ";
        // Going one level deeper is what lets bodystructure stop runaway nesting.
        if (!bodystructure(out, a->embedded, flags, depth + 1)) {
            pst_data_free(&whole);
            return false;
        }
        snprintf(buf, sizeof buf, " %zu)", pst_count_lines(whole.length, whole.bytes));
        out += buf;
        pst_data_free(&whole);
        return true;
    }
    // Type and subtype fall back separately, to APPLICATION and OCTET-STREAM. Both strings are
    // freed before the first early return below.
    char *main_type = pst_mime_type_main(a->mime_type);
    char *sub = pst_mime_subtype(a->mime_type);
    out += "(\"";
    out += main_type ? main_type : "APPLICATION";
    out += "\" \"";
    out += sub ? sub : "OCTET-STREAM";
    out += "\" ";
    free(main_type);
    free(sub);
    if (a->filename && *a->filename) {
        out += "(\"NAME\" ";
        if (!take(out, pst_imap_string(dup(a->filename), "utf-8")))
            return false;
        out += ")";
    } else {
        out += "NIL";
    }
    out += " ";
    if (!imap_string_or_nil(out, a->content_id))
        return false;
    char buf[64];
    snprintf(buf, sizeof buf, " NIL \"BASE64\" %" PRIu32 ")", a->data.length);
    out += buf;
    return true;
}

// Appends the structure of one message, recursing through attachment_part. Nesting beyond
// PST_MSG_MAX_DEPTH or an unknown structure fails the whole request instead of leaving a part out.
bool bodystructure(std::string &out, pst_msg_handler *m, uint32_t flags, int depth)
{
    if (depth > PST_MSG_MAX_DEPTH)
        return false;
    const bool extended = flags & PST_BODYSTRUCTURE_EXTENDED;
    char buf[128];
    switch (m->structure) {
    case PST_MIME_SINGLE:
        return text_part(out, m, flags);
    case PST_MIME_SIGNED:
    case PST_MIME_PKCS7:
        // The stored content as one part of its own type.
        snprintf(buf, sizeof buf, "(%s NIL NIL NIL %s %" PRIu32 ")",
                 m->structure == PST_MIME_SIGNED ? "\"MULTIPART\" \"SIGNED\""
                                                 : "\"APPLICATION\" \"PKCS7-MIME\"",
                 m->structure == PST_MIME_SIGNED ? "\"7BIT\"" : "\"BASE64\"", m->body.length);
        out += buf;
        return true;
    case PST_MIME_RELATED:
    case PST_MIME_MIXED:
    case PST_MIME_MIXED_RELATED:
        break;
    default:
        return false;
    }
    // PST_MIME_MIXED_RELATED sets both flags, so both blocks below run.
    const bool related = m->structure != PST_MIME_MIXED;
    const bool mixed = m->structure != PST_MIME_RELATED;
    // The combined form opens two groups: the outer mixed one and an inner related one around the
    // body. With one inline image and one file the result is ((text image "RELATED") file
    // "MIXED").
    out += m->structure == PST_MIME_MIXED_RELATED ? "((" : "(";
    // The result can be ignored because text_part has no failing path.
    text_part(out, m, flags);
    if (related) {
        for (uint32_t i = 0; i < m->attachment_count; ++i)
            if (m->attachments[i] && m->attachments[i]->inline_class == PST_INLINE_RELATED &&
                !attachment_part(out, m->attachments[i], flags, depth))
                return false;
        // The extended form adds the boundary parameter; its last two parentheses close the
        // parameter list and then the group.
        if (extended) {
            out += " \"RELATED\" (\"BOUNDARY\" \"";
            out += m->related_boundary ? m->related_boundary : "";
            out += "\"))";
        } else {
            out += " \"RELATED\")";
        }
    }
    if (mixed) {
        // The related group, if any, is closed by now, so these attachments become its siblings.
        // Empty slots are skipped.
        for (uint32_t i = 0; i < m->attachment_count; ++i)
            if (m->attachments[i] && m->attachments[i]->inline_class != PST_INLINE_RELATED &&
                !attachment_part(out, m->attachments[i], flags, depth))
                return false;
        if (extended) {
            out += " \"MIXED\" (\"BOUNDARY\" \"";
            out += m->mixed_boundary ? m->mixed_boundary : "";
            out += "\"))";
        } else {
            out += " \"MIXED\")";
        }
    }
    return true;
}

// Copies the text out of the local string so that it outlives the call. The copy must suit free(),
// since take releases the envelope of an embedded message that way.
char *to_c(const std::string &s)
{
    return pst_str_copy_n(s.c_str(), s.size());
}

// Counts the body and each attachment as one, but replaces an embedded message with its own
// leaves. A body, a file and an embedded message holding a body and a file give 1 + 1 + 2 = 4.
// Messages nested too deep add 0 rather than failing.
uint32_t leaves(pst_msg_handler *m, int depth)
{
    if (!m || depth > PST_MSG_MAX_DEPTH)
        return 0;
    uint32_t n = 1; // the body
    for (uint32_t i = 0; i < m->attachment_count; ++i) {
        pst_attachment_handler *a = m->attachments[i];
        if (!a)
            continue;
        n += a->embedded ? leaves(a->embedded, depth + 1) : 1;
    }
    return n;
}

} // namespace

char *pst_msg_bodystructure(pst_msg_handler *msg, uint32_t flags)
{
    if (!msg)
        return nullptr;
    // Building the string can throw when memory runs out. The exception is turned into NULL here,
    // so callers see one kind of failure.
    try {
        std::string out;
        if (!bodystructure(out, msg, flags, 0))
            return nullptr;
        return to_c(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Builds the ten ENVELOPE fields in their fixed order: date, subject, from, sender, reply-to, to,
// cc, bcc, in-reply-to and message-id. Position alone tells them apart, so a missing value must
// still be written as NIL.
char *pst_msg_envelope(pst_msg_handler *m)
{
    if (!m)
        return nullptr;
    try {
        std::string out = "(";
        pst_datetime date;
        if (pst_msg_mail_date(m, &date)) {
            char *d = pst_datetime_rfc822(date, PST_RFC822_ZONE | PST_RFC822_TIME);
            if (!d)
                return nullptr;
            out += "\"";
            out += d;
            out += "\"";
            free(d);
        } else {
            out += "NIL";
        }
        out += " ";
        if (!literal_or_nil(out, m->subject, PST_RFC2047_TEXT))
            return nullptr;
        out += " ";
        // Built apart from out because the same list is written twice. Either a name or an address
        // is enough to produce an entry.
        std::string from;
        if (m->sender_name || m->sender_email) {
            from += "(";
            if (!address_structure(from, m->sender_name, m->sender_internet, m->sender_email))
                return nullptr;
            from += ")";
        } else {
            from = "NIL";
        }
        // Fills from and sender with the same list and leaves reply-to as NIL.
        out += from + " " + from + " NIL ";
        const pst_recipient_list &r = m->recipients;
        if (!recipients(out, r.to, r.to_count))
            return nullptr;
        out += " ";
        if (!recipients(out, r.cc, r.cc_count))
            return nullptr;
        out += " ";
        if (!recipients(out, r.bcc, r.bcc_count))
            return nullptr;
        out += " ";
        if (!literal_or_nil(out, m->in_reply_to, PST_RFC2047_PHRASE))
            return nullptr;
        out += " ";
        if (!literal_or_nil(out, m->message_id, PST_RFC2047_PHRASE))
            return nullptr;
        out += ")";
        return to_c(out);
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// A NULL message counts as 0.
uint32_t pst_msg_leaf_count(pst_msg_handler *msg)
{
    return leaves(msg, 0);
}
