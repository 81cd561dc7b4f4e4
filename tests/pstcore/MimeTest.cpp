// Tests of the MIME encoders and header strings: byte-exact tables for quoted-printable, base64,
// boundaries, Content-IDs, encoded words, IMAP strings and picture sniffing, round trips, and an
// independent check of encoded words and quoted-printable text with Python's email package.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "pstcore.h"

namespace
{

// Helpers run the library's encoders and return plain strings, so most tests can list inputs
// beside the exact bytes they must give. Ownership decides which helper fits: take frees a
// returned C string, text_of merely copies a buffer that the caller still has to free, and
// borrowed lends a string's own bytes to a call. Two tests join many encoded texts with a
// separator byte, pass them to a Python script in one run and compare what comes back with the
// originals. Random inputs use fixed seeds, so a failure repeats on the next run.
std::string text_of(const pst_data &d)
{
    return d.bytes ? std::string(reinterpret_cast<const char *>(d.bytes), d.length) : std::string();
}

std::string take(char *s)
{
    // A null result becomes a visible marker, so a table can tell it from an empty string. Freeing
    // null afterwards does nothing.
    std::string r = s ? s : "<NULL>";
    free(s);
    return r;
}

// The result points into s and owns nothing, so s must outlive it and it must not go to
// pst_data_free. An empty string still gives a non-null pointer with length 0, which the encoder
// treats differently from a zeroed pst_data.
pst_data borrowed(const std::string &s)
{
    pst_data d = {};
    d.length = uint32_t(s.size());
    d.bytes = reinterpret_cast<uint8_t *>(const_cast<char *>(s.data()));
    return d;
}

std::string qp(const std::string &s)
{
    pst_data d = pst_qp_encode(s.size(), reinterpret_cast<const uint8_t *>(s.data()));
    std::string r = text_of(d);
    if (d.bytes) {
        // This reads one byte past the stated length, so the encoder must allocate that extra
        // byte. Tests that go through qp get this check as well.
        EXPECT_EQ(d.bytes[d.length], 0) << "NUL-terminated";
    }
    pst_data_free(&d);
    return r;
}

std::string b64(const std::string &s)
{
    pst_data d = pst_base64_encode(borrowed(s));
    std::string r = text_of(d);
    pst_data_free(&d);
    return r;
}

// Runs python3 with a script on the given input and returns its standard output.
std::string run_python(const std::string &script, const std::string &input)
{
    // mkstemp writes the final name over the X characters, so the names must be writable arrays,
    // and the command and unlink below use the changed text.
    char in_path[] = "/tmp/pstmime_inXXXXXX";
    char py_path[] = "/tmp/pstmime_pyXXXXXX";
    int in_fd = mkstemp(in_path), py_fd = mkstemp(py_path);
    if (in_fd < 0 || py_fd < 0)
        return "mkstemp failed";
    EXPECT_EQ(write(in_fd, input.data(), input.size()), ssize_t(input.size()));
    EXPECT_EQ(write(py_fd, script.data(), script.size()), ssize_t(script.size()));
    close(in_fd);
    close(py_fd);
    // popen opens a pipe in one direction only. The input therefore arrives by redirection from a
    // file, and the pipe carries the script's output.
    std::string cmd = std::string("/usr/bin/python3 ") + py_path + " < " + in_path;
    FILE *p = popen(cmd.c_str(), "r");
    std::string out;
    char buf[4096];
    size_t k;
    // Appending by count keeps NUL bytes in the output. If popen failed, the loop is skipped and
    // the caller gets an empty string.
    while (p && (k = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, k);
    if (p)
        pclose(p);
    unlink(in_path);
    unlink(py_path);
    return out;
}

} // namespace

TEST(QuotedPrintable, Table)
{
    // The lengths sit around the limit of 75 characters before a soft break. An escape takes
    // three: after 72 letters it ends at 75 and fits, after 73 it would end at 76, so the break
    // comes first. The 80 letters split into 75 and 5.
    const std::string a73(73, 'a'), a72(72, 'a'), a74(74, 'a'), a75(75, 'a'), a80(80, 'a');
    struct Case {
        const char *name;
        std::string in, out;
    } cases[] = {
        {"crlf stays, = escaped", "abc\r\na=b", "abc\r\na=3Db\r\n"},
        {"80 letters break after 75", a80, a75 + "=\r\n" + "aaaaa\r\n"},
        {"lone LF and CR escaped", "x\ny\rz", "x=0Ay=0Dz\r\n"},
        {"leading blanks dropped", " \t hi", "hi\r\n"},
        {"only blanks kept", "   ", "   \r\n"},
        {"blanks before line end kept", "a  \r\nb", "a  \r\nb\r\n"},
        {"tab inside kept", "a\tb", "a\tb\r\n"},
        {"escape fits at 75", a72 + "\xE9", a72 + "=E9\r\n"},
        {"escape would pass 75: soft break first", a73 + "\xE9", a73 + "=\r\n=E9\r\n"},
        {"blank at column 74 then soft break", a74 + " b", a74 + " =\r\nb\r\n"},
        {"blank at column 75: soft break first", a75 + " b", a75 + "=\r\n b\r\n"},
        {"utf-8 bytes", "caf\xC3\xA9", "caf=C3=A9\r\n"},
        {"NUL byte", std::string("a\0b", 3), "a=00b\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(qp(c.in), c.out);
    }
    // Empty text gives nothing at all, while each table row ends in CR LF even where the input has
    // no line end.
    EXPECT_EQ(qp(""), "");
    // A null pointer must give an empty result even though the length says 5.
    pst_data none = pst_qp_encode(5, nullptr);
    EXPECT_EQ(none.bytes, nullptr);
    EXPECT_EQ(none.length, 0u);
}

TEST(QuotedPrintable, RandomTextDecodesBackWithPythonAndKeepsLinesShort)
{
    std::mt19937 rng(7);
    std::string inputs, outputs;
    std::vector<std::string> originals;
    for (int i = 0; i < 40; ++i) {
        std::string s;
        s += 'x'; // no leading blanks: the encoder drops those by design
        int len = int(rng() % 400);
        for (int k = 0; k < len; ++k) {
            // Of ten values, five give a letter, two a blank, one a CR LF pair and two an
            // arbitrary byte. Soft breaks, kept line ends and escapes therefore mix at changing
            // columns.
            unsigned r = rng() % 10;
            if (r < 5)
                s += char('a' + rng() % 26);
            else if (r < 7)
                s += ' ';
            else if (r < 8)
                s += "\r\n";
            else
                s += char(rng() % 256);
        }
        originals.push_back(s);
        std::string e = qp(s);
        size_t start = 0;
        while (start < e.size()) {
            size_t end = e.find("\r\n", start);
            // This has to stop the test: npos + 2 wraps round to 1, and the loop would start again
            // near the front without end.
            ASSERT_NE(end, std::string::npos);
            // 76 is the 75 characters of text plus the "=" of a soft break.
            EXPECT_LE(end - start, 76u) << "line too long in case " << i;
            start = end + 2;
        }
        outputs += e;
        outputs += "\x01\r\n"; // separator the encoder never writes raw
    }
    // The script prints each decoded text as hex on one line, because the text itself may hold
    // line ends and NUL bytes. The slice drops the empty piece after the last separator.
    std::string decoded = run_python(R"(
import sys, quopri
data = sys.stdin.buffer.read()
for part in data.split(b'\x01\r\n')[:-1]:
    sys.stdout.buffer.write(quopri.decodestring(part).hex().encode() + b'\n')
)",
                                     outputs);
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < decoded.size()) {
        size_t end = decoded.find('\n', start);
        lines.push_back(decoded.substr(start, end - start));
        start = end + 1;
    }
    ASSERT_EQ(lines.size(), originals.size()) << decoded;
    for (size_t i = 0; i < originals.size(); ++i) {
        SCOPED_TRACE(i);
        // The decoder gives back every byte, CR LF line ends and blanks before them included.
        std::string expect = originals[i] + "\r\n";
        std::string hex;
        char b[3];
        // The loop variable is unsigned so that a byte such as 0xE9 prints as "e9". A negative
        // char would be widened and print as "ffffffe9", cut to two digits by the buffer size.
        for (unsigned char c : expect) {
            snprintf(b, sizeof b, "%02x", c);
            hex += b;
        }
        EXPECT_EQ(lines[i], hex);
    }
}

TEST(Base64, KnownVectorsAndLineLayout)
{
    struct Case {
        std::string in, out;
    } cases[] = {
        {"abc", "YWJj\r\n"},
        {"", "\r\n"},
        {"f", "Zg==\r\n"},
        {"fo", "Zm8=\r\n"},
        {"foo", "Zm9v\r\n"},
        {"foob", "Zm9vYg==\r\n"},
        {"fooba", "Zm9vYmE=\r\n"},
        {"foobar", "Zm9vYmFy\r\n"},
        {std::string("\xFF\xFE\x00\x01", 4), "//4AAQ==\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        EXPECT_EQ(b64(c.in), c.out);
    }
    // 57 bytes fill one 76-character line exactly; an empty last line follows.
    std::string s57(57, 'M');
    std::string e57 = b64(s57);
    // 76 characters, their CR LF and the CR LF of the empty last line make 80. With 58 bytes the
    // last line holds four characters instead, which makes 84.
    EXPECT_EQ(e57.size(), 80u);
    EXPECT_EQ(e57.substr(76), "\r\n\r\n");
    std::string e58 = b64(s57 + "M");
    EXPECT_EQ(e58.size(), 84u);
    EXPECT_EQ(e58.substr(76, 2), "\r\n");
    EXPECT_EQ(e58.substr(78), "TQ==\r\n");

    // With a null pointer the result is null, whereas the empty string in the table, which has a
    // non-null pointer, gives a bare CR LF.
    pst_data none = {};
    pst_data r = pst_base64_encode(none);
    EXPECT_EQ(r.bytes, nullptr);
}

TEST(Base64, EncodedLengthTable)
{
    // Line breaks follow the 76 output characters, not the 57 input bytes. 55 bytes need 19
    // groups, which is already 76 characters, so the length is 76 + 2 + 2 = 80, the same as for
    // 57. 54 bytes give 72 + 2 = 74.
    struct Case {
        uint64_t n, len;
    } cases[] = {{0, 0},
                 {1, 6},
                 {3, 6},
                 {4, 10},
                 {54, 74},
                 {55, 80},
                 {56, 80},
                 {57, 80},
                 {58, 84},
                 {114, 158},
                 {1000000000ull, 1368421056ull}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(pst_base64_encoded_length(c.n), c.len);
    }
}

TEST(Base64, EveryLengthRoundTripsAndMatchesEncodedLength)
{
    std::mt19937 rng(1);
    // Length 0 is left out because the two functions differ there: the computed length is 0, but
    // encoding an empty string writes CR LF.
    for (size_t n = 1; n < 400; ++n) {
        SCOPED_TRACE(n);
        std::string s(n, '\0');
        for (char &c : s)
            c = char(rng());
        std::string e = b64(s);
        ASSERT_EQ(e.size(), pst_base64_encoded_length(n));
        // A full line takes 78 bytes with its CR LF. The loop checks the full lines and leaves out
        // the shorter tail, whose size the length comparison above has covered.
        for (size_t at = 0; at + 78 <= e.size(); at += 78)
            ASSERT_EQ(e.substr(at + 76, 2), "\r\n");
        pst_data dec = pst_base64_decode(borrowed(e));
        EXPECT_EQ(text_of(dec), s);
        pst_data_free(&dec);
    }
}

TEST(Base64, ChunkedEncodingEqualsWholeText)
{
    std::mt19937 rng(3);
    for (size_t n : {0ul, 1ul, 56ul, 57ul, 570ul, 571ul, 57ul * 1000 + 55}) {
        SCOPED_TRACE(n);
        std::string s(n, '\0');
        for (char &c : s)
            c = char(rng());
        std::string whole = b64(s);
        std::string chunked;
        // The spare bytes matter for n = 0, where the computed length is 0 but the final call
        // still writes CR LF.
        std::vector<char> buf(pst_base64_encoded_length(n) + 8);
        const auto *p = reinterpret_cast<const uint8_t *>(s.data());
        size_t done = 0;
        // Pieces must be whole lines, so 57 * 7 = 399 bytes at a time: each piece then ends at a
        // line end with no padding inside the text. The flag false holds back the closing line, so
        // a piece is exactly 7 * 78 = 546 characters.
        while (n - done >= 57 * 7) {
            size_t k = pst_base64_encode_to(p + done, 57 * 7, buf.data(), false);
            EXPECT_EQ(k, 7u * 78);
            chunked.append(buf.data(), k);
            done += 57 * 7;
        }
        // The last call takes what is left, possibly nothing, and closes the text. For 570 bytes
        // that is 171 bytes, three full lines and the empty last line.
        size_t k = pst_base64_encode_to(p + done, n - done, buf.data(), true);
        chunked.append(buf.data(), k);
        EXPECT_EQ(chunked, whole);
    }
}

TEST(Base64, DecodeAcceptsLineBreaksAndRejectsGarbage)
{
    struct Case {
        std::string in;
        bool ok;
        std::string out;
    } cases[] = {
        {"Zm9v\r\nYmFy\r\n", true, "foobar"},
        {"Zm9vYg", true, "foob"}, // padding left out
        {"Zm9vYg==", true, "foob"},
        {"Zm 9v\tYg==", true, "foob"},
        {std::string("Zm9v\0\0", 6), true, "foo"},
        {"Zm9v!", false, ""},
        {"Zm9vYg==Zm9v", false, ""}, // data after the padding
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.in);
        pst_data d = pst_base64_decode(borrowed(c.in));
        // The pointer is what tells rejection from success, since text_of returns an empty string
        // for a null buffer.
        EXPECT_EQ(d.bytes != nullptr, c.ok);
        EXPECT_EQ(text_of(d), c.out);
        pst_data_free(&d);
    }
    // Letters of the alphabet map to 0 through 63, the padding sign to 64 and a character outside
    // both to 255.
    EXPECT_EQ(pst_base64_char_index('A'), 0);
    EXPECT_EQ(pst_base64_char_index('/'), 63);
    EXPECT_EQ(pst_base64_char_index('='), 64);
    EXPECT_EQ(pst_base64_char_index('*'), 255);
}

TEST(Boundary, FormatAndContentIds)
{
    // Day 5 and month 3 differ so that the expected text shows the order: day, month, year, then
    // the time, each padded with zeros. The node number follows as eight lower-case hex digits and
    // the counter as three digits.
    pst_datetime when = {2021, 3, 5, 14, 7, 9, 0};
    EXPECT_EQ(take(pst_mime_boundary(when, 0x200024, 1)), "=_DirEderore-05032021140709_00200024_001");
    EXPECT_EQ(take(pst_mime_boundary(when, 0x200024, 2)), "=_DirEderore-05032021140709_00200024_002");
    pst_datetime late = {1999, 12, 31, 23, 59, 58, 0};
    EXPECT_EQ(take(pst_mime_boundary(late, 0xFFFFFFFF, 0)), "=_DirEderore-31121999235958_ffffffff_000");

    EXPECT_EQ(take(pst_mime_content_id(0x12, 0xABCDEF01, "ROREDAZORI_VUV")),
              "<00000012abcdef01@ROREDAZORI_VUV>");
    EXPECT_EQ(take(pst_mime_content_id(0x400, 0x400, "EMB_ROREDAZORI_VUV")),
              "<0000040000000400@EMB_ROREDAZORI_VUV>");
    EXPECT_EQ(take(pst_str_wrap(pst_first_token("  image001 "), '<', '>')), "<image001>");
}

TEST(EncodedWords, Table)
{
    // The Latin-1 case shows 39 bytes in a full word. Twenty two-byte characters make 40 bytes,
    // and cutting at 39 would halve the last one, so the first word holds 19 characters, 38 bytes
    // or 52 base64 characters, and the second word holds one.
    const std::string e19 = "w6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6nDqcOpw6k=";
    struct Case {
        const char *name, *charset;
        std::string in;
        // 1 encodes free text and 2 a phrase such as a display name. Both escape "=", but 2 also
        // escapes the comma and the quotes that 1 leaves alone, as in "M=3Dx=2C_=22Z=22".
        int selector;
        std::string out;
    } cases[] = {
        {"plain ascii copied", "utf-8", "Hello world", 1, "Hello world"},
        {"empty", "utf-8", "", 1, ""},
        {"accent, short words: Q", "utf-8", "Caf\xC3\xA9 au lait", 1, "=?utf-8?Q?Caf=C3=A9_au_lait?="},
        {"text keeps punctuation", "utf-8", "R\xC3\xA9: (1) a,b;c", 1, "=?utf-8?Q?R=C3=A9:_(1)_a,b;c?="},
        {"text escapes = ? _", "utf-8", "a?b_c=\xC3\xA9", 1, "=?utf-8?Q?a=3Fb=5Fc=3D=C3=A9?="},
        {"phrase escapes = and punctuation", "utf-8", "J\xC3\xBCrgen M=x, \"Z\"", 2,
         "=?utf-8?Q?J=C3=BCrgen_M=3Dx=2C_=22Z=22?="},
        {"phrase keeps ! * + - /", "utf-8", "\xC3\xA9!*+-/", 2, "=?utf-8?Q?=C3=A9!*+-/?="},
        {"40 latin-1 bytes: B in two words", "iso-8859-1", std::string(40, '\xE9'), 1,
         "=?iso-8859-1?B?6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp6enp?=\r\n =?iso-8859-1?B?6Q==?="},
        {"B never splits a UTF-8 character", "utf-8",
         std::string(20 * 1, ' ').substr(0, 0) +
             [] {
                 std::string s;
                 for (int i = 0; i < 20; ++i)
                     s += "\xC3\xA9";
                 return s;
             }(),
         1, "=?utf-8?B?" + e19 + "?=\r\n =?utf-8?B?w6k=?="},
        {"CR LF in Q folds with a blank", "utf-8", "Hi\xC3\xA9\r\nBcc: x@y", 1,
         "=?utf-8?Q?Hi=C3=A9?=\r\n =?utf-8?Q?Bcc:_x@y?="},
        {"CR LF followed by blanks keeps them", "utf-8", "\xC3\xA9\r\n  b", 1,
         "=?utf-8?Q?=C3=A9?=\r\n  =?utf-8?Q?b?="},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(take(pst_rfc2047_encode(c.charset, c.in.c_str(), c.selector)), c.out);
    }
    // Asked for base64 directly, empty text becomes a word holding one blank (IA==), while the
    // general encoder returns an empty string for it.
    EXPECT_EQ(take(pst_rfc2047_encode_b("utf-8", "")), "=?utf-8?B?IA==?=");
    EXPECT_EQ(pst_rfc2047_encode("utf-8", nullptr, 1), nullptr);
}

TEST(EncodedWords, LongTextFoldsAndNoLineStartsWithoutBlank)
{
    std::string words;
    for (int i = 0; i < 40; ++i)
        words += "w\xC3\xB6rd ";
    // The tail looks like a header line, an empty line and a body. If these line ends came through
    // unchanged, a reader would take the text after them for a new header and then for the message
    // itself.
    words += "\r\nX-Evil: 1\r\n\r\nbody";
    for (int selector : {1, 2}) {
        std::string e = take(pst_rfc2047_encode("utf-8", words.c_str(), selector));
        size_t at = 0;
        int folds = 0;
        while ((at = e.find("\r\n", at)) != std::string::npos) {
            // A fold at the very end would leave nothing after it to check, so the test stops
            // before it reads that character.
            ASSERT_LT(at + 2, e.size());
            EXPECT_EQ(e[at + 2], ' ') << "a line of its own at " << at;
            at += 2;
            ++folds;
        }
        EXPECT_GE(folds, 4);
        // An empty line ends the header block of a message, so two line ends must never meet.
        EXPECT_EQ(e.find("\n\r\n"), std::string::npos);
    }
}

// Charset names the core uses become the names mail readers know; the others stay as they are.
TEST(CharsetLabels, Table)
{
    // "CP936" shows that case is ignored, and "cp9320" that the whole name must match, not just
    // its first five characters.
    const struct {
        const char *core, *label;
    } cases[] = {
        {"cp932", "Shift_JIS"},   {"CP936", "GBK"},     {"cp949", "EUC-KR"}, {"cp950", "Big5"},
        {"cp874", "windows-874"}, {"cp1251", "cp1251"}, {"utf-8", "utf-8"},  {"iso-2022-jp", "iso-2022-jp"},
        {"cp9320", "cp9320"},
    };
    for (const auto &c : cases)
        EXPECT_STREQ(pst_mime_charset_label(c.core), c.label) << c.core;
    EXPECT_EQ(pst_mime_charset_label(nullptr), nullptr);
}

TEST(EncodedWords, PythonDecodesWhatWeEncode)
{
    // The second text is split after \x9C because a hex escape takes in all the hex digits that
    // follow it, and the "be" of the next word would become part of it.
    std::vector<std::string> texts = {
        "Caf\xC3\xA9 au lait",
        "\xC3\x9C"
        "bersicht der Verk\xC3\xA4ufe (Q3) f\xC3\xBCr das Team = ok? _x_",
        "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE4\xBB\xB6\xE5\x90\x8D\xE3\x81\xA7\xE3\x81\x99\xE3"
        "\x81"
        "\x8C\xE3\x80\x81\xE3\x81\xA8\xE3\x81\xA6\xE3\x82\x82\xE9\x95\xB7\xE3\x81\x84\xE3\x81\xA7\xE3\x81"
        "\x99",
        "Ren\xC3\xA9 M=x, Jr.",
        "a very long subject with one \xC3\xA9 accent that goes on and on well past the fold limit of the "
        "line",
    };
    std::string input;
    for (int selector : {1, 2})
        for (const std::string &t : texts)
            input += take(pst_rfc2047_encode("utf-8", t.c_str(), selector)) + "\x01";
    // Decoding the input as ASCII is a check too: a raw byte above 127 left by the encoder raises
    // an error, and the output then no longer matches.
    std::string out = run_python(R"(
import sys
from email.header import decode_header, make_header
data = sys.stdin.buffer.read().decode('ascii')
for word in data.split('\x01')[:-1]:
    sys.stdout.write(str(make_header(decode_header(word))) + '\x01')
)",
                                 input);
    std::string expected;
    // The texts appear twice because the input holds them once for each selector, in the same
    // order.
    for (int pass = 0; pass < 2; ++pass)
        for (const std::string &t : texts)
            expected += t + "\x01";
    EXPECT_EQ(out, expected);
}

TEST(ImapStrings, QuotedOrLiteral)
{
    // The input is a heap copy that this test does not free, because the call takes it over. Only
    // the returned string is released here.
    EXPECT_EQ(take(pst_imap_string(strdup("John Smith"), "utf-8")), "\"John Smith\"");
    EXPECT_EQ(take(pst_imap_string(strdup("Jo \"JJ\" \\ Smith"), "utf-8")), "\"Jo \\\"JJ\\\" \\\\ Smith\"");
    // The count in braces covers the encoded word, not the original name: 10 characters of
    // opening, 9 of text and 2 of closing make 21.
    EXPECT_EQ(take(pst_imap_string(strdup("Ren\xC3\xA9"), "utf-8")), "{21}\r\n=?utf-8?Q?Ren=C3=A9?=");
    EXPECT_EQ(take(pst_imap_literal(strdup("abc"))), "{3}\r\nabc");
    EXPECT_EQ(take(pst_imap_literal(strdup(""))), "{0}\r\n");
    EXPECT_EQ(pst_imap_string(nullptr, "utf-8"), nullptr);
}

TEST(StringHelpers, Table)
{
    // Null pieces are skipped. The copies marked with pst_owned are handed over to the call, while
    // the literals stay with the caller.
    EXPECT_EQ(take(pst_str_concat({"a", pst_owned(strdup("b")), nullptr, "c", pst_owned(strdup(""))})),
              "abc");
    EXPECT_EQ(take(pst_str_concat({})), "");
    EXPECT_EQ(take(pst_str_wrap(strdup("x"), '(', ')')), "(x)");
    EXPECT_EQ(take(pst_str_copy_n("abcdef", 3)), "abc");
    EXPECT_EQ(take(pst_str_copy_n("ab", 3)), "ab");

    // The count is the number of LF characters plus one, so empty text has one line and "a\nb\n"
    // has three. A null pointer gives 0 whatever the length.
    EXPECT_EQ(pst_count_lines(0, reinterpret_cast<const uint8_t *>("")), 1u);
    EXPECT_EQ(pst_count_lines(4, reinterpret_cast<const uint8_t *>("a\nb\n")), 3u);
    EXPECT_EQ(pst_count_lines(3, nullptr), 0u);

    // A null type gives both default parts, but a type without a slash has no subtype and gives
    // null. Parameters after the semicolon stay in the subtype.
    struct TypeCase {
        const char *in, *main, *sub;
    } types[] = {
        {"image/png", "image", "png"},
        {nullptr, "APPLICATION", "OCTET-STREAM"},
        {"text", "text", "<NULL>"},
        {"multipart/related; type=x/y", "multipart", "related; type=x/y"},
    };
    for (const TypeCase &t : types) {
        SCOPED_TRACE(t.in ? t.in : "NULL");
        EXPECT_EQ(take(pst_mime_type_main(t.in)), t.main);
        EXPECT_EQ(take(pst_mime_subtype(t.in)), t.sub);
    }
    EXPECT_EQ(take(pst_first_token(" \tabc def")), "abc");
    EXPECT_EQ(take(pst_first_token("   ")), "");
    // Only ASCII letters change. The two bytes of the accented letter must pass through unaltered,
    // or the UTF-8 text would break.
    EXPECT_EQ(take(pst_str_upper("Inbox/Sub-1 \xC3\xA9")), "INBOX/SUB-1 \xC3\xA9");
    std::string longname(70000, 'a'); // longer than 16 bits can count
    EXPECT_EQ(take(pst_str_upper(longname.c_str())), std::string(70000, 'A'));
}

TEST(PictureType, Sniffing)
{
    std::vector<uint8_t> emf(88, 0);
    emf[0] = 1;
    emf[40] = 0x20, emf[41] = 0x45, emf[42] = 0x4D, emf[43] = 0x46;
    // The marker occupies bytes 40 to 43, so 44 bytes are the fewest that can be recognised. Cut
    // to 43, the last marker byte is gone and the answer is the unknown type "___".
    std::vector<uint8_t> emf44(emf.begin(), emf.begin() + 44), emf43(emf.begin(), emf.begin() + 43);
    struct Case {
        const char *name;
        std::vector<uint8_t> bytes;
        const char *type;
    } cases[] = {
        {"bmp", {'B', 'M', 0x36, 0, 0, 0}, "bmp"},
        {"placeable wmf", {0xD7, 0xCD, 0xC6, 0x9A, 0, 0}, "wmf"},
        {"memory wmf 3.0", {1, 0, 9, 0, 0, 3}, "wmf"},
        {"disk wmf 1.0", {2, 0, 9, 0, 0, 1}, "wmf"},
        {"wmf bad version", {1, 0, 9, 0, 0, 2}, "___"},
        {"emf", emf, "emf"},
        {"emf of 44 bytes", emf44, "emf"},
        {"emf cut at 43", emf43, "___"},
        {"3 bytes of text", {'a', 'b', 'c'}, "___"},
        {"one byte", {'B'}, "___"},
        {"5 bytes", {1, 0, 9, 0, 0}, "___"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(pst_picture_type(c.bytes.size(), c.bytes.data()), c.type);
    }
    EXPECT_STREQ(pst_picture_type(10, nullptr), "___");
}

TEST(DataBuffers, AppendAndTrim)
{
    pst_data d = {};
    ASSERT_TRUE(pst_data_append(&d, "ab", 2));
    // The length 7 covers "c" and three CR LF pairs. The letters after them must not be copied,
    // which shows that the count decides and not the terminator.
    ASSERT_TRUE(pst_data_append(&d, "c\r\n\r\n\r\nxyz", 7));
    EXPECT_EQ(text_of(d), "abc\r\n\r\n\r\n");
    EXPECT_EQ(d.bytes[d.length], 0);
    // The second argument is how many closing CR LF pairs may stay. The text ends in three, so 5
    // changes nothing, 1 removes two and 0 removes the rest.
    pst_data_trim_crlf(&d, 5);
    EXPECT_EQ(text_of(d), "abc\r\n\r\n\r\n");
    pst_data_trim_crlf(&d, 1);
    EXPECT_EQ(text_of(d), "abc\r\n");
    pst_data_trim_crlf(&d, 0);
    EXPECT_EQ(text_of(d), "abc");
    EXPECT_EQ(d.bytes[d.length], 0);
    pst_data_free(&d);

    pst_data z = {};
    ASSERT_TRUE(pst_data_append(&z, "ab\0\0", 4));
    pst_data_trim_nul(&z);
    EXPECT_EQ(z.length, 2u);
    pst_data_free(&z);
    pst_data zz = {};
    ASSERT_TRUE(pst_data_append(&zz, "\0\0\0", 3));
    pst_data_trim_nul(&zz);
    // A buffer of nothing but NUL bytes keeps one of them, so trimming does not bring the length
    // down to 0.
    EXPECT_EQ(zz.length, 1u);
    pst_data_free(&zz);
}
