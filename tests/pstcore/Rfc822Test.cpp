// Rfc822Test.cpp: RFC 822 assembly of loaded messages: byte-for-byte golden texts (plain,
// HTML with an inline image and a PDF, an embedded message, signed and opaque S/MIME), header
// fields and their filters, display names that cannot add recipients, the length-only assembly,
// sections, the S/MIME-aware open, and an independent parse of every assembled message with
// Python's email package over fixture files and the real files.
//
// Set PSTSTRELL_UPDATE_GOLDEN=1 to rewrite the golden files from the current output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ItemKinds.h"
#include "PstFixture.h"
#include "pstcore.h"
#include "core_handles.h"
#include "RealFixtures.h"

namespace pf = pstfixture;

namespace
{

// Takes over the buffer: the bytes are copied out and then freed, so the caller must not use or
// free them again. Null bytes give an empty string even when the length is not zero, so a
// length-only result reads as "" here.
std::string str(pst_data d)
{
    // Copied by length and not up to a NUL, because attachments and bodies may hold zero bytes.
    std::string s = d.bytes ? std::string((const char *)d.bytes, d.length) : std::string();
    pst_data_free(&d);
    return s;
}
// The same hand-over for C strings, which are released with free. Null becomes "", so a call that
// gives nothing and one that gives an empty text look alike to the caller.
std::string str(char *s)
{
    std::string out = s ? s : "";
    free(s);
    return out;
}
pf::Bytes bytesOf(const std::string &s)
{
    return pf::Bytes(s.begin(), s.end());
}

// What the shell command `cmd` prints, with its status (from pclose) in *status.
std::string commandOutput(const std::string &cmd, int *status)
{
    *status = -1;
    // The command goes through the shell and only its standard output is read. If popen fails,
    // *status keeps the -1 set above, which no caller takes for success.
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return {};
    std::string output;
    char buf[4096];
    size_t n;
    // Reads until the command closes its end of the pipe. Calling pclose before that could cut off
    // a command that is still writing, and its status would then report the broken pipe.
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    *status = pclose(p);
    return output;
}

// ---- the fixture file ------------------------------------------------------------------------

const char kSignedEntity[] =
    "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; micalg=sha-256;\r\n"
    "\tboundary=\"sig-boundary\"\r\n"
    "\r\n"
    "--sig-boundary\r\n"
    "Content-Type: text/plain; charset=\"us-ascii\"\r\n"
    "\r\n"
    "Signed text\r\n"
    "--sig-boundary\r\n"
    "Content-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"smime.p7s\"\r\n"
    "\r\n"
    "MIIBAgMEBQ==\r\n"
    "--sig-boundary--\r\n";

// A PKCS #7 signed-data blob whose id-data content is a primitive OCTET STRING.
pf::Bytes pkcs7WithContent(const std::string &content)
{
    // The lengths of the two inner wrappers are computed from the content below, while the outer
    // one is left open and closed by the two zero bytes at the end.
    pf::Bytes b = {0x30, 0x80, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
    const pf::Bytes oid = {0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
    b.insert(b.end(), oid.begin(), oid.end());
    b.push_back(0xA0);
    b.push_back(0x82);
    // The outer wrapper also covers the inner header of four bytes (0x04, 0x82 and two length
    // bytes), hence the + 4. For the 63 bytes of content in the fixture this writes 00 43, and the
    // inner length that follows is 00 3F. Two length bytes limit the content to 65531 bytes.
    b.push_back(uint8_t((content.size() + 4) >> 8));
    b.push_back(uint8_t(content.size() + 4));
    b.push_back(0x04);
    b.push_back(0x82);
    b.push_back(uint8_t(content.size() >> 8));
    b.push_back(uint8_t(content.size()));
    b.insert(b.end(), content.begin(), content.end());
    b.insert(b.end(), {0x00, 0x00});
    return b;
}

// An enveloped-data blob: no id-data content to extract.
pf::Bytes pkcs7Enveloped()
{
    return {0x30, 0x82, 0x00, 0x10, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
            0x0D, 0x01, 0x07, 0x03, 0xA0, 0x03, 0x02, 0x01, 0x00, 0x11, 0x22};
}

// Eight signature bytes and 300 bytes of pattern, not a picture that can be shown. As i * 7 wraps
// at 256, the first 256 steps give every byte value once, so the base64 path sees them all. The
// total of 308 bytes is not a multiple of three, so the encoded text ends in padding.
pf::Bytes pngBytes()
{
    pf::Bytes b = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    for (int i = 0; i < 300; ++i)
        b.push_back(uint8_t(i * 7));
    return b;
}
// The same text on every call: the tests use it both to build the attachment and as the expected
// result after decoding, and the golden file of the HTML message holds its base64 form.
pf::Bytes pdfBytes()
{
    std::string s = "%PDF-1.4\n";
    for (int i = 0; i < 40; ++i)
        s += "line " + std::to_string(i) + " of the document\n";
    s += "%%EOF\n";
    return bytesOf(s);
}

// The nid of each message the tests ask for by name, and the path of the file they are in. The
// nids belong to this one file, so a Fixture must not be used with a store of the other layout.
struct Fixture {
    uint32_t plain = 0, html = 0, embedded = 0, signedMsg = 0, opaque = 0, opaqueContent = 0, evilNames = 0,
             noImportance = 0, twoRows = 0, nonAscii = 0;
    std::string path;
};

// Builds the fixture store once per layout.
Fixture writeFixture(pf::Layout layout)
{
    // Two things depend on what is added here. The assembled header prints the nid, so a new
    // message that shifts the nids of later ones changes their golden texts.
    // Rfc822Python.FixtureFiles also expects exactly ten top-level messages, where an embedded
    // message does not count.
    Fixture fx;
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const uint64_t when = pf::filetime(2024, 3, 5, 9, 7, 2);

    pf::Message &plain = pf::mail::plain(inbox, "Plain subject", "Hello\r\nsecond line = =\r\n",
                                         "Alice Sender", "alice@example.com", when);
    const char *names[] = {"Bob One",  "Carol Two", "Dan Three", "Eve Four",
                           "Fay Five", "Gus Six",   "Hal Seven"};
    // Seven recipients make the To field long enough to fold. PlainMessageLayout expects them on
    // three lines, as two, three and two addresses.
    for (int i = 0; i < 7; ++i)
        plain.addRecipient(1, names[i], std::string("r") + std::to_string(i + 1) + "@example.com");
    // The first argument is the recipient type: 1 is To, 2 is Cc and 3 is Bcc.
    plain.addRecipient(2, "Cc Person", "cc@example.org");
    plain.addRecipient(3, "Bcc Person", "bcc@example.org");
    // Importance 2 and sensitivity 2, which the header must show as "High" and "Private".
    plain.set(pf::i32(0x0017, 2));
    plain.set(pf::i32(0x0036, 2));
    pf::mail::setInternetIds(plain, "<id1@example.com>", "<prev@example.com>",
                             "<root@example.com> <prev@example.com>");
    fx.plain = plain.nid;

    pf::Message &html = pf::mail::plain(inbox, "HTML with image", "plain fallback", "Alice Sender",
                                        "alice@example.com", when);
    pf::mail::setHtml(html, "<html><body><p>Look:</p><img src=\"cid:image001\"/></body></html>");
    html.addRecipient(1, "Bob One", "bob@example.com");
    pf::Attachment &img = html.addAttachment("image001.png", pngBytes(), "image/png");
    // The Content-ID ends in a blank while the HTML asks for "cid:image001". The two must still be
    // matched, or the image would not be the inline part "1.2" that FetchBySection looks for.
    img.set(pf::text(0x3712, "image001 "));
    img.set(pf::i32(0x370B, 0));
    pf::Attachment &pdf = html.addAttachment("report.pdf", pdfBytes(), "application/pdf");
    // The positions 0 and 5 put the image before the PDF. The gap between them has no meaning,
    // only the order counts.
    pdf.set(pf::i32(0x370B, 5));
    fx.html = html.nid;

    pf::Message &outer = pf::mail::plain(inbox, "Forwarded", "See the attached message.", "Alice Sender",
                                         "alice@example.com", when);
    outer.addRecipient(1, "Bob One", "bob@example.com");
    pf::Attachment &emb = outer.addEmbedded("Inner subject");
    emb.set(pf::i32(0x370B, 1)); // display order: the message, then data.bin
    emb.embedded->set(pf::text(0x001A, "IPM.Note"));
    emb.embedded->set(pf::text(0x0037, "Inner subject"));
    emb.embedded->set(pf::text(0x1000, "Inner body"));
    // Name, address type and address of the inner sender. With the type "SMTP" the address counts
    // as an internet address and may stand in the From line.
    emb.embedded->set(pf::text(0x0042, "Carol Inner"));
    emb.embedded->set(pf::text(0x0064, "SMTP"));
    emb.embedded->set(pf::text(0x0065, "carol@example.net"));
    emb.embedded->set(pf::systime(0x0039, pf::filetime(2023, 12, 24, 18, 0, 0)));
    emb.embedded->addRecipient(1, "Dan Inner", "dan@example.net");
    // With an attachment of its own the inner message is multipart too, so its body is section
    // "2.1" of the outer one, and the outer message has four leaves in all.
    emb.embedded->addAttachment("notes.txt", bytesOf("inner attachment\n"), "text/plain");
    outer.addAttachment("data.bin", pf::Bytes{0, 1, 2, 3, 255, 254}, "application/octet-stream")
        .set(pf::i32(0x370B, 2));
    fx.embedded = outer.nid;

    fx.signedMsg = pf::mail::smimeSigned(inbox, "Signed", kSignedEntity).nid;
    fx.opaque = pf::mail::smimeOpaque(inbox, "Secret", pkcs7Enveloped()).nid;
    fx.opaqueContent =
        pf::mail::smimeOpaque(
            inbox, "Opaque signed",
            pkcs7WithContent("Content-Type: text/plain; charset=\"us-ascii\"\r\n\r\nInner content\r\n"))
            .nid;

    // The name holds a quote, an address in angle brackets and a comma. Written without escapes it
    // would end the quoted string early and put evil@host into the field as an address of its own.
    // It is used as sender and as recipient, so both fields are covered.
    pf::Message &evil =
        pf::mail::plain(inbox, "Names", "Body", "x\" <evil@host>, \"y", "alice@example.com", when);
    evil.addRecipient(1, "x\" <evil@host>, \"y", "victim@example.com");
    evil.addRecipient(1, "back\\slash", "b@example.com");
    fx.evilNames = evil.nid;

    pf::Message &noImp =
        pf::mail::plain(inbox, "No importance", "Body", "Alice Sender", "alice@example.com", when);
    // Takes the property away altogether, which is not the same as storing a value: the loader has
    // to fill in normal importance by itself.
    noImp.remove(0x0017);
    fx.noImportance = noImp.nid;

    // An S/MIME message with an ordinary second attachment. OpensTheRowAskedFor needs it to tell
    // an open of the requested row from one that goes to the S/MIME blob whatever row is asked
    // for.
    pf::Message &two = inbox.addMessage("IPM.Note.SMIME");
    two.set(pf::text(0x0037, "Two rows"));
    two.set(pf::text(0x1000, "Body"));
    two.addAttachment("smime.p7m", pkcs7Enveloped(), "application/pkcs7-mime");
    two.addAttachment("second.txt", bytesOf("second row\n"), "text/plain");
    fx.twoRows = two.nid;

    // The subject is too long for one encoded word. Its 46 ASCII characters and four others at six
    // characters each make 70, and the framing "=?utf-8?Q?" and "?=" adds 12, which passes the
    // limit of 75. So the golden text also covers a subject split over several words.
    pf::Message &intl = pf::mail::plain(inbox, "Grüße aus Köln - ein längerer Betreff mit Umlauten",
                                        "Käse\r\n", "Jürgen Müller", "juergen@example.de", when);
    // A name that needs both treatments at once: a letter outside ASCII and quotes inside the
    // name.
    intl.addRecipient(1, "Zoë \"Q\" Smith", "zoe@example.com");
    fx.nonAscii = intl.nid;

    pf::Knobs knobs;
    knobs.layout = layout;
    // The layout is part of the file name because FixtureFiles uses both files in one process.
    // TempDir ends in a path separator, so the name can simply be appended.
    fx.path = testing::TempDir() + "rfc822-" + (layout == pf::Layout::Ansi ? "ansi" : "unicode") + ".pst";
    EXPECT_TRUE(store.writeFile(fx.path, knobs));
    return fx;
}

// Built at the first call and then shared by all tests of the process, whichever runs first. Tests
// only read the file; those that need other contents write a store of their own with writeAndOpen.
const Fixture &fixture()
{
    static Fixture fx = writeFixture(pf::Layout::Unicode);
    return fx;
}

// A new handle for each test, closed when the returned Pst goes out of scope. The helpers that
// return a value use EXPECT, since ASSERT can only leave a void function; a test that must not go
// on with a null handle has to check it itself.
Pst openFixture()
{
    Pst pst(pst_open(fixture().path.c_str()));
    EXPECT_NE(pst, nullptr);
    return pst;
}

// Writes a store of the test's own into the test folder and opens it.
Pst writeAndOpen(pf::Store &store, const std::string &name)
{
    const std::string path = testing::TempDir() + name;
    EXPECT_TRUE(store.writeFile(path, pf::Knobs{})) << path;
    Pst pst(pst_open(path.c_str()));
    EXPECT_NE(pst, nullptr) << path;
    return pst;
}

// The flags decide what can be assembled later. The default loads the attachments' data and gives
// full text, PST_LOAD_ALL gives lengths only, and PST_LOAD_BODY builds no MIME structure. The
// result may be null after a failed expectation, so callers test it before use.
Msg load(const Pst &pst, uint32_t nid, uint8_t flags = PST_LOAD_ALL_DATA)
{
    Msg m(pst_msg_open(pst.get(), nid, 0, flags));
    EXPECT_NE(m, nullptr) << "nid " << nid;
    return m;
}

// The empty section stands for the message itself. A message that cannot be assembled gives "",
// which is why tests check for an empty text before they compare further.
std::string whole(pst_msg_handler *m)
{
    return str(pst_msg_fetch(m, "", PST_FETCH_RFC822, nullptr));
}

// What pstdump --eml writes: the whole text, or the header and the stored content.
std::string emlText(pst_msg_handler *m)
{
    // For these two structures the stored body is already a finished MIME entity, so it only needs
    // the header in front. TopLevelSignedAndOpaqueMessagesAreWrittenAsBefore compares whole() with
    // the same golden files, which ties the two ways together.
    if (m->structure == PST_MIME_SIGNED || m->structure == PST_MIME_PKCS7)
        return str(pst_msg_fetch(m, "", PST_FETCH_HEADER, nullptr)) +
               std::string((const char *)m->body.bytes, m->body.length);
    return whole(m);
}

// The path leads into the source tree and not the build folder, so an update run changes the
// golden files in place.
std::string goldenPath(const std::string &name)
{
    return std::string(PSTSTRELL_SOURCE_DIR) + "/tests/pstcore/golden/" + name;
}

// With the variable set the text is written and the function returns before any comparison, so
// such a run proves nothing about the output. Both streams are binary so that the CRLF line ends
// stay as they are.
void expectGolden(const std::string &name, const std::string &actual)
{
    SCOPED_TRACE(name);
    if (getenv("PSTSTRELL_UPDATE_GOLDEN")) {
        std::ofstream(goldenPath(name), std::ios::binary) << actual;
        return;
    }
    std::ifstream in(goldenPath(name), std::ios::binary);
    // A missing file ends only this function. The calling test goes on with its next case, so one
    // run reports every golden file that is missing.
    ASSERT_TRUE(in) << "missing golden file " << goldenPath(name);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_EQ(actual, ss.str());
}

} // namespace

// Golden texts, byte for byte: header field order and literals, recipient folding, the Date
// format, boundaries, Content-IDs, the quoted-printable body and the base64 attachments.
TEST(Rfc822Golden, Messages)
{
    Pst pst = openFixture();
    const Fixture &fx = fixture();
    // The noImportance and twoRows messages have no golden file; they are checked by tests of
    // their own.
    struct Case {
        const char *file;
        uint32_t nid;
    } cases[] = {
        {"plain.eml", fx.plain},       {"html-image-pdf.eml", fx.html},
        {"embedded.eml", fx.embedded}, {"signed.eml", fx.signedMsg},
        {"opaque.eml", fx.opaque},     {"opaque-content.eml", fx.opaqueContent},
        {"names.eml", fx.evilNames},   {"non-ascii.eml", fx.nonAscii},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Msg m = load(pst, c.nid);
        ASSERT_TRUE(m);
        std::string text = emlText(m.get());
        // This has to come before expectGolden: in an update run an empty text would otherwise be
        // written out as the new golden file.
        ASSERT_FALSE(text.empty());
        expectGolden(c.file, text);
    }
}

// The S/MIME-aware open: signed entity and extracted content behind the message's own fields.
TEST(Rfc822Golden, SmimeOpen)
{
    Pst pst = openFixture();
    const Fixture &fx = fixture();
    struct Case {
        const char *file;
        uint32_t nid;
        uint8_t flags;
    } cases[] = {
        {"signed-open.eml", fx.signedMsg, PST_LOAD_BODY},
        {"opaque-open.eml", fx.opaque, PST_LOAD_BODY},
        {"opaque-content-open.eml", fx.opaqueContent, PST_LOAD_BODY},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        Msg m = load(pst, c.nid, c.flags);
        ASSERT_TRUE(m);
        // Row 0 with the last argument set to 1, which asks for the S/MIME-aware open. The message
        // is loaded with PST_LOAD_BODY only, so the open has to produce the text without a loaded
        // attachment list.
        Att a(pst_attachment_open_smime(m.get(), 0, 0, 1));
        ASSERT_TRUE(a);
        ASSERT_NE(a->data.bytes, nullptr);
        expectGolden(c.file, std::string((const char *)a->data.bytes, a->data.length));
    }
}

TEST(Rfc822Header, PlainMessageLayout)
{
    Pst pst = openFixture();
    Msg m = load(pst, fixture().plain);
    ASSERT_TRUE(m);
    std::string text = whole(m.get());
    // The expected fields in the order they must appear. Entries that end in \r\n also fix the
    // whole value, the others only the field name. The last entry runs over the empty line and so
    // pins the end of the header.
    const char *order[] = {"From: ",
                           "To: ",
                           "Cc: ",
                           "Bcc: ",
                           "Message-ID: ",
                           "References: ",
                           "In-Reply-To: ",
                           "Importance: High\r\n",
                           "Sensitivity: Private\r\n",
                           "Date: 5 Mar 2024 09:07:02 +0000\r\n",
                           "Subject: Plain subject\r\n",
                           "X-DirEderore-NID: 0x",
                           "X-DirEderore-Original-Body-Format: Plain Text\r\n",
                           "MIME-Version: 1.0\r\n",
                           "Content-Type: text/plain; charset=\"utf-8\"\r\n"
                           "Content-Transfer-Encoding: quoted-printable\r\n\r\n"};
    size_t at = 0;
    for (const char *field : order) {
        // Each search starts where the previous field was found, so a field that comes too early
        // is not found and the test stops. The check below it refuses a match in the middle of a
        // line, such as "To: " inside "In-Reply-To: ".
        size_t p = text.find(field, at);
        ASSERT_NE(p, std::string::npos) << field;
        EXPECT_TRUE(p == 0 || text.compare(p - 2, 2, "\r\n") == 0) << field;
        at = p;
    }
    // Seven recipients: two, three and two on their lines.
    EXPECT_NE(text.find("To: \"Bob One\" <r1@example.com>, \"Carol Two\" <r2@example.com>,\r\n"
                        "     \"Dan Three\" <r3@example.com>, \"Eve Four\" <r4@example.com>, "
                        "\"Fay Five\" <r5@example.com>,\r\n"
                        "     \"Gus Six\" <r6@example.com>, \"Hal Seven\" <r7@example.com>\r\n"),
              std::string::npos)
        << text;
    // The text after the empty line is the quoted-printable body.
    EXPECT_EQ(text.substr(text.find("\r\n\r\n") + 4),
              std::string((const char *)m->body.bytes, m->body.length));
}

// Field filters and messages without structure.
TEST(Rfc822Header, Filters)
{
    Pst pst = openFixture();
    Msg m = load(pst, fixture().plain);
    ASSERT_TRUE(m);
    // A field list ends with a null pointer. The odd spelling is deliberate: names must match
    // whatever their case, while the output keeps the spelling of the message, "Date" and
    // "Subject".
    const char *subjectDate[] = {"date", "SUBJECT", nullptr};
    EXPECT_EQ(str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER_FIELDS, subjectDate)),
              "Date: 5 Mar 2024 09:07:02 +0000\r\nSubject: Plain subject\r\n\r\n");
    std::string without = str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER_NOT, subjectDate));
    EXPECT_EQ(without.find("Subject:"), std::string::npos);
    EXPECT_EQ(without.find("Date:"), std::string::npos);
    // Searching backwards from position 0 can only match at the very start, so this asks whether
    // the text begins with "From: ". The same idiom is used in other tests below.
    EXPECT_EQ(without.rfind("From: ", 0), 0u);
    // No list selects every field, whatever the code.
    const std::string every = str(pst_msg_header(m.get(), PST_FETCH_HEADER, nullptr));
    EXPECT_EQ(str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER_FIELDS, nullptr)), every);
    EXPECT_EQ(str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER_NOT, nullptr)), every);
    // A list given together with the plain header code filters just like PST_FETCH_HEADER_FIELDS,
    // including the empty line at the end.
    EXPECT_EQ(str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER, subjectDate)),
              "Date: 5 Mar 2024 09:07:02 +0000\r\nSubject: Plain subject\r\n\r\n");

    // Loaded without the MIME step: no structure, so no full header, but listed fields still come.
    Msg light = load(pst, fixture().plain, PST_LOAD_BODY);
    ASSERT_TRUE(light);
    EXPECT_EQ(light->structure, 0);
    // Kept as a pst_data and not passed through str, because str would hide the difference between
    // no result and an empty one.
    pst_data all = pst_msg_fetch(light.get(), "", PST_FETCH_HEADER, nullptr);
    EXPECT_EQ(all.bytes, nullptr);
    EXPECT_EQ(all.length, 0u);
    EXPECT_EQ(str(pst_msg_fetch(light.get(), "", PST_FETCH_HEADER_FIELDS, subjectDate)),
              "Date: 5 Mar 2024 09:07:02 +0000\r\nSubject: Plain subject\r\n\r\n");
    // An unknown fetch code gives an empty result.
    EXPECT_EQ(str(pst_msg_fetch(light.get(), "", 99, nullptr)), "");
}

// Importance and sensitivity lines; a message without PidTagImportance is of normal importance.
TEST(Rfc822Header, ImportanceAndSensitivity)
{
    Pst pst = openFixture();
    Msg m = load(pst, fixture().noImportance);
    ASSERT_TRUE(m);
    // The value comes from the loader, as the stored message has no such property. The header
    // below is then built from this field of the record.
    EXPECT_EQ(m->importance, 1u);
    std::string h = str(pst_msg_header(m.get(), PST_FETCH_HEADER, nullptr));
    EXPECT_NE(h.find("\r\nImportance: Normal\r\n"), std::string::npos);
    EXPECT_EQ(h.find("Importance: Low"), std::string::npos);
    EXPECT_EQ(h.find("Sensitivity:"), std::string::npos); // absent: 255

    // The cases need no stores of their own: they overwrite the two fields of the loaded record,
    // and the header is assembled anew from the record at each call. A null text means that the
    // field must not appear at all. Importance 7 is out of range and gives no line, and
    // sensitivity 255 stands for an absent property.
    struct Case {
        uint32_t importance, sensitivity;
        const char *imp, *sens;
    } cases[] = {
        {0, 0, "Importance: Low\r\n", nullptr},
        {1, 1, "Importance: Normal\r\n", "Sensitivity: Personal\r\n"},
        {2, 3, "Importance: High\r\n", "Sensitivity: Company-Confidential\r\n"},
        {7, 255, nullptr, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.importance);
        m->importance = c.importance;
        m->sensitivity = c.sensitivity;
        std::string t = str(pst_msg_header(m.get(), PST_FETCH_HEADER, nullptr));
        // Presence is compared in both directions, so an unexpected line fails as well as a
        // missing one. The exact text is checked only where one is expected.
        EXPECT_EQ(t.find("Importance:") != std::string::npos, c.imp != nullptr);
        if (c.imp) {
            EXPECT_NE(t.find(c.imp), std::string::npos);
        }
        EXPECT_EQ(t.find("Sensitivity:") != std::string::npos, c.sens != nullptr);
        if (c.sens) {
            EXPECT_NE(t.find(c.sens), std::string::npos);
        }
    }
}

// Exchange leaves the sent-representing address type out of many messages; the sender's own type
// then decides for the same address (or the only one), and nowhere else. The From line, the
// ENVELOPE's from and sender, and the summary's flag all follow that one decision.
TEST(Rfc822Header, SenderTypeFromTheSendersOwnProperties)
{
    // The first pair describes the person the message was sent for, the second the one who sent
    // it. The cases combine them to see when the type of the second pair may speak for the address
    // of the first.
    constexpr uint16_t kRepType = 0x0064, kRepEmail = 0x0065, kOwnType = 0x0C1E, kOwnEmail = 0x0C1F;
    struct Case {
        const char *what;
        const char *repType, *repEmail, *ownType, *ownEmail; // NULL: property absent
        // Stores the sender's type as an integer and not as text. The reader must treat it as
        // absent.
        bool ownTypeMistyped;
        const char *email; // the sender e-mail read; NULL: none
        uint8_t internet;
    } cases[] = {
        {"same address", nullptr, "dana@example.com", "SMTP", "dana@example.com", false, "dana@example.com",
         1},
        {"same address, other case", nullptr, "Dana@Example.COM", "SMTP", "dana@example.com", false,
         "Dana@Example.COM", 1},
        {"other address", nullptr, "dana@example.com", "SMTP", "erin@example.com", false, "dana@example.com",
         0},
        {"only the sender's address", nullptr, nullptr, "SMTP", "dana@example.com", false, "dana@example.com",
         1},
        {"ORCL counts as SMTP", nullptr, "dana@example.com", "ORCL", "dana@example.com", false,
         "dana@example.com", 1},
        {"empty sender address", nullptr, nullptr, "SMTP", "", false, nullptr, 0},
        {"Exchange sender", nullptr, nullptr, "EX", "/o=Org/cn=dana", false, nullptr, 0},
        {"representing type decides alone", "EX", "/o=Org/cn=boss", "SMTP", "dana@example.com", false,
         "/o=Org/cn=boss", 0},
        {"neither type", nullptr, "dana@example.com", nullptr, "dana@example.com", false, "dana@example.com",
         0},
        {"mistyped sender type", nullptr, "dana@example.com", nullptr, "dana@example.com", true,
         "dana@example.com", 0},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        pf::Message &m = pf::mail::plain(inbox, c.what, "Body", "Dana", "unused@example.com");
        // The helper fills in a sender by itself, so all four properties are cleared first.
        // Otherwise a property the case calls absent could still be there with the helper's value.
        for (uint16_t id : {kRepType, kRepEmail, kOwnType, kOwnEmail})
            m.remove(id);
        const std::pair<uint16_t, const char *> values[] = {
            {kRepType, c.repType}, {kRepEmail, c.repEmail}, {kOwnType, c.ownType}, {kOwnEmail, c.ownEmail}};
        for (const auto &[id, v] : values)
            if (v)
                m.set(pf::text(id, v));
        if (c.ownTypeMistyped)
            m.set(pf::i32(kOwnType, 1));
        nids.push_back(m.nid);
    }
    Pst pst = writeAndOpen(store, "rfc822-sender.pst");
    ASSERT_TRUE(pst);

    // The nids were pushed in the order of the cases, so one index serves both lists.
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        Msg m = load(pst, nids[i]);
        ASSERT_TRUE(m);
        EXPECT_EQ(m->sender_email ? std::string(m->sender_email) : "<none>", c.email ? c.email : "<none>");
        EXPECT_EQ(m->sender_internet, c.internet);

        const std::string email = c.email ? c.email : "";
        // Without an internet address the line is only the quoted name. An Exchange path such as
        // /o=Org/cn=boss must never appear between angle brackets.
        const std::string from = c.internet ? "From: \"Dana\" <" + email + ">\r\n" : "From: \"Dana\"\r\n";
        const char *fromOnly[] = {"From", nullptr};
        EXPECT_EQ(str(pst_msg_fetch(m.get(), "", PST_FETCH_HEADER_FIELDS, fromOnly)), from + "\r\n");

        std::string mailbox = "NIL NIL";
        if (c.internet) {
            const size_t at = email.find('@');
            mailbox = "\"" + email.substr(0, at) + "\" \"" + email.substr(at + 1) + "\"";
        }
        const std::string address = "((\"Dana\" NIL " + mailbox + "))";
        // The same address list has to appear twice in a row, as from and as sender, with NIL in
        // the place after them.
        EXPECT_NE(str(pst_msg_envelope(m.get())).find(" " + address + " " + address + " NIL "),
                  std::string::npos);

        // The summary is read by another function than the full message, so it is checked
        // separately for the same address and the same flag.
        ShortMsg s(pst_short_msg_open(pst.get(), nids[i], 0));
        ASSERT_TRUE(s);
        EXPECT_EQ(s->sender_email ? std::string(s->sender_email) : "<none>", c.email ? c.email : "<none>");
        EXPECT_EQ(s->sender_internet, c.internet);
    }
}

// The Date field and the ENVELOPE date are the date the message list shows: the submit time,
// else the delivery time; a message with neither has no date at all, never the 1970 placeholder.
TEST(Rfc822Header, DateIsSubmitElseDeliveryTime)
{
    constexpr uint16_t kSubmit = 0x0039, kDelivery = 0x0E06;
    // The two times are 88 seconds apart, so the text shows which one was used: 09:07:02 is the
    // submit time and 09:08:30 the delivery time.
    const uint64_t submitted = pf::filetime(2024, 3, 5, 9, 7, 2),
                   delivered = pf::filetime(2024, 3, 5, 9, 8, 30);
    // In the mistyped case both times are removed and the delivery time is then stored as an
    // integer. It must count as absent and not be read as a date.
    struct Case {
        const char *what;
        bool submit, delivery, deliveryMistyped;
        const char *date; // NULL: no date
    } cases[] = {
        {"both", true, true, false, "5 Mar 2024 09:07:02 +0000"},
        {"submit only", true, false, false, "5 Mar 2024 09:07:02 +0000"},
        {"delivery only", false, true, false, "5 Mar 2024 09:08:30 +0000"},
        {"neither", false, false, false, nullptr},
        {"mistyped delivery", false, false, true, nullptr},
    };
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        // Every message starts with both times, and the lines below take away what the case does
        // not want. The mistyped value has to be set after the removal, which would otherwise
        // delete it.
        pf::Message &m = pf::mail::plain(inbox, c.what, "Body", "Dana", "dana@example.com", submitted);
        m.set(pf::systime(kDelivery, delivered));
        if (!c.submit)
            m.remove(kSubmit);
        if (!c.delivery)
            m.remove(kDelivery);
        if (c.deliveryMistyped)
            m.set(pf::i32(kDelivery, 7));
        nids.push_back(m.nid);
    }
    Pst pst = writeAndOpen(store, "rfc822-date.pst");
    ASSERT_TRUE(pst);

    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        SCOPED_TRACE(c.what);
        Msg m = load(pst, nids[i]);
        ASSERT_TRUE(m);
        // Left without a value on purpose: the call has to fill it in even when it returns false,
        // which the check for month 0 below relies on.
        pst_datetime date;
        EXPECT_EQ(pst_msg_mail_date(m.get(), &date), c.date != nullptr);
        const std::string text = whole(m.get());
        const std::string envelope = str(pst_msg_envelope(m.get()));
        if (c.date) {
            EXPECT_NE(text.find(std::string("\r\nDate: ") + c.date + "\r\n"), std::string::npos) << text;
            // The date is the first item of the ENVELOPE, so the text must begin with it, or with
            // NIL when there is none.
            EXPECT_EQ(envelope.rfind(std::string("(\"") + c.date + "\" ", 0), 0u) << envelope;
        } else {
            EXPECT_EQ(date.month, 0);
            EXPECT_EQ(text.find("Date:"), std::string::npos) << text;
            EXPECT_EQ(envelope.rfind("(NIL ", 0), 0u) << envelope;
        }
    }
    pst_datetime none;
    // A null message is allowed and has no date.
    EXPECT_FALSE(pst_msg_mail_date(nullptr, &none));
}

TEST(Rfc822Address, Text)
{
    // A null in the last column means that the exact text is left open. That case, a name with a
    // line break, is checked only by the two general rules at the end of the loop.
    struct Case {
        const char *name;
        uint8_t internet;
        const char *address;
        const char *want;
    } cases[] = {
        {"Alice", 1, "alice@example.com", "\"Alice\" <alice@example.com>"},
        {"Alice", 0, "/o=Org/ou=Site/cn=Recipients/cn=alice", "\"Alice\""},
        {"", 1, "alice@example.com", "alice@example.com"},
        {nullptr, 1, "alice@example.com", "alice@example.com"},
        {"", 0, "x", ""},
        {"Alice", 1, "", "\"Alice\""},
        {"x\" <evil@host>, \"y", 1, "v@example.com", "\"x\\\" <evil@host>, \\\"y\" <v@example.com>"},
        {"back\\slash", 1, "b@example.com", "\"back\\\\slash\" <b@example.com>"},
        {"Jürgen", 1, "j@example.de", "=?utf-8?Q?J=C3=BCrgen?= <j@example.de>"},
        {"line\r\nBcc: x@y", 1, "a@b", nullptr}, // encoded words, never a line of its own
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        std::string got = str(pst_address_text(c.name, c.internet, c.address));
        if (c.want) {
            EXPECT_EQ(got, c.want);
        }
        // A line break in a name must not start a line of its own, where "Bcc: x@y" would read as
        // a header field. Folding is still allowed, since a folded line goes on with white space
        // and not with a B.
        EXPECT_EQ(got.find("\r\nB"), std::string::npos);
        // A comma separates addresses, so a name without one must not lead to one in the result.
        // For names that hold a comma the two sides are the same search, and the exact text above
        // does the checking: there the comma stays inside the quotes.
        EXPECT_EQ(got.find(','),
                  c.name && strchr(c.name, ',') && !strchr(c.name, '\n') ? got.find(',') : std::string::npos);
    }
}

// The length-only assembly (attachments loaded without their data) is exactly as long as the text.
TEST(Rfc822Length, LengthOnlyEqualsText)
{
    Pst pst = openFixture();
    const Fixture &fx = fixture();
    // The signed and opaque messages of the fixture are not in this list.
    // TheWholeMessageKeepsTheCarriedOne checks lengths for messages that carry such ones.
    for (uint32_t nid : {fx.plain, fx.html, fx.embedded, fx.evilNames, fx.nonAscii, fx.noImportance}) {
        SCOPED_TRACE(nid);
        Msg full = load(pst, nid, PST_LOAD_ALL_DATA);
        Msg sizes = load(pst, nid, PST_LOAD_ALL);
        ASSERT_TRUE(full && sizes);
        // The content flag tells the two loads apart: 1 when the attachments' data is there, 0
        // when only the sizes are known.
        EXPECT_EQ(full->content, 1);
        EXPECT_EQ(sizes->content, 0);
        pst_data text = pst_msg_fetch(full.get(), "", PST_FETCH_RFC822, nullptr);
        pst_data length = pst_msg_fetch(sizes.get(), "", PST_FETCH_RFC822, nullptr);
        EXPECT_NE(text.bytes, nullptr);
        EXPECT_EQ(length.bytes, nullptr); // a length, never a pointer
        EXPECT_EQ(length.length, text.length);
        // Not every message has all three sections; the plain one has no section "2", for example.
        // A missing section must then be equally long in both loads too.
        for (const char *section : {"2", "3", "1.2"}) {
            pst_data a = pst_msg_fetch(full.get(), section, PST_FETCH_BODY, nullptr);
            pst_data b = pst_msg_fetch(sizes.get(), section, PST_FETCH_BODY, nullptr);
            EXPECT_EQ(a.length, b.length) << section;
            pst_data_free(&a);
            pst_data_free(&b);
        }
        pst_data_free(&text);
    }
}

// Sections: the embedded message as part 2, its body as 2.1, nothing below an ordinary attachment.
TEST(Rfc822Sections, FetchBySection)
{
    Pst pst = openFixture();
    Msg outer = load(pst, fixture().embedded);
    ASSERT_TRUE(outer);
    ASSERT_EQ(outer->structure, PST_MIME_MIXED);
    pst_attachment_handler *embAtt = nullptr;
    // Looks for the embedded message by what it is and not by its index, so the test does not
    // depend on the order in the attachment list.
    for (uint32_t i = 0; i < outer->attachment_count; ++i)
        if (outer->attachments[i]->embedded)
            embAtt = outer->attachments[i];
    ASSERT_NE(embAtt, nullptr);
    // The part belongs to the loaded message. It is not freed here and must not be used after the
    // message is gone.
    pst_msg_part *p2 = pst_msg_find_section(outer.get(), "2");
    ASSERT_NE(p2, nullptr);
    EXPECT_EQ(p2->kind, PST_PART_EMBEDDED);

    std::string inner = whole(embAtt->embedded);
    // The body of a message/rfc822 part is the complete inner message, so it equals a whole fetch
    // of the inner one. HEADER and TEXT on "2" likewise refer to the inner message, while MIME
    // gives the header lines of the part itself.
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_BODY, nullptr)), inner);
    EXPECT_NE(inner.find("Subject: Inner subject\r\n"), std::string::npos);
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2.1", PST_FETCH_BODY, nullptr)),
              std::string((const char *)embAtt->embedded->body.bytes, embAtt->embedded->body.length));
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_HEADER, nullptr)),
              str(pst_msg_header(embAtt->embedded, PST_FETCH_HEADER, nullptr)));
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_TEXT, nullptr)),
              str(pst_msg_fetch(embAtt->embedded, "", PST_FETCH_TEXT, nullptr)));
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_MIME, nullptr)),
              "Content-Type: message/rfc822\r\n\r\n");
    // Part 3 is an ordinary attachment: nothing below it.
    EXPECT_NE(pst_msg_find_section(outer.get(), "3"), nullptr);
    // Below an ordinary attachment there is neither a part nor a text, and a fetch of such a
    // section gives an empty result.
    EXPECT_EQ(pst_msg_find_section(outer.get(), "3.1"), nullptr);
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "3.1", PST_FETCH_BODY, nullptr)), "");
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "3", PST_FETCH_TEXT, nullptr)), "");
    EXPECT_EQ(str(pst_msg_fetch(outer.get(), "9", PST_FETCH_BODY, nullptr)), "");
    // The text of the whole message is its header and its text.
    EXPECT_EQ(whole(outer.get()), str(pst_msg_header(outer.get(), PST_FETCH_HEADER, nullptr)) +
                                      str(pst_msg_fetch(outer.get(), "", PST_FETCH_TEXT, nullptr)));
    EXPECT_EQ(pst_msg_leaf_count(outer.get()), 4u); // body, data.bin, inner body, notes.txt

    // Structure 4: "1" the related container, "1.1" the body, "1.2" the image, "2" the PDF.
    Msg html = load(pst, fixture().html);
    ASSERT_TRUE(html);
    ASSERT_EQ(html->structure, PST_MIME_MIXED_RELATED);
    // The last entry shows that a dot at the end is accepted after an attachment: "2." finds the
    // same part as "2". After the container it is not, as "1." is expected to find nothing below.
    struct S {
        const char *section;
        uint8_t kind;
    } sections[] = {{"1", PST_PART_RELATED},
                    {"1.1", PST_PART_BODY},
                    {"1.2", PST_PART_INLINE},
                    {"2", PST_PART_ATTACHMENT},
                    {"2.", PST_PART_ATTACHMENT}};
    for (const S &s : sections) {
        SCOPED_TRACE(s.section);
        pst_msg_part *p = pst_msg_find_section(html.get(), s.section);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->kind, s.kind);
    }
    EXPECT_EQ(pst_msg_find_section(html.get(), "1.3"), nullptr);
    EXPECT_EQ(pst_msg_find_section(html.get(), "1."), nullptr);
    EXPECT_EQ(pst_msg_find_section(html.get(), ""), nullptr);
    std::string related = str(pst_msg_fetch(html.get(), "1", PST_FETCH_BODY, nullptr));
    // The content of a container starts with its first delimiter, including the line break that
    // belongs to it.
    EXPECT_EQ(related.rfind(std::string("\r\n--") + html->related_boundary + "\r\n", 0), 0u);
    std::string pdf = str(pst_msg_fetch(html.get(), "2", PST_FETCH_BODY, nullptr));
    // This struct only borrows the bytes of the string, so it must not be passed to pst_data_free.
    // The decoded result is a new buffer, which str releases.
    pst_data src{};
    src.bytes = (uint8_t *)pdf.data();
    src.length = (uint32_t)pdf.size();
    const pf::Bytes pdfWant = pdfBytes();
    EXPECT_EQ(str(pst_base64_decode(src)), std::string(pdfWant.begin(), pdfWant.end()));
    // what 7 of a signed message is empty.
    Msg sig = load(pst, fixture().signedMsg);
    ASSERT_TRUE(sig);
    EXPECT_EQ(sig->structure, PST_MIME_SIGNED);
    // Checked as a raw result, so that a null pointer with a length, the form of a length-only
    // answer, would fail as well.
    pst_data t = pst_msg_fetch(sig.get(), "", PST_FETCH_TEXT, nullptr);
    EXPECT_EQ(t.bytes, nullptr);
    EXPECT_EQ(t.length, 0u);
}

// Streaming gives the same bytes as the buffer.
TEST(Rfc822Stream, SameAsFetch)
{
    Pst pst = openFixture();
    for (uint32_t nid : {fixture().plain, fixture().html, fixture().embedded}) {
        Msg m = load(pst, nid);
        ASSERT_TRUE(m);
        char *buf = nullptr;
        size_t n = 0;
        FILE *f = open_memstream(&buf, &n);
        ASSERT_NE(f, nullptr);
        int64_t written = pst_msg_write_rfc822(m.get(), f);
        // The buffer and size of open_memstream are only valid after a flush or a close, so the
        // stream is closed before they are read. The buffer then belongs to the test and is freed
        // by it.
        fclose(f);
        std::string streamed(buf, n);
        free(buf);
        EXPECT_EQ(streamed, whole(m.get()));
        EXPECT_EQ(written, (int64_t)streamed.size());
    }
    Msg light = load(pst, fixture().plain, PST_LOAD_ALL);
    // A message loaded without the attachments' data has lengths but no text to stream. The call
    // must refuse with -1, even for a message without attachments.
    EXPECT_EQ(pst_msg_write_rfc822(light.get(), stdout), -1);
}

// The S/MIME-aware open opens the row it is asked for.
TEST(Rfc822Smime, OpensTheRowAskedFor)
{
    Pst pst = openFixture();
    Msg m = load(pst, fixture().twoRows, PST_LOAD_BODY);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->opaque_class, 1);
    ASSERT_EQ(m->row_count, 2);
    // Each row is opened twice, raw and S/MIME-aware. The raw open shows which row id is right,
    // and the file name shows that the aware open did not go to the other row.
    for (uint16_t row : {0, 1}) {
        SCOPED_TRACE(row);
        Att plain(pst_attachment_open_smime(m.get(), row, PST_ATTACH_RAW, 0));
        Att smime(pst_attachment_open_smime(m.get(), row, 0, 1));
        ASSERT_TRUE(plain && smime);
        EXPECT_EQ(std::string(smime->filename), row == 0 ? "smime.p7m" : "second.txt");
        EXPECT_EQ(smime->row_id, plain->row_id);
    }
    // Row 2 is one past the last row and must give null.
    EXPECT_EQ(pst_attachment_open_smime(m.get(), 2, 0, 1), nullptr);
}

// ---- independent parse with Python ------------------------------------------------------------

namespace
{

std::string jsonString(const std::string &s)
{
    std::string out = "\"";
    // The bytes have to be unsigned: with a signed char, those from 0x80 up would be negative,
    // fall under the test for control characters and be escaped wrongly.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char buf[8];
            snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

// The encoder's line breaks are taken out, so the result is a single line that can be compared as
// one JSON string. Empty input does not reach the encoder and gives "".
std::string base64Of(const uint8_t *bytes, size_t n)
{
    pst_data src{};
    src.bytes = const_cast<uint8_t *>(bytes);
    src.length = (uint32_t)n;
    std::string b = n ? str(pst_base64_encode(src)) : std::string();
    std::string out;
    for (char c : b)
        if (c != '\r' && c != '\n')
            out += c;
    return out;
}

// True for printable ASCII only, from blank to tilde, so tabs and line breaks fail too. A null or
// empty string passes.
bool ascii(const char *s)
{
    for (; s && *s; ++s)
        if ((unsigned char)*s > 126 || (unsigned char)*s < 32)
            return false;
    return true;
}

// The expectation of message m, read from the loaded record, not from the assembled text:
// attachment bytes come from a raw open of the row.
std::string expectation(pst_msg_handler *m)
{
    // Builds one JSON object and calls itself for embedded messages, so the nesting of the JSON
    // follows the nesting of the mail. What cannot be compared plainly, such as an address with a
    // blank in it, is left out and not guessed.
    std::string out = "{\"subject\": " + jsonString(m->subject ? m->subject : "");
    if (m->sender_internet && m->sender_email && *m->sender_email && ascii(m->sender_email) &&
        !strchr(m->sender_email, ' '))
        out += ", \"from\": " + jsonString(m->sender_email);
    // Only internet addresses are listed, since other recipients appear in the header by name
    // alone. The count covers all of them: with two recipients, one of them without an internet
    // address, the list has one entry and the count is 2.
    auto list = [&](const char *key, const pst_recipient *r, uint32_t n) {
        out += std::string(", \"") + key + "\": [";
        bool first = true;
        for (uint32_t i = 0; i < n; ++i) {
            if (!r[i].internet || !r[i].address || !*r[i].address)
                continue;
            out += (first ? "" : ", ") + jsonString(r[i].address);
            first = false;
        }
        out += std::string("], \"") + key + "_count\": " + std::to_string(n);
    };
    list("to", m->recipients.to, m->recipients.to_count);
    list("cc", m->recipients.cc, m->recipients.cc_count);
    if (m->structure == PST_MIME_SIGNED) // the signed entity as stored: its type and its two parts
        return out + ", \"attachments\": null, \"content\": {\"type\": \"multipart/signed\"}}";
    if (m->structure == PST_MIME_PKCS7) { // the blob of the first row, in base64
        pst_attachment_handler *raw = pst_attachment_open(m, 0, PST_ATTACH_RAW);
        const std::string b64 = raw && raw->data.bytes ? base64Of(raw->data.bytes, raw->data.length) : "";
        pst_attachment_free(&raw);
        return out + ", \"attachments\": null, \"content\": {\"type\": \"application/pkcs7-mime\", " +
               "\"b64\": " + jsonString(b64) + "}}";
    }
    out += ", \"attachments\": [";
    bool first = true;
    // Adds one attachment to the list. An embedded message is described as a message again; for
    // the others the bytes are found in one of two ways below.
    auto add = [&](pst_attachment_handler *a) {
        out += first ? "" : ", ";
        first = false;
        if (a->method == PST_ATTACH_EMBEDDED_MESSAGE && a->embedded) {
            out += "{\"embedded\": " + expectation(a->embedded) + "}";
            return;
        }
        std::string bytes;
        // The raw open needs a row number, but the attachment only knows its row id, so the number
        // is looked up. It stays -1 for pictures taken from an RTF body, which sends them to the
        // other branch.
        int row = -1;
        for (uint16_t r = 0; r < m->row_count; ++r)
            if (m->row_ids[r] == a->row_id && a->method != PST_ATTACH_RTF_PICTURE)
                row = r;
        if (row >= 0 && a->method != PST_ATTACH_OLE) {
            // A second open of the same row gives the stored bytes, independent of the base64 text
            // the assembly uses. An error in the encoding therefore cannot hide in the
            // expectation.
            pst_attachment_handler *raw = pst_attachment_open(m, (uint16_t)row, PST_ATTACH_RAW);
            if (raw && raw->data.bytes)
                bytes = base64Of(raw->data.bytes, raw->data.length);
            pst_attachment_free(&raw);
        } else {
            // Pictures of OLE objects and RTF bodies exist only as the text made of them.
            pst_data d = pst_base64_decode(a->data);
            bytes = base64Of(d.bytes, d.bytes ? d.length : 0);
            pst_data_free(&d);
        }
        char *type = pst_str_copy_n(a->mime_type, strlen(a->mime_type));
        std::string t = type;
        free(type);
        // Only the type itself is compared, so parameters are cut off: "text/plain; charset=x"
        // becomes "text/plain".
        size_t semi = t.find(';');
        if (semi != std::string::npos)
            t = t.substr(0, semi);
        out += "{\"type\": " + jsonString(t) + ", \"b64\": " + jsonString(bytes);
        // Names outside ASCII or with quotes are encoded or escaped in the header. The key is then
        // left out, so no file name is stated for that attachment.
        if (ascii(a->filename) && !strchr(a->filename, '"'))
            out += ", \"filename\": " + jsonString(a->filename);
        out += "}";
    };
    // Inline parts come first and the other attachments second, as in the assembled text, where
    // the related container is section "1" and the attachments follow from "2" on.
    const bool related = m->structure == PST_MIME_RELATED || m->structure == PST_MIME_MIXED_RELATED;
    for (uint32_t i = 0; i < m->attachment_count; ++i)
        if (related && m->attachments[i]->inline_class == PST_INLINE_RELATED)
            add(m->attachments[i]);
    if (m->structure == PST_MIME_MIXED || m->structure == PST_MIME_MIXED_RELATED)
        for (uint32_t i = 0; i < m->attachment_count; ++i)
            if (m->attachments[i]->inline_class != PST_INLINE_RELATED)
                add(m->attachments[i]);
    return out + "]}";
}

// Collects messages and has Python check them all in one go. Each add writes the text to a file
// and appends an entry to the list, and run writes the list out and starts the script. The counter
// goes on across files, so messages of several stores never share a name.
struct Checker {
    std::string dir;
    std::string entries;
    int count = 0;

    explicit Checker(const std::string &name) : dir(testing::TempDir() + "rfc822-py-" + name)
    {
        // The folder may be left from an earlier run. Old files in it do no harm, because only
        // files listed in expected.json are handed to the script.
        std::string cmd = "mkdir -p '" + dir + "'";
        EXPECT_EQ(system(cmd.c_str()), 0);
    }

    // Adds every message of the file; returns the number added.
    int addFile(const std::string &path, bool strict)
    {
        Pst pst(pst_open(path.c_str()));
        if (!pst)
            return 0;
        int added = 0;
        // The walk begins at the root folder of the store. The list is used as a stack, so the
        // last subfolder found is visited first.
        std::vector<uint32_t> folders = {0x122};
        std::vector<uint32_t> seen;
        while (!folders.empty()) {
            uint32_t fnid = folders.back();
            folders.pop_back();
            // In a damaged file a folder can name itself or a parent as its subfolder. Visiting
            // each nid once keeps the walk from going round in circles, and the cap ends it for
            // absurdly large trees.
            if (std::find(seen.begin(), seen.end(), fnid) != seen.end() || seen.size() > 10000)
                continue;
            seen.push_back(fnid);
            pst_folder_handler *f = pst_folder_open_with_flags(pst.get(), fnid, 0);
            if (!f)
                continue;
            for (uint32_t i = 0; f->subfolder_nids && i < f->subfolder_count; ++i)
                folders.push_back(f->subfolder_nids[i]);
            for (uint32_t i = 0; f->message_nids && i < f->message_count; ++i) {
                // A message that does not load is passed over and not counted, since the real
                // files include damaged ones. Tests that know how many there are compare the
                // returned number.
                Msg m(pst_msg_open(pst.get(), f->message_nids[i], 0, PST_LOAD_ALL_DATA));
                if (!m)
                    continue;
                add(m.get(), strict);
                ++added;
            }
            pst_folder_free(&f);
        }
        return added;
    }

    // The text and the expectation come from the same loaded record, but the expectation never
    // looks at the text. The strict flag is only passed on to the script.
    void add(pst_msg_handler *m, bool strict)
    {
        std::string text = emlText(m);
        EXPECT_FALSE(text.empty()) << "nid " << m->nid;
        std::string file = dir + "/m" + std::to_string(count++) + ".eml";
        std::ofstream(file, std::ios::binary) << text;
        entries += (entries.empty() ? "" : ",\n") + std::string("{\"file\": ") + jsonString(file) +
                   ", \"strict\": " + (strict ? "true" : "false") + ", \"message\": " + expectation(m) + "}";
    }

    void run()
    {
        std::string json = dir + "/expected.json";
        std::ofstream(json) << "{\"messages\": [" << entries << "]}\n";
        std::string cmd = "/usr/bin/python3 '" + std::string(PSTSTRELL_SOURCE_DIR) +
                          "/tests/pstcore/eml_check.py' '" + json + "'";
        int status;
        const std::string output = commandOutput(cmd, &status);
        EXPECT_EQ(status, 0) << output;
        // The blank before the zero matters: without it "10 failures" would match too. Together
        // with the status this also catches a script that ends early without a summary.
        EXPECT_NE(output.find(" 0 failures"), std::string::npos) << output;
    }
};

} // namespace

TEST(Rfc822Python, FixtureFiles)
{
    Checker checker("fixture");
    // Ten is the number of messages writeFixture adds to the Inbox.
    EXPECT_EQ(checker.addFile(fixture().path, true), 10);
    // The ANSI file is needed only here, so it is built here and not by fixture().
    static Fixture ansi = writeFixture(pf::Layout::Ansi);
    EXPECT_EQ(checker.addFile(ansi.path, false), 10);
    checker.run();
}

TEST(Rfc822Python, RealFiles)
{
    REQUIRE_REAL_FIXTURES();
    Checker checker("real");
    int total = 0;
    // The list includes files that are damaged, empty or not a PST at all. These may add few
    // messages or none, but must not stop the run.
    for (const char *name : {"mixed-items.pst", "contacts-6.pst", "contacts-72.pst", "empty-store.pst",
                             "corrupt-bbt.pst", "not-a-pst.pst"})
        total += checker.addFile(realfixtures::path(name), false);
    // Guards against a run that passes because hardly anything was loaded.
    EXPECT_GT(total, 90);
    checker.run();
}

// ---- signed and encrypted messages carried as attachments ------------------------------------

namespace
{

enum class Carried { Plain, Signed, Opaque };

const char *nameOf(Carried kind)
{
    return kind == Carried::Plain ? "plain" : kind == Carried::Signed ? "signed" : "opaque";
}

// Zero bytes and 0xFF show whether the content survives as binary data. Code that treats it as a C
// string would stop after "file".
const pf::Bytes kCarriedFile = {'f', 'i', 'l', 'e', 0, 1, 2, 0xFF};

// A message of its own (body, recipient) that carries a message of `kind` as its first attachment
// and a file after it, as Outlook stores a message forwarded as an attachment.
uint32_t addCarrier(pf::Folder &inbox, Carried kind)
{
    // The carried message gets position 1 and the file position 2, so the sections are the same
    // for every kind: "1" the outer body, "2" the carried message, "3" the file.
    pf::Message &outer = pf::mail::plain(inbox, std::string("Fwd: ") + nameOf(kind), "My own words.\r\n",
                                         "Bob Forwarder", "bob@example.com");
    outer.addRecipient(1, "Carol", "carol@example.com");
    pf::Attachment *carried = nullptr;
    switch (kind) {
    case Carried::Plain:
        carried = &outer.addEmbedded("Inner");
        carried->embedded->set(pf::text(0x1000, "Inner body"));
        pf::mail::setSender(*carried->embedded, "Dan Inner", "dan@example.net");
        break;
    case Carried::Signed:
        carried = &pf::mail::forwardedSmimeSigned(outer, "Signed inner", kSignedEntity);
        break;
    case Carried::Opaque:
        carried = &pf::mail::forwardedSmimeOpaque(outer, "Secret inner", pkcs7Enveloped());
        break;
    }
    // Every kind has set the pointer in the switch above. A new kind needs a case there, or this
    // line would use a null pointer.
    carried->embedded->addRecipient(1, "Bob Forwarder", "bob@example.com");
    carried->set(pf::i32(0x370B, 1));
    outer.addAttachment("after.bin", kCarriedFile, "application/octet-stream").set(pf::i32(0x370B, 2));
    return outer.nid;
}

// The result is still owned by the outer message and is valid only as long as that one. Null means
// that nothing is embedded.
pst_msg_handler *carriedIn(pst_msg_handler *outer)
{
    for (uint32_t i = 0; i < outer->attachment_count; ++i)
        if (outer->attachments[i]->embedded)
            return outer->attachments[i]->embedded;
    return nullptr;
}

} // namespace

// The whole text of a message carrying another keeps the carried one, signed and encrypted ones
// as stored: the fetch of the whole message, the streamed text and the length-only assembly agree,
// the sections of the carried message resolve, and Python reads the carried message back.
TEST(Rfc822Carried, TheWholeMessageKeepsTheCarriedOne)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const Carried kinds[] = {Carried::Plain, Carried::Signed, Carried::Opaque};
    std::vector<uint32_t> nids;
    for (Carried kind : kinds)
        nids.push_back(addCarrier(inbox, kind));
    Pst pst = writeAndOpen(store, "rfc822-carried.pst");
    ASSERT_TRUE(pst);
    Checker checker("carried");
    for (size_t k = 0; k < std::size(kinds); ++k) {
        const Carried kind = kinds[k];
        SCOPED_TRACE(nameOf(kind));
        Msg outer = load(pst, nids[k]);
        ASSERT_TRUE(outer);
        ASSERT_EQ(outer->structure, PST_MIME_MIXED);
        pst_msg_handler *inner = carriedIn(outer.get());
        ASSERT_NE(inner, nullptr);
        // This list and the list of content types further down are indexed by k, so both must keep
        // the order of kinds.
        const uint8_t structure[] = {PST_MIME_SINGLE, PST_MIME_SIGNED, PST_MIME_PKCS7};
        ASSERT_EQ(inner->structure, structure[k]);

        // The carried message is written as one of its kind is written on its own, between the
        // outer message's body and the file.
        const std::string innerText = emlText(inner);
        ASSERT_FALSE(innerText.empty());
        EXPECT_EQ(whole(inner), innerText);
        const std::string text = whole(outer.get());
        ASSERT_FALSE(text.empty());
        const std::string mixed = outer->mixed_boundary;
        // The search covers the part's header, the complete inner text and the delimiter after it,
        // so nothing can be missing or added between them.
        const size_t at =
            text.find("Content-Type: message/rfc822\r\n\r\n" + innerText + "\r\n--" + mixed + "\r\n");
        EXPECT_NE(at, std::string::npos) << text;
        EXPECT_LT(text.find("My own words."), at);
        EXPECT_GT(text.find("name=\"after.bin\""), at);
        if (kind == Carried::Signed) {
            // The signed part, byte for byte, so that its signature still verifies.
            const std::string entity = kSignedEntity;
            // Compares from the first delimiter on. The lines before the empty line are header
            // fields, which in the assembled text follow the other fields of the message, so the
            // entity need not appear there in one piece.
            EXPECT_NE(text.find(entity.substr(entity.find("\r\n\r\n") + 4)), std::string::npos);
        }
        if (kind == Carried::Opaque) {
            const pf::Bytes blob = pkcs7Enveloped();
            pst_data src{};
            src.bytes = const_cast<uint8_t *>(blob.data());
            src.length = uint32_t(blob.size());
            EXPECT_NE(text.find(str(pst_base64_encode(src))), std::string::npos);
        }

        // Streamed, the same bytes; loaded without the attachments' data, the same length.
        char *buf = nullptr;
        size_t n = 0;
        FILE *f = open_memstream(&buf, &n);
        ASSERT_NE(f, nullptr);
        const int64_t written = pst_msg_write_rfc822(outer.get(), f);
        fclose(f);
        EXPECT_EQ(std::string(buf, n), text);
        EXPECT_EQ(written, int64_t(text.size()));
        free(buf);
        Msg sizes = load(pst, nids[k], PST_LOAD_ALL);
        ASSERT_TRUE(sizes);
        pst_data length = pst_msg_fetch(sizes.get(), "", PST_FETCH_RFC822, nullptr);
        EXPECT_EQ(length.bytes, nullptr);
        EXPECT_EQ(length.length, text.size());

        // Section 2 is the carried message, 2.1 its body (signed or PKCS #7: the stored content
        // under its own header lines), 3 the file.
        EXPECT_EQ(pst_msg_find_section(outer.get(), "2")->kind, PST_PART_EMBEDDED);
        EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_BODY, nullptr)), innerText);
        EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_HEADER, nullptr)),
                  str(pst_msg_header(inner, PST_FETCH_HEADER, nullptr)));
        EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2", PST_FETCH_MIME, nullptr)),
                  "Content-Type: message/rfc822\r\n\r\n");
        pst_msg_part *body = pst_msg_find_section(outer.get(), "2.1");
        ASSERT_NE(body, nullptr);
        EXPECT_EQ(body->kind, PST_PART_BODY);
        // The part must point to the very same inner message, not to the outer one whose section
        // was asked for.
        EXPECT_EQ(body->message, inner);
        EXPECT_EQ(str(pst_msg_fetch(outer.get(), "2.1", PST_FETCH_BODY, nullptr)),
                  std::string((const char *)inner->body.bytes, inner->body.length));
        const std::string mime = str(pst_msg_fetch(outer.get(), "2.1", PST_FETCH_MIME, nullptr));
        const char *type[] = {"Content-Type: text/plain;", "Content-Type: multipart/signed;",
                              "Content-Type: application/pkcs7-mime;"};
        EXPECT_EQ(mime.rfind(type[k], 0), 0u) << mime;
        EXPECT_EQ(mime.substr(mime.size() - 4), "\r\n\r\n");
        const std::string partText = mime + str(pst_msg_fetch(outer.get(), "2.1", PST_FETCH_BODY, nullptr));
        // Compares the end of the inner text with the part. The min keeps the subtraction from
        // wrapping around when the part is longer than the text; the comparison then fails as an
        // ordinary mismatch.
        EXPECT_EQ(innerText.substr(innerText.size() - std::min(innerText.size(), partText.size())), partText)
            << "the part's header and body end the carried message";
        // The attachment that holds the signed or encrypted content is already the body "2.1", so
        // it must not appear a second time as "2.2".
        EXPECT_EQ(pst_msg_find_section(outer.get(), "2.2"), nullptr);
        std::string file = str(pst_msg_fetch(outer.get(), "3", PST_FETCH_BODY, nullptr));
        pst_data src{};
        src.bytes = (uint8_t *)file.data();
        src.length = uint32_t(file.size());
        EXPECT_EQ(str(pst_base64_decode(src)), std::string(kCarriedFile.begin(), kCarriedFile.end()));
        // The structure names the carried message with the length of its text.
        const std::string structureText = str(pst_msg_bodystructure(outer.get(), 0));
        // A message/rfc822 part in the BODYSTRUCTURE states its size in bytes, which must be the
        // length of the text a fetch of the part returns.
        EXPECT_NE(structureText.find(" \"7BIT\" " + std::to_string(innerText.size()) + " "),
                  std::string::npos)
            << structureText;

        checker.add(outer.get(), true);
    }
    checker.run();
}

// A signed or encrypted message on its own is written as it always was (the golden texts were
// made before a carried one had a text): the whole text, and what pstdump --eml writes, equal the
// header followed by the stored content; it still has no text after its header of its own.
TEST(Rfc822Carried, TopLevelSignedAndOpaqueMessagesAreWrittenAsBefore)
{
    Pst pst = openFixture();
    const Fixture &fx = fixture();
    // These are the same golden files as in Rfc822Golden.Messages, compared here with the whole
    // fetch and with the output of the program.
    const std::pair<const char *, uint32_t> cases[] = {
        {"signed.eml", fx.signedMsg}, {"opaque.eml", fx.opaque}, {"opaque-content.eml", fx.opaqueContent}};
    for (const auto &[file, nid] : cases) {
        SCOPED_TRACE(file);
        Msg m = load(pst, nid);
        ASSERT_TRUE(m);
        expectGolden(file, whole(m.get()));
        pst_data t = pst_msg_fetch(m.get(), "", PST_FETCH_TEXT, nullptr);
        EXPECT_EQ(t.bytes, nullptr);
        EXPECT_EQ(t.length, 0u);
        // Runs the built pstdump from the build folder, so the program has to be there when the
        // test runs. The nid is passed in decimal.
        const std::string cmd = std::string(PSTSTRELL_BINARY_DIR) + "/bin/pstdump --eml " +
                                std::to_string(nid) + " '" + fixture().path + "'";
        int status;
        const std::string out = commandOutput(cmd, &status);
        EXPECT_EQ(status, 0);
        expectGolden(file, out);
    }
}

// Carried messages nest no deeper than the loader goes: a signed message at the deepest level
// allowed is written and addressed by its section; one level deeper it is left out, and the
// messages around it are still written.
TEST(Rfc822Carried, NestingStaysCapped)
{
    // Runs once at the limit and once just past it, so the cap may be neither too low nor too
    // high.
    for (int depth : {int(PST_MSG_MAX_DEPTH), int(PST_MSG_MAX_DEPTH) + 1}) {
        SCOPED_TRACE(depth);
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        pf::Message &outer = pf::mail::plain(inbox, "Level 0", "level 0");
        pf::Message *level = &outer;
        // Adds depth - 1 plain levels, each inside the one before, and the signed message then
        // forms level number depth. With a depth of 3 there are two plain levels and the signed
        // message is the third.
        for (int d = 1; d < depth; ++d) {
            pf::Attachment &a = level->addEmbedded("Level " + std::to_string(d));
            a.embedded->set(pf::text(0x1000, "level " + std::to_string(d)));
            level = a.embedded.get();
        }
        pf::mail::forwardedSmimeSigned(*level, "Deepest", kSignedEntity);
        Pst pst = writeAndOpen(store, "rfc822-carried-depth-" + std::to_string(depth) + ".pst");
        ASSERT_TRUE(pst);
        Msg m = load(pst, outer.nid);
        ASSERT_TRUE(m);
        const std::string text = whole(m.get());
        ASSERT_FALSE(text.empty());
        const bool kept = depth <= PST_MSG_MAX_DEPTH;
        EXPECT_EQ(text.find("Subject: Deepest\r\n") != std::string::npos, kept);
        EXPECT_EQ(text.find("Signed text\r\n") != std::string::npos, kept);
        size_t carried = 0;
        for (size_t at = text.find("Content-Type: message/rfc822"); at != std::string::npos;
             at = text.find("Content-Type: message/rfc822", at + 1))
            ++carried;
        // At the limit every level is counted, the signed one included. One level deeper only the
        // plain levels remain, which again makes PST_MSG_MAX_DEPTH.
        EXPECT_EQ(carried, size_t(std::min(depth, int(PST_MSG_MAX_DEPTH))));
        std::string section = "2";
        for (int d = 1; d < depth; ++d)
            section += ".2";
        pst_msg_part *deepest = pst_msg_find_section(m.get(), section.c_str());
        EXPECT_EQ(deepest != nullptr, kept);
        if (kept) {
            ASSERT_NE(deepest->message, nullptr);
            EXPECT_EQ(deepest->message->depth, PST_MSG_MAX_DEPTH);
            EXPECT_EQ(str(pst_msg_fetch(m.get(), (section + ".1").c_str(), PST_FETCH_BODY, nullptr)),
                      std::string((const char *)deepest->message->body.bytes, deepest->message->body.length));
        }
    }
}

// Whether two loads of one message opened the same attachments with data of the same lengths,
// down through embedded messages (damage can make an attachment open without its data only).
bool sameShape(const pst_msg_handler *a, const pst_msg_handler *b, int depth)
{
    // The depth limit bounds the recursion. Beyond it the answer is false, which only means that
    // the caller leaves out its length comparison.
    if (a->attachment_count != b->attachment_count || a->structure != b->structure || depth > 32)
        return false;
    for (uint32_t i = 0; i < a->attachment_count; ++i) {
        const pst_attachment_handler *x = a->attachments[i], *y = b->attachments[i];
        // The double use of ! compares whether both pointers are set or both are null, not where
        // they point.
        if (x->data.length != y->data.length || !x->embedded != !y->embedded ||
            x->inline_class != y->inline_class)
            return false;
        if (x->embedded && !sameShape(x->embedded, y->embedded, depth + 1))
            return false;
    }
    return true;
}

// Damaged files: random bytes in the decoded data of random blocks (CRCs fixed, so the readers go
// deep). Every message that still loads assembles without crashing, the streamed text equals the
// fetched one, and the length-only assembly of a message still equals its text length whenever
// both loads see the same attachments.
TEST(Rfc822Damage, RandomBlockDamage)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &html = pf::mail::plain(inbox, "Pic", "x", "Alice", "alice@example.com");
    pf::mail::setHtml(html, "<html><body><img src=\"cid:img1\"/></body></html>");
    html.addAttachment("a.png", pngBytes(), "image/png").set(pf::text(0x3712, "img1"));
    html.addAttachment("b.pdf", pdfBytes(), "application/pdf");
    pf::Message &outer = pf::mail::plain(inbox, "Fwd", "see", "Alice", "alice@example.com");
    pf::Attachment &emb = outer.addEmbedded("Inner");
    emb.embedded->set(pf::text(0x001A, "IPM.Note"));
    emb.embedded->set(pf::text(0x0037, "Inner"));
    emb.embedded->set(pf::text(0x1000, "in"));
    emb.embedded->addAttachment("n.txt", bytesOf("n"), "text/plain");
    pf::mail::smimeSigned(inbox, "Signed", kSignedEntity);
    pf::mail::smimeOpaque(inbox, "Opaque", pkcs7WithContent("Content-Type: text/plain\r\n\r\nx\r\n"));
    // The intact image is built once and copied for each round, so damage does not add up from
    // round to round.
    const pf::Image clean = store.build(pf::Knobs{});
    std::vector<uint32_t> nids;
    for (const auto &m : inbox.messages)
        nids.push_back(m->nid);

    // A fixed seed gives the same damage on each run with the same C library, so a failing round
    // can be repeated.
    srand(7);
    const std::string path = testing::TempDir() + "rfc822-damage.pst";
    int loaded = 0;
    for (int round = 0; round < 150; ++round) {
        pf::Image img = clean;
        for (int k = 0; k < 3; ++k) {
            const pf::BlockInfo &b = img.blocks[size_t(rand()) % img.blocks.size()];
            // Passes over internal blocks and empty ones, so a round may make fewer than three
            // changes. The test for a size of zero also protects the remainder by b.cb below.
            if (b.internal || b.cb == 0)
                continue;
            const uint32_t at = uint32_t(rand()) % b.cb;
            // One to eight bytes, cut at the end of the block. In a block of 10 bytes with a start
            // at 7, at most three are written.
            pf::Bytes junk(std::min<size_t>(1 + size_t(rand()) % 8, b.cb - at));
            for (uint8_t &x : junk)
                x = uint8_t(rand());
            img.patchBlock(b.bid, at, junk, true);
        }
        ASSERT_TRUE(img.writeFile(path));
        Pst pst(pst_open(path.c_str()));
        // Damage may make the file or a single message unreadable, which is an accepted outcome.
        // Only what does open is examined.
        if (!pst)
            continue;
        for (uint32_t nid : nids) {
            Msg m(pst_msg_open(pst.get(), nid, 0, PST_LOAD_ALL_DATA));
            if (!m)
                continue;
            ++loaded;
            std::string text = whole(m.get());
            char *buf = nullptr;
            size_t n = 0;
            FILE *f = open_memstream(&buf, &n);
            int64_t w = pst_msg_write_rfc822(m.get(), f);
            fclose(f);
            EXPECT_EQ(std::string(buf, n), text);
            // When no text can be made, the stream returns a negative number and the fetch an
            // empty text. Both then count as length 0.
            EXPECT_EQ(w < 0 ? 0 : w, (int64_t)text.size());
            free(buf);
            // The results of these calls are not compared. They run so that a crash on damaged
            // data shows up, and their buffers are released at once.
            free(pst_msg_bodystructure(m.get(), PST_BODYSTRUCTURE_EXTENDED));
            free(pst_msg_envelope(m.get()));
            free(pst_dump_fetch(m.get()));
            // Goes through every fetch code on sections that may or may not exist. pst_data_free
            // wants an address, so each result is put into a short-lived heap object that lasts
            // until the end of the statement.
            for (const char *s : {"1", "1.1", "1.2", "2", "2.1", "2.2", "3", "3.1"})
                for (uint16_t what = 1; what <= 7; ++what)
                    pst_data_free(std::make_unique<pst_data>(pst_msg_fetch(m.get(), s, what, nullptr)).get());
            for (uint16_t row = 0; row < m->row_count; ++row) {
                pst_attachment_handler *a = pst_attachment_open_smime(m.get(), row, 0, 1);
                pst_attachment_free(&a);
            }
            Msg sizes(pst_msg_open(pst.get(), nid, 0, PST_LOAD_ALL));
            // The two loads may differ on damaged data, for example when an attachment opens but
            // its data does not. Lengths are compared only when both saw the same attachments.
            if (sizes && !text.empty() && sameShape(m.get(), sizes.get(), 0)) {
                pst_data len = pst_msg_fetch(sizes.get(), "", PST_FETCH_RFC822, nullptr);
                EXPECT_EQ(len.bytes, nullptr);
                EXPECT_EQ(len.length, text.size()) << "round " << round << " nid " << nid;
            }
        }
    }
    // Of at most 600 loads, four messages in 150 rounds, more than 100 must succeed. Otherwise the
    // damage was so heavy that the checks above hardly ran.
    EXPECT_GT(loaded, 100);
}

// With an inline image beside ten other attachments, the attachments are sections "2" to "11":
// sections that begin with "1" but are not "1.n" name top-level parts too.
TEST(Rfc822Sections, TwoDigitSectionsBesideRelated)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Many", "x");
    pf::mail::setHtml(m, "<html><body><img src=\"cid:img1\"/></body></html>");
    m.addAttachment("a.png", pngBytes(), "image/png").set(pf::text(0x3712, "img1"));
    // The rising positions keep the files in the order they were added, so file number i is
    // section i + 2: f0.txt is "2" and f9.txt is "11".
    for (int i = 0; i < 10; ++i)
        m.addAttachment("f" + std::to_string(i) + ".txt", bytesOf("file " + std::to_string(i)), "text/plain")
            .set(pf::i32(0x370B, 10 + i));
    const std::string path = testing::TempDir() + "rfc822-sections.pst";
    ASSERT_TRUE(store.writeFile(path, pf::Knobs{}));
    Pst pst(pst_open(path.c_str()));
    ASSERT_TRUE(pst);
    Msg msg = load(pst, m.nid);
    ASSERT_TRUE(msg);
    ASSERT_EQ(msg->structure, PST_MIME_MIXED_RELATED);
    for (int i = 0; i < 10; ++i) {
        const std::string section = std::to_string(i + 2);
        SCOPED_TRACE(section);
        pst_msg_part *p = pst_msg_find_section(msg.get(), section.c_str());
        ASSERT_NE(p, nullptr);
        ASSERT_NE(p->attachment, nullptr);
        EXPECT_EQ(std::string(p->attachment->filename), "f" + std::to_string(i) + ".txt");
    }
    // One past the last attachment: there is no such part.
    EXPECT_EQ(pst_msg_find_section(msg.get(), "12"), nullptr);
    EXPECT_EQ(pst_msg_find_section(msg.get(), "1.2")->kind, PST_PART_INLINE);
    EXPECT_EQ(pst_msg_find_section(msg.get(), "10.1"), nullptr);
    // A number of 300 digits fits no integer type. The section must count as not found and not
    // wrap around to some existing part.
    EXPECT_EQ(pst_msg_find_section(msg.get(), std::string(300, '1').c_str()), nullptr);
}
