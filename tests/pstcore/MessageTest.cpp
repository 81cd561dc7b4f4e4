// MessageTest.cpp: the full message loader on files made by the fixture writer: the choice of
// body, the staged loads, the MIME structure and its sections, the S/MIME forms, the typed
// getters and the nesting cap of embedded messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "PstFixture.h"
#include "pstcore.h"
#include "core_handles.h"

namespace pf = pstfixture;

namespace
{

// Writes the store to the test temp directory and opens it. The layout is part of the file name,
// so one tag can be used for both layouts without one file replacing the other. The checks are
// EXPECT, which does not stop the test: a failed write or open comes back as a null Pst, and
// callers must assert on it before loading.
Pst writeAndOpen(pf::Store &store, const std::string &tag, pf::Layout layout = pf::Layout::Unicode)
{
    pf::Knobs knobs;
    knobs.layout = layout;
    std::string path =
        testing::TempDir() + "message-" + tag + (layout == pf::Layout::Ansi ? "-ansi" : "") + ".pst";
    EXPECT_TRUE(store.writeFile(path, knobs)) << path;
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// Opens one message with the given load flags and wraps the result, so the record is released when
// the Msg goes out of scope. A message that cannot be loaded gives a null Msg.
Msg load(const Pst &pst, uint32_t nid, uint8_t flags)
{
    return Msg(pst_msg_open(pst.get(), nid, 0, flags));
}

// Copies by length, so NUL bytes inside the data are kept and no terminator is needed. Null data
// and zero-length data both become an empty string; a test that must tell them apart has to look
// at the bytes pointer.
std::string text(const pst_data &d)
{
    return d.bytes ? std::string((const char *)d.bytes, d.length) : std::string();
}

// A compressed-RTF value stored uncompressed ("MELA"): header, then the RTF text.
pf::Bytes melaRtf(const std::string &rtf)
{
    pf::Bytes b;
    // The first size counts everything after itself: the 12 remaining header bytes plus the text.
    // The second is the text alone. For the 14 characters of "not rtf at all" the two fields are
    // 26 and 14.
    pf::append32(b, uint32_t(rtf.size() + 12));
    pf::append32(b, uint32_t(rtf.size()));
    pf::append32(b, 0x414C454Du);
    // The last header field is the checksum, which is zero in an uncompressed value.
    pf::append32(b, 0);
    b.insert(b.end(), rtf.begin(), rtf.end());
    return b;
}

pf::Bytes bytesOf(const std::string &s)
{
    return pf::Bytes(s.begin(), s.end());
}

// \fromhtml1 marks this RTF as wrapped HTML, and the htmltag groups carry the original tags, so
// the expected body starts with "<html>". The \ansicpg1251 is there to differ from the utf-8 that
// the test expects after extraction.
const char kHtmlRtf[] = "{\\rtf1\\ansi\\ansicpg1251\\fromhtml1 {\\*\\htmltag19 <html>}"
                        "{\\*\\htmltag <body>}\\htmlrtf0 Hello RTF\\htmlrtf {\\*\\htmltag </body></html>}}";
// There is no \fromhtml here, so a message that has just this value stays of kind PST_BODY_RTF.
const char kPlainRtf[] = "{\\rtf1\\ansi\\deff0 {\\fonttbl{\\f0 Arial;}}Plain RTF body\\par}";

} // namespace

// Which body a message gets, from the bodies it stores.
TEST(MessageLoad, BodyChoice)
{
    struct Case {
        const char *name;
        // Each flag adds one stored body to the message; several may be set, and the test then
        // shows which one wins.
        bool html, emptyHtml, rtfHtml, rtfPlain, brokenRtf, plain;
        // The kind expected of the body-only load. The full load must give the same kind unless
        // allKind is set.
        uint8_t kind;
        const char *bodyStart; // of the body at flags 5
        uint8_t allKind = 0;   // the kind after every stage, when it differs
    } cases[] = {
        {"html+rtf+plain", true, false, true, false, false, true, PST_BODY_HTML, "<html><body>HTML"},
        {"rtf-fromhtml+plain", false, false, true, false, false, true, PST_BODY_HTML_FROM_RTF, "<html>"},
        {"rtf-plain", false, false, false, true, false, false, PST_BODY_RTF, "{\\rtf1"},
        {"plain-only", false, false, false, false, false, true, PST_BODY_PLAIN, "Plain body"},
        {"none", false, false, false, false, false, false, PST_BODY_PLAIN, "N/A"},
        // A damaged or empty body does not make the message unreadable: the next one is taken.
        {"empty-html+plain", false, true, false, false, false, true, PST_BODY_PLAIN, "Plain body"},
        {"broken-rtf+plain", false, false, false, false, true, true, PST_BODY_PLAIN, "Plain body"},
        {"empty-html+rtf", false, true, true, false, false, false, PST_BODY_HTML_FROM_RTF, "<html>"},
        // RTF that cannot be made HTML gives way to the plain body in the MIME step.
        {"not-rtf+plain", false, false, false, false, false, true, PST_BODY_RTF, "not rtf", PST_BODY_PLAIN},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        pf::Message &m = inbox.addMessage();
        // The case name doubles as the subject.
        m.set(pf::text(0x0037, c.name));
        if (c.html)
            m.set(pf::binary(0x1013, std::string("<html><body>HTML body</body></html>")));
        // The property is present with a zero-length value, which is a different input from a
        // message without the property.
        if (c.emptyHtml)
            m.set(pf::binary(0x1013, std::string()));
        if (c.rtfHtml)
            m.set(pf::binary(0x1009, melaRtf(kHtmlRtf)));
        if (c.rtfPlain)
            m.set(pf::binary(0x1009, melaRtf(kPlainRtf)));
        // Too damaged to unpack: the value is 22 bytes, and bytes 8 to 11, where the compression
        // signature belongs, hold " far".
        if (c.brokenRtf)
            m.set(pf::binary(0x1009, std::string("LZFu but far too short")));
        // This row is picked by its name and not by a flag, so renaming it in the table means
        // renaming it here too. Otherwise the message would hold just the plain body and the
        // expected PST_BODY_RTF would fail.
        if (std::string(c.name) == "not-rtf+plain")
            m.set(pf::binary(0x1009, melaRtf("not rtf at all")));
        if (c.plain)
            m.set(pf::text(0x1000, "Plain body"));
        // The node ids are collected in table order, so nids[i] belongs to cases[i] in the loop
        // below.
        nids.push_back(m.nid);
    }
    Pst pst = writeAndOpen(store, "bodies");
    ASSERT_NE(pst, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.name);
        Msg m = load(pst, nids[i], PST_LOAD_BODY);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->body_kind, c.kind);
        // rfind from position 0 can match at position 0 alone, which makes this a "starts with"
        // test. The message prints the whole body when it fails.
        EXPECT_EQ(text(m->body).rfind(c.bodyStart, 0), 0u) << text(m->body);
        if (c.kind == PST_BODY_HTML_FROM_RTF && !c.html) {
            EXPECT_STREQ(m->internet_charset, "utf-8"); // the extraction's text, whatever \ansicpg says
        }
        // A second, separate load, because the MIME step replaces the body with its
        // quoted-printable form. The start of the raw body can therefore be compared on the first
        // load but not on this one.
        Msg all = load(pst, nids[i], PST_LOAD_ALL_DATA);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->structure, PST_MIME_SINGLE);
        // A zero allKind means "same as kind". The not-rtf row is the one that differs:
        // PST_BODY_RTF after the body stage, PST_BODY_PLAIN once the conversion to HTML has
        // failed.
        EXPECT_EQ(all->body_kind, c.allKind ? c.allKind : c.kind);
        ASSERT_EQ(all->part_count, 1);
        EXPECT_STREQ(all->parts[0].section, "1");
        // With a single part, the top header carries the content type and transfer encoding itself
        // and ends with the blank line that separates it from the body.
        std::string header = text(all->top_mime_header);
        if (all->body_kind == PST_BODY_PLAIN)
            EXPECT_EQ(header, "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                              "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
        else
            EXPECT_EQ(header.rfind("Content-Type: text/html; charset=\"", 0), 0u) << header;
        // body_kind goes on naming the stored source, RTF, although the header checked above
        // already says text/html. Code that picks a content type from body_kind has to allow for
        // that.
        if (all->body_kind == PST_BODY_RTF) { // converted to HTML by the MIME step
            EXPECT_STREQ(all->internet_charset, "utf-8");
        }
        // The quoted-printable body ends with the body's last character and CRLF, no NUL.
        std::string qp = text(all->body);
        ASSERT_GE(qp.size(), 2u);
        EXPECT_EQ(qp.substr(qp.size() - 2), "\r\n");
        EXPECT_EQ(qp.find('\0'), std::string::npos);
    }
}

TEST(MessageLoad, AnsiInternetCodePage65001LabelsHtmlAsCp1252)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    // Code page 65001 is UTF-8, but the HTML set next is not: 0xE9 would open a three-byte
    // sequence, and the "<" after it is no continuation byte. The expected label is therefore
    // cp1252.
    m.set(pf::i32(0x3FDE, 65001));
    m.set(pf::binary(0x1013, std::string("<p>caf\xE9</p>")));
    pf::Message &p = inbox.addMessage();
    // An 8-bit string rather than a Unicode one, so the plain body has to be decoded on reading.
    // The byte 0xE9 must come out as the UTF-8 pair C3 A9.
    p.set(pf::string8(0x1000, "caf\xE9"));
    p.set(pf::i32(0x3FDE, 28591));
    Pst pst = writeAndOpen(store, "cp", pf::Layout::Ansi);
    ASSERT_NE(pst, nullptr);
    Msg all = load(pst, m.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(all, nullptr);
    EXPECT_EQ(all->internet_codepage, 1252u);
    EXPECT_EQ(text(all->top_mime_header), "Content-Type: text/html; charset=\"cp1252\"\r\n"
                                          "Content-Transfer-Encoding: quoted-printable\r\n\r\n");
    uint32_t cp = 0;
    char *cs = nullptr;
    // The last argument chooses the code page that is asked about: 1 for the Internet code page, 0
    // for the message code page. The charset string is handed to the caller, who frees it.
    pst_msg_body_charset(all.get(), &cp, &cs, 1); // Internet code page 65001 in an ANSI file
    EXPECT_EQ(cp, 1252u);
    EXPECT_STREQ(cs, "cp1252");
    free(cs);
    // Cleared after the free, so that a call which left the pointer alone would fail the
    // comparison instead of reading freed memory. cp still holds 1252 here, so the 0 expected next
    // must have been written by the call.
    cs = nullptr;
    pst_msg_body_charset(all.get(), &cp, &cs, 0); // no message code page: 0, not listed
    EXPECT_EQ(cp, 0u);
    EXPECT_STREQ(cs, "cp1252");
    free(cs);
    Msg plain = load(pst, p.nid, PST_LOAD_BODY);
    ASSERT_NE(plain, nullptr);
    pst_data b = pst_msg_plain_body(plain.get());
    // Comparing as a C string also requires a terminating NUL behind the returned bytes.
    EXPECT_STREQ((const char *)b.bytes, "caf\xC3\xA9");
    pst_data_free(&b);
}

// HTML stored in the Internet code page 65001 of an ANSI file is labelled utf-8 where its bytes
// are well-formed UTF-8 beyond ASCII; the code pages, the plain body's charset and its text keep the ANSI
// rule.
TEST(MessageLoad, AnsiInternetCodePage65001LabelsUtf8HtmlAsUtf8)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // Two rows hold well-formed multi-byte UTF-8 and are labelled utf-8; the others fall back to
    // cp1252. ASCII reads the same either way and keeps the ANSI label. In the malformed rows, C3
    // is followed by "<" instead of a continuation byte, C0 AF spells "/" in two bytes, ED A0 80
    // is the surrogate U+D800, and F4 90 80 80 is U+110000, one past the last code point.
    const struct {
        const char *name;
        std::string html;
        const char *charset;
    } cases[] = {
        {"two-byte", "<p>\xC3\xA9\xC3\xA9</p>", "utf-8"},
        {"three- and four-byte", "<p>\xE2\x82\xAC \xF0\x9F\x98\x80</p>", "utf-8"},
        {"ASCII only", "<p>plain</p>", "cp1252"},
        {"a lone byte of Windows-1252", "<p>caf\xE9</p>", "cp1252"},
        {"cut short", "<p>\xC3</p>", "cp1252"},
        {"overlong", "<p>\xC0\xAF</p>", "cp1252"},
        {"a surrogate", "<p>\xED\xA0\x80</p>", "cp1252"},
        {"above U+10FFFF", "<p>\xF4\x90\x80\x80</p>", "cp1252"},
    };
    std::vector<uint32_t> nids;
    for (const auto &c : cases) {
        pf::Message &m = inbox.addMessage();
        m.set(pf::i32(0x3FDE, 65001));
        m.set(pf::binary(0x1013, c.html));
        // The same 0xE9 plain body goes into each message, so the check at the end of the loop
        // shows that the HTML's label has no influence on how the plain text is decoded.
        m.set(pf::string8(0x1000, "caf\xE9"));
        nids.push_back(m.nid);
    }
    Pst pst = writeAndOpen(store, "utf8html", pf::Layout::Ansi);
    ASSERT_NE(pst, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        Msg all = load(pst, nids[i], PST_LOAD_ALL_DATA);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(all->body_kind, PST_BODY_HTML);
        // The code page stays 1252 even in the rows labelled utf-8, so internet_codepage and
        // internet_charset can disagree. The label for the HTML bytes is the charset.
        EXPECT_EQ(all->internet_codepage, 1252u);
        EXPECT_STREQ(all->internet_charset, cases[i].charset);
        EXPECT_EQ(text(all->top_mime_header),
                  std::string("Content-Type: text/html; charset=\"") + cases[i].charset +
                      "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
        uint32_t cp = 0;
        char *cs = nullptr;
        pst_msg_body_charset(all.get(), &cp, &cs, 1); // the plain body's rule is the ANSI one
        EXPECT_EQ(cp, 1252u);
        EXPECT_STREQ(cs, "cp1252");
        free(cs);
        // And the plain body read after the load is decoded so, whatever the HTML's label.
        pst_data b = pst_msg_plain_body(all.get());
        EXPECT_STREQ((const char *)b.bytes, "caf\xC3\xA9");
        pst_data_free(&b);
    }
}

// The charset of an HTML body: its own declaration (a usable one), then the Internet code page,
// then the message code page, then the ANSI default; the same for the body-only load the viewer
// makes and the full load the exports make.
TEST(MessageLoad, HtmlCharsetFromItsDeclarationThenTheCodePages)
{
    // The literal is split because a hex escape takes as many hex digits as follow it: written in
    // one piece, "\x9F" and "e" would be read as the single escape \x9Fe.
    const std::string gruesse = "Gr\xC3\xBC\xC3\x9F"
                                "e";
    // In these rows an Internet code page that can hold the bytes comes ahead of the declaration:
    // 1252 with a declared UTF-8 gives cp1252. Code page 20127 is US-ASCII and cannot hold the
    // bytes of gruesse, so the declared name is used, in its own spelling "UTF-8". A declaration
    // must also fit: CF F0 E8 is not UTF-8, so that row falls through to message code page 1251.
    const struct {
        const char *name;
        pf::Layout layout;
        std::string html;
        uint32_t internetCp; // 0: absent
        uint32_t messageCp;  // 0: absent
        // Compared exactly, case included, so a declared name is expected as it was written, while
        // a code page gives names such as "cp1252" or "iso-8859-2".
        const char *charset;
    } cases[] = {
        {"meta charset", pf::Layout::Ansi,
         "<html><head><meta charset=\"utf-8\"></head><body>" + gruesse + "</body></html>", 0, 0, "utf-8"},
        {"http-equiv, upper case, unquoted", pf::Layout::Unicode,
         "<HTML><HEAD><META HTTP-EQUIV=Content-Type CONTENT=\"text/html; charset=iso-8859-1\"></HEAD>"
         "<BODY>caf\xE9</BODY></HTML>",
         0, 0, "iso-8859-1"},
        {"the Internet code page before the declaration", pf::Layout::Ansi,
         "<meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\"><p>" + gruesse, 1252, 0,
         "cp1252"},
        {"the declaration when the Internet code page cannot hold the bytes", pf::Layout::Ansi,
         "<meta http-equiv=\"content-type\" content=\"text/html;charset=UTF-8\"><p>" + gruesse, 20127, 0,
         "UTF-8"},
        {"a declaration the bytes are not in gives way", pf::Layout::Unicode,
         "<meta charset=\"utf-8\"><p>\xCF\xF0\xE8", 0, 1251, "cp1251"},
        {"XML declaration", pf::Layout::Unicode, "<?xml version=\"1.0\" encoding=\"windows-1250\"?><html/>",
         0, 0, "windows-1250"},
        {"an unknown charset gives way", pf::Layout::Ansi, "<meta charset=\"x-no-such-charset\"><p>x", 1251,
         0, "cp1251"},
        {"UTF-16 never labels bytes", pf::Layout::Unicode, "<meta charset=\"unicode\"><p>x", 28591, 0,
         "iso-8859-1"},
        {"the core's own reading never labels bytes", pf::Layout::Unicode,
         "<meta charset=\"" PST_CHARSET_UTF8_ELSE_CP1252 "\"><p>" + gruesse, 0, 0, "utf-8"},
        {"a name that is no word gives way", pf::Layout::Unicode,
         "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=\\\"utf-8\\\"\"><p>x", 0, 1250,
         "cp1250"},
        {"a declaration in a comment is none", pf::Layout::Ansi,
         "<!-- <meta charset=\"koi8-r\"> --><p>caf\xE9", 0, 0, "cp1252"},
        {"a declaration in the body is none", pf::Layout::Ansi, "<body><meta charset=\"koi8-r\"><p>caf\xE9",
         0, 0, "cp1252"},
        {"message code page 65001, UTF-8 bytes", pf::Layout::Ansi, "<p>" + gruesse, 0, 65001, "utf-8"},
        {"message code page 65001, other bytes", pf::Layout::Ansi, "<p>caf\xE9", 0, 65001, "cp1252"},
        {"message code page of a Unicode file", pf::Layout::Unicode, "<p>\xCF\xF0\xE8", 0, 1251, "cp1251"},
        {"Internet code page before the message code page", pf::Layout::Unicode, "<p>x", 28592, 1251,
         "iso-8859-2"},
        {"neither, ANSI", pf::Layout::Ansi, "<p>caf\xE9", 0, 0, "cp1252"},
        {"neither, Unicode", pf::Layout::Unicode, "<p>" + gruesse, 0, 0, "utf-8"},
    };
    // Index 0 is the Unicode store and index 1 the ANSI one. The rows mix the layouts, so each
    // message goes into the store of its own layout, while nids keeps the order of the table.
    pf::Store stores[2];
    std::vector<uint32_t> nids;
    for (const auto &c : cases) {
        pf::Store &store = stores[c.layout == pf::Layout::Ansi ? 1 : 0];
        // The folder is made when the first message for that store arrives. The front() call below
        // depends on it, since the list of children would otherwise be empty.
        if (store.ipmSubtree().children.empty())
            store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Message &m = store.ipmSubtree().children.front()->addMessage();
        m.set(pf::binary(0x1013, c.html));
        // A zero in the table leaves the property out altogether; a stored code page of 0 is not
        // what is tested.
        if (c.internetCp)
            m.set(pf::i32(0x3FDE, c.internetCp));
        if (c.messageCp)
            m.set(pf::i32(0x3FFD, c.messageCp));
        nids.push_back(m.nid);
    }
    // Both files use the tag "declared"; the "-ansi" suffix keeps them apart.
    const Pst unicode = writeAndOpen(stores[0], "declared");
    const Pst ansi = writeAndOpen(stores[1], "declared", pf::Layout::Ansi);
    ASSERT_NE(unicode, nullptr);
    ASSERT_NE(ansi, nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].name);
        // A node id has meaning only within its own file, so the id must be looked up in the file
        // that the row was written to.
        const Pst &pst = cases[i].layout == pf::Layout::Ansi ? ansi : unicode;
        // The body-only load is checked through the charset field and the full load through the
        // finished header, so a difference between the two paths shows up in the same row.
        Msg body = load(pst, nids[i], PST_LOAD_BODY);
        ASSERT_NE(body, nullptr);
        EXPECT_STREQ(body->internet_charset, cases[i].charset);
        Msg all = load(pst, nids[i], PST_LOAD_ALL_DATA);
        ASSERT_NE(all, nullptr);
        EXPECT_EQ(text(all->top_mime_header),
                  std::string("Content-Type: text/html; charset=\"") + cases[i].charset +
                      "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n");
    }
}

// Flags 1, 2 and 5 run only their stages; later fields stay empty.
TEST(MessageLoad, StagedLoadsLeaveLaterStagesEmpty)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x0037, "Staged"));
    m.set(pf::text(0x0042, "Ann Sender"));
    m.set(pf::systime(0x0039, pf::filetime(2021, 3, 5, 14, 7, 9)));
    m.set(pf::text(0x1000, "Body"));
    // Recipient type 1 is a To recipient, hence the to_count of 1 expected below at each set of
    // flags.
    m.addRecipient(1, "Bob", "bob@example.com");
    m.addAttachment("a.txt", pf::Bytes{'a', 'b', 'c'}, "text/plain");
    Pst pst = writeAndOpen(store, "staged");
    ASSERT_NE(pst, nullptr);

    // rows counts entries read from the attachment table, and attachments counts attachment
    // objects actually loaded. They part ways at PST_LOAD_TABLE and PST_LOAD_BODY, where one row
    // is known but no attachment has been opened.
    struct Case {
        uint8_t flags;
        uint16_t rows;
        bool body;
        uint32_t attachments;
        uint8_t structure;
    } cases[] = {
        {PST_LOAD_ENVELOPE, 0, false, 0, 0},
        {PST_LOAD_TABLE, 1, false, 0, 0},
        {PST_LOAD_BODY, 1, true, 0, 0},
        {PST_LOAD_ALL_DATA, 1, true, 1, PST_MIME_MIXED},
        {PST_LOAD_ALL, 1, true, 1, PST_MIME_MIXED},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("flags " + std::to_string(c.flags));
        Msg x = load(pst, m.nid, c.flags);
        ASSERT_NE(x, nullptr);
        // The subject, sender, submit time and recipient count belong to the envelope stage, so
        // they are expected at all five flag values.
        EXPECT_STREQ(x->subject, "Staged");
        EXPECT_STREQ(x->sender_name, "Ann Sender");
        EXPECT_EQ(x->submit_time.year, 2021);
        EXPECT_EQ(x->submit_time.second, 9);
        EXPECT_EQ(x->recipients.to_count, 1u);
        EXPECT_EQ(x->load_flags, c.flags);
        EXPECT_EQ(x->row_count, c.rows);
        EXPECT_EQ(x->body.bytes != nullptr, c.body);
        // The kind reads PST_BODY_PLAIN even where no body was loaded, so it cannot tell whether
        // there is one. The bytes pointer, checked just above, can.
        EXPECT_EQ(x->body_kind, PST_BODY_PLAIN);
        EXPECT_EQ(x->attachment_count, c.attachments);
        EXPECT_EQ(x->structure, c.structure);
        // Parts exist exactly when a structure has been chosen.
        EXPECT_EQ(x->part_count != 0, c.structure != 0);
        EXPECT_EQ(x->signed_smime | x->pkcs7_smime, 0);
        // The two full loads agree in every other field checked here; content is 1 for
        // PST_LOAD_ALL_DATA and 0 for PST_LOAD_ALL.
        EXPECT_EQ(x->content, c.flags == PST_LOAD_ALL_DATA ? 1 : 0);
    }
}

// The defaults of the envelope and a message without a class.
TEST(MessageLoad, EnvelopeDefaults)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    // addMessage supplies a message class by default, so it has to be taken out again to get the
    // null message_class expected below.
    m.remove(0x001A);
    // This class name begins with the whole of the next one, "IPM.Note.SMIME". The checks on
    // signed_class and opaque_class make sure that a match on the shorter name does not claim both
    // messages.
    pf::Message &s = inbox.addMessage("IPM.Note.SMIME.MultipartSigned");
    pf::Message &o = inbox.addMessage("IPM.Note.SMIME");
    pf::Message &bad = inbox.addMessage();
    bad.set(pf::text(0x0017, "high")); // importance stored as a string: the message is damaged
    Pst pst = writeAndOpen(store, "envelope");
    ASSERT_NE(pst, nullptr);
    Msg x = load(pst, m.nid, PST_LOAD_ENVELOPE);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(x->message_class, nullptr);
    EXPECT_EQ(x->item_kind, 0);
    // Absent strings come in two forms: the subject and sender name are empty strings, while the
    // sender address, message id and class are null. Users of the record must test the latter
    // before reading them.
    EXPECT_STREQ(x->subject, "");
    EXPECT_STREQ(x->sender_name, "");
    EXPECT_EQ(x->sender_email, nullptr);
    EXPECT_EQ(x->message_id, nullptr);
    EXPECT_EQ(x->importance, 1u); // normal when absent
    // 255 stands for "not stored", unlike importance, which takes a usable default.
    EXPECT_EQ(x->sensitivity, 255u);
    // A missing time comes out as the year 1970, not as a zeroed structure.
    EXPECT_EQ(x->submit_time.year, 1970);
    EXPECT_EQ(x->creation_time.year, 1970);
    EXPECT_EQ(x->body_kind, PST_BODY_PLAIN);
    Msg sx = load(pst, s.nid, PST_LOAD_ENVELOPE);
    ASSERT_NE(sx, nullptr);
    EXPECT_EQ(sx->signed_class, 1);
    EXPECT_EQ(sx->opaque_class, 0);
    Msg ox = load(pst, o.nid, PST_LOAD_ENVELOPE);
    ASSERT_NE(ox, nullptr);
    EXPECT_EQ(ox->signed_class, 0);
    EXPECT_EQ(ox->opaque_class, 1);
    // One property of the wrong type makes the whole open fail, already at the envelope stage; no
    // partly filled record is returned.
    EXPECT_EQ(load(pst, bad.nid, PST_LOAD_ENVELOPE), nullptr);
    EXPECT_EQ(load(pst, 0x7FFFFE4, PST_LOAD_ALL), nullptr); // no such node
}

// The MIME structure and the section of every part, in both layouts.
class MimeLayouts : public testing::TestWithParam<pf::Layout>
{
};
// Runs the structure test once per layout. The layout reaches writeAndOpen through GetParam, which
// also gives the two runs different file names.
INSTANTIATE_TEST_SUITE_P(Layouts, MimeLayouts, testing::Values(pf::Layout::Unicode, pf::Layout::Ansi));

TEST_P(MimeLayouts, MimeStructureAndSections)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");

    // Inline image referred to by cid: from the HTML, and a PDF.
    pf::Message &a = inbox.addMessage();
    a.set(pf::binary(0x1013, std::string("<html><body><p>Hi</p><img src=\"cid:image001\"/></body></html>")));
    // The content id is stored with a trailing space while the HTML says cid:image001. The match
    // has to ignore the space, and the id is expected as "<image001>" further down.
    a.addAttachment("image001.png", pf::Bytes{0x89, 'P', 'N', 'G'}, "image/png")
        .set(pf::text(0x3712, "image001 "));
    a.addAttachment("doc.pdf", bytesOf("%PDF-1.4"), "application/pdf");

    // Only an embedded message.
    pf::Message &b = inbox.addMessage();
    b.set(pf::text(0x1000, "See the attached message"));
    // The returned attachment holds the inner message in its embedded member, and that is where
    // the inner body is set.
    pf::Attachment &e = b.addEmbedded("Inner");
    e.embedded->set(pf::text(0x1000, "Inner body"));

    // Signed: one attachment of type multipart/signed.
    const std::string entity =
        "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";\r\n"
        "\tboundary=\"b1\"\r\n\r\n--b1\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n--b1--\r\n";
    pf::Message &c = inbox.addMessage("IPM.Note.SMIME.MultipartSigned");
    c.set(pf::text(0x1000, "Outer"));
    // The attachment is a complete MIME entity. Its headers up to the blank line are expected as
    // the message's top header, and what follows the blank line as its body.
    c.addAttachment("smime.p7m", bytesOf(entity), "multipart/signed");

    // Two attachments, one of them multipart/signed: no S/MIME handling.
    pf::Message &d = inbox.addMessage("IPM.Note.SMIME.MultipartSigned");
    d.set(pf::text(0x1000, "Two"));
    d.addAttachment("smime.p7m", bytesOf(entity), "multipart/signed");
    d.addAttachment("other.txt", bytesOf("other"), "text/plain");

    // Opaque PKCS #7.
    pf::Message &f = inbox.addMessage("IPM.Note.SMIME");
    f.set(pf::text(0x1000, "Opaque"));
    f.addAttachment("smime.p7m", bytesOf("0123456789"),
                    "application/x-pkcs7-mime; smime-type=enveloped-data");

    Pst pst = writeAndOpen(store, "structure", GetParam());
    ASSERT_NE(pst, nullptr);

    struct Part {
        const char *section;
        uint8_t kind;
    };
    // The parts are listed in document order. In the first case the related container is section
    // "1", its body and inline image are "1.1" and "1.2", and the PDF, which sits beside the
    // container, is "2".
    struct Case {
        const char *name;
        uint32_t nid;
        uint8_t structure;
        std::vector<Part> parts;
    } cases[] = {
        {"inline image + pdf",
         a.nid,
         PST_MIME_MIXED_RELATED,
         {{"1", PST_PART_RELATED},
          {"1.1", PST_PART_BODY},
          {"1.2", PST_PART_INLINE},
          {"2", PST_PART_ATTACHMENT}}},
        {"embedded only", b.nid, PST_MIME_MIXED, {{"1", PST_PART_BODY}, {"2", PST_PART_EMBEDDED}}},
        {"signed", c.nid, PST_MIME_SIGNED, {{"1", PST_PART_BODY}}}, // the stored content
        {"two attachments",
         d.nid,
         PST_MIME_MIXED,
         {{"1", PST_PART_BODY}, {"2", PST_PART_ATTACHMENT}, {"3", PST_PART_ATTACHMENT}}},
        {"opaque", f.nid, PST_MIME_PKCS7, {{"1", PST_PART_BODY}}},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        Msg m = load(pst, k.nid, PST_LOAD_ALL_DATA);
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->structure, k.structure);
        // An ASSERT, because the loop below indexes parts by the expected count and would run past
        // the end if the message had fewer.
        ASSERT_EQ(m->part_count, k.parts.size());
        for (size_t i = 0; i < k.parts.size(); ++i) {
            EXPECT_STREQ(m->parts[i].section, k.parts[i].section) << i;
            EXPECT_EQ(m->parts[i].kind, k.parts[i].kind) << i;
            EXPECT_NE(m->parts[i].mime_header.bytes, nullptr) << i;
        }
        // The two boundaries differ only in their last digit.
        if (m->related_boundary) {
            std::string r = m->related_boundary, x = m->mixed_boundary;
            EXPECT_EQ(r.substr(0, r.size() - 1), x.substr(0, x.size() - 1));
        }
    }

    Msg ma = load(pst, a.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(ma, nullptr);
    // The inline image is counted as related and the PDF as mixed, so the two counts together
    // cover the two attachments.
    EXPECT_EQ(ma->related_count, 1u);
    EXPECT_EQ(ma->mixed_count, 1u);
    // The related container's part points back at the message that owns it. Code that recurses
    // through parts must go by the kind; following every non-null message pointer would loop here.
    EXPECT_EQ(ma->parts[0].message, ma.get());
    EXPECT_EQ(text(ma->parts[0].mime_header), text(ma->related_header));
    EXPECT_EQ(text(ma->related_header),
              std::string("Content-Type: multipart/related; boundary=\"") + ma->related_boundary + "\"\r\n");
    EXPECT_STREQ(ma->parts[2].attachment->content_id, "<image001>");
    EXPECT_EQ(ma->parts[3].message, nullptr);

    Msg mb = load(pst, b.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(mb, nullptr);
    ASSERT_NE(mb->parts[1].message, nullptr);
    // The part refers to the same record as its attachment, not to a second copy.
    EXPECT_EQ(mb->parts[1].message, mb->parts[1].attachment->embedded);
    EXPECT_STREQ(mb->parts[1].attachment->filename, "message.eml");
    EXPECT_STREQ(mb->parts[1].attachment->mime_type, "message/rfc822");
    EXPECT_EQ(text(mb->parts[1].attachment->mime_header), "Content-Type: message/rfc822\r\n\r\n");
    EXPECT_EQ(mb->parts[1].message->depth, 1);
    EXPECT_EQ(text(mb->parts[1].message->body).rfind("Inner body", 0), 0u);

    Msg mc = load(pst, c.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(mc, nullptr);
    EXPECT_EQ(mc->signed_smime, 1);
    EXPECT_EQ(mc->body_kind, PST_BODY_SIGNED);
    EXPECT_EQ(text(mc->top_mime_header),
              "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\";\r\n"
              "\tboundary=\"b1\"\r\n");
    // The signed content is passed through byte for byte. Re-encoding it as quoted-printable would
    // change the bytes that the signature covers.
    EXPECT_EQ(text(mc->body), "--b1\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n--b1--\r\n"); // not QP
    // Flags 5 never run the S/MIME step.
    Msg mc5 = load(pst, c.nid, PST_LOAD_BODY);
    ASSERT_NE(mc5, nullptr);
    EXPECT_EQ(mc5->signed_smime, 0);
    EXPECT_EQ(mc5->structure, 0);

    Msg mf = load(pst, f.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(mf, nullptr);
    EXPECT_EQ(mf->pkcs7_smime, 1);
    EXPECT_EQ(mf->body_kind, PST_BODY_PKCS7);
    EXPECT_EQ(text(mf->top_mime_header), "Content-Type: application/pkcs7-mime; name=\"smime.p7m\"\r\n"
                                         "Content-Transfer-Encoding: base64\r\n");
    // The ten stored bytes encoded as base64, with the line ended by CRLF.
    EXPECT_EQ(text(mf->body), "MDEyMzQ1Njc4OQ==\r\n");
}

// Attachment rows are read only when PidTagMessageFlags has bit 0x10.
TEST(MessageLoad, AttachmentFlagBit)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &with = inbox.addMessage();
    with.addAttachment("a.txt", bytesOf("abc"), "text/plain");
    pf::Message &without = inbox.addMessage();
    without.derivedProps = false;
    // The attachment is still added below, so the row count of 0 comes from the missing bit and
    // not from a message that has no attachment.
    without.set(pf::i32(0x0E07, 0x01)); // read, but no "has attachments" bit
    without.addAttachment("a.txt", bytesOf("abc"), "text/plain");
    Pst pst = writeAndOpen(store, "flagbit");
    ASSERT_NE(pst, nullptr);
    Msg w = load(pst, with.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->row_count, 1);
    EXPECT_STREQ(w->row_names[0], "a.txt");
    EXPECT_EQ(w->row_sizes[0], 3u);
    EXPECT_EQ(w->row_methods[0], 1u);
    EXPECT_EQ(w->attachment_count, 1u);
    Msg n = load(pst, without.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->row_count, 0);
    EXPECT_EQ(n->attachment_count, 0u);
    EXPECT_EQ(n->structure, PST_MIME_SINGLE);

    // The attachment-table stage alone on an envelope-loaded record.
    Msg e = load(pst, with.nid, PST_LOAD_ENVELOPE);
    ASSERT_NE(e, nullptr);
    // release() gives up ownership, because the record is passed on to the call. From here on the
    // returned pointer is the one to use and to free; keeping e as owner as well would free the
    // record twice.
    pst_msg_handler *r = pst_msg_load_attachments(pst.get(), 0, 0, e.release());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->row_count, 1);
    pst_msg_free(&r);
}

// Embedded messages nest at most 32 levels deep; the outer message still loads.
TEST(MessageLoad, EmbeddedNestingIsCapped)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &top = inbox.addMessage();
    top.set(pf::text(0x1000, "level 0"));
    pf::Message *cur = &top;
    // Forty levels are eight more than the cap of 32, so the load has to stop inside the chain.
    // Each round hangs a new message under the last one and moves cur down to it.
    for (int i = 1; i <= 40; ++i) {
        pf::Attachment &a = cur->addEmbedded("level " + std::to_string(i));
        a.embedded->set(pf::text(0x1000, "level " + std::to_string(i)));
        cur = a.embedded.get();
    }
    Pst pst = writeAndOpen(store, "nesting");
    ASSERT_NE(pst, nullptr);
    Msg m = load(pst, top.nid, PST_LOAD_ALL_DATA);
    ASSERT_NE(m, nullptr);
    int deepest = 0;
    // Follows the first attachment of each message. The chain has no branches, so the last record
    // visited is the deepest, and the walk ends where a message has no attachment or its
    // attachment has no embedded record.
    for (const pst_msg_handler *x = m.get(); x;) {
        deepest = x->depth;
        x = x->attachment_count ? x->attachments[0]->embedded : nullptr;
    }
    // An exact match: stopping early would fail the test as much as going too deep.
    EXPECT_EQ(deepest, PST_MSG_MAX_DEPTH);
}

// Typed getters read single properties of a loaded message.
TEST(MessageLoad, TypedGetters)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = inbox.addMessage();
    m.set(pf::text(0x0070, "Topic"));
    m.set(pf::i32(0x0E08, 1234));
    m.set(pf::boolean(0x0E1B, true));
    m.set(pf::f64(0x1090, 2.5));
    m.set(pf::systime(0x0E06, pf::filetime(2020, 1, 2, 3, 4, 5)));
    m.set(pf::binary(0x0FFF, pf::Bytes{1, 2, 3}));
    // Stored under a name instead of a fixed id, so the property id given to mvText is just 0; the
    // test reads the value back by the name "Keywords".
    m.set(pf::named(pf::NamedKey::string(pf::guids::PS_PUBLIC_STRINGS, "Keywords"),
                    pf::mvText(0, {"red", "blue"})));
    m.set(pf::named(pf::guids::PSETID_Common, 0x8503, pf::boolean(0, false)));
    Pst pst = writeAndOpen(store, "getters");
    ASSERT_NE(pst, nullptr);
    // An envelope load is enough for the getters, which read properties that have no field of
    // their own in the checks above.
    Msg x = load(pst, m.nid, PST_LOAD_ENVELOPE);
    ASSERT_NE(x, nullptr);

    // The pointer getters return allocated values that the caller frees with free(). An absent
    // property and one of another type both give null.
    char *s = pst_msg_get_string(x.get(), 0x0070);
    EXPECT_STREQ(s, "Topic");
    free(s);
    EXPECT_EQ(pst_msg_get_string(x.get(), 0x0E08), nullptr); // not a string
    uint32_t *u = pst_msg_get_uint32(x.get(), 0x0E08);
    ASSERT_NE(u, nullptr);
    EXPECT_EQ(*u, 1234u);
    free(u);
    EXPECT_EQ(pst_msg_get_uint32(x.get(), 0x0E09), nullptr);
    EXPECT_EQ(pst_msg_get_bool(x.get(), 0x0E1B), 1);
    // The number is the one the property was named with above. A result of 0 means "found and
    // false", as opposed to -1.
    EXPECT_EQ(pst_msg_get_bool(x.get(), 0x8503), 0);
    // The boolean getter has three results: 1, 0, and -1 for an absent property or a null record.
    // Testing it as a plain condition would take "absent" for true.
    EXPECT_EQ(pst_msg_get_bool(x.get(), 0x0E1C), -1);
    EXPECT_EQ(pst_msg_get_bool(nullptr, 0x0E1B), -1);
    double *d = pst_msg_get_double(x.get(), 0x1090);
    ASSERT_NE(d, nullptr);
    // 2.5 is exact in binary floating point, so a direct comparison holds.
    EXPECT_EQ(*d, 2.5);
    free(d);
    pst_datetime *t = pst_msg_get_datetime(x.get(), 0x0E06);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->year, 2020);
    EXPECT_EQ(t->second, 5);
    free(t);
    pst_data bin = pst_msg_get_binary(x.get(), 0x0FFF);
    EXPECT_EQ(bin.length, 3u);
    // Binary values and string lists have their own free functions, which take the address of the
    // variable, unlike the single values released with free().
    pst_data_free(&bin);
    pst_string_list *k = pst_msg_get_multi_string_by_name(x.get(), "Keywords");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->count, 2u);
    EXPECT_STREQ(k->items[0], "red");
    EXPECT_STREQ(k->items[1], "blue");
    pst_string_list_free(&k);
    EXPECT_EQ(pst_msg_get_multi_string_by_name(x.get(), "NoSuchName"), nullptr);

    // Starts at 7 so that the 0 expected below shows that the call wrote the variable.
    uint32_t cp = 7;
    char *cs = nullptr;
    pst_msg_body_charset(x.get(), &cp, &cs, 1);
    EXPECT_EQ(cp, 0u); // absent
    EXPECT_STREQ(cs, "utf-8");
    free(cs);
}

// Embedded messages whose subnode trees lead back to themselves (two ways at every level) end:
// the nesting cap and the per-load budget of embedded messages bound the work.
TEST(MessageLoad, EmbeddedCycleEnds)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &top = inbox.addMessage();
    top.set(pf::text(0x1000, "top"));
    pf::Attachment &a1 = top.addEmbedded("E1");
    a1.embedded->set(pf::text(0x1000, "e1"));
    pf::Attachment &a2 = a1.embedded->addEmbedded("E2a");
    a2.embedded->set(pf::text(0x1000, "e2a"));
    // E2a has no attachments of its own, so the flag is set by hand. Without it the loader would
    // not read the attachment table that the patched subnode tree offers, and the cycle would
    // never start.
    a2.embedded->set(pf::i32(0x0E07, 0x10)); // "has attachments": its table is read (from T1)
    pf::Attachment &a3 = a1.embedded->addEmbedded("E2b");
    a3.embedded->set(pf::text(0x1000, "e2b"));
    a3.embedded->set(pf::i32(0x0E07, 0x10));
    // Built in memory instead of being written straight away, because the loop can only be closed
    // by patching finished blocks.
    pf::Image image = store.build(pf::Knobs{});

    // top -> attachment object A1 -> E1 (bidSub T1) -> attachment objects A2, A3 -> E2a, E2b.
    const pf::NodeRecord *node = image.node(top.nid);
    ASSERT_NE(node, nullptr);
    // Returns a pointer into the list it was given, or null. The list must outlive the pointer,
    // which is why the subnode lists below are kept in named variables and not passed as
    // temporaries.
    auto find = [](const std::vector<pf::SubnodeRecord> &list, uint32_t nid) -> const pf::SubnodeRecord * {
        for (const pf::SubnodeRecord &r : list)
            if (r.nid == nid)
                return &r;
        return nullptr;
    };
    auto topSubs = image.subnodes(node->bidSub);
    const pf::SubnodeRecord *obj1 = find(topSubs, a1.nid);
    ASSERT_NE(obj1, nullptr);
    auto obj1Subs = image.subnodes(obj1->bidSub);
    const pf::SubnodeRecord *e1 = find(obj1Subs, a1.objectNid);
    ASSERT_NE(e1, nullptr);
    // T1 is the subnode tree of E1, which holds its attachment table and the objects A2 and A3.
    // Giving E2a and E2b this same tree makes each of them appear to contain A2 and A3 again.
    const uint64_t t1 = e1->bidSub;
    auto e1Subs = image.subnodes(t1);
    for (const pf::Attachment *a : {&a2, &a3}) {
        const pf::SubnodeRecord *obj = find(e1Subs, a->nid);
        ASSERT_NE(obj, nullptr);
        auto objSubs = image.subnodes(obj->bidSub);
        // The embedded message's entry in the object's SLBLOCK: its bidSub becomes T1.
        size_t index = 0;
        // The patch needs the position of the entry within the block, not just the record, so the
        // search counts.
        while (index < objSubs.size() && objSubs[index].nid != a->objectNid)
            ++index;
        ASSERT_LT(index, objSubs.size());
        pf::Bytes t1Bytes;
        pf::append64(t1Bytes, t1);
        // An entry is 24 bytes long after an 8-byte block header, and its bidSub starts 16 bytes
        // in. Entry 0 is patched at offset 24 and entry 1 at offset 48.
        image.patchBlock(obj->bidSub, uint32_t(8 + 24 * index + 16), t1Bytes);
    }
    // The patched image is written directly; going through writeAndOpen would write from the
    // store, which does not have the patches.
    const std::string path = testing::TempDir() + "message-cycle.pst";
    ASSERT_TRUE(image.writeFile(path));
    Pst pst(pst_open(path.c_str()));
    ASSERT_NE(pst, nullptr);

    Msg m = load(pst, top.nid, PST_LOAD_ALL);
    ASSERT_NE(m, nullptr);
    // Count the embedded messages the load made: bounded by the budget, and the cycle was followed.
    uint64_t total = 0;
    int deepest = 0;
    // A work list instead of recursion. The order of visits does not matter, since just a count
    // and a maximum are taken, and the top message itself is not counted.
    std::vector<const pst_msg_handler *> todo{m.get()};
    while (!todo.empty()) {
        const pst_msg_handler *x = todo.back();
        todo.pop_back();
        deepest = std::max<int>(deepest, x->depth);
        for (uint32_t i = 0; i < x->attachment_count; ++i)
            if (x->attachments[i]->embedded) {
                ++total;
                todo.push_back(x->attachments[i]->embedded);
            }
    }
    // The file was built with three embedded messages, so more than 100 can be reached only by
    // going round the cycle.
    EXPECT_GT(total, 100u);
    // The depth cap alone would not be enough. With two embedded messages at each level below E1,
    // a depth of 32 allows 1 + 2 + 4 and so on, about 4.3 billion records, so the total has to be
    // limited as well.
    EXPECT_LE(total, 4096u);
    EXPECT_LE(deepest, int(PST_MSG_MAX_DEPTH));
}
