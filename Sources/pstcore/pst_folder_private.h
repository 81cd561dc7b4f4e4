// pst_folder_private.h: helpers shared by the record readers of the core (folders, message
// summaries, full messages, attachments); not part of the public interface. They read single
// property values the way the readers need: presence, 32-bit integers, strings decoded in a
// given charset, the subject prefix marker, the charset name of a code page.
#pragma once

#include <cstdint>

#include "pst_data.h"

struct pst_handler;
struct pst_pc;

// A new copy of s made with pst_malloc (free()); NULL for NULL s or when memory is short.
char *pst_strdup(const char *s);

// True when the value is present: it has a type or bytes. A zeroed pst_data is absent.
bool pst_value_present(const pst_data &v);

// The first four bytes of v as a little-endian integer. The caller has checked
// pst_value_is_int32 (or otherwise that v holds at least 4 bytes).
uint32_t pst_read_u32(const pst_data &v);

// A string value as new UTF-8 text (free()): PT_UNICODE from UTF-16LE, PT_STRING8 from `charset`
// (NULL means "iso-8859-1"; the value's own charset is ignored). A string value with no bytes is
// "". NULL when v is not a string, the text does not convert, or memory is short.
char *pst_decode_string(pst_data v, const char *charset);

// A view of a subject value without its prefix marker: a PT_UNICODE value of more than 3 bytes
// starting with U+0001 loses its first two UTF-16 units, a PT_STRING8 value of more than 1 byte
// starting with 0x01 loses its first two bytes. The view shares v's bytes; never free it.
pst_data pst_strip_subject_prefix(pst_data v);

// The charset name (lower-case MIME name column of the code-page table) of a code page as a new
// string (free()), "utf-8" when the code page is not listed. NULL when memory is short.
char *pst_codepage_charset(uint32_t codepage);

// The code page 8-bit strings are read in: an ANSI file cannot hold UTF-16 strings, so in an ANSI
// file the code pages 1200 and 1201 (UTF-16) are read as 1252.
uint32_t pst_effective_codepage(bool ansi, uint32_t codepage);

// True for the code pages of 16- or 32-bit text and UTF-7 (1200, 1201, 12000, 12001, 65000):
// 8-bit text is never in them.
bool pst_codepage_is_wide(uint32_t codepage);

// The code pages a message's 8-bit strings may be written in, as far as the file says.
struct PstStringCodepages {
    bool has_message = false; // PidTagMessageCodepage is present
    uint32_t message = 0;     // PidTagMessageCodepage
    uint32_t internet = 0;    // PidTagInternetCodepage; 0 when absent
    uint32_t folder = 0;      // PidTagMessageCodepage of the message's folder, for a message that
                              // states neither code page itself (pst_message_states_codepage); else 0
};

// True when a message names the code page of its 8-bit strings itself in its PidTagMessageCodepage
// or its PidTagInternetCodepage (a code page that is not 0, and in a Unicode file not one of 16-
// or 32-bit text or UTF-7). Only for a message that does not is its folder's code page looked up.
bool pst_message_states_codepage(bool ansi, bool has_message, uint32_t message, uint32_t internet);

// How 8-bit strings are read: the code page that names them (for the records' code-page fields)
// and the charset they are decoded with, a converter name of the code-page table or
// PST_CHARSET_UTF8_ELSE_CP1252 (static text; never free it).
struct PstStringReading {
    uint32_t codepage;
    const char *charset;
};

// The reading of a message's 8-bit strings (subject, sender, recipients, list row, attachment
// names, multi-valued strings alike): the first of PidTagMessageCodepage, the Internet code page
// and the folder's that is not 0; with none, the file's default: cp1252 in an ANSI file, "UTF-8,
// else cp1252" in a Unicode file. In an ANSI file 1200, 1201, 4094 and 65000 read as 1252 and
// 65001 as "UTF-8, else cp1252" (code page 1252); in a Unicode file the code pages of 16- or
// 32-bit text and UTF-7, which never hold 8-bit strings, are passed over. A code page the table
// does not list reads as "UTF-8, else cp1252". Folders read their own strings by the same rule,
// with their own PidTagMessageCodepage as the message's.
PstStringReading pst_string_reading(bool ansi, const PstStringCodepages &codepages);

// The PidTagMessageCodepage a folder states; 0 when it states none or cannot be read. The last
// folder asked about is kept with the file (pst_handler::stated_codepage_folder), so asking for
// each message of one folder opens the folder once.
uint32_t pst_folder_stated_codepage(pst_handler *pst, uint32_t folder_nid);

// The code pages of a message: its own PidTagMessageCodepage (has_message, message) and
// PidTagInternetCodepage (internet, 0 when absent), and, only for a message that states neither
// (pst_message_states_codepage), the one its folder states. parent_nid: the nidParent of its node
// B-tree entry; a folder is asked only when that is a normal folder (NID type 0x02), so 0 (an
// embedded message) asks none.
PstStringCodepages pst_message_codepages(pst_handler *pst, bool has_message, uint32_t message,
                                         uint32_t internet, uint32_t parent_nid);

// pst_message_codepages of the code-page properties of the property context pc. False when one of
// them is present with the wrong type (*out is then left as it was).
bool pst_pc_codepages(pst_handler *pst, pst_pc *pc, uint32_t parent_nid, PstStringCodepages *out);

// The reading of the 8-bit strings of the node whose property context is pc (pst_pc_codepages;
// parent_nid as there). A new string (free()), NULL when a code-page property has the wrong type
// or memory is short.
char *pst_node_strings_charset(pst_handler *pst, pst_pc *pc, uint32_t parent_nid);
