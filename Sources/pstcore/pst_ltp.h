// pst_ltp.h: the lists, tables and properties layer on top of the node database (pst_ndb.h):
// the heap-on-node (HN) that splits a node's data into allocations, the B-tree-on-heap (BTH) that
// keeps sorted records in those allocations, the property context (PC: property ID -> value), the
// table context (TC: rows and columns) and the file's name-to-ID map (named properties, IDs from
// 0x8000, found by their LID or their string name).
//
// Every property the system reads comes through pst_pc_get or pst_tc_get as a fresh pst_data the
// caller frees with pst_data_free. Views (pst_heap_get, pst_bth_search) point into a heap's buffer,
// are never freed and live only as long as the heap. Damage gives NULL records or zeroed values.
#pragma once

#include "pst_data.h"
#include "pst_ndb.h"

#include <cstdint>

// A node's data split into allocations.
struct pst_heap {
    pst_data data;    // the node's data from pst_block_read: bytes, per-block offsets and count
    pst_handler *pst; // the file it came from (not owned)
};

// A property context: the heap of a node or subnode whose user root is a BTH of properties.
struct pst_pc {
    pst_heap *heap;   // always present in an open context (owned)
    uint64_t bidData; // block of the node's data
    uint64_t bidSub;  // the node's subnode tree, 0 when none
};

// One column of a table context (TCOLDESC).
struct pst_tc_column_desc {
    uint16_t type;   // property type (full 16 bits)
    uint16_t id;     // property ID
    uint16_t ibData; // offset of the cell in the row, bytes
    uint8_t cbData;  // cell width, bytes
    uint8_t iBit;    // bit in the cell existence bitmap (not used)
};

// A table context.
struct pst_tc {
    pst_heap *heap;              // owned
    uint64_t bidData;            // block of the node's data
    uint64_t bidSub;             // the table's subnode tree, 0 when none
    uint32_t hidRowIndex;        // HID of the row-index BTH
    uint32_t hnidRows;           // row matrix: a HID in the heap, a NID of a subnode, or 0 (no rows)
    uint8_t *tcinfo;             // private copy of TCINFO (owned)
    uint32_t tcinfo_length;      // bytes in tcinfo, at least 22 + 8 x cCols
    uint8_t cCols;               // columns
    uint16_t rgib[4];            // ends of the 4-, 2-, 1-byte cells and of the bitmap; rgib[3] = row width
    pst_tc_column_desc *columns; // cCols decoded column descriptors (owned)
    pst_data rows;               // the row matrix when it lives in a subnode; zeroed when in the heap
};

// The rows of a table in row-ID order.
struct pst_row_index {
    uint32_t count;        // rows
    uint32_t *row_ids;     // owned, count entries; NULL when count is 0
    uint32_t *row_indices; // owned, count entries: the row's position in the row matrix
};

// One string-named property: the name and its NAMEID entry. A table of them ends with an entry
// whose name is NULL.
struct pst_named_string {
    char *name;       // UTF-8 (owned); "Corrupt-String-Table" or "Could-not-convert" when damaged
    pst_nameid entry; // copy of the NAMEID entry
};

// ---- heap-on-node ---------------------------------------------------------------------------

// Opens the heap of block bid; NULL when the block cannot be read. Close with pst_heap_close.
pst_heap *pst_heap_open(pst_handler *h, uint64_t bid);
// Frees the heap and sets *heap to NULL. NULL is accepted.
void pst_heap_close(pst_heap **heap);
// A view of allocation hid: bytes point into the heap; zeroed when the HID does not resolve.
pst_data pst_heap_get(const pst_heap *heap, uint32_t hid);
// hidUserRoot (0 when the first block holds fewer than 12 bytes) and a view of its allocation.
uint32_t pst_heap_user_root_hid(const pst_heap *heap);
pst_data pst_heap_user_root(const pst_heap *heap);

inline uint32_t pst_hid_block_index(uint32_t hid)
{
    return hid >> 16;
}
inline uint32_t pst_hid_make(uint32_t block_index, uint32_t index, uint32_t type)
{
    return (block_index << 16) | ((index & 0x7FF) << 5) | (type & 0x1F);
}

// ---- B-tree-on-heap -------------------------------------------------------------------------

// The BTH header at header_hid (0: the heap's user root). Valid when the allocation holds 8 bytes,
// cbKey is 2, 4, 8 or 16, cbEnt is 1 to 32 and bIdxLevels at most 20.
bool pst_bth_header_valid(const pst_heap *heap, uint32_t header_hid);
uint32_t pst_bth_key_size(const pst_heap *heap, uint32_t header_hid);    // cbKey, 0 when invalid
uint32_t pst_bth_entry_size(const pst_heap *heap, uint32_t header_hid);  // cbEnt, 0 when invalid
uint32_t pst_bth_record_size(const pst_heap *heap, uint32_t header_hid); // cbKey + cbEnt, or 0
// Searches the BTH for key (key_length bytes, which must equal cbKey) and returns a view of the
// record's entry part (cbEnt bytes). start_hid 0 starts at the root with the header's level;
// otherwise the search starts at start_hid at the given level. Zeroed when not found.
pst_data pst_bth_search(const pst_heap *heap, const uint8_t *key, uint32_t key_length, uint32_t start_hid,
                        uint32_t level, uint32_t header_hid);
// The same for an integer key (little-endian, cbKey bytes).
pst_data pst_bth_find(const pst_heap *heap, uint32_t header_hid, uint64_t key);
// Every leaf record (cbKey + cbEnt bytes) in key order, as a NULL-terminated array of pointers
// into one buffer. Free the buffer by freeing the first pointer (when any), then the array.
// NULL when the BTH is invalid or damaged.
uint8_t **pst_bth_records(const pst_heap *heap, uint32_t header_hid);
// Compares two keys of width bytes as unsigned little-endian integers: -1, 0 or 1. Reads exactly
// width bytes of each. A NULL key compares equal.
int pst_bth_key_compare(const uint8_t *a, const uint8_t *b, uint32_t width);

// ---- property context -------------------------------------------------------------------------

// Opens the PC of a node / of subnode nid in the subnode tree at subtree_bid / of subnode nid of
// node node_nid. NULL when missing or unreadable. Free with pst_pc_free.
pst_pc *pst_pc_open(pst_handler *h, uint64_t nid);
pst_pc *pst_pc_open_subnode(pst_handler *h, uint64_t subtree_bid, uint64_t nid);
pst_pc *pst_pc_open_node_subnode(pst_handler *h, uint64_t node_nid, uint64_t nid);
// Opens the PC of a node whose NBT entry the caller holds (its bidData and bidSub).
pst_pc *pst_pc_open_blocks(pst_handler *h, uint64_t bidData, uint64_t bidSub);
void pst_pc_free(pst_pc **pc);
// The value of property id (IDs from 0x8000 are mapped through the name-to-ID map first) as a
// fresh copy with its property type: inline values come back 4 bytes long, heap values as their
// allocation, subnode values as the subnode's data (with its block offsets). Zeroed when absent,
// unreadable, or pc is NULL. Free with pst_data_free.
pst_data pst_pc_get(pst_pc *pc, uint32_t id);
// Open, get, close.
pst_data pst_node_pc_get(pst_handler *h, uint64_t nid, uint32_t id);
// Types a PC keeps in its 4-byte value field: PT_SHORT, PT_LONG, PT_FLOAT, PT_ERROR, PT_BOOLEAN.
bool pst_pc_inline_type(uint16_t type);
// Where a value lives: 1 inline, 2 heap, 3 subnode. For a PC record entry (6 bytes: type, value
// field) / a TC column and cell HNID. A NULL entry gives 1.
int pst_pc_value_location(const uint8_t *entry);
int pst_tc_value_location(const pst_tc_column_desc *column, uint32_t hnid);
// A new 2-byte little-endian key holding a property ID (free with free()), or NULL.
uint8_t *pst_pc_key_new(uint32_t id);

// ---- table context -----------------------------------------------------------------------------

// Opens the TC of a node / of a data block and subnode tree. NULL when missing or damaged (among
// others: a row width of 0 or wider than a data block). Free with pst_tc_free.
pst_tc *pst_tc_open(pst_handler *h, uint64_t nid);
pst_tc *pst_tc_open_blocks(pst_handler *h, uint64_t bidData, uint64_t bidSub);
void pst_tc_free(pst_tc **tc);
// The table's rows in ascending row-ID order. Count 0 and NULL arrays when none or damaged.
pst_row_index pst_tc_row_index(pst_tc *tc);
void pst_tc_row_index_free(pst_row_index *index);
// Cell (row_index, property id) as a fresh copy with the column's type: fixed-size cells (PT_SHORT,
// PT_LONG, PT_FLOAT, PT_DOUBLE, PT_CURRENCY, PT_APPTIME, PT_ERROR, PT_BOOLEAN, PT_I8, PT_SYSTIME)
// cbData bytes wide, others from the heap or a subnode (keeping the column's type). Zeroed when the
// cell is absent (its bit in the row's cell existence bitmap is clear) or damaged.
pst_data pst_tc_get(pst_tc *tc, uint32_t row_index, uint32_t id);
// The same cell without a copy of what lies in the table's own memory: a fixed-size or heap cell
// points into tc (*owned false: valid while tc is open, not to be freed); a value in a subnode is
// read as pst_tc_get reads it (*owned true: free with pst_data_free).
pst_data pst_tc_cell(pst_tc *tc, uint32_t row_index, uint32_t id, bool *owned);
// The same for a row ID (looked up in the row index).
pst_data pst_tc_get_by_row_id(pst_tc *tc, uint32_t row_id, uint32_t id);
// The first column whose property ID is the low 16 bits of id; NULL when none. Points into tc.
const pst_tc_column_desc *pst_tc_column(const pst_tc *tc, uint32_t id);
// Types a TC keeps in the row itself.
bool pst_tc_inline_type(uint16_t type);

// ---- name-to-ID map ----------------------------------------------------------------------------

// Marks a property ID that is already the property-context ID of a named property (0x8000 |
// wPropIdx, as found by name or by property set and LID): pst_nameid_map passes it through.
inline constexpr uint32_t PST_NAMEID_MAPPED = 0x10000;

// Maps a named-property ID: the first numeric NAMEID entry whose dwPropertyID equals id, else the
// first string-named entry with 0x8000 | wPropIdx equal to id, gives 0x8000 | wPropIdx; none
// gives 0. An id carrying PST_NAMEID_MAPPED gives its low 16 bits (0 when below 0x8000).
uint32_t pst_nameid_map(pst_handler *h, uint32_t id);
// The first NAMEID entry with this dwPropertyID, or NULL. Points into the handler.
const pst_nameid *pst_nameid_find(pst_handler *h, uint32_t dwPropertyID);
// Builds the table of string-named properties once (h->named_strings).
void pst_named_strings_build(pst_handler *h);
// The first entry whose name equals name (UTF-8), building the table when needed; NULL when none.
const pst_named_string *pst_named_string_find(pst_handler *h, const char *name);
// Frees one table entry's name and sets it to NULL.
void pst_named_string_free(pst_named_string *entry);
// Prints every NAMEID entry to standard output. Diagnostics.
void pst_nameid_dump(pst_handler *h);
// Every name of the string stream in stream order, converted to UTF-8 ("" when unconvertible),
// as a NULL-terminated array (free with pst_free_string_array); NULL when there is no stream.
char **pst_named_strings_list(pst_handler *h);
