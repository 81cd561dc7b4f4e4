// PSTMessageFullTest.cpp: opened messages: the body-format choice over a table of orders and
// stored formats, the attributed bodies, attachment sizes and names, attachments saved
// byte-identical to what `pstdump --eml` carries (writer and real files), hostile attachment
// names, two saves within one hundredth of a second, an embedded message without text, the EML
// of every kind of mail read back with Python's email package, and replies and forwards handed
// to the three mail programs, which are recording scripts (RecordingPrograms.h, the whole PATH)
// that write their argument vectors to a file: nothing real is started.
#include "PSTMessageFull.h"

#include "Alerts.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "Log.h"
#include "ModelTestSupport.h"
#include "PSTClass.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "RecordingPrograms.h"
#include "UserDefaults.h"
#include "UsEnglishDefaults.h"

#include "pst_message_short.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace pf = pstfixture;
using modeltest::openFile;
using modeltest::writeStore;

namespace
{

using recording::installScript;
using recording::recordedArguments;
using recording::removeScripts;

// ---- Python's email package reads what we write ----

// Prints JSON of the RFC 822 file argv[1]: its header fields, the text of its first text/plain
// part, and per attachment part its file name, type and the SHA-256 of its decoded bytes
// (message/rfc822 parts: the inner subject and content type instead).
const char *const kReadEml = R"PY(
import email, email.policy, hashlib, json, sys
with open(sys.argv[1], 'rb') as f:
    m = email.message_from_binary_file(f, policy=email.policy.default)
out = {'subject': str(m['subject'] or ''), 'from': str(m['from'] or ''), 'to': str(m['to'] or ''),
       'cc': str(m['cc'] or ''), 'date': str(m['date'] or ''), 'type': m.get_content_type(),
       'defects': len(m.defects), 'text': None, 'parts': []}
body = m.get_body(preferencelist=('plain',))
if body is not None:
    out['text'] = body.get_content()
for part in m.walk():
    if part.get_content_type() == 'message/rfc822':
        inner = part.get_payload()[0]
        out['parts'].append({'name': part.get_filename() or '', 'type': 'message/rfc822',
                             'subject': str(inner['subject'] or ''), 'inner_type': inner.get_content_type()})
    elif part.get_filename():
        data = part.get_payload(decode=True) or b''
        out['parts'].append({'name': part.get_filename(), 'type': part.get_content_type(),
                             'sha256': hashlib.sha256(data).hexdigest()})
print(json.dumps(out))
)PY";

// Runs the script above in a python3 process and parses the JSON it prints. A failed run is
// recorded as a test failure and gives an empty object, so a caller's later lookups read as empty
// strings, zeros and empty arrays instead of stopping the test.
QJsonObject readEml(const QString &path)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QString::fromUtf8(kReadEml), path});
    // waitForFinished answers false both when the interpreter cannot be started and when it is
    // still running after two minutes. The exit code covers a script that started but ended with a
    // Python exception.
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        ADD_FAILURE() << "python: " << p.readAllStandardError().toStdString();
        return {};
    }
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Wraps bytes held in memory in a temporary file, because the script reads from a path. Empty
// bytes still parse, as a message with no subject and no parts.
QJsonObject readEmlBytes(const QByteArray &text)
{
    // The folder is deleted when this object goes out of scope, so the Python process has to be
    // finished by then. It is, since readEml waits for it before returning.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("m.eml"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(text);
    // QFile buffers its writes. Without the close, the Python process could read a file whose last
    // bytes are not on disk yet.
    f.close();
    return readEml(path);
}

// The RFC 822 text `pstdump --eml` writes for a message.
QByteArray pstdumpEml(const QString &pst, uint32_t nid)
{
    QProcess p;
    p.start(QStringLiteral(PSTSTRELL_BINARY_DIR) + QStringLiteral("/bin/pstdump"),
            {QStringLiteral("--eml"), QString::number(nid), pst});
    // A failed run gives empty bytes without recording a failure here. It surfaces in
    // expectSavedLikePstdump, where a saved name such as report.pdf is then not found among the
    // dumped parts.
    if (!p.waitForFinished(120000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput();
}

// Gives the digest in lowercase hexadecimal, the same form as hexdigest() in the Python script, so
// the two can be compared as strings. A file that cannot be opened gives a null string, which
// equals no digest.
QString sha256Of(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
}

// ---- the fixture: one store with every kind of mail ----

const char kSignedEntity[] = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                             "micalg=sha-256; boundary=\"sig\"\r\n\r\n"
                             "--sig\r\nContent-Type: text/plain\r\n\r\nSigned text\r\n"
                             "--sig\r\nContent-Type: application/pkcs7-signature; name=smime.p7s\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--sig--\r\n";

// Makes a repeatable pattern that does not simply recur every 256 bytes. Byte 0 is 0 and byte 256
// is (7936 + 1) & 0xFF = 1, so each following block of 256 is shifted by one and a lost or
// repeated block changes the hash. A shorter result is a prefix of a longer one.
pf::Bytes binaryData(int n)
{
    pf::Bytes b;
    for (int i = 0; i < n; ++i)
        b.push_back(uint8_t((i * 31 + i / 256) & 0xFF));
    return b;
}

// Path of the written store and the node ids of its folder and messages. Tests keep ids and reopen
// the messages from the file, since the builder objects exist only while the store is being made.
struct Fixture {
    QString path;
    uint32_t inbox = 0;
    uint32_t plain = 0, html = 0, rtf = 0, signedMsg = 0, opaque = 0, hostile = 0, noText = 0, signedNul = 0,
             noSender = 0;
    // Body-format records: native 1/2/3, none with in-sync 0, none without in-sync, contact, list.
    uint32_t native1 = 0, native2 = 0, native3 = 0, inSync0 = 0, noNative = 0, contact = 0, list = 0;
};

// Builds the store at the first call and hands out the same one afterwards, so the tests of this
// process share a single file. A test that needs other mail writes a store of its own rather than
// adding to this one, because rows and counts here are checked exactly.
const Fixture &fixture()
{
    static const Fixture fx = [] {
        Fixture f;
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        f.inbox = inbox.nid;

        // The order in which the attachments are added below is the row order the tests rely on:
        // row 0 is report.pdf, row 1 notes.txt, row 2 the embedded message and row 3 the unnamed
        // one.
        pf::Message &plain =
            pf::mail::plain(inbox, "Plain", "Hello\r\nsecond line\r\n", "Ann Sender", "ann@example.com");
        plain.addRecipient(PST_RECIPIENT_TO, "Bob", "bob@example.com");
        // This recipient has only an Exchange directory path and no SMTP address. It counts among
        // the To addresses of the opened message, but a reply to all has to leave it out.
        plain.addRecipient(PST_RECIPIENT_TO, "Exchange User", "/o=Org/ou=Site/cn=Recipients/cn=ex", "EX");
        plain.addRecipient(PST_RECIPIENT_CC, "Carl", "carl@example.com");
        plain.addRecipient(PST_RECIPIENT_BCC, "Dan", "dan@example.com");
        plain.addAttachment("report.pdf", binaryData(3000), "application/pdf");
        plain.addAttachment("notes.txt", pf::Bytes{'n', 'o', 't', 'e', '\n'}, "text/plain");
        // The embedded message has a body and an attachment of its own, so a test can tell whether
        // saving it keeps its whole content or just its header and text.
        pf::Attachment &emb = plain.addEmbedded("Inner subject");
        emb.embedded->set(pf::text(0x1000, "Inner body"));
        emb.embedded->addAttachment("inner.bin", binaryData(100), "application/octet-stream");
        // Built by hand without a name, for the case in which the saved file and the name lookup
        // both fall back to "noname".
        pf::Attachment &unnamed = plain.addRawAttachment();
        unnamed.set(pf::i32(0x3705, 1));
        unnamed.set(pf::i32(0x0E20, 3));
        unnamed.set(pf::binary(0x3701, pf::Bytes{1, 2, 3}));
        f.plain = plain.nid;

        // Holds an HTML and a plain body, so the preference decides which one is shown, and no
        // RTF, so asking for RTF gives the explanation text. It also has no attachments and serves
        // as the empty case of the attachment tests.
        pf::Message &html = pf::mail::plain(inbox, "HTML", "plain fallback");
        pf::mail::setHtml(html, "<html><body><p>Hello <b>HTML</b></p></body></html>");
        f.html = html.nid;

        // Counterpart of the HTML message: RTF and plain text but no HTML. The format table also
        // uses it as the record whose RTF-in-sync flag is true.
        pf::Message &rtf = pf::mail::plain(inbox, "RTF", "plain fallback");
        pf::mail::setRtf(rtf, "{\\rtf1\\ansi\\deff0 {\\fonttbl {\\f0 Times;}}\\f0 Hello {\\b RTF}\\par}");
        f.rtf = rtf.nid;

        f.signedMsg = pf::mail::smimeSigned(inbox, "Signed", kSignedEntity).nid;
        f.opaque = pf::mail::smimeOpaque(inbox, "Secret", pf::Bytes{0x30, 0x03, 0x02, 0x01, 0x00}).nid;

        // Attachment names a hostile sender could choose.
        pf::Message &hostile = pf::mail::plain(inbox, "Names", "Body");
        // The names cover path separators, control characters, the two directory entries, a
        // leading dash, a script suffix, a duplicate and shell characters. The last one starts
        // with U+202E, the right-to-left override, which makes "gpj.exe" display as if it ended in
        // "jpg".
        for (const char *name : {"../../../../etc/passwd", "/tmp/absolute.txt", "a\nb\rc\td.txt", ".", "..",
                                 "-rf", "run.sh", "same.txt", "same.txt", "~user*?.txt",
                                 "\xE2\x80\xAE"
                                 "gpj.exe"})
            hostile.addAttachment(name, pf::Bytes{'x'}, "application/octet-stream");
        // The name is 304 bytes long, above the 255 bytes the test allows, so saving has to
        // shorten it.
        hostile.addAttachment(std::string(300, 'L') + ".txt", pf::Bytes{'y'});
        f.hostile = hostile.nid;

        // An embedded message whose RFC 822 text cannot be made: a signed message without its
        // signed content.
        pf::Message &noText = pf::mail::plain(inbox, "Holder", "Body");
        // Row 0 of the holder is the message that cannot be saved, row 1 is fine.txt and row 2 the
        // signed message that can. The failing row comes first so that a test can see the later
        // rows still being saved.
        pf::Attachment &broken = noText.addEmbedded("Broken");
        broken.embedded->set(pf::text(0x001A, "IPM.Note.SMIME.MultipartSigned"));
        broken.embedded->addAttachment("smime.p7m", pf::Bytes{}, "multipart/signed");
        noText.addAttachment("fine.txt", pf::Bytes{'o', 'k'});
        // ... beside a signed message that has its content: saved as its header and that content.
        pf::Attachment &signedInner = noText.addEmbedded("Signed inner");
        signedInner.embedded->set(pf::text(0x001A, "IPM.Note.SMIME.MultipartSigned"));
        // The "- 1" leaves out the terminating NUL of the character array. With it the stored
        // entity would end in a zero byte that is not part of the signed content.
        pf::Attachment &entity = signedInner.embedded->addAttachment(
            "smime.p7m", pf::Bytes(kSignedEntity, kSignedEntity + sizeof kSignedEntity - 1),
            "multipart/signed");
        // Saving is expected to find the signed content although the entity attachment lacks these
        // three properties.
        for (uint16_t id : {0x3704, 0x3707, 0x3001})
            entity.remove(id);
        f.noText = noText.nid;

        // Signed content is written as stored, NUL bytes included.
        std::string nulEntity(kSignedEntity, sizeof kSignedEntity - 1);
        // The length 12 has to be given, because a string made from the bare literal would end at
        // its first NUL after "Sig". The new text has 3 + 1 + 3 + 1 + 4 bytes, and without its two
        // NULs it reads "Signedtext", which is what the EML test looks for.
        nulEntity.replace(nulEntity.find("Signed text"), 11, std::string("Sig\0ned\0text", 12));
        f.signedNul = pf::mail::smimeSigned(inbox, "Signed with NULs", nulEntity).nid;
        // Has one recipient but no subject, sender or body. It is the message without body
        // information for the format test and the most meagre one for the EML test.
        pf::Message &noSender = inbox.addMessage("IPM.Note");
        noSender.addRecipient(PST_RECIPIENT_TO, "Bob", "bob@example.com");
        f.noSender = noSender.nid;

        // Three bodies and, when given, one property that chooses among them.
        const auto bodies = [&](const char *subject, std::optional<pf::Property> chooser) {
            // The three bodies are the same kind in every record made here, so a difference in the
            // chosen format can come only from the chooser property.
            pf::Message &m = pf::mail::plain(inbox, subject, "plain");
            pf::mail::setHtml(m, "<p>html</p>");
            // The RTF is set as a bare property and not through setRtf. The table counts the
            // setRtf message as in-sync, whereas these records must carry no chooser other than
            // the one passed in.
            m.set(pf::binary(0x1009, pf::compressRtf("{\\rtf1 rtf}")));
            // With no chooser the record has neither a native format nor an in-sync flag, which is
            // the case noNative stands for.
            if (chooser)
                m.set(*chooser);
            return m.nid;
        };
        f.native1 = bodies("n1", pf::i32(0x1016, 1));
        f.native2 = bodies("n2", pf::i32(0x1016, 2));
        f.native3 = bodies("n3", pf::i32(0x1016, 3));
        f.inSync0 = bodies("s0", pf::boolean(0x0E1F, false));
        f.noNative = bodies("none", std::nullopt);
        f.contact = pf::contact(inbox, pf::ContactSpec{}).nid;
        f.list = pf::distList(inbox, "Team", {}, {}).nid;
        // The file is written last, once the messages are complete; the ids noted along the way
        // are then looked up in it.
        f.path = writeStore(store, QStringLiteral("full"));
        return f;
    }();
    return fx;
}

// Opens message `nid` of the fixture (or `path`) as the viewer does: from its summary, listed in
// its folder.
struct Opened {
    // The open file is kept beside the message objects, so a test can reach the store's handler
    // through it for as long as it holds the struct.
    PSTFile::Ptr file;
    PSTMessage::Ptr message;
    PSTMessageFull::Ptr full;
};

Opened openMessage(uint32_t nid, const QString &path = QString())
{
    Opened o;
    // An empty path selects the shared fixture; tests with their own store or a real file pass
    // theirs.
    o.file = openFile(path.isEmpty() ? fixture().path : path);
    // A file that does not open gives null message pointers, which is why tests check `full`
    // before they use it.
    if (!o.file)
        return o;
    pst_handler *pst = o.file->_file()->pst();
    // The parent folder is looked up in the store, so the caller needs only the message's node id.
    const uint32_t folderNid = PSTClass::parentNidOnPst(pst, nid);
    const PstFolderPtr record = PSTClass::openFolderFromPst(pst, folderNid);
    const PSTMessageFolder::Ptr folder =
        PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, folderNid, o.file);
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(pst, nid, 0);
    o.message = PSTMessage::initWithPSTMessageFolder(folder, summary.get());
    // The opened message is made from the listed one and not straight from the store, the same two
    // steps a user's click goes through.
    o.full = PSTMessageFull::initWithPSTMessage(o.message);
    return o;
}

// Hidden entries have to be included: a saved name such as ".._.._.._.._etc_passwd" begins with a
// dot and would otherwise drop out of the counts. Folders are not listed, and a folder that does
// not exist gives an empty list.
QStringList filesIn(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

// ---- bodies ----

TEST(PSTMessageFull, BodyFormatChoiceTable)
{
    // The table separates the two inputs of the choice. The native format, the in-sync flag and
    // the item class come from the stored record, while the presence of each body is simulated by
    // the callback, so one record can play a message with or without a given body.
    const Fixture &fx = fixture();
    const QByteArray some("x"), none;
    const struct Case {
        uint32_t nid;
        int64_t order;
        // The flags say which bodies the callback will offer, in the order plain, RTF, HTML. Order
        // 7, for instance, can be traced through the rows: with all three present HTML wins,
        // without HTML it is RTF, and with plain text alone it is plain.
        bool plain, rtf, html;
        int expected;
    } cases[] = {
        // Order 1 follows the native format: plain -> order 2, RTF -> 5, HTML -> 7.
        {fx.native1, 1, true, true, true, PSTMessageFull::Plain},
        {fx.native1, 1, false, true, true, PSTMessageFull::Rtf}, // order 2 goes on with RTF
        {fx.native2, 1, true, true, true, PSTMessageFull::Rtf},
        {fx.native2, 1, true, false, true, PSTMessageFull::Html},
        {fx.native3, 1, true, true, true, PSTMessageFull::Html},
        {fx.native3, 1, true, true, false, PSTMessageFull::Rtf},
        // Without a native format: RTF-in-sync true -> 5, false or absent -> 7.
        {fx.rtf, 1, true, true, true, PSTMessageFull::Rtf},
        {fx.inSync0, 1, true, true, true, PSTMessageFull::Html},
        {fx.noNative, 1, true, true, true, PSTMessageFull::Html},
        {fx.noNative, 1, true, false, false, PSTMessageFull::Plain},
        // The fixed orders.
        {fx.noNative, 2, true, true, true, PSTMessageFull::Plain},
        {fx.noNative, 3, false, true, true, PSTMessageFull::Html},
        {fx.noNative, 4, true, true, true, PSTMessageFull::Rtf},
        {fx.noNative, 4, true, false, true, PSTMessageFull::Plain},
        {fx.noNative, 5, true, false, true, PSTMessageFull::Html},
        {fx.noNative, 6, true, true, false, PSTMessageFull::Plain},
        {fx.noNative, 7, true, true, false, PSTMessageFull::Rtf},
        {fx.noNative, 7, false, false, false, PSTMessageFull::NoBody},
        // A corrupt preference.
        {fx.noNative, 0, true, true, true, PSTMessageFull::NoBody},
        {fx.noNative, 8, true, true, true, PSTMessageFull::NoBody},
        // Contacts and lists whatever their bodies.
        {fx.contact, 2, true, true, true, PSTMessageFull::ContactItem},
        {fx.contact, 0, false, false, false, PSTMessageFull::ContactItem},
        {fx.list, 7, true, true, true, PSTMessageFull::DistListItem},
    };
    const PSTFile::Ptr file = openFile(fx.path);
    ASSERT_TRUE(file);
    for (const Case &c : cases) {
        // Names the record and order of the row in a failure, since the rows share one expectation
        // line.
        SCOPED_TRACE(testing::Message() << std::hex << c.nid << std::dec << " order " << c.order);
        // Only the record's own properties matter here; what bodies it really holds is overridden
        // by the callback.
        const PstMsgPtr msg = PSTClass::openMessageFromPst(file->_file()->pst(), c.nid, 0, PST_LOAD_BODY);
        ASSERT_TRUE(msg);
        // Stands in for reading a body. A non-empty result means the body exists and a null one
        // makes bodyFor go on to the next format of its order.
        const auto read = [&](int format) {
            const bool present = format == PSTMessageFull::Plain ? c.plain
                                 : format == PSTMessageFull::Rtf ? c.rtf
                                                                 : c.html;
            return present ? some : none;
        };
        EXPECT_EQ(PSTMessageFull::bodyFor(msg.get(), c.order, read), c.expected);
    }
    // A null message gives no body even though the callback would offer every format.
    EXPECT_EQ(PSTMessageFull::bodyFor(nullptr, 2, [&](int) { return some; }), PSTMessageFull::NoBody);
}

// The message is opened once and the preference changed between calls, which shows that the order
// is looked up at each call and not fixed when the message is opened.
TEST(PSTMessageFull, BodiesInThePreferredFormat)
{
    const Fixture &fx = fixture();
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    const Opened html = openMessage(fx.html);
    ASSERT_TRUE(html.full);
    int format = 0;

    // Order 7 tries HTML first, so the body comes back with its own markup, and the attributed
    // form of it is reduced to the visible text.
    prefs->setBody_format_order(7);
    EXPECT_TRUE(html.full->bestBodyFoundFormat(&format).contains("<b>HTML</b>"));
    EXPECT_EQ(format, PSTMessageFull::Html);
    EXPECT_EQ(html.full->attributedBodyFoundType(&format).plainText(), QStringLiteral("Hello HTML"));

    // Order 2 tries plain text first, so the same message now answers with its other body.
    prefs->setBody_format_order(2);
    const QByteArray page = html.full->bestBodyFoundFormat(&format);
    EXPECT_EQ(format, PSTMessageFull::Plain);
    // Plain text is returned wrapped in an HTML page, so a caller can display the result the same
    // way whichever format was found. The reported format still says Plain.
    EXPECT_TRUE(page.startsWith("<html><head></head><body>")) << page.constData();
    EXPECT_TRUE(page.contains("plain fallback"));
    const AttributedString plain = html.full->attributedBodyFoundType(&format);
    EXPECT_EQ(plain.plainText(), QStringLiteral("plain fallback"));
    // A single run means the whole text has one style. The fixed-width font is what distinguishes
    // stored plain text from a rendered HTML body.
    ASSERT_EQ(plain.runs().size(), 1);
    EXPECT_EQ(plain.runs().first().style.fontFamily, QStringLiteral("Courier New"));
    EXPECT_EQ(plain.runs().first().style.pointSize, 12);

    // Forced formats, and the explanation when the item lacks one.
    EXPECT_EQ(html.full->attributedBodyForceType(PSTMessageFull::Rtf)->plainText(),
              QStringLiteral("This item does not contain an RTF body. Please select another format."));
    EXPECT_EQ(html.full->attributedBodyForceType(PSTMessageFull::Html)->plainText(),
              QStringLiteral("Hello HTML"));
    // A number that is no format gives no value at all, unlike a known format the item lacks,
    // which gives an explanatory text.
    EXPECT_EQ(html.full->attributedBodyForceType(3), std::nullopt);
    // The preference is still order 2 here, yet the older method answers with HTML: it goes for
    // the formatted body and does not follow the order.
    EXPECT_EQ(html.full->old_attributedBodyFoundType(&format)->plainText(), QStringLiteral("Hello HTML"));
    EXPECT_EQ(format, PSTMessageFull::Html);

    const Opened rtf = openMessage(fx.rtf);
    EXPECT_EQ(rtf.full->old_attributedBodyFoundType(&format)->plainText().trimmed(),
              QStringLiteral("Hello RTF"));
    EXPECT_EQ(format, PSTMessageFull::Rtf);
    EXPECT_EQ(rtf.full->attributedBodyForceType(PSTMessageFull::Html)->plainText(),
              QStringLiteral("This item does not contain an HTML body. Please select another format."));

    prefs->setBody_format_order(0); // reads as 1
    const Opened noBody = openMessage(fx.noSender);
    // The result is a null array and not just an empty one, paired with the NoBody format. The
    // attributed variant turns the same situation into a sentence for the reader.
    EXPECT_TRUE(noBody.full->bestBodyFoundFormat(&format).isNull());
    EXPECT_EQ(format, PSTMessageFull::NoBody);
    EXPECT_EQ(noBody.full->attributedBodyFoundType(&format).plainText(),
              QStringLiteral("This item does not contain body information."));
    EXPECT_EQ(noBody.full->attributedBodyFromPlainWithData(), std::nullopt);
    // The controller is shared by the whole process, so the order is put back to 1 for the tests
    // that run later.
    prefs->setBody_format_order(1);
}

// ---- addresses ----

// The item list makes its messages from folder rows, which carry only texts: the opened message
// still gives the sender and every recipient, exactly as one made from the summary record.
TEST(PSTMessageFull, AddressesOfAMessageListedFromARow)
{
    // This copy is made from the summary record and serves as the reference. The one made from a
    // folder row below has to match it.
    const Opened bySummary = openMessage(fixture().plain);
    ASSERT_TRUE(bySummary.full);
    pst_handler *pst = bySummary.file->_file()->pst();
    // The folder is opened with its items this time, because the rows are what the second message
    // is made from.
    const PstFolderPtr record = PSTClass::openFolderFromPst(pst, fixture().inbox, true, false);
    ASSERT_TRUE(record && record->items);
    const PSTMessageFolder::Ptr folder =
        PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, fixture().inbox, bySummary.file);
    PSTMessage::Ptr row;
    // Rows are searched by node id since their order in the folder is not assumed. The loop ends
    // at the first match.
    for (uint32_t i = 0; i < record->message_count && !row; ++i) {
        if (record->items[i].nid == fixture().plain)
            row = PSTMessage::initWithPSTMessageFolder(folder, record.get(), i);
    }
    ASSERT_TRUE(row);
    // Guards the premise of the test. If rows did carry address lists, the comparison below would
    // pass without the opened message having fetched anything.
    ASSERT_TRUE(row->from_PSTAddresses().isEmpty()) << "rows carry no address lists";
    const PSTMessageFull::Ptr full = PSTMessageFull::initWithPSTMessage(row);
    ASSERT_TRUE(full);

    // Joins name and address into one string, so that a single comparison covers both and a
    // failure prints them readably.
    const auto texts = [](const QList<PSTAddress> &list) {
        QStringList out;
        for (const PSTAddress &a : list)
            out << a.name() + u'|' + a.addr();
        return out;
    };
    EXPECT_EQ(texts(full->from_PSTAddresses()), QStringList{QStringLiteral("Ann Sender|ann@example.com")});
    // Bob and the Exchange user. The latter is listed here even though it has no SMTP form.
    EXPECT_EQ(texts(full->to_PSTAddresses()).size(), 2);
    EXPECT_EQ(texts(full->cc_PSTAddresses()), QStringList{QStringLiteral("Carl|carl@example.com")});
    EXPECT_EQ(texts(full->bcc_PSTAddresses()), QStringList{QStringLiteral("Dan|dan@example.com")});
    // Equality with the summary-made message is the real point; the literal values above make sure
    // the two are not merely both empty.
    EXPECT_EQ(texts(full->from_PSTAddresses()), texts(bySummary.full->from_PSTAddresses()));
    EXPECT_EQ(texts(full->to_PSTAddresses()), texts(bySummary.full->to_PSTAddresses()));
}

// ---- attachments ----

TEST(PSTMessageFull, SizesAndCounts)
{
    // The values sit on both sides of each change of unit. The unit is picked from the byte count
    // before rounding: 1048575 bytes is still below one megabyte, and 1023.999 KB rounded to one
    // decimal prints as "1024.0 KB".
    const std::pair<uint64_t, const char *> sizes[] = {
        {0, "0 bytes"},         {1023, "1023 bytes"}, {1024, "1.0 KB"},
        {1048575, "1024.0 KB"}, {1048576, "1.0 MB"},  {5u << 20, "5.0 MB"},
    };
    for (const auto &[bytes, text] : sizes)
        EXPECT_EQ(PSTMessageFull::sizeDescription(bytes), QString::fromUtf8(text)) << bytes;

    const Opened o = openMessage(fixture().plain);
    ASSERT_TRUE(o.full);
    EXPECT_EQ(o.full->totalAttachmentCount(), 4u);
    // The size part is built from the message's own total, so this checks the wording and the
    // count but not the sum itself.
    EXPECT_EQ(o.full->attachmentCountDescription(),
              QStringLiteral("4 Attachments, %1")
                  .arg(PSTMessageFull::sizeDescription(o.full->totalAttachmentSize())));
    const Opened one = openMessage(fixture().noText);
    EXPECT_TRUE(one.full->attachmentCountDescription().startsWith(QStringLiteral("3 Attachments, ")));
    const Opened none = openMessage(fixture().html);
    // The plural form starts at two or more as far as zero is concerned: no attachments is worded
    // "0 Attachment", in the singular.
    EXPECT_EQ(none.full->attachmentCountDescription(), QStringLiteral("0 Attachment, 0 bytes"));
}

TEST(PSTMessageFull, AttachmentNames)
{
    const Opened o = openMessage(fixture().plain);
    ASSERT_TRUE(o.full);
    const pst_msg_handler *m = o.full->msgHandler();
    ASSERT_EQ(m->row_count, 4);
    QStringList names;
    // Names are asked for by the node id of the row and not by its index, so the ids are taken
    // from the message handler in row order.
    for (uint32_t i = 0; i < m->row_count; ++i)
        names.append(o.full->nameForAttachmentNid(m->row_ids[i]));
    EXPECT_EQ(names, QStringList({QStringLiteral("report.pdf"), QStringLiteral("notes.txt"),
                                  QStringLiteral("message.eml"), QStringLiteral("noname")}));
    // An id that belongs to no attachment of the message gets the same fallback as an attachment
    // without a name.
    EXPECT_EQ(o.full->nameForAttachmentNid(0xDEAD), QStringLiteral("noname"));
}

// Compares the files saved for message `nid` of `pst` with the attachments of `pstdump --eml`.
void expectSavedLikePstdump(const QString &pst, uint32_t nid)
{
    // Names the file and message in failures, as the function is run for several messages of more
    // than one store.
    SCOPED_TRACE(testing::Message() << pst.toStdString() << " 0x" << std::hex << nid);
    const QJsonObject dumped = readEmlBytes(pstdumpEml(pst, nid));
    const Opened o = openMessage(nid, pst);
    ASSERT_TRUE(o.full);
    const QList<QUrl> saved = o.full->saveAllAttachments();
    // The files are looked at only when the counts agree. Fewer files than attachments would mean
    // a failed save, and with none at all the first() below would have nothing to return.
    ASSERT_EQ(qsizetype(saved.size()), qsizetype(o.full->totalAttachmentCount()));
    const QString folder = QFileInfo(saved.first().toLocalFile()).path();
    // Files saved together go into one new folder whose name starts with "atts-", directly inside
    // the common folder for temporary attachments.
    EXPECT_TRUE(QFileInfo(folder).fileName().startsWith(QStringLiteral("atts-")));
    EXPECT_EQ(QFileInfo(folder).path(), HelperClass::tempAttachmentsFolder().toLocalFile());

    // The map may hold more than the saved files: the Python walk also enters embedded messages,
    // so inner.bin appears here. The comparison therefore runs from the saved files to the dumped
    // ones and not the other way round.
    QMap<QString, QString> dumpedFiles; // name -> SHA-256
    // Embedded messages are matched by subject rather than by hash or file name.
    QStringList dumpedMessages, savedMessages;
    for (const QJsonValue &v : dumped.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        if (part.value(QStringLiteral("type")).toString() == u"message/rfc822")
            dumpedMessages.append(part.value(QStringLiteral("subject")).toString());
        else
            dumpedFiles.insert(part.value(QStringLiteral("name")).toString(),
                               part.value(QStringLiteral("sha256")).toString());
    }
    for (const QUrl &url : saved) {
        const QString path = url.toLocalFile();
        const QString name = QFileInfo(path).fileName();
        struct stat st;
        ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
        EXPECT_EQ(st.st_mode & 0111, 0u) << "never executable";
        // Several embedded messages in one folder cannot share one file name, so the test accepts
        // whatever lies between "message" and ".eml".
        if (name.startsWith(QStringLiteral("message")) && name.endsWith(QStringLiteral(".eml"))) {
            savedMessages.append(readEml(path).value(QStringLiteral("subject")).toString());
            continue;
        }
        if (name == u"noname")
            continue; // pstdump names it by its own rule
        ASSERT_TRUE(dumpedFiles.contains(name)) << name.toStdString();
        EXPECT_EQ(sha256Of(path), dumpedFiles.value(name)) << name.toStdString();
    }
    // The two programs need not list embedded messages in the same order. Sorting compares them as
    // collections, with repeated subjects still counted.
    dumpedMessages.sort();
    savedMessages.sort();
    EXPECT_EQ(savedMessages, dumpedMessages);
    // Removing the folder is both clean-up and check, because the call has to accept a folder that
    // saveAllAttachments made.
    EXPECT_TRUE(HelperClass::removeTempAttachmentsDir(folder));
}

TEST(PSTMessageFull, SavedAttachmentsAreByteIdenticalToPstdump)
{
    expectSavedLikePstdump(fixture().path, fixture().plain);

    // The embedded message of the writer file keeps its own attachment.
    const Opened o = openMessage(fixture().plain);
    QTemporaryDir dir;
    // Row 2 of this message is the embedded one, so what is written is a complete EML file and not
    // raw attachment data.
    const QUrl url = o.full->saveAttachment(2, QUrl::fromLocalFile(dir.path()));
    ASSERT_FALSE(url.isEmpty());
    const QJsonObject inner = readEml(url.toLocalFile());
    EXPECT_EQ(inner.value(QStringLiteral("subject")).toString(), QStringLiteral("Inner subject"));
    EXPECT_EQ(inner.value(QStringLiteral("text")).toString().trimmed(), QStringLiteral("Inner body"));
    ASSERT_EQ(inner.value(QStringLiteral("parts")).toArray().size(), 1);
    // The 100 bytes are generated afresh and hashed here, so the expected value does not depend on
    // any reader. The temporary vector lives until the end of the whole expression, long enough
    // for QByteArray to copy from it.
    EXPECT_EQ(inner.value(QStringLiteral("parts"))
                  .toArray()
                  .first()
                  .toObject()
                  .value(QStringLiteral("sha256"))
                  .toString(),
              QString::fromLatin1(QCryptographicHash::hash(
                                      QByteArray(reinterpret_cast<const char *>(binaryData(100).data()), 100),
                                      QCryptographicHash::Sha256)
                                      .toHex()));
    // Rows past the end and folders that are not local give nothing.
    EXPECT_TRUE(o.full->saveAttachment(4, QUrl::fromLocalFile(dir.path())).isEmpty());
    // An empty URL and a web address both fail the same way, with an empty URL as the answer,
    // although row 0 itself can be saved.
    EXPECT_TRUE(o.full->saveAttachment(0, QUrl()).isEmpty());
    EXPECT_TRUE(o.full->saveAttachment(0, QUrl(QStringLiteral("https://example.com/x"))).isEmpty());

    // Messages of a real file (the case is skipped here when the real files are missing).
    REQUIRE_REAL_FIXTURES();
    // The checks on the written store stand above the requirement, so they have already run when
    // real files are not available.
    const QString real = modeltest::realFixture(QStringLiteral("mixed-items.pst"));
    for (uint32_t nid : {0x200144u, 0x200164u, 0x200184u})
        expectSavedLikePstdump(real, nid);
}

// Saves each attachment with a difficult name into one folder and then judges the result from the
// directory itself, not just from the URLs that were returned.
TEST(PSTMessageFull, HostileAttachmentNamesStayInTheFolder)
{
    const Opened o = openMessage(fixture().hostile);
    ASSERT_TRUE(o.full);
    QTemporaryDir outer;
    // The folder is one level below the temporary one and does not exist yet, so the first save
    // has to create it. The level above stays under observation for files that climb out.
    const QString folder = outer.filePath(QStringLiteral("saved"));
    for (uint32_t row = 0; row < o.full->totalAttachmentCount(); ++row) {
        const QUrl url = o.full->saveAttachment(row, QUrl::fromLocalFile(folder));
        ASSERT_FALSE(url.isEmpty()) << row;
        // The path is compared as text, without resolving it, so a ".." left in the returned URL
        // would show up as a different folder.
        EXPECT_EQ(QFileInfo(url.toLocalFile()).path(), folder) << url.toLocalFile().toStdString();
    }
    const QStringList files = filesIn(folder);
    // As many files as attachments means that no save overwrote an earlier one, which the two
    // attachments named same.txt would otherwise do.
    EXPECT_EQ(files.size(), qsizetype(o.full->totalAttachmentCount()));
    for (const QString &name : files) {
        SCOPED_TRACE(name.toStdString());
        EXPECT_FALSE(name.contains(u'/') || name == u"." || name == u"..");
        EXPECT_FALSE(name.contains(u'\n') || name.contains(u'\r'));
        // The limit counts UTF-8 bytes and not characters, as common Linux file systems do. The
        // attachment with 300 letters tests it.
        EXPECT_LE(name.toUtf8().size(), 255);
        struct stat st;
        // lstat looks at the entry itself, so a symbolic link would be reported as a link and fail
        // the regular-file check, where stat would follow it.
        ASSERT_EQ(lstat(QFile::encodeName(folder + u'/' + name).constData(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(st.st_mode & 0111, 0u);
    }
    // The second file of the same name gets its number before the extension, so it keeps its type.
    EXPECT_TRUE(files.contains(QStringLiteral("same.txt")) && files.contains(QStringLiteral("same-1.txt")));
    // Each slash of "../../../../etc/passwd" has become an underscore and the dots are kept, which
    // leaves a single harmless file name component.
    EXPECT_TRUE(files.contains(QStringLiteral(".._.._.._.._etc_passwd")));
    EXPECT_EQ(filesIn(outer.path()), QStringList()) << "nothing beside the folder";
}

TEST(PSTMessageFull, TwoSavesWithinAHundredthKeepTheirOwnFolders)
{
    const Opened o = openMessage(fixture().plain);
    ASSERT_TRUE(o.full);
    // The two calls follow each other directly, so a folder name made from the time alone could
    // come out the same for both.
    const QList<QUrl> first = o.full->saveAllAttachments();
    const QList<QUrl> second = o.full->saveAllAttachments();
    ASSERT_EQ(first.size(), 4);
    ASSERT_EQ(second.size(), 4);
    const QString firstFolder = QFileInfo(first.first().toLocalFile()).path();
    const QString secondFolder = QFileInfo(second.first().toLocalFile()).path();
    // Separate folders matter because each caller removes its own when done. With a shared one,
    // the first removal would take the second caller's files along.
    EXPECT_NE(firstFolder, secondFolder);
    // The first owner is done with its folder; the second's files are still there.
    EXPECT_TRUE(HelperClass::removeTempAttachmentsDir(firstFolder));
    for (const QUrl &url : second)
        EXPECT_TRUE(QFile::exists(url.toLocalFile())) << url.toLocalFile().toStdString();
    struct stat st;
    ASSERT_EQ(stat(QFile::encodeName(secondFolder).constData(), &st), 0);
    // Only the owner may enter the folder, so other users of the machine cannot read the
    // attachments in it.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_TRUE(HelperClass::removeTempAttachmentsDir(secondFolder));

    // A message without attachments makes no folder.
    const QStringList before = filesIn(HelperClass::tempAttachmentsFolder().toLocalFile());
    EXPECT_TRUE(openMessage(fixture().html).full->saveAllAttachments().isEmpty());
    EXPECT_EQ(filesIn(HelperClass::tempAttachmentsFolder().toLocalFile()), before);
}

TEST(PSTMessageFull, EmbeddedMessageWithoutTextIsAFailedSave)
{
    const Opened o = openMessage(fixture().noText);
    ASSERT_TRUE(o.full);
    QTemporaryDir dir;
    // Collects the logged lines, since the returned empty URL alone does not tell at which step
    // the save failed.
    QStringList logged;
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level, const QString &, const QString &line) { logged.append(line); });
    EXPECT_TRUE(o.full->saveAttachment(0, QUrl::fromLocalFile(dir.path())).isEmpty());
    // The sink refers to the local list, so it has to be taken out before the list goes away.
    // Doing it right after the call also limits the list to that one save.
    platform::Log::setSinkForTesting({});
    // Exactly one line is expected. A failure to open the embedded message would have been a
    // different case from failing to make its text.
    EXPECT_EQ(logged, QStringList{QStringLiteral("unable to save attachment!")})
        << "the message opened, its text did not";
    EXPECT_EQ(filesIn(dir.path()), QStringList()) << "no empty file reported as saved";
    EXPECT_FALSE(o.full->saveAttachment(1, QUrl::fromLocalFile(dir.path())).isEmpty());
    EXPECT_EQ(filesIn(dir.path()), QStringList({QStringLiteral("fine.txt")}));
    // Row 2 has the same message class as the failing row but does have its content, so the two
    // together show that the content decides and not the class.
    const QUrl signedUrl = o.full->saveAttachment(2, QUrl::fromLocalFile(dir.path()));
    ASSERT_FALSE(signedUrl.isEmpty());
    const QJsonObject signedEml = readEml(signedUrl.toLocalFile());
    EXPECT_EQ(signedEml.value(QStringLiteral("subject")).toString(), QStringLiteral("Signed inner"));
    EXPECT_EQ(signedEml.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/signed"));
    EXPECT_EQ(signedEml.value(QStringLiteral("text")).toString().trimmed(), QStringLiteral("Signed text"));

    const QList<QUrl> all = o.full->saveAllAttachments();
    // Three attachments give two URLs: a failed row is left out of the list and does not end the
    // run. An index in this list is therefore not an attachment row, as fine.txt is row 1 but
    // comes first.
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(QFileInfo(all.first().toLocalFile()).fileName(), QStringLiteral("fine.txt"));
    HelperClass::removeTempAttachmentsDir(QFileInfo(all.first().toLocalFile()).path());
}

// ---- EML ----

TEST(PSTMessageFull, EmlOfEveryKindReadsBack)
{
    const Fixture &fx = fixture();
    // A null type or text means that the row makes no claim about it. The parts are the entries of
    // the Python walk, so the five of the plain message are report.pdf, notes.txt, the embedded
    // message, inner.bin inside it and the unnamed attachment.
    const struct Case {
        uint32_t nid;
        const char *subject;
        const char *type; // of the whole message
        const char *text; // of its first plain part, or null
        int parts;
    } cases[] = {
        {fx.plain, "Plain", "multipart/mixed", "Hello\nsecond line", 5}, // the embedded one's included
        {fx.html, "HTML", "text/html", nullptr, 0},
        {fx.rtf, "RTF", nullptr, nullptr, 0},
        {fx.signedMsg, "Signed", "multipart/signed", "Signed text", 1},
        {fx.opaque, "Secret", "application/pkcs7-mime", nullptr, 1},
        {fx.noSender, "", "text/plain", nullptr, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        const Opened o = openMessage(c.nid);
        ASSERT_TRUE(o.full);
        // Each message gets a fresh folder, because the file name is the same for all and an
        // existing one makes the call fail.
        QTemporaryDir dir;
        QString path;
        ASSERT_TRUE(o.full->createMessageEml(dir.path(), &path));
        EXPECT_EQ(path, dir.filePath(QStringLiteral("message.eml")));
        const QJsonObject eml = readEml(path);
        EXPECT_EQ(eml.value(QStringLiteral("subject")).toString(), QString::fromUtf8(c.subject));
        // Zero defects means Python's parser found nothing malformed in the top-level message,
        // such as a boundary that does not close.
        EXPECT_EQ(eml.value(QStringLiteral("defects")).toInt(), 0);
        if (c.type) {
            EXPECT_EQ(eml.value(QStringLiteral("type")).toString(), QString::fromUtf8(c.type));
        }
        if (c.text) {
            // The stored body uses CRLF line ends and closes with one, whereas the table has bare
            // newlines. Trimming and dropping the carriage returns turns "Hello\r\nsecond
            // line\r\n" into "Hello\nsecond line".
            EXPECT_EQ(eml.value(QStringLiteral("text")).toString().trimmed().replace(u'\r', QString()),
                      QString::fromUtf8(c.text));
        }
        EXPECT_EQ(eml.value(QStringLiteral("parts")).toArray().size(), c.parts);
        if (c.nid == fx.plain) {
            EXPECT_EQ(eml.value(QStringLiteral("from")).toString(),
                      QStringLiteral("Ann Sender <ann@example.com>"));
            EXPECT_TRUE(
                eml.value(QStringLiteral("cc")).toString().contains(QStringLiteral("carl@example.com")));
        }
        // A second file in the same folder is refused rather than written under another name.
        EXPECT_FALSE(o.full->createMessageEml(dir.path()));
        // The refused second call has left no extra file behind either.
        EXPECT_EQ(filesIn(dir.path()), QStringList({QStringLiteral("message.eml")}));
    }
    // An empty folder path is refused as well.
    EXPECT_FALSE(openMessage(fx.plain).full->createMessageEml(QString()));

    // NUL bytes of the text are left out: the file is shorter by their number.
    const Opened nul = openMessage(fx.signedNul);
    const PSTFile::Ptr file = openFile(fx.path);
    const PstMsgPtr all =
        PSTClass::openMessageFromPst(file->_file()->pst(), fx.signedNul, 0, PST_LOAD_ALL_DATA);
    ASSERT_TRUE(all && all->signed_smime);
    // Puts the expected text together by hand, the header followed by the signed body exactly as
    // stored, with its NUL bytes still in place.
    const QByteArray raw =
        PSTClass::fetchMessage(all.get(), QByteArray(""), 2, nullptr).toByteArray() +
        QByteArray(reinterpret_cast<const char *>(all->body.bytes), qsizetype(all->body.length));
    const QByteArray eml = nul.full->messageEmlText();
    // Confirms that the stored NULs survived the writer and the reader. Without them the size
    // comparison would test nothing.
    EXPECT_EQ(raw.count('\0'), 2);
    // The difference is exactly the two NULs, so nothing else of the signed content was altered or
    // lost.
    EXPECT_EQ(eml.size(), raw.size() - 2);
    EXPECT_EQ(eml.count('\0'), 0);
    EXPECT_TRUE(eml.contains("Signedtext"));
}

// ---- the mail program ----

class MailProgram : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Each test begins with no mail program installed and adds those it needs. The test for a
        // program that is not there depends on this.
        removeScripts();
        PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
        // The quoted sentence contains a time of day. A fixed zone makes it 10:30 on a machine in
        // any part of the world.
        prefs->setTimezone_conversion(QStringLiteral("UTC"));
        prefs->setDefaultTimezone();
    }
    void TearDown() override { removeScripts(); }

    // Stores the user's choice of program directly under its preference key: 1 is xdg-email, 2
    // evolution and 3 thunderbird.
    static void choose(int64_t value)
    {
        platform::UserDefaults::standard().setInteger(QStringLiteral("PSTK General Mail Program"), value);
    }

    // Runs an action the way the commands do and waits for it to finish; its answer.
    static bool run(const PSTMessageFull::Ptr &full, int action)
    {
        // The answer arrives through the callback after the call has returned, so a separate flag
        // is needed to tell "answered false" from "not answered yet".
        bool finished = false, ok = false;
        full->openWithExternalMailerForAction(action, [&](bool answer) {
            ok = answer;
            finished = true;
        });
        // Waiting with qWaitFor keeps the event loop running, which lets the process's end be
        // noticed and the callback be delivered. A plain sleep would block both.
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, 60000));
        return ok;
    }
};

// The recorded arguments with the attached message file (plain, as a file URL, or that URL
// percent-encoded) replaced by "EML"; checks that the file is there for the program to read
// (and gives what Python reads of it in `eml`), then removes its folder.
QStringList withEml(QStringList args, const QString &subject, QJsonObject *eml = nullptr)
{
    const QString work = HelperClass::workDirectory().toLocalFile();
    QString found;
    // The folder's name is not known in advance, so every message folder in the work directory is
    // tried against the arguments.
    for (const QString &folder : QDir(work).entryList({QStringLiteral("msg.*")}, QDir::Dirs)) {
        const QString path = work + u'/' + folder + QStringLiteral("/message.eml");
        const QString url = QString::fromLatin1(QUrl::fromLocalFile(path).toEncoded());
        const QString encoded = QString::fromLatin1(QUrl::toPercentEncoding(url));
        for (QString &a : args) {
            for (const QString &form : {encoded, url, path}) {
                if (a.contains(form)) {
                    a.replace(form, QStringLiteral("EML"));
                    found = path;
                }
            }
        }
    }
    EXPECT_FALSE(found.isEmpty()) << "the message file is attached";
    if (!found.isEmpty()) {
        // The program has already ended at this point, so reading the file proves that it is not
        // deleted along with the process. A real program may open the attachment only later.
        const QJsonObject read = readEml(found);
        EXPECT_EQ(read.value(QStringLiteral("subject")).toString(), subject) << "and stays for the program";
        if (eml)
            *eml = read;
        // Removing the folder here keeps it from being found again when the next action's
        // arguments are examined.
        EXPECT_TRUE(HelperClass::removeTempMsgDir(QFileInfo(found).path()));
    }
    return args;
}

TEST_F(MailProgram, EachProgramGetsItsExactArguments)
{
    for (const char *name : {"xdg-email", "evolution", "thunderbird"})
        installScript(QString::fromUtf8(name));
    // Collects alerts instead of showing them, so the end of the test can state that none came up.
    platform::ScopedRecordingAlerts alerts;
    const Opened o = openMessage(fixture().plain);
    ASSERT_TRUE(o.full);
    // U+202F is the narrow no-break space between the time and AM. In the encoded bodies below it
    // appears as its three UTF-8 bytes, %E2%80%AF.
    const QString quote =
        QStringLiteral("\n\nOn Jan 15, 2024, at 10:30\u202FAM, Ann Sender wrote the attached e-mail.\n\n");
    // Checked first because the expected arguments below are built on this text; a change in its
    // wording then fails here and not as nine unreadable differences.
    ASSERT_EQ(o.message->quoteTextAsAttachment(), quote);
    // In a mailto link a line break is written as %0D%0A, so the two newlines before the sentence
    // become two such pairs.
    const QString mailBody =
        QStringLiteral("body=%0D%0A%0D%0AOn%20Jan%2015%2C%202024%2C%20at%2010%3A30%E2%80%AFAM%2C"
                       "%20Ann%20Sender%20wrote%20the%20attached%20e-mail.%0D%0A%0D%0A");
    // Thunderbird's compose argument is encoded in the same way except that a newline becomes %0A
    // alone.
    const QString tbBody = QStringLiteral("body=%0A%0AOn%20Jan%2015%2C%202024%2C%20at%2010%3A30%E2%80%AFAM%2C"
                                          "%20Ann%20Sender%20wrote%20the%20attached%20e-mail.%0A%0A");
    // Reply to all: the sender and every To address with an SMTP form (the Exchange user has
    // none and is left out), Cc and Bcc as they were.
    const QString toAll =
        QStringLiteral("mailto:ann@example.com,bob@example.com?subject=Plain&cc=carl@example.com"
                       "&bcc=dan@example.com&");
    // The programs differ in how they take the file: xdg-email as a separate option, evolution as
    // an attach field of the mailto link, thunderbird as a field of one comma-separated argument.
    // There a comma inside a value, as between two To addresses, has to appear as %2C or it would
    // end the field.
    const struct Case {
        int64_t program;
        const char *name;
        int action;
        QStringList expected;
    } cases[] = {
        {1,
         "xdg-email",
         PSTMessageFull::Forward,
         {"--utf8", "--attach", "EML", "mailto:?subject=Plain&" + mailBody}},
        {1,
         "xdg-email",
         PSTMessageFull::Reply,
         {"--utf8", "--attach", "EML", "mailto:ann@example.com?subject=Plain&" + mailBody}},
        {1, "xdg-email", PSTMessageFull::ReplyToAll, {"--utf8", "--attach", "EML", toAll + mailBody}},
        {2, "evolution", PSTMessageFull::Forward, {"mailto:?subject=Plain&" + mailBody + "&attach=EML"}},
        {2,
         "evolution",
         PSTMessageFull::Reply,
         {"mailto:ann@example.com?subject=Plain&" + mailBody + "&attach=EML"}},
        {2, "evolution", PSTMessageFull::ReplyToAll, {toAll + mailBody + "&attach=EML"}},
        {3,
         "thunderbird",
         PSTMessageFull::Forward,
         {"-compose", "subject=Plain," + tbBody + ",attachment=EML"}},
        {3,
         "thunderbird",
         PSTMessageFull::Reply,
         {"-compose",
          "to=%22Ann%20Sender%22%20%3Cann%40example.com%3E,subject=Plain," + tbBody + ",attachment=EML"}},
        {3,
         "thunderbird",
         PSTMessageFull::ReplyToAll,
         {"-compose",
          "to=%22Ann%20Sender%22%20%3Cann%40example.com%3E%2C%20%22Bob%22%20%3Cbob%40example.com%3E,"
          "cc=%22Carl%22%20%3Ccarl%40example.com%3E,bcc=%22Dan%22%20%3Cdan%40example.com%3E,"
          "subject=Plain," +
              tbBody + ",attachment=EML"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.name << " action " << c.action);
        choose(c.program);
        EXPECT_TRUE(run(o.full, c.action));
        // Comparing the whole list also checks that there are no extra arguments and that each
        // link reaches the program as one argument.
        EXPECT_EQ(withEml(recordedArguments(QString::fromUtf8(c.name)), QStringLiteral("Plain")), c.expected);
    }
    // A new message is empty in every program.
    const std::pair<int64_t, const char *> empty[] = {{1, "xdg-email"}, {2, "evolution"}, {3, "thunderbird"}};
    // Entry i belongs to entry i of the list above, so the two have to be kept in the same order.
    const QStringList emptyArgs[] = {{"--utf8", "mailto:"}, {"mailto:"}, {"-compose"}};
    for (int i = 0; i < 3; ++i) {
        choose(empty[i].first);
        EXPECT_TRUE(PSTMessageFull::newMessageCore());
        EXPECT_EQ(recordedArguments(QString::fromUtf8(empty[i].second)), emptyArgs[i]);
    }
    // Actions outside 1 to 3 do nothing: a Forward asked after them is answered, and they never are.
    bool called = false;
    for (int action : {0, 4})
        o.full->openWithExternalMailerForAction(action, [&](bool) { called = true; });
    EXPECT_TRUE(run(o.full, PSTMessageFull::Forward));
    EXPECT_FALSE(called);
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

// Reply to all names each address once, in its first place, whatever its case: the sender who
// also got the message, a To address again in Cc, a Cc address again in Bcc.
TEST_F(MailProgram, ReplyToAllNamesEachAddressOnce)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Twice", "Body", "Ann Sender", "ann@example.com");
    // Same address as the sender but for its case, so it is dropped from To. Likewise Bob in Cc
    // repeats Bob in To, and Carl in Bcc repeats Carl in Cc.
    m.addRecipient(PST_RECIPIENT_TO, "Ann", "ANN@Example.com");
    m.addRecipient(PST_RECIPIENT_TO, "Bob", "bob@example.com");
    m.addRecipient(PST_RECIPIENT_CC, "Bob again", "Bob@example.COM");
    m.addRecipient(PST_RECIPIENT_CC, "Carl", "carl@example.com");
    m.addRecipient(PST_RECIPIENT_BCC, "Carl", "carl@example.com");
    const Opened o = openMessage(m.nid, writeStore(store, QStringLiteral("twice-mail")));
    ASSERT_TRUE(o.full);
    installScript(QStringLiteral("xdg-email"));
    platform::ScopedRecordingAlerts alerts;
    choose(1);
    EXPECT_TRUE(run(o.full, PSTMessageFull::ReplyToAll));
    const QStringList args = withEml(recordedArguments(QStringLiteral("xdg-email")), QStringLiteral("Twice"));
    // The four arguments are --utf8, --attach, the file and the link, so index 3 below is the
    // link.
    ASSERT_EQ(args.size(), 4);
    EXPECT_TRUE(args.at(3).startsWith(
        QStringLiteral("mailto:ann@example.com,bob@example.com?subject=Twice&cc=carl@example.com&body=")))
        << args.at(3).toStdString();
    // The only Bcc address was a repetition, and a field left without addresses is omitted
    // altogether instead of being written empty.
    EXPECT_FALSE(args.at(3).contains(QStringLiteral("bcc=")));
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

// A message that carries a signed or an encrypted message (a signed mail forwarded as an
// attachment) goes to the mail program whole: its own text, the carried message as stored, and
// the file after it. The carried message saved on its own is the same message.
TEST_F(MailProgram, AMessageCarryingASignedOrEncryptedOneGoesWhole)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const pf::Bytes blob = {0x30, 0x03, 0x02, 0x01, 0x00};
    const struct Case {
        const char *subject, *innerSubject, *innerType;
    } cases[] = {{"Carries signed", "Signed inner", "multipart/signed"},
                 {"Carries secret", "Secret inner", "application/pkcs7-mime"}};
    // Ids in the order of the cases, so that index i means the same message in both once the store
    // has been written.
    std::vector<uint32_t> nids;
    for (const Case &c : cases) {
        pf::Message &outer =
            pf::mail::plain(inbox, c.subject, "My own words.\r\n", "Ann Sender", "ann@example.com");
        // The list of ids is empty only in the first round, which makes that message the signed
        // case and the second the encrypted one.
        if (nids.empty())
            pf::mail::forwardedSmimeSigned(outer, c.innerSubject, kSignedEntity);
        else
            pf::mail::forwardedSmimeOpaque(outer, c.innerSubject, blob);
        outer.attachments.back()->set(pf::i32(0x370B, 1));
        outer.addAttachment("after.txt", pf::Bytes{'a', 'f', 't', 'e', 'r'}, "text/plain")
            .set(pf::i32(0x370B, 2));
        nids.push_back(outer.nid);
    }
    const QString path = writeStore(store, QStringLiteral("carried-mail"));
    installScript(QStringLiteral("xdg-email"));
    platform::ScopedRecordingAlerts alerts;
    choose(1);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case &c = cases[i];
        const Opened o = openMessage(nids[i], path);
        ASSERT_TRUE(o.full);
        // The three actions differ in recipients but must attach the same complete message. Each
        // run writes a new file, which withEml checks and removes.
        for (int action : {PSTMessageFull::Forward, PSTMessageFull::Reply, PSTMessageFull::ReplyToAll}) {
            SCOPED_TRACE(testing::Message() << c.subject << " action " << action);
            EXPECT_TRUE(run(o.full, action));
            QJsonObject eml;
            const QStringList args =
                withEml(recordedArguments(QStringLiteral("xdg-email")), QString::fromUtf8(c.subject), &eml);
            ASSERT_EQ(args.size(), 4);
            EXPECT_EQ(args.at(2), QStringLiteral("EML"));
            EXPECT_EQ(eml.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/mixed"));
            EXPECT_EQ(eml.value(QStringLiteral("defects")).toInt(), 0);
            // The outer message's own words have to be the first plain part, even when the carried
            // message has a plain part too.
            EXPECT_EQ(eml.value(QStringLiteral("text")).toString().trimmed(),
                      QStringLiteral("My own words."));
            QStringList carried, files;
            for (const QJsonValue &v : eml.value(QStringLiteral("parts")).toArray()) {
                const QJsonObject part = v.toObject();
                if (part.value(QStringLiteral("type")).toString() == u"message/rfc822")
                    carried.append(part.value(QStringLiteral("subject")).toString() + u' ' +
                                   part.value(QStringLiteral("inner_type")).toString());
                else
                    files.append(part.value(QStringLiteral("name")).toString());
            }
            // Exactly one carried message, with its subject and its inner type intact. The type
            // would change if the carried message were unpacked or rebuilt.
            EXPECT_EQ(carried,
                      QStringList{QString::fromUtf8(c.innerSubject) + u' ' + QString::fromUtf8(c.innerType)});
            // Only the last name is checked, because the walk also lists named parts inside the
            // carried message, such as smime.p7s. The file being last shows that what follows the
            // carried message is not cut off.
            EXPECT_EQ(files.last(), QStringLiteral("after.txt"));
        }
        QTemporaryDir dir;
        // Row 0 is the carried message, since it was added before after.txt.
        const QUrl saved = o.full->saveAttachment(0, QUrl::fromLocalFile(dir.path()));
        ASSERT_FALSE(saved.isEmpty());
        const QJsonObject inner = readEml(saved.toLocalFile());
        EXPECT_EQ(inner.value(QStringLiteral("subject")).toString(), QString::fromUtf8(c.innerSubject));
        EXPECT_EQ(inner.value(QStringLiteral("type")).toString(), QString::fromUtf8(c.innerType));
    }
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(MailProgram, HostileTextsStayInTheirFields)
{
    // A subject that would add a Bcc recipient, and a sender whose name and address try to
    // become options, fields or a second recipient.
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const uint32_t nid = pf::mail::plain(inbox, "x&bcc=eve@example.com?cc=x", "Body",
                                         "-Eve', cc=mallory@example.com,", "-eve@example.com")
                             .nid;
    const Opened o = openMessage(nid, writeStore(store, QStringLiteral("hostile-mail")));
    ASSERT_TRUE(o.full);
    installScript(QStringLiteral("xdg-email"));
    installScript(QStringLiteral("thunderbird"));
    platform::ScopedRecordingAlerts alerts;

    choose(1);
    EXPECT_TRUE(run(o.full, PSTMessageFull::Reply));
    const QStringList xdg =
        withEml(recordedArguments(QStringLiteral("xdg-email")), QStringLiteral("x&bcc=eve@example.com?cc=x"));
    ASSERT_EQ(xdg.size(), 4);
    // In the subject the characters &, =, @ and ? are encoded, so the mail program reads it as one
    // value and not as further fields. The address keeps its leading dash, but behind "mailto:" it
    // can no longer be taken for an option.
    EXPECT_TRUE(xdg.at(3).startsWith(
        QStringLiteral("mailto:-eve@example.com?subject=x%26bcc%3Deve%40example.com%3Fcc%3Dx&body=")))
        << xdg.at(3).toStdString();
    EXPECT_FALSE(xdg.at(3).contains(QStringLiteral("&bcc=")));

    choose(3);
    EXPECT_TRUE(run(o.full, PSTMessageFull::Reply));
    const QStringList tb = withEml(recordedArguments(QStringLiteral("thunderbird")),
                                   QStringLiteral("x&bcc=eve@example.com?cc=x"));
    ASSERT_EQ(tb.size(), 2);
    // The sender's name stays inside its encoded quotes, with its comma as %2C and its equals sign
    // as %3D. Either one left bare would end the field or start another.
    EXPECT_TRUE(tb.at(1).startsWith(
        QStringLiteral("to=%22-Eve%27%2C%20cc%3Dmallory%40example.com%2C%22%20%3C-eve%40example.com%3E,"
                       "subject=x%26bcc%3Deve%40example.com%3Fcc%3Dx,body=")))
        << tb.at(1).toStdString();
    // The text "cc%3D" does occur, but an actual "cc=" would mean that the name or the subject had
    // opened a field of its own.
    EXPECT_EQ(tb.at(1).count(QStringLiteral("cc=")), 0);
    EXPECT_TRUE(alerts.alerts().isEmpty());
}

TEST_F(MailProgram, MissingOrFailingProgramGivesItsAlert)
{
    platform::ScopedRecordingAlerts alerts;
    const Opened o = openMessage(fixture().plain);
    ASSERT_TRUE(o.full);

    // Not installed: the alert, and nothing is composed (no folder is made).
    choose(3);
    // The list is taken before the call, so other folders already in the work directory do not
    // disturb the comparison.
    const QStringList before =
        QDir(HelperClass::workDirectory().toLocalFile()).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    bool called = false;
    o.full->openWithExternalMailerForAction(PSTMessageFull::Reply, [&](bool) { called = true; });
    // The alert is the only reaction when the program is not installed. The callback is not
    // called, so a caller must not count on an answer in this case.
    EXPECT_FALSE(called);
    ASSERT_EQ(alerts.alerts().size(), 1);
    EXPECT_EQ(alerts.alerts().first().message, QStringLiteral("Thunderbird Not Installed"));
    EXPECT_EQ(QDir(HelperClass::workDirectory().toLocalFile()).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
              before);

    // xdg-email ends with an error: the failure alert, and the answer is false.
    installScript(QStringLiteral("xdg-email"));
    choose(1);
    // The environment is inherited by the started script, which then ends with this status. The
    // number comes back in the alert's text below.
    qputenv("STATUS", "3");
    // Here the callback does come, with false, unlike the case above: the program was started and
    // its end was awaited.
    EXPECT_FALSE(run(o.full, PSTMessageFull::Forward));
    // Cleared at once, because the variable belongs to the whole process and would make the
    // programs of later tests fail too.
    qunsetenv("STATUS");
    recordedArguments(QStringLiteral("xdg-email"));
    ASSERT_EQ(alerts.alerts().size(), 2);
    EXPECT_EQ(alerts.alerts().at(1).message, QStringLiteral("Mail application not available"));
    EXPECT_EQ(alerts.alerts().at(1).informativeText,
              QStringLiteral("Default Mail Program could not compose the message: it ended with status 3."));
}

} // namespace
