// pst_internal.h: what the files of the node database and LTP layers share and nobody else
// needs: little-endian readers that never read past a buffer, the damage funnel pst_corrupt, the
// on-disk constants of both layouts and the bounded B-tree page cache.
#pragma once

#include "pst_log.h"
#include "pst_ndb.h"

#include <cassert>
#include <cstdint>
#include <cstring>

// Every exit taken because the file is damaged goes through here: one breakpoint catches the
// first sign of damage; file and line name the exit that was taken. Always returns false.
// (__builtin_FILE/__builtin_LINE rather than std::source_location, which clang 14 lacks with
// libstdc++ 12.)
[[nodiscard]] bool pst_corrupt(const char *file = __builtin_FILE(), int line = __builtin_LINE());

// Our own bookkeeping, not the file's claims: asserts in debug builds, recovers in release.
#ifdef NDEBUG
#define PST_NEVER(x) (x)
#else
#define PST_NEVER(x) ((x) ? (assert(!(#x)), true) : false)
#endif

// Little-endian reads from a buffer the caller has already bounds-checked.
inline uint16_t pst_le16(const uint8_t *p)
{
    return (uint16_t)(p[0] | (p[1] << 8));
}
inline uint32_t pst_le32(const uint8_t *p)
{
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}
inline uint64_t pst_le64(const uint8_t *p)
{
    return (uint64_t)pst_le32(p) | ((uint64_t)pst_le32(p + 4) << 32);
}
// A 4- or 8-byte identifier or offset by layout.
inline uint64_t pst_le_id(const uint8_t *p, bool unicode)
{
    return unicode ? pst_le64(p) : pst_le32(p);
}

// True when [offset, offset + n) lies within a buffer of length bytes, computed without overflow.
inline bool pst_span_ok(uint64_t length, uint64_t offset, uint64_t n)
{
    return offset <= length && n <= length - offset;
}

// ---- on-disk constants -------------------------------------------------------------------------
inline constexpr uint32_t kPstHeaderBytes = 564;          // bytes of the header read at open
inline constexpr uint32_t kPstPageBytes = 512;            // a B-tree page
inline constexpr uint32_t kPstMaxBtLevel = 20;            // deepest B-tree page level accepted
inline constexpr uint32_t kPstMaxBlockDataUnicode = 8176; // data bytes of a full block (8192 - trailer)
inline constexpr uint32_t kPstMaxBlockDataAnsi = 8180;

inline uint32_t pst_max_block_data(const pst_handler *h)
{
    return h->unicode ? kPstMaxBlockDataUnicode : kPstMaxBlockDataAnsi;
}

// Raw (undecoded) bytes of one block found in the BBT. Internal blocks are never encoded; data
// blocks are decoded by pst_block_read. Returns false (out zeroed) when missing or unreadable.
struct pst_raw_block {
    pst_bbt_entry entry; // the block's BBT entry
    uint8_t *bytes;      // entry.cb bytes (owned, free()), NULL when entry.cb is 0 and on failure
};
bool pst_raw_block_read(pst_handler *h, uint64_t bid, pst_raw_block *out);

// The page cache (node_btree.cpp). Frees it; NULL accepted.
void pst_page_cache_free(pst_page_cache *cache);

// The folders found by their parents in the NBT (folder.cpp). Frees them; NULL accepted.
void pst_folder_parents_free(pst_folder_parents *parents);

// The read-ahead window of pst_file_read (file_io.cpp). Frees it; NULL accepted.
void pst_read_window_free(pst_read_window *w);

// The name-to-ID map's lookup index (name_map.cpp): built from h->nameids at open (left NULL when
// memory is short; lookups then scan the entries), freed by pst_close.
void pst_nameid_index_build(pst_handler *h);
void pst_nameid_index_free(pst_nameid_index *index);
