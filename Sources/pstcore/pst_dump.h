// pst_dump.h: developer dumps of the core. Functions that print the structures of a PST file
// (B-trees, property and table contexts, folders, messages, MIME parts, dates, time zones, NIDs,
// hex), the canonical property names they use, a few file and text helpers, and an empty debug
// hook. Nothing in the application calls them; pstdump --dump exposes them.
//
// Every dump writes to the stream it is given (pstdump passes stdout). The dumps read what they
// show through the ordinary readers of the core, so a damaged file prints less, never crashes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "pst_data.h"
#include "pst_date.h"

struct pst_handler;
struct pst_msg_handler;
struct pst_timezone_struct;
struct pst_tzdefinition;

// Empty hook with one pointer argument; a place for a breakpoint. Has no effect.
void pst_debug_hook(const void *p);

// The canonical name of a tagged property ID ("PidTagSubject", ...), "UNKNOWN" for IDs not in the
// table (the table holds the commonly met properties).
const char *pst_tag_name(uint32_t id);

// "PART_TEXT", "PART_MULTIPART_RELATED", "PART_MULTIPART_MIXED", "PART_MULTIPART_ALTERNATE",
// "PART_ATTACHMENT_INLINE", "PART_ATTACHMENT_NON_INLINE", "PART_RFC822" for kinds 1-7;
// "PART_UNKNOWN" otherwise.
const char *pst_part_kind_name(uint32_t kind);

// ---- dumps -----------------------------------------------------------------------------------

// Columns of a table context, one "0x%04x - 0x%04x - %s\n" line (ID, type, name) each.
void pst_dump_tc_columns(FILE *out, pst_handler *pst, uint64_t bid_data, uint64_t bid_sub);
void pst_dump_node_tc_columns(FILE *out, pst_handler *pst, uint32_t nid);
// Properties of a property context: "0x%04x - 0x%04x 0x%08x - %s\n" (ID, type, raw value field,
// name). pst_dump_pc_values ends each line with " - " and the string value on a line of its own.
void pst_dump_pc(FILE *out, pst_handler *pst, uint32_t nid);
void pst_dump_subnode_pc(FILE *out, pst_handler *pst, uint32_t node_nid, uint32_t subnode_nid);
void pst_dump_pc_values(FILE *out, pst_handler *pst, uint32_t nid);

// Tree types of pst_dump_btree.
enum : uint8_t { PST_DUMP_BBT = 0x80, PST_DUMP_NBT = 0x81 };
// An indented walk of the block (0x80) or node (0x81) B-tree from the page at offset (0: root).
void pst_dump_btree(FILE *out, pst_handler *pst, uint8_t tree_type, uint64_t offset);

// The folder tree below folder nid (0: the IPM subtree): "%s (%i)\n" per folder (name, message
// count), children indented by 4 more.
void pst_dump_folder_tree(FILE *out, pst_handler *pst, uint32_t nid, int indent);
// The same with one line per message (number, NID, date, subject) and its header fields.
void pst_dump_folder_messages(FILE *out, pst_handler *pst, uint32_t nid, int indent);
// The same with per message its RFC 822 size, which bodies exist, and its body structure.
void pst_dump_folder_bodies(FILE *out, pst_handler *pst, uint32_t nid, int indent);

void pst_dump_datetime(FILE *out, pst_datetime d, uint16_t milliseconds);
// Hex and text, 16 bytes a line, offsets first; a blank line at the end.
void pst_dump_hex(FILE *out, const uint8_t *bytes, size_t n);
void pst_dump_timezone(FILE *out, const char *label, const pst_timezone_struct *tz);
void pst_dump_tzdefinition(FILE *out, const pst_tzdefinition *tz);
void pst_dump_nid(FILE *out, uint32_t nid);

// One text with the header, text and body of msg and, per MIME part, its MIME header and body
// (and the header and text of embedded messages); long bodies shortened. New string (free()).
char *pst_dump_fetch(pst_msg_handler *msg);

// ---- helpers of the dumps ----------------------------------------------------------------------

// A loaded message's MIME parts flattened, with dotted IDs ("2", "2.1" ...) through embedded
// messages.
struct pst_part_entry {
    char *id;                 // owned
    uint8_t kind;             // part kind of the part table
    pst_msg_handler *message; // the message that holds the part (not owned)
    uint16_t index;           // the part's index in that message's part table
};
struct pst_part_list {
    uint32_t count;
    pst_part_entry *entries; // owned
};
pst_part_list pst_part_list_make(pst_msg_handler *msg);
bool pst_part_list_append(pst_part_list *list, const char *id, uint8_t kind, pst_msg_handler *m,
                          uint16_t index);
void pst_part_list_free(pst_part_list *list);

// a followed by b; a is freed. NULL on failure (a is then freed too).
char *pst_strcat_free(char *a, const char *b);
// A copy of text; above 4000 characters its first 2000, CR LF, "...", CR LF and its last 2000.
char *pst_text_shorten(const char *text, size_t n);
// Cuts the first line (ending at CR LF or LF) off *buffer: returns it as a new string and
// advances *buffer and shortens *remaining past it. NULL when nothing remains.
char *pst_next_line(const char **buffer, size_t *remaining);
// A whole file read into a pst_data (empty on failure or above the allocation cap).
pst_data pst_file_read_all(const char *path);
// Writes n bytes to path (created or truncated), prints "bytes written = %zu\n" to out; returns 0,
// or 1 when the file cannot be opened or written.
int pst_file_write_all(FILE *out, const char *path, const uint8_t *bytes, size_t n);
// The second 32-bit little-endian value of the 32 bytes at offset of the file; 0 when unreadable.
uint32_t pst_read_u32_at(pst_handler *pst, uint64_t offset);
