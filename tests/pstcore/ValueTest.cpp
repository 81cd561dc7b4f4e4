// Tests of the allocator, the pst_data carrier and its frees, the type tests, and the decoding
// of every property type into native values and lists, including damaged values.

#include "pstcore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

// A pst_data over a test-owned byte string (never freed through the record).
pst_data value(uint16_t type, const std::string &bytes, const char *charset = nullptr)
{
    // The record borrows the string's storage, so the string must outlive each use of the record;
    // a temporary passed inside the same expression lives just long enough. Zeroing the rest
    // leaves count at 0 and offsets NULL. An empty string still gives a non-NULL bytes pointer, so
    // a length of 0 is a different case from a NULL value.
    pst_data d{};
    d.type = type;
    d.length = (uint32_t)bytes.size();
    d.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(bytes.data()));
    d.charset = const_cast<char *>(charset);
    return d;
}

std::string le32(uint32_t v)
{
    // The brace list builds the string from exactly four chars, so zero bytes are kept; going
    // through a C string would cut the result at the first one. 0x12345678 becomes 78 56 34 12.
    return std::string{(char)(v & 0xFF), (char)((v >> 8) & 0xFF), (char)((v >> 16) & 0xFF), (char)(v >> 24)};
}

std::string le64(uint64_t v)
{
    // The low half goes first, which keeps all eight bytes in little-endian order.
    return le32((uint32_t)v) + le32((uint32_t)(v >> 32));
}

// A variable multi-valued value: count, offsets, then the element bytes.
std::string multi(const std::vector<std::string> &elements)
{
    std::string head = le32((uint32_t)elements.size()), body;
    // Offsets count from the start of the value, so the first one skips the count and the whole
    // table. For {"one", "", "caf\xE9"} it is 4 + 4 * 3 = 16, followed by 19 and 19, in a value of
    // 23 bytes.
    uint32_t offset = 4 + 4 * (uint32_t)elements.size();
    for (const std::string &e : elements) {
        // Just the start of an element is stored. An empty element shares its offset with the next
        // one, and the last element ends where the value ends.
        head += le32(offset);
        offset += (uint32_t)e.size();
        body += e;
    }
    return head + body;
}

std::string utf16(const std::string &ascii)
{
    // This gives little-endian UTF-16 without a terminator, and holds for ASCII input only.
    // Characters outside that range are written as raw bytes in the tables below.
    std::string r;
    for (char c : ascii)
        r += std::string{c, '\0'};
    return r;
}

std::string dtstr(const pst_datetime &d)
{
    char b[64];
    snprintf(b, sizeof b, "%04d-%02d-%02d %02d:%02d:%02d", d.year, d.month, d.day, d.hour, d.minute,
             d.second);
    return b;
}

TEST(ValueTest, Malloc_CapAndSizes)
{
    // A size of 0 must still give a pointer, so NULL can be read as failure. The cap itself is
    // allowed and one byte more is not.
    struct Case {
        uint64_t size;
        bool succeeds;
    } cases[] = {
        {0, true},
        {1, true},
        {PST_MALLOC_CAP, true},
        {PST_MALLOC_CAP + 1, false},
        {0x100000000ULL, false}, // would be 0 if cut to 32 bits
        {0x100000010ULL, false}, // would be 16
        {UINT64_MAX, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.size);
        void *p = pst_malloc(c.size);
        EXPECT_EQ(p != nullptr, c.succeeds);
        if (p != nullptr) {
            EXPECT_TRUE(pst_buffer_holds(p, c.size));
        }
        // Refused sizes come through here too, since free() ignores NULL.
        free(p); // results belong to free()
    }
    // The cap is pinned as a number, 300 * 1024 * 1024, because the table above would follow a
    // changed constant without failing.
    EXPECT_EQ(PST_MALLOC_CAP, 314572800u);
    void *p = pst_malloc(10);
    EXPECT_TRUE(pst_buffer_holds(p, 10));
    // A block may be somewhat larger than what was asked for, so a refusal can be counted on only
    // for a size far above 10.
    EXPECT_FALSE(pst_buffer_holds(p, 1 << 20));
    // NULL holds nothing, not even zero bytes.
    EXPECT_FALSE(pst_buffer_holds(nullptr, 0));
    free(p);
}

TEST(ValueTest, DataFreeAndClear)
{
    // Unlike the records made by value(), this one owns its buffers, so each of them has to come
    // from the heap.
    pst_data d{};
    d.length = 5;
    d.type = PT_BINARY;
    d.count = 2;
    d.bytes = static_cast<uint8_t *>(pst_malloc(5));
    // Eight bytes are room for two 32-bit offsets, in line with the count of 2.
    d.offsets = static_cast<uint32_t *>(pst_malloc(8));
    d.charset = strdup("cp1252");
    // This releases offsets and charset but leaves the value bytes in place, so the record still
    // needs pst_data_free afterwards.
    pst_data_free_extras(&d);
    EXPECT_NE(d.bytes, nullptr);
    EXPECT_EQ(d.offsets, nullptr);
    EXPECT_EQ(d.charset, nullptr);
    pst_data_free(&d);
    EXPECT_EQ(d.bytes, nullptr);
    // length, type and count are left.
    EXPECT_EQ(d.length, 5u);
    EXPECT_EQ(d.type, PT_BINARY);
    EXPECT_EQ(d.count, 2);
    // The first call left the pointers NULL, which is why a second one finds nothing to release.
    pst_data_free(&d); // twice is harmless
    pst_data_free(nullptr);
    // Clearing comes after the free: it resets the scalar fields that pst_data_free leaves alone.
    pst_data_clear(&d);
    EXPECT_EQ(d.length, 0u);
    EXPECT_EQ(d.type, 0);
    EXPECT_EQ(d.count, 0);
}

TEST(ValueTest, TypeTests_Table)
{
    const std::string eight(8, '\1');
    // Both the type and the length have to fit. PT_SHORT with 4 bytes is no int32, and PT_LONG
    // with 3 bytes is not one either. Strings and binary values may be empty, and a multi-valued
    // type does not pass the test for its single form.
    struct Case {
        uint16_t type;
        size_t length;
        bool (*test)(pst_data);
        bool expected;
    } cases[] = {
        {PT_SHORT, 2, pst_value_is_int16, true},
        {PT_SHORT, 1, pst_value_is_int16, false},
        {PT_LONG, 4, pst_value_is_int32, true},
        {PT_LONG, 3, pst_value_is_int32, false},
        {PT_SHORT, 4, pst_value_is_int32, false},
        {PT_I8, 8, pst_value_is_int64, true},
        {PT_I8, 7, pst_value_is_int64, false},
        {PT_FLOAT, 4, pst_value_is_float, true},
        {PT_FLOAT, 3, pst_value_is_float, false},
        {PT_DOUBLE, 8, pst_value_is_double, true},
        {PT_DOUBLE, 7, pst_value_is_double, false},
        {PT_STRING8, 0, pst_value_is_string, true},
        {PT_UNICODE, 2, pst_value_is_string, true},
        {PT_BINARY, 2, pst_value_is_string, false},
        {PT_MV_STRING8, 8, pst_value_is_multi_string, true},
        {PT_MV_UNICODE, 8, pst_value_is_multi_string, true},
        {PT_STRING8, 8, pst_value_is_multi_string, false},
        {PT_BINARY, 0, pst_value_is_binary, true},
        {PT_MV_BINARY, 8, pst_value_is_binary, false},
        {PT_SYSTIME, 8, pst_value_is_systime, true},
        {PT_SYSTIME, 7, pst_value_is_systime, false},
        {PT_BOOLEAN, 1, pst_value_is_bool, true},
        {PT_BOOLEAN, 0, pst_value_is_bool, false},
        {PT_LONG, 1, pst_value_is_bool, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.length);
        // The cut string is a temporary that the record points into; it lives until the whole
        // expression ends, which covers the call.
        EXPECT_EQ(c.test(value(c.type, eight.substr(0, c.length))), c.expected);
    }
}

TEST(ValueTest, DecodeScalars_Table)
{
    // 3.25 and -1.5 have exact binary forms, so printing them with 17 digits gives the short text
    // expected in the table.
    double pi = 3.25;
    uint64_t pi_bits;
    // Copying the bits avoids reading a double through an integer pointer, which the language does
    // not allow.
    memcpy(&pi_bits, &pi, 8);
    float f = -1.5f;
    uint32_t f_bits;
    memcpy(&f_bits, &f, 4);
    struct Case {
        uint16_t type;
        std::string bytes;
        const char *expected; // printed native value, or "<NULL>"
    } cases[] = {
        {PT_SHORT, "\xFE\xFF", "-2"},
        {PT_SHORT, "\xFE", "<NULL>"},
        {PT_LONG, le32(0xFFFFFFFE), "-2"},
        {PT_LONG, "\x01\x02\x03", "<NULL>"},
        {PT_ERROR, le32(0x8004010F), "2147746063"},
        {PT_FLOAT, le32(f_bits), "-1.5"},
        {PT_DOUBLE, le64(pi_bits), "3.25"},
        {PT_DOUBLE, le32(0), "<NULL>"},
        {PT_I8, le64(0x8000000000000000ULL), "-9223372036854775808"},
        {PT_BOOLEAN, "\x01\x00", "1"},
        {PT_BOOLEAN, "", "<NULL>"},
        // Single-precision arithmetic: 123456789 -> 12345.6796875.
        {PT_CURRENCY, le64(123456789), "12345.6796875"},
        {PT_CURRENCY, le64((uint64_t)-50000), "-5"},
        {PT_CURRENCY, le32(1), "<NULL>"},
        {PT_SYSTIME, le64(0), "1601-01-01 00:00:00"},
        {PT_SYSTIME, le64(133540000000000000ULL), "2024-03-04 04:26:40"},
        {PT_SYSTIME, "\x01", "<NULL>"},
        {PT_UNSPECIFIED, "abcd", "<NULL>"},
        {PT_OBJECT, "abcd", "<NULL>"},
        {0x1234, "abcd", "<NULL>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type);
        // Each decoded result is a separate allocation whose layout depends on the type, so the
        // switch below must cast to the matching native type.
        void *r = pst_value_decode(value(c.type, c.bytes));
        std::string got = "<NULL>";
        char b[64];
        if (r != nullptr) {
            switch (c.type) {
            case PT_SHORT:
                got = std::to_string(*static_cast<int16_t *>(r));
                break;
            case PT_LONG:
                got = std::to_string(*static_cast<int32_t *>(r));
                break;
            case PT_ERROR:
                // Error codes are read as unsigned: 0x8004010F prints as 2147746063, where the
                // signed reading used for PT_LONG would be negative.
                got = std::to_string(*static_cast<uint32_t *>(r));
                break;
            case PT_FLOAT:
                snprintf(b, sizeof b, "%.17g", *static_cast<float *>(r));
                got = b;
                break;
            case PT_DOUBLE:
            case PT_CURRENCY:
                // Seventeen digits make the single-precision rounding visible. As a float
                // 123456789 becomes 123456792; divided by 10000 that is 12345.6792, and the
                // nearest float, in steps of 1/1024, is 12345.6796875. A decoder computing in
                // double would fail this row.
                snprintf(b, sizeof b, "%.17g", *static_cast<double *>(r));
                got = b;
                break;
            case PT_I8:
                got = std::to_string(*static_cast<int64_t *>(r));
                break;
            case PT_BOOLEAN:
                got = std::to_string(*static_cast<uint8_t *>(r));
                break;
            case PT_SYSTIME:
                got = dtstr(*static_cast<pst_datetime *>(r));
                break;
            default:
                // A type that should decode to NULL but yields a pointer ends here, so the row
                // fails without the pointer being read as some guessed type.
                got = "<unexpected>";
                break;
            }
        }
        // The type is passed along because it tells how the result is laid out. The text was
        // copied into got beforehand, so the comparison below does not touch freed memory. Rows
        // that decode to NULL are passed here as well.
        pst_value_free(c.type, r);
        EXPECT_EQ(got, c.expected);
    }
    // A NULL byte pointer decodes to NULL whatever the type.
    pst_data d{};
    // Type and length would be right for a 32-bit value, which leaves the NULL pointer as the sole
    // reason for the refusal.
    d.type = PT_LONG;
    d.length = 4;
    EXPECT_EQ(pst_value_decode(d), nullptr);
}

TEST(ValueTest, DecodeAppTime)
{
    // The value counts days from 1899-12-30, with the time of day in the fraction: 2.5 is two days
    // and twelve hours later, noon on 1900-01-01.
    double ole = 2.5;
    uint64_t bits;
    memcpy(&bits, &ole, 8);
    auto *d = static_cast<pst_datetime *>(pst_value_decode(value(PT_APPTIME, le64(bits))));
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(dtstr(*d), "1900-01-01 12:00:00");
    free(d);
}

TEST(ValueTest, DecodeClsidAndBinary)
{
    // Sixteen different byte values make any reordering show up in the comparison, which expects
    // the stored order unchanged.
    std::string guid(16, '\0');
    for (int i = 0; i < 16; ++i)
        guid[i] = (char)(i + 1);
    void *r = pst_value_decode(value(PT_CLSID, guid));
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(memcmp(r, guid.data(), 16), 0);
    free(r);
    // The length must be exactly 16: one byte less and one byte more are both refused. The
    // multi-valued form differs, as it ignores leftover bytes.
    EXPECT_EQ(pst_value_decode(value(PT_CLSID, guid.substr(0, 15))), nullptr);
    EXPECT_EQ(pst_value_decode(value(PT_CLSID, guid + "x")), nullptr);

    // The explicit length keeps the inner NUL; without it the string would end after "a".
    std::string bin("a\0b", 3);
    auto *b = static_cast<uint8_t *>(pst_value_decode(value(PT_BINARY, bin)));
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(memcmp(b, "a\0b\0", 4), 0); // the bytes plus a terminating NUL
    free(b);
}

TEST(ValueTest, DecodeStrings_Table)
{
    // Literals are split after some hex escapes because an escape takes in all hex digits that
    // follow: "\xBFAB" would be read as one oversized character. The UTF-16 bytes 3D D8 00 DE are
    // the surrogate pair D83D DE00, that is U+1F600, which is four bytes in UTF-8.
    struct Case {
        uint16_t type;
        std::string bytes;
        const char *charset;
        std::string expected;
    } cases[] = {
        // A UTF-8 byte-order mark: the rest is taken as UTF-8, whatever the charset.
        {PT_STRING8,
         "\xEF\xBB\xBF"
         "AB",
         "cp1251", "AB"},
        {PT_STRING8,
         "\xEF\xBB\xBF"
         "caf\xC3\xA9",
         nullptr, "caf\xC3\xA9"},
        {PT_STRING8, "\xEF\xBB\xBF", nullptr, ""},
        // Without a whole mark the bytes are read in the value's charset.
        {PT_STRING8,
         "\xEF\xBB"
         "AB",
         nullptr,
         "\xC3\xAF\xC2\xBB"
         "AB"},
        {PT_STRING8, "\xC1\xE9", "cp1251", "\xD0\x91\xD0\xB9"},
        {PT_STRING8, "\x80\x93x\x94", "CP1252", "\xE2\x82\xAC\xE2\x80\x9Cx\xE2\x80\x9D"},
        {PT_STRING8, "\xC7", "MACARABIC", "\xD8\xA7"},
        // No charset attached: ISO-8859-1.
        {PT_STRING8, "caf\xE9", nullptr, "caf\xC3\xA9"},
        {PT_STRING8, "", nullptr, ""},
        {PT_UNICODE, utf16("Hi") + std::string("\x3D\xD8\x00\xDE", 4), nullptr, "Hi\xF0\x9F\x98\x80"},
        {PT_UNICODE, std::string("\xE9\x00", 2), nullptr, "\xC3\xA9"},
        {PT_UNICODE, "", nullptr, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.type << " " << testing::PrintToString(c.bytes));
        char *r = static_cast<char *>(pst_value_decode(value(c.type, c.bytes, c.charset)));
        // Empty input, or a lone byte-order mark, must give an allocated empty string and not
        // NULL.
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(std::string(r), c.expected);
        free(r);
    }
}

TEST(ValueTest, DecodeFixedMultiValues_Table)
{
    double d1 = 1.5, d2 = -2.25;
    uint64_t b1, b2;
    memcpy(&b1, &d1, 8);
    memcpy(&b2, &d2, 8);
    // The element count is the length divided by the element size, rounded down: 10 bytes of
    // PT_MV_LONG give 2 elements, and 37 bytes of PT_MV_CLSID also give 2. A value too short for
    // one element gives an empty array, not NULL.
    struct Case {
        uint16_t type;
        std::string bytes;
        std::vector<std::string> expected;
    } cases[] = {
        {PT_MV_SHORT, std::string("\x01\x00\xFF\xFF\x07", 5), {"1", "-1"}}, // odd byte ignored
        {PT_MV_LONG, le32(1) + le32(0xFFFFFFFF) + "\x05\x06", {"1", "-1"}}, // 10 bytes: 2 elements
        {PT_MV_LONG, "\x01\x02", {}},
        {PT_MV_I8, le64(5) + le64((uint64_t)-6), {"5", "-6"}},
        {PT_MV_DOUBLE, le64(b1) + le64(b2), {"1.5", "-2.25"}},
        // Double-precision arithmetic here: 123456789 -> 12345.6789.
        {PT_MV_CURRENCY, le64(123456789) + le64((uint64_t)-10000), {"12345.6789", "-1"}},
        {PT_MV_SYSTIME,
         le64(0) + le64(864000000000ULL * 365),
         {"1601-01-01 00:00:00", "1602-01-01 00:00:00"}},
        {PT_MV_APPTIME, le64(b1), {"1899-12-31 00:00:00"}},
        {PT_MV_CLSID, std::string(32, 'g') + "short", {"gggggggggggggggg", "gggggggggggggggg"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << " length " << c.bytes.size());
        auto *a = static_cast<pst_value_array *>(pst_value_decode(value(c.type, c.bytes)));
        ASSERT_NE(a, nullptr);
        std::vector<std::string> got;
        for (uint32_t i = 0; i < a->count; ++i) {
            char b[64];
            switch (c.type) {
            case PT_MV_SHORT:
                // The items pointer is untyped, so the cast also sets the stride; a wrong type
                // here would read the wrong elements.
                got.push_back(std::to_string(static_cast<int16_t *>(a->items)[i]));
                break;
            case PT_MV_LONG:
                got.push_back(std::to_string(static_cast<int32_t *>(a->items)[i]));
                break;
            case PT_MV_I8:
                got.push_back(std::to_string(static_cast<int64_t *>(a->items)[i]));
                break;
            case PT_MV_DOUBLE:
            case PT_MV_CURRENCY:
                // 12345.6789 has no exact binary form, and ten digits hide that. They still tell
                // it from the single-precision result, which would print as 12345.67969.
                snprintf(b, sizeof b, "%.10g", static_cast<double *>(a->items)[i]);
                got.push_back(b);
                break;
            case PT_MV_SYSTIME:
            case PT_MV_APPTIME:
                got.push_back(dtstr(static_cast<pst_datetime *>(a->items)[i]));
                break;
            case PT_MV_CLSID:
                // The identifiers lie end to end, 16 bytes each and without terminators, so the
                // length has to be given.
                got.emplace_back(static_cast<char *>(a->items) + 16 * i, 16);
                break;
            }
        }
        EXPECT_EQ(got, c.expected);
        pst_value_free(c.type, a);
    }
}

TEST(ValueTest, DecodeVariableMultiValues_Table)
{
    // The damaged rows each break one bound. "offsets backwards" would give its first element a
    // length of 12 - 14. "binary offset past end" points to 14 in a value of 13 bytes. "offset
    // table past end" needs 4 + 4 * 3 = 16 bytes and has 8.
    struct Case {
        const char *what;
        uint16_t type;
        std::string bytes;
        // Kept apart from the expected list because an empty list and a refused value would
        // otherwise look the same.
        bool decodes;
        std::vector<std::string> expected; // "<NULL>" for a NULL entry
    } cases[] = {
        {"strings", PT_MV_STRING8, multi({"one", "", "caf\xE9"}), true, {"one", "", "caf\xC3\xA9"}},
        {"no elements", PT_MV_STRING8, le32(0), true, {}},
        {"binary", PT_MV_BINARY, multi({std::string("a\0b", 3), "xy"}), true, {std::string("a\0b", 3), "xy"}},
        {"unicode",
         PT_MV_UNICODE,
         multi({utf16("Hi"), std::string("\x3D\xD8\x00\xDE", 4)}),
         true,
         {"Hi", "\xF0\x9F\x98\x80"}},
        // Second offset past the value's end: no list at all, not a one-element list.
        {"offset past end", PT_MV_STRING8, le32(2) + le32(12) + le32(99) + "abcd", false, {}},
        {"offsets backwards", PT_MV_STRING8, le32(2) + le32(14) + le32(12) + "abcd", false, {}},
        {"unicode offset past end", PT_MV_UNICODE, le32(1) + le32(99) + "ab", false, {}},
        {"binary offset past end", PT_MV_BINARY, le32(2) + le32(12) + le32(14) + "a", false, {}},
        {"offset table past end", PT_MV_STRING8, le32(3) + le32(16), false, {}},
        {"count over the limit", PT_MV_STRING8, le32(39321601) + le32(8), false, {}},
        {"huge count", PT_MV_BINARY, le32(0xFFFFFFFF) + le32(8), false, {}},
        {"no count", PT_MV_STRING8, "\x01\x00", false, {}},
    };
    // Two rows test the arithmetic on the count. 39321601 entries of 8 bytes come to 8 bytes more
    // than PST_MALLOC_CAP. With 0xFFFFFFFF, the table size 4 + 4 * count wraps to 0 in 32 bits, so
    // a bounds check done in that width would let it through.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        auto *l = static_cast<pst_string_list *>(pst_value_decode(value(c.type, c.bytes)));
        // A mismatch ends the test here, before a NULL list could be read below.
        ASSERT_EQ(l != nullptr, c.decodes);
        if (l == nullptr)
            continue;
        std::vector<std::string> got;
        for (uint32_t i = 0; i < l->count; ++i) {
            if (l->items[i] == nullptr) {
                got.push_back("<NULL>");
            } else if (c.type == PT_MV_BINARY) {
                // Binary elements may contain NUL bytes, so their lengths travel in a parallel
                // array. Text elements are NUL-terminated and the list leaves that array NULL.
                ASSERT_NE(l->lengths, nullptr);
                got.emplace_back(l->items[i], l->lengths[i]);
            } else {
                EXPECT_EQ(l->lengths, nullptr);
                got.emplace_back(l->items[i]);
            }
        }
        EXPECT_EQ(got, c.expected);
        // The function takes the address of the pointer so that it can set the caller's copy to
        // NULL.
        pst_string_list_free(&l);
        EXPECT_EQ(l, nullptr);
    }
}

// Damaged values of every type: random bytes must never make the decoder read outside the
// value, crash or hang (run under AddressSanitizer to see the first).
TEST(ValueTest, RandomBytes_EveryType)
{
    const uint16_t types[] = {
        PT_SHORT,      PT_LONG,       PT_FLOAT,      PT_DOUBLE,    PT_CURRENCY,    PT_APPTIME,    PT_ERROR,
        PT_BOOLEAN,    PT_I8,         PT_STRING8,    PT_UNICODE,   PT_SYSTIME,     PT_CLSID,      PT_BINARY,
        PT_MV_SHORT,   PT_MV_LONG,    PT_MV_FLOAT,   PT_MV_DOUBLE, PT_MV_CURRENCY, PT_MV_APPTIME, PT_MV_I8,
        PT_MV_STRING8, PT_MV_UNICODE, PT_MV_SYSTIME, PT_MV_CLSID,  PT_MV_BINARY};
    // A fixed seed repeats the same byte sequence on each run, so a crash can be reproduced.
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 3000; ++round) {
        std::string bytes(next() % 64, '\0');
        // The low bits of this kind of generator repeat after short periods, so the bytes are
        // taken from higher up.
        for (char &c : bytes)
            c = (char)(next() >> 16);
        // Four random bytes nearly always form a huge count, which is refused at once. Even rounds
        // therefore write a count below 4, so that the multi-valued decoders get as far as the
        // random offsets.
        if (bytes.size() >= 4 && round % 2 == 0)
            bytes[0] = (char)(next() % 4), bytes[1] = bytes[2] = bytes[3] = 0;
        for (uint16_t type : types) {
            // CP932 has two-byte characters, so random bytes can end or break off in the middle of
            // one; the ISO-8859-1 default has no such case.
            pst_data v = value(type, bytes, round % 3 == 0 ? "CP932" : nullptr);
            // Nothing is compared: a round passes if decoding and freeing both return. The result
            // may be NULL, and the free has to accept that.
            pst_value_free(type, pst_value_decode(v));
        }
    }
}

TEST(ValueTest, ListAndArrayFrees)
{
    // Both a pointer that holds NULL and a NULL address must be accepted.
    pst_string_list *none = nullptr;
    pst_string_list_free(&none);
    pst_string_list_free(nullptr);
    pst_value_array *no_array = nullptr;
    pst_value_array_free(&no_array);

    // The structure itself is on the stack, so the free may release only what it points to and
    // then reset the fields.
    pst_string_array a{};
    a.text = strdup("text");
    a.count = 2;
    a.items = static_cast<char **>(pst_malloc(2 * sizeof(char *)));
    a.items[0] = strdup("x");
    // A NULL entry within the count has to be tolerated.
    a.items[1] = nullptr;
    pst_string_array_free(&a);
    EXPECT_EQ(a.text, nullptr);
    EXPECT_EQ(a.items, nullptr);
    EXPECT_EQ(a.count, 0u);

    void **p = static_cast<void **>(pst_malloc(3 * sizeof(void *)));
    for (int i = 0; i < 3; ++i)
        p[i] = pst_malloc(4);
    // The count is passed because the array has no end mark; the call releases the three blocks
    // and the array too.
    pst_free_pointer_array(3, p);
    // The count of 5 must not lead to a read through the NULL array.
    pst_free_pointer_array(5, nullptr);

    char **s = static_cast<char **>(pst_malloc(3 * sizeof(char *)));
    s[0] = strdup("a");
    s[1] = strdup("b");
    // No count is passed for a string array, so this NULL is the one thing that ends the walk;
    // without it the free would run past the third slot.
    s[2] = nullptr;
    pst_free_string_array(s);
    pst_free_string_array(nullptr);
}

TEST(ValueTest, Swaps)
{
    uint16_t a = 0x1234;
    uint32_t b = 0x12345678;
    uint64_t c = 0x0102030405060708ULL;
    // The swap returns the new value and also writes it back through the pointer, so each size
    // gets two checks.
    EXPECT_EQ(pst_swap16(&a), 0x3412);
    EXPECT_EQ(a, 0x3412);
    EXPECT_EQ(pst_swap32(&b), 0x78563412u);
    EXPECT_EQ(b, 0x78563412u);
    EXPECT_EQ(pst_swap64(&c), 0x0807060504030201ULL);
    EXPECT_EQ(c, 0x0807060504030201ULL);
}

TEST(ValueTest, Backtrace_PrintsThreeFrames)
{
    testing::internal::CaptureStderr();
    // Storing must come before printing, since the print call reports the frames captured here.
    pst_backtrace_store();
    pst_backtrace_print();
    std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    // The search runs in the loop condition, and the step moves one past the match, so the same
    // tag is not counted twice.
    for (size_t pos = 0; (pos = err.find("TRACE: ", pos)) != std::string::npos; ++pos)
        ++lines;
    EXPECT_EQ(lines, 3u);
}

TEST(ValueTest, VerboseDiagnostics_OnlyWhenSwitchedOn)
{
    // This relies on pst_verbose being off on entry. GoogleTest allows one stderr capture at a
    // time, so the first is read, and thereby ended, before the second begins.
    testing::internal::CaptureStderr();
    pst_verbose_log("quiet %d\n", 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    pst_verbose = true;
    testing::internal::CaptureStderr();
    pst_verbose_log("loud %d\n", 2);
    // The switch is global and shared by all tests in the process, so it has to be turned off
    // again.
    pst_verbose = false;
    // The logger adds the "pst_api: " prefix itself, while the newline comes from the caller's
    // format.
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "pst_api: loud 2\n");
}

} // namespace
