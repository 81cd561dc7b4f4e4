// pst_rtf.h: message bodies kept as RTF. Decompresses PidTagRtfCompressed (the LZFu format with
// its 4096-byte dictionary), takes encapsulated HTML or text out of RTF made from HTML
// (\fromhtml), converts plain RTF to HTML, and lists the image sources of an HTML body.
//
// All functions are pure and keep no state; they may run on any thread. Buffers come from
// pst_malloc and are released with pst_data_free (records) or free() (strings).
#pragma once

#include <cstddef>
#include <cstdint>

#include "pst_data.h"

// ---- compressed RTF -------------------------------------------------------------------------

// Header of a compressed RTF value: four little-endian 32-bit values.
//   OFFSET SIZE FIELD     MEANING
//      0    4   COMPSIZE  bytes after this field (header rest + data); not relied upon
//      4    4   RAWSIZE   bytes of RTF the data decompresses to
//      8    4   COMPTYPE  "LZFu" (compressed) or "MELA" (stored as it is)
//     12    4   CRC       CRC of the compressed data (LZFu); 0 for MELA
inline constexpr uint32_t PST_RTF_COMPRESSED = 0x75465A4Cu;   // "LZFu"
inline constexpr uint32_t PST_RTF_UNCOMPRESSED = 0x414C454Du; // "MELA"

// The RTF text of a compressed RTF value of n bytes: RAWSIZE bytes (those a short stream did not
// produce are zero) followed by a NUL that `length` does not count. "MELA" gives the bytes after
// the header. An empty result when the value is shorter than its header, of another type, ends
// inside a token, would produce more than RAWSIZE bytes, or RAWSIZE is more than its data could
// ever produce (8 bytes per input byte) or above the allocation cap.
// The CRC is not checked: a value whose data decompresses is used.
pst_data pst_rtf_decompress(size_t n, const uint8_t *bytes);

// The CRC that the header of an LZFu value carries, computed over n bytes of its data (the bytes
// after the 16-byte header): CRC-32 with polynomial 0xEDB88320, starting at 0, no final inversion.
uint32_t pst_rtf_crc(size_t n, const uint8_t *bytes);

// ---- encapsulated HTML ----------------------------------------------------------------------

// The HTML (or text) encapsulated in RTF made from it, in UTF-8 (`charset` "utf-8"): the text of
// the \htmltag groups and the document text outside \htmlrtf, without the destinations that hold
// no text (font and colour tables, \mhtmltag, other \* groups); \par and \line as LF, \tab as
// TAB. Characters are read as pst_rtf_to_html reads them: \'hh in the code page of the font's
// \fcharset, else of \ansicpg (double-byte pairs joined), \uN with its \ucN fallback dropped.
// rtf is not freed. An empty result when the RTF is not encapsulated (pst_rtf_is_encapsulated)
// or memory is short; length does not count the NUL.
pst_data pst_rtf_extract_html(pst_data rtf);

// True when the text starts with "{" and \fromhtml is among its first 20 tokens that are not text.
bool pst_rtf_is_encapsulated(size_t n, const uint8_t *bytes);

// Kinds of pst_rtf_token.
enum : int16_t {
    PST_RTF_END = -2,       // no input left
    PST_RTF_MALFORMED = -1, // a sign without digits, or \' without two hex digits
    PST_RTF_TEXT = 1,       // a run of text, an escaped \ { }, or the byte of \'hh
    PST_RTF_RTF = 2,        // \rtf
    PST_RTF_FROMHTML = 3,   // \fromhtml
    PST_RTF_FROMTEXT = 4,   // \fromtext
    PST_RTF_HTMLRTF = 5,    // \htmlrtf
    PST_RTF_HTMLTAG = 6,    // \htmltag
    PST_RTF_OBJATTPH = 7,   // \objattph
    PST_RTF_WORD = 8,       // any other control word or control symbol
    PST_RTF_OPEN = 9,       // {
    PST_RTF_CLOSE = 10,     // }
    PST_RTF_STAR = 11,      // \*
    PST_RTF_CRLF = 12,      // CR LF
    PST_RTF_PAR = 13,       // \par
    PST_RTF_LINE = 14,      // \line
    PST_RTF_TAB = 15,       // \tab
    PST_RTF_MHTMLTAG = 16,  // \mhtmltag
    PST_RTF_HTMLBASE = 17,  // \htmlbase
};

// One token. Zero-initialise before the first pst_rtf_next_token; free with pst_rtf_token_clear.
struct pst_rtf_token {
    int16_t kind;       // PST_RTF_*
    int32_t param;      // numeric parameter of a control word, clamped to +-2147483647; 0 when none
    uint8_t has_param;  // 1 when the control word had a parameter
    char *text;         // owned text of a PST_RTF_TEXT token (NUL-terminated), else NULL
    size_t text_length; // bytes of text (a \'00 escape gives one NUL byte)
    char word[33];      // name of a control word (up to 32 letters), "" otherwise
};

// Where pst_rtf_next_token reads: the remaining bytes, advanced by each call.
struct pst_rtf_cursor {
    const uint8_t *pos; // next byte to read
    size_t remaining;   // bytes left from pos
};

// Reads the next token at the cursor into *token (freeing the text it held) and returns its kind.
// Always consumes at least one byte unless it returns PST_RTF_END. A PST_RTF_TEXT token whose
// text cannot be allocated comes back with text NULL and text_length 0.
int16_t pst_rtf_next_token(pst_rtf_token *token, pst_rtf_cursor *cursor);

// Frees the token's text and zeroes it.
void pst_rtf_token_clear(pst_rtf_token *token);

// ---- RTF to HTML ----------------------------------------------------------------------------

// An HTML document in UTF-8 that shows what n bytes of RTF show: paragraphs, line breaks and
// tabs; bold, italic, underline and strike; font family, size and colour; text in the code page
// of \ansicpg or of the font's \fcharset, \uN characters, and simple tables. Destinations that
// are not shown (font and colour tables, styles, pictures, fields' instructions, \* groups) are
// skipped. NUL-terminated; length does not count the NUL. Empty when the bytes do not start
// with "{\rtf" (after blanks and line ends) or memory is short.
pst_data pst_rtf_to_html(size_t n, const uint8_t *bytes);

// ---- image sources of an HTML body ----------------------------------------------------------

// The image sources an HTML body refers to. Free with pst_html_image_list_free.
struct pst_html_image_list {
    uint32_t count; // entries in sources
    char **sources; // owned src values, "cid:" prefix removed; NULL when count is 0
};

// Parses n bytes of HTML (as XML when well-formed, else with the tolerant HTML parser; no network,
// DTD loading or entity expansion) and lists the src of every img element (names in any case) in
// document order, each with everything up to and including its first "cid:" (any case) removed.
// Bytes that give no document give an empty list (count 0).
pst_html_image_list pst_html_image_sources(size_t n, const uint8_t *bytes);

// Frees the list's strings and arrays and zeroes it.
void pst_html_image_list_free(pst_html_image_list *list);
