// pst_ndb.h: the node database layer, the bottom of the core. Opens a PST file read-only, decodes
// its header, searches the node B-tree (NBT: node ID -> data block and subnode tree) and the
// block B-tree (BBT: block ID -> file offset and size), reads and decodes blocks (including the
// XBLOCK/XXBLOCK data trees) and walks the SLBLOCK/SIBLOCK subnode trees. Owns pst_handler, the
// record of one open file that every other core call receives.
//
// Both layouts are read: ANSI (wVer 14 or 15, 32-bit identifiers and offsets) and Unicode (64-bit).
// The 4 KiB-page layout (wVer 36) is refused at open. Every byte comes from the file through
// pst_file_read, which uses pread(2) (or the reader a test puts in its place, pst_file_reader):
// there is no shared file position, and the core never writes.
//
// Every value read from the file is treated as hostile: a damaged file gives NULL records or
// zeroed pst_data, never a crash, a hang or an allocation beyond pst_malloc's cap. Success only
// means that no damage was seen, not that the bytes are what the writer meant.
//
// The core has no threads and no locks: every call that reads a file runs under the facade's
// process-wide lock. The load-cancel tokens and flags below are the only state touched from
// other threads.
#pragma once

#include "pst_data.h"

#include <atomic>
#include <cstdint>

struct pst_named_string; // pst_ltp.h
struct pst_page_cache;   // private: a bounded cache of B-tree pages (node_btree.cpp)
struct pst_nameid_index; // private: the name-to-ID map indexed for lookups (name_map.cpp)
struct pst_read_window;  // private: the read-ahead window of pst_file_read (file_io.cpp)
struct pst_file_reader;  // what reads the bytes of a file (see "the reader" below)

struct pst_folder_parents; // private: folders found by their parents in the NBT (folder.cpp)

// One entry of the name-to-ID map (the file's NAMEID records, 8 bytes on disk, little-endian).
struct pst_nameid {
    uint32_t dwPropertyID; // LID of a numeric name, or byte offset of a string name in the stream
    uint16_t wGuid;        // bit 0 (N): 1 for a string name; bits 1-15: GUID index (not read)
    uint16_t wPropIdx;     // the named property's ID is 0x8000 + wPropIdx
};

// The open file. Owned by the caller of pst_open, released only by pst_close.
struct pst_handler {
    int fd;                     // read-only descriptor; -1 when not open
    uint8_t *header;            // the first 564 bytes of the file (owned)
    char *display_name;         // UTF-8 display name of the store, or "NONAME_FOUND" (owned)
    uint8_t *record_key;        // the store record key, NUL-terminated copy, or "XXXXXXXX" (owned)
    uint32_t record_key_length; // bytes in record_key without the NUL; 0 with the placeholder
    uint32_t ipm_subtree_nid;   // NID of the IPM subtree (top of the visible folders)
    uint32_t default_codepage;  // 28591 for an ANSI file, 65001 for a Unicode file
    char *subject_override;     // NULL after open and never set by the core (owned when set)
    uint64_t file_size;         // bytes, measured at open
    uint64_t read_errors;       // reads inside file_size that failed or came back short since open:
                                // the file shrank or the disk failed; 0 while all went well
    pst_nameid *nameids;        // the name-to-ID map (owned), NULL when the file has none
    uint32_t nameid_count;      // entries in nameids
    uint32_t sent_items_nid;    // special folders: NIDs, 0 when the store does not name them
    uint32_t deleted_items_nid;
    uint32_t outbox_nid;
    uint32_t drafts_nid;
    uint32_t contacts_nid;
    uint32_t calendar_nid;
    uint32_t valid_folder_mask;      // 255 unless the store says otherwise
    pst_named_string *named_strings; // string-named properties, built on first use; NULL before;
                                     // ends with an entry whose name is NULL (owned)
    char *path;                      // copy of the path given to pst_open (owned)

    // Layout, decoded from the header at open.
    uint8_t unicode;                // 1: Unicode layout (64-bit ids); 0: ANSI layout (32-bit ids)
    uint8_t crypt_method;           // bCryptMethod: 0 none, 1 permutation, 2 cyclic (others read as 0)
    uint64_t nbt_root;              // file offset of the NBT root page
    uint64_t bbt_root;              // file offset of the BBT root page
    pst_page_cache *page_cache;     // private, bounded (at most 128 KiB); NULL when none
    pst_nameid_index *nameid_index; // private, built at open from nameids; NULL when none
    pst_read_window *read_window;   // private: 4 x 32 KiB, made on the first small read; NULL before
    const pst_file_reader *reader;  // what reads this file's bytes (not owned); NULL: the
                                    // process-wide reader (pst_file_reader_swap), by default pread(2)

    // Private: the folders named by their parents in the NBT, made on first need (folder.cpp);
    // NULL before.
    pst_folder_parents *folder_parents;
    // Private: the code page the folder last asked about states (pst_folder_stated_codepage,
    // folder.cpp), so that the messages of one folder do not each open it; folder 0: none yet.
    uint32_t stated_codepage_folder;
    uint32_t stated_codepage;
};

// A node of the NBT, widened to 64 bits whatever the layout.
struct pst_nbt_entry {
    uint64_t nid;       // node ID (32 bits in both layouts)
    uint64_t bidData;   // block holding the node's data
    uint64_t bidSub;    // subnode tree (an SLBLOCK or SIBLOCK), 0 when none
    uint32_t nidParent; // parent folder's NID, 0 when none
};

// A block of the BBT, widened to 64 bits whatever the layout.
struct pst_bbt_entry {
    uint64_t bid;  // block ID as stored (bit 1 set: internal block)
    uint64_t ib;   // file offset of the block
    uint16_t cb;   // bytes of data in the block (without trailer or padding)
    uint16_t cRef; // reference count
};

// One entry of a subnode tree (SLBLOCK), widened to 64 bits; all zero when not found.
struct pst_subnode_entry {
    uint64_t nid;     // subnode NID (upper half zero)
    uint64_t bidData; // block of the subnode's data
    uint64_t bidSub;  // the subnode's own subnode tree, 0 when none
};

// A counted list of subnode entries (owned by the caller; free with pst_subnode_list_free).
struct pst_subnode_list {
    uint32_t count;             // entries in the array
    pst_subnode_entry *entries; // owned, NULL when count is 0
};

// Tree types (the ptype of a B-tree page).
enum : uint8_t { PST_BTREE_BBT = 0x80, PST_BTREE_NBT = 0x81 };

// ---- cancelling a load ----------------------------------------------------------------------
// Two ways to stop a long load (a message with its attachments) part way, both seen at the next
// read through pst_file_read, which then refuses the read: the load fails quietly (NULL record,
// or a message without its remaining attachments).
//
// Per request (what the layers above use): each cancelable request owns a pst_cancel_token. The
// thread that runs the request makes the token current for itself around its core call
// (pst_cancel_token_swap); any thread may then set the token's `requested`. Only reads made on
// the thread whose current token it is see that request, so cancelling one request never fails
// a load of another thread, and a load already running (inside the caller's lock) stops at its
// next block read.
struct pst_cancel_token {
    std::atomic<int> requested{0}; // set to 1 by whoever cancels (any thread); the core only reads it
    std::atomic<int> cancelled{0}; // set to 1 by pst_file_read when it refused a read for the token
};
// Makes `token` (NULL for none) the calling thread's current token; returns the one it replaces,
// which the caller puts back when its call is done.
pst_cancel_token *pst_cancel_token_swap(pst_cancel_token *token);
// The calling thread's current token, or NULL.
pst_cancel_token *pst_cancel_token_current(void);

// Process-wide (older form, kept for callers that pass no token): pst_load_cancelable and
// pst_load_cancel_requested are set and cleared by the caller (any thread); while both are
// non-zero, pst_file_read refuses every read on every thread and sets pst_load_cancelled to 1.
extern std::atomic<int> pst_load_cancelable;
extern std::atomic<int> pst_load_cancel_requested;
extern std::atomic<int> pst_load_cancelled;

// How many reads the calling thread has had refused for a cancel (either way) or failed inside
// the file's size at open (an I/O error, the file cut short under the reader) since it began; a
// read past that size (a damaged pointer) is not counted. A caller that keeps what it read
// compares the count before and after: a change means the result is not what the file holds, and
// a later read may give more.
uint64_t pst_thread_read_failures(void);

// True when the calling thread's load was cancelled by either way: its current token refused a
// read, or the process-wide flags say cancelable and cancelled.
bool pst_load_was_cancelled(void);

// ---- opening and closing -------------------------------------------------------------------------

// True when the n bytes begin as every PST file does (dwMagic "!BDN"): a quick look at a file's
// first bytes, to tell a file of another kind from a damaged PST file.
inline bool pst_has_magic(const uint8_t *bytes, uint64_t n)
{
    return n >= 4 && bytes[0] == '!' && bytes[1] == 'B' && bytes[2] == 'D' && bytes[3] == 'N';
}

// Opens the PST file at path read-only, reads its header, the message store's properties (display
// name, record key, IPM subtree and special folders), the name-to-ID map and the root folder's
// contacts and calendar folders. Returns NULL (everything released) for a NULL path, a file that
// cannot be opened, fewer than 564 bytes, a wrong magic, the unsupported 4 KiB-page layout, no
// store property context, no IPM subtree entry ID, or a mistyped display name or record key.
pst_handler *pst_open(const char *path);
// Releases everything of the handler and sets *handler to NULL. NULL and *NULL are accepted.
void pst_close(pst_handler **handler);

// dwCRCPartial read now from offset 4 of the file; 0 when the handler is missing or the read fails.
uint32_t pst_header_crc(pst_handler *h);

// ---- the reader ---------------------------------------------------------------------------------
// What pst_file_read calls to get bytes from the disk: pread(2) on the handler's descriptor unless
// a reader is set, for one file (pst_handler::reader, after pst_open) or for every file
// (pst_file_reader_swap, which reaches the reads of pst_open too). A reader is the seam for a
// double of the disk in tests: one that refuses chosen bytes with EIO as a bad sector does, or that
// acts when it reads a chosen text. It answers as pread(2) does: the bytes read (fewer only at the
// end of the file), 0 at the end, -1 with errno set on failure. It is called under the caller's
// lock, from any thread that reads a file, and must outlive every read that may use it.
struct pst_file_reader {
    int64_t (*read)(void *context, int fd, void *buffer, uint64_t length, uint64_t offset);
    void *context; // handed to read as is
};
// Makes `reader` (NULL: pread(2)) the reader of every file whose handler sets none, files opened
// already included, from the next read on; returns the one it replaces. Any thread.
const pst_file_reader *pst_file_reader_swap(const pst_file_reader *reader);

// ---- reading ----------------------------------------------------------------------------------

// Reads length bytes at offset into buffer (the one door to the disk). Returns 1 when every byte
// was read, 0 otherwise (short file, I/O error, or a cancelled load: see "cancelling a load").
// A failed read that lies inside the file's size at open counts in h->read_errors. Small reads
// are served from read-ahead windows; bytes the disk refuses fail only the reads that ask for
// them, never their neighbours in the same window.
int pst_file_read(pst_handler *h, uint64_t offset, uint64_t length, void *buffer);
// 1 when offset is not beyond the file size measured at open.
int pst_offset_in_file(pst_handler *h, uint64_t offset);

// ---- B-trees --------------------------------------------------------------------------------

// Looks a node up in the NBT / a block up in the BBT (bit 0 of the BID is ignored). Fill *out and
// return true when found; false (and *out zeroed) when missing or the tree is damaged.
bool pst_nbt_get(pst_handler *h, uint64_t nid, pst_nbt_entry *out);
bool pst_bbt_get(pst_handler *h, uint64_t bid, pst_bbt_entry *out);
// The same, as a new record (free with free()), or NULL.
pst_nbt_entry *pst_nbt_lookup(pst_handler *h, uint64_t nid);
pst_bbt_entry *pst_bbt_lookup(pst_handler *h, uint64_t bid);
// bidData of a node, 0 when the NID is not in the NBT.
uint64_t pst_bid_for_nid(pst_handler *h, uint64_t nid);
// Every entry of the NBT, for the rare questions a lookup by key cannot answer (which nodes name a
// given parent). pst_nbt_walk calls entry(context, e) for each leaf entry in key order, and
// lost(context, lo, hi) for each range of keys [lo, hi) of the tree that could not be read: a page
// that cannot be read or fails its checks, an intermediate page whose keys are out of order, or
// pages beyond the walk's bound (hi is UINT64_MAX at the end of the key space). An entry outside
// the key range its page lies in is passed over, as a lookup would never find it. Either callback
// stops the walk by returning false. Levels must strictly decrease on the way down, so the walk
// cannot loop, and it reads at most (file size / 512 + 1) pages and never more than 2^21 (1 GiB),
// which no sound file needs; the pages it does not read are lost. Reads through the page cache.
struct pst_nbt_visitor {
    bool (*entry)(void *context, const pst_nbt_entry *entry);
    bool (*lost)(void *context, uint64_t lo, uint64_t hi);
    void *context;
};
void pst_nbt_walk(pst_handler *h, const pst_nbt_visitor *visitor);
// The first key of a tree's root page (PST_BTREE_NBT or PST_BTREE_BBT), 0 when unreadable.
uint64_t pst_btree_first_key(pst_handler *h, uint8_t tree_type);
// 1 when the root page of the tree passes the page checks, 0 otherwise.
int pst_nbt_page_valid(pst_handler *h);
int pst_bbt_page_valid(pst_handler *h);

// ---- blocks ---------------------------------------------------------------------------------

// Returns block bid's decoded data: a data block as is; an XBLOCK or XXBLOCK joined into one
// buffer of lcbTotal bytes with the start offset of each data block in offsets (count = number
// of data blocks). A zeroed pst_data for bid 0, a missing block, a subnode block, any damage or a
// cancelled load. Free with pst_data_free. Type 0, no charset.
pst_data pst_block_read(pst_handler *h, uint64_t bid);
// The data of a node (its bidData through pst_block_read); zeroed when missing.
pst_data pst_node_data(pst_handler *h, uint64_t nid);
// Bytes a block of cb data bytes occupies on disk: cb plus the trailer (16 Unicode, 12 ANSI),
// rounded up to a multiple of 64.
uint64_t pst_block_disk_size(pst_handler *h, uint64_t cb);
// 8 bytes at the entry's offset in *out; false when unreadable.
bool pst_block_first_bytes(pst_handler *h, const pst_bbt_entry *entry, uint8_t out[8]);
// The kind of the block at a file offset (reads 32 bytes): 1 XBLOCK, 2 XXBLOCK, 3 SIBLOCK,
// 4 anything else, 255 when unreadable. Diagnostics only.
int pst_block_kind(pst_handler *h, uint64_t offset);

// The 768-byte substitution table of the two encodings: bytes 0-255 encode (permutation),
// 256-511 the middle table of the cyclic encoding (its own inverse), 512-767 decode (the inverse
// of the first part).
extern const uint8_t pst_crypt_table[768];
// Decodes n bytes in place: permutation (every byte through the decode table) / cyclic, keyed by
// the low 32 bits of the block's BID. The cyclic transform is its own inverse.
void pst_decode_permute(uint8_t *bytes, uint64_t n);
void pst_decode_cyclic(uint8_t *bytes, uint64_t n, uint32_t key);
// Encodes n bytes in place with the permutation (the inverse of pst_decode_permute).
void pst_encode_permute(uint8_t *bytes, uint64_t n);

// ---- subnode trees ----------------------------------------------------------------------------

// Finds subnode nid in the subnode tree whose top block is bid. All zero when not found or damaged.
pst_subnode_entry pst_subnode_find(pst_handler *h, uint64_t bid, uint64_t nid);
// The decoded data of that subnode (pst_block_read of its bidData); zeroed when missing.
pst_data pst_subnode_data(pst_handler *h, uint64_t bid, uint64_t nid);
// The same, starting from the bidSub of node node_nid (looked up in the NBT).
pst_subnode_entry pst_node_subnode_find(pst_handler *h, uint64_t node_nid, uint64_t nid);
pst_data pst_node_subnode_data(pst_handler *h, uint64_t node_nid, uint64_t nid);
// Every subnode of the tree at bid whose NID type (low five bits) is nid_type, in tree order.
// Count 0 and NULL entries when none or on any failure. Free with pst_subnode_list_free.
pst_subnode_list pst_subnodes_of_type(pst_handler *h, uint64_t bid, uint32_t nid_type);
// Frees the entries and sets count 0 and entries NULL. NULL is accepted.
void pst_subnode_list_free(pst_subnode_list *list);
// A zeroed entry.
pst_subnode_entry pst_subnode_entry_new(void);

// ---- small helpers --------------------------------------------------------------------------
inline uint32_t pst_nid_type(uint64_t nid)
{
    return (uint32_t)(nid & 0x1F);
}
inline uint32_t pst_nid_index(uint64_t nid)
{
    return (uint32_t)((nid & 0xFFFF) >> 5);
}

// Empty hooks around the system's RTF and XML conversions; they do nothing.
void pst_conversion_hook_begin(int unused);
void pst_conversion_hook_end(int unused);
