// Fuzzes the decoding of property values and the conversion of text to UTF-8: the first byte
// picks the property type and the charset, the rest is the value as read from a file. The rest is
// also decoded as UTF-16LE by the direct decoder and by iconv, which must agree, and in UTF-8 and
// the single-byte Windows code pages by both back ends, which must give the same UTF-8.

#include "pstcore.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace
{

const uint16_t kTypes[] = {
    PT_SHORT,      PT_LONG,       PT_FLOAT,      PT_DOUBLE,    PT_CURRENCY,    PT_APPTIME,    PT_ERROR,
    PT_BOOLEAN,    PT_I8,         PT_STRING8,    PT_UNICODE,   PT_SYSTIME,     PT_CLSID,      PT_BINARY,
    PT_MV_SHORT,   PT_MV_LONG,    PT_MV_FLOAT,   PT_MV_DOUBLE, PT_MV_CURRENCY, PT_MV_APPTIME, PT_MV_I8,
    PT_MV_STRING8, PT_MV_UNICODE, PT_MV_SYSTIME, PT_MV_CLSID,  PT_MV_BINARY};
const char *const kCharsets[] = {nullptr, "CP932",     "UTF-16LE",   "ISO-2022-JP",
                                 "UTF-7", "MACARABIC", "HZ-GB-2312", "GB18030"};

// Charsets both back ends read alike, whatever the bytes.
const char *const kAlike[] = {"UTF-8",  "CP1250", "CP1252", "CP1253",
                              "CP1255", "CP1258", "CP874",  PST_CHARSET_UTF8_ELSE_CP1252};

// The converted text's length: the record's length counts the NUL (ICU gives 0 for no input).
size_t text_length(const pst_data &d)
{
    return d.bytes && d.length > 0 ? d.length - 1 : 0;
}

bool same(const pst_data &a, const pst_data &b)
{
    const size_t n = text_length(a);
    return (a.bytes == nullptr) == (b.bytes == nullptr) && n == text_length(b) &&
           (n == 0 || memcmp(a.bytes, b.bytes, n) == 0);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    uint8_t pick = data[0];
    pst_data v{};
    v.type = kTypes[pick % (sizeof kTypes / sizeof kTypes[0])];
    v.bytes = const_cast<uint8_t *>(data + 1);
    v.length = (uint32_t)(size - 1);
    v.charset = const_cast<char *>(kCharsets[(pick >> 5) % (sizeof kCharsets / sizeof kCharsets[0])]);
    pst_value_free(v.type, pst_value_decode(v));
    if (v.charset != nullptr) {
        pst_data a = pst_charset_to_utf8_iconv(v.charset, v.length, v.bytes);
        pst_data b = pst_convert_charset_to_charset(v.charset, "utf8", v.length, v.bytes);
        pst_data_free(&a);
        pst_data_free(&b);
    }
    // The direct UTF-16LE decoder must agree with glibc's converter byte for byte.
    pst_data fast = pst_utf16le_to_utf8_iconv(size - 1, data + 1);
    pst_data general = pst_charset_to_utf8_iconv("UTF-16LE", size - 1, data + 1);
    if (fast.length != general.length || (fast.bytes == nullptr) != (general.bytes == nullptr) ||
        (fast.bytes && memcmp(fast.bytes, general.bytes, fast.length) != 0))
        abort();
    pst_data_free(&fast);
    pst_data_free(&general);
    for (const char *charset : kAlike) {
        pst_data a = pst_charset_to_utf8_iconv(charset, size - 1, data + 1);
        pst_data b = pst_convert_charset_to_charset(charset, "utf8", size - 1, data + 1);
        if (!same(a, b) || (a.bytes && !pst_valid_utf8(text_length(a), a.bytes)))
            abort();
        pst_data_free(&a);
        pst_data_free(&b);
    }
    return 0;
}
