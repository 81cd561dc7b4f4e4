// record_names.cpp: named properties looked up by property set and LID.
//
// NAMEID entries carry the index of their property set in bits 1-15 of wGuid: 1 is PS_MAPI, 2 is
// PS_PUBLIC_STRINGS, and n >= 3 is the (n - 3)-th 16-byte GUID of the GUID stream (property
// 0x0002 of the name-to-ID map, NID 0x61).

#include "pst_record_names.h"

#include <cstdlib>
#include <cstring>

#include "pst_data.h"
#include "pst_ltp.h"
#include "pst_message.h"
#include "pst_ndb.h"

namespace
{

// The sets as stored (Windows GUID layout: the first three fields little-endian).
const uint8_t kSetGuids[PST_PSET_COUNT][16] = {
    {0x02, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x03, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x04, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x08, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x0A, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
    {0x0E, 0x20, 0x06, 0x00, 0x00, 0x00, 0x00, 0x00, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46},
};

inline constexpr uint32_t kNameMapNid = 0x61;
inline constexpr uint32_t kGuidStream = 0x0002;

} // namespace

pst_named_ids pst_named_ids_resolve(pst_handler *pst)
{
    pst_named_ids ids{};
    ids.pst = pst;
    if (pst == nullptr || pst->nameids == nullptr)
        return ids;
    pst_data stream = pst_node_pc_get(pst, kNameMapNid, kGuidStream);
    if (stream.bytes != nullptr) {
        const uint64_t count = stream.length / 16;
        for (int s = 0; s < PST_PSET_COUNT; ++s) {
            for (uint64_t i = 0; i < count; ++i) {
                if (memcmp(stream.bytes + i * 16, kSetGuids[s], 16) == 0) {
                    ids.guid_index[s] = (uint32_t)(i + 3); // the first match, as writers list each once
                    break;
                }
            }
        }
    }
    pst_data_free(&stream);
    return ids;
}

uint32_t pst_named_id(const pst_named_ids *ids, pst_property_set set, uint32_t lid)
{
    if (ids == nullptr || ids->pst == nullptr || set >= PST_PSET_COUNT)
        return 0;
    const uint32_t index = ids->guid_index[set];
    const pst_handler *h = ids->pst;
    if (index == 0 || h->nameids == nullptr)
        return 0;
    for (uint32_t i = 0; i < h->nameid_count; ++i) {
        const pst_nameid &e = h->nameids[i];
        if ((e.wGuid & 1) == 0 && (uint32_t)(e.wGuid >> 1) == index && e.dwPropertyID == lid)
            return PST_NAMEID_MAPPED | 0x8000u | e.wPropIdx;
    }
    return 0;
}

void pst_record_read_uint32(pst_msg_handler *m, uint32_t id, uint32_t *out)
{
    if (uint32_t *v = pst_msg_get_uint32(m, id)) {
        *out = *v;
        free(v);
    }
}

void pst_record_read_flag(pst_msg_handler *m, uint32_t id, uint8_t *out)
{
    const int b = pst_msg_get_bool(m, id);
    if (b >= 0)
        *out = (uint8_t)b;
}
