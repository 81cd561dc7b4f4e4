// pst_folder.h: folders of a PST file and the item rows of their contents tables.
//
// A folder is read from its property context (name, container class, counts, code page) and its
// hierarchy and contents tables (the NIDs of its subfolders and messages). On request it also
// carries one summary record per subfolder and one pst_folder_item per message: the data behind
// every item list above the core. Special folders without a container class of their own get
// pseudo classes named after their role ("VELTRANE.IPF.Draft", ...). Item kinds and folder kinds
// are derived from message and container classes here as well.
#pragma once

#include <cstdint>

#include "pst_data.h"
#include "pst_date.h"
#include "pst_ndb.h"

// Open flags of pst_folder_open.
enum : uint32_t {
    PST_FOLDER_SUBFOLDER_ROWS = 1, // fill subfolders[] with one summary record per subfolder
    PST_FOLDER_ITEM_ROWS = 2,      // fill items[] with one row per message
    PST_FOLDER_QUICK = 4,          // skip the contents table: no message NIDs or rows; the message
                                   // count comes from PidTagContentCount instead
};

// Table types of pst_folder_open: which contents table supplies the message NIDs and rows.
enum : uint32_t {
    PST_TABLE_CONTENTS = 14,       // the contents table (NID type 0x0E)
    PST_TABLE_ASSOC_CONTENTS = 15, // the associated contents table (NID type 0x0F)
};

// Folder kinds (pst_folder_handler.kind).
enum : uint16_t {
    PST_FOLDER_KIND_NONE = 256,        // no container class; the record carries a pseudo class
    PST_FOLDER_KIND_CONTACT = 257,     // "IPF.Contact"
    PST_FOLDER_KIND_DISTLIST = 258,    // "IPF.DistList"
    PST_FOLDER_KIND_MAIL = 259,        // any other class, or a class that is not a string
    PST_FOLDER_KIND_APPOINTMENT = 260, // "IPF.Appointment"
    PST_FOLDER_KIND_TASK = 261,        // "IPF.Task"
    PST_FOLDER_KIND_NOTE = 262,        // "IPF.StickyNote"
};

// Item kinds (pst_folder_item.kind, pst_short_msg_handler.kind), from the message class.
enum : uint16_t {
    PST_ITEM_KIND_CONTACT = 1,     // "IPM.Contact"
    PST_ITEM_KIND_DISTLIST = 2,    // "IPM.DistList"
    PST_ITEM_KIND_MAIL = 3,        // anything else, also a missing class
    PST_ITEM_KIND_APPOINTMENT = 4, // "IPM.Appointment"
    PST_ITEM_KIND_TASK = 5,        // "IPM.Task"
    PST_ITEM_KIND_NOTE = 6,        // "IPM.StickyNote"
    PST_ITEM_KIND_JOURNAL = 7,     // "IPM.Activity"
};

// Pseudo container classes of special folders that carry no class of their own.
#define PST_PSEUDO_CLASS_DRAFT "VELTRANE.IPF.Draft"
#define PST_PSEUDO_CLASS_OUTBOX "VELTRANE.IPF.Outbox"
#define PST_PSEUDO_CLASS_SENT "VELTRANE.IPF.Sent"
#define PST_PSEUDO_CLASS_TRASH "VELTRANE.IPF.Trash"
#define PST_PSEUDO_CLASS_UNKNOWN "VELTRANE.IPF.Unknown"

// One row of a folder's contents table. Strings are owned NUL-terminated UTF-8; once the row is
// filled none of them is NULL ("" when the cell is missing or does not decode).
struct pst_folder_item {
    uint32_t nid;               // row ID of the contents table: the message's NID
    char *subject;              // PidTagSubject without its prefix marker; the prefix text stays
    char *sender;               // PidTagSentRepresentingName
    char *to;                   // PidTagDisplayTo
    char *cc;                   // PidTagDisplayCc
    char *bcc;                  // PidTagDisplayBcc
    pst_datetime date;          // submit time, else delivery time, else 1970-01-01 00:00:00
    pst_datetime last_modified; // PidTagLastModificationTime, else 1970-01-01 00:00:00
    uint16_t kind;              // PST_ITEM_KIND_*; 3 (mail) when the class is missing
    char *message_class;        // PidTagMessageClass; "IPM.Note" when missing or unusable
    uint32_t flags;             // PidTagMessageFlags; 0 when missing (0x10: has attachments)
    uint32_t importance;        // PidTagImportance: 0 low, 1 normal, 2 high; 1 when missing
};

// One folder. Owned by the opener and released with pst_folder_free. Subfolder summary records
// (subfolders[]) have the same layout with only the fields listed at pst_folder_open filled.
struct pst_folder_handler {
    uint32_t nid;                      // the folder's NID
    uint32_t hierarchy_table_nid;      // (nid & ~0x1F) | 0x0D
    uint32_t contents_table_nid;       // (nid & ~0x1F) | 0x0E
    uint32_t assoc_contents_table_nid; // (nid & ~0x1F) | 0x0F
    char *name;                        // PidTagDisplayName as UTF-8; never NULL once opened
    uint8_t has_subfolders;            // 1 when the hierarchy table has rows
    uint32_t subfolder_count;          // entries in subfolder_nids
    uint32_t *subfolder_nids;          // row IDs of the hierarchy table in row-ID order, or NULL
    uint32_t message_count;            // entries in message_nids; with PST_FOLDER_QUICK the
                                       // folder's PidTagContentCount instead (and no NIDs)
    uint32_t *message_nids;            // row IDs of the contents table in row-ID order, or NULL
    uint32_t unread_count;             // PidTagContentUnreadCount; 0 when missing
    uint16_t kind;                     // PST_FOLDER_KIND_*
    char *container_class;             // "IPF.Note", ... or a pseudo class; never NULL once opened
    uint8_t subfolders_loaded;         // 1 when subfolders[] is filled
    uint8_t items_loaded;              // 1 when items[] is filled
    uint32_t codepage;                 // code page of the folder's 8-bit strings
    char *charset;                     // MIME name of codepage, "utf-8" when not listed
    pst_folder_handler *subfolders;    // subfolder_count summary records, or NULL
    pst_folder_item *items;            // message_count rows, or NULL
    uint8_t message_count_known;       // 1 when message_count is the table's rows or a stored
                                       // PidTagContentCount; 0 when the count is missing (it reads 0)
    uint8_t subfolders_unreachable;    // 1 when the folder may have subfolders that could not be
                                       // found: its hierarchy table cannot give them (it cannot be
                                       // read, or it is missing where the folder says it has
                                       // subfolders, PidTagSubfolders) and those found by their
                                       // parent (pst_folder_subfolders_by_parent) may not be all,
                                       // or none was found where the folder says it has some
};

// Opens folder `nid` of `pst`. flags: PST_FOLDER_* bits. table_type: PST_TABLE_CONTENTS or
// PST_TABLE_ASSOC_CONTENTS. Returns the record (free with pst_folder_free) or NULL when the
// folder's property context cannot be read, its display name is missing, not a string or does
// not decode, its unread count is present with the wrong type, or the contents table it reads
// cannot be read; also when that is the contents table and it is missing from the node B-tree of
// a normal folder (NID type 0x02) whose PidTagContentCount is above 0: the table is lost, the
// folder not empty. A folder whose hierarchy table cannot be read, or is missing where the folder
// says it has subfolders, gets those that name it as their parent
// (pst_folder_subfolders_by_parent), and subfolders_unreachable where some may still be missing.
// A subfolder summary record carries nid, the table NIDs, name ("" when missing), class and kind,
// has_subfolders (from PidTagSubfolders; subfolder_count is then 1, else 0), message_count and
// unread_count from the row, and the parent's code page and charset; a subfolder found by its
// parent has no row, and its record is filled from its own properties (name "" and the pseudo
// class when they cannot be read).
// Success means no damage was seen, not that every row is as the writer meant it.
pst_folder_handler *pst_folder_open(pst_handler *pst, uint32_t nid, uint32_t flags, uint32_t table_type);
// What can still be read of folder `nid` when its own property context cannot be read
// (pst_folder_open fails): its row in the hierarchy table of folder `parent_nid`, whose 8-bit
// strings read in the code page the row states, else the parent's (none when the parent's
// properties cannot be read either), else the file's, as a subfolder summary record is filled
// (name, class and kind, message_count and message_count_known from PidTagContentCount, unread
// count, has_subfolders), with the subfolder NIDs of the folder's own hierarchy table
// (subfolder_count, subfolder_nids; no rows), or, where that table cannot be read or is missing
// while the row says it has subfolders, those that name it as their parent; and
// subfolders_unreachable. No contents table is read. Returns NULL when the parent's hierarchy
// table cannot be read or has no row `nid`, or memory is short.
pst_folder_handler *pst_folder_open_unread(pst_handler *pst, uint32_t nid, uint32_t parent_nid);
// The subfolders of folder `nid` found without its hierarchy table: the normal folders (NID type
// 0x02; not search folders or other nodes) whose node B-tree entries name it as their parent,
// ascending, as a new array in *nids (free(); NULL when none) with their number in *count.
// *complete is 1 when none can be missing: every part of the node B-tree could be read, or every
// normal-folder NID the parts that could not be read may hold is accounted for (the folder itself,
// the root folder, a folder found in the tree, or a row of a hierarchy table that can be read).
// The node B-tree is walked once per open file, on the first call, and the hierarchy tables are
// read once, on the first call that needs them. Returns false (nothing found) when memory is short.
bool pst_folder_subfolders_by_parent(pst_handler *pst, uint32_t nid, uint32_t *count, uint32_t **nids,
                                     int *complete);
// The NID of the root folder, above the IPM subtree (whose row is in its hierarchy table).
inline constexpr uint32_t PST_ROOT_FOLDER_NID = 0x122;
// pst_folder_open with the contents table.
pst_folder_handler *pst_folder_open_with_flags(pst_handler *pst, uint32_t nid, uint32_t flags);
// pst_folder_open with flags 0 and the contents table.
pst_folder_handler *pst_folder_open_basic(pst_handler *pst, uint32_t nid);

// Opens the folder at `path`, a "/"-separated list of display names below the IPM subtree
// compared without regard to ASCII case: "/" opens the IPM subtree itself, "/Inbox/Work" a
// subfolder of a subfolder. The first matching name wins at each step; a trailing "/" ends the
// walk. Returns NULL when the path does not begin with "/" or a component has no match.
pst_folder_handler *pst_folder_open_path(pst_handler *pst, const char *path);

// A folder's contents table kept open, to read the rows of chosen messages one at a time: only
// the cells of the rows asked for are decoded (pst_folder_open with PST_FOLDER_ITEM_ROWS decodes
// every row at once). It keeps a pointer to pst: close it before the file.
struct pst_folder_rows;
// Opens the contents table of folder `nid`. NULL when the folder cannot be opened (as
// pst_folder_open with PST_FOLDER_QUICK), its contents table exists but cannot be read, or
// memory is short. A folder without a contents table opens with no rows.
pst_folder_rows *pst_folder_rows_open(pst_handler *pst, uint32_t nid);
// Rows of the table (0 for NULL).
uint32_t pst_folder_rows_count(const pst_folder_rows *rows);
// Fills *item with the row of message `nid` as pst_folder_open does (free its strings with
// pst_folder_item_free_strings). Returns 1 when filled, 0 when the table has no row for `nid`
// (or rows is NULL) and -1 when memory is short; *item is then an empty row (pst_folder_item_new).
// Where two rows carry the same row ID, the last one is read.
int pst_folder_rows_read(pst_folder_rows *rows, uint32_t nid, pst_folder_item *item);
// Closes the table and sets *rows to NULL. NULL and a NULL *rows are accepted.
void pst_folder_rows_close(pst_folder_rows **rows);

// Frees the record with every string, array, subfolder record and row, and sets *folder to NULL.
// NULL and a NULL *folder are accepted.
void pst_folder_free(pst_folder_handler **folder);
// Frees the six strings of one row and sets them to NULL.
void pst_folder_item_free_strings(pst_folder_item *item);
// An empty row: strings NULL, both dates zero, kind 0, importance 1.
pst_folder_item pst_folder_item_new(void);

// True when `cls` equals `base` or begins with `base` followed by "." (case-sensitive).
// NULL arguments give false.
bool pst_class_matches(const char *base, const char *cls);
// The item kind (1-7) of a message class; 3 (mail) for NULL or any class not listed.
uint16_t pst_item_kind_from_class(const char *cls);
// The folder kind (257-262) of a container class; 259 (mail) for NULL or any class not listed.
uint16_t pst_folder_kind_from_class(const char *cls);
// The container class of folder `nid` given its PidTagContainerClass value `cls` (zeroed when
// absent), as a new string (free()), or NULL when memory is short. Sets *kind: 256 when absent
// (pseudo class by the special-folder NIDs of pst), the class's kind when it decodes, else 259
// with "IPF.Note". A mail folder that is the drafts folder is "VELTRANE.IPF.Draft".
char *pst_folder_class(pst_handler *pst, uint32_t nid, uint16_t *kind, pst_data cls);

// NID helpers: the NID with its type bits cleared, and the NIDs of a folder's three tables.
uint32_t pst_nid_clear_type(uint32_t nid);
uint32_t pst_hierarchy_table_nid(uint32_t folder_nid);
uint32_t pst_contents_table_nid(uint32_t folder_nid);
uint32_t pst_assoc_contents_table_nid(uint32_t folder_nid);
