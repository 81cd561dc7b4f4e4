// subnode.cpp: subnode trees. A node's bidSub names the top block of a small B-tree of its own
// (attachments, recipient and attachment tables, large property values, embedded messages):
// SLBLOCKs hold the entries, an SIBLOCK above them indexes the SLBLOCKs. Blocks are read raw
// (internal blocks are never encoded) through block.cpp.
//
//   OFFSET            SIZE  FIELD   MEANING
//      0                1   btype   2
//      1                1   cLevel  0 SLBLOCK, 1 SIBLOCK
//      2                2   cEnt    entries
//   4 (ANSI) / 8 (Unicode)      rgentries
//
//   SLENTRY  ANSI: nid u32, bidData u32, bidSub u32 (12 bytes); Unicode: nid u64 (only the low 32
//            bits compared), bidData u64, bidSub u64 (24 bytes)
//   SIENTRY  ANSI: nid u32, bid u32 (8 bytes); Unicode: nid u64, bid u64 (16 bytes)
//
// Levels must strictly decrease on the way down, so a walk takes at most a few steps whatever the
// blocks claim.

#include "pst_internal.h"

#include <cstdlib>

namespace
{

inline constexpr uint32_t kMaxSubnodeLevel = 8; // deeper than any writer goes

// A checked subnode block: raw bytes, level, entry count, entry size and where entries begin.
struct SubBlock {
    pst_raw_block raw;
    uint8_t cLevel;
    uint32_t cEnt;
    uint32_t entryBytes;
    uint32_t first; // offset of the first entry
};

void verbose_sblock()
{
    pst_verbose_log("I should no be here. This is a S*BLOCK! Possible corrupt .pst\n");
}

// Reads and checks the subnode block bid. False (nothing to free) when missing or damaged.
bool read_sub_block(pst_handler *h, uint64_t bid, SubBlock *out)
{
    *out = {};
    if ((bid & 2) == 0) {
        verbose_sblock();
        return pst_corrupt();
    }
    if (!pst_raw_block_read(h, bid, &out->raw))
        return false;
    const uint8_t *p = out->raw.bytes;
    const uint32_t cb = out->raw.entry.cb;
    if (cb <= 3) {
        free(out->raw.bytes);
        return pst_corrupt();
    }
    if (p[0] != 2 || p[1] > 1) {
        verbose_sblock();
        free(out->raw.bytes);
        return pst_corrupt();
    }
    out->cLevel = p[1];
    out->cEnt = pst_le16(p + 2);
    out->first = h->unicode ? 8 : 4;
    if (out->cLevel == 0)
        out->entryBytes = h->unicode ? 24 : 12;
    else
        out->entryBytes = h->unicode ? 16 : 8;
    if (cb < out->first || out->cEnt > (cb - out->first) / out->entryBytes) {
        free(out->raw.bytes);
        return pst_corrupt();
    }
    return true;
}

// Low 32 bits of the NID of entry i.
uint32_t entry_nid(const SubBlock &b, uint32_t i)
{
    return pst_le32(b.raw.bytes + b.first + (uint64_t)i * b.entryBytes);
}

uint64_t entry_field(const pst_handler *h, const SubBlock &b, uint32_t i, uint32_t field)
{
    const uint32_t w = h->unicode ? 8 : 4;
    return pst_le_id(b.raw.bytes + b.first + (uint64_t)i * b.entryBytes + (uint64_t)field * w, h->unicode);
}

// Appends every entry of type nid_type below block bid to *list (capacity *cap).
bool collect(pst_handler *h, uint64_t bid, uint32_t nid_type, uint32_t parent_level, pst_subnode_list *list,
             uint32_t *cap)
{
    SubBlock b;
    if (!read_sub_block(h, bid, &b))
        return false;
    if (b.cLevel >= parent_level) {
        free(b.raw.bytes);
        return pst_corrupt();
    }
    bool ok = true;
    for (uint32_t i = 0; ok && i < b.cEnt; ++i) {
        if (b.cLevel == 1) {
            ok = collect(h, entry_field(h, b, i, 1), nid_type, b.cLevel, list, cap);
            continue;
        }
        uint32_t nid = entry_nid(b, i);
        if ((nid & 0x1F) != nid_type)
            continue;
        if (list->count == *cap) {
            uint32_t ncap = *cap ? *cap * 2 : 16;
            auto *grown =
                static_cast<pst_subnode_entry *>(pst_malloc((uint64_t)ncap * sizeof(pst_subnode_entry)));
            if (grown == nullptr) {
                ok = false;
                break;
            }
            if (list->count)
                memcpy(grown, list->entries, (uint64_t)list->count * sizeof(pst_subnode_entry));
            free(list->entries);
            list->entries = grown;
            *cap = ncap;
        }
        list->entries[list->count++] = {nid, entry_field(h, b, i, 1), entry_field(h, b, i, 2)};
    }
    free(b.raw.bytes);
    return ok;
}

} // namespace

pst_subnode_entry pst_subnode_entry_new(void)
{
    return pst_subnode_entry{};
}

pst_subnode_entry pst_subnode_find(pst_handler *h, uint64_t bid, uint64_t nid)
{
    pst_subnode_entry out{};
    if (h == nullptr || bid == 0)
        return out;
    const uint32_t target = (uint32_t)nid;
    uint32_t parent_level = kMaxSubnodeLevel + 1;
    for (uint32_t step = 0; step <= kMaxSubnodeLevel; ++step) {
        SubBlock b;
        if (!read_sub_block(h, bid, &b))
            return out;
        if (b.cLevel >= parent_level || b.cEnt == 0) {
            free(b.raw.bytes);
            (void)pst_corrupt();
            return out;
        }
        parent_level = b.cLevel;
        if (b.cLevel == 0) {
            for (uint32_t i = 0; i < b.cEnt; ++i) {
                if (entry_nid(b, i) == target) {
                    out = {target, entry_field(h, b, i, 1), entry_field(h, b, i, 2)};
                    break;
                }
            }
            free(b.raw.bytes);
            return out;
        }
        // SIBLOCK: continue in the last entry whose NID is not above the target.
        int64_t chosen = -1;
        for (uint32_t i = 0; i < b.cEnt; ++i) {
            uint32_t n = entry_nid(b, i);
            if (n > target)
                break;
            chosen = i;
            if (n == target)
                break;
        }
        uint64_t next = chosen < 0 ? 0 : entry_field(h, b, (uint32_t)chosen, 1);
        free(b.raw.bytes);
        if (chosen < 0)
            return out;
        bid = next;
    }
    return out;
}

pst_data pst_subnode_data(pst_handler *h, uint64_t bid, uint64_t nid)
{
    pst_subnode_entry e = pst_subnode_find(h, bid, nid);
    if (e.bidData == 0)
        return pst_data{};
    return pst_block_read(h, e.bidData);
}

pst_subnode_entry pst_node_subnode_find(pst_handler *h, uint64_t node_nid, uint64_t nid)
{
    pst_nbt_entry n;
    if (!pst_nbt_get(h, node_nid, &n))
        return pst_subnode_entry{};
    return pst_subnode_find(h, n.bidSub, nid);
}

pst_data pst_node_subnode_data(pst_handler *h, uint64_t node_nid, uint64_t nid)
{
    pst_subnode_entry e = pst_node_subnode_find(h, node_nid, nid);
    if (e.bidData == 0)
        return pst_data{};
    return pst_block_read(h, e.bidData);
}

pst_subnode_list pst_subnodes_of_type(pst_handler *h, uint64_t bid, uint32_t nid_type)
{
    pst_subnode_list list{};
    if (h == nullptr || bid == 0)
        return list;
    uint32_t cap = 0;
    if (!collect(h, bid, nid_type, kMaxSubnodeLevel + 1, &list, &cap))
        pst_subnode_list_free(&list);
    if (list.count == 0)
        pst_subnode_list_free(&list);
    return list;
}

void pst_subnode_list_free(pst_subnode_list *list)
{
    if (list == nullptr)
        return;
    free(list->entries);
    list->entries = nullptr;
    list->count = 0;
}
