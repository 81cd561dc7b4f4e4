// property_context.cpp: property contexts (PC). A PC is a heap whose user root is a BTH with
// 2-byte keys (the property ID) and 6-byte entries:
//
//   OFFSET SIZE FIELD        MEANING
//      0    2   wPropType    property type
//      2    4   dwValueHnid  the value itself (PT_SHORT, PT_LONG, PT_FLOAT, PT_ERROR, PT_BOOLEAN),
//                            else a HNID: a HID of a heap allocation (low five bits 0) or the NID
//                            of a subnode of the context's own subnode tree
//
// Every value comes back as a fresh copy carrying its property type, wherever it was stored: a
// value too large for the heap lives in a subnode and keeps its type, so long bodies decode like
// short ones. Named-property IDs (from 0x8000) are mapped through the name-to-ID map first.

#include "pst_ltp.h"
#include "pst_internal.h"

#include <cstdlib>

namespace
{

pst_pc *make_pc(pst_handler *h, uint64_t bidData, uint64_t bidSub)
{
    pst_heap *heap = pst_heap_open(h, bidData);
    if (heap == nullptr)
        return nullptr;
    auto *pc = static_cast<pst_pc *>(pst_malloc(sizeof(pst_pc)));
    if (pc == nullptr) {
        pst_heap_close(&heap);
        return nullptr;
    }
    pc->heap = heap;
    pc->bidData = bidData;
    pc->bidSub = bidSub;
    return pc;
}

// A fresh copy of n bytes (a buffer even for n == 0), or NULL when memory is short.
uint8_t *copy_bytes(const uint8_t *p, uint64_t n)
{
    auto *c = static_cast<uint8_t *>(pst_malloc(n));
    if (c != nullptr && n > 0)
        memcpy(c, p, n);
    return c;
}

} // namespace

bool pst_pc_inline_type(uint16_t type)
{
    return type == PT_SHORT || type == PT_LONG || type == PT_FLOAT || type == PT_ERROR || type == PT_BOOLEAN;
}

pst_pc *pst_pc_open(pst_handler *h, uint64_t nid)
{
    pst_nbt_entry e;
    if (h == nullptr || !pst_nbt_get(h, nid, &e))
        return nullptr;
    return make_pc(h, e.bidData, e.bidSub);
}

pst_pc *pst_pc_open_blocks(pst_handler *h, uint64_t bidData, uint64_t bidSub)
{
    return h == nullptr ? nullptr : make_pc(h, bidData, bidSub);
}

pst_pc *pst_pc_open_subnode(pst_handler *h, uint64_t subtree_bid, uint64_t nid)
{
    if (h == nullptr)
        return nullptr;
    pst_subnode_entry e = pst_subnode_find(h, subtree_bid, nid);
    if (e.bidData == 0)
        return nullptr;
    return make_pc(h, e.bidData, e.bidSub);
}

pst_pc *pst_pc_open_node_subnode(pst_handler *h, uint64_t node_nid, uint64_t nid)
{
    if (h == nullptr)
        return nullptr;
    pst_subnode_entry e = pst_node_subnode_find(h, node_nid, nid);
    if (e.bidData == 0)
        return nullptr;
    return make_pc(h, e.bidData, e.bidSub);
}

void pst_pc_free(pst_pc **pc)
{
    if (pc == nullptr || *pc == nullptr)
        return;
    pst_heap_close(&(*pc)->heap);
    free(*pc);
    *pc = nullptr;
}

pst_data pst_pc_get(pst_pc *pc, uint32_t id)
{
    pst_data out{};
    if (pc == nullptr || pc->heap == nullptr)
        return out;
    if (id >= 0x8000)
        id = pst_nameid_map(pc->heap->pst, id);
    if (id == 0 || id > 0xFFFF)
        return out;
    // A PC's BTH has 2-byte keys and 6-byte entries; any other shape is searched for nothing.
    if (pst_bth_key_size(pc->heap, 0) != 2 || pst_bth_entry_size(pc->heap, 0) < 6)
        return out;
    uint8_t key[2] = {(uint8_t)id, (uint8_t)(id >> 8)};
    pst_data entry = pst_bth_search(pc->heap, key, 2, 0, 0, 0);
    if (entry.bytes == nullptr || entry.length < 6)
        return out;
    const uint16_t type = pst_le16(entry.bytes);
    const uint32_t value = pst_le32(entry.bytes + 2);
    if (pst_pc_inline_type(type)) {
        out.bytes = copy_bytes(entry.bytes + 2, 4);
        if (out.bytes == nullptr)
            return pst_data{};
        out.length = 4;
        out.type = type;
        return out;
    }
    if ((value & 0x1F) != 0) {
        // A NID: the value is the data of that subnode; it keeps its type and block offsets.
        out = pst_subnode_data(pc->heap->pst, pc->bidSub, value);
        if (out.bytes != nullptr)
            out.type = type;
        return out;
    }
    if ((value & 0xFFFF) <= 0x1F)
        return out; // an empty HID: the property has no value
    pst_data a = pst_heap_get(pc->heap, value);
    if (a.bytes == nullptr)
        return out;
    out.bytes = copy_bytes(a.bytes, a.length);
    if (out.bytes == nullptr)
        return pst_data{};
    out.length = a.length;
    out.type = type;
    return out;
}

pst_data pst_node_pc_get(pst_handler *h, uint64_t nid, uint32_t id)
{
    pst_pc *pc = pst_pc_open(h, nid);
    pst_data v = pst_pc_get(pc, id);
    pst_pc_free(&pc);
    return v;
}

int pst_pc_value_location(const uint8_t *entry)
{
    if (entry == nullptr)
        return 1;
    if (pst_pc_inline_type(pst_le16(entry)))
        return 1;
    return (pst_le32(entry + 2) & 0x1F) != 0 ? 3 : 2;
}

uint8_t *pst_pc_key_new(uint32_t id)
{
    auto *k = static_cast<uint8_t *>(pst_malloc(2));
    if (k != nullptr) {
        k[0] = (uint8_t)id;
        k[1] = (uint8_t)(id >> 8);
    }
    return k;
}
