// The fast paths taken for throughput give exactly what the general paths give: UTF-16LE text
// decoded directly agrees with glibc iconv's UTF-16LE converter (with the core's replacement of
// bad input) on hand-picked edge cases and on many random inputs rich in surrogates; HTML bodies
// that cannot name an image or an encoding skip the parse with the same (empty) result; 8-bit text
// converted through the converters each thread keeps open gives the same text however the
// conversions before it ended, whichever converters were closed to make room, on any thread;
// reads served
// by the read-ahead windows of pst_file_read give the file's bytes, fail past its end, and do not
// hide a change of the file from pst_header_crc.

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "pstcore.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{

std::string text(pst_data d)
{
    std::string s = d.bytes ? std::string(reinterpret_cast<const char *>(d.bytes), d.length) : "(none)";
    if (d.charset)
        s += std::string("|") + d.charset;
    pst_data_free(&d);
    return s;
}

void expectSame(const std::vector<uint8_t> &in)
{
    const std::string fast = text(pst_utf16le_to_utf8_iconv(in.size(), in.data()));
    const std::string general = text(pst_charset_to_utf8_iconv("UTF-16LE", in.size(), in.data()));
    EXPECT_EQ(fast, general);
}

TEST(FastPath, Utf16EdgeCasesAgreeWithIconv)
{
    const struct {
        const char *what;
        std::vector<uint8_t> in;
    } cases[] = {
        {"empty", {}},
        {"ascii", {'A', 0, 'b', 0}},
        {"two and three byte forms", {0xE9, 0x00, 0xAC, 0x20, 0x00, 0x08, 0xFF, 0x07}},
        {"pair", {0x3D, 0xD8, 0x00, 0xDE}},
        {"embedded NUL", {'a', 0, 0, 0, 'b', 0}},
        {"byte order mark kept", {0xFF, 0xFE, 'x', 0}},
        {"noncharacters", {0xFE, 0xFF, 0xFF, 0xFF}},
        {"lone low surrogate", {0x00, 0xDC, 'x', 0}},
        {"lone high surrogate then text", {0x00, 0xD8, 'x', 0}},
        {"two high surrogates then low", {0x00, 0xD8, 0x01, 0xD8, 0x02, 0xDC}},
        {"high surrogate at the end", {'x', 0, 0x00, 0xD8}},
        {"high surrogate and one byte", {0x00, 0xD8, 0x41}},
        {"odd last byte", {'A', 0, 'B'}},
        {"single byte", {'A'}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        expectSame(c.in);
    }
    pst_data none = pst_utf16le_to_utf8_iconv(4, nullptr);
    EXPECT_EQ(none.bytes, nullptr);
}

TEST(FastPath, Utf16RandomInputsAgreeWithIconv)
{
    std::mt19937 rng(1234);
    // Units drawn mostly from the surrogate ranges and their edges, so that every way of pairing
    // and not pairing comes up.
    const uint16_t picks[] = {0x0041, 0x0000, 0x00E9, 0x07FF, 0x0800, 0xD7FF, 0xD800,
                              0xDBFF, 0xDC00, 0xDFFF, 0xE000, 0xFEFF, 0xFFFD, 0xFFFF};
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> in;
        const int units = int(rng() % 12);
        for (int i = 0; i < units; ++i) {
            uint16_t u = rng() % 4 ? picks[rng() % (sizeof picks / sizeof *picks)] : uint16_t(rng());
            in.push_back(uint8_t(u));
            in.push_back(uint8_t(u >> 8));
        }
        if (rng() % 4 == 0)
            in.push_back(uint8_t(rng()));
        SCOPED_TRACE(round);
        expectSame(in);
        if (HasFailure())
            return;
    }
}

std::string tempPath(const char *name)
{
    return (std::filesystem::temp_directory_path() /
            (std::string(name) + "-" + std::to_string(getpid()) + ".pst"))
        .string();
}

TEST(FastPath, WindowedReadsGiveTheFileBytes)
{
    pstfixture::Store store;
    pstfixture::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < 40; ++i) {
        pstfixture::Message &m = inbox.addMessage("IPM.Note");
        m.set(pstfixture::text(0x0037, "Subject " + std::to_string(i)));
        m.set(pstfixture::text(0x1000, std::string(3000 + 500 * i, char('a' + i % 26))));
    }
    const std::string path = tempPath("fastpath-window");
    ASSERT_TRUE(store.writeFile(path, pstfixture::Knobs{}));
    std::ifstream in(path, std::ios::binary);
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 100000u);

    pst_handler *h = pst_open(path.c_str());
    ASSERT_NE(h, nullptr);
    std::mt19937_64 rng(99);
    std::vector<uint8_t> got;
    for (int round = 0; round < 4000; ++round) {
        // Small reads (windowed) and large ones (direct), anywhere, and some at the very end.
        const uint64_t length = rng() % 8 == 0 ? 9000 + rng() % 70000 : rng() % 8300;
        uint64_t offset = rng() % 4 == 0 ? file.size() - std::min<uint64_t>(file.size(), length + rng() % 64)
                                         : rng() % file.size();
        got.assign(length, 0xCC);
        const bool inside = offset + length <= file.size();
        SCOPED_TRACE(std::to_string(offset) + "+" + std::to_string(length));
        ASSERT_EQ(pst_file_read(h, offset, length, got.data()), inside ? 1 : 0);
        if (inside) {
            ASSERT_TRUE(std::equal(got.begin(), got.end(), file.begin() + std::ptrdiff_t(offset)));
        }
    }
    EXPECT_EQ(pst_file_read(h, file.size(), 1, got.data()), 0);
    EXPECT_EQ(pst_file_read(h, file.size() - 1, 1, got.data()), 1);

    // The header CRC is read from the file as it is now, even after the windows hold byte 4.
    const uint32_t crc = pst_header_crc(h);
    {
        std::fstream f(path, std::ios::binary | std::ios::in | std::ios::out);
        f.seekp(4);
        const char changed[4] = {char(~file[4]), char(file[5]), char(file[6]), char(file[7])};
        f.write(changed, 4);
    }
    EXPECT_NE(pst_header_crc(h), crc);
    pst_close(&h);
    std::remove(path.c_str());
}

TEST(FastPath, HtmlImageSourcesWithAndWithoutTheParse)
{
    const std::string utf16 = [] {
        const std::string a = "<html><body><img src=\"cid:u16\"/></body></html>";
        std::string o = "\xFF\xFE";
        for (char c : a) {
            o += c;
            o += '\0';
        }
        return o;
    }();
    const struct {
        const char *what;
        std::string html;
        std::vector<std::string> sources;
    } cases[] = {
        {"no image, well-formed",
         "<html><head><meta charset=\"utf-8\"/></head><body><p>x</p></body></html>",
         {}},
        {"no image, not well-formed", "<html><body><p>x<br></body></html>", {}},
        {"image",
         "<html><body><p>x</p><img src=\"cid:a@b\"/><img src=\"pic.png\"/></body></html>",
         {"a@b", "pic.png"}},
        {"declared encoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><html><body/></html>", {}},
        {"upper-case IMG", "<html><body><IMG src=\"x\"/></body></html>", {"x"}},
        {"upper-case IMG of unclosed HTML", "<HTML><BODY><P><IMG SRC=\"cid:y\"></BODY></HTML>", {"y"}},
        {"image after a non-ASCII byte", "<html><body>\xC3\xA9<img src=\"cid:e\"/></body></html>", {"e"}},
        {"UTF-16 with a byte order mark", utf16, {"u16"}},
        {"image in an entity left unexpanded",
         "<!DOCTYPE html [<!ENTITY i \"<img src='cid:ent'/>\">]><html><body>&i;</body></html>",
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.what);
        pst_html_image_list l =
            pst_html_image_sources(c.html.size(), reinterpret_cast<const uint8_t *>(c.html.data()));
        std::vector<std::string> got;
        for (uint32_t i = 0; i < l.count; ++i)
            got.emplace_back(l.sources[i]);
        EXPECT_EQ(got, c.sources);
        pst_html_image_list_free(&l);
    }
}

TEST(FastPath, KeptConvertersGiveTheSameTextEveryTime)
{
    // More charsets than converters are kept, so that some are closed and opened again; a
    // stateful one (ISO-2022-JP) is left shifted by a cut-off input before every conversion.
    const struct {
        const char *charset;
        std::string in;
    } samples[] = {
        {"CP1252", "caf\xE9 \x80 \x93x\x94"},
        {"ISO-8859-1", "\xC4rger \xFF"},
        {"CP932", "\x82\xA0\x82\xA2 \x93\xFA\x96\x7B"},
        {"ISO-2022-JP", "\x1B$B$\"$$\x1B(B ok"},
        {"KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4"},
        {"CP1251", "\xCF\xF0\xE8"},
        {"GB18030", "\xC4\xE3\xBA\xC3"},
        {"UTF-7", "+AGEAYgBj- x"},
        {"CP850", "\x81\x82\x83"},
        {"ISO-8859-7", "\xE1\xE2\xE3"},
        {"CP1250", "\x8A\x9A"},
    };
    const std::string cut = "\x1B$B$"; // ends inside a shifted sequence
    auto convert = [](const char *cs, const std::string &in) {
        return text(pst_charset_to_utf8_iconv(cs, in.size(), reinterpret_cast<const uint8_t *>(in.data())));
    };
    std::vector<std::string> first;
    for (const auto &c : samples)
        first.push_back(convert(c.charset, c.in));
    for (int round = 0; round < 3; ++round) {
        for (size_t i = 0; i < std::size(samples); ++i) {
            SCOPED_TRACE(std::string(samples[i].charset) + " round " + std::to_string(round));
            convert("ISO-2022-JP", cut);
            EXPECT_EQ(convert(samples[i].charset, samples[i].in), first[i]);
        }
    }
    EXPECT_EQ(convert("ISO-2022-JP", "\x1B$B$\"\x1B(B"), convert("ISO-2022-JP", "\x1B$B$\"\x1B(B"));
    EXPECT_NE(first[0].find("caf\xC3\xA9"), std::string::npos);

    // Threads each keep their own converters.
    std::vector<std::thread> threads;
    std::vector<int> bad(4, 0);
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int k = 0; k < 200; ++k) {
                const size_t i = size_t(k * 7 + t) % std::size(samples);
                if (convert(samples[i].charset, samples[i].in) != first[i])
                    ++bad[size_t(t)];
            }
        });
    for (std::thread &th : threads)
        th.join();
    EXPECT_EQ(bad, std::vector<int>(4, 0));
}

} // namespace
