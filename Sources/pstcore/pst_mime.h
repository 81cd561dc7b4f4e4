// pst_mime.h: the encoders and string helpers behind the core's RFC 822 text: quoted-printable,
// base64 (our own table-driven codec), multipart boundaries and Content-IDs, RFC 2047 encoded
// words for header text, IMAP strings and literals, MIME type splitting, picture-type sniffing,
// and the small buffer functions on pst_data.
//
// Every function here is pure: it reads its input, returns a new buffer and keeps no state, so it
// may run on any thread. Lengths are size_t throughout. An encoder returns a pst_data whose bytes
// hold `length` characters followed by one NUL (not counted); type, offsets and charset are empty.
// An empty pst_data (length 0, bytes NULL) means failure or empty input. Every char * result is a
// fresh allocation from pst_malloc; release it with free().
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "pst_data.h"
#include "pst_date.h"

// ---- quoted-printable and base64 ------------------------------------------------------------

// Quoted-printable text of n bytes, ending in CRLF. CR LF pairs stay line ends; every other byte
// outside "!".."~" (and "=" itself) becomes "=XX"; lines are broken with a soft "=" CRLF so that
// none passes 76 characters. Leading blanks and tabs of the input are dropped unless the input
// is nothing else. NULL or empty input, or a result above the allocation cap, gives an empty result.
pst_data pst_qp_encode(size_t n, const uint8_t *bytes);

// Base64 text of src's bytes in lines of 76 characters, each followed by CRLF; the last, shorter
// line (possibly empty) gets CRLF too, so 57 bytes give 80 characters and 0 bytes "\r\n".
// src is not freed. NULL bytes or a result above the allocation cap give an empty result.
pst_data pst_base64_encode(pst_data src);

// Writes the base64 lines of n bytes to out and returns the number of characters written (no NUL).
// With last = false, n must be a multiple of 57 and only whole lines are written (n / 57 * 78
// characters); with last = true the text is exactly what pst_base64_encode gives for those bytes
// (pst_base64_encoded_length(n) characters, or 2 for n = 0). Encoding a large buffer as chunks
// with last = false followed by the remainder with last = true gives the same text as one call.
// out must hold that many characters. Has no allocation and no size cap.
size_t pst_base64_encode_to(const uint8_t *in, size_t n, char *out, bool last);

// The decoded bytes of base64 text. Line breaks, blanks and tabs are skipped; the text ends at
// its padding or at a NUL. A byte outside the alphabet gives an empty result. The bytes are
// followed by a NUL that `length` does not count.
pst_data pst_base64_decode(pst_data src);

// Length of pst_base64_encode's text for n bytes of input when it is not made: 0 for 0 bytes,
// otherwise b + 2 * floor(b / 76) + 2 with b = 4 * ceil(n / 3). Computed in 64 bits.
uint64_t pst_base64_encoded_length(uint64_t n);

// Index of c in "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=", 255 when absent.
uint8_t pst_base64_char_index(char c);

// ---- boundaries and identifiers -------------------------------------------------------------

// "=_DirEderore-DDMMYYYYhhmmss_NNNNNNNN_III": day, month, year, hour, minute and second of
// `when`, the NID in eight lower-case hex digits and the index in three decimal digits.
// The index is 1 for the related level and 2 for the mixed level of a message.
char *pst_mime_boundary(pst_datetime when, uint32_t nid, int index);

// "<%08x%08x@domain>": the Content-ID made for an attachment that carries none, with the two
// numbers in eight lower-case hex digits each. NULL domain gives NULL.
char *pst_mime_content_id(uint32_t a, uint32_t b, const char *domain);

// ---- RFC 2047 encoded words and IMAP strings ------------------------------------------------

// Header text selectors for the Q encoding.
enum : int {
    PST_RFC2047_TEXT = 1,   // unstructured text (Subject): printable ASCII other than = ? _ stays
    PST_RFC2047_PHRASE = 2, // phrases (names, message IDs): letters, digits and ! * + - / stay
};

// text as it is when every byte lies in 32..126; otherwise encoded words in `charset`: Q encoding
// when no run of non-blank bytes reaches 31 bytes, else B encoding. An empty text gives "".
// NULL text or charset, or a failed allocation, gives NULL. The result never holds a line end
// that is not followed by a blank, so it cannot start a header line of its own.
char *pst_rfc2047_encode(const char *charset, const char *text, int selector);

// B encoding: words "=?charset?B?...?=" of at most 39 input bytes each, joined by CRLF and one
// blank. For "utf-8" a word never ends inside a UTF-8 character. An empty text gives
// "=?utf-8?B?IA==?=". NULL on failure.
char *pst_rfc2047_encode_b(const char *charset, const char *text);

// Q encoding: one word "=?charset?Q?...?=", folded (closed, CRLF and a blank, reopened) where the
// text has CR LF and after a blank once the line passes 67 characters. NULL on failure.
char *pst_rfc2047_encode_q(const char *charset, const char *text, int selector);

// An IMAP string for text: the quoted string "text" (with \ and " escaped) when the text needs no
// encoded words, else the IMAP literal of its encoded words (phrase selector, `charset`).
// text is freed in every case. NULL text or a failed allocation gives NULL.
char *pst_imap_string(char *text, const char *charset);

// "{N}\r\n" followed by text, N its byte length. text is freed. NULL on failure.
char *pst_imap_literal(char *text);

// ---- charset labels -------------------------------------------------------------------------

// The name a MIME charset parameter gives for a charset name of the core: "windows-874",
// "Shift_JIS", "GBK", "EUC-KR" and "Big5" (the names mail readers know, those of the WHATWG
// Encoding Standard) for "cp874", "cp932", "cp936", "cp949" and "cp950" in any case; any other
// name as it is. The result is static or charset itself. NULL gives NULL.
const char *pst_mime_charset_label(const char *charset);

// ---- string and buffer helpers --------------------------------------------------------------

// text between the characters open and close. text is freed. NULL text or failure gives NULL.
char *pst_str_wrap(char *text, char open, char close);

// One piece of pst_str_concat: a borrowed string, or one the concatenation frees (pst_owned).
struct pst_str_piece {
    const char *text; // the piece; NULL pieces are skipped
    bool owned;       // true: a heap string that pst_str_concat frees after copying
    pst_str_piece(const char *t) : text(t), owned(false) {}
    pst_str_piece(const char *t, bool o) : text(t), owned(o) {}
};
inline pst_str_piece pst_owned(char *t)
{
    return pst_str_piece(t, true);
}

// The concatenation of the pieces. The owned pieces are freed once copied; when the result
// cannot be allocated, NULL is returned and no piece is freed.
char *pst_str_concat(std::initializer_list<pst_str_piece> pieces);

// Copy of the first n bytes of text (fewer when it ends sooner), NUL-terminated. NULL on failure.
char *pst_str_copy_n(const char *text, size_t n);

// 1 + the number of LF bytes in n bytes; 0 for NULL bytes.
size_t pst_count_lines(size_t n, const uint8_t *bytes);

// The part of a MIME type before the first "/" (all of it when there is none); "APPLICATION" for
// NULL. NULL on failure.
char *pst_mime_type_main(const char *type);

// The part of a MIME type after the first "/"; "OCTET-STREAM" for NULL; NULL when there is no "/".
char *pst_mime_subtype(const char *type);

// The first run of characters that are not blanks or tabs, as a new string ("" when none).
// NULL text or failure gives NULL.
char *pst_first_token(const char *text);

// The picture kind of n bytes: "wmf" (placeable or plain Windows metafile), "bmp", "emf", or "___"
// when none is recognised. Returns a static string.
const char *pst_picture_type(size_t n, const uint8_t *bytes);

// Upper-case copy of text (ASCII letters only). NULL text or failure gives NULL.
char *pst_str_upper(const char *text);

// Appends n bytes of s to d (d's bytes must be a heap buffer or NULL), growing the buffer to
// length + n + 2 bytes, and keeps it NUL-terminated. Returns false, leaving d unchanged, when
// memory is short or the length would pass the allocation cap.
bool pst_data_append(pst_data *d, const char *s, size_t n);

// Removes trailing CR LF pairs from d's length, keeping `keep` of them; the byte after the new
// length becomes NUL.
void pst_data_trim_crlf(pst_data *d, unsigned keep);

// Removes trailing NUL bytes from d's length, never going below 1.
void pst_data_trim_nul(pst_data *d);
