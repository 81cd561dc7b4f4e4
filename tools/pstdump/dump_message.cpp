// dump_message.cpp: the "message" object that `pstdump --json --messages` adds to each item:
// the item loaded as a full message (every stage; attachments with their raw bytes):
//
//   "message": {"body_kind": N, "plain_sha1": S|null, "html_bytes": N|null, "rtf_bytes": N|null,
//               "recipients": [ {"type": N, "name": S, "address": S} ],
//               "attachments": [ {"method": N, "filename": S, "mime_type": S|null,
//                                 "data_len": N} ]}
//
// plain_sha1 is the SHA-1 (lower-case hex) of the plain-text body as UTF-8 without trailing NULs,
// null when the message has none; html_bytes and rtf_bytes are the stored sizes of the HTML and
// compressed RTF bodies, null when absent. Recipients come in recipient-table row order (rows of
// a type other than To, Cc and Bcc are left out), attachments in attachment-table row order
// (rows that cannot be opened are left out; pictures taken out of an RTF body follow the rows).
// data_len is the byte count of the attachment's data as read: the raw bytes, the base64 text of
// an OLE object's picture, 0 for an embedded message. A message that cannot be loaded gives
// {"error": S}. One message is in memory at a time.
#include "dump_message.h"
#include "dump_record.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pstcore.h"

namespace
{

// ---- SHA-1 (FIPS 180-4) -----------------------------------------------------------------------

struct Sha1 {
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    uint8_t block[64];
    uint32_t used = 0;
    uint64_t total = 0;

    static uint32_t rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

    void compress(const uint8_t *p)
    {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = (uint32_t)p[4 * i] << 24 | (uint32_t)p[4 * i + 1] << 16 | (uint32_t)p[4 * i + 2] << 8 |
                   p[4 * i + 3];
        for (int i = 16; i < 80; ++i)
            w[i] = rol(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i) {
            uint32_t f, k;
            if (i < 20) {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            } else if (i < 40) {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            } else if (i < 60) {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            } else {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            uint32_t t = rol(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rol(b, 30);
            b = a;
            a = t;
        }
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }

    void update(const uint8_t *p, size_t n)
    {
        total += n;
        while (n > 0) {
            size_t take = 64 - used < n ? 64 - used : n;
            memcpy(block + used, p, take);
            used += (uint32_t)take;
            p += take;
            n -= take;
            if (used == 64) {
                compress(block);
                used = 0;
            }
        }
    }

    std::string hex()
    {
        const uint64_t bits = total * 8;
        const uint8_t one = 0x80, zero = 0;
        update(&one, 1);
        while (used != 56)
            update(&zero, 1);
        uint8_t len[8];
        for (int i = 0; i < 8; ++i)
            len[i] = (uint8_t)(bits >> (56 - 8 * i));
        update(len, 8);
        char out[41];
        for (int i = 0; i < 5; ++i)
            snprintf(out + 8 * i, 9, "%08x", h[i]);
        return std::string(out, 40);
    }
};

// PidTagRecipientType of each row of the recipient table, in row order.
std::vector<uint32_t> recipient_types(pst_handler *pst, uint64_t bidSub)
{
    std::vector<uint32_t> types;
    if (!bidSub)
        return types;
    pst_subnode_list list = pst_subnodes_of_type(pst, bidSub, 0x12);
    if (list.count == 0)
        return types;
    pst_tc *tc = pst_tc_open_blocks(pst, list.entries[0].bidData, list.entries[0].bidSub);
    pst_subnode_list_free(&list);
    if (!tc)
        return types;
    pst_row_index ri = pst_tc_row_index(tc);
    for (uint32_t i = 0; i < ri.count; ++i) {
        pst_data v = pst_tc_get(tc, ri.row_indices[i], 0x0C15);
        types.push_back(pst_value_is_int32(v) && v.bytes
                            ? (uint32_t)v.bytes[0] | (uint32_t)v.bytes[1] << 8 | (uint32_t)v.bytes[2] << 16 |
                                  (uint32_t)v.bytes[3] << 24
                            : 0);
        pst_data_free(&v);
    }
    pst_tc_row_index_free(&ri);
    pst_tc_free(&tc);
    return types;
}

void write_recipient(JsonWriter &json, uint32_t type, const pst_recipient &r)
{
    json.beginObject();
    json.key("type");
    json.value(type);
    json.key("name");
    json.value(r.name ? r.name : "");
    json.key("address");
    json.value(r.address ? r.address : "");
    json.endObject();
}

void write_recipients(JsonWriter &json, pst_msg_handler *m)
{
    const pst_recipient_list &l = m->recipients;
    const pst_recipient *arrays[3] = {l.to, l.cc, l.bcc};
    const uint32_t counts[3] = {l.to_count, l.cc_count, l.bcc_count};
    uint32_t next[3] = {0, 0, 0};
    json.beginArray();
    // The list keeps To, Cc and Bcc apart, each in row order; the row types interleave them again.
    for (uint32_t t : recipient_types(m->pst, m->bidSub)) {
        if (t < 1 || t > 3)
            continue;
        uint32_t k = t - 1;
        if (arrays[k] && next[k] < counts[k])
            write_recipient(json, t, arrays[k][next[k]++]);
    }
    for (uint32_t k = 0; k < 3; ++k) // rows the table walk did not reach (it should reach all)
        while (arrays[k] && next[k] < counts[k])
            write_recipient(json, k + 1, arrays[k][next[k]++]);
    json.endArray();
}

void write_attachment(JsonWriter &json, const pst_attachment_handler *a)
{
    json.beginObject();
    json.key("method");
    json.value(a->method);
    json.key("filename");
    json.value(a->filename ? a->filename : "");
    json.key("mime_type");
    json.value(static_cast<const char *>(a->mime_type));
    json.key("data_len");
    json.value(a->data.bytes ? a->data.length : 0u);
    json.endObject();
}

void write_attachments(JsonWriter &json, pst_msg_handler *m)
{
    std::vector<bool> written(m->attachment_count, false);
    json.beginArray();
    for (uint32_t r = 0; r < m->row_count; ++r) {
        for (uint32_t i = 0; i < m->attachment_count; ++i) {
            const pst_attachment_handler *a = m->attachments[i];
            if (!written[i] && a->method != PST_ATTACH_RTF_PICTURE && a->row_id == m->row_ids[r]) {
                write_attachment(json, a);
                written[i] = true;
                break;
            }
        }
    }
    for (uint32_t i = 0; i < m->attachment_count; ++i)
        if (!written[i])
            write_attachment(json, m->attachments[i]);
    json.endArray();
}

} // namespace

void pstdump_write_message(JsonWriter &json, pst_handler *pst, uint32_t nid)
{
    json.key("message");
    json.beginObject();
    pst_msg_handler *m = pst_msg_open(pst, nid, 0, PST_LOAD_ALL_RAW);
    if (!m) {
        json.key("error");
        json.value("the message cannot be loaded");
        json.endObject();
        return;
    }
    json.key("body_kind");
    json.value(uint32_t(m->body_kind));

    json.key("plain_sha1");
    pst_data plain = pst_msg_plain_body(m);
    if (plain.bytes) {
        uint32_t n = plain.length;
        while (n > 0 && plain.bytes[n - 1] == 0)
            --n;
        Sha1 sha;
        sha.update(plain.bytes, n);
        json.value(sha.hex());
    } else {
        json.null();
    }
    pst_data_free(&plain);

    json.key("html_bytes");
    pst_data html = pst_msg_html_body(m);
    if (html.bytes)
        json.value(html.length);
    else
        json.null();
    pst_data_free(&html);

    json.key("rtf_bytes");
    pst_data rtf = pst_pc_get(m->pc, 0x1009);
    if (rtf.bytes)
        json.value(rtf.length);
    else
        json.null();
    pst_data_free(&rtf);

    json.key("recipients");
    write_recipients(json, m);
    json.key("attachments");
    write_attachments(json, m);
    pstdump_write_record(json, m); // "record" of contacts, lists, appointments, tasks, journal
    json.endObject();
    pst_msg_free(&m);
}
