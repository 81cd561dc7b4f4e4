// rtf_decompress.cpp: compressed RTF (LZFu and MELA), the RTF tokenizer, and the test for HTML
// encapsulated in RTF (\fromhtml; rtf_html.cpp takes it out). Works on bytes in memory only;
// every buffer it returns comes from pst_malloc.
#include "pst_internal.h"
#include "pst_rtf.h"

#include <cassert>
#include <cstdlib>
#include <cstring>

namespace
{

// ---- LZFu -----------------------------------------------------------------------------------
//
// After the 16-byte header the data is a sequence of runs. Each run starts with a control byte
// whose 8 bits, lowest first, announce 8 tokens: bit 0 a literal byte, bit 1 a 2-byte reference
// into a 4096-byte dictionary.
//   reference (big-endian 16 bits): upper 12 bits = dictionary offset, lower 4 bits = length - 2
// A reference whose offset equals the dictionary's write position ends the data. Every byte
// produced (literal or copied) is also written at the write position, which wraps at 4096.
// The dictionary starts with the fixed text below and the write position just after it.

constexpr char kInitialDictionary[] =
    "{\\rtf1\\ansi\\mac\\deff0\\deftab720{\\fonttbl;}{\\f0\\fnil \\froman \\fswiss \\fmodern \\fscript "
    "\\fdecor MS Sans SerifSymbolArialTimes New RomanCourier{\\colortbl\\red0\\green0\\blue0\r\n\\par "
    "\\pard\\plain\\f0\\fs20\\b\\i\\u\\tab\\tx";
constexpr size_t kInitialLength = sizeof kInitialDictionary - 1;
static_assert(kInitialLength == 207, "the LZFu dictionary starts with 207 bytes");

constexpr size_t kRtfHeaderBytes = 16;

uint32_t le32(const uint8_t *p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

struct CrcTable {
    uint32_t v[256];
    constexpr CrcTable() : v()
    {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            v[i] = c;
        }
    }
};
constexpr CrcTable kCrc;

// ---- tokenizer ------------------------------------------------------------------------------

struct WordKind {
    const char *name;
    int16_t kind;
};
constexpr WordKind kWordKinds[] = {
    {"rtf", PST_RTF_RTF},           {"fromhtml", PST_RTF_FROMHTML}, {"fromtext", PST_RTF_FROMTEXT},
    {"htmlrtf", PST_RTF_HTMLRTF},   {"htmltag", PST_RTF_HTMLTAG},   {"objattph", PST_RTF_OBJATTPH},
    {"par", PST_RTF_PAR},           {"line", PST_RTF_LINE},         {"tab", PST_RTF_TAB},
    {"mhtmltag", PST_RTF_MHTMLTAG}, {"htmlbase", PST_RTF_HTMLBASE},
};

inline bool is_letter(uint8_t c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
inline bool is_digit(uint8_t c)
{
    return c >= '0' && c <= '9';
}
inline int hex_value(uint8_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

inline void advance(pst_rtf_cursor *c, size_t k)
{
    assert(k <= c->remaining);
    c->pos += k;
    c->remaining -= k;
}

void set_text(pst_rtf_token *t, const uint8_t *s, size_t n)
{
    t->text = static_cast<char *>(pst_malloc(uint64_t(n) + 1));
    if (!t->text)
        return;
    memcpy(t->text, s, n);
    t->text[n] = 0;
    t->text_length = n;
}

} // namespace

// ---- compressed RTF -------------------------------------------------------------------------

uint32_t pst_rtf_crc(size_t n, const uint8_t *bytes)
{
    uint32_t crc = 0;
    for (size_t i = 0; i < n; ++i)
        crc = kCrc.v[(crc ^ bytes[i]) & 0xFF] ^ (crc >> 8);
    return crc;
}

pst_data pst_rtf_decompress(size_t n, const uint8_t *bytes)
{
    pst_data out = {};
    if (!bytes || n < kRtfHeaderBytes)
        return out;
    const uint64_t raw_size = le32(bytes + 4);
    const uint32_t comp_type = le32(bytes + 8);
    const uint8_t *in = bytes + kRtfHeaderBytes;
    const uint8_t *const end = bytes + n;

    if (comp_type == PST_RTF_UNCOMPRESSED) {
        uint64_t len = n - kRtfHeaderBytes;
        if (len >= PST_MALLOC_CAP)
            return out;
        out.bytes = static_cast<uint8_t *>(pst_malloc(len + 1));
        if (!out.bytes)
            return out;
        if (len)
            memcpy(out.bytes, in, len);
        out.bytes[len] = 0;
        out.length = uint32_t(len);
        return out;
    }
    if (comp_type != PST_RTF_COMPRESSED)
        return out;

    // Every input byte yields at most 8 output bytes (a control byte and 8 references of 2 bytes
    // give at most 8 * 17 bytes from 17 input bytes). A RAWSIZE beyond that is damage: refusing
    // it keeps a few bytes of input from allocating and zeroing hundreds of megabytes.
    if (raw_size > 8 * uint64_t(n - kRtfHeaderBytes) + 136)
        return out;
    // RAWSIZE + 1 in 64 bits: a RAWSIZE of 0xFFFFFFFF must not wrap to a 0-byte buffer.
    uint8_t *dst = static_cast<uint8_t *>(pst_malloc(raw_size + 1));
    if (!dst)
        return out;
    memset(dst, 0, raw_size + 1);

    uint8_t dict[4096];
    memcpy(dict, kInitialDictionary, kInitialLength);
    memset(dict + kInitialLength, 0, sizeof dict - kInitialLength);
    uint32_t write_pos = kInitialLength;
    uint64_t produced = 0;

    while (in < end) {
        const uint8_t control = *in++;
        for (int bit = 0; bit < 8; ++bit) {
            if (control & (1u << bit)) {
                if (end - in < 2)
                    goto fail; // reference cut short
                const uint32_t ref = (uint32_t(in[0]) << 8) | in[1];
                in += 2;
                uint32_t offset = ref >> 4;
                const uint32_t length = (ref & 0xF) + 2;
                if (offset == write_pos)
                    goto done; // end marker
                if (length > raw_size - produced)
                    goto fail;
                for (uint32_t k = 0; k < length; ++k) {
                    const uint8_t b = dict[offset];
                    offset = (offset + 1) & 0xFFF;
                    dst[produced++] = b;
                    dict[write_pos] = b;
                    write_pos = (write_pos + 1) & 0xFFF;
                }
            } else {
                if (in >= end)
                    goto fail; // literal cut short
                if (produced >= raw_size)
                    goto fail;
                const uint8_t b = *in++;
                dst[produced++] = b;
                dict[write_pos] = b;
                write_pos = (write_pos + 1) & 0xFFF;
            }
        }
    }
done:
    out.bytes = dst;
    out.length = uint32_t(raw_size);
    return out;
fail:
    (void)pst_corrupt();
    free(dst);
    return out;
}

// ---- tokenizer ------------------------------------------------------------------------------

void pst_rtf_token_clear(pst_rtf_token *token)
{
    assert(token);
    free(token->text);
    *token = pst_rtf_token{};
}

int16_t pst_rtf_next_token(pst_rtf_token *t, pst_rtf_cursor *c)
{
    assert(t && c);
    pst_rtf_token_clear(t);
    if (!c->pos || c->remaining == 0)
        return t->kind = PST_RTF_END;
    const uint8_t *p = c->pos;
    const size_t left = c->remaining;

    switch (p[0]) {
    case '{':
        advance(c, 1);
        return t->kind = PST_RTF_OPEN;
    case '}':
        advance(c, 1);
        return t->kind = PST_RTF_CLOSE;
    case '\r':
        if (left >= 2 && p[1] == '\n') {
            advance(c, 2);
            return t->kind = PST_RTF_CRLF;
        }
        set_text(t, p, 1);
        advance(c, 1);
        return t->kind = PST_RTF_TEXT;
    case '\\':
        break;
    default: {
        // A run of text up to the next backslash, brace or CR.
        size_t k = 1;
        while (k < left && p[k] != '\\' && p[k] != '{' && p[k] != '}' && p[k] != '\r')
            ++k;
        set_text(t, p, k);
        advance(c, k);
        return t->kind = PST_RTF_TEXT;
    }
    }

    // Backslash.
    if (left == 1) {
        advance(c, 1);
        return t->kind = PST_RTF_WORD;
    }
    const uint8_t s = p[1];
    if (s == '\\' || s == '{' || s == '}') {
        set_text(t, p + 1, 1);
        advance(c, 2);
        return t->kind = PST_RTF_TEXT;
    }
    if (s == '\'') {
        if (left >= 4) {
            int hi = hex_value(p[2]), lo = hex_value(p[3]);
            advance(c, 4);
            if (hi < 0 || lo < 0)
                return t->kind = PST_RTF_MALFORMED;
            uint8_t b = uint8_t(hi * 16 + lo);
            set_text(t, &b, 1);
            return t->kind = PST_RTF_TEXT;
        }
        advance(c, left); // "\'" with fewer than two bytes after it ends the input
        return t->kind = PST_RTF_MALFORMED;
    }
    if (s == '*') {
        advance(c, 2);
        return t->kind = PST_RTF_STAR;
    }
    if (s == '\r' || s == '\n') {
        // A backslash before a line end is a paragraph mark.
        advance(c, (s == '\r' && left >= 3 && p[2] == '\n') ? 3 : 2);
        memcpy(t->word, "par", 4);
        return t->kind = PST_RTF_PAR;
    }
    if (!is_letter(s)) {
        // A control symbol such as \~ \- \_ \: \|; its name is the symbol itself.
        t->word[0] = char(s);
        advance(c, 2);
        return t->kind = PST_RTF_WORD;
    }

    // A control word: letters, then an optional signed number, then an optional blank.
    size_t k = 1;
    while (k < left && is_letter(p[k]))
        ++k;
    const size_t name_length = k - 1;
    memcpy(t->word, p + 1, name_length < 32 ? name_length : 32);
    t->word[name_length < 32 ? name_length : 32] = 0;
    int16_t kind = PST_RTF_WORD;
    if (name_length <= 32) {
        for (const WordKind &w : kWordKinds)
            if (strcmp(t->word, w.name) == 0)
                kind = w.kind;
    } else {
        t->word[0] = 0; // longer than any control word: not a name we know
    }
    bool sign = false, negative = false;
    if (k < left && (p[k] == '-' || p[k] == '+')) {
        sign = true;
        negative = p[k] == '-';
        ++k;
    }
    if (k < left && is_digit(p[k])) {
        // Parameters are clamped, never wrapped: a long digit run gives the largest value.
        int64_t v = 0;
        while (k < left && is_digit(p[k])) {
            if (v < 2147483647)
                v = v * 10 + (p[k] - '0');
            ++k;
        }
        if (v > 2147483647)
            v = 2147483647;
        t->param = int32_t(negative ? -v : v);
        t->has_param = 1;
    } else if (sign) {
        advance(c, k);
        return t->kind = PST_RTF_MALFORMED;
    }
    if (k < left && p[k] == ' ')
        ++k;
    advance(c, k);
    return t->kind = kind;
}

// ---- encapsulated HTML ----------------------------------------------------------------------

bool pst_rtf_is_encapsulated(size_t n, const uint8_t *bytes)
{
    if (!bytes || n == 0)
        return false;
    pst_rtf_cursor c{bytes, n};
    pst_rtf_token t{};
    bool found = false;
    if (pst_rtf_next_token(&t, &c) == PST_RTF_OPEN) {
        for (int seen = 0; seen < 20;) {
            int16_t kind = pst_rtf_next_token(&t, &c);
            if (kind == PST_RTF_END)
                break;
            if (kind == PST_RTF_TEXT)
                continue;
            ++seen;
            if (kind == PST_RTF_FROMHTML) {
                found = true;
                break;
            }
        }
    }
    pst_rtf_token_clear(&t);
    return found;
}
