// MessageExportTest.cpp: the message export as a user meets it: `pstexport mbox` on writer files
// with hostile folder names and bodies holding "From " lines, read back by Python's mailbox and
// by mutt; places kept apart within a run and replaced by a later run; links never written
// through; what is passed over counted; a failed write; a cancel; every real file.
#include "MessageExport.h"
#include "RealFixtures.h"

#include "ExchangeToInternetMap.h"
#include "ExportTestSupport.h"
#include "ItemKinds.h"
#include "ModelTestSupport.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>

#include <gtest/gtest.h>

#include <map>
#include <vector>

#include <unistd.h>

namespace pf = pstfixture;
using exporttest::checkMboxes;
using exporttest::freshDir;
using exporttest::mboxMessages;
using exporttest::run;
using exporttest::summaryOf;
using exporttest::tool;

namespace
{

// A complete MIME entity, its own header block included, with an empty line between headers and
// parts. The tests look for its text part, "Signed text", when Python reads the exported message
// back.
const char kSignedEntity[] = "Content-Type: multipart/signed; protocol=\"application/pkcs7-signature\"; "
                             "micalg=sha-256;\r\n\tboundary=\"sig\"\r\n\r\n"
                             "--sig\r\nContent-Type: text/plain; charset=\"us-ascii\"\r\n\r\nSigned text\r\n"
                             "--sig\r\nContent-Type: application/pkcs7-signature; name=\"smime.p7s\"\r\n"
                             "Content-Transfer-Encoding: base64\r\n\r\nAAEC\r\n--sig--\r\n";

// An enveloped-data blob: nothing in it can be read without a key.
const pf::Bytes kEnveloped = {0x30, 0x82, 0x00, 0x10, 0x06, 0x09, 0x2A, 0x86, 0x48, 0x86, 0xF7,
                              0x0D, 0x01, 0x07, 0x03, 0xA0, 0x03, 0x02, 0x01, 0x00, 0x11, 0x22};

// Builds 10240 bytes in 40 blocks of 256. Since 31 is odd, each block holds every byte value once,
// and i / 256 shifts each block by one: block 0 starts at 0, block 1 at 256 * 31 + 1, which is 1
// modulo 256. A lost, repeated or swapped block therefore changes the hash, and so does any
// newline translation.
pf::Bytes binaryAttachment()
{
    pf::Bytes b;
    for (int i = 0; i < 10240; ++i)
        b.push_back(uint8_t(i * 31 + i / 256));
    return b;
}

// Gives the hash as lower-case hex, the form in which the checker's report lists the attachments,
// so the two can be compared as strings.
QString sha256(const pf::Bytes &b)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size())),
                                 QCryptographicHash::Sha256)
            .toHex());
}

// A store whose folder names clean to the same names and whose messages test the entry rules.
QString writeHostileStore(const QString &path)
{
    // The order of the calls below matters: the Inbox subjects are compared as an ordered list,
    // and the attachments by position. Adding a message or a folder also changes the totals of 15
    // messages and 7 folders that the first test expects.
    pf::Store store;
    // The slash must not open a second directory level: the tests look for the store under
    // Personal_Folders.
    store.displayName = "Personal/Folders";
    pf::Folder &ipm = store.ipmSubtree();
    pf::Folder &inbox = store.addFolder(ipm, "Inbox");
    // Three kinds of line for the mboxrd quoting: a plain one, one starting with "From " and one
    // that already carries a quote. The last must gain a second ">", or a reader that removes one
    // quote could not restore it.
    pf::mail::plain(inbox, "From lines", "Hello\r\nFrom the start of a line\r\n>From quoted once\r\nbye\r\n");
    pf::Message &att = pf::mail::plain(inbox, "Attachments", "See the files.\r\n");
    // At 10240 bytes this attachment takes over 13 KiB in base64, which is most of what lifts the
    // Inbox's mbox file above the 16 KiB limit used by the failed-write test.
    att.addAttachment("data.bin", binaryAttachment(), "application/octet-stream");
    // An attachment that itself starts with "From ": its hash, checked after reading back, shows
    // that the separator rules of mbox leave attachment bytes alone.
    att.addAttachment("notes.txt", pf::Bytes{'F', 'r', 'o', 'm', ' ', 'x', '\r', '\n'}, "text/plain");
    att.addAttachment("third.txt", pf::Bytes{'3', '\r', '\n'}, "text/plain");
    pf::Message &draft = pf::mail::plain(inbox, "Draft", "Unsent.\r\n");
    // Takes away the submit and delivery times and the sender's properties, so that nothing is
    // left to fill the "From " line. The test expects the fallbacks "none" and the start of 1970.
    for (uint16_t id : {0x0039, 0x0E06, 0x0042, 0x0064, 0x0065, 0x0C1A, 0x0C1E, 0x0C1F})
        draft.remove(id);
    // Received without a submit time: the "From " line takes the delivery time.
    pf::Message &delivered = pf::mail::plain(inbox, "Delivered", "Received.\r\n");
    // Both steps are needed: with the submit time still present, the 9:08:30 delivery time set
    // next would not show which of the two was used.
    delivered.remove(0x0039);
    delivered.set(pf::systime(0x0E06, pf::filetime(2024, 3, 5, 9, 8, 30)));
    pf::Message &ex = pf::mail::plain(inbox, "Exchange sender", "Hi.\r\n");
    // An address of type EX is a directory path and not an Internet address. With no SMTP address
    // known for it, the "From " line is expected to say "none" while keeping the message's date.
    pf::mail::setSender(ex, "Alice Smith", "/O=ORG/OU=EXCHANGE ADMIN GROUP/CN=RECIPIENTS/CN=ALICE SMITH",
                        "EX");
    // The contact and the appointment are expected neither in the Inbox's mbox nor among the
    // messages not exported. The task and the note that follow are expected in the mbox like mail.
    pf::contact(inbox, pf::ContactSpec{});
    pf::appointment(inbox, pf::AppointmentSpec{});
    pf::TaskSpec task;
    task.subject = "A task";
    pf::task(inbox, task);
    pf::note(inbox, "A note");
    pf::mail::smimeSigned(inbox, "Signed", kSignedEntity);
    pf::Message &named = pf::mail::smimeSigned(inbox, "Signed and named", kSignedEntity);
    // The name smime.p7m usually marks an opaque blob, but the content here is still the
    // clear-signed entity. The test expects the same multipart/signed result as for "Signed", so
    // the file name must not decide.
    named.attachments[0]->set(pf::text(0x3707, "smime.p7m"));
    pf::mail::smimeOpaque(inbox, "Opaque", kEnveloped);

    // "A/B" and the later "A_B" both clean to A_B. The test expects this one to keep A_B and the
    // other to become A_B-1, and the nested Inbox to go into a directory A_B beside A_B.mbox.
    pf::Folder &slash = store.addFolder(ipm, "A/B");
    pf::mail::plain(slash, "in A/B", "x\r\n");
    pf::mail::plain(store.addFolder(slash, "Inbox"), "nested Inbox", "x\r\n");
    pf::mail::plain(store.addFolder(ipm, "A_B"), "in A_B", "x\r\n");
    // ".." is added before ".", yet the test expects "." to get the name "_" and ".." to get
    // "_-1". The suffixes thus do not follow the order in which the folders are added here.
    pf::mail::plain(store.addFolder(ipm, ".."), "dotdot", "x\r\n");
    pf::mail::plain(store.addFolder(ipm, "."), "dot", "x\r\n");
    // A calendar folder gets no mbox file even though it holds a mail item, and that item is not
    // counted as passed over: the test expects 7 folders and 0 messages not exported.
    pf::mail::plain(store.addFolder(ipm, "Calendar", "IPF.Appointment"), "not offered", "x\r\n");
    return exporttest::writeStore(store, path);
}

// Keeps the order of the report, so a comparison also checks the order of the messages. A file
// absent from the report gives an empty list, the same as an mbox without messages; compare the
// file names first where the difference matters.
QStringList subjects(const QJsonObject &file)
{
    QStringList out;
    for (const QJsonValue &m : file.value(QStringLiteral("messages")).toArray())
        out.append(m.toObject().value(QStringLiteral("subject")).toString());
    return out;
}

// Returns the first match, so subjects must be unique within a file for this to pick the intended
// message.
QJsonObject message(const QJsonObject &file, const QString &subject)
{
    for (const QJsonValue &m : file.value(QStringLiteral("messages")).toArray()) {
        if (m.toObject().value(QStringLiteral("subject")).toString() == subject)
            return m.toObject();
    }
    // An empty object makes each later value() undefined: strings read as empty and flags as
    // false, so an expectation of a real value fails instead of crashing.
    return {};
}

QByteArray contents(const QString &path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty. The failed-write test therefore checks the size
    // of what it read before relying on it.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The export of one file through MessageExport itself, with `workers` loader threads.
ExportSummary exportInProcess(const QList<QString> &pstPaths, const QString &destination,
                              ExportControl &control, int workers = 2)
{
    // Runs the export inside the test process, which lets a test hold the ExportControl and read
    // the ExportSummary directly instead of parsing the tool's output.
    MessageExportOptions options;
    options.destination = destination;
    options.workers = workers;
    for (const QString &p : pstPaths) {
        const TreeNode::Ptr node = exporttest::openNode(p);
        // EXPECT and not ASSERT: the fatal form returns without a value and does not compile in a
        // function that returns one. A file that did not open is reported and left out, and the
        // export still runs with the others.
        EXPECT_TRUE(node) << p.toStdString();
        if (node)
            options.psts.append(PSTToExport::initWithNode(node));
    }
    return MessageExport(options).run(control);
}

} // namespace

TEST(MessageExport, HostileNamesAndFromLinesReadBackByPythonAndMutt)
{
    const QString dir = freshDir(QStringLiteral("hostile"));
    const QString pst = writeHostileStore(dir + QStringLiteral("/hostile.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    // The path is made of the export folder, the PST's base name and the cleaned store name. It
    // has to match what the exporter chooses, or the link below would be planted where nothing is
    // written.
    const QString store = out + QStringLiteral("/Exported Emails/hostile/Personal_Folders");
    // A link planted where the Inbox's file goes is replaced, never written through.
    ASSERT_TRUE(QDir().mkpath(store));
    // The link's target is a copy of the PST, so its expected content is at hand later: if it
    // still equals the PST, nothing was written through the link.
    QFile::copy(pst, dir + QStringLiteral("/precious"));
    ASSERT_EQ(symlink(QFile::encodeName(dir + QStringLiteral("/precious")).constData(),
                      QFile::encodeName(store + QStringLiteral("/Inbox.mbox")).constData()),
              0);

    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
    // The exit code says something only about a process that ended by itself, so this is checked
    // first and ends the test.
    ASSERT_TRUE(r.finished);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    // Not const, because operator[] is used for the lookups. A line missing from the tool's output
    // gives an empty string, which fails the comparison.
    std::map<QString, QString> summary = summaryOf(r.out);
    EXPECT_EQ(summary[QStringLiteral("Result")], QStringLiteral("finished"));
    // Seven files: "_", "_-1", A_B, A_B/Inbox, A_B-1, Deleted Items and Inbox. The 15 messages are
    // the Inbox's 10 and one in each of the others except Deleted Items, which is empty but still
    // gets a file.
    EXPECT_EQ(summary[QStringLiteral("Folders")], QStringLiteral("7"));
    EXPECT_EQ(summary[QStringLiteral("Messages")], QStringLiteral("15"));
    EXPECT_EQ(summary[QStringLiteral("Messages not exported")], QStringLiteral("0"));
    EXPECT_EQ(contents(dir + QStringLiteral("/precious")), contents(pst));
    // Together with the unchanged target this shows that the link itself gave way to a regular
    // file. Skipping the Inbox would also leave the target unchanged, but not pass here.
    EXPECT_FALSE(QFileInfo(store + QStringLiteral("/Inbox.mbox")).isSymLink());

    // In these tests the mutt counts are read from reports made with true as the second argument,
    // and matches_pstdump from those made with the PST as the third.
    const QJsonObject report = checkMboxes(out + QStringLiteral("/Exported Emails"), true, pst);
    EXPECT_TRUE(report.value(QStringLiteral("stray")).toArray().isEmpty());
    const QJsonObject files = report.value(QStringLiteral("files")).toObject();
    const QString base = QStringLiteral("hostile/Personal_Folders");
    // Folders that clean to the same name are kept apart; "." and ".." are plain names. The root
    // folder holds no message: it gets no file.
    const std::map<QString, QStringList> expected = {
        {base + QStringLiteral("/_.mbox"), {QStringLiteral("dot")}},
        {base + QStringLiteral("/_-1.mbox"), {QStringLiteral("dotdot")}},
        {base + QStringLiteral("/A_B.mbox"), {QStringLiteral("in A/B")}},
        {base + QStringLiteral("/A_B/Inbox.mbox"), {QStringLiteral("nested Inbox")}},
        {base + QStringLiteral("/A_B-1.mbox"), {QStringLiteral("in A_B")}},
        {base + QStringLiteral("/Deleted Items.mbox"), {}},
        {base + QStringLiteral("/Inbox.mbox"),
         {QStringLiteral("From lines"), QStringLiteral("Attachments"), QStringLiteral("Draft"),
          QStringLiteral("Delivered"), QStringLiteral("Exchange sender"), QStringLiteral("A task"),
          QStringLiteral("A note"), QStringLiteral("Signed"), QStringLiteral("Signed and named"),
          QStringLiteral("Opaque")}},
    };
    QStringList names = files.keys();
    QStringList wanted;
    for (const auto &[name, _] : expected)
        wanted.append(name);
    // The JSON object and the std::map may order their keys differently, so both lists are sorted.
    // Comparing the complete lists also catches a file too many, which the loop over the expected
    // names would not see.
    names.sort();
    wanted.sort();
    EXPECT_EQ(names, wanted);
    for (const auto &[name, subjectList] : expected) {
        SCOPED_TRACE(name.toStdString());
        const QJsonObject file = files.value(name).toObject();
        EXPECT_EQ(subjects(file), subjectList);
        // The default of -1 matters for Deleted Items, where 0 messages are expected: a missing
        // mutt count would otherwise read as 0 and pass.
        EXPECT_EQ(file.value(QStringLiteral("mutt")).toInt(-1), subjectList.size());
    }

    const QJsonObject inbox = files.value(base + QStringLiteral("/Inbox.mbox")).toObject();
    const QJsonObject fromLines = message(inbox, QStringLiteral("From lines"));
    // This is the separator line without its leading "From ": the address and date that the
    // fixture's plain mail carries by default, in the fixed asctime layout mbox readers expect.
    EXPECT_EQ(fromLines.value(QStringLiteral("from")).toString(),
              QStringLiteral("alice@example.com Mon Jan 15 10:30:00 2024"));
    // Python's reader keeps the mboxrd quotes: one more ">" on each line that began with them.
    EXPECT_TRUE(fromLines.value(QStringLiteral("body"))
                    .toString()
                    .contains(QStringLiteral("Hello\n>From the start of a line\n>>From quoted once\nbye")));
    // With no sender and no time the line still needs both fields to be a valid separator, so
    // placeholders stand in for them.
    EXPECT_EQ(message(inbox, QStringLiteral("Draft")).value(QStringLiteral("from")).toString(),
              QStringLiteral("none Thu Jan  1 00:00:00 1970"));
    EXPECT_EQ(message(inbox, QStringLiteral("Delivered")).value(QStringLiteral("from")).toString(),
              QStringLiteral("alice@example.com Tue Mar  5 09:08:30 2024"));
    // The address and the date fall back independently: the sender becomes "none", but the date
    // stays 15 January, unlike the draft's.
    EXPECT_TRUE(message(inbox, QStringLiteral("Exchange sender"))
                    .value(QStringLiteral("from"))
                    .toString()
                    .startsWith(QStringLiteral("none Mon Jan 15")));
    const QJsonObject att = message(inbox, QStringLiteral("Attachments"));
    // The comparison with pstdump covers the message, and the hashes below tie the attachments to
    // the bytes that went into the store. Two tools making the same mistake would agree with each
    // other but not with the hashes.
    EXPECT_TRUE(att.value(QStringLiteral("matches_pstdump")).toBool());
    QStringList hashes;
    for (const QJsonValue &h : att.value(QStringLiteral("attachments")).toArray())
        hashes.append(h.toString());
    // In the file's order (as pstdump --eml-all writes them too: matches_pstdump above).
    const QStringList written = {sha256(binaryAttachment()),
                                 sha256(pf::Bytes{'F', 'r', 'o', 'm', ' ', 'x', '\r', '\n'}),
                                 sha256(pf::Bytes{'3', '\r', '\n'})};
    EXPECT_EQ(hashes, written);
    // The signed and opaque messages are not in this list; their structure is checked separately
    // below.
    for (const char *plainSubject :
         {"From lines", "Draft", "Delivered", "Exchange sender", "A task", "A note"})
        EXPECT_TRUE(
            message(inbox, QString::fromUtf8(plainSubject)).value(QStringLiteral("matches_pstdump")).toBool())
            << plainSubject;
    for (const char *signedSubject : {"Signed", "Signed and named"}) {
        SCOPED_TRACE(signedSubject);
        const QJsonObject m = message(inbox, QString::fromUtf8(signedSubject));
        // The stored entity must become the message's own content. Wrapped as an attachment, the
        // message would read as multipart/mixed and its body would not be the signed text.
        EXPECT_EQ(m.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/signed"));
        EXPECT_EQ(m.value(QStringLiteral("body")).toString(), QStringLiteral("Signed text"));
    }
    const QJsonObject opaque = message(inbox, QStringLiteral("Opaque"));
    // Without a key there is no body to show, so the blob is carried as the single attachment of a
    // multipart/mixed message.
    EXPECT_EQ(opaque.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/mixed"));
    EXPECT_EQ(opaque.value(QStringLiteral("attachments")).toArray().size(), 1);
}

TEST(MessageExport, RunsKeepPlacesApartAndALaterRunReplacesTheFiles)
{
    // Two files of one base name, exported together, twice into the same destination.
    const QString dir = freshDir(QStringLiteral("same"));
    QStringList psts;
    // The string serves as the path below the test directory and as the message's subject, so the
    // text of an exported file tells which PST it came from.
    for (const char *sub : {"/one/same.pst", "/two/same.pst"}) {
        pf::Store store;
        store.displayName = "Store";
        pf::mail::plain(store.addFolder(store.ipmSubtree(), "Inbox"), sub, "x\r\n");
        psts.append(exporttest::writeStore(store, dir + QString::fromUtf8(sub)));
    }
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    // The two PSTs share the base name "same", so the second one in the list gets the directory
    // same-1. Without the suffix both stores would claim the same Inbox.mbox.
    const QString first = out + QStringLiteral("/Exported Emails/same/Store/Inbox.mbox");
    const QString second = out + QStringLiteral("/Exported Emails/same-1/Store/Inbox.mbox");
    // The second round has to arrive at the same two places. Names left by an earlier run must not
    // count as taken, or the output would move on to further suffixes and the four files would
    // become more.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Three bytes cannot hold a message, so finding the subject again in this round proves
        // that the file was written anew and not kept or appended to.
        if (round == 1)
            QFile(first).resize(3); // a damaged file of the earlier run
        ExportControl control;
        const ExportSummary s = exportInProcess(psts, out, control);
        EXPECT_EQ(s.result, ExportSummary::Success);
        EXPECT_EQ(s.folders, 4); // Deleted Items and the Inbox of each; the empty root folders get no file
        EXPECT_EQ(s.items, 2);
        EXPECT_TRUE(contents(first).contains("Subject: /one/same.pst"));
        EXPECT_TRUE(contents(second).contains("Subject: /two/same.pst"));
        const QJsonObject report = checkMboxes(out, false);
        // Still four after the second round: files are replaced, not added.
        EXPECT_EQ(report.value(QStringLiteral("files")).toObject().size(), 4);
        EXPECT_TRUE(report.value(QStringLiteral("stray")).toArray().isEmpty());
    }
}

TEST(MessageExport, CountsWhatItPassesOverAndWritesOnlyChosenFolders)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::plain(inbox, "kept", "x\r\n");
    // The node id is kept so that the writer can leave this one node out while the folder goes on
    // listing the message.
    const uint32_t lost = pf::mail::plain(inbox, "lost", "x\r\n").nid;
    // The entity has no empty line, so its header block never ends and there is no content to
    // write. The test expects the message to be counted as not exported and not written in part.
    pf::mail::smimeSigned(inbox, "no text", "Content-Type: multipart/signed\r\nno empty line");
    // A folder that could be exported but is not asked for. Its message must show up neither as
    // exported nor as not exported.
    pf::mail::plain(store.addFolder(store.ipmSubtree(), "Left out"), "not chosen", "x\r\n");
    pf::Knobs knobs;
    knobs.omitNodes = {lost}; // listed in the folder, missing from the file
    const QString dir = freshDir(QStringLiteral("passed"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/passed.pst"), knobs);
    ASSERT_FALSE(pst.isEmpty());

    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out, QStringLiteral("Inbox")});
    ASSERT_EQ(r.exitCode, 3) << r.err.constData(); // something was not exported
    std::map<QString, QString> summary = summaryOf(r.out);
    // One folder and one message, "kept". The two not exported are "lost" and "no text"; "not
    // chosen" adds to neither number.
    EXPECT_EQ(summary[QStringLiteral("Folders")], QStringLiteral("1"));
    EXPECT_EQ(summary[QStringLiteral("Messages")], QStringLiteral("1"));
    EXPECT_EQ(summary[QStringLiteral("Messages not exported")], QStringLiteral("2"));
    const QJsonObject files = checkMboxes(out, false).value(QStringLiteral("files")).toObject();
    // A chosen folder keeps its full place below the store. The list has one entry, so Deleted
    // Items, which a full run writes even when empty, is absent too.
    EXPECT_EQ(files.keys(),
              QStringList({QStringLiteral("Exported Emails/passed/Personal Folders/Inbox.mbox")}));
    EXPECT_EQ(
        subjects(
            files.value(QStringLiteral("Exported Emails/passed/Personal Folders/Inbox.mbox")).toObject()),
        QStringList({QStringLiteral("kept")}));

    // An unknown folder path is a usage error that lists the offered ones.
    const exporttest::ProcessResult bad =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out, QStringLiteral("Nowhere")});
    // The codes tell the outcomes apart: 0 for a complete export, 1 for a file that cannot be
    // opened or a failed write, 2 for this usage error and 3 for a run that passed something over.
    EXPECT_EQ(bad.exitCode, 2);
    EXPECT_TRUE(bad.err.contains("Left out"));
}

TEST(MessageExport, AFailedWriteEndsTheRunAndKeepsTheEarlierFile)
{
    const QString dir = freshDir(QStringLiteral("full"));
    const QString pst = writeHostileStore(dir + QStringLiteral("/hostile.pst"));
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    // A first run without a limit leaves a complete set of files, which the limited run then tries
    // to replace.
    ASSERT_EQ(run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out}).exitCode, 0);
    const QString inbox = out + QStringLiteral("/Exported Emails/hostile/Personal_Folders/Inbox.mbox");
    const QByteArray before = contents(inbox);
    // The precondition of the second run: an Inbox file that fitted into 16 KiB would be written
    // without an error, and nothing below would be tested.
    ASSERT_GT(before.size(), 16 * 1024);

    // Files may grow to 16 KiB only: the Inbox's file (written last) fails, the others do not.
    const exporttest::ProcessResult r =
        run(QStringLiteral("/bin/bash"),
            {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 16; exec \"$@\""),
             QStringLiteral("bash"), tool(QStringLiteral("pstexport")), QStringLiteral("mbox"), pst, out});
    // The shell ignores XFSZ, and an ignored signal stays ignored across exec. A write beyond the
    // limit then returns an error to pstexport instead of killing it, so it can report the failure
    // and end by itself. The word "bash" after the script becomes $0, which makes "$@" begin with
    // the tool.
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 1);
    // The message names the final file, the one the user knows, even though that file was not
    // touched.
    EXPECT_TRUE(r.err.contains("Failed to write the file: " + QFile::encodeName(inbox))) << r.err.constData();
    EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Result")], QStringLiteral("stopped"));
    // The earlier file has to survive byte for byte, which rules out truncating or writing it in
    // place: a new one may take its place only once it is complete.
    EXPECT_EQ(contents(inbox), before);
    const QJsonObject report = checkMboxes(out, false);
    // The part written before the failure must not be left lying beside the finished files.
    EXPECT_TRUE(report.value(QStringLiteral("stray")).toArray().isEmpty());
    // The summary counts what this run kept: every file but the Inbox's, whose new file was
    // dropped, and the messages Python's mailbox reads in them.
    const QJsonObject files = report.value(QStringLiteral("files")).toObject();
    // The expected totals are taken from the files on disk and not from fixed numbers. For this
    // store they come to 6 files and 5 messages: 7 less the Inbox, and 15 less its 10.
    int keptFiles = 0, keptMessages = 0;
    for (auto it = files.begin(); it != files.end(); ++it) {
        // The report's keys are relative to the folder that was checked, so it is put in front
        // before comparing. The Inbox's file is skipped because it belongs to the first run.
        if (out + u'/' + it.key() == inbox)
            continue;
        ++keptFiles;
        keptMessages += it.value().toObject().value(QStringLiteral("count")).toInt();
    }
    // Confirms that the Inbox was found and skipped exactly once. If the paths had not matched,
    // its 10 older messages would have been added to the expected total.
    EXPECT_EQ(keptFiles, files.size() - 1);
    EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Folders")], QString::number(keptFiles));
    EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Messages")], QString::number(keptMessages));

    // A destination whose export folder is a file cannot hold the folders.
    const QString blocked = dir + QStringLiteral("/blocked");
    QDir().mkpath(blocked);
    // A regular file under the export folder's name makes creating the directories fail whatever
    // the user's rights, so this also works when the tests run as root.
    QFile f(blocked + QStringLiteral("/Exported Emails"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    ExportControl control;
    const ExportSummary s = exportInProcess({pst}, blocked, control);
    // A failure ends with the same Cancelled result as a cancel by the user. What sets it apart is
    // the failure text checked next; the cancel test below expects failed() to be false.
    EXPECT_EQ(s.result, ExportSummary::Cancelled);
    EXPECT_TRUE(s.failureInformative.startsWith(QStringLiteral("Failed to create the folder: ") + blocked))
        << s.failureInformative.toStdString();
    EXPECT_EQ(s.folders, 0);
}

TEST(MessageExport, ACancelStopsAtAMessageAndKeepsWhatWasWritten)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < 200; ++i)
        pf::mail::plain(inbox, "message " + std::to_string(i), "x\r\n");
    const QString dir = freshDir(QStringLiteral("cancel"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/cancel.pst"));
    ASSERT_FALSE(pst.isEmpty());

    // The callback needs the control, but is itself an argument of the control's constructor. It
    // captures this pointer by reference, so it sees the address assigned after construction; that
    // assignment must come before the run starts.
    ExportControl *self = nullptr;
    ExportControl control(
        [&self](const ExportProgressInfo *info) {
            // Reports can come without an item, so both pointers are tested first. The index
            // counts from 0, so the cancel comes at the fifth message, "message 4".
            if (info && info->itemText && info->itemIndex >= 4)
                self->cancel();
        },
        std::chrono::milliseconds(0));
    self = &control;
    // Four loader threads may have read ahead of the message being written when the cancel comes.
    // The exact count below shows that what they loaded beyond that point is not written.
    const ExportSummary s = exportInProcess({pst}, dir, control, 4);
    EXPECT_EQ(s.result, ExportSummary::Cancelled);
    // Stopping on request is not an error, so there must be no failure to show to the user.
    EXPECT_FALSE(s.failed());
    // Indexes 0 to 4: the message at which the cancel was called is still finished, and none of
    // the other 195 follows.
    EXPECT_EQ(s.items, 5);
    const QJsonObject files =
        checkMboxes(dir + QStringLiteral("/Exported Emails"), true).value(QStringLiteral("files")).toObject();
    const QJsonObject written = files.value(QStringLiteral("cancel/Personal Folders/Inbox.mbox")).toObject();
    EXPECT_EQ(subjects(written), QStringList({QStringLiteral("message 0"), QStringLiteral("message 1"),
                                              QStringLiteral("message 2"), QStringLiteral("message 3"),
                                              QStringLiteral("message 4")}));
    // The partial file has to be a well-formed mbox that mutt opens, not one cut off inside a
    // message.
    EXPECT_EQ(written.value(QStringLiteral("mutt")).toInt(), 5);
}

TEST(MessageExport, EveryRealFile)
{
    REQUIRE_REAL_FIXTURES();
    const QStringList files = modeltest::realFiles();
    // Guards against a loop that passes because it found few files or none.
    ASSERT_GE(files.size(), 6);
    for (const QString &pst : files) {
        SCOPED_TRACE(pst.toStdString());
        // The same tag is used for each file, so the checks rely on freshDir handing back an empty
        // folder: leftovers of the previous PST would show up in the counts and in the isEmpty()
        // check.
        const QString out = freshDir(QStringLiteral("real"));
        const exporttest::ProcessResult r =
            run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
        ASSERT_TRUE(r.finished);
        // Files with these words in their names are expected to be refused on opening, with
        // nothing created in the destination.
        if (pst.contains(QStringLiteral("corrupt")) || pst.contains(QStringLiteral("not-a-pst"))) {
            EXPECT_EQ(r.exitCode, 1);
            EXPECT_TRUE(r.err.contains("cannot open as a PST file")) << r.err.constData();
            EXPECT_TRUE(QDir(out).isEmpty());
            continue;
        }
        ASSERT_EQ(r.exitCode, 0) << r.err.constData();
        const int exported = summaryOf(r.out)[QStringLiteral("Messages")].toInt();
        EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Messages not exported")], QStringLiteral("0"));

        // pstdump's view of the file: the folder and kind of every item.
        const exporttest::ProcessResult dump =
            run(tool(QStringLiteral("pstdump")), {QStringLiteral("--json"), pst});
        ASSERT_EQ(dump.exitCode, 0);
        // folderOf leads from an item's node id to its folder's, and mailIn counts the items per
        // folder that belong in an mbox. Both come from pstdump, so the export is checked against
        // a second reading of the PST.
        std::map<qint64, qint64> folderOf;
        std::map<qint64, int> mailIn;
        for (const QJsonValue &f :
             QJsonDocument::fromJson(dump.out).object().value(QStringLiteral("folders")).toArray()) {
            const qint64 folder = f.toObject().value(QStringLiteral("nid")).toInteger();
            for (const QJsonValue &item : f.toObject().value(QStringLiteral("items")).toArray()) {
                folderOf[item.toObject().value(QStringLiteral("nid")).toInteger()] = folder;
                const int kind = item.toObject().value(QStringLiteral("kind")).toInt();
                // Items of kinds 1, 2 and 4 are not expected in an mbox. This list has to agree
                // with what the exporter leaves out, or the counts per folder differ.
                if (kind != 1 && kind != 2 && kind != 4)
                    ++mailIn[folder];
            }
        }
        // Each mbox file holds every message of one folder, as pstdump lists it, attachments alike.
        const QJsonObject report = checkMboxes(out, true, pst);
        EXPECT_TRUE(report.value(QStringLiteral("stray")).toArray().isEmpty());
        int total = 0;
        const QJsonObject mboxes = report.value(QStringLiteral("files")).toObject();
        for (auto it = mboxes.begin(); it != mboxes.end(); ++it) {
            SCOPED_TRACE(it.key().toStdString());
            const QJsonObject file = it.value().toObject();
            const QJsonArray messages = file.value(QStringLiteral("messages")).toArray();
            EXPECT_EQ(file.value(QStringLiteral("mutt")).toInt(), messages.size());
            total += int(messages.size());
            QSet<qint64> folders;
            for (const QJsonValue &m : messages) {
                const QJsonObject o = m.toObject();
                // A node id pstdump did not list gives 0 through operator[]. That adds a second
                // folder to the set or, if all are unknown, leads to a count of 0 in mailIn, so
                // one of the checks below fails either way.
                folders.insert(folderOf[o.value(QStringLiteral("nid")).toInteger()]);
                EXPECT_TRUE(o.value(QStringLiteral("matches_pstdump")).toBool());
            }
            // An empty mbox has no message that could name its folder; for it the mutt count above
            // is the check.
            if (!messages.isEmpty()) {
                ASSERT_EQ(folders.size(), 1);
                // One folder per file, and as many messages as pstdump counts there: together this
                // means that none is missing and none came from another folder.
                EXPECT_EQ(mailIn[*folders.begin()], messages.size());
            }
        }
        // Ties the files to the number the tool reported, so a folder that got no file at all
        // shows up as a difference.
        EXPECT_EQ(total, exported);
    }
}

TEST(MessageExport, AnExchangeSenderGetsTheAddressTheMapLearnt)
{
    // Bob sends from inside the organisation; another message names him with his SMTP address.
    const char *const bobEx = "/O=CORP/OU=EXCHANGE/CN=RECIPIENTS/CN=BOB";
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::mail::setSender(pf::mail::plain(inbox, "From Bob", "x\r\n"), "Bob Ex", bobEx, "EX");
    pf::Message &toBob = pf::mail::plain(inbox, "To Bob", "x\r\n");
    toBob.addRecipient(1, "Bob Ex", bobEx, "EX").set(pf::text(0x39FE, "bob@corp.example"));
    const QString dir = freshDir(QStringLiteral("exchange"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/exchange.pst"));
    ASSERT_FALSE(pst.isEmpty());

    // Opened here and not through exportInProcess, because the map must be attached to the node's
    // file before the export starts.
    const TreeNode::Ptr node = exporttest::openNode(pst);
    ASSERT_TRUE(node && node->backFile());
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    // The map is filled from the whole PST before it is attached. "From Bob" comes first in the
    // folder, ahead of the message that names his address, so learning addresses during the export
    // would be too late for it.
    ASSERT_TRUE(map->populateMapForPst(node->backFile()->_file()->pst(), nullptr, false));
    node->backFile()->setMap(map);

    MessageExportOptions options;
    options.destination = dir;
    options.workers = 2;
    options.psts = {PSTToExport::initWithNode(node)};
    ExportControl control;
    const ExportSummary summary = MessageExport(options).run(control);
    ASSERT_FALSE(summary.failed()) << summary.failureMessage.toStdString();
    EXPECT_EQ(summary.items, 2);

    const QJsonObject files = checkMboxes(dir + QStringLiteral("/Exported Emails"), false)
                                  .value(QStringLiteral("files"))
                                  .toObject();
    const QJsonObject fromBob =
        message(files.value(QStringLiteral("exchange/Personal Folders/Inbox.mbox")).toObject(),
                QStringLiteral("From Bob"));
    // The trailing space ends the address and begins the date, so a longer address that merely
    // starts the same does not pass. Without the map the line would say "none", as for the
    // Exchange sender of the hostile store.
    EXPECT_TRUE(
        fromBob.value(QStringLiteral("from")).toString().startsWith(QStringLiteral("bob@corp.example ")))
        << fromBob.value(QStringLiteral("from")).toString().toStdString();
    // The From header is checked as well as the separator line: mail programs show the header.
    EXPECT_TRUE(
        fromBob.value(QStringLiteral("sender")).toString().contains(QStringLiteral("<bob@corp.example>")))
        << fromBob.value(QStringLiteral("sender")).toString().toStdString();
}

// A message carrying another, a signed or an encrypted one among them (a signed mail forwarded as
// an attachment), is exported whole: its own body, the carried message as stored (as pstdump --eml
// writes it too), the file after it; nothing is passed over.
TEST(MessageExport, AMessageCarryingASignedOrEncryptedOneIsExportedWhole)
{
    pf::Store store;
    store.displayName = "Mail";
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    enum Kind { Plain, Signed, Secret };
    // One row per way of carrying a message. innerType and innerBody are what Python must find in
    // the carried message; the encrypted one has no readable text, so its body is expected to be
    // empty.
    const struct Case {
        Kind kind;
        const char *subject, *innerSubject, *innerType, *innerBody;
    } cases[] = {{Plain, "Carries plain", "Plain inner", "text/plain", "Inner body"},
                 {Signed, "Carries signed", "Signed inner", "multipart/signed", "Signed text"},
                 {Secret, "Carries secret", "Secret inner", "application/pkcs7-mime", ""}};
    for (const Case &c : cases) {
        pf::Message &outer = pf::mail::plain(inbox, c.subject, "My own words.\r\n");
        // The plain case sets the inner body by hand, while the two S/MIME cases get their content
        // from the fixture helpers. Each of the three adds one attachment to the outer message.
        if (c.kind == Plain)
            outer.addEmbedded(c.innerSubject).embedded->set(pf::text(0x1000, c.innerBody));
        else if (c.kind == Signed)
            pf::mail::forwardedSmimeSigned(outer, c.innerSubject, kSignedEntity);
        else
            pf::mail::forwardedSmimeOpaque(outer, c.innerSubject, kEnveloped);
        // back() is the carried message only as long as nothing follows it, so this must come
        // before after.bin is added. The numbers 1 and 2 match the order in which the parts are
        // expected.
        outer.attachments.back()->set(pf::i32(0x370B, 1));
        // An ordinary file behind the carried message shows whether the export goes on after it: a
        // writer that stopped there, or took over the inner message's type, would lose this part.
        outer.addAttachment("after.bin", binaryAttachment(), "application/octet-stream")
            .set(pf::i32(0x370B, 2));
    }
    const QString dir = freshDir(QStringLiteral("carried"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/carried.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);

    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
    ASSERT_TRUE(r.finished);
    EXPECT_EQ(r.exitCode, 0) << r.out.constData() << r.err.constData();
    std::map<QString, QString> summary = summaryOf(r.out);
    // Three and not six: a carried message is part of its carrier and is not counted on its own.
    EXPECT_EQ(summary[QStringLiteral("Messages")], QStringLiteral("3"));
    EXPECT_EQ(summary[QStringLiteral("Messages not exported")], QStringLiteral("0"));

    const QJsonObject report = checkMboxes(out + QStringLiteral("/Exported Emails"), true, pst);
    const QJsonObject box = report.value(QStringLiteral("files"))
                                .toObject()
                                .value(QStringLiteral("carried/Mail/Inbox.mbox"))
                                .toObject();
    EXPECT_EQ(box.value(QStringLiteral("mutt")).toInt(), 3);
    EXPECT_EQ(subjects(box), QStringList({QStringLiteral("Carries plain"), QStringLiteral("Carries signed"),
                                          QStringLiteral("Carries secret")}));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.subject);
        const QJsonObject m = message(box, QString::fromUtf8(c.subject));
        // The outer type must not be taken from the inner message. A carrier mistaken for a signed
        // or encrypted mail would lose "My own words." and the file behind it.
        EXPECT_EQ(m.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/mixed"));
        EXPECT_EQ(m.value(QStringLiteral("body")).toString().trimmed(), QStringLiteral("My own words."));
        EXPECT_TRUE(m.value(QStringLiteral("matches_pstdump")).toBool());
        const QJsonArray parts = m.value(QStringLiteral("parts")).toArray();
        // The body, the carried message and after.bin, in this order. ASSERT, because the code
        // below reads the parts by position.
        ASSERT_EQ(parts.size(), 3);
        const QJsonObject carried = parts.at(1).toObject();
        EXPECT_EQ(carried.value(QStringLiteral("type")).toString(), QStringLiteral("message/rfc822"));
        const QJsonObject inner = carried.value(QStringLiteral("message")).toObject();
        EXPECT_EQ(inner.value(QStringLiteral("subject")).toString(), QString::fromUtf8(c.innerSubject));
        EXPECT_EQ(inner.value(QStringLiteral("type")).toString(), QString::fromUtf8(c.innerType));
        EXPECT_EQ(inner.value(QStringLiteral("body")).toString().trimmed(), QString::fromUtf8(c.innerBody));
        EXPECT_EQ(parts.at(2).toObject().value(QStringLiteral("filename")).toString(),
                  QStringLiteral("after.bin"));
        const QJsonArray hashes = m.value(QStringLiteral("attachments")).toArray();
        // The outer message's last attachment is after.bin, whichever hashes the carried message
        // adds before it.
        EXPECT_EQ(hashes.last().toString(), sha256(binaryAttachment()));
        if (c.kind == Secret) {
            // The blob sits one level down, inside the carried message, and must arrive there with
            // its bytes unchanged.
            EXPECT_TRUE(hashes.contains(sha256(kEnveloped))) << "the encrypted message's blob, as stored";
        }
    }
}

// An ANSI file's HTML body stored as UTF-8 (Internet code page 65001) is labelled utf-8 in the
// exported message, so Python's mailbox reads its own characters; HTML of that code page whose
// bytes are no UTF-8 stays labelled and read as Windows-1252.
TEST(MessageExport, Utf8HtmlOfAnAnsiFileKeepsItsCharacters)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    // The accented letters take two bytes each and the euro sign three. Read as Windows-1252 they
    // would come out as seven separate characters.
    pf::mail::setHtml(pf::mail::plain(inbox, "UTF-8", "plain"),
                      "<html><body><p>\xC3\xA9\xC3\xA9 \xE2\x82\xAC</p></body></html>", 65001);
    // The byte E9 would open a three-byte sequence in UTF-8, but a space follows it, so the text
    // cannot be UTF-8 despite the code page 65001. In Windows-1252, E9 is an accented e and 80 the
    // euro sign.
    pf::mail::setHtml(pf::mail::plain(inbox, "Latin", "plain"),
                      "<html><body><p>caf\xE9 \x80</p></body></html>", 65001);
    // No Internet code page: the body's own declaration.
    pf::mail::plain(inbox, "Declared", "plain")
        .set(pf::binary(0x1013, std::string("<HTML><HEAD><META charset=utf-8></HEAD><BODY>Gr\xC3\xBC\xC3\x9F"
                                            "e</BODY></HTML>")));
    const QString dir = freshDir(QStringLiteral("ansi-utf8"));
    pf::Knobs knobs;
    // The layout is what this test is about: the writer must produce an ANSI file, where strings
    // are stored as 8-bit text.
    knobs.layout = pf::Layout::Ansi;
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/ansi.pst"), knobs);
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonArray messages = mboxMessages(
        checkMboxes(out, false), QStringLiteral("Exported Emails/ansi/Personal Folders/Inbox.mbox"));
    ASSERT_EQ(messages.size(), 3);
    // Looked up by subject, so the checks do not depend on the order of the messages; the size
    // check above has already ruled out a missing one.
    std::map<QString, QString> bodies;
    for (const QJsonValue &v : messages)
        bodies[v.toObject().value(QStringLiteral("subject")).toString()] =
            v.toObject().value(QStringLiteral("body")).toString();
    EXPECT_TRUE(bodies[QStringLiteral("UTF-8")].contains(QString::fromUtf8("\xC3\xA9\xC3\xA9 \xE2\x82\xAC")))
        << bodies[QStringLiteral("UTF-8")].toStdString();
    // The expected text is the UTF-8 form of the stored bytes E9 and 80, which shows that the body
    // was decoded as Windows-1252.
    EXPECT_TRUE(bodies[QStringLiteral("Latin")].contains(QString::fromUtf8("caf\xC3\xA9 \xE2\x82\xAC")))
        << bodies[QStringLiteral("Latin")].toStdString();
    // The literal is split before the "e" because a hex escape takes as many hex digits as follow:
    // joined, \x9Fe would be one value too large for a char.
    EXPECT_TRUE(bodies[QStringLiteral("Declared")].contains(QString::fromUtf8("Gr\xC3\xBC\xC3\x9F"
                                                                              "e")))
        << bodies[QStringLiteral("Declared")].toStdString();
}

namespace
{

// The leaf parts of an exported message (mbox_check.py's "parts") by file name; the body part
// (no file name) under "".
std::map<QString, QJsonObject> partsByName(const QJsonObject &message)
{
    std::map<QString, QJsonObject> out;
    for (const QJsonValue &p : message.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject o = p.toObject();
        // A later part of the same name replaces an earlier one, so attachment names have to be
        // unique within a message; comparing the map's size with the number of parts expected
        // shows a loss.
        out[o.value(QStringLiteral("filename")).toString()] = o;
    }
    return out;
}

// The messages `pstexport mbox` writes for the Inbox of `store`, as mbox_check.py reads them
// (the store written as <tag>.pst in a folder of its own); empty after a failure.
QJsonArray exportedInbox(pf::Store &store, const QString &tag, const pf::Knobs &knobs = {})
{
    const QString dir = freshDir(tag);
    // The tag becomes both the directory and the PST's base name. As the exporter names its folder
    // after the latter, the same tag is used again to find the mbox at the end.
    const QString pst = exporttest::writeStore(store, dir + u'/' + tag + QStringLiteral(".pst"), knobs);
    if (pst.isEmpty()) {
        // ADD_FAILURE with an empty array, because ASSERT cannot be used in a function that
        // returns a value. The callers assert the number of messages and stop there.
        ADD_FAILURE() << "store not written";
        return {};
    }
    const QString out = dir + QStringLiteral("/out");
    QDir().mkpath(out);
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
    if (r.exitCode != 0) {
        ADD_FAILURE() << r.err.constData();
        return {};
    }
    // The path contains "Personal Folders", the name a store has when the test sets no
    // displayName, so a store passed in here must keep that default.
    return mboxMessages(checkMboxes(out, false),
                        QStringLiteral("Exported Emails/%1/Personal Folders/Inbox.mbox").arg(tag));
}

// The types of the multiparts around a part, outermost first: an image beside its HTML body gives
// multipart/mixed, then multipart/related.
QStringList within(const QJsonObject &part)
{
    QStringList out;
    for (const QJsonValue &v : part.value(QStringLiteral("within")).toArray())
        out.append(v.toString());
    return out;
}

} // namespace

// HTML as mail programs write it (no XML declaration, unclosed elements, upper-case names,
// unquoted values) names its images by Content-ID: they go into the multipart/related part beside
// the body, as Python's email reads the exported mbox; an attachment it does not name stays in
// multipart/mixed.
TEST(MessageExport, ImagesOfMailProgramHtmlGoIntoTheRelatedPart)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Pictures", "plain");
    // Two ways of naming an image: a quoted SRC in upper case and an unquoted src in lower case.
    // The open P, BR and IMG elements would make a strict XML parser give up before it reached the
    // second image.
    m.set(pf::binary(0x1013, std::string("<HTML><HEAD><STYLE>P {margin:0}</STYLE></HEAD><BODY><P>See<BR>"
                                         "<IMG SRC=\"cid:image001.png@01D9\" width=16 alt=Logo><P>"
                                         "<img src=cid:image002.gif@01D9><P>Bye</BODY></HTML>")));
    m.set(pf::i32(0x3FDE, 20127));
    // The Content-ID is stored without angle brackets, just as the cid: link spells it. The
    // exported header must add them, as the check for <image001.png@01D9> below requires.
    m.addAttachment("image001.png", pf::Bytes{0x89, 'P', 'N', 'G'}, "image/png")
        .set(pf::text(0x3712, "image001.png@01D9"));
    m.addAttachment("image002.gif", pf::Bytes{'G', 'I', 'F', '8'}, "image/gif")
        .set(pf::text(0x3712, "image002.gif@01D9"));
    // This attachment has a Content-ID too, but the HTML has no link to it. Having an ID must not
    // be enough to move a file into multipart/related, where mail programs may not list it as an
    // attachment.
    m.addAttachment("report.pdf", pf::Bytes{'%', 'P', 'D', 'F'}, "application/pdf")
        .set(pf::text(0x3712, "report@01D9"));
    const QJsonArray messages = exportedInbox(store, QStringLiteral("related"));
    ASSERT_EQ(messages.size(), 1);
    const QJsonObject msg = messages.first().toObject();
    EXPECT_EQ(msg.value(QStringLiteral("type")).toString(), QStringLiteral("multipart/mixed"));
    const std::map<QString, QJsonObject> parts = partsByName(msg);
    // The body, two images and the report. ASSERT, since at() throws for a missing name and would
    // end the test without a clear message.
    ASSERT_EQ(parts.size(), 4u);
    const QStringList related{QStringLiteral("multipart/mixed"), QStringLiteral("multipart/related")};
    // The empty name stands for the HTML body, which has to sit in the same multipart/related as
    // its images for the links to resolve.
    for (const char *name : {"", "image001.png", "image002.gif"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(parts.count(QString::fromLatin1(name)));
        EXPECT_EQ(within(parts.at(QString::fromLatin1(name))), related);
    }
    EXPECT_EQ(parts.at(QStringLiteral("")).value(QStringLiteral("type")).toString(),
              QStringLiteral("text/html"));
    EXPECT_EQ(parts.at(QStringLiteral("image001.png")).value(QStringLiteral("content_id")).toString(),
              QStringLiteral("<image001.png@01D9>"));
    ASSERT_TRUE(parts.count(QStringLiteral("report.pdf")));
    EXPECT_EQ(within(parts.at(QStringLiteral("report.pdf"))), QStringList{QStringLiteral("multipart/mixed")});
}

// The real file's "HTML body" keeps its images beside the body in multipart/related.
TEST(MessageExport, TheRealHtmlBodyKeepsItsImagesInTheRelatedPart)
{
    REQUIRE_REAL_FIXTURES();
    const QString pst = QString::fromStdString(realfixtures::path("mixed-items.pst"));
    const QString out = freshDir(QStringLiteral("real-related"));
    const exporttest::ProcessResult r =
        run(tool(QStringLiteral("pstexport")), {QStringLiteral("mbox"), pst, out});
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject files = checkMboxes(out, false).value(QStringLiteral("files")).toObject();
    // The folder of this message is not assumed: all files are searched by subject, and an object
    // still empty afterwards means it was not exported.
    QJsonObject html;
    for (auto it = files.begin(); it != files.end(); ++it) {
        for (const QJsonValue &m : it.value().toObject().value(QStringLiteral("messages")).toArray()) {
            if (m.toObject().value(QStringLiteral("subject")).toString() == QStringLiteral("HTML body"))
                html = m.toObject();
        }
    }
    ASSERT_FALSE(html.isEmpty());
    int images = 0;
    for (const QJsonValue &p : html.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = p.toObject();
        if (!part.value(QStringLiteral("type")).toString().startsWith(QStringLiteral("image/")))
            continue;
        ++images;
        EXPECT_TRUE(within(part).contains(QStringLiteral("multipart/related")))
            << part.value(QStringLiteral("filename")).toString().toStdString();
    }
    // Without an image the loop above would check nothing and the test would pass.
    EXPECT_GT(images, 0);
}

// Attachment names outside ASCII, short and long, read back by Python's email as the names they
// are (Content-Disposition's filename and Content-Type's name); the parts of a report go 7bit
// where RFC 3464 has them so, and Python parses the delivery status into its field blocks.
TEST(MessageExport, AttachmentNamesAndReportPartsReadBackByPython)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &m = pf::mail::plain(inbox, "Undeliverable", "Delivery has failed.\r\n");
    const std::string shortName = "Gr\xC3\xBC\xC3\x9F"
                                  "e \xE6\x97\xA5\xE6\x9C\xAC.doc";
    std::string longName;
    // Each round adds 10 bytes: three characters of 2, 1 and 2 bytes, a space, the 3-byte euro
    // sign and another space. Twelve rounds and "end.txt" make 127 bytes, and percent-encoding
    // makes the non-ASCII ones three times as long, so the name cannot stay on one header line.
    for (int i = 0; i < 12; ++i)
        longName += "\xC3\xA9t\xC3\xA9 \xE2\x82\xAC ";
    longName += "end.txt";
    // Long names whose continuation sections would fall inside a character of two, three and four
    // bytes at any offset.
    std::vector<std::string> longNames = {longName};
    for (const char *c : {"\xD0\x96", "\xE6\x97\xA5", "\xF0\x9F\x98\x80"}) {
        for (int shift = 0; shift < 3; ++shift) {
            // The leading letters move every character boundary by 0, 1 or 2 bytes against a fixed
            // split position. For the 4-byte character and a shift of 1, the name has 1 + 30 * 4 +
            // 4 = 125 bytes.
            std::string name(size_t(shift), 'a');
            for (int i = 0; i < 30; ++i)
                name += c;
            longNames.push_back(name + ".txt");
        }
    }
    m.addAttachment(shortName, pf::Bytes{'d', 'o', 'c'}, "application/msword");
    for (const std::string &name : longNames)
        m.addAttachment(name, pf::Bytes{'t', 'x', 't'}, "text/plain");
    // Holds what cannot go out as 7bit unchanged: a raw two-byte letter, a line of more than 1200
    // characters where 998 are allowed, and a bare line feed. The last line starts with two
    // hyphens, as a MIME delimiter does.
    const std::string status = "Reporting-MTA: dns; mx.example.com\r\n"
                               "Arrival-Date: Tue, 5 Mar 2024 10:00:00 +0000\r\n"
                               "\r\n"
                               "Final-Recipient: rfc822; j\xC3\xBCrgen@example.com\r\n"
                               "Action: failed\r\n"
                               "Status: 5.1.1\r\n"
                               "Diagnostic-Code: smtp; 550 " +
                               std::string(1200, 'x') +
                               "\n"
                               "--=_DirEderore-not-a-boundary\r\n";
    m.addAttachment("details.txt", pf::Bytes(status.begin(), status.end()), "message/delivery-status");
    // Pure ASCII with short lines, so nothing has to be changed or encoded; the expected transfer
    // encoding is 7bit.
    const std::string cleanHeaders = "From: a@example.com\r\nTo: b@example.com\r\nSubject: Hi\r\n";
    m.addAttachment("headers.txt", pf::Bytes(cleanHeaders.begin(), cleanHeaders.end()),
                    "text/rfc822-headers");
    // The same kind of part with raw 8-bit bytes, which 7bit cannot carry; quoted-printable is
    // expected instead. The type is spelt with capitals because media types are compared without
    // regard to case.
    const std::string brokenHeaders = "From: \xC3\xA4@example.com\r\nSubject: Caf\xC3\xA9\r\n";
    m.addAttachment("broken.txt", pf::Bytes(brokenHeaders.begin(), brokenHeaders.end()),
                    "Text/RFC822-Headers");
    const QJsonArray messages = exportedInbox(store, QStringLiteral("names"));
    ASSERT_EQ(messages.size(), 1);
    const std::map<QString, QJsonObject> parts = partsByName(messages.first().toObject());

    // All eleven names go through the same checks, so the short one is held to the rules of the
    // long ones.
    std::vector<std::string> names = longNames;
    names.push_back(shortName);
    for (const std::string &name : names) {
        const QString n = QString::fromStdString(name);
        SCOPED_TRACE(name);
        ASSERT_TRUE(parts.count(n));
        const QJsonObject &part = parts.at(n);
        // The map's key has already matched the file name; this checks the separate name parameter
        // of Content-Type, which some readers use instead.
        EXPECT_EQ(part.value(QStringLiteral("name")).toString(), n);
        EXPECT_EQ(part.value(QStringLiteral("registry_filename")).toString(), n);
        // An empty list means Python's parser had nothing to repair. A name split inside a
        // character could still be put together by a lenient reader, but should leave a defect
        // here.
        EXPECT_TRUE(part.value(QStringLiteral("defects")).toArray().isEmpty());
        EXPECT_TRUE(part.value(QStringLiteral("disposition_defects")).toArray().isEmpty())
            << QJsonDocument(part.value(QStringLiteral("disposition_defects")).toArray())
                   .toJson()
                   .constData();
    }

    const struct {
        const char *file;
        const char *cte;
    } reports[] = {
        {"details.txt", "7bit"},
        {"headers.txt", "7bit"},
        {"broken.txt", "quoted-printable"},
    };
    for (const auto &k : reports) {
        SCOPED_TRACE(k.file);
        ASSERT_TRUE(parts.count(QString::fromLatin1(k.file)));
        const QJsonObject part = parts.at(QString::fromLatin1(k.file));
        // The encoding is compared exactly, as a reader would also decode a base64 part correctly
        // and the content alone would not show the difference.
        EXPECT_EQ(part.value(QStringLiteral("cte")).toString(), QString::fromLatin1(k.cte));
        EXPECT_TRUE(part.value(QStringLiteral("defects")).toArray().isEmpty())
            << QJsonDocument(part).toJson().constData();
    }
    // The delivery status in its two blocks of fields, the line that looked like a delimiter a
    // continuation of the diagnostic.
    const QJsonArray blocks =
        parts.at(QStringLiteral("details.txt")).value(QStringLiteral("fields")).toArray();
    // The empty line in the status text divides the fields about the message from those about the
    // recipient. ASSERT guards the two index accesses below.
    ASSERT_EQ(blocks.size(), 2);
    EXPECT_EQ(blocks[0].toArray(),
              QJsonArray({QStringLiteral("Reporting-MTA"), QStringLiteral("Arrival-Date")}));
    // Exactly four names: had the line with the two hyphens or a piece of the folded diagnostic
    // been read as a field of its own, or ended the part, this list would differ.
    EXPECT_EQ(blocks[1].toArray(), QJsonArray({QStringLiteral("Final-Recipient"), QStringLiteral("Action"),
                                               QStringLiteral("Status"), QStringLiteral("Diagnostic-Code")}));
}

// HTML kept only inside compressed RTF reaches the mbox as the HTML it was: the text between the
// tags, 8-bit text in the code page of its font's charset or of \ansicpg (double-byte pairs
// joined), \uN characters without their fallback. HTML stored in the double-byte code pages and
// in 874 carries the charset name mail readers know. Python's email reads every body back, from
// an ANSI and a Unicode file.
TEST(MessageExport, BodiesOfEveryCodePageReadBackByPython)
{
    const std::string head = "{\\rtf1\\ansi\\ansicpg1252\\fromhtml1 \\deff0{\\fonttbl{\\f0\\fswiss Arial;}"
                             "{\\f1\\fswiss\\fcharset204 Arial Cyr;}{\\f2\\fswiss\\fcharset161 Arial Greek;}}"
                             "{\\colortbl;\\red0\\green0\\blue255;}\\uc1\\pard\\plain\\f0 "
                             "{\\*\\htmltag19 <html><body>}{\\*\\htmltag64 <p>}";
    // The \par stands between \htmlrtf and \htmlrtf0, which marks it as meant for RTF readers
    // alone; it must not reach the HTML.
    const std::string tail =
        "{\\*\\htmltag72 </p>}\\htmlrtf \\par\\htmlrtf0 {\\*\\htmltag19 </body></html>}}";
    // Has no font table, so \ansicpg is the one source for the code page of the paragraph's 8-bit
    // bytes.
    const auto byAnsicpg = [](const char *codepage, const char *paragraph) {
        return std::string("{\\rtf1\\ansi\\ansicpg") + codepage + "\\fromhtml1 {\\*\\htmltag64 <p>}" +
               paragraph + "{\\*\\htmltag72 </p>}}";
    };
    // Each row fills either rtf or html and leaves the other empty; the loop below chooses the
    // fixture by that. Text taken out of RTF is expected as utf-8, while stored HTML keeps its own
    // code page under the name given in charset.
    const struct Case {
        const char *subject;
        std::string rtf;     // the RTF body (encapsulated HTML), or
        std::string html;    // the stored HTML body, in the code page `codepage`
        uint32_t codepage;   // PidTagInternetCodepage of the stored HTML
        const char *charset; // the body's charset label as Python reads it
        const char *text;    // the body's text, in UTF-8
    } cases[] = {
        {"cp1251 by ansicpg",
         byAnsicpg("1251",
                   "\\htmlrtf {\\htmlrtf0 \\'d1\\'fa\\'e5\\'f8\\'fc \\'e6\\'e5\\htmlrtf }\\htmlrtf0 "),
         "", 0, "utf-8", "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5"},
        {"cp1251 by fcharset", head + "{\\f1 \\'d1\\'fa\\'e5\\'f8\\'fc \\'e6\\'e5}" + tail, "", 0, "utf-8",
         "\xD0\xA1\xD1\x8A\xD0\xB5\xD1\x88\xD1\x8C \xD0\xB6\xD0\xB5"},
        {"cp1253 by fcharset", head + "\\f2 \\'c3\\'e5\\'e9\\'e1 \\'f3\\'ef\\'f5" + tail, "", 0, "utf-8",
         "\xCE\x93\xCE\xB5\xCE\xB9\xCE\xB1 \xCF\x83\xCE\xBF\xCF\x85"},
        {"cp932 by ansicpg", byAnsicpg("932", "\\'93\\'fa\\'96\\'7b\\'8c\\'ea"), "", 0, "utf-8",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"unicode", head + "Gr\\u252?n \\u8364\\'80 \\u1055\\'3f" + tail, "", 0, "utf-8",
         "Gr\xC3\xBCn \xE2\x82\xAC \xD0\x9F"},
        {"Shift_JIS", "", "<html><body><p>\x93\xfa\x96\x7b\x8c\xea</p></body></html>", 932, "shift_jis",
         "\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E"},
        {"GBK", "", "<html><body><p>\xd6\xd0\xce\xc4</p></body></html>", 936, "gbk",
         "\xE4\xB8\xAD\xE6\x96\x87"},
        {"EUC-KR", "", "<html><body><p>\xc7\xd1\xb1\xb9</p></body></html>", 949, "euc-kr",
         "\xED\x95\x9C\xEA\xB5\xAD"},
        {"Big5", "", "<html><body><p>\xa4\xa4\xa4\xe5</p></body></html>", 950, "big5",
         "\xE4\xB8\xAD\xE6\x96\x87"},
        {"windows-874", "", "<html><body><p>\xe4\xb7\xc2</p></body></html>", 874, "windows-874",
         "\xE0\xB9\x84\xE0\xB8\x97\xE0\xB8\xA2"},
    };
    // The same ten messages go into an ANSI and a Unicode file, and the expectations are the same
    // for both: the layout of the PST must not change how a body is decoded.
    for (const pf::Layout layout : {pf::Layout::Ansi, pf::Layout::Unicode}) {
        const bool ansi = layout == pf::Layout::Ansi;
        SCOPED_TRACE(ansi ? "ANSI" : "Unicode");
        pf::Store store;
        pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
        for (const Case &c : cases) {
            // The message also has a plain text body. The check for text/html below makes sure
            // that the export did not fall back to it.
            pf::Message &m = pf::mail::plain(inbox, c.subject, "plain version");
            if (!c.rtf.empty())
                pf::mail::setRtf(m, c.rtf);
            else
                pf::mail::setHtml(m, c.html, c.codepage);
        }
        pf::Knobs knobs;
        knobs.layout = layout;
        // A tag for each layout keeps the two runs in separate directories.
        const QJsonArray messages = exportedInbox(
            store, ansi ? QStringLiteral("pages-ansi") : QStringLiteral("pages-unicode"), knobs);
        ASSERT_EQ(messages.size(), qsizetype(std::size(cases)));
        std::map<QString, QJsonObject> bySubject;
        for (const QJsonValue &v : messages)
            bySubject[v.toObject().value(QStringLiteral("subject")).toString()] = v.toObject();
        for (const Case &c : cases) {
            SCOPED_TRACE(c.subject);
            // A subject that is missing gives an empty object, so the type check fails and
            // SCOPED_TRACE names the case.
            const QJsonObject msg = bySubject[QString::fromLatin1(c.subject)];
            EXPECT_EQ(msg.value(QStringLiteral("type")).toString(), QStringLiteral("text/html"));
            EXPECT_EQ(msg.value(QStringLiteral("charset")).toString(), QString::fromLatin1(c.charset));
            const QString body = msg.value(QStringLiteral("body")).toString();
            EXPECT_TRUE(body.contains(QString::fromUtf8(c.text))) << body.toStdString();
            EXPECT_FALSE(body.contains(u'?')) << body.toStdString();
            // U+FFFD is what a decoder puts in place of bytes it cannot read, such as half of a
            // double-byte pair.
            EXPECT_FALSE(body.contains(QChar::ReplacementCharacter)) << body.toStdString();
        }
    }
}
