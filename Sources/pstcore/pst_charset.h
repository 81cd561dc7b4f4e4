// pst_charset.h: Windows code pages and the conversion of stored text to UTF-8.
//
// Every text the core hands upward is UTF-8. Unicode stores hold UTF-16LE; ANSI stores and
// PT_STRING8 values hold 8-bit text in a Windows code page. The code-page table maps each code
// page to a MIME name and a converter name. Conversions run through glibc iconv (the default) or
// ICU (when the configuration asks for it, read at every conversion; see pst_config.h).
#pragma once

#include "pst_data.h"

// One entry of the code-page table. The end entry has code page 0 and empty names.
struct pst_codepage {
    uint32_t codepage;          // Windows code page number; 0 for the end entry
    const char *mime_name;      // e.g. "cp1252"; "" for the end entry
    const char *converter_name; // e.g. "CP1252"; "" for the end entry
};

// The table: 77 entries, the last being the end entry. Static; never freed.
const pst_codepage *pst_codepage_table(void);
// The first entry with this code page, or the end entry when it is not listed.
pst_codepage pst_codepage_lookup(uint32_t codepage);
// New strings (free()) with the converter / MIME name of a code page, "utf-8" when not listed.
// Pass the folder's code page. NULL only when out of memory.
char *pst_folder_converter_name(uint32_t codepage);
char *pst_folder_mime_name(uint32_t codepage);

// The name of the core's reading of 8-bit text that may or may not be UTF-8: UTF-8 when the
// bytes are well-formed UTF-8, else cp1252. Text whose code page says UTF-8 in an ANSI file reads
// so (such files hold cp1252 text under that code page too), and so does text without any code
// page in a Unicode file. Every function below takes it as a charset name; it is no MIME name
// and never labels text.
#define PST_CHARSET_UTF8_ELSE_CP1252 "x-pst-utf-8-else-cp1252"

// Results below are pst_data records holding NUL-terminated UTF-8: length counts the NUL, no
// type, no offsets, charset "utf-8" (except where stated). A failed conversion gives a zeroed
// record. Free with pst_data_free. Input lengths above the core's allocation cap give a zeroed
// record. Each invalid or undefined input sequence becomes one U+FFFD; conversion goes on after
// it. Both back ends read the Windows code pages with the Windows tables and give the same text.

// UTF-16LE (surrogate pairs joined) to UTF-8 through the configured back end.
pst_data pst_utf16le_to_utf8(uint64_t n, const uint8_t *bytes);
// 8-bit text of source.bytes/source.length in charset to UTF-8 through the configured back end.
// A NULL charset gives a zeroed record. With ICU, "" gives pst_data_copy(source) unconverted
// (length not counting the NUL) and the result has no charset name.
pst_data pst_charset_to_utf8(const char *charset, pst_data source);
// ICU: from one charset to another. length counts the NUL; charset NULL. n == 0 gives an empty
// string of length 0. "" as from means UTF-8; "US-ASCII" and "ASCII" mean ISO-8859-1.
pst_data pst_convert_charset_to_charset(const char *from, const char *to, uint64_t n, const uint8_t *bytes);
// The iconv back end. A NULL charset or NULL bytes give a zeroed record; n == 0 gives length 1.
// "us-ascii" turns every byte with the high bit set into a blank.
pst_data pst_utf16le_to_utf8_iconv(uint64_t n, const uint8_t *bytes);
pst_data pst_charset_to_utf8_iconv(const char *charset, uint64_t n, const uint8_t *bytes);
// The ICU back end directly, whatever the configuration.
pst_data pst_utf16le_to_utf8_icu(uint64_t n, const uint8_t *bytes);
pst_data pst_charset_to_utf8_icu(const char *charset, pst_data source);

// A copy: bytes plus a terminating NUL (length unchanged, not counting the NUL), offsets copied,
// charset duplicated. A zeroed record (or one whose copy cannot be allocated) gives a zeroed one.
pst_data pst_data_copy(pst_data d);

// True when text in this charset (a converter or MIME name of the table, or any name glibc iconv
// or ICU knows) can be converted to UTF-8. Names neither library knows (several Mac code pages,
// CP853) are served by the core's own tables.
bool pst_charset_is_supported(const char *charset);

// True when the n bytes are well-formed UTF-8: no overlong forms, no surrogates, nothing above
// U+10FFFF.
bool pst_valid_utf8(uint64_t n, const uint8_t *bytes);
// True when the n bytes are text in charset: they convert to UTF-8 without one invalid, unmapped
// or cut-off sequence. ASCII bytes alone hold in every charset but the 16- and 32-bit ones;
// "us-ascii" holds no byte with the high bit set; a charset nothing knows holds nothing else.
bool pst_charset_holds(const char *charset, uint64_t n, const uint8_t *bytes);
