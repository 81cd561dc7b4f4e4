// heap.cpp: the heap-on-node (HN) and the B-tree-on-heap (BTH). A node's data (one block or the
// joined blocks of a data tree, block.cpp) is a heap: each block holds allocations found through
// its page map, and a HID names one allocation. A BTH keeps sorted fixed-size records in heap
// allocations; property and table contexts are built on it.
//
// HN header, first 12 bytes of block 0 (every later block starts with its own ibHnpm):
//   OFFSET SIZE FIELD        MEANING
//      0    2   ibHnpm       offset of the page map within the block
//      2    1   bSig         0xEC (not checked)
//      3    1   bClientSig   0xBC PC, 0x7C TC, 0xB5 BTH (not checked)
//      4    4   hidUserRoot  HID of the client's root allocation
//      8    4   rgbFillLevel (not read)
// Page map at ibHnpm: cAlloc u16, cFree u16, then cAlloc + 1 u16 allocation offsets (relative to
// the block start); allocation i (1-based) runs from offset[i-1] to offset[i].
// HID: bits 0-4 type (0 for a HID; anything else makes the value a NID), bits 5-15 allocation
// index (1-based, 0 names nothing), bits 16-31 block index in the node's data.
//
// BTH header (an allocation of 8 bytes):
//   0 bType (not checked), 1 cbKey (2, 4, 8 or 16), 2 cbEnt (1-32), 3 bIdxLevels (<= 20),
//   4 hidRoot (u32). Intermediate records are key + HID of the next level; leaf records key + entry.
//
// Views returned here point into the heap's buffer and are never freed.

#include "pst_ltp.h"
#include "pst_internal.h"

#include <cstdlib>

namespace
{

inline constexpr uint32_t kMaxBthLevel = 20;

struct BthHeader {
    uint8_t cbKey;
    uint8_t cbEnt;
    uint8_t bIdxLevels;
    uint32_t hidRoot;
};

bool read_bth_header(const pst_heap *heap, uint32_t header_hid, BthHeader *out)
{
    *out = {};
    if (heap == nullptr)
        return false;
    pst_data hd = header_hid == 0 ? pst_heap_user_root(heap) : pst_heap_get(heap, header_hid);
    if (hd.bytes == nullptr || hd.length < 8)
        return pst_corrupt();
    uint8_t cbKey = hd.bytes[1], cbEnt = hd.bytes[2], levels = hd.bytes[3];
    if (cbKey != 2 && cbKey != 4 && cbKey != 8 && cbKey != 16)
        return pst_corrupt();
    if (cbEnt < 1 || cbEnt > 32 || levels > kMaxBthLevel)
        return pst_corrupt();
    *out = {cbKey, cbEnt, levels, pst_le32(hd.bytes + 4)};
    return true;
}

// Appends the leaf records below hid (at level) to buf. *visits bounds the work on a tree whose
// intermediate records point at the same child again and again.
bool bth_collect(const pst_heap *heap, const BthHeader &hd, uint32_t hid, uint32_t level, uint8_t **buf,
                 uint64_t *len, uint64_t *cap, uint64_t *visits)
{
    if (*visits == 0)
        return pst_corrupt();
    --*visits;
    pst_data node = pst_heap_get(heap, hid);
    if (node.bytes == nullptr)
        return pst_corrupt();
    if (level == 0) {
        // A sound BTH holds each leaf allocation once, so its records fit in the heap's size.
        if (node.length > heap->data.length - *len)
            return pst_corrupt();
        if (node.length > *cap - *len) {
            uint64_t ncap = *cap;
            while (ncap - *len < node.length)
                ncap = ncap * 2 > heap->data.length ? heap->data.length : ncap * 2;
            auto *grown = static_cast<uint8_t *>(pst_malloc(ncap));
            if (grown == nullptr)
                return false;
            memcpy(grown, *buf, *len);
            free(*buf);
            *buf = grown;
            *cap = ncap;
        }
        memcpy(*buf + *len, node.bytes, node.length);
        *len += node.length;
        return true;
    }
    const uint32_t rec = hd.cbKey + 4u;
    if (node.length < rec)
        return pst_corrupt();
    for (uint64_t off = 0; off + rec <= node.length; off += rec) {
        if (!bth_collect(heap, hd, pst_le32(node.bytes + off + hd.cbKey), level - 1, buf, len, cap, visits))
            return false;
    }
    return true;
}

} // namespace

// ---- heap-on-node ---------------------------------------------------------------------------

pst_heap *pst_heap_open(pst_handler *h, uint64_t bid)
{
    if (h == nullptr)
        return nullptr;
    pst_data d = pst_block_read(h, bid);
    if (d.bytes == nullptr)
        return nullptr;
    auto *heap = static_cast<pst_heap *>(pst_malloc(sizeof(pst_heap)));
    if (heap == nullptr) {
        pst_data_free(&d);
        return nullptr;
    }
    heap->data = d;
    heap->pst = h;
    return heap;
}

void pst_heap_close(pst_heap **heap)
{
    if (heap == nullptr || *heap == nullptr)
        return;
    pst_data_free(&(*heap)->data);
    free(*heap);
    *heap = nullptr;
}

pst_data pst_heap_get(const pst_heap *heap, uint32_t hid)
{
    pst_data out{};
    if (heap == nullptr || heap->data.bytes == nullptr)
        return out;
    const uint32_t index = (hid & 0xFFFF) >> 5;
    if (index == 0)
        return out;
    const pst_data &d = heap->data;
    const uint32_t block = pst_hid_block_index(hid);
    uint64_t start = 0, end = d.length;
    if (d.offsets == nullptr) {
        if (block != 0)
            return out;
    } else {
        if (block >= d.count)
            return out;
        start = d.offsets[block];
        end = block + 1 < d.count ? d.offsets[block + 1] : d.length;
        if (end > d.length || start > end) {
            (void)pst_corrupt();
            return out;
        }
    }
    // Everything the page map says must lie within this block.
    const uint64_t blen = end - start;
    const uint8_t *b = d.bytes + start;
    if (blen < 2)
        return out;
    const uint32_t ibHnpm = pst_le16(b);
    if (!pst_span_ok(blen, ibHnpm, 4)) {
        (void)pst_corrupt();
        return out;
    }
    const uint32_t cAlloc = pst_le16(b + ibHnpm);
    if (!pst_span_ok(blen, (uint64_t)ibHnpm + 4, 2 * ((uint64_t)cAlloc + 1))) {
        (void)pst_corrupt();
        return out;
    }
    if (index - 1 >= cAlloc)
        return out;
    const uint8_t *map = b + ibHnpm + 4;
    const uint32_t a0 = pst_le16(map + 2 * (index - 1)), a1 = pst_le16(map + 2 * index);
    if (a1 < a0 || a1 > blen) {
        (void)pst_corrupt();
        return out;
    }
    out.length = a1 - a0;
    out.bytes = const_cast<uint8_t *>(b + a0);
    return out;
}

uint32_t pst_heap_user_root_hid(const pst_heap *heap)
{
    if (heap == nullptr || heap->data.bytes == nullptr)
        return 0;
    uint64_t first = heap->data.offsets && heap->data.count > 1 ? heap->data.offsets[1] : heap->data.length;
    if (first > heap->data.length || first < 12)
        return 0;
    return pst_le32(heap->data.bytes + 4);
}

pst_data pst_heap_user_root(const pst_heap *heap)
{
    return pst_heap_get(heap, pst_heap_user_root_hid(heap));
}

// ---- B-tree-on-heap -------------------------------------------------------------------------

bool pst_bth_header_valid(const pst_heap *heap, uint32_t header_hid)
{
    BthHeader hd;
    return read_bth_header(heap, header_hid, &hd);
}

uint32_t pst_bth_key_size(const pst_heap *heap, uint32_t header_hid)
{
    BthHeader hd;
    return read_bth_header(heap, header_hid, &hd) ? hd.cbKey : 0;
}

uint32_t pst_bth_entry_size(const pst_heap *heap, uint32_t header_hid)
{
    BthHeader hd;
    return read_bth_header(heap, header_hid, &hd) ? hd.cbEnt : 0;
}

uint32_t pst_bth_record_size(const pst_heap *heap, uint32_t header_hid)
{
    BthHeader hd;
    return read_bth_header(heap, header_hid, &hd) ? (uint32_t)hd.cbKey + hd.cbEnt : 0;
}

int pst_bth_key_compare(const uint8_t *a, const uint8_t *b, uint32_t width)
{
    if (a == nullptr || b == nullptr)
        return 0;
    // Little-endian: the most significant byte comes last.
    for (uint32_t i = width; i-- > 0;) {
        if (a[i] != b[i])
            return a[i] < b[i] ? -1 : 1;
    }
    return 0;
}

pst_data pst_bth_search(const pst_heap *heap, const uint8_t *key, uint32_t key_length, uint32_t start_hid,
                        uint32_t level, uint32_t header_hid)
{
    pst_data out{};
    BthHeader hd;
    if (key == nullptr || !read_bth_header(heap, header_hid, &hd))
        return out;
    if (key_length != hd.cbKey)
        return out; // a key of another width is never in this tree
    uint32_t hid = start_hid;
    if (start_hid == 0) {
        hid = hd.hidRoot;
        level = hd.bIdxLevels;
    }
    if (level > kMaxBthLevel)
        return out;
    // Each step lowers the level by one, so the walk ends after at most 21 nodes.
    for (;;) {
        pst_data node = pst_heap_get(heap, hid);
        if (node.bytes == nullptr)
            return out;
        if (level == 0) {
            const uint32_t rec = (uint32_t)hd.cbKey + hd.cbEnt;
            for (uint64_t off = 0; off + rec <= node.length; off += rec) {
                if (pst_bth_key_compare(key, node.bytes + off, hd.cbKey) == 0) {
                    out.length = hd.cbEnt;
                    out.bytes = node.bytes + off + hd.cbKey;
                    return out;
                }
            }
            return out;
        }
        const uint32_t rec = hd.cbKey + 4u;
        if (node.length < rec)
            return out;
        const uint8_t *chosen = nullptr;
        for (uint64_t off = 0; off + rec <= node.length; off += rec) {
            int c = pst_bth_key_compare(key, node.bytes + off, hd.cbKey);
            if (c < 0)
                break;
            chosen = node.bytes + off;
            if (c == 0)
                break;
        }
        if (chosen == nullptr)
            return out;
        hid = pst_le32(chosen + hd.cbKey);
        --level;
    }
}

pst_data pst_bth_find(const pst_heap *heap, uint32_t header_hid, uint64_t key)
{
    BthHeader hd;
    if (!read_bth_header(heap, header_hid, &hd))
        return pst_data{};
    uint8_t k[16] = {};
    for (uint32_t i = 0; i < 8 && i < hd.cbKey; ++i)
        k[i] = (uint8_t)(key >> (8 * i));
    return pst_bth_search(heap, k, hd.cbKey, 0, 0, header_hid);
}

uint8_t **pst_bth_records(const pst_heap *heap, uint32_t header_hid)
{
    BthHeader hd;
    if (!read_bth_header(heap, header_hid, &hd))
        return nullptr;
    const uint32_t rec = (uint32_t)hd.cbKey + hd.cbEnt;
    // The buffer grows as leaves come, up to the heap's size.
    uint64_t cap = heap->data.length < 65536 ? heap->data.length : 65536;
    if (cap == 0)
        cap = 1;
    uint8_t *buf = static_cast<uint8_t *>(pst_malloc(cap));
    if (buf == nullptr)
        return nullptr;
    uint64_t len = 0, visits = heap->data.length + 1;
    if (hd.hidRoot != 0 && !bth_collect(heap, hd, hd.hidRoot, hd.bIdxLevels, &buf, &len, &cap, &visits)) {
        free(buf);
        return nullptr;
    }
    const uint64_t n = len / rec;
    auto **records = static_cast<uint8_t **>(pst_malloc((n + 1) * sizeof(uint8_t *)));
    if (records == nullptr) {
        free(buf);
        return nullptr;
    }
    for (uint64_t i = 0; i < n; ++i)
        records[i] = buf + i * rec;
    records[n] = nullptr;
    if (n == 0)
        free(buf);
    return records;
}
