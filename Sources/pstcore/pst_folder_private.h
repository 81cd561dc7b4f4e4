// pst_folder_private.h: helpers shared by the record readers of the core (folders, message
// summaries, full messages, attachments); not part of the public interface. They read single
// property values the way the readers need: presence, 32-bit integers, strings decoded in a
// given charset, the subject prefix marker, the charset name of a code page.
#pragma once

#include <cstdint>

#include "pst_data.h"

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

// The code page a message's own 8-bit strings are stored in: its PidTagMessageCodepage (when
// has_message), else its PidTagInternetCodepage when not 0, else the file's default code page;
// but in an ANSI file a message with neither reads as 1252, as its Internet code page does.
uint32_t pst_message_stored_codepage(bool ansi, uint32_t default_codepage, bool has_message, uint32_t message,
                                     uint32_t internet);

// The code page a message's 8-bit strings are read in, from the one they are stored in: in an ANSI
// file, which cannot hold UTF-16, UTF-7 or unlabelled UTF-8 strings, 1200, 1201, 4094, 65000 and
// 65001 read as 1252.
uint32_t pst_message_string_codepage(bool ansi, uint32_t stored);

// A message's string (its subject, or a text of its list row) as new UTF-8 text, as
// pst_decode_string gives it with `charset`; but an 8-bit string of a message of an ANSI file
// stored in code page 65001 reads as UTF-8 when its bytes are UTF-8 (else in `charset`).
char *pst_decode_message_string(pst_data v, const char *charset, bool ansi, uint32_t stored);
