// FetchTest.cpp: the IMAP BODYSTRUCTURE and ENVELOPE of loaded messages, the leaf count and the
// header-line helper, on a small file of the fixture writer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "ItemKinds.h"
#include "PstFixture.h"
#include "pstcore.h"
#include "core_handles.h"

namespace pf = pstfixture;

namespace
{

// Takes ownership of a string allocated by the library and releases it with free. A null result
// becomes "(null)", so a failed call shows as a mismatch instead of crashing the comparison.
std::string str(char *s)
{
    std::string out = s ? s : "(null)";
    free(s);
    return out;
}
// The parameter is a copy of the struct, but its bytes are the caller's, so the caller must not
// use or free them afterwards. Null bytes read as an empty string.
std::string str(pst_data d)
{
    std::string s = d.bytes ? std::string((const char *)d.bytes, d.length) : std::string();
    pst_data_free(&d);
    return s;
}

struct Files {
    std::string path;
    uint32_t plain = 0, html = 0, outer = 0;
};

// The file is built and written once, on the first call; later calls return the same path and
// NIDs. The store itself is gone by then, so tests reach the messages by NID.
const Files &files()
{
    static Files f = [] {
        Files out;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        const uint64_t when = pf::filetime(2024, 3, 5, 9, 7, 2);
        pf::Message &plain =
            pf::mail::plain(inbox, "Hi", "One\r\nTwo\r\n", "Alice", "alice@example.com", when);
        plain.addRecipient(1, "Bob", "bob@example.com");
        // An address of type EX with no SMTP form: the expected envelope keeps the name and gives
        // NIL for mailbox and host.
        plain.addRecipient(2, "Exchange User", "/o=Org/cn=x", "EX");
        pf::mail::setInternetIds(plain, "<m1@example.com>", "<p@example.com>");
        out.plain = plain.nid;

        pf::Message &html = pf::mail::plain(inbox, "Pic", "x", "Alice", "alice@example.com", when);
        pf::mail::setHtml(html, "<html><body><img src=\"cid:img1\"/></body></html>");
        // Six bytes make 8 base64 characters, and the expected part size is 10, two more. The
        // content ID set here matches the cid of the body's image, which puts the part under
        // RELATED.
        html.addAttachment("a.png", pf::Bytes{0x89, 'P', 'N', 'G', 1, 2}, "image/png")
            .set(pf::text(0x3712, "img1"));
        // No content ID is set, so the expected structure shows a generated one. Nothing in the
        // HTML refers to this file, and it lands in the outer MIXED part.
        html.addAttachment("b.pdf", pf::Bytes{'%', 'P', 'D', 'F'}, "application/pdf").set(pf::i32(0x370B, 9));
        out.html = html.nid;

        pf::Message &outer = pf::mail::plain(inbox, "Fwd", "see", "Alice", "alice@example.com", when);
        pf::Attachment &emb = outer.addEmbedded("Inner");
        emb.embedded->set(pf::text(0x001A, "IPM.Note"));
        emb.embedded->set(pf::text(0x0037, "Inner"));
        emb.embedded->set(pf::text(0x1000, "in"));
        emb.embedded->addAttachment("n.txt", pf::Bytes{'n'}, "text/plain");
        out.outer = outer.nid;

        out.path = testing::TempDir() + "fetch-test.pst";
        EXPECT_TRUE(store.writeFile(out.path, pf::Knobs{}));
        return out;
    }();
    return f;
}

} // namespace

TEST(FetchBodystructure, Structures)
{
    Pst pst(pst_open(files().path.c_str()));
    ASSERT_TRUE(pst);
    Msg plain(pst_msg_open(pst.get(), files().plain, 0, PST_LOAD_ALL_DATA));
    ASSERT_TRUE(plain);
    // The size is taken from the loaded body rather than written out, because the structure must
    // report the length of the encoded text, not of the stored one.
    const std::string len = std::to_string(plain->body.length);
    EXPECT_EQ(str(pst_msg_bodystructure(plain.get(), 0)),
              "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" " + len + ")");
    // The extended form adds the number of body lines after the size of a text part.
    EXPECT_EQ(str(pst_msg_bodystructure(plain.get(), PST_BODYSTRUCTURE_EXTENDED)),
              "(\"TEXT\" \"PLAIN\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" " + len + " " +
                  std::to_string(pst_count_lines(plain->body.length, plain->body.bytes)) + ")");

    Msg html(pst_msg_open(pst.get(), files().html, 0, PST_LOAD_ALL_DATA));
    ASSERT_TRUE(html);
    // Both boundaries compared below belong to this nesting: RELATED, holding the HTML and its
    // image, inside MIXED.
    ASSERT_EQ(html->structure, PST_MIME_MIXED_RELATED);
    const std::string hl = std::to_string(html->body.length);
    EXPECT_EQ(str(pst_msg_bodystructure(html.get(), 0)),
              "(((\"TEXT\" \"HTML\" (\"CHARSET\" \"utf-8\") NIL NIL \"QUOTED-PRINTABLE\" " + hl +
                  ")"
                  "(\"image\" \"png\" (\"NAME\" \"a.png\") \"<img1>\" NIL \"BASE64\" 10) \"RELATED\")"
                  "(\"application\" \"pdf\" (\"NAME\" \"b.pdf\") \"<0000802500000001@ROREDAZORI_VUV>\" NIL "
                  "\"BASE64\" 10)"
                  " \"MIXED\")");
    std::string ext = str(pst_msg_bodystructure(html.get(), PST_BODYSTRUCTURE_EXTENDED));
    EXPECT_NE(ext.find(std::string(" \"RELATED\" (\"BOUNDARY\" \"") + html->related_boundary + "\"))"),
              std::string::npos)
        << ext;
    EXPECT_NE(ext.find(std::string(" \"MIXED\" (\"BOUNDARY\" \"") + html->mixed_boundary + "\"))"),
              std::string::npos);

    Msg outer(pst_msg_open(pst.get(), files().outer, 0, PST_LOAD_ALL_DATA));
    ASSERT_TRUE(outer);
    std::string bs = str(pst_msg_bodystructure(outer.get(), 0));
    pst_msg_handler *inner = outer->attachments[0]->embedded;
    ASSERT_NE(inner, nullptr);
    // The embedded message as full text: its length and line count are the size and lines that the
    // MESSAGE part must state, so the buffer is freed only after the expected string is built.
    pst_data innerText = pst_msg_fetch(inner, "", PST_FETCH_RFC822, nullptr);
    const std::string want = "(\"MESSAGE\" \"RFC822\" (\"NAME\" \"message.eml\") NIL NIL \"7BIT\" " +
                             std::to_string(innerText.length) + " " + str(pst_msg_envelope(inner)) + " " +
                             str(pst_msg_bodystructure(inner, 0)) + " " +
                             std::to_string(pst_count_lines(innerText.length, innerText.bytes)) + ")";
    pst_data_free(&innerText);
    EXPECT_NE(bs.find(want), std::string::npos) << bs;
    // The searched ending is 9 characters long, so a last match at size minus 9 means the
    // structure ends with it.
    EXPECT_EQ(bs.rfind(" \"MIXED\")"), bs.size() - 9);
    // The embedded message counts by its own leaves: the outer text, the inner text and n.txt make
    // three.
    EXPECT_EQ(pst_msg_leaf_count(outer.get()), 3u);
    EXPECT_EQ(pst_msg_leaf_count(html.get()), 3u);
    EXPECT_EQ(pst_msg_leaf_count(nullptr), 0u);

    // A load of the body alone is not enough to describe the structure, and the result is null
    // rather than a partial list.
    Msg light(pst_msg_open(pst.get(), files().plain, 0, PST_LOAD_BODY));
    EXPECT_EQ(pst_msg_bodystructure(light.get(), 0), nullptr);
}

TEST(FetchEnvelope, Fields)
{
    Pst pst(pst_open(files().path.c_str()));
    ASSERT_TRUE(pst);
    Msg plain(pst_msg_open(pst.get(), files().plain, 0, PST_LOAD_ENVELOPE));
    ASSERT_TRUE(plain);
    EXPECT_EQ(str(pst_msg_envelope(plain.get())),
              "(\"5 Mar 2024 09:07:02 +0000\" {2}\r\nHi "
              "((\"Alice\" NIL \"alice\" \"example.com\")) ((\"Alice\" NIL \"alice\" \"example.com\")) NIL "
              "((\"Bob\" NIL \"bob\" \"example.com\")) ((\"Exchange User\" NIL NIL NIL)) NIL "
              "{15}\r\n<p@example.com> {16}\r\n<m1@example.com>)");
    EXPECT_EQ(pst_msg_envelope(nullptr), nullptr);
}

TEST(FetchHelpers, AppendHeaderLine)
{
    // The third case starts with a line lacking its CRLF; the helper must end that line first, or
    // the two headers would run together.
    struct Case {
        const char *before;
        const char *line;
        const char *after;
    } cases[] = {
        {"", "X-A: 1", "X-A: 1\r\n"},
        {"X-A: 1\r\n", "X-B: 2", "X-A: 1\r\nX-B: 2\r\n"},
        {"X-A: 1", "X-B: 2", "X-A: 1\r\nX-B: 2\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.before);
        pst_data d{};
        // For the empty case the struct stays zeroed, so the helper has to start from a null
        // buffer.
        if (*c.before) {
            ASSERT_TRUE(pst_data_append(&d, c.before, strlen(c.before)));
        }
        ASSERT_TRUE(pst_data_append_header_line(&d, c.line));
        EXPECT_EQ(str(d), c.after);
    }
    EXPECT_FALSE(pst_data_append_header_line(nullptr, "x"));
}
