// Tests of RTF bodies: decompression of the format's published example streams and of damaged
// ones, the tokenizer, the extraction of encapsulated HTML, the RTF-to-HTML converter (checked
// for what the HTML means, through libxml2's HTML parser), and the image sources of HTML.
#include <gtest/gtest.h>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cstring>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "pstcore.h"

namespace
{

// Builds the string from the pointer and the length, so zero bytes inside the data survive. A null
// pointer becomes an empty string, which the tests below read as failure. The data stays the
// caller's to free.
std::string text_of(const pst_data &d)
{
    return d.bytes ? std::string(reinterpret_cast<const char *>(d.bytes), d.length) : std::string();
}

// Wraps a string's own buffer without copying. The string must outlive the result, and the result
// must not go to pst_data_free, because the memory belongs to the string. The const_cast is there
// only because the struct's pointer is not const.
pst_data borrowed(const std::string &s)
{
    pst_data d = {};
    d.length = uint32_t(s.size());
    d.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(s.data()));
    return d;
}

// Reads two hex digits per byte and skips spaces between bytes, so "2d 00" gives 0x2D, 0x00. Each
// byte needs both digits together: the loop steps by two and looks for the end of the string only
// between bytes.
std::vector<uint8_t> hex_bytes(const char *hex)
{
    std::vector<uint8_t> v;
    for (const char *p = hex; *p;) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        v.push_back(uint8_t(std::stoi(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return v;
}

// Runs the decompressor, copies the result and frees it. A refused stream comes back as "", so
// callers compare with "" to test for failure.
std::string decompress(const std::vector<uint8_t> &v)
{
    pst_data d = pst_rtf_decompress(v.size(), v.data());
    std::string s = text_of(d);
    // A successful result has a zero byte just after its length bytes, which the length does not
    // count. Code that treats the buffer as a C string depends on it.
    if (d.bytes) {
        EXPECT_EQ(d.bytes[d.length], 0);
    }
    pst_data_free(&d);
    return s;
}

// Overwrites four bytes in little-endian order, the order of the stream's header fields: put32(v,
// 4, 40) stores 28 00 00 00 at offsets 4 to 7. The vector must already hold at + 4 bytes, as
// nothing is resized or checked.
void put32(std::vector<uint8_t> &v, size_t at, uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v[at + i] = uint8_t(x >> (8 * i));
}

// The two example streams of the compressed RTF format's documentation.
const char *kExample1 =
    "2d 00 00 00 2b 00 00 00 4c 5a 46 75 f1 c5 c7 a7 03 00 0a 00 72 63 70 67 31 32 35 42 32 0a f3 20 68"
    " 65 6c 09 00 20 62 77 05 b0 6c 64 7d 0a 80 0f a0";
const char *kExample1Text = "{\\rtf1\\ansi\\ansicpg1252\\pard hello world}\r\n";
const char *kExample2 =
    "1a 00 00 00 1c 00 00 00 4c 5a 46 75 e2 d4 4b 51 41 00 04 20 57 58 59 5a 0d 6e 7d 01 0e b0";
const char *kExample2Text = "{\\rtf1 WXYZWXYZWXYZWXYZWXYZ}";

// ---- a small reader of the converter's HTML ----

struct Html {
    // Owned by this object and freed in the destructor. Node pointers returned by all() point into
    // this tree and are valid only as long as the object lives.
    htmlDocPtr doc = nullptr;
    explicit Html(const std::string &s)
    {
        // The encoding is given as UTF-8, so the parse does not depend on a charset named in the
        // markup. Errors are silenced because libxml2's HTML parser repairs bad markup and still
        // returns a tree.
        doc = htmlReadMemory(s.data(), int(s.size()), nullptr, "utf-8",
                             HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING);
    }
    ~Html() { xmlFreeDoc(doc); }

    // Walks a sibling list and goes into each node's children right after the node itself, which
    // yields document order. Tests that index the result, such as paras[0], rely on that order.
    static void collect(xmlNode *n, std::vector<xmlNode *> &out, const char *name)
    {
        for (; n; n = n->next) {
            // An exact comparison is enough here, because libxml2's HTML parser stores the element
            // names in lower case.
            if (n->type == XML_ELEMENT_NODE && strcmp(reinterpret_cast<const char *>(n->name), name) == 0)
                out.push_back(n);
            collect(n->children, out, name);
        }
    }
    std::vector<xmlNode *> all(const char *name) const
    {
        std::vector<xmlNode *> out;
        // With no document the list is empty, so a failed parse shows up as a wrong element count
        // rather than a crash.
        if (doc)
            collect(xmlDocGetRootElement(doc), out, name);
        return out;
    }
    // Joins the text of the node and everything below it, without tags or attributes: a cell
    // holding a bold B1 gives "B1". libxml2 returns a fresh copy, which has to be released with
    // xmlFree.
    static std::string text(xmlNode *n)
    {
        xmlChar *c = xmlNodeGetContent(n);
        std::string s = c ? reinterpret_cast<const char *>(c) : "";
        xmlFree(c);
        return s;
    }
    // Texts of the given elements, in document order.
    std::vector<std::string> texts(const char *name) const
    {
        std::vector<std::string> out;
        for (xmlNode *n : all(name))
            out.push_back(text(n));
        return out;
    }
    // The element names and style attributes of the ancestors of the text node holding `word`.
    std::string context_of(const std::string &word) const
    {
        // The result lists the innermost element first, for example a b element, then its styled
        // parents, up to the root. The word has to lie within a single text node, and should occur
        // once in the document, since the search does not run strictly in document order.
        std::vector<xmlNode *> stack;
        if (!doc)
            return "";
        std::string found;
        std::vector<xmlNode *> todo{xmlDocGetRootElement(doc)};
        while (!todo.empty()) {
            xmlNode *n = todo.back();
            todo.pop_back();
            // Each entry on the work list is the first node of a sibling list. This loop scans
            // that whole list and queues the first child of each node that has children, so no
            // recursion is needed.
            for (xmlNode *c = n; c; c = c->next) {
                if (c->type == XML_TEXT_NODE && c->content &&
                    strstr(reinterpret_cast<const char *>(c->content), word.c_str())) {
                    for (xmlNode *a = c->parent; a && a->type == XML_ELEMENT_NODE; a = a->parent) {
                        found += std::string("<") + reinterpret_cast<const char *>(a->name);
                        xmlChar *style = xmlGetProp(a, BAD_CAST "style");
                        // xmlGetProp gives an allocated copy, or null when the element has no
                        // style. The style follows the name after one space, a form has_tag counts
                        // on when it looks for the end of a name.
                        if (style)
                            found += std::string(" ") + reinterpret_cast<const char *>(style);
                        xmlFree(style);
                        found += ">";
                    }
                    return found;
                }
                if (c->children)
                    todo.push_back(c->children);
            }
        }
        return "(not found)";
    }
    // The body's text without the line ends between its blocks at either end.
    std::string body_text() const
    {
        // A document without a body gives "". Only line feeds are trimmed, so leading or trailing
        // spaces produced by the converter still make a comparison fail.
        auto b = all("body");
        std::string t = b.empty() ? "" : text(b[0]);
        while (!t.empty() && t.front() == '\n')
            t.erase(0, 1);
        while (!t.empty() && t.back() == '\n')
            t.pop_back();
        return t;
    }
};

// Converts, copies and frees in one step. A failed conversion gives "", which no successful
// conversion in these tests is expected to give.
std::string to_html(const std::string &rtf)
{
    pst_data d = pst_rtf_to_html(rtf.size(), reinterpret_cast<const uint8_t *>(rtf.data()));
    std::string s = text_of(d);
    pst_data_free(&d);
    return s;
}

// Looks for the name followed by ">" or a space, the two forms context_of writes. Searching for
// "<b" alone would also match the body element, which surrounds all the text.
bool has_tag(const std::string &context, const char *tag)
{
    return context.find(std::string("<") + tag + ">") != std::string::npos ||
           context.find(std::string("<") + tag + " ") != std::string::npos;
}

} // namespace

// ---- decompression ----

TEST(RtfDecompress, PublishedExamples)
{
    struct Case {
        const char *hex, *text;
    } cases[] = {{kExample1, kExample1Text}, {kExample2, kExample2Text}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // The vector holds the 16-byte header and the data, which is why the checksum below is
        // computed from offset 16 and over 16 bytes less.
        std::vector<uint8_t> v = hex_bytes(c.hex);
        EXPECT_EQ(decompress(v), c.text);
        // The header's CRC is the CRC of the data after the header.
        uint32_t crc =
            uint32_t(v[12]) | (uint32_t(v[13]) << 8) | (uint32_t(v[14]) << 16) | (uint32_t(v[15]) << 24);
        EXPECT_EQ(pst_rtf_crc(v.size() - 16, v.data() + 16), crc);
    }
}

// Each case starts from the valid second example and changes one header field or the length, so a
// refusal can be traced to that one change. Offset 4 is RAWSIZE and offset 8 the type.
TEST(RtfDecompress, SizesTypesAndDamage)
{
    const std::vector<uint8_t> ex2 = hex_bytes(kExample2);

    // A stream that ends before RAWSIZE bytes gives RAWSIZE bytes, the missing ones zero.
    std::vector<uint8_t> longer = ex2;
    // The example really yields 28 bytes. Claiming 40 leaves 12 to be filled with zeros.
    put32(longer, 4, 40);
    std::string s = decompress(longer);
    // An assertion rather than an expectation, because substr(28) throws if the string is shorter
    // than 28 bytes.
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s.substr(0, 28), kExample2Text);
    EXPECT_EQ(s.substr(28), std::string(12, '\0'));

    // A RAWSIZE the data could never produce is refused instead of allocated and zeroed.
    std::vector<uint8_t> absurd = ex2;
    // The example is 30 bytes long, so 14 follow the header. The two cases pin the exact limit: 8
    // * 14 + 136 = 248 bytes is still accepted and 249 is refused.
    put32(absurd, 4, 8 * 14 + 137);
    EXPECT_EQ(decompress(absurd), "");
    put32(absurd, 4, 8 * 14 + 136);
    EXPECT_EQ(decompress(absurd).size(), 8u * 14 + 136);

    // Output beyond RAWSIZE fails.
    std::vector<uint8_t> shorter = ex2;
    // The data gives 28 bytes but only 20 are announced. The whole stream is refused; the first 20
    // bytes are not handed out as a partial result.
    put32(shorter, 4, 20);
    EXPECT_EQ(decompress(shorter), "");

    // RAWSIZE 0xFFFFFFFF: the buffer size is computed in 64 bits and refused, never wrapped.
    std::vector<uint8_t> huge = ex2;
    put32(huge, 4, 0xFFFFFFFFu);
    EXPECT_EQ(decompress(huge), "");

    // MELA: the bytes after the header as they are.
    std::vector<uint8_t> mela(16, 0);
    put32(mela, 8, PST_RTF_UNCOMPRESSED);
    const std::string body = "{\\rtf1 twenty bytes}";
    ASSERT_EQ(body.size(), 20u);
    mela.insert(mela.end(), body.begin(), body.end());
    EXPECT_EQ(decompress(mela), body);

    // Another type, a short header, a stream cut inside a reference or a literal.
    std::vector<uint8_t> other = ex2;
    put32(other, 8, 0x12345678);
    EXPECT_EQ(decompress(other), "");
    // One byte short of the 16-byte header.
    EXPECT_EQ(decompress(std::vector<uint8_t>(ex2.begin(), ex2.begin() + 15)), "");
    // These cuts leave 29, 28 and 17 bytes, the last being the header and a single byte of data.
    // Such streams break off, unlike the zero-filled one above, whose data is whole and only
    // announces too much, so they fail entirely.
    for (size_t cut : {ex2.size() - 1, ex2.size() - 2, size_t(17)}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(decompress(std::vector<uint8_t>(ex2.begin(), ex2.begin() + cut)), "");
    }
    // A null pointer with a nonzero length must be refused without being read.
    pst_data none = pst_rtf_decompress(40, nullptr);
    EXPECT_EQ(none.bytes, nullptr);
}

// The assertions only check the length of accepted results. An overrun or an endless loop would
// show as a crash, a hang or a report from a memory checker.
TEST(RtfDecompress, RandomDataNeverOverrunsOrHangs)
{
    // The fixed seed makes the same 2000 streams on every run, so a failure can be repeated.
    std::mt19937 rng(11);
    for (int i = 0; i < 2000; ++i) {
        // Sizes run from 16 to 315, so the header is complete each time and the damage lies in the
        // data.
        std::vector<uint8_t> v(16 + rng() % 300);
        for (uint8_t &b : v)
            b = uint8_t(rng());
        // RAWSIZE and type are written over the random bytes. Otherwise nearly all the streams
        // would be refused for their type or an absurd size before any data was decoded.
        put32(v, 4, rng() % 3000);
        put32(v, 8, PST_RTF_COMPRESSED);
        pst_data d = pst_rtf_decompress(v.size(), v.data());
        if (d.bytes) {
            // Two bytes are enough to read RAWSIZE back, since it is at most 2999 and the upper
            // two bytes are zero.
            EXPECT_EQ(d.length, uint32_t(v[4] | (v[5] << 8)));
        }
        pst_data_free(&d);
    }
}

// ---- tokenizer ----

TEST(RtfTokenizer, Table)
{
    // The kinds are written as plain numbers, so the table also pins the values of the token
    // constants: renumbering them breaks it. A kind of -1 marks a malformed token, after which
    // reading goes on, as in \b-x, which gives -1 and then the text "x".
    struct Tok {
        int kind;
        std::string text;
        int param;
    };
    // Some rules held by the rows: one space after a control word belongs to the word, so "\tab x"
    // leaves the text "x"; CR LF is a token of its own while a lone CR is text; parameters that
    // are too large are held at 2147483647 or -2147483647 instead of wrapping.
    struct Case {
        std::string in;
        std::vector<Tok> toks;
    } cases[] = {
        {"{}", {{9, "", 0}, {10, "", 0}}},
        {"\r\n\r", {{12, "", 0}, {1, "\r", 0}}},
        {"\\\\\\{\\}", {{1, "\\", 0}, {1, "{", 0}, {1, "}", 0}}},
        {"\\'e9\\'zz", {{1, "\xE9", 0}, {-1, "", 0}}},
        {"\\'00", {{1, std::string(1, '\0'), 0}}},
        {"\\fromhtml1 \\fromtext", {{3, "", 1}, {4, "", 0}}},
        {"\\htmlrtf0 x\\htmlrtf", {{5, "", 0}, {1, "x", 0}, {5, "", 0}}},
        {"\\htmltag64 <b>", {{6, "", 64}, {1, "<b>", 0}}},
        {"\\mhtmltag4\\htmlbase\\objattph", {{16, "", 4}, {17, "", 0}, {7, "", 0}}},
        {"\\par\\line\\tab x", {{13, "", 0}, {14, "", 0}, {15, "", 0}, {1, "x", 0}}},
        {"\\rtf1\\ansi", {{2, "", 1}, {8, "", 0}}},
        {"\\b-x", {{-1, "", 0}, {1, "x", 0}}},
        {"\\li-250 a", {{8, "", -250}, {1, "a", 0}}},
        {"\\fs99999999999999999999", {{8, "", 2147483647}}},
        {"\\u-99999999999", {{8, "", -2147483647}}},
        {"\\*\\x", {{11, "", 0}, {8, "", 0}}},
        {"a*b", {{1, "a*b", 0}}},
        {"\\~x", {{8, "", 0}, {1, "x", 0}}},
        {"text\nmore\\par", {{1, "text\nmore", 0}, {13, "", 0}}},
        {"\\", {{8, "", 0}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        // The cursor carries the position from call to call and is moved on by the tokenizer, so
        // one cursor serves all the tokens of a case.
        pst_rtf_cursor cur{reinterpret_cast<const uint8_t *>(c.in.data()), c.in.size()};
        pst_rtf_token t{};
        for (const Tok &want : c.toks) {
            // The kind is both returned and stored in the token, and the two must agree.
            int kind = pst_rtf_next_token(&t, &cur);
            EXPECT_EQ(kind, want.kind);
            EXPECT_EQ(t.kind, want.kind);
            if (want.kind == PST_RTF_TEXT) {
                // Stops here on null, because building a string from a null pointer and a length
                // is undefined.
                ASSERT_NE(t.text, nullptr);
                // Compared by length, so the single zero byte made by \'00 counts as text and is
                // not taken for an empty string.
                EXPECT_EQ(std::string(t.text, t.text_length), want.text);
            }
            // A 0 in the table means the parameter is not checked, so it stands both for an
            // explicit 0 and for no parameter.
            if (want.param) {
                EXPECT_TRUE(t.has_param);
                EXPECT_EQ(t.param, want.param);
            }
        }
        // The input must be used up here. A token too many after the listed ones would otherwise
        // go unnoticed.
        EXPECT_EQ(pst_rtf_next_token(&t, &cur), PST_RTF_END);
        pst_rtf_token_clear(&t);
    }
}

// ---- encapsulated HTML ----

TEST(RtfExtractHtml, Table)
{
    // The HTML comes out in UTF-8 whatever code pages the RTF mixes.
    struct Case {
        const char *name;
        // Fencing follows the groups: in "\htmlrtf {\b \htmlrtf0 bold\htmlrtf }\htmlrtf0" the
        // switch is turned off inside the group so that "bold" is kept, then on again to hide the
        // closing brace, and off after it.
        std::string rtf;
        // \fromhtml counts only among the first 20 control words. With \rtf1 as the first, \a to
        // \r are 18 more and \fromhtml1 is the 20th, which is accepted; adding \s makes it the
        // 21st and the document counts as plain RTF. A space before the opening brace is refused
        // too.
        bool encapsulated;
        std::string html;
    } cases[] = {
        {"text between tag groups is part of the HTML",
         "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 {\\*\\htmltag19 <b>}bold{\\*\\htmltag23 </b>}}", true,
         "<b>bold</b>"},
        {"htmlrtf fences off what only RTF readers see",
         "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <b>}\\htmlrtf0 bold\\htmlrtf {\\b x}\\htmlrtf0 "
         "{\\*\\htmltag23 </b>}}",
         true, "<b>bold</b>"},
        {"htmlrtf as Outlook writes it",
         "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <b>}\\htmlrtf {\\b \\htmlrtf0 bold\\htmlrtf }\\htmlrtf0 "
         "{\\*\\htmltag23 </b>}\\htmlrtf \\par\\htmlrtf0}",
         true, "<b>bold</b>"},
        {"htmlrtf ends with its group", "{\\rtf1\\fromhtml1 {\\htmlrtf a}b}", true, "b"},
        {"escape and par inside a tag group, cp1252",
         "{\\rtf1\\ansicpg1252\\fromhtml1 {\\*\\htmltag64 caf\\'e9\\par x\\tab y}}", true,
         "caf\xC3\xA9\nx\ty"},
        {"cp1251 text by ansicpg",
         "{\\rtf1\\ansi\\ansicpg1251\\fromhtml1 {\\*\\htmltag64 <p>}\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2"
         "{\\*\\htmltag72 </p>}}",
         true, "<p>\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82</p>"},
        {"font charsets win over ansicpg (Greek, Central European, Cyrillic)",
         "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset161 Arial;}"
         "{\\f1\\fswiss\\fcharset238 Arial CE;}{\\f2\\fnil\\fcharset204 Arial Cyr;}}"
         "{\\colortbl;\\red0\\green0\\blue255;}\\f0 {\\*\\htmltag64 <p>}\\'e1\\'e2\\'e3 {\\f1 \\'b9}"
         "{\\*\\htmltag84 <i title=\"{\\f2 \\'e6\\'e5}\">}{\\*\\htmltag72 </p>}}",
         true, "<p>\xCE\xB1\xCE\xB2\xCE\xB3 \xC4\x85<i title=\"\xD0\xB6\xD0\xB5\"></p>"},
        {"plain goes back to the default font's charset",
         "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
         "{\\f1\\fnil\\fcharset204 Arial Cyr;}}\\f1 \\'e6\\plain \\'e6}",
         true, "\xD0\xB6\xC3\xA6"},
        {"a code page no converter knows keeps its bytes as Latin-1",
         "{\\rtf1\\ansi\\ansicpg4242\\fromhtml1 {\\*\\htmltag64 <p>}caf\\'e9{\\*\\htmltag72 </p>}}", true,
         "<p>caf\xC3\xA9</p>"},
        {"cp932 pairs join, also across escapes of a brace",
         "{\\rtf1\\ansi\\ansicpg932\\fromhtml1 {\\*\\htmltag64 <p>}\\'93\\'fa\\'96\\'7b"
         "{\\*\\htmltag72 </p>}}",
         true, "<p>\xE6\x97\xA5\xE6\x9C\xAC</p>"},
        {"cp932 by the font's charset",
         "{\\rtf1\\ansi\\fromhtml1{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}\\f0 {\\*\\htmltag64 <p>}"
         "\\'82\\'a0\\'82\\'a2{\\*\\htmltag72 </p>}}",
         true, "<p>\xE3\x81\x82\xE3\x81\x84</p>"},
        {"unicode with its fallback skipped",
         "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1\\uc1 {\\*\\htmltag64 <p>}Gr\\u252?n \\u8364\\'80 "
         "{\\uc2\\u8364??x}\\u-10179?\\u-8704?{\\*\\htmltag72 </p>}}",
         true, "<p>Gr\xC3\xBCn \xE2\x82\xAC \xE2\x82\xACx\xF0\x9F\x98\x80</p>"},
        {"unicode inside a tag group", "{\\rtf1\\fromhtml1 {\\*\\htmltag84 <a title=\"\\u1055?\">}}", true,
         "<a title=\"\xD0\x9F\">"},
        {"tables, info, generator and mhtmltag are no HTML",
         "{\\rtf1\\ansi\\fromhtml1{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1\\green2\\blue3;}"
         "{\\*\\generator Riched20;}{\\info{\\title Secret}}"
         "{\\*\\mhtmltag84 <img src=\"cid:a\">}{\\*\\htmltag84 <img src=\"a.png\">}}",
         true, "<img src=\"a.png\">"},
        {"symbols and binary data",
         "{\\rtf1\\fromhtml1 a\\~b\\emdash c{\\*\\blipuid x}\\bin2 " + std::string("{}", 2) + "d}", true,
         "a\xC2\xA0"
         "b\xE2\x80\x94"
         "cd"},
        {"a group inside a tag group stays in the tag", "{\\rtf1\\fromhtml1 {\\*\\htmltag84 <a {\\x}b>}c}",
         true, "<a b>c"},
        {"CR LF in the source is not text", "{\\rtf1\\fromhtml1 {\\*\\htmltag0 <p>\r\n</p>}}", true,
         "<p></p>"},
        {"asterisk in text kept", "{\\rtf1\\fromhtml1 {\\*\\htmltag0 *a*}}", true, "*a*"},
        {"plain RTF", "{\\rtf1\\ansi hello}", false, ""},
        {"not starting with a brace", " {\\rtf1\\fromhtml1 {\\*\\htmltag0 x}}", false, ""},
        {"fromhtml as the 21st",
         "{\\rtf1\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r\\s\\fromhtml1 {\\*\\htmltag0 x}}",
         false, ""},
        {"fromhtml as the 20th",
         "{\\rtf1\\a\\b\\c\\d\\e\\f\\g\\h\\i\\j\\k\\l\\m\\n\\o\\p\\q\\r\\fromhtml1 {\\*\\htmltag0 x}}", true,
         "x"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The quick check and the extraction below must give the same verdict on every row.
        EXPECT_EQ(pst_rtf_is_encapsulated(c.rtf.size(), reinterpret_cast<const uint8_t *>(c.rtf.data())),
                  c.encapsulated);
        // The input only borrows the case's string, so just the result is freed.
        pst_data d = pst_rtf_extract_html(borrowed(c.rtf));
        EXPECT_EQ(text_of(d), c.html);
        // Whether the pointer is null, not the length, tells plain RTF from encapsulated HTML.
        EXPECT_EQ(d.bytes != nullptr, c.encapsulated);
        if (c.encapsulated) {
            ASSERT_NE(d.charset, nullptr);
            EXPECT_STREQ(d.charset, "utf-8");
        } else {
            EXPECT_EQ(d.charset, nullptr);
        }
        pst_data_free(&d);
    }
}

// Chains the two steps a compressed body goes through. The example is ordinary RTF, so extraction
// gives nothing. The empty result is still passed to pst_data_free, and the decompressed input has
// to be freed separately.
TEST(RtfExtractHtml, DecompressedExampleIsNotEncapsulated)
{
    std::vector<uint8_t> v = hex_bytes(kExample1);
    pst_data rtf = pst_rtf_decompress(v.size(), v.data());
    pst_data html = pst_rtf_extract_html(rtf);
    EXPECT_EQ(html.bytes, nullptr);
    pst_data_free(&html);
    pst_data_free(&rtf);
}

// ---- RTF to HTML ----

TEST(RtfToHtml, FormattingMeansWhatItSays)
{
    // Font sizes are in half points, so \fs20 is 10pt and \fs40 is 20pt. The colour table starts
    // with an empty entry, so \cf1 is the red one. Formatting set inside braces ends with the
    // group, which is why "normal2" must not be bold.
    const std::string rtf =
        "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times New "
        "Roman;}}"
        "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}"
        "{\\*\\generator Riched20 10.0;}{\\info{\\title Secret title}}\\viewkind4\\uc1\n"
        "\\pard\\f0\\fs20 plain {\\b boldword} normal2 {\\i italicword} {\\ul underword}\\ulnone  "
        "{\\strike strikeword} \\cf1 redword\\cf0  {\\fs40 bigword} {\\f1 timesword}\\par\n"
        "second\\line afterbreak\\tab tabbed\\par\n"
        "\\par\n"
        "\\qc centered\\par\n"
        "}";
    const std::string out = to_html(rtf);
    ASSERT_FALSE(out.empty());
    Html h(out);
    ASSERT_NE(h.doc, nullptr);

    EXPECT_TRUE(has_tag(h.context_of("boldword"), "b")) << h.context_of("boldword");
    EXPECT_FALSE(has_tag(h.context_of("plain"), "b"));
    EXPECT_FALSE(has_tag(h.context_of("normal2"), "b"));
    EXPECT_TRUE(has_tag(h.context_of("italicword"), "i"));
    EXPECT_FALSE(has_tag(h.context_of("italicword"), "b"));
    EXPECT_TRUE(has_tag(h.context_of("underword"), "u"));
    EXPECT_TRUE(has_tag(h.context_of("strikeword"), "s"));
    EXPECT_NE(h.context_of("redword").find("color:#ff0000"), std::string::npos) << h.context_of("redword");
    EXPECT_NE(h.context_of("bigword").find("font-size:20pt"), std::string::npos);
    EXPECT_NE(h.context_of("plain").find("font-size:10pt"), std::string::npos);
    EXPECT_NE(h.context_of("timesword").find("Times New Roman"), std::string::npos);
    EXPECT_NE(h.context_of("plain").find("Arial"), std::string::npos);

    // Paragraphs stay paragraphs, in order; an empty paragraph stays an empty line.
    std::vector<std::string> paras = h.texts("p");
    // Every \par ends a paragraph, including the one with nothing before it, which gives four.
    // Indexing below needs the count to be right, hence the assertion.
    ASSERT_EQ(paras.size(), 4u) << out;
    // rfind with position 0 matches only at the start, so this is a prefix test.
    EXPECT_EQ(paras[0].rfind("plain boldword normal2", 0), 0u) << paras[0];
    EXPECT_NE(paras[1].find("afterbreak\ttabbed"), std::string::npos);
    EXPECT_EQ(h.all("br").size(), 2u); // the \line and the empty paragraph
    EXPECT_EQ(paras[2], "");
    EXPECT_EQ(paras[3], "centered");
    EXPECT_NE(h.context_of("centered").find("text-align:center"), std::string::npos);

    // Tables of fonts, colours, the generator and the document info are not text.
    std::string all = h.body_text();
    EXPECT_EQ(all.find("Arial;"), std::string::npos);
    EXPECT_EQ(all.find("Riched20"), std::string::npos);
    EXPECT_EQ(all.find("Secret title"), std::string::npos);
}

// The expected text is compared after an HTML parse, so it is what a reader would see. The RTF
// text "<script>&amp;" must come back letter for letter, which works only if the converter escapes
// both "<" and "&".
TEST(RtfToHtml, AccentsSurviveThroughTheirCodePages)
{
    struct Case {
        const char *name;
        std::string rtf, text;
    } cases[] = {
        {"cp1252 escape", "{\\rtf1\\ansi\\ansicpg1252 caf\\'e9 \\'80}", "caf\xC3\xA9 \xE2\x82\xAC"},
        {"cp1251 document", "{\\rtf1\\ansi\\ansicpg1251 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2}",
         "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82"},
        {"font charset wins over ansicpg",
         "{\\rtf1\\ansi\\ansicpg1252{\\fonttbl{\\f0\\fnil\\fcharset204 X;}{\\f1\\fnil\\fcharset161 Y;}}\\f0 "
         "\\'e0 \\f1 \\'e1}",
         "\xD0\xB0 \xCE\xB1"},
        {"double-byte code page keeps its pairs",
         "{\\rtf1\\ansi{\\fonttbl{\\f0\\fnil\\fcharset128 MS Gothic;}}\\f0 \\'82\\'a0\\'82\\'a2}",
         "\xE3\x81\x82\xE3\x81\x84"},
        {"unicode with fallback skipped", "{\\rtf1\\ansi\\uc1 \\u8364?x \\u233\\'e9y}",
         "\xE2\x82\xAC"
         "x \xC3\xA9y"},
        {"uc0 has no fallback", "{\\rtf1\\ansi\\uc0 \\u8364 x}",
         "\xE2\x82\xAC"
         "x"},
        {"negative and surrogate pair", "{\\rtf1\\ansi\\uc1\\u-10179?\\u-8704?\\u-3?}",
         "\xF0\x9F\x98\x80\xEF\xBF\xBD"},
        {"escaped specials and symbols", "{\\rtf1 a\\{b\\}c\\\\d\\~e\\emdash f\\lquote g\\rquote }",
         "a{b}c\\d\xC2\xA0"
         "e\xE2\x80\x94"
         "f\xE2\x80\x98g\xE2\x80\x99"},
        {"html specials escaped", "{\\rtf1 <script>&amp;}", "<script>&amp;"},
        {"binary data skipped", "{\\rtf1 a{\\*\\blipuid x}\\bin4 " + std::string("\x01}\x02{", 4) + " b}",
         "a b"},
        {"pictures skipped", "{\\rtf1 a{\\pict\\wmetafile8 0102030405}b}", "ab"},
        {"field result shown, instruction not",
         "{\\rtf1 see {\\field{\\*\\fldinst HYPERLINK \"http://x\"}{\\fldrslt here}} now}", "see here now"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string out = to_html(c.rtf);
        // Stops at a failed conversion, so that it is not reported as a difference in text.
        ASSERT_FALSE(out.empty());
        Html h(out);
        EXPECT_EQ(h.body_text(), c.text) << out;
    }
}

// Two \trowd rows in succession form one table. The second row's \cell\cell closes A2 and then an
// empty cell, which must still be written, or the columns would shift. \pard without \intbl leads
// back to ordinary paragraphs.
TEST(RtfToHtml, SimpleTables)
{
    const std::string rtf = "{\\rtf1\\ansi before\\par"
                            "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A1\\cell {\\b B1}\\cell\\row"
                            "\\trowd\\cellx1000\\cellx2000\\pard\\intbl A2\\cell\\cell\\row"
                            "\\pard after\\par}";
    std::string out = to_html(rtf);
    Html h(out);
    EXPECT_EQ(h.all("table").size(), 1u) << out;
    EXPECT_EQ(h.all("tr").size(), 2u);
    std::vector<std::string> cells = h.texts("td");
    ASSERT_EQ(cells.size(), 4u) << out;
    EXPECT_EQ(cells[0], "A1");
    EXPECT_EQ(cells[1], "B1");
    EXPECT_EQ(cells[2], "A2");
    EXPECT_EQ(cells[3], "");
    EXPECT_TRUE(has_tag(h.context_of("B1"), "b"));
    std::vector<std::string> paras = h.texts("p");
    // Exactly two, so the text of cells is not wrapped in p elements and the table leaves no empty
    // paragraph behind.
    ASSERT_EQ(paras.size(), 2u) << out;
    EXPECT_EQ(paras[0], "before");
    EXPECT_EQ(paras[1], "after");
}

// Only input that does not begin as RTF is refused. RTF that breaks off or leaves groups open is
// converted as far as it goes.
TEST(RtfToHtml, FailsOnlyOnWhatIsNotRtf)
{
    EXPECT_EQ(to_html("hello"), "");
    EXPECT_FALSE(to_html("{\\rtf").empty());
    EXPECT_EQ(to_html(""), "");
    EXPECT_EQ(to_html("<html></html>"), "");
    // White space before the opening brace is tolerated here, while the check for encapsulated
    // HTML refuses a leading space.
    EXPECT_FALSE(to_html("\r\n {\\rtf1}").empty());
    EXPECT_FALSE(to_html("{\\rtf1 unbalanced {{{ groups").empty());
    // Deep nesting is not followed without end.
    std::string deep = "{\\rtf1 " + std::string(100000, '{') + "x" + std::string(100000, '}') + "y}";
    std::string out = to_html(deep);
    EXPECT_FALSE(out.empty());
    Html h(out);
    // Only "y" is required, which stands after all 100000 groups have closed. Whether "x" at the
    // innermost level appears is left open, as a nesting limit may drop it.
    EXPECT_NE(h.body_text().find('y'), std::string::npos);
}

// The converter works the other way round from the extraction: it ignores the HTML in the \htmltag
// groups and shows what an RTF reader would. The b element here comes from the fenced \b; a copied
// tag group would put a literal "<b>" in the text.
TEST(RtfToHtml, EncapsulatedHtmlShowsItsRtfText)
{
    const std::string rtf =
        "{\\rtf1\\ansi\\fromhtml1 {\\*\\htmltag19 <b>}\\htmlrtf {\\b \\htmlrtf0 bold\\htmlrtf }"
        "\\htmlrtf0 {\\*\\htmltag23 </b>}}";
    Html h(to_html(rtf));
    EXPECT_EQ(h.body_text(), "bold");
    EXPECT_TRUE(has_tag(h.context_of("bold"), "b"));
}

// ---- image sources ----

TEST(HtmlImageSources, Table)
{
    struct Case {
        const char *name;
        std::string html;
        // In document order. Everything up to and including "cid:" is cut off, in any letter case,
        // so "x-CID:part1" gives "part1". An empty src is listed as "", while an img without src
        // adds nothing. Values come in UTF-8: E9 under windows-1252 becomes C3 A9.
        std::vector<std::string> sources;
    } cases[] = {
        {"two images",
         "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body><p><img src=\"cid:image001\"/></p>"
         "<div><div><img alt=\"x\" src=\"logo.gif\"/></div></div></body></html>",
         {"image001", "logo.gif"}},
        {"declared encoding",
         "<?xml version=\"1.0\" encoding=\"windows-1252\"?><html><img src=\"a\xE9.png\"/></html>",
         {"a\xC3\xA9.png"}},
        {"cid anywhere, any case",
         "<html><img src=\"x-CID:part1\"/><IMG src=\"cid:upper\"/><img/><img src=\"\"/></html>",
         {"part1", "upper", ""}},
        {"not well-formed XML", "<html><body><img src=\"a.gif\"><br></body></html>", {"a.gif"}},
        // As mail programs write it: no XML declaration, unclosed elements, upper-case names,
        // unquoted values, HTML's own character references.
        {"HTML of a mail program",
         "<HTML><HEAD><STYLE>p {margin:0}</STYLE></HEAD><BODY><P>Hi<BR><IMG SRC=\"cid:image001.png@01D9\" "
         "width=10 alt=Logo><P><img src=cid:image002.jpg@01D9><img src=\"a.gif?x=1&amp;y=2\"></BODY></HTML>",
         {"image001.png@01D9", "image002.jpg@01D9", "a.gif?x=1&y=2"}},
        {"entities are not expanded",
         "<!DOCTYPE html [<!ENTITY e \"cid:evil\">]><html><img src=\"a&e;b\"/><img src=\"&amp;\"/></html>",
         {"ab", "&"}},
        {"declared in the head of HTML",
         "<HTML><HEAD><META http-equiv=Content-Type content=\"text/html; charset=windows-1252\"></HEAD>"
         "<BODY><IMG SRC=\"cid:x\"><P></BODY></HTML>",
         {"x"}},
        {"external DTD not loaded",
         "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Strict//EN\" "
         "\"http://www.w3.org/TR/xhtml1/DTD/xhtml1-strict.dtd\">"
         "<html><img src=\"cid:x\"/></html>",
         {"x"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        pst_html_image_list l =
            pst_html_image_sources(c.html.size(), reinterpret_cast<const uint8_t *>(c.html.data()));
        std::vector<std::string> got;
        for (uint32_t i = 0; i < l.count; ++i)
            got.push_back(l.sources[i]);
        EXPECT_EQ(got, c.sources);
        pst_html_image_list_free(&l);
        // Freeing also resets the count, so the struct does not go on claiming entries that are
        // gone.
        EXPECT_EQ(l.count, 0u);
    }
}

// Copies the sources into strings before the list is freed, since the list owns the characters.
static std::vector<std::string> image_sources(const std::string &html)
{
    pst_html_image_list l =
        pst_html_image_sources(html.size(), reinterpret_cast<const uint8_t *>(html.data()));
    std::vector<std::string> got;
    for (uint32_t i = 0; i < l.count; ++i)
        got.push_back(l.sources[i]);
    pst_html_image_list_free(&l);
    return got;
}

// An external entity names a file that holds an image element. In element content the body is
// well-formed XML, so the XML parser reads it: a parser that expands external entities (the
// control below) lists the file's image, ours lists only the body's own. In an attribute it is
// not XML, and the HTML parser keeps the reference as text.
TEST(HtmlImageSources, ExternalEntitiesAreNeverRead)
{
    // TempDir ends in a path separator, so the name can be appended directly.
    const std::string file = testing::TempDir() + "entity-image.xml";
    FILE *f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fputs("<img src=\"cid:leaked\"/>", f);
    fclose(f);
    const std::string doctype = "<!DOCTYPE html [<!ENTITY f SYSTEM \"" + file + "\">]>";
    const std::string content = doctype + "<html><body>&f;<img src=\"cid:kept\"/></body></html>";

    // The control run. NOENT makes libxml2 replace entities by their content, and NONET blocks
    // only network access, so the local file is read. Without this proof the test would also pass
    // if the file were missing or its path wrong.
    xmlDocPtr expanded = xmlReadMemory(content.data(), int(content.size()), nullptr, nullptr,
                                       XML_PARSE_NOENT | XML_PARSE_NONET | XML_PARSE_NOERROR);
    ASSERT_NE(expanded, nullptr);
    xmlChar *text = nullptr;
    int length = 0;
    // The tree is written out to memory that libxml2 allocates, so the file's image can be
    // searched for as text. That buffer and the document are freed separately.
    xmlDocDumpMemory(expanded, &text, &length);
    ASSERT_NE(text, nullptr);
    EXPECT_NE(std::string(reinterpret_cast<const char *>(text), size_t(length)).find("cid:leaked"),
              std::string::npos)
        << "the control parser did not read the entity's file";
    xmlFree(text);
    xmlFreeDoc(expanded);

    EXPECT_EQ(image_sources(content), std::vector<std::string>({"kept"}));
    EXPECT_EQ(image_sources(doctype + "<html><img src=\"&f;\"/></html>"), std::vector<std::string>({"&f;"}));
}

TEST(HtmlImageSources, EntityBombStaysSmall)
{
    // Each level repeats the one below it ten times: lol is 3 characters, lol1 is 30, and lol9
    // would be 3 * 10^9, about 3 GB, from a document of well under a kilobyte.
    std::string bomb = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    bomb += "<!ENTITY lol1 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">";
    for (int i = 2; i < 10; ++i) {
        std::string prev = "&lol" + std::to_string(i - 1) + ";";
        bomb += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k)
            bomb += prev;
        bomb += "\">";
    }
    bomb += "]><html><img src=\"&lol9;\"/></html>";
    pst_html_image_list l =
        pst_html_image_sources(bomb.size(), reinterpret_cast<const uint8_t *>(bomb.data()));
    // The number of sources is left open: an empty list passes as well. What counts is that no
    // reported source carries expanded text.
    for (uint32_t i = 0; i < l.count; ++i)
        EXPECT_LT(strlen(l.sources[i]), 1000u);
    pst_html_image_list_free(&l);
}
