// mime_encode.cpp: quoted-printable and base64 encoders, multipart boundaries, RFC 2047 encoded
// words, IMAP strings, MIME type splitting, picture sniffing and the pst_data buffer helpers.
// Uses pst_malloc for every buffer it returns and nothing else of the core.
//
// Sections, in order: buffers and small helpers; base64; quoted-printable; boundaries and
// identifiers; encoded words and IMAP strings; string helpers; picture sniffing.
#include "pst_mime.h"

#include <cassert>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

namespace
{

// ---- buffers and small helpers --------------------------------------------------------------

// A pst_data holding n bytes and a NUL after them, or an empty one when n is above the cap.
pst_data new_text_buffer(uint64_t n)
{
    pst_data d = {};
    if (n >= PST_MALLOC_CAP)
        return d; // length is 32 bits; the cap keeps n + 1 in range
    d.bytes = static_cast<uint8_t *>(pst_malloc(n + 1));
    if (!d.bytes)
        return d;
    d.bytes[n] = 0;
    d.length = static_cast<uint32_t>(n);
    return d;
}

// A new NUL-terminated copy of n bytes, or NULL.
char *copy_bytes(const char *s, size_t n)
{
    char *r = static_cast<char *>(pst_malloc(uint64_t(n) + 1));
    if (!r)
        return nullptr;
    if (n)
        memcpy(r, s, n);
    r[n] = 0;
    return r;
}

char *copy_string(const std::string &s)
{
    return copy_bytes(s.data(), s.size());
}

constexpr char kHex[] = "0123456789ABCDEF";

// ---- base64 ---------------------------------------------------------------------------------

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Two output characters for every 12-bit value: a 3-byte group is two look-ups and two stores.
struct PairTable {
    char pair[4096][2];
    constexpr PairTable() : pair()
    {
        for (int i = 0; i < 4096; ++i) {
            pair[i][0] = kAlphabet[i >> 6];
            pair[i][1] = kAlphabet[i & 63];
        }
    }
};
constexpr PairTable kPairs;

// Decoding table: 0-63 for the alphabet, 64 for characters skipped (CR, LF, blank, tab),
// 65 for "=", 66 for NUL, 255 for anything else.
struct DecodeTable {
    uint8_t value[256];
    constexpr DecodeTable() : value()
    {
        for (int i = 0; i < 256; ++i)
            value[i] = 255;
        for (int i = 0; i < 64; ++i)
            value[uint8_t(kAlphabet[i])] = uint8_t(i);
        value[uint8_t('\r')] = value[uint8_t('\n')] = value[uint8_t(' ')] = value[uint8_t('\t')] = 64;
        value[uint8_t('=')] = 65;
        value[0] = 66;
    }
};
constexpr DecodeTable kDecode;

inline char *encode_group(const uint8_t *in, char *out)
{
    uint32_t v = (uint32_t(in[0]) << 16) | (uint32_t(in[1]) << 8) | in[2];
    memcpy(out, kPairs.pair[v >> 12], 2);
    memcpy(out + 2, kPairs.pair[v & 0xFFF], 2);
    return out + 4;
}

// One line of 76 characters from 57 bytes, followed by CRLF.
inline char *encode_line(const uint8_t *in, char *out)
{
    for (int g = 0; g < 19; ++g)
        out = encode_group(in + 3 * g, out);
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

// Base64 of fewer than 57 bytes (0 to 76 characters) with "=" padding, no line end.
char *encode_tail(const uint8_t *in, size_t n, char *out)
{
    assert(n < 57);
    while (n >= 3) {
        out = encode_group(in, out);
        in += 3;
        n -= 3;
    }
    if (n == 1) {
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[(in[0] & 3) << 4];
        out[2] = out[3] = '=';
        out += 4;
    } else if (n == 2) {
        out[0] = kAlphabet[in[0] >> 2];
        out[1] = kAlphabet[((in[0] & 3) << 4) | (in[1] >> 4)];
        out[2] = kAlphabet[(in[1] & 15) << 2];
        out[3] = '=';
        out += 4;
    }
    return out;
}

// ---- quoted-printable -----------------------------------------------------------------------

// Byte classes of the quoted-printable rules.
enum : uint8_t { kQpPlain = 0, kQpBlank = 1, kQpCr = 2, kQpEscape = 3 };
struct QpClasses {
    uint8_t c[256];
    constexpr QpClasses() : c()
    {
        for (int i = 0; i < 256; ++i)
            c[i] = ((i >= '!' && i <= '<') || (i >= '>' && i <= '~')) ? kQpPlain : kQpEscape;
        c[uint8_t(' ')] = c[uint8_t('\t')] = kQpBlank;
        c[uint8_t('\r')] = kQpCr;
    }
};
constexpr QpClasses kQp;

// Runs the quoted-printable rules over the input. With Write false it only counts the output;
// with Write true it writes it to out, which must hold what the counting pass gave.
template <bool Write> uint64_t qp_run(const uint8_t *p, size_t n, char *out)
{
    uint64_t total = 0;
    auto put = [&](const char *s, size_t k) {
        if constexpr (Write) {
            memcpy(out, s, k);
            out += k;
        }
        total += k;
    };
    auto put1 = [&](char ch) {
        if constexpr (Write)
            *out++ = ch;
        ++total;
    };
    size_t i = 0;
    while (i < n && (p[i] == ' ' || p[i] == '\t'))
        ++i;
    if (i == n)
        i = 0;      // nothing but blanks: keep them
    unsigned c = 0; // characters on the current output line
    for (; i < n; ++i) {
        const uint8_t b = p[i];
        if (c < 74 && kQp.c[b] <= kQpBlank) {
            // Before the last two columns a plain byte and a blank are both written as they are:
            // the run of them that ends there goes out in one piece.
            size_t run = 1;
            while (c + run < 74 && i + run < n && kQp.c[p[i + run]] <= kQpBlank)
                ++run;
            put(reinterpret_cast<const char *>(p + i), run);
            c += unsigned(run);
            i += run - 1;
            continue;
        }
        switch (kQp.c[b]) {
        case kQpPlain:
            if (c == 75) {
                put("=\r\n", 3);
                c = 0;
            }
            put1(char(b));
            ++c;
            break;
        case kQpBlank:
            if (c == 75) {
                put("=\r\n", 3);
                put1(char(b));
                c = 1;
            } else if (c == 74) {
                put1(char(b));
                put("=\r\n", 3);
                c = 0;
            } else {
                put1(char(b));
                ++c;
            }
            break;
        case kQpCr:
            if (i + 1 < n && p[i + 1] == '\n') {
                put("\r\n", 2);
                c = 0;
                ++i;
                break;
            }
            [[fallthrough]]; // a lone CR is escaped like any other byte
        default: {
            if (c == 75) {
                put("=\r\n", 3);
                c = 0;
            }
            const char esc[3] = {'=', kHex[b >> 4], kHex[b & 15]};
            if (c + 1 >= 74) { // 74 or 75: the escape would pass the line's end
                put("=\r\n", 3);
                put(esc, 3);
                c = 3;
            } else {
                put(esc, 3);
                c += 3;
            }
            break;
        }
        }
    }
    put("\r\n", 2);
    return total;
}

// ---- encoded words --------------------------------------------------------------------------

bool is_utf8_name(const char *charset)
{
    return strcasecmp(charset, "utf-8") == 0 || strcasecmp(charset, "utf8") == 0;
}

void append_hex_escape(std::string &out, uint8_t b)
{
    out += '=';
    out += kHex[b >> 4];
    out += kHex[b & 15];
}

bool q_keeps(uint8_t b, int selector)
{
    if (selector == PST_RFC2047_TEXT)
        return b >= '!' && b <= '~' && b != '=' && b != '?' && b != '_';
    // Phrases: letters, digits and ! * + - /. "=" is the escape character of the encoding
    // itself, so it is always escaped.
    if ((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9'))
        return true;
    return b == '!' || b == '*' || b == '+' || b == '-' || b == '/';
}

} // namespace

// ---- pst_data buffer helpers ----------------------------------------------------------------

bool pst_data_append(pst_data *d, const char *s, size_t n)
{
    assert(d);
    uint64_t want = uint64_t(d->length) + n + 2;
    if (want > PST_MALLOC_CAP)
        return false;
    if (n && !s)
        return false;
    auto *grown = static_cast<uint8_t *>(realloc(d->bytes, want));
    if (!grown)
        return false;
    if (n)
        memcpy(grown + d->length, s, n);
    d->bytes = grown;
    d->length += static_cast<uint32_t>(n);
    d->bytes[d->length] = 0;
    return true;
}

void pst_data_trim_crlf(pst_data *d, unsigned keep)
{
    assert(d);
    if (!d->bytes)
        return;
    uint32_t len = d->length;
    unsigned pairs = 0;
    while (len >= 2u * (pairs + 1) && d->bytes[len - 2 * pairs - 2] == '\r' &&
           d->bytes[len - 2 * pairs - 1] == '\n')
        ++pairs;
    if (pairs <= keep)
        return;
    d->length = len - 2 * (pairs - keep);
    d->bytes[d->length] = 0;
}

void pst_data_trim_nul(pst_data *d)
{
    assert(d);
    if (!d->bytes)
        return;
    while (d->length > 1 && d->bytes[d->length - 1] == 0)
        --d->length;
}

// ---- base64 ---------------------------------------------------------------------------------

uint64_t pst_base64_encoded_length(uint64_t n)
{
    if (n == 0)
        return 0;
    uint64_t b = 4 * ((n + 2) / 3);
    return b + 2 * (b / 76) + 2;
}

uint8_t pst_base64_char_index(char c)
{
    static const char kWithPad[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/=";
    if (c == 0)
        return 255;
    const char *at = strchr(kWithPad, c);
    return at ? uint8_t(at - kWithPad) : 255;
}

size_t pst_base64_encode_to(const uint8_t *in, size_t n, char *out, bool last)
{
    assert(out && (in || n == 0));
    assert(last || n % 57 == 0);
    char *start = out;
    size_t lines = n / 57;
    for (size_t l = 0; l < lines; ++l)
        out = encode_line(in + 57 * l, out);
    if (last) {
        size_t rest = n - 57 * lines;
        char *line = out;
        out = encode_tail(in + 57 * lines, rest, out);
        bool full = (out - line) == 76; // 55 or 56 bytes fill a whole line: an empty one follows
        *out++ = '\r';
        *out++ = '\n';
        if (full) {
            *out++ = '\r';
            *out++ = '\n';
        }
    }
    return size_t(out - start);
}

pst_data pst_base64_encode(pst_data src)
{
    if (!src.bytes)
        return pst_data{};
    uint64_t n = src.length ? pst_base64_encoded_length(src.length) : 2;
    pst_data d = new_text_buffer(n);
    if (!d.bytes)
        return d;
    size_t written = pst_base64_encode_to(src.bytes, src.length, reinterpret_cast<char *>(d.bytes), true);
    assert(written == n);
    (void)written;
    return d;
}

pst_data pst_base64_decode(pst_data src)
{
    if (!src.bytes)
        return pst_data{};
    // Every 4 significant characters give 3 bytes; skipped characters only make it smaller.
    pst_data d = new_text_buffer(uint64_t(src.length) / 4 * 3 + 3);
    if (!d.bytes)
        return d;
    uint8_t *out = d.bytes;
    uint32_t acc = 0;
    int have = 0; // sextets in acc
    bool padded = false;
    for (uint32_t i = 0; i < src.length; ++i) {
        uint8_t v = kDecode.value[src.bytes[i]];
        if (v < 64) {
            if (padded)
                goto bad; // data after "=" padding
            acc = (acc << 6) | v;
            if (++have == 4) {
                out[0] = uint8_t(acc >> 16);
                out[1] = uint8_t(acc >> 8);
                out[2] = uint8_t(acc);
                out += 3;
                have = 0;
                acc = 0;
            }
        } else if (v == 64) {
            continue;
        } else if (v == 65) {
            padded = true;
        } else if (v == 66) {
            break; // trailing NULs end the text
        } else {
            goto bad;
        }
    }
    // A final group of 2 or 3 sextets (padded or not) gives 1 or 2 bytes; a lone sextet is dropped.
    if (have == 2) {
        *out++ = uint8_t(acc >> 4);
    } else if (have == 3) {
        *out++ = uint8_t(acc >> 10);
        *out++ = uint8_t(acc >> 2);
    }
    *out = 0;
    d.length = uint32_t(out - d.bytes);
    return d;
bad:
    pst_data_free(&d);
    return pst_data{};
}

// ---- quoted-printable -----------------------------------------------------------------------

pst_data pst_qp_encode(size_t n, const uint8_t *bytes)
{
    if (!bytes || n == 0)
        return pst_data{};
    const uint64_t length = qp_run<false>(bytes, n, nullptr);
    pst_data d = new_text_buffer(length);
    if (!d.bytes)
        return d;
    const uint64_t written = qp_run<true>(bytes, n, reinterpret_cast<char *>(d.bytes));
    assert(written == length);
    (void)written;
    return d;
}

// ---- boundaries and identifiers -------------------------------------------------------------

char *pst_mime_boundary(pst_datetime when, uint32_t nid, int index)
{
    char buf[96];
    int k = snprintf(buf, sizeof buf, "=_DirEderore-%02i%02i%04i%02i%02i%02i_%08x_%03i", when.day, when.month,
                     when.year, when.hour, when.minute, when.second, nid, index);
    if (k < 0 || size_t(k) >= sizeof buf)
        return nullptr;
    return copy_bytes(buf, size_t(k));
}

char *pst_mime_content_id(uint32_t a, uint32_t b, const char *domain)
{
    if (!domain)
        return nullptr;
    std::string s = "<";
    char hex[24];
    snprintf(hex, sizeof hex, "%08x%08x@", a, b);
    s += hex;
    s += domain;
    s += '>';
    return copy_string(s);
}

// ---- encoded words and IMAP strings ---------------------------------------------------------

char *pst_rfc2047_encode_b(const char *charset, const char *text)
{
    if (!charset || !text)
        return nullptr;
    size_t len = strlen(text);
    if (len == 0)
        return copy_bytes("=?utf-8?B?IA==?=", 16);
    const bool utf8 = is_utf8_name(charset);
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    std::string out;
    char b64[64];
    size_t pos = 0;
    while (pos < len) {
        size_t piece = len - pos < 39 ? len - pos : 39;
        if (utf8 && pos + piece < len) {
            // Never end a word inside a UTF-8 character: back off over continuation bytes
            // (at most three); a run of stray continuation bytes is cut where it falls.
            size_t k = piece;
            while (k > 0 && piece - k < 3 && (p[pos + k] & 0xC0) == 0x80)
                --k;
            if (k > 0 && (p[pos + k] & 0xC0) != 0x80)
                piece = k;
        }
        if (pos)
            out += "\r\n ";
        out += "=?";
        out += charset;
        out += "?B?";
        size_t n = pst_base64_encode_to(p + pos, piece, b64, true);
        out.append(b64, n - 2); // without the line end
        out += "?=";
        pos += piece;
    }
    return copy_string(out);
}

char *pst_rfc2047_encode_q(const char *charset, const char *text, int selector)
{
    if (!charset || !text)
        return nullptr;
    const std::string opening = std::string("=?") + charset + "?Q?";
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    const size_t len = strlen(text);
    std::string out = opening;
    size_t count = 0;
    for (size_t i = 0; i < len; ++i) {
        uint8_t b = p[i];
        if (b == '\r' && i + 1 < len && p[i + 1] == '\n') {
            // Fold: the next line must begin with a blank, else the text could start a header
            // line of its own.
            out += "?=\r\n";
            i += 2;
            size_t blanks = 0;
            if (i >= len || p[i] != ' ') {
                out += ' ';
                ++blanks;
            }
            while (i < len && p[i] == ' ') {
                out += ' ';
                ++blanks;
                ++i;
            }
            --i; // the loop's ++i moves to the first byte after the blanks
            out += opening;
            count = opening.size() + blanks;
        } else if (b == ' ') {
            out += '_';
            if (++count > 67) {
                out += "?=\r\n ";
                size_t blanks = 1;
                while (i + 1 < len && p[i + 1] == ' ') {
                    out += ' ';
                    ++blanks;
                    ++i;
                }
                out += opening;
                count = opening.size() + blanks;
            }
        } else if (q_keeps(b, selector)) {
            out += char(b);
            ++count;
        } else {
            append_hex_escape(out, b);
            count += 3;
        }
    }
    out += "?=";
    return copy_string(out);
}

char *pst_rfc2047_encode(const char *charset, const char *text, int selector)
{
    if (!charset || !text)
        return nullptr;
    const auto *p = reinterpret_cast<const uint8_t *>(text);
    size_t len = strlen(text);
    if (len == 0)
        return copy_bytes("", 0);
    bool plain = true;
    size_t run = 0, longest = 0;
    for (size_t i = 0; i < len; ++i) {
        if (p[i] < 32 || p[i] > 126)
            plain = false;
        if (p[i] == ' ') {
            run = 0;
        } else if (++run > longest) {
            longest = run;
        }
    }
    if (plain)
        return copy_bytes(text, len);
    return longest < 31 ? pst_rfc2047_encode_q(charset, text, selector) : pst_rfc2047_encode_b(charset, text);
}

char *pst_imap_literal(char *text)
{
    if (!text)
        return nullptr;
    size_t len = strlen(text);
    char head[32];
    int k = snprintf(head, sizeof head, "{%zu}\r\n", len);
    char *r = static_cast<char *>(pst_malloc(uint64_t(k) + len + 1));
    if (r) {
        memcpy(r, head, size_t(k));
        memcpy(r + k, text, len + 1);
    }
    free(text);
    return r;
}

char *pst_imap_string(char *text, const char *charset)
{
    if (!text)
        return nullptr;
    char *enc = pst_rfc2047_encode(charset ? charset : "utf-8", text, PST_RFC2047_PHRASE);
    if (!enc) {
        free(text);
        return nullptr;
    }
    if (strlen(enc) != strlen(text)) {
        free(text);
        return pst_imap_literal(enc);
    }
    // Nothing was encoded: an IMAP quoted string, with its two special characters escaped.
    std::string q = "\"";
    for (const char *s = text; *s; ++s) {
        if (*s == '"' || *s == '\\')
            q += '\\';
        q += *s;
    }
    q += '"';
    free(enc);
    free(text);
    return copy_string(q);
}

// ---- charset labels -------------------------------------------------------------------------

const char *pst_mime_charset_label(const char *charset)
{
    if (!charset)
        return nullptr;
    // Code pages whose "cp" names mail readers do not take, with the names they do take
    // (those of the WHATWG Encoding Standard).
    static const struct {
        const char *core, *label;
    } kLabels[] = {
        {"cp874", "windows-874"}, {"cp932", "Shift_JIS"}, {"cp936", "GBK"},
        {"cp949", "EUC-KR"},      {"cp950", "Big5"},
    };
    for (const auto &l : kLabels)
        if (strcasecmp(charset, l.core) == 0)
            return l.label;
    return charset;
}

// ---- string helpers -------------------------------------------------------------------------

char *pst_str_wrap(char *text, char open, char close)
{
    if (!text)
        return nullptr;
    size_t len = strlen(text);
    char *r = static_cast<char *>(pst_malloc(uint64_t(len) + 3));
    if (r) {
        r[0] = open;
        memcpy(r + 1, text, len);
        r[len + 1] = close;
        r[len + 2] = 0;
    }
    free(text);
    return r;
}

char *pst_str_concat(std::initializer_list<pst_str_piece> pieces)
{
    uint64_t total = 0;
    for (const pst_str_piece &piece : pieces)
        if (piece.text)
            total += strlen(piece.text);
    char *r = static_cast<char *>(pst_malloc(total + 1));
    if (!r)
        return nullptr;
    char *at = r;
    for (const pst_str_piece &piece : pieces) {
        if (!piece.text)
            continue;
        size_t k = strlen(piece.text);
        memcpy(at, piece.text, k);
        at += k;
        if (piece.owned)
            free(const_cast<char *>(piece.text));
    }
    *at = 0;
    return r;
}

char *pst_str_copy_n(const char *text, size_t n)
{
    if (!text)
        return nullptr;
    return copy_bytes(text, strnlen(text, n));
}

size_t pst_count_lines(size_t n, const uint8_t *bytes)
{
    if (!bytes)
        return 0;
    size_t lines = 1;
    const uint8_t *p = bytes, *end = bytes + n;
    while (p < end) {
        const void *lf = memchr(p, '\n', size_t(end - p));
        if (!lf)
            break;
        ++lines;
        p = static_cast<const uint8_t *>(lf) + 1;
    }
    return lines;
}

char *pst_mime_type_main(const char *type)
{
    if (!type)
        return copy_bytes("APPLICATION", 11);
    const char *slash = strchr(type, '/');
    return copy_bytes(type, slash ? size_t(slash - type) : strlen(type));
}

char *pst_mime_subtype(const char *type)
{
    if (!type)
        return copy_bytes("OCTET-STREAM", 12);
    const char *slash = strchr(type, '/');
    if (!slash)
        return nullptr;
    return copy_bytes(slash + 1, strlen(slash + 1));
}

char *pst_first_token(const char *text)
{
    if (!text)
        return nullptr;
    while (*text == ' ' || *text == '\t')
        ++text;
    size_t k = strcspn(text, " \t");
    return copy_bytes(text, k);
}

char *pst_str_upper(const char *text)
{
    if (!text)
        return nullptr;
    size_t len = strlen(text);
    char *r = copy_bytes(text, len);
    if (!r)
        return nullptr;
    for (size_t i = 0; i < len; ++i)
        if (r[i] >= 'a' && r[i] <= 'z')
            r[i] = char(r[i] - 'a' + 'A');
    return r;
}

// ---- picture sniffing -----------------------------------------------------------------------

const char *pst_picture_type(size_t n, const uint8_t *bytes)
{
    auto u16 = [bytes](size_t at) { return uint16_t(bytes[at] | (bytes[at + 1] << 8)); };
    auto u32 = [bytes](size_t at) {
        return uint32_t(bytes[at]) | (uint32_t(bytes[at + 1]) << 8) | (uint32_t(bytes[at + 2]) << 16) |
               (uint32_t(bytes[at + 3]) << 24);
    };
    if (!bytes || n < 2)
        return "___";
    if (n >= 4 && u32(0) == 0x9AC6CDD7u)
        return "wmf"; // placeable metafile key
    if (bytes[0] == 'B' && bytes[1] == 'M')
        return "bmp";
    if (n < 6)
        return "___";
    // Plain metafile header: type 1 (memory) or 2 (disk), version 0x0100 or 0x0300.
    if ((u16(0) == 1 || u16(0) == 2) && (u16(4) & 0xFDFF) == 0x0100)
        return "wmf";
    // Enhanced metafile: the first record is EMR_HEADER (type 1) with " EMF" at offset 40.
    if (n > 43 && u32(0) == 1 && u32(40) == 0x464D4520u)
        return "emf";
    return "___";
}
