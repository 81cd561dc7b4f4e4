// node_btree.cpp: lookup in the node and block B-trees (NBT, BBT). Walks from the root page named
// by the header down to the leaf holding a key and returns a copy of its entry, widened to 64
// bits. Reads pages through pst_file_read only, and keeps a small direct-mapped cache of pages so
// that the upper levels, which every lookup crosses, are read from disk once.
//
// A B-tree page is 512 bytes: the entry area, then the page's counts, then the trailer.
//
//   FIELD     ANSI OFFSET  UNICODE OFFSET  SIZE  MEANING
//   entries        0             0        496/488 cEnt entries of cbEnt bytes
//   cEnt         496           488          1     entries in use
//   cEntMax      497           489          1     entries that fit
//   cbEnt        498           490          1     bytes per entry
//   cLevel       499           491          1     0 for a leaf, else the height above the leaves
//   ptype        500           496          1     0x80 BBT, 0x81 NBT
//
// Entries (little-endian):
//   intermediate (BTENTRY)  ANSI: key u32 @0, child BID u32 @4, child offset u32 @8   (12 bytes)
//                           Unicode: key u64 @0, child BID u64 @8, child offset u64 @16 (24)
//   NBT leaf (NBTENTRY)     ANSI: nid u32 @0, bidData u32 @4, bidSub u32 @8, nidParent u32 @12 (16)
//                           Unicode: nid u32 @0 (+4 pad), bidData u64 @8, bidSub u64 @16,
//                           nidParent u32 @24 (+4 pad) (32)
//   BBT leaf (BBTENTRY)     ANSI: bid u32 @0, ib u32 @4, cb u16 @8, cRef u16 @10          (12)
//                           Unicode: bid u64 @0, ib u64 @8, cb u16 @16, cRef u16 @18 (+4)  (24)
//
// A page is trusted only when its entry size is the one its level and tree need, cEnt is at most
// cEntMax and cEnt entries fit the entry area. On the way down the level must strictly decrease,
// so a walk takes at most kPstMaxBtLevel + 1 steps; bit 0 of every BID is a flag, not part of the id.

#include "pst_internal.h"

#include <algorithm>
#include <cstdlib>

namespace
{

// One page of a tree, as read and checked.
struct BtPage {
    uint64_t offset; // where the page was read from
    uint8_t bytes[kPstPageBytes];
    uint8_t cEnt;   // entries in use; cEnt x cbEnt fits the entry area once checked
    uint8_t cbEnt;  // bytes per entry
    uint8_t cLevel; // 0 for a leaf
    uint8_t ptype;  // PST_BTREE_BBT or PST_BTREE_NBT
};

inline constexpr uint32_t kCacheSlots = 256; // 256 x 512 bytes = 128 KiB per open file

} // namespace

// A direct-mapped cache of raw pages, keyed by file offset. Pages never change (the core never
// writes and a changed file is noticed by the caller through the header CRC), so nothing expires.
struct pst_page_cache {
    uint64_t offset[kCacheSlots]; // offset of the page in each slot; UINT64_MAX for an empty slot
    uint8_t bytes[kCacheSlots][kPstPageBytes];
};

void pst_page_cache_free(pst_page_cache *cache)
{
    free(cache);
}

namespace
{

pst_page_cache *cache_of(pst_handler *h)
{
    if (h->page_cache == nullptr) {
        auto *c = static_cast<pst_page_cache *>(pst_malloc(sizeof(pst_page_cache)));
        if (c == nullptr)
            return nullptr;
        for (uint32_t i = 0; i < kCacheSlots; ++i)
            c->offset[i] = UINT64_MAX;
        h->page_cache = c;
    }
    return h->page_cache;
}

// Reads the 512-byte page at offset, through the cache. False when unreadable.
bool read_raw_page(pst_handler *h, uint64_t offset, uint8_t *out)
{
    pst_page_cache *c = cache_of(h);
    uint32_t slot = (uint32_t)((offset / kPstPageBytes) % kCacheSlots);
    if (c != nullptr && c->offset[slot] == offset) {
        memcpy(out, c->bytes[slot], kPstPageBytes);
        return true;
    }
    if (!pst_file_read(h, offset, kPstPageBytes, out))
        return false;
    if (c != nullptr) {
        memcpy(c->bytes[slot], out, kPstPageBytes);
        c->offset[slot] = offset;
    }
    return true;
}

// Size of a leaf entry of the tree.
uint8_t leaf_entry_size(const pst_handler *h, uint8_t tree)
{
    if (h->unicode)
        return tree == PST_BTREE_NBT ? 32 : 24;
    return tree == PST_BTREE_NBT ? 16 : 12;
}

// Reads and checks the page at offset for a walk in tree `tree`. *out is defined on every exit.
bool read_bt_page(pst_handler *h, uint64_t offset, uint8_t tree, BtPage *out)
{
    out->offset = offset;
    out->cEnt = out->cbEnt = out->cLevel = out->ptype = 0;
    if (offset == 0 || offset > h->file_size || kPstPageBytes > h->file_size - offset)
        return pst_corrupt();
    if (!read_raw_page(h, offset, out->bytes))
        return false;
    const uint32_t area = h->unicode ? 488 : 496;
    const uint8_t *m = out->bytes + area;
    out->cEnt = m[0];
    uint8_t cEntMax = m[1];
    out->cbEnt = m[2];
    out->cLevel = m[3];
    out->ptype = out->bytes[h->unicode ? 496 : 500];
    if (out->cLevel > kPstMaxBtLevel)
        return pst_corrupt();
    uint8_t want = out->cLevel > 0 ? (h->unicode ? 24 : 12) : leaf_entry_size(h, tree);
    if (out->cbEnt != want) {
        if (pst_verbose.load())
            pst_verbose_log("found incorrect page!\n");
        return pst_corrupt();
    }
    if (out->cEnt > cEntMax || out->cEnt > area / out->cbEnt) {
        if (pst_verbose.load())
            pst_verbose_log("found incorrect page!\n");
        return pst_corrupt();
    }
    return true;
}

// The key of entry i (bit 0 cleared for the BBT).
uint64_t entry_key(const pst_handler *h, const BtPage &p, uint32_t i, uint8_t tree)
{
    const uint8_t *e = p.bytes + (uint64_t)i * p.cbEnt;
    uint64_t k;
    if (p.cLevel == 0 && tree == PST_BTREE_NBT)
        k = pst_le32(e); // a NID is 32 bits in both layouts
    else
        k = pst_le_id(e, h->unicode);
    return tree == PST_BTREE_BBT ? (k & ~1ULL) : k;
}

// Walks tree `tree` from its root to the leaf entry whose key is `key`. On success points *entry
// at the entry inside *leaf and returns true.
bool btree_search(pst_handler *h, uint64_t key, uint8_t tree, BtPage *leaf, const uint8_t **entry)
{
    *entry = nullptr;
    if (tree == PST_BTREE_BBT)
        key &= ~1ULL;
    uint64_t offset = tree == PST_BTREE_NBT ? h->nbt_root : h->bbt_root;
    uint32_t parent_level = kPstMaxBtLevel + 1;
    for (uint32_t step = 0; step <= kPstMaxBtLevel + 1; ++step) {
        if (!read_bt_page(h, offset, tree, leaf))
            return false;
        if (leaf->cLevel >= parent_level)
            return pst_corrupt(); // levels strictly decrease
        parent_level = leaf->cLevel;
        if (leaf->cEnt == 0)
            return false;
        if (leaf->cLevel == 0) {
            if (leaf->ptype != tree)
                return pst_corrupt();
            // Leaves are scanned whole: no early stop on ordering.
            for (uint32_t i = 0; i < leaf->cEnt; ++i) {
                if (entry_key(h, *leaf, i, tree) == key) {
                    *entry = leaf->bytes + (uint64_t)i * leaf->cbEnt;
                    return true;
                }
            }
            return false;
        }
        // Intermediate page: descend into the last entry whose key is not above the search key.
        const uint8_t *chosen = nullptr;
        for (uint32_t i = 0; i < leaf->cEnt; ++i) {
            uint64_t k = entry_key(h, *leaf, i, tree);
            if (k > key)
                break;
            chosen = leaf->bytes + (uint64_t)i * leaf->cbEnt;
            if (k == key)
                break;
        }
        if (chosen == nullptr)
            return false; // below the first key
        uint64_t child = h->unicode ? pst_le64(chosen + 16) : pst_le32(chosen + 8);
        if (child == offset)
            return pst_corrupt();
        offset = child;
    }
    return pst_corrupt();
}

// The NBT entry at e, widened.
pst_nbt_entry nbt_entry_at(const pst_handler *h, const uint8_t *e)
{
    pst_nbt_entry out;
    out.nid = pst_le32(e);
    if (h->unicode) {
        out.bidData = pst_le64(e + 8);
        out.bidSub = pst_le64(e + 16);
        out.nidParent = pst_le32(e + 24);
    } else {
        out.bidData = pst_le32(e + 4);
        out.bidSub = pst_le32(e + 8);
        out.nidParent = pst_le32(e + 12);
    }
    return out;
}

// One walk of the whole NBT (pst_nbt_walk).
struct NbtWalk {
    pst_handler *h;
    const pst_nbt_visitor *visitor;
    uint64_t pages_left; // pages the walk may still read
    bool stopped;        // a callback asked to stop
};

inline constexpr uint64_t kMaxWalkPages = uint64_t(1) << 21;

void walk_lost(NbtWalk &w, uint64_t lo, uint64_t hi)
{
    if (!w.stopped && !w.visitor->lost(w.visitor->context, lo, hi))
        w.stopped = true;
}

// Walks the page at `offset` and its subtree, whose keys lie in [lo, hi), below a page of level
// `parent_level`. The recursion is as deep as the levels, at most kPstMaxBtLevel + 1.
void walk_page(NbtWalk &w, uint64_t offset, uint64_t lo, uint64_t hi, uint32_t parent_level)
{
    if (w.stopped)
        return;
    BtPage page;
    if (w.pages_left == 0 || !read_bt_page(w.h, offset, PST_BTREE_NBT, &page) ||
        page.cLevel >= parent_level || (page.cLevel == 0 && page.ptype != PST_BTREE_NBT)) {
        walk_lost(w, lo, hi);
        return;
    }
    --w.pages_left;
    if (page.cLevel == 0) {
        for (uint32_t i = 0; i < page.cEnt && !w.stopped; ++i) {
            const pst_nbt_entry e = nbt_entry_at(w.h, page.bytes + uint64_t(i) * page.cbEnt);
            if (e.nid >= lo && e.nid < hi && !w.visitor->entry(w.visitor->context, &e))
                w.stopped = true;
        }
        return;
    }
    // Child i holds the keys from its own key up to the next child's (a lookup descends so).
    uint64_t keys[kPstPageBytes / 12];
    for (uint32_t i = 0; i < page.cEnt; ++i) {
        keys[i] = entry_key(w.h, page, i, PST_BTREE_NBT);
        if (i > 0 && keys[i] <= keys[i - 1]) {
            walk_lost(w, lo, hi); // out of order: where its keys lead is not known
            return;
        }
    }
    for (uint32_t i = 0; i < page.cEnt && !w.stopped; ++i) {
        const uint64_t from = std::max(keys[i], lo);
        const uint64_t to = i + 1 < page.cEnt ? std::min(keys[i + 1], hi) : hi;
        if (from >= to)
            continue;
        if (w.pages_left == 0) {
            walk_lost(w, from, hi); // the bound is reached: the rest of this page's keys, at once
            return;
        }
        const uint8_t *e = page.bytes + uint64_t(i) * page.cbEnt;
        const uint64_t child = w.h->unicode ? pst_le64(e + 16) : pst_le32(e + 8);
        walk_page(w, child, from, to, page.cLevel);
    }
}

} // namespace

void pst_nbt_walk(pst_handler *h, const pst_nbt_visitor *visitor)
{
    assert(visitor && visitor->entry && visitor->lost);
    if (h == nullptr)
        return;
    NbtWalk w{h, visitor, std::min(h->file_size / kPstPageBytes + 1, kMaxWalkPages), false};
    walk_page(w, h->nbt_root, 0, UINT64_MAX, kPstMaxBtLevel + 1);
}

bool pst_nbt_get(pst_handler *h, uint64_t nid, pst_nbt_entry *out)
{
    assert(out != nullptr);
    *out = {};
    if (h == nullptr)
        return false;
    BtPage page;
    const uint8_t *e;
    if (!btree_search(h, nid, PST_BTREE_NBT, &page, &e))
        return false;
    *out = nbt_entry_at(h, e);
    return true;
}

bool pst_bbt_get(pst_handler *h, uint64_t bid, pst_bbt_entry *out)
{
    assert(out != nullptr);
    *out = {};
    if (h == nullptr)
        return false;
    BtPage page;
    const uint8_t *e;
    if (!btree_search(h, bid, PST_BTREE_BBT, &page, &e))
        return false;
    if (h->unicode) {
        out->bid = pst_le64(e);
        out->ib = pst_le64(e + 8);
        out->cb = pst_le16(e + 16);
        out->cRef = pst_le16(e + 18);
    } else {
        out->bid = pst_le32(e);
        out->ib = pst_le32(e + 4);
        out->cb = pst_le16(e + 8);
        out->cRef = pst_le16(e + 10);
    }
    return true;
}

pst_nbt_entry *pst_nbt_lookup(pst_handler *h, uint64_t nid)
{
    pst_nbt_entry e;
    if (!pst_nbt_get(h, nid, &e))
        return nullptr;
    auto *copy = static_cast<pst_nbt_entry *>(pst_malloc(sizeof e));
    if (copy != nullptr)
        *copy = e;
    return copy;
}

pst_bbt_entry *pst_bbt_lookup(pst_handler *h, uint64_t bid)
{
    pst_bbt_entry e;
    if (!pst_bbt_get(h, bid, &e))
        return nullptr;
    auto *copy = static_cast<pst_bbt_entry *>(pst_malloc(sizeof e));
    if (copy != nullptr)
        *copy = e;
    return copy;
}

uint64_t pst_bid_for_nid(pst_handler *h, uint64_t nid)
{
    pst_nbt_entry e;
    return pst_nbt_get(h, nid, &e) ? e.bidData : 0;
}

uint64_t pst_btree_first_key(pst_handler *h, uint8_t tree_type)
{
    if (h == nullptr || (tree_type != PST_BTREE_NBT && tree_type != PST_BTREE_BBT))
        return 0;
    BtPage p;
    if (!read_bt_page(h, tree_type == PST_BTREE_NBT ? h->nbt_root : h->bbt_root, tree_type, &p))
        return 0;
    if (p.cEnt == 0)
        return 0;
    return entry_key(h, p, 0, tree_type);
}

int pst_nbt_page_valid(pst_handler *h)
{
    BtPage p;
    return h != nullptr && read_bt_page(h, h->nbt_root, PST_BTREE_NBT, &p);
}

int pst_bbt_page_valid(pst_handler *h)
{
    BtPage p;
    return h != nullptr && read_bt_page(h, h->bbt_root, PST_BTREE_BBT, &p);
}
