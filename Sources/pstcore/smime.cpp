// smime.cpp: the S/MIME-aware attachment open. Outlook stores a signed message as one attachment
// holding the whole multipart/signed entity, and an encrypted (or opaque-signed) message as one
// PKCS #7 blob "smime.p7m". Opened this way, the attachment's data becomes RFC 822 text that a
// mail program can read: the message's own header fields followed by the signed entity, the
// content extracted from the PKCS #7 blob, or an application/x-pkcs7-mime part with the blob.
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "pst_attachment.h"
#include "pst_fetch.h"
#include "pst_message.h"
#include "pst_mime.h"

namespace
{

// The header fields that describe the message itself (no MIME fields: the content brings its own).
const char *const kEnvelopeFields[] = {
    "To",
    "From",
    "Subject",
    "Cc",
    "Bcc",
    "Message-ID",
    "References",
    "In-Reply-To",
    "Importance",
    "Sensitivity",
    "Date",
    "X-DirEderore-NID",
    "X-DirEderore-Original-Body-Format",
    nullptr,
};

// The message's envelope header with its trailing line ends removed; empty when none.
pst_data envelope_header(pst_msg_handler *m)
{
    pst_data h = pst_msg_fetch(m, "", PST_FETCH_HEADER_FIELDS, kEnvelopeFields);
    while (h.bytes && h.length > 0 && (h.bytes[h.length - 1] == '\r' || h.bytes[h.length - 1] == '\n'))
        --h.length;
    if (h.bytes)
        h.bytes[h.length] = '\0';
    if (h.bytes && h.length == 0)
        pst_data_free(&h);
    return h;
}

// pieces joined into one new NUL-terminated buffer; empty on failure.
pst_data join(std::initializer_list<std::pair<const uint8_t *, uint64_t>> pieces)
{
    uint64_t n = 0;
    for (auto &p : pieces)
        n += p.second;
    pst_data out{};
    if (n > UINT32_MAX)
        return out;
    out.bytes = static_cast<uint8_t *>(pst_malloc(n + 1));
    if (!out.bytes)
        return out;
    uint64_t at = 0;
    for (auto &p : pieces) {
        if (p.second)
            memcpy(out.bytes + at, p.first, p.second);
        at += p.second;
    }
    out.bytes[n] = '\0';
    out.length = (uint32_t)n;
    return out;
}

const uint8_t *u8(const char *s)
{
    return reinterpret_cast<const uint8_t *>(s);
}

// header CRLF content.
pst_data header_and_content(const pst_data &header, const uint8_t *content, uint64_t n)
{
    return join({{header.bytes, header.length}, {u8("\r\n"), 2}, {content, n}});
}

// The message loaded again with every stage and its attachments' data.
pst_msg_handler *reopen(pst_msg_handler *m)
{
    return pst_msg_open(m->pst, m->nid, m->container_bid, PST_LOAD_ALL_DATA);
}

// The whole RFC 822 text of m loaded again (for signed and PKCS #7 content: the header followed by
// the stored content, as the viewer writes it).
pst_data whole_text_reopened(pst_msg_handler *m)
{
    pst_msg_handler *again = reopen(m);
    if (!again)
        return pst_data{};
    pst_data out = pst_msg_fetch(again, "", PST_FETCH_RFC822, nullptr);
    pst_msg_free(&again);
    return out;
}

pst_data signed_content(pst_msg_handler *m, const pst_data &raw)
{
    if (m->body.bytes && m->body.length > 0 && raw.bytes) {
        pst_data h = envelope_header(m);
        if (h.bytes) {
            pst_data out = header_and_content(h, raw.bytes, raw.length);
            pst_data_free(&h);
            return out;
        }
    }
    return whole_text_reopened(m);
}

// Opaque blob that holds no extractable content: an application/x-pkcs7-mime part.
pst_data pkcs7_part(pst_msg_handler *m, const pst_data &raw)
{
    pst_msg_handler *again = reopen(m);
    if (!again)
        return pst_data{};
    pst_data out{};
    if (again->pkcs7_smime) {
        pst_data h = pst_msg_fetch(again, "", PST_FETCH_HEADER_FIELDS, kEnvelopeFields);
        pst_data_trim_crlf(&h, 1);
        pst_data b64{};
        if (raw.bytes) {
            pst_data src = raw;
            while (src.length > 0 && src.bytes[src.length - 1] == 0)
                --src.length;
            b64 = pst_base64_encode(src);
        }
        const char *part = "Content-Type: application/x-pkcs7-mime; smime-type=enveloped-data; "
                           "name=\"smime.p7m\"\r\nContent-Transfer-Encoding: base64\r\n"
                           "Content-Disposition: attachment; filename=\"smime.p7m\"\r\n\r\n";
        if (h.bytes && h.length > 0 && b64.bytes)
            out = join({{h.bytes, h.length}, {u8(part), strlen(part)}, {b64.bytes, b64.length}});
        pst_data_free(&h);
        pst_data_free(&b64);
    } else {
        out = pst_msg_fetch(again, "", PST_FETCH_RFC822, nullptr);
    }
    pst_msg_free(&again);
    return out;
}

pst_data opaque_content(pst_msg_handler *m, uint16_t row, pst_attachment_handler **a)
{
    pst_data work = (*a)->data; // extracted in place
    const int r = pst_smime_extract_pkcs7_data(&work);
    (*a)->data = work;
    if (r == PST_PKCS7_EXTRACTED) {
        pst_data h = envelope_header(m);
        if (h.bytes) {
            pst_data out = header_and_content(h, work.bytes, work.length);
            pst_data_free(&h);
            return out;
        }
        return whole_text_reopened(m);
    }
    if (r == PST_PKCS7_PARTIAL) {
        // The blob was partly rewritten: read it afresh.
        pst_attachment_handler *fresh = pst_attachment_open(m, row, PST_ATTACH_RAW);
        if (!fresh)
            return pst_data{};
        pst_attachment_free(a);
        *a = fresh;
    }
    return pkcs7_part(m, (*a)->data);
}

} // namespace

pst_attachment_handler *pst_attachment_open_smime(pst_msg_handler *msg, uint16_t row, uint8_t flags,
                                                  uint8_t smime)
{
    if (smime == 0)
        return pst_attachment_open(msg, row, flags);
    if (!msg)
        return nullptr;
    // The row asked for, with its raw bytes.
    pst_attachment_handler *a = pst_attachment_open(msg, row, PST_ATTACH_RAW);
    if (!a)
        return nullptr;
    pst_data content{};
    bool replace = false;
    if (msg->signed_class) {
        content = signed_content(msg, a->data);
        replace = true;
    } else if (msg->opaque_class) {
        content = opaque_content(msg, row, &a);
        replace = true;
    }
    if (replace) {
        pst_data_free(&a->data);
        pst_data_clear(&a->data);
        if (content.bytes)
            a->data = content;
    }
    return a;
}
