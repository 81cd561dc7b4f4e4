// distlist.cpp: members of a distribution list.
//
// PidLidDistributionListMembers (0x8055, address set) is a multi-valued binary of wrapped entry
// IDs:
//   OFFSET  SIZE  FIELD
//   0       4     flags
//   4       16    provider UID C0 91 AD D3 51 9D CF 11 A4 A9 00 AA 00 47 FA A4
//   20      1     entry type (bit 7 and any of bits 0-2: the member is a message of this store)
//   21      4     embedded entry ID: flags          25  16  UID          41  4  NID
//
// PidLidDistributionListOneOffMembers (0x8054) holds one-off entry IDs: 24 header bytes (the
// Unicode flag is bit 7 of byte 23), then display name, address type and address, each ended by
// a NUL (two bytes at an even offset in UTF-16LE, one byte in the message's 8-bit charset).

#include "pst_contact.h"

#include <cstdlib>
#include <cstring>

#include "pst_charset.h"
#include "pst_internal.h"
#include "pst_ltp.h"
#include "pst_message.h"
#include "pst_record_names.h"

namespace
{

const uint8_t kWrappedUid[16] = {0xC0, 0x91, 0xAD, 0xD3, 0x51, 0x9D, 0xCF, 0x11,
                                 0xA4, 0xA9, 0x00, 0xAA, 0x00, 0x47, 0xFA, 0xA4};
constexpr uint64_t kOneOffHeader = 24;

char *dup_text(const char *s, uint64_t n)
{
    auto *c = static_cast<char *>(pst_malloc(n + 1));
    if (c == nullptr)
        return nullptr;
    if (n > 0)
        memcpy(c, s, n);
    c[n] = 0;
    return c;
}

// The multi-valued binary of a named property, decoded; NULL when missing or undecodable.
pst_string_list *binary_list(pst_msg_handler *m, uint32_t lid)
{
    const pst_named_ids ids = pst_named_ids_resolve(m->pst);
    const uint32_t id = pst_named_id(&ids, PST_PSET_ADDRESS, lid);
    if (id == 0)
        return nullptr;
    pst_data v = pst_pc_get(m->pc, id);
    pst_string_list *list = nullptr;
    if (v.bytes != nullptr && v.type == PT_MV_BINARY)
        list = static_cast<pst_string_list *>(pst_value_decode(v));
    pst_data_free(&v);
    if (list != nullptr && list->count > 0 && list->lengths == nullptr)
        pst_string_list_free(&list); // not a binary list after all
    return list;
}

// Reads one NUL-terminated string of an element from *pos: converted text, with *pos moved past
// the terminator. A string without its terminator, or one that does not convert, gives "" and
// leaves *pos where it was. NULL only when memory is short.
char *oneoff_read_string(const uint8_t *b, uint64_t len, uint64_t *pos, bool wide, const char *charset)
{
    const uint64_t at = *pos;
    if (at > len)
        return dup_text("", 0);
    const int64_t nul = wide ? pst_find_wide_nul(b + at, len - at) : pst_find_nul(b + at, len - at);
    if (nul < 0)
        return dup_text("", 0);
    const uint64_t n = (uint64_t)nul;
    const uint64_t next = at + n + (wide ? 2 : 1);
    if (n == 0) {
        *pos = next;
        return dup_text("", 0);
    }
    pst_data text{};
    if (wide) {
        text = pst_utf16le_to_utf8(n, b + at);
    } else {
        pst_data src{};
        src.bytes = const_cast<uint8_t *>(b + at);
        src.length = (uint32_t)n;
        src.type = PT_STRING8;
        text = pst_charset_to_utf8(charset != nullptr ? charset : "iso-8859-1", src);
    }
    if (text.bytes == nullptr) {
        pst_data_free(&text);
        return dup_text("", 0);
    }
    char *s = dup_text(reinterpret_cast<char *>(text.bytes),
                       strnlen(reinterpret_cast<char *>(text.bytes), text.length));
    pst_data_free(&text);
    if (s != nullptr)
        *pos = next;
    return s;
}

} // namespace

int64_t pst_find_nul(const uint8_t *b, uint64_t n)
{
    if (b == nullptr)
        return -1;
    const void *p = memchr(b, 0, n);
    return p != nullptr ? (int64_t)(static_cast<const uint8_t *>(p) - b) : -1;
}

int64_t pst_find_wide_nul(const uint8_t *b, uint64_t n)
{
    if (b == nullptr)
        return -1;
    for (uint64_t i = 0; i + 1 < n; i += 2)
        if (b[i] == 0 && b[i + 1] == 0)
            return (int64_t)i;
    return -1;
}

pst_distlist_members *pst_distlist_members_new(uint32_t n)
{
    auto *d = static_cast<pst_distlist_members *>(pst_malloc(sizeof(pst_distlist_members)));
    if (d == nullptr)
        return nullptr;
    memset(d, 0, sizeof *d);
    if (n == 0)
        return d;
    d->types = static_cast<uint8_t *>(pst_malloc(n));
    d->entries = static_cast<pst_distlist_entry **>(pst_malloc((uint64_t)n * sizeof(pst_distlist_entry *)));
    if (d->types == nullptr || d->entries == nullptr) {
        pst_distlist_free(&d);
        return nullptr;
    }
    memset(d->types, 0, n);
    memset(d->entries, 0, (uint64_t)n * sizeof(pst_distlist_entry *));
    d->count = n;
    for (uint32_t i = 0; i < n; ++i) {
        d->entries[i] = static_cast<pst_distlist_entry *>(pst_malloc(sizeof(pst_distlist_entry)));
        if (d->entries[i] == nullptr) {
            pst_distlist_free(&d);
            return nullptr;
        }
        memset(d->entries[i], 0, sizeof(pst_distlist_entry));
    }
    return d;
}

void pst_distlist_free(pst_distlist_members **pd)
{
    if (pd == nullptr || *pd == nullptr)
        return;
    pst_distlist_members *d = *pd;
    if (d->entries != nullptr)
        for (uint32_t i = 0; i < d->count; ++i)
            free(d->entries[i]);
    free(d->entries);
    free(d->types);
    free(d);
    *pd = nullptr;
}

pst_distlist_members *pst_distlist_open(pst_msg_handler *m)
{
    if (m == nullptr)
        return nullptr;
    pst_string_list *list = m->pc != nullptr ? binary_list(m, 0x8055) : nullptr;
    pst_distlist_members *d = pst_distlist_members_new(list != nullptr ? list->count : 0);
    if (d != nullptr && list != nullptr) {
        for (uint32_t i = 0; i < list->count; ++i) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(list->items[i]);
            const uint64_t len = b != nullptr ? list->lengths[i] : 0;
            if (len < 21 || memcmp(b + 4, kWrappedUid, 16) != 0)
                continue; // not a wrapped entry ID: type 0, zero entry
            const uint8_t type = b[20];
            d->types[i] = type;
            if ((type & 0x80) != 0 && (type & 0x07) != 0 && len >= 45) {
                pst_distlist_entry *e = d->entries[i];
                e->flags = pst_le32(b + 21);
                memcpy(e->uid, b + 25, 16);
                e->nid = pst_le32(b + 41);
            }
        }
    }
    pst_string_list_free(&list);
    return d;
}

pst_distlist_oneoffs *pst_distlist_oneoffs_new(uint32_t n)
{
    auto *d = static_cast<pst_distlist_oneoffs *>(pst_malloc(sizeof(pst_distlist_oneoffs)));
    if (d == nullptr)
        return nullptr;
    memset(d, 0, sizeof *d);
    if (n == 0)
        return d;
    const uint64_t bytes = (uint64_t)n * sizeof(char *);
    d->display_names = static_cast<char **>(pst_malloc(bytes));
    d->address_types = static_cast<char **>(pst_malloc(bytes));
    d->addresses = static_cast<char **>(pst_malloc(bytes));
    if (d->display_names == nullptr || d->address_types == nullptr || d->addresses == nullptr) {
        pst_distlist_oneoff_free(&d);
        return nullptr;
    }
    memset(d->display_names, 0, bytes);
    memset(d->address_types, 0, bytes);
    memset(d->addresses, 0, bytes);
    d->count = n;
    return d;
}

void pst_distlist_oneoff_free(pst_distlist_oneoffs **pd)
{
    if (pd == nullptr || *pd == nullptr)
        return;
    pst_distlist_oneoffs *d = *pd;
    for (char **array : {d->display_names, d->address_types, d->addresses}) {
        if (array != nullptr)
            for (uint32_t i = 0; i < d->count; ++i)
                free(array[i]);
        free(array);
    }
    free(d);
    *pd = nullptr;
}

pst_distlist_oneoffs *pst_distlist_oneoff_open(pst_msg_handler *m)
{
    if (m == nullptr)
        return nullptr;
    pst_string_list *list = m->pc != nullptr ? binary_list(m, 0x8054) : nullptr;
    pst_distlist_oneoffs *d = pst_distlist_oneoffs_new(list != nullptr ? list->count : 0);
    char *charset = list != nullptr ? pst_msg_converter_name(m) : nullptr;
    if (d != nullptr && list != nullptr) {
        bool ok = true;
        for (uint32_t i = 0; ok && i < list->count; ++i) {
            const uint8_t *b = reinterpret_cast<const uint8_t *>(list->items[i]);
            const uint64_t len = b != nullptr ? list->lengths[i] : 0;
            if (len < kOneOffHeader + 2) {
                d->display_names[i] = dup_text("", 0);
                d->addresses[i] = dup_text("", 0);
                d->address_types[i] = dup_text("SMTP", 4);
            } else {
                const bool wide = (b[23] & 0x80) != 0;
                uint64_t pos = kOneOffHeader;
                d->display_names[i] = oneoff_read_string(b, len, &pos, wide, charset);
                d->address_types[i] = oneoff_read_string(b, len, &pos, wide, charset);
                d->addresses[i] = oneoff_read_string(b, len, &pos, wide, charset);
            }
            ok = d->display_names[i] != nullptr && d->address_types[i] != nullptr &&
                 d->addresses[i] != nullptr;
        }
        if (!ok)
            pst_distlist_oneoff_free(&d);
    }
    free(charset);
    pst_string_list_free(&list);
    return d;
}
