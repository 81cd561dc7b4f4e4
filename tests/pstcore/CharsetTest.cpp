// Tests of the code-page table and the conversion of stored text to UTF-8 through both back
// ends (glibc iconv and ICU), the back-end switch and its log lines.

#include "pstcore.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>

namespace
{

// Shared by the whole suite: the fixture empties it before and after each test, so a value set in
// one test cannot leak into the next.
std::map<std::string, int32_t> g_defaults; // the user defaults the tests pretend to have

// Handed to the library as the hook that reads a setting. The library calls it while a test runs,
// so a change to g_defaults takes effect without installing the hooks again.
int32_t read_default(const char *key)
{
    // Uses find, not operator[], so asking for an unset key does not add it to the map. An unset
    // key reads as 0, which means iconv for "UseIcuLib" and no log lines for "DebugIcuLib".
    auto it = g_defaults.find(key);
    return it == g_defaults.end() ? 0 : it->second;
}

// Gives each test the same start: its own empty settings behind the hooks, and iconv as the back
// end the library last saw. The second part matters because pst_use_icu_library compares the
// setting with the value it remembers and prints a line when they differ.
class CharsetTest : public testing::Test
{
protected:
    void SetUp() override
    {
        // The order counts: the map is emptied first, then the hook is installed, and only then is
        // the switch read, so the read sees 0.
        g_defaults.clear();
        pst_config_hooks hooks{read_default, nullptr};
        pst_config_set_hooks(&hooks);
        // If the remembered back end was not iconv, the next call prints a switch line; capturing
        // and dropping it keeps it out of the test's own output.
        testing::internal::CaptureStdout();
        pst_use_icu_library(); // known state: iconv remembered
        testing::internal::GetCapturedStdout();
    }
    void TearDown() override
    {
        // The setting goes back to 0 and the switch is read once more while the hook is still
        // installed. Only after that are the hooks removed, so the library does not carry an ICU
        // choice over into later tests.
        g_defaults.clear();
        testing::internal::CaptureStdout();
        pst_use_icu_library();
        testing::internal::GetCapturedStdout();
        pst_config_set_hooks(nullptr);
    }
    // Changes only the pretended setting. The library notices at its next read of the switch, and
    // that is when the log line is printed, so callers capture stdout around the conversions that
    // follow.
    static void useIcu(bool on) { g_defaults["UseIcuLib"] = on ? 1 : 0; }
};

// Wraps the string without copying it: bytes points into s, so s must outlive the record and the
// record must not go to pst_data_free. The const_cast is there only because the field is not
// const. Length leaves out the terminator: "caf\xE9" gives 4.
pst_data bytes_of(const std::string &s)
{
    pst_data d{};
    d.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(s.data()));
    d.length = (uint32_t)s.size();
    return d;
}

// The text of a converted record (length counts the NUL), freed; "<zero>" for a zeroed record.
std::string text_of(pst_data d, bool length_counts_nul = true)
{
    // A marker of its own keeps a refused conversion (no bytes at all) apart from a successful one
    // with empty text, which returns "".
    if (d.bytes == nullptr)
        return "<zero>";
    // Finds where the NUL should stand. For "Hello" with a counted NUL, length is 6 and n is 5. A
    // length of 0 must not be reduced, since the unsigned subtraction would wrap to a huge index.
    // With length_counts_nul false the terminator is expected just past the length.
    size_t n = length_counts_nul ? (d.length > 0 ? d.length - 1 : 0) : d.length;
    EXPECT_EQ(d.bytes[n], 0) << "not NUL-terminated";
    std::string r(reinterpret_cast<const char *>(d.bytes), n);
    // The text has been copied into r by now, so the buffer can go. The record came in by value,
    // which leaves the caller's copy with dangling pointers: callers check the other fields before
    // calling text_of.
    pst_data_free(&d);
    return r;
}

// Calls the iconv back end directly, whatever the switch says. The size is passed on its own, so
// input with NUL bytes, such as UTF-16, is not cut at the first one.
std::string via_iconv(const char *charset, const std::string &in)
{
    return text_of(
        pst_charset_to_utf8_iconv(charset, in.size(), reinterpret_cast<const uint8_t *>(in.data())));
}

// The ICU counterpart of via_iconv, always converting to "utf8". For empty input ICU reports
// length 0 rather than 1, and text_of turns both into an empty string.
std::string via_icu(const char *charset, const std::string &in)
{
    return text_of(pst_convert_charset_to_charset(charset, "utf8", in.size(),
                                                  reinterpret_cast<const uint8_t *>(in.data())));
}

std::string upper(std::string s)
{
    // The cast to unsigned char is needed because toupper is undefined for negative values other
    // than EOF, and plain char may be signed.
    for (char &c : s)
        c = (char)toupper((unsigned char)c);
    return s;
}

// "Hello" written in the given code page.
std::string hello_in(uint32_t codepage)
{
    // Only the wide encodings need work, one unit of two or four bytes per letter: 'H' is 48 00 in
    // 1200, 00 48 in 1201, 48 00 00 00 in 12000 and 00 00 00 48 in 12001. For all other code pages
    // the ASCII bytes are used as they are, which also holds for the escape-based ones as long as
    // the text is plain ASCII.
    std::string ascii = "Hello", r;
    switch (codepage) {
    case 1200:
        // The braces pick the initializer-list constructor, so the NUL is kept as a character.
        // Appending a C string here would drop it.
        for (char c : ascii)
            r += std::string{c, '\0'};
        return r;
    case 1201:
        for (char c : ascii)
            r += std::string{'\0', c};
        return r;
    case 12000:
        for (char c : ascii)
            r += std::string{c, '\0', '\0', '\0'};
        return r;
    case 12001:
        for (char c : ascii)
            r += std::string{'\0', '\0', '\0', c};
        return r;
    default:
        return ascii;
    }
}

TEST_F(CharsetTest, CodepageLookup_Table)
{
    // The rows cover the ways the two names can relate: the converter is usually the MIME name in
    // capitals, but 10010 and 51932 have one of their own, and 708 and 28596 share a single name.
    struct Case {
        uint32_t codepage;
        const char *mime, *converter;
    } cases[] = {
        {1252, "cp1252", "CP1252"},
        {10010, "x-mac-romanian", "MACROMAN"},
        {708, "iso-8859-6", "ISO-8859-6"},
        {28596, "iso-8859-6", "ISO-8859-6"},
        {50221, "iso-2022-jp", "ISO-2022-JP"},
        {51932, "x-euc-jp", "EUC-JP"},
        {20866, "csKOI8R", "CSKOI8R"},
        {154, "cp154", "CP154"},
        {65001, "utf-8", "UTF-8"},
        {1234, "", ""}, // not listed: the end entry
        {0, "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.codepage);
        pst_codepage e = pst_codepage_lookup(c.codepage);
        EXPECT_STREQ(e.mime_name, c.mime);
        EXPECT_STREQ(e.converter_name, c.converter);
        // An empty MIME name in the row marks a code page that is not in the table; the lookup
        // must then return the end entry, whose codepage is 0, not the number asked for.
        bool listed = c.mime[0] != '\0';
        EXPECT_EQ(e.codepage, listed ? c.codepage : 0u);
        // The folder functions never hand out an empty name: for an unlisted code page such as
        // 1234 they fall back to "utf-8", where the plain lookup gives "". The strings belong to
        // the caller, hence the two free calls below.
        char *conv = pst_folder_converter_name(c.codepage);
        char *mime = pst_folder_mime_name(c.codepage);
        EXPECT_STREQ(conv, listed ? c.converter : "utf-8");
        EXPECT_STREQ(mime, listed ? c.mime : "utf-8");
        free(conv);
        free(mime);
    }
}

TEST_F(CharsetTest, CodepageTable_Shape)
{
    // The exceptions to the naming rule checked below. A code page missing here must have a
    // converter name that is exactly its MIME name in capitals, so a new table entry with a
    // special converter name needs a row here too.
    const std::map<uint32_t, std::string> renamed = {
        {10004, "MACARABIC"},  {10005, "MACHEBREW"},   {10006, "MACGREEK"}, {10007, "MACCYRILLIC"},
        {10010, "MACROMAN"},   {10017, "MACUKRAINE"},  {10021, "MACTHAI"},  {10079, "MACICELAND"},
        {10081, "MACTURKISH"}, {10082, "MACCROATIAN"}, {51932, "EUC-JP"},
    };
    const pst_codepage *t = pst_codepage_table();
    std::set<uint32_t> seen;
    size_t n = 0;
    // The table carries no length; codepage 0 marks its end. After the loop n is both the number
    // of real entries and the index of the end entry, which the last two checks use.
    for (; t[n].codepage != 0; ++n) {
        SCOPED_TRACE(t[n].codepage);
        // insert reports false in second when the number was already in the set, which is how a
        // duplicate shows up.
        EXPECT_TRUE(seen.insert(t[n].codepage).second) << "listed twice";
        auto it = renamed.find(t[n].codepage);
        EXPECT_EQ(t[n].converter_name, it != renamed.end() ? it->second : upper(t[n].mime_name));
    }
    // The exact count makes an accidental loss or addition visible. Adding a code page means
    // raising this number and giving the page a sample in CodepageSamples_Table.
    EXPECT_EQ(n, 77u);
    EXPECT_STREQ(t[n].mime_name, "");
    EXPECT_STREQ(t[n].converter_name, "");
}

// Every converter of the table opens and converts, in both back ends, under its converter name
// and under its MIME name, whether or not glibc or ICU know it by that name.
TEST_F(CharsetTest, EveryCodepage_ConvertsInBothBackEnds)
{
    for (const pst_codepage *t = pst_codepage_table(); t->codepage != 0; ++t) {
        SCOPED_TRACE(testing::Message() << t->codepage << " " << t->converter_name);
        // The input has to be encoded for the code page under test; plain "Hello" bytes would be
        // read as wrong characters in UTF-16 and UTF-32.
        std::string in = hello_in(t->codepage);
        EXPECT_TRUE(pst_charset_is_supported(t->converter_name));
        EXPECT_TRUE(pst_charset_is_supported(t->mime_name));
        EXPECT_EQ(via_iconv(t->converter_name, in), "Hello");
        EXPECT_EQ(via_icu(t->converter_name, in), "Hello");
        EXPECT_EQ(via_iconv(t->mime_name, in), "Hello");
        EXPECT_EQ(via_icu(t->mime_name, in), "Hello");
    }
}

// Letters outside ASCII in each code page: the right characters come out of both back ends.
TEST_F(CharsetTest, CodepageSamples_Table)
{
    // Each input starts with an ASCII A, so a row also shows that ASCII and the code page's own
    // letters can stand side by side. Inputs that contain NUL bytes, as in 1200, 1201, 12000 and
    // 12001, must be built with an explicit length, or the string would end at the first NUL.
    struct Case {
        uint32_t codepage;
        std::string in;
        const char *utf8;
    } cases[] = {
        {154, "A\xA4\xC1\xE9", "A\xD3\xA8\xD0\x91\xD0\xB9"},             // ӨБй
        {437, "A\xA4\xE9\x82", "A\xC3\xB1\xCE\x98\xC3\xA9"},             // ñΘé
        {708, "A\xC1\xE9\xD0", "A\xD8\xA1\xD9\x89\xD8\xB0"},             // ءىذ
        {737, "A\xA4\xE9\x82", "A\xCE\xBD\xCF\x8E\xCE\x93"},             // νώΓ
        {775, "A\xA4\xE9\xD0", "A\xC5\xBC\xC4\xB7\xC4\x85"},             // żķą
        {850, "A\xA4\xE9\xD0", "A\xC3\xB1\xC3\x9A\xC3\xB0"},             // ñÚð
        {852, "A\xA4\xE9\xD0", "A\xC4\x84\xC3\x9A\xC4\x91"},             // ĄÚđ
        {853, "A\xA6\x98\x9B", "A\xC4\x9E\xC4\xB0\xC4\x9D"},             // ĞİĝDOS Latin 3
        {855, "A\xA4\xE9\xD0", "A\xD1\x86\xD0\xB6\xD0\xBB"},             // цжл
        {857, "A\xA4\xE9\xD0", "A\xC3\xB1\xC3\x9A\xC2\xBA"},             // ñÚº
        {858, "A\xA4\xE9\xD0", "A\xC3\xB1\xC3\x9A\xC3\xB0"},             // ñÚð
        {860, "A\xA4\xE9\x82", "A\xC3\xB1\xCE\x98\xC3\xA9"},             // ñΘé
        {861, "A\xA4\xE9\x82", "A\xC3\x81\xCE\x98\xC3\xA9"},             // ÁΘé
        {862, "A\xA4\xE9\x82", "A\xC3\xB1\xCE\x98\xD7\x92"},             // ñΘג
        {863, "A\xE9\x82\x90", "A\xCE\x98\xC3\xA9\xC3\x89"},             // ΘéÉ
        {864, "A\xC1\xE9\xD0", "A\xEF\xBA\x80\xEF\xBB\xAF\xEF\xBA\xAB"}, // ﺀﻯﺫ
        {865, "A\xA4\xE9\x82", "A\xC3\xB1\xCE\x98\xC3\xA9"},             // ñΘé
        {866, "A\xA4\xE9\xF3", "A\xD0\xB4\xD1\x89\xD1\x94"},             // дщє
        {869, "A\xA4\xE9\xD0", "A\xCE\x91\xCE\xBF\xCE\xA4"},             // ΑοΤ
        {874, "A\xA4\xC1\xD0", "A\xE0\xB8\x84\xE0\xB8\xA1\xE0\xB8\xB0"}, // คมะ
        {932, std::string("\x41\xB1\x93\xFA\x96\x7B", 6), "A\xEF\xBD\xB1\xE6\x97\xA5\xE6\x9C\xAC"}, // ｱ日本
        {936, std::string("\x41\xD6\xD0\xCE\xC4", 5), "A\xE4\xB8\xAD\xE6\x96\x87"},                 // 中文
        {949, std::string("\x41\xC7\xD1\xB1\xB9", 5), "A\xED\x95\x9C\xEA\xB5\xAD"},                 // 한국
        {950, std::string("\x41\xA4\xA4\xA4\xE5", 5), "A\xE4\xB8\xAD\xE6\x96\x87"},                 // 中文
        {1125, "A\xA4\xE9\xF3", "A\xD0\xB4\xD1\x89\xD2\x91"},                                       // дщґ
        {1133, "A\xA1", "A\xE0\xBA\x81"},                                                           // ກ
        {1200, std::string("\x41\x00\xE9\x00\x3D\xD8\x00\xDE", 8), "A\xC3\xA9\xF0\x9F\x98\x80"},
        {1201, std::string("\x00\x41\x00\xE9\xD8\x3D\xDE\x00", 8), "A\xC3\xA9\xF0\x9F\x98\x80"},
        {1250, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x90"}, // ÁéĐ
        {1251, "A\xC1\xE9\xD0", "A\xD0\x91\xD0\xB9\xD0\xA0"}, // БйР
        {1252, "A\xC1\xE9\xD0\x80\x93\x94", "A\xC3\x81\xC3\xA9\xC3\x90\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D"},
        {1253, "A\xC1\xE9\xD0", "A\xCE\x91\xCE\xB9\xCE\xA0"},              // ΑιΠ
        {1254, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x9E"},              // ÁéĞ
        {1255, "A\xE9\xF3\xB5", "A\xD7\x99\xD7\xA3\xC2\xB5"},              // יףµ
        {1256, "A\xC1\xE9\xD0", "A\xD8\xA1\xC3\xA9\xD8\xB0"},              // ءéذ
        {1257, "A\xC1\xE9\xD0", "A\xC4\xAE\xC3\xA9\xC5\xA0"},              // ĮéŠ
        {1258, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x90"},              // ÁéĐ
        {1361, std::string("\x41\xD0\x65", 3), "A\xED\x95\x9C"},           // 한
        {10000, "A\xE9\xF3\x82", "A\xC3\x88\xC3\x9B\xC3\x87"},             // ÈÛÇ
        {10004, "A\xC7\xB0", "A\xD8\xA7\xD9\xA0"},                         // ا٠
        {10005, "A\xE0\xF9", "A\xD7\x90\xD7\xA9"},                         // אש
        {10006, "A\xA4\xC1\xE9\xA1", "A\xCE\x9B\xCE\x9D\xCE\xB9\xCE\x93"}, // ΛΝιΓ
        {10007, "A\xC1\xE9\xF3", "A\xD0\x85\xD0\xB9\xD1\x83"},             // Ѕйу
        {10010, std::string("\x41\x8E\x9F", 3), "A\xC3\xA9\xC3\xBC"},      // éü
        {10017, "A\x80\xE0\xA2", "A\xD0\x90\xD0\xB0\xD2\x90"},             // АаҐ
        {10021, "A\xA1", "A\xE0\xB8\x81"},                                 // ก
        {10079, "A\xE9\xF3\x82", "A\xC3\x88\xC3\x9B\xC3\x87"},             // ÈÛÇ
        {10081, "A\xE9\xF3\x82\xDA", "A\xC3\x88\xC3\x9B\xC3\x87\xC4\x9E"}, // ÈÛÇĞ
        {10082, "A\xE9\xD0\xF3", "A\xC3\x88\xC4\x90\xC3\x9B"},             // ÈĐÛ
        {12000, std::string("\x41\x00\x00\x00\xE9\x00\x00\x00\x00\xF6\x01\x00", 12),
         "A\xC3\xA9\xF0\x9F\x98\x80"},
        {12001, std::string("\x00\x00\x00\x41\x00\x00\x00\xE9\x00\x01\xF6\x00", 12),
         "A\xC3\xA9\xF0\x9F\x98\x80"},
        {20866, "A\xC1\xE9\xD0", "A\xD0\xB0\xD0\x98\xD0\xBF"},                        // аИп
        {20932, std::string("\x41\xC6\xFC\xCB\xDC", 5), "A\xE6\x97\xA5\xE6\x9C\xAC"}, // 日本
        {21866, "A\xAE", "A\xD1\x9E"},                                                // ў
        {28591, std::string("\x41\xE9\xFF", 3), "A\xC3\xA9\xC3\xBF"},                 // éÿ
        {28592, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x90"},                        // ÁéĐ
        {28593, "A\xC1\xE9\xF3", "A\xC3\x81\xC3\xA9\xC3\xB3"},                        // Áéó
        {28594, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x90"},                        // ÁéĐ
        {28595, "A\xA4\xC1\xE9", "A\xD0\x84\xD0\xA1\xD1\x89"},                        // ЄСщ
        {28596, std::string("\x41\xC1\xE9", 3), "A\xD8\xA1\xD9\x89"},                 // ءى
        {28597, "A\xC1\xE9\xD0", "A\xCE\x91\xCE\xB9\xCE\xA0"},                        // ΑιΠ
        {28598, "A\xE9\xF3\xB5", "A\xD7\x99\xD7\xA3\xC2\xB5"},                        // יףµ
        {28599, "A\xC1\xE9\xD0", "A\xC3\x81\xC3\xA9\xC4\x9E"},                        // ÁéĞ
        {28603, "A\xC1\xE9\xD0", "A\xC4\xAE\xC3\xA9\xC5\xA0"},                        // ĮéŠ
        {28605, "A\xC1\xE9\xD0\xA4", "A\xC3\x81\xC3\xA9\xC3\x90\xE2\x82\xAC"},        // ÁéÐ€
        {50220, std::string("\x41\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42", 11), "A\xE6\x97\xA5\xE6\x9C\xAC"},
        {50221, std::string("\x41\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42", 11), "A\xE6\x97\xA5\xE6\x9C\xAC"},
        {50222, std::string("\x41\x1B\x24\x42\x46\x7C\x4B\x5C\x1B\x28\x42", 11), "A\xE6\x97\xA5\xE6\x9C\xAC"},
        {50225, std::string("\x41\x1B\x24\x29\x43\x0E\x47\x51\x31\x39\x0F", 11), "A\xED\x95\x9C\xEA\xB5\xAD"},
        {51932, std::string("\x41\xC6\xFC\xCB\xDC", 5), "A\xE6\x97\xA5\xE6\x9C\xAC"}, // 日本
        {51936, std::string("\x41\xD6\xD0\xCE\xC4", 5), "A\xE4\xB8\xAD\xE6\x96\x87"}, // 中文
        {51949, std::string("\x41\xC7\xD1\xB1\xB9", 5), "A\xED\x95\x9C\xEA\xB5\xAD"}, // 한국
        {52936, std::string("\x41\x7E\x7B\x56\x50\x4E\x44\x7E\x7D", 9), "A\xE4\xB8\xAD\xE6\x96\x87"},
        {54936, std::string("\x41\xD6\xD0\xCE\xC4\xA2\xE3\x94\x39\xFC\x36", 11),
         "A\xE4\xB8\xAD\xE6\x96\x87\xE2\x82\xAC\xF0\x9F\x98\x80"}, // 中文€😀
        {65000, std::string("\x41\x2B\x41\x4F\x6E\x59\x50\x64\x34\x41\x2D", 11), "A\xC3\xA9\xF0\x9F\x98\x80"},
        {65001, std::string("\x41\xC3\xA9\xF0\x9F\x98\x80", 7), "A\xC3\xA9\xF0\x9F\x98\x80"},
    };
    // Collects the code pages that have a sample, for the completeness check after the loop.
    std::set<uint32_t> covered;
    for (const Case &c : cases) {
        pst_codepage cp = pst_codepage_lookup(c.codepage);
        SCOPED_TRACE(testing::Message() << c.codepage << " " << cp.converter_name);
        // An assertion, not an expectation: for an unlisted code page the converter name would be
        // empty, and the conversions below would tell nothing about the row.
        ASSERT_NE(cp.codepage, 0u);
        covered.insert(c.codepage);
        EXPECT_EQ(via_iconv(cp.converter_name, c.in), c.utf8) << "iconv";
        EXPECT_EQ(via_icu(cp.converter_name, c.in), c.utf8) << "ICU";
    }
    // Every code page but plain ASCII has a sample here.
    for (const pst_codepage *t = pst_codepage_table(); t->codepage != 0; ++t) {
        if (t->codepage != 20127) {
            // Ties the samples to the table in the other direction: the loop above proves that
            // each sample is in the table, this one that each table entry has a sample. A new
            // entry without a row fails here with its number.
            EXPECT_TRUE(covered.count(t->codepage)) << t->codepage;
        }
    }
}

// Text that needs three bytes of UTF-8 per input byte comes out whole, however long.
TEST_F(CharsetTest, LongExpandingText_IsNotCutOff)
{
    // The unit may be more than one byte. The CP1252 one is three bytes that become nine, so the
    // growth is threefold there as well, the same as for the single-byte units.
    struct Case {
        const char *charset;
        std::string unit; // input repeated
        std::string utf8; // what each unit becomes
    } cases[] = {
        {"CP874", "\xA1", "\xE0\xB8\x81"},                                  // Thai ก
        {"CP932", "\xB1", "\xEF\xBD\xB1"},                                  // half-width katakana ｱ
        {"CP1252", "\x80\x93\x94", "\xE2\x82\xAC\xE2\x80\x9C\xE2\x80\x9D"}, // € “ ”
        {"MACTHAI", "\xA1", "\xE0\xB8\x81"},                                // the core's own table
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.charset);
        // The small counts catch an output buffer sized too close to the input, the large one a
        // conversion that has to grow or continue its output: 5000 units of CP874 are 5000 bytes
        // in and 15000 bytes out.
        for (size_t count : {1u, 2u, 3u, 5000u}) {
            std::string in, expected;
            for (size_t i = 0; i < count; ++i) {
                in += c.unit;
                expected += c.utf8;
            }
            // The trace names only the charset, so the count is added to the message to tell which
            // length failed.
            EXPECT_EQ(via_iconv(c.charset, in), expected) << count;
            EXPECT_EQ(via_icu(c.charset, in), expected) << count;
        }
    }
}

// Both back ends give the same text. Each invalid or undefined sequence becomes one U+FFFD and the
// rest of the text is kept: the characters before it too (glibc's 1255 and 1258 hold a letter
// back for a combining mark), and in the Windows code pages the bytes Windows leaves undefined
// (ICU's tables give them C1 controls or private-use characters).
TEST_F(CharsetTest, BothBackEnds_ReadAlikeAndABadSequenceCostsOneCharacter)
{
    // U+FFFD, the replacement character, in UTF-8. It is a std::string so that the rows can join
    // it to literals with +.
    const std::string fffd = "\xEF\xBF\xBD";
    // Several literals are split in two, as in "A\xFF" "B". A hex escape takes in all the hex
    // digits that follow, so "\xFFB" would be read as one oversized escape; the pieces are joined
    // only after the escapes are read. Keep the split wherever the next character is a digit or a
    // letter from a to f.
    struct Case {
        const char *charset;
        std::string in;
        std::string utf8;
    } cases[] = {
        {"UTF-8",
         "A\xFF"
         "B",
         "A" + fffd + "B"},
        {"UTF-8",
         "A\xE3\x81"
         "B",
         "A" + fffd + "B"}, // a cut sequence is one
        {"UTF-8",
         "A\xF0\x9F\x98"
         "B",
         "A" + fffd + "B"},
        {"UTF-8",
         "A\xC0\xAF"
         "B",
         "A" + fffd + fffd + "B"}, // overlong: each byte
        {"UTF-8",
         "A\xED\xA0\x80"
         "B",
         "A" + fffd + fffd + fffd + "B"}, // a surrogate
        {"utf8", "\xC3\xA9\xC3", "\xC3\xA9" + fffd},
        {"CP1250", "\xC1\x81\xC2", "\xC3\x81" + fffd + "\xC3\x82"},
        {"CP1251", "\xC1\x98\xC2", "\xD0\x91" + fffd + "\xD0\x92"},
        {"CP1252",
         "A\x81"
         "B",
         "A" + fffd + "B"},
        {"cp1252",
         "A\x9D"
         "B",
         "A" + fffd + "B"},
        {"windows-1252",
         "A\x8D"
         "B",
         "A" + fffd + "B"},
        {"CP1253", "\xC1\xAA\xC2", "\xCE\x91" + fffd + "\xCE\x92"},
        {"CP1254", "\xC1\x81\xC2", "\xC3\x81" + fffd + "\xC3\x82"},
        {"CP1255", "\xEC\xF4\xF0\xE9\xFF", "\xD7\x9C\xD7\xA4\xD7\xA0\xD7\x99" + fffd}, // לפני
        {"CP1255", "\xEC\xF4\xF0\xE9\xFF\xEC", "\xD7\x9C\xD7\xA4\xD7\xA0\xD7\x99" + fffd + "\xD7\x9C"},
        {"CP1256", "\xC1\x81\xC2", "\xD8\xA1\xD9\xBE\xD8\xA2"}, // 0x81 is a letter in 1256
        {"CP1257", "\xC1\xA1\xC2", "\xC4\xAE" + fffd + "\xC4\x80"},
        {"CP1258",
         "Vi\xEA\xD2t\x8E"
         "x",
         "Vi\xE1\xBB\x83t" + fffd + "x"}, // Việt
        {"CP874", "\xA4\xDB\xC1", "\xE0\xB8\x84" + fffd + "\xE0\xB8\xA1"},
        {"CP932", "A\x82", "A" + fffd},                                                 // cut multi-byte
        {"CP932", "\x93\xFA\xFF\x8C\xEA", "\xE6\x97\xA5" + fffd + "\xE8\xAA\x9E"},      // 日?語
        {"CP932", "\x93\xFA\x82\x41\x8C\xEA", "\xE6\x97\xA5" + fffd + "A\xE8\xAA\x9E"}, // no pair: A stays
        {"CP936", "\xD6\xD0\xFF\xCE\xC4", "\xE4\xB8\xAD" + fffd + "\xE6\x96\x87"},      // 中?文
        {"CP949", "\xC7\xD1\xFF\xB1\xB9", "\xED\x95\x9C" + fffd + "\xEA\xB5\xAD"},      // 한?국
        {"CP950", "\xA4\xA4\xFF\xA4\xE5", "\xE4\xB8\xAD" + fffd + "\xE6\x96\x87"},      // 中?文
        {"EUC-JP",
         "A\xFF"
         "B",
         "A" + fffd + "B"},
        {"UTF-16LE",
         std::string("A\0\0\xD8"
                     "B\0",
                     6),
         "A" + fffd + "B"}, // lone high surrogate
        {"UTF-16LE",
         std::string("A\0\0\xDC"
                     "B\0",
                     6),
         "A" + fffd + "B"},                               // lone low surrogate
        {"UTF-16LE", std::string("A\0B", 3), "A" + fffd}, // odd last byte
        // The Windows code pages as Windows writes them: under "cp949" ICU has an IBM table
        // without UHC's extra Hangul, under "cp874" and "cp950" IBM tables too.
        {"CP949", "\x8C\x63\xB9\xE6 \xC1\x64 \x94\xEE", "\xEB\x98\xA0\xEB\xB0\xA9 \xED\x96\x8F \xEB\xB7\x81"},
        {"cp949", "\x8C\x63", "\xEB\x98\xA0"},
        {"CP874", "\x80 \xCA\xC7", "\xE2\x82\xAC \xE0\xB8\xAA\xE0\xB8\xA7"},
        {"CP932", "\x87\x40\x87\x56\x87\x8A", "\xE2\x91\xA0\xE2\x85\xA2\xE3\x88\xB1"},
        {"CP950", "\xA3\xE1\xF9\xF9", "\xE2\x82\xAC\xE2\x95\x90"}, // €═
        {"CP1258", "Vi\xEA\xD2t", "Vi\xE1\xBB\x83t"}, // the combining mark joins its letter in both
    };
    // How many U+FFFD a UTF-8 error costs depends on how far the bytes could still have been a
    // character. E3 81 is a proper start of a three-byte character, so both bytes count as one. C0
    // can never start one, so C0 and AF cost one each. ED may not be followed by A0, so ED A0 80
    // costs three.
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.charset << " " << testing::PrintToString(c.in));
        // Both results are compared with the same expected text, which proves that the back ends
        // agree with each other as well as with the table.
        EXPECT_EQ(via_iconv(c.charset, c.in), c.utf8) << "iconv";
        EXPECT_EQ(via_icu(c.charset, c.in), c.utf8) << "ICU";
    }
}

// The core's "UTF-8, else cp1252": UTF-8 as it is, any other bytes as cp1252, in both back ends;
// it holds what one of the two holds.
TEST_F(CharsetTest, Utf8ElseCp1252)
{
    const char *name = PST_CHARSET_UTF8_ELSE_CP1252;
    EXPECT_TRUE(pst_charset_is_supported(name));
    // The first row is valid UTF-8 and must come back unchanged. In the second, E7 is followed by
    // a plain 'o', which UTF-8 does not allow, so the bytes are read as cp1252: E7 becomes ç and
    // 80 becomes the euro sign.
    const struct {
        std::string in, utf8;
    } cases[] = {
        {"Gr\xC3\xBC\xC3\x9F"
         "e",
         "Gr\xC3\xBC\xC3\x9F"
         "e"},
        {"Fran\xE7ois \x80", "Fran\xC3\xA7ois \xE2\x82\xAC"},
        {"plain", "plain"},
    };
    // Googletest allows one stdout capture at a time, so this one must be closed before TearDown
    // opens its own. The checks in between are therefore expectations, which carry on after a
    // failure; an assertion would leave the test with the capture still open.
    testing::internal::CaptureStdout(); // the switches between the back ends are logged
    for (const auto &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(via_iconv(name, c.in), c.utf8);
        EXPECT_EQ(via_icu(name, c.in), c.utf8);
        // The two calls above name their back end. These go through the switch, so the special
        // name is also proved to work on the route where the library chooses.
        for (bool icu : {false, true}) {
            useIcu(icu);
            EXPECT_EQ(text_of(pst_charset_to_utf8(name, bytes_of(c.in))), c.utf8);
            EXPECT_TRUE(pst_charset_holds(name, c.in.size(), reinterpret_cast<const uint8_t *>(c.in.data())));
        }
    }
    // Goes back to iconv and reads the switch while stdout is still captured, so the line about
    // this last change is swallowed here too.
    useIcu(false);
    pst_use_icu_library();
    testing::internal::GetCapturedStdout();
}

TEST_F(CharsetTest, Utf16le_Table)
{
    // Surrogate pairs are the case to watch. 3D D8 00 DE is the units D83D and DE00: 0x10000 +
    // 0x3D * 0x400 + 0x200 = 0x1F600. FF DB FF DF gives 0x10000 + 0x3FF * 0x400 + 0x3FF =
    // 0x10FFFF, the highest code point there is.
    struct Case {
        std::string in;
        std::string utf8;
    } cases[] = {
        {std::string("H\0i\0", 4), "Hi"},
        {std::string("\xE9\0", 2), "\xC3\xA9"},                   // é
        {std::string("\xAC\x20", 2), "\xE2\x82\xAC"},             // €
        {std::string("\x3D\xD8\x00\xDE", 4), "\xF0\x9F\x98\x80"}, // U+1F600
        {std::string("\xFF\xDB\xFF\xDF", 4), "\xF4\x8F\xBF\xBF"}, // U+10FFFF
        {std::string("A\0\x34\xD8\x1E\xDD"
                     "B\0",
                     8),
         "A\xF0\x9D\x84\x9E"
         "B"},                                                  // U+1D11E
        {std::string("A\0\0\0B\0", 6), std::string("A\0B", 3)}, // embedded NUL
    };
    for (bool icu : {false, true}) {
        // Only sets the value; the log line for the change comes during the first conversion of
        // the round, which is why the capture starts before the inner loop.
        useIcu(icu);
        testing::internal::CaptureStdout();
        for (const Case &c : cases) {
            SCOPED_TRACE(testing::Message() << (icu ? "ICU " : "iconv ") << testing::PrintToString(c.in));
            pst_data d = pst_utf16le_to_utf8(c.in.size(), reinterpret_cast<const uint8_t *>(c.in.data()));
            // The charset and length are checked before text_of, which frees the record. The
            // length counts the NUL: "Hi" gives 3, and the row with an embedded NUL gives 4, since
            // that NUL is text and does not end it.
            EXPECT_STREQ(d.charset, "utf-8");
            EXPECT_EQ(d.length, c.utf8.size() + 1);
            EXPECT_EQ(text_of(d), c.utf8);
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST_F(CharsetTest, EmptyAndMissingInput)
{
    // A real array gives the empty cases a pointer that is not NULL, so they test a length of 0
    // and not missing bytes. It also holds the one byte that the calls with length 1 may read.
    const uint8_t none[1] = {0};
    // The back ends report empty text differently, and both forms are pinned here: iconv gives
    // length 1, counting the NUL, with the charset set to "utf-8"; ICU gives length 0 and no
    // charset, though its bytes still point to a NUL.
    pst_data d = pst_charset_to_utf8_iconv("cp1252", 0, none);
    EXPECT_EQ(d.length, 1u); // just the NUL
    EXPECT_STREQ(d.charset, "utf-8");
    EXPECT_EQ(text_of(d), "");
    d = pst_utf16le_to_utf8_iconv(0, none);
    EXPECT_EQ(d.length, 1u);
    pst_data_free(&d);

    d = pst_convert_charset_to_charset("cp1252", "utf8", 0, none);
    // Must stop the test on failure, because bytes[0] is read two lines further on.
    ASSERT_NE(d.bytes, nullptr);
    EXPECT_EQ(d.length, 0u); // an empty string of length 0
    EXPECT_EQ(d.bytes[0], 0);
    EXPECT_EQ(d.charset, nullptr);
    pst_data_free(&d);

    // All the calls run while the array is being built; the loop below only looks at the results.
    // The two "too long" rows claim far more bytes than the array has, so they rely on the length
    // being refused before any byte is read. UINT64_MAX is also a value that wraps to 0 when one
    // is added for a NUL.
    struct Zeroed {
        const char *what;
        pst_data d;
    } zeroed[] = {
        {"iconv, NULL charset", pst_charset_to_utf8_iconv(nullptr, 1, none)},
        {"iconv, NULL bytes", pst_charset_to_utf8_iconv("cp1252", 1, nullptr)},
        {"ICU, NULL from", pst_convert_charset_to_charset(nullptr, "utf8", 1, none)},
        {"ICU, NULL to", pst_convert_charset_to_charset("cp1252", nullptr, 1, none)},
        {"ICU, NULL bytes", pst_convert_charset_to_charset("cp1252", "utf8", 1, nullptr)},
        {"ICU, unknown charset", pst_convert_charset_to_charset("no-such-charset", "utf8", 1, none)},
        {"ICU, unknown target", pst_convert_charset_to_charset("cp1252", "no-such-charset", 1, none)},
        {"iconv, too long", pst_charset_to_utf8_iconv("cp1252", PST_MALLOC_CAP + 1ULL, none)},
        {"ICU, too long", pst_convert_charset_to_charset("cp1252", "utf8", UINT64_MAX, none)},
    };
    // A refusal has to leave the whole record zeroed, not just the bytes, so a caller finds no
    // stale length or charset name next to a NULL pointer.
    for (Zeroed &z : zeroed) {
        SCOPED_TRACE(z.what);
        EXPECT_EQ(z.d.bytes, nullptr);
        EXPECT_EQ(z.d.length, 0u);
        EXPECT_EQ(z.d.charset, nullptr);
    }
    // iconv cannot open an unknown charset: nothing converts, an empty text comes back.
    EXPECT_EQ(via_iconv("no-such-charset", "abc"), "");
}

// The back ends differ on purpose here, unlike in the tests above, so each has its own expected
// text. With iconv the byte E9 turns into a blank, and with the blank already there "caf\xE9 ok"
// ends up with two in a row.
TEST_F(CharsetTest, UsAscii_HighBytes)
{
    // iconv: each byte with the high bit set becomes a blank.
    EXPECT_EQ(via_iconv("us-ascii", "caf\xE9 ok"), "caf  ok");
    // ICU reads US-ASCII and ASCII as ISO-8859-1.
    EXPECT_EQ(via_icu("US-ASCII", "caf\xE9"), "caf\xC3\xA9");
    EXPECT_EQ(via_icu("ascii", "caf\xE9"), "caf\xC3\xA9");
    // An empty source name in ICU is UTF-8.
    EXPECT_EQ(via_icu("", "caf\xC3\xA9"), "caf\xC3\xA9");
}

TEST_F(CharsetTest, CharsetToUtf8_FollowsTheSwitchAtEachCall)
{
    // Four bytes ending in E9, read as us-ascii: iconv gives a blank for the last one and ICU
    // gives é, so the result itself shows which back end did the work.
    std::string text = "caf\xE9";
    testing::internal::CaptureStdout();
    useIcu(false);
    EXPECT_EQ(text_of(pst_charset_to_utf8("us-ascii", bytes_of(text))), "caf ");
    useIcu(true);
    EXPECT_EQ(text_of(pst_charset_to_utf8("us-ascii", bytes_of(text))), "caf\xC3\xA9");
    // With ICU an empty name copies the bytes unconverted: length unchanged, NUL after them.
    pst_data d = pst_charset_to_utf8("", bytes_of(text));
    // The length is that of the input and does not count the NUL, so text_of is told so; otherwise
    // it would take the last byte of the text for the terminator.
    EXPECT_EQ(d.length, 4u);
    EXPECT_EQ(text_of(d, false), text);
    // NULL name: nothing to convert from.
    EXPECT_EQ(text_of(pst_charset_to_utf8(nullptr, bytes_of(text))), "<zero>");
    // The NULL name was just tried with ICU on; it is repeated with iconv because each back end
    // has to refuse it.
    useIcu(false);
    EXPECT_EQ(text_of(pst_charset_to_utf8(nullptr, bytes_of(text))), "<zero>");
    testing::internal::GetCapturedStdout();
}

TEST_F(CharsetTest, UseIcuLibrary_LogsEachSwitch)
{
    // The steps depend on each other: each one is judged against the value the step before it left
    // behind, and the first against the iconv state from SetUp. Reordering them changes what has
    // to be printed.
    struct Step {
        int32_t value;
        const char *printed;
    } steps[] = {
        {0, ""}, // unchanged from the start: nothing
        {1, "Conversion library: switched to ICU library"},
        {1, ""},
        {7, "Conversion library: switched to ICU library"},
        {0, "Conversion library: switched to ICONV library"},
        {0, ""},
    };
    for (const Step &s : steps) {
        SCOPED_TRACE(s.value);
        // The step from 1 to 7 prints the ICU line again although ICU was already in use: what
        // counts as a switch is a changed value, not a change of back end. The function returns
        // the raw setting, so 7 comes back as 7.
        g_defaults["UseIcuLib"] = s.value;
        testing::internal::CaptureStdout();
        EXPECT_EQ(pst_use_icu_library(), s.value);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), s.printed);
    }
}

TEST_F(CharsetTest, Configuration_Defaults)
{
    // Takes away the hooks that SetUp installed, to see what the library answers when the host
    // program supplies none: 0 for both settings and a built-in bundle identifier.
    pst_config_set_hooks(nullptr);
    EXPECT_EQ(pst_use_icu_library(), 0);
    EXPECT_EQ(pst_debug_icu_library(), 0);
    EXPECT_STREQ(pst_bundle_identifier(), "com.veltrane.pststrell");
    // The second member of the hooks replaces the built-in identifier; the fixture leaves it as
    // nullptr.
    pst_config_hooks hooks{read_default, "org.example.other"};
    pst_config_set_hooks(&hooks);
    g_defaults["DebugIcuLib"] = 3;
    EXPECT_EQ(pst_debug_icu_library(), 3);
    EXPECT_STREQ(pst_bundle_identifier(), "org.example.other");
}

TEST_F(CharsetTest, DebugIcuLibrary_LogLines)
{
    // At 200 bytes the input is longer than the part a log line may show, so the cut becomes
    // visible. The leading 'A' proves that the excerpt begins at the start of the text.
    std::string input(200, 'x');
    input[0] = 'A';
    const uint8_t *p = reinterpret_cast<const uint8_t *>(input.data());

    // Level 3 logs the call with its arguments and the text itself, limited to the first 79 bytes;
    // the reported length is still the full 200.
    g_defaults["DebugIcuLib"] = 3;
    testing::internal::CaptureStdout();
    pst_data d = pst_convert_charset_to_charset("cp1252", "utf8", input.size(), p);
    std::string out = testing::internal::GetCapturedStdout();
    pst_data_free(&d);
    // The expected line is built at run time because it contains the address of the input, which
    // differs from run to run. Both sides print the same pointer p, so input must not be changed
    // or reallocated in between.
    char expected[512];
    snprintf(expected, sizeof expected,
             "pst_convert_charset_to_charset(\"cp1252\", \"utf8\", %p | 200 | {%s})\n", (const void *)p,
             input.substr(0, 79).c_str());
    EXPECT_EQ(out, expected);

    // Level 2 logs the same call without the text: the closing bracket follows the length
    // directly.
    g_defaults["DebugIcuLib"] = 2;
    testing::internal::CaptureStdout();
    d = pst_convert_charset_to_charset("cp1252", "utf8", input.size(), p);
    out = testing::internal::GetCapturedStdout();
    pst_data_free(&d);
    snprintf(expected, sizeof expected, "pst_convert_charset_to_charset(\"cp1252\", \"utf8\", %p | 200)\n",
             (const void *)p);
    EXPECT_EQ(out, expected);

    // Level 1: only failures, with the ICU error name.
    g_defaults["DebugIcuLib"] = 1;
    // The failure is provoked with an unknown target name, since a conversion that works would
    // have nothing to report at this level.
    testing::internal::CaptureStdout();
    d = pst_convert_charset_to_charset("cp1252", "no-such-charset", input.size(), p);
    out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(d.bytes, nullptr);
    // Only the start of the line and the error name are compared, which leaves the text between
    // and after them free to vary.
    EXPECT_THAT(out, testing::StartsWith("fromUconverter: ucnv_open(charset = no-such-charset, err = "));
    EXPECT_THAT(out, testing::HasSubstr("U_FILE_ACCESS_ERROR"));

    // The same failing call again, now at level 0: the failure must be silent.
    g_defaults["DebugIcuLib"] = 0;
    testing::internal::CaptureStdout();
    d = pst_convert_charset_to_charset("cp1252", "no-such-charset", input.size(), p);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

TEST_F(CharsetTest, DataCopy)
{
    // The source record borrows everything it points to: offsets and charset are arrays on the
    // stack, and the bytes belong to text. Only the copy is ever freed.
    uint32_t offsets[2] = {0, 3};
    char charset[] = "cp1252";
    std::string text = "abcdef";
    pst_data d = bytes_of(text);
    d.type = PT_BINARY;
    d.offsets = offsets;
    d.count = 2;
    d.charset = charset;
    pst_data c = pst_data_copy(d);
    ASSERT_NE(c.bytes, nullptr);
    // Different pointers with equal contents show that the bytes were really duplicated; the same
    // pair of checks follows for the offsets and the charset name. If one were shared, freeing the
    // copy would reach into memory owned by this test.
    EXPECT_NE(c.bytes, d.bytes);
    EXPECT_EQ(c.length, 6u);
    // The copy has a NUL at index 6, just past its length of 6: the terminator is added but not
    // counted.
    EXPECT_EQ(c.bytes[6], 0);
    EXPECT_EQ(memcmp(c.bytes, "abcdef", 6), 0);
    EXPECT_EQ(c.type, PT_BINARY);
    EXPECT_EQ(c.count, 2);
    // Stops the test on a missing array, because offsets[1] is read below.
    ASSERT_NE(c.offsets, nullptr);
    EXPECT_NE(c.offsets, offsets);
    EXPECT_EQ(c.offsets[1], 3u);
    EXPECT_STREQ(c.charset, "cp1252");
    EXPECT_NE(c.charset, charset);
    pst_data_free(&c);

    // Copying an empty record must leave its pointers NULL and not turn them into empty
    // allocations, so the copy can still be recognised as zeroed.
    pst_data z = pst_data_copy(pst_data{});
    EXPECT_EQ(z.bytes, nullptr);
    EXPECT_EQ(z.offsets, nullptr);
    EXPECT_EQ(z.charset, nullptr);
}

} // namespace
