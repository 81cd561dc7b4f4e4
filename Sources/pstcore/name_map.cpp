// name_map.cpp: the file's name-to-ID map. Named properties (IDs from 0x8000) are given a property
// ID per file; the map is the property context of NID 0x61:
//
//   PROPERTY  CONTENT
//   0x0002    GUID stream (not read)
//   0x0003    entry stream: 8-byte NAMEID records
//   0x0004    string stream: at a name's offset, u32 byte length, then the UTF-16LE name, padded
//             to a multiple of 4 bytes
//
// NAMEID: dwPropertyID u32 @0 (the LID of a numeric name, or the byte offset of a string name in
// the string stream), u16 @4 (bit 0: string name; bits 1-15: GUID index, never compared),
// wPropIdx u16 @6 (the property's ID is 0x8000 + wPropIdx). The entries are read at open
// (open.cpp); the table of string names is built here on first use.

#include "pst_ltp.h"
#include "pst_charset.h"
#include "pst_internal.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace
{

inline constexpr uint64_t kNameMapNid = 0x61;

char *dup_text(const char *s)
{
    size_t n = strlen(s) + 1;
    auto *c = static_cast<char *>(pst_malloc(n));
    if (c != nullptr)
        memcpy(c, s, n);
    return c;
}

// The UTF-16LE bytes converted to a new UTF-8 string, or NULL when nothing converted.
char *utf8_of(const uint8_t *p, uint64_t n)
{
    pst_data t = pst_utf16le_to_utf8(n, p);
    char *s = nullptr;
    if (t.bytes != nullptr) {
        // The converted text is NUL-terminated; copy it so the caller frees with free().
        s = static_cast<char *>(pst_malloc(strnlen(reinterpret_cast<char *>(t.bytes), t.length) + 1));
        if (s != nullptr) {
            size_t len = strnlen(reinterpret_cast<char *>(t.bytes), t.length);
            memcpy(s, t.bytes, len);
            s[len] = 0;
        }
    }
    pst_data_free(&t);
    return s;
}

} // namespace

// The map indexed for lookups, so that reading a named property costs a binary search, not a scan
// of every entry: numeric names sorted by LID (the first entry of each LID kept), and one bit per
// string-named property ID.
struct pst_nameid_index {
    uint32_t count;        // entries in lids / mapped
    uint32_t *lids;        // ascending, unique
    uint16_t *mapped;      // 0x8000 | wPropIdx of the first numeric entry with that LID
    uint8_t strings[4096]; // bit (id - 0x8000): some string-named entry has this property ID
};

void pst_nameid_index_free(pst_nameid_index *index)
{
    if (index == nullptr)
        return;
    free(index->lids);
    free(index->mapped);
    free(index);
}

void pst_nameid_index_build(pst_handler *h)
{
    if (h == nullptr || h->nameids == nullptr || h->nameid_index != nullptr)
        return;
    auto *x = static_cast<pst_nameid_index *>(pst_malloc(sizeof(pst_nameid_index)));
    if (x == nullptr)
        return;
    memset(x, 0, sizeof *x);
    const uint64_t n = h->nameid_count;
    // Order of the numeric entries by (LID, position): the first of equal LIDs comes first.
    auto *order = static_cast<uint32_t *>(pst_malloc(n * sizeof(uint32_t)));
    x->lids = static_cast<uint32_t *>(pst_malloc(n * sizeof(uint32_t)));
    x->mapped = static_cast<uint16_t *>(pst_malloc(n * sizeof(uint16_t)));
    if (order == nullptr || x->lids == nullptr || x->mapped == nullptr) {
        free(order);
        pst_nameid_index_free(x);
        return;
    }
    uint32_t m = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const pst_nameid &e = h->nameids[i];
        if ((e.wGuid & 1) != 0) {
            const uint32_t bit = e.wPropIdx & 0x7FFF; // 0x8000 | wPropIdx keeps 15 bits of the index
            x->strings[bit / 8] |= (uint8_t)(1u << (bit % 8));
        } else {
            order[m++] = i;
        }
    }
    const pst_nameid *ids = h->nameids;
    std::stable_sort(order, order + m,
                     [ids](uint32_t a, uint32_t b) { return ids[a].dwPropertyID < ids[b].dwPropertyID; });
    for (uint32_t i = 0; i < m; ++i) {
        const pst_nameid &e = ids[order[i]];
        if (x->count > 0 && x->lids[x->count - 1] == e.dwPropertyID)
            continue;
        x->lids[x->count] = e.dwPropertyID;
        x->mapped[x->count] = (uint16_t)(0x8000u | e.wPropIdx);
        ++x->count;
    }
    free(order);
    h->nameid_index = x;
}

uint32_t pst_nameid_map(pst_handler *h, uint32_t id)
{
    // An ID already resolved to its property-context ID passes through unchanged.
    if ((id & PST_NAMEID_MAPPED) != 0) {
        const uint32_t raw = id & ~PST_NAMEID_MAPPED;
        return raw >= 0x8000 && raw <= 0xFFFF ? raw : 0;
    }
    if (h == nullptr || h->nameids == nullptr)
        return 0;
    // A numeric name with this LID comes first: a string-named entry whose own ID happens to equal
    // the LID is another property (real files hold both, e.g. LID 0x8083 next to a string name
    // at index 0x83).
    if (const pst_nameid_index *x = h->nameid_index) {
        const uint32_t *begin = x->lids, *end = x->lids + x->count;
        const uint32_t *at = std::lower_bound(begin, end, id);
        if (at != end && *at == id)
            return x->mapped[at - begin];
        if (id < 0x8000 || id > 0xFFFF)
            return 0;
        const uint32_t bit = id - 0x8000;
        return (x->strings[bit / 8] & (1u << (bit % 8))) != 0 ? id : 0;
    }
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        const pst_nameid &e = h->nameids[i];
        if ((e.wGuid & 1) == 0 && e.dwPropertyID == id)
            return 0x8000u | e.wPropIdx;
    }
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        const pst_nameid &e = h->nameids[i];
        const uint32_t mapped = 0x8000u | e.wPropIdx;
        if ((e.wGuid & 1) != 0 && mapped == id)
            return mapped;
    }
    return 0;
}

const pst_nameid *pst_nameid_find(pst_handler *h, uint32_t dwPropertyID)
{
    if (h == nullptr || h->nameids == nullptr)
        return nullptr;
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        if (h->nameids[i].dwPropertyID == dwPropertyID)
            return &h->nameids[i];
    }
    return nullptr;
}

void pst_named_strings_build(pst_handler *h)
{
    if (h == nullptr || h->named_strings != nullptr || h->nameids == nullptr)
        return;
    uint32_t named = 0;
    for (uint32_t i = 0; i < h->nameid_count; ++i)
        named += h->nameids[i].wGuid & 1;
    if (named == 0)
        return;
    pst_data stream = pst_node_pc_get(h, kNameMapNid, 0x0004);
    if (stream.bytes == nullptr)
        return;
    auto *table =
        static_cast<pst_named_string *>(pst_malloc(((uint64_t)named + 1) * sizeof(pst_named_string)));
    if (table == nullptr) {
        pst_data_free(&stream);
        return;
    }
    uint32_t n = 0;
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        const pst_nameid &e = h->nameids[i];
        if ((e.wGuid & 1) == 0)
            continue;
        const uint64_t off = e.dwPropertyID;
        char *name;
        if (!pst_span_ok(stream.length, off, 4)) {
            name = dup_text("Corrupt-String-Table");
        } else {
            const uint64_t m = pst_le32(stream.bytes + off);
            if (!pst_span_ok(stream.length, off + 4, m)) {
                name = dup_text("Corrupt-String-Table");
            } else {
                name = utf8_of(stream.bytes + off + 4, m);
                if (name == nullptr || name[0] == 0) {
                    free(name);
                    name = dup_text("Could-not-convert");
                }
            }
        }
        if (name == nullptr)
            continue; // out of memory: the entry is left out
        table[n].name = name;
        table[n].entry = e;
        ++n;
    }
    table[n].name = nullptr;
    table[n].entry = pst_nameid{};
    h->named_strings = table;
    pst_data_free(&stream);
}

const pst_named_string *pst_named_string_find(pst_handler *h, const char *name)
{
    if (h == nullptr || name == nullptr)
        return nullptr;
    pst_named_strings_build(h);
    if (h->named_strings == nullptr)
        return nullptr;
    const size_t len = strlen(name);
    for (pst_named_string *e = h->named_strings; e->name != nullptr; ++e) {
        if (strlen(e->name) == len && memcmp(e->name, name, len) == 0)
            return e;
    }
    return nullptr;
}

void pst_named_string_free(pst_named_string *entry)
{
    if (entry == nullptr)
        return;
    free(entry->name);
    entry->name = nullptr;
}

void pst_nameid_dump(pst_handler *h)
{
    if (h == nullptr)
        return;
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        const pst_nameid &e = h->nameids[i];
        printf("\nd %u = %i / wPropertyID = 0x%08x ---> wGuid = 0x%04x ---> wPropIdx = 0x%04x", i,
               (int)e.dwPropertyID, e.dwPropertyID, e.wGuid, e.wPropIdx);
    }
}

char **pst_named_strings_list(pst_handler *h)
{
    if (h == nullptr)
        return nullptr;
    pst_data stream = pst_node_pc_get(h, kNameMapNid, 0x0004);
    if (stream.bytes == nullptr)
        return nullptr;
    // At most one name per 4 bytes of stream.
    const uint64_t most = stream.length / 4 + 1;
    auto **names = static_cast<char **>(pst_malloc((most + 1) * sizeof(char *)));
    uint64_t n = 0;
    if (names != nullptr) {
        uint64_t off = 0;
        while (n < most && pst_span_ok(stream.length, off, 4)) {
            const uint64_t m = pst_le32(stream.bytes + off);
            if (!pst_span_ok(stream.length, off + 4, m))
                break;
            char *s = utf8_of(stream.bytes + off + 4, m);
            if (s == nullptr)
                s = dup_text("");
            if (s == nullptr)
                break;
            names[n++] = s;
            off += 4 + (m + 3) / 4 * 4;
        }
        names[n] = nullptr;
    }
    pst_data_free(&stream);
    return names;
}
