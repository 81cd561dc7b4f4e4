// pst_record_names.h: named properties of the item records, found by property set and LID.
//
// A LID names a property only together with its property set: one file may hold the same LID in
// several sets. The record readers resolve the sets they use once per record (one read of the
// name-to-ID map's GUID stream) and then look each LID up in its own set. The ID returned carries
// PST_NAMEID_MAPPED, so the typed getters of the full message read that very property.
#pragma once

#include <cstdint>

struct pst_handler;
struct pst_msg_handler;

// The property sets the item records read.
enum pst_property_set : uint8_t {
    PST_PSET_APPOINTMENT, // {00062002-0000-0000-C000-000000000046}
    PST_PSET_TASK,        // {00062003-0000-0000-C000-000000000046}
    PST_PSET_ADDRESS,     // {00062004-0000-0000-C000-000000000046}
    PST_PSET_COMMON,      // {00062008-0000-0000-C000-000000000046}
    PST_PSET_LOG,         // {0006200A-0000-0000-C000-000000000046}
    PST_PSET_NOTE,        // {0006200E-0000-0000-C000-000000000046}
    PST_PSET_COUNT,
};

// The GUID indexes (wGuid >> 1 of a NAMEID entry) of the sets in one file; 0 for a set the file
// does not list.
struct pst_named_ids {
    pst_handler *pst;
    uint32_t guid_index[PST_PSET_COUNT];
};

// Resolves the sets of pst's name-to-ID map (reads its GUID stream once).
pst_named_ids pst_named_ids_resolve(pst_handler *pst);
// The property ID of (set, lid) marked with PST_NAMEID_MAPPED, ready for the message getters;
// 0 (absent) when the file has no such named property.
uint32_t pst_named_id(const pst_named_ids *ids, pst_property_set set, uint32_t lid);

// Record fields that keep their default unless the message holds the property with the right
// type: *out is set to the property's value when there is one, and left alone otherwise.
void pst_record_read_uint32(pst_msg_handler *m, uint32_t id, uint32_t *out);
void pst_record_read_flag(pst_msg_handler *m, uint32_t id, uint8_t *out);
