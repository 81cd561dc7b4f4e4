// NoteExportTest.cpp: the notes export as a user meets it: `pstexport notes` on a writer file, as
// text files compared byte for byte, RTF files read back by unrtf, and mbox files read back by
// Python's mailbox; notes of equal or hostile subjects; items that are no notes; a failed write.
#include "NoteExport.h"

#include "ExportTestSupport.h"
#include "ItemKinds.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QTextDocument>

#include <gtest/gtest.h>

#include <map>

namespace pf = pstfixture;
using exporttest::freshDir;
using exporttest::run;
using exporttest::summaryOf;
using exporttest::tool;

namespace
{

// The literal is split because a hex escape takes every hex digit that follows, so the "e" after
// \x9F would otherwise join it. The text mixes two-byte UTF-8 characters, a four-byte one that
// needs a surrogate pair in UTF-16, and braces and a backslash, which are syntax in RTF and so
// must be escaped there.
const char kUnicode[] = "Gr\xC3\xBC\xC3\x9F"
                        "e {x} \\ \xF0\x9F\x98\x80";

// Builds on the fixture's note, which takes only a body, and sets the subject as property 0x0037.
// The message is returned by reference so that a caller can set more on it, as the date test does.
pf::Message &note(pf::Folder &f, std::string_view subject, std::string_view body)
{
    pf::Message &m = pf::note(f, body);
    m.set(pf::text(0x0037, subject));
    return m;
}

// Notes/ holds notes of equal, hostile, long and non-ASCII subjects, one without text and a mail;
// Notes/Sub one more note; Inbox a note that is in a mail folder.
QString writeNotesStore(const QString &path)
{
    // The counts in the tests rest on this store: six notes with text in Notes plus one in Sub
    // make the 7 text or RTF files, and the six plus the empty note make the 7 entries of
    // Notes.mbox. A note added here changes those numbers.
    pf::Store store;
    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    note(notes, "Shopping", "Milk\r\nEggs");
    // The same subject twice makes two notes compete for one file name; the second is expected as
    // "Shopping-1".
    note(notes, "Shopping", "Bread");
    note(notes, "a/b?c", "slashes");
    // Seventy characters are more than a file name keeps: the text test expects the first 60 and
    // then the extension.
    note(notes, std::string(70, 'L'), "long");
    // The line break in the subject could start a header of its own in an mbox entry, and a body
    // line opening with "From " is what separates mbox entries, so this one note tries both.
    note(notes, "Evil\r\nBcc: victim@example.com", "From the fridge\r\nhostile");
    note(notes, kUnicode, kUnicode);
    // Without dates, text and RTF runs leave this note out and exit with 3; an mbox run writes an
    // entry for it and exits with 0.
    note(notes, "Empty", "");
    pf::mail::plain(notes, "A mail", "not a note\r\n");
    note(store.addFolder(notes, "Sub", "IPF.StickyNote"), "Deep", "deep");
    // This note counts for no test: the text run expects two folders, Notes and Sub, and no file
    // or mbox is expected for Inbox.
    pf::note(store.addFolder(store.ipmSubtree(), "Inbox"), "in the Inbox");
    return exporttest::writeStore(store, path);
}

// Every file below `root`, by path relative to it, with its bytes.
std::map<QString, QByteArray> filesBelow(const QString &root)
{
    // The map sorts by path, so the order in which the directory is walked does not matter, and
    // one comparison of two maps finds missing, extra and changed files.
    std::map<QString, QByteArray> out;
    // Files alone are listed, so a directory left without files does not show in the result, and a
    // root that does not exist gives an empty map.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile f(path);
        // A fatal ASSERT returns without a value and so cannot be used in a function that returns
        // a map; a file that fails to open marks the test failed and the walk goes on.
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        out[QDir(root).relativeFilePath(path)] = f.readAll();
    }
    return out;
}

exporttest::ProcessResult exportNotes(const QStringList &flags, const QString &pst, const QString &out)
{
    // An existing directory is no error for mkpath, so a second run into the same destination can
    // go through here too.
    QDir().mkpath(out);
    return run(tool(QStringLiteral("pstexport")),
               QStringList{QStringLiteral("notes")} + flags + QStringList{pst, out});
}

} // namespace

TEST(NoteExport, TextFilesHoldTheNotesAndTheirDates)
{
    const QString dir = freshDir(QStringLiteral("text"));
    const QString pst = writeNotesStore(dir + QStringLiteral("/notes.pst"));
    ASSERT_FALSE(pst.isEmpty());

    const exporttest::ProcessResult r =
        exportNotes({QStringLiteral("--dates=none")}, pst, dir + QStringLiteral("/none"));
    ASSERT_EQ(r.exitCode, 3) << r.err.constData(); // the empty note is not exported
    // Not const, because operator[] inserts what it does not find: a line absent from the summary
    // reads as an empty string and fails its comparison.
    std::map<QString, QString> summary = summaryOf(r.out);
    EXPECT_EQ(summary[QStringLiteral("Result")], QStringLiteral("finished"));
    EXPECT_EQ(summary[QStringLiteral("Folders")], QStringLiteral("2")); // Notes and Notes/Sub held the notes
    EXPECT_EQ(summary[QStringLiteral("Notes")], QStringLiteral("7"));
    EXPECT_EQ(summary[QStringLiteral("Notes not exported")], QStringLiteral("1")); // the empty one
    // The "notes" part follows the name of the store file, notes.pst; the date test writes
    // dates.pst and looks below "dates".
    const QString base = QStringLiteral("Exported Notes/notes/Personal Folders/Notes/");
    // Slash, question mark, CR and LF each become one underscore, so "a/b?c" gives "a_b_c" and the
    // CRLF in the hostile subject gives two. Colon, spaces, braces, backslash and non-ASCII
    // characters stay. The contents are the note's bytes with its CRLFs kept and no newline added
    // at the end.
    const std::map<QString, QByteArray> expected = {
        {base + QStringLiteral("Shopping.txt"), "Milk\r\nEggs"},
        {base + QStringLiteral("Shopping-1.txt"), "Bread"},
        {base + QStringLiteral("a_b_c.txt"), "slashes"},
        {base + QString(60, u'L') + QStringLiteral(".txt"), "long"},
        {base + QStringLiteral("Evil__Bcc: victim@example.com.txt"), "From the fridge\r\nhostile"},
        {base + QString::fromUtf8(kUnicode) + QStringLiteral(".txt"), kUnicode},
        {base + QStringLiteral("Sub/Deep.txt"), "deep"},
    };
    const std::map<QString, QByteArray> written = filesBelow(dir + QStringLiteral("/none"));
    EXPECT_EQ(written, expected);

    // Dates before and after the text: both lines, in that order.
    for (const char *where : {"before", "after"}) {
        SCOPED_TRACE(where);
        // Each placement gets a directory of its own, so that Shopping.txt is the first note in
        // both and not a numbered one.
        const QString out = dir + QStringLiteral("/") + QString::fromLatin1(where);
        ASSERT_EQ(exportNotes({QStringLiteral("--dates=") + QString::fromLatin1(where)}, pst, out).exitCode,
                  0);
        QFile f(out + QStringLiteral("/") + base + QStringLiteral("Shopping.txt"));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QString text = QString::fromUtf8(f.readAll());
        // The wording of a date is left open; a line only has to name the year 2024. Excluding CR
        // and LF keeps each match within its own line.
        const QRegularExpression dates(
            QStringLiteral("Created on: [^\r\n]*2024[^\r\n]*\r\nModified on: [^\r\n]*2024[^\r\n]*\r\n"));
        // The anchors hold the whole file, as multiline matching is off. Before the text, the two
        // date lines are followed by a blank line; after it, a line of two dashes comes first.
        const QRegularExpression shape(
            QString::fromLatin1(where) == QStringLiteral("before")
                ? QStringLiteral("^") + dates.pattern() + QStringLiteral("\r\nMilk\r\nEggs$")
                : QStringLiteral("^Milk\r\nEggs\r\n--\r\n") + dates.pattern() + u'$');
        EXPECT_TRUE(shape.match(text).hasMatch()) << text.toStdString();
    }
}

TEST(NoteExport, RtfFilesReadBackByUnrtf)
{
    const QString dir = freshDir(QStringLiteral("rtf"));
    const QString pst = writeNotesStore(dir + QStringLiteral("/notes.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    const exporttest::ProcessResult r =
        exportNotes({QStringLiteral("--rtf"), QStringLiteral("--dates=none")}, pst, out);
    ASSERT_EQ(r.exitCode, 3) << r.err.constData(); // the empty note is not exported
    const QString base = out + QStringLiteral("/Exported Notes/notes/Personal Folders/Notes/");
    // The cases cover a line break, the characters RTF needs escaped together with non-ASCII ones,
    // and a name with replaced characters. The texts use a bare \n because toPlainText gives line
    // breaks that way.
    const struct {
        QString file;
        QString text;
    } cases[] = {
        {QStringLiteral("Shopping.rtf"), QStringLiteral("Milk\nEggs")},
        {QString::fromUtf8(kUnicode) + QStringLiteral(".rtf"), QString::fromUtf8(kUnicode)},
        {QStringLiteral("Evil__Bcc: victim@example.com.rtf"), QStringLiteral("From the fridge\nhostile")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // unrtf's text output has no characters beyond ASCII: its HTML output, read as HTML.
        const exporttest::ProcessResult u =
            run(QStringLiteral("/usr/bin/unrtf"),
                {QStringLiteral("--html"), QStringLiteral("--quiet"), base + c.file});
        ASSERT_EQ(u.exitCode, 0) << u.err.constData();
        const QString html = QString::fromUtf8(u.out);
        // Whatever unrtf writes ahead of the body is cut off. The check below matters because
        // indexOf returns -1 when the tag is absent.
        const qsizetype body = html.indexOf(QStringLiteral("<body>"));
        ASSERT_GE(body, 0) << u.out.constData();
        QTextDocument document;
        document.setHtml(html.mid(body));
        // Trimming drops white space at both ends, so extra line breaks around the text are not
        // noticed here; breaks inside it are.
        EXPECT_EQ(document.toPlainText().trimmed(), c.text);
    }
}

TEST(NoteExport, MboxFilesReadBackByPython)
{
    const QString dir = freshDir(QStringLiteral("mbox"));
    const QString pst = writeNotesStore(dir + QStringLiteral("/notes.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    const exporttest::ProcessResult r = exportNotes({QStringLiteral("--mbox")}, pst, out);
    ASSERT_EQ(r.exitCode, 0) << r.err.constData();
    const QJsonObject report = exporttest::checkMboxes(out + QStringLiteral("/Exported Notes"), true);
    EXPECT_TRUE(report.value(QStringLiteral("stray")).toArray().isEmpty());
    const QJsonObject files = report.value(QStringLiteral("files")).toObject();
    // QJsonObject returns its keys sorted, and "." sorts before "/", so Notes.mbox comes ahead of
    // Notes/Sub.mbox. A subfolder's mbox lies in a directory named after its parent folder.
    EXPECT_EQ(files.keys(), QStringList({QStringLiteral("notes/Personal Folders/Notes.mbox"),
                                         QStringLiteral("notes/Personal Folders/Notes/Sub.mbox")}));
    const QJsonObject notes = files.value(QStringLiteral("notes/Personal Folders/Notes.mbox")).toObject();
    EXPECT_EQ(notes.value(QStringLiteral("mutt")).toInt(), 7);
    const QJsonArray messages = notes.value(QStringLiteral("messages")).toArray();
    ASSERT_EQ(messages.size(), 7); // the note without text still has its entry
    // The subject must come back with its CRLF in place, so it is carried inside the header's
    // value and not replaced as in file names.
    const QString evil = QStringLiteral("Evil\r\nBcc: victim@example.com");
    // The checks on subject and body run only for entries that match; without these flags a
    // missing entry would pass unnoticed.
    bool sawEvil = false, sawUnicode = false;
    for (const QJsonValue &v : messages) {
        const QJsonObject m = v.toObject();
        EXPECT_TRUE(m.value(QStringLiteral("from"))
                        .toString()
                        .startsWith(QStringLiteral("none Mon Jan  1 00:00:00 2024")));
        QStringList headers;
        for (const QJsonValue &h : m.value(QStringLiteral("headers")).toArray())
            headers.append(h.toString());
        // The exact list of names is compared, so a Bcc header broken out of the hostile subject
        // would show up as a sixth.
        EXPECT_EQ(headers, QStringList({QStringLiteral("content-transfer-encoding"),
                                        QStringLiteral("content-type"), QStringLiteral("date"),
                                        QStringLiteral("mime-version"), QStringLiteral("subject")}));
        if (m.value(QStringLiteral("subject")).toString() == evil) {
            sawEvil = true;
            // The body line opened by "From " comes back quoted once (mboxrd).
            EXPECT_EQ(m.value(QStringLiteral("body")).toString(),
                      QStringLiteral(">From the fridge\nhostile\n"));
        }
        if (m.value(QStringLiteral("subject")).toString() == QString::fromUtf8(kUnicode)) {
            sawUnicode = true;
            // The reader returns the body with a final newline that the note itself does not have.
            EXPECT_EQ(m.value(QStringLiteral("body")).toString(), QString::fromUtf8(kUnicode) + u'\n');
        }
    }
    EXPECT_TRUE(sawEvil);
    EXPECT_TRUE(sawUnicode);
}

TEST(NoteExport, AFailedWriteEndsTheRun)
{
    pf::Store store;
    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    // The body alone is larger than the limit set below: 40000 bytes against 16 blocks of 1024,
    // which is 16384.
    note(notes, "Big", std::string(40000, 'x'));
    const QString dir = freshDir(QStringLiteral("fail"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/big.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    // This test starts the tool through bash and not through exportNotes, so it has to create the
    // destination itself.
    QDir().mkpath(out);
    for (const char *format : {"--rtf", "--mbox"}) {
        SCOPED_TRACE(format);
        // Going over the file size limit raises SIGXFSZ, which by default kills the process. An
        // ignored signal stays ignored across exec, so the write fails with an error the tool can
        // report. The word "bash" fills $0, so "$@" starts at the tool's path, and exec makes the
        // exit code the tool's own.
        const exporttest::ProcessResult r =
            run(QStringLiteral("/bin/bash"),
                {QStringLiteral("-c"), QStringLiteral("trap '' XFSZ; ulimit -f 16; exec \"$@\""),
                 QStringLiteral("bash"), tool(QStringLiteral("pstexport")), QStringLiteral("notes"),
                 QString::fromLatin1(format), pst, out});
        ASSERT_TRUE(r.finished);
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_TRUE(r.err.contains("Failed to write the file: ")) << r.err.constData();
        EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Notes")], QStringLiteral("0"));
        EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Result")], QStringLiteral("stopped"));
        // A partly written file must be gone too. Both formats share this destination, so a file
        // left by the first would also fail the second.
        EXPECT_TRUE(filesBelow(out).empty());
    }
}

// An mbox entry's Date header is the RFC 5322 form mail readers parse: "Thu, 7 Mar 2024 ...".
TEST(NoteExport, MboxDatesParseInPythonsEmail)
{
    pf::Store store;
    pf::Folder &notes = store.addFolder(store.ipmSubtree(), "Notes", "IPF.StickyNote");
    // One case for each weekday, so each day name in the Date header is tried, with days of one
    // digit and of two. The time 09:07:02 has a leading zero in every part, which shows lost
    // padding.
    const struct {
        const char *subject;
        int day; // of March 2024: the 4th is a Monday
        const char *parsed;
    } cases[] = {
        {"Monday", 4, "2024-03-04T09:07:02+00:00"},    {"Tuesday", 5, "2024-03-05T09:07:02+00:00"},
        {"Wednesday", 6, "2024-03-06T09:07:02+00:00"}, {"Thursday", 7, "2024-03-07T09:07:02+00:00"},
        {"Friday", 8, "2024-03-08T09:07:02+00:00"},    {"Saturday", 9, "2024-03-09T09:07:02+00:00"},
        {"Sunday", 10, "2024-03-10T09:07:02+00:00"},
    };
    for (const auto &c : cases)
        note(notes, c.subject, "text").set(pf::systime(0x3007, pf::filetime(2024, 3, c.day, 9, 7, 2)));
    const QString dir = freshDir(QStringLiteral("mbox-dates"));
    const QString pst = exporttest::writeStore(store, dir + QStringLiteral("/dates.pst"));
    ASSERT_FALSE(pst.isEmpty());
    const QString out = dir + QStringLiteral("/out");
    ASSERT_EQ(exportNotes({QStringLiteral("--mbox")}, pst, out).exitCode, 0);
    const QJsonObject report = exporttest::checkMboxes(out + QStringLiteral("/Exported Notes"), false);
    const QJsonArray messages =
        exporttest::mboxMessages(report, QStringLiteral("dates/Personal Folders/Notes.mbox"));
    ASSERT_EQ(messages.size(), qsizetype(std::size(cases)));
    for (const auto &c : cases) {
        SCOPED_TRACE(c.subject);
        // The two placeholders tell failures apart: "<no entry>" stays when no message has the
        // subject, and "<unparsable>" is used when the date in the report is not a string.
        QString date = QStringLiteral("<no entry>");
        for (const QJsonValue &v : messages) {
            if (v.toObject().value(QStringLiteral("subject")).toString() == QString::fromLatin1(c.subject))
                date = v.toObject().value(QStringLiteral("date")).toString(QStringLiteral("<unparsable>"));
        }
        EXPECT_EQ(date, QString::fromLatin1(c.parsed));
    }
    QFile mbox(out + QStringLiteral("/Exported Notes/dates/Personal Folders/Notes.mbox"));
    ASSERT_TRUE(mbox.open(QIODevice::ReadOnly));
    // The raw bytes are checked besides the parsed value, since a parser may accept other
    // spellings. The newlines on both sides make it a whole line, with no zero before the 7.
    EXPECT_TRUE(mbox.readAll().contains("\nDate: Thu, 7 Mar 2024 09:07:02 +0000\n"));
}

// A second run into the same destination writes its text and RTF files beside those of the first,
// which stay as they were: "Shopping.txt" and "Shopping-1.txt", then "Shopping-2.txt" and
// "Shopping-3.txt".
TEST(NoteExport, ASecondRunWritesBesideTheFirst)
{
    const QString dir = freshDir(QStringLiteral("again"));
    const QString pst = writeNotesStore(dir + QStringLiteral("/notes.pst"));
    ASSERT_FALSE(pst.isEmpty());
    for (const QString &ext : {QStringLiteral(".txt"), QStringLiteral(".rtf")}) {
        SCOPED_TRACE(ext.toStdString());
        QStringList flags = {QStringLiteral("--dates=none")};
        if (ext == QStringLiteral(".rtf"))
            flags.append(QStringLiteral("--rtf"));
        // Text and RTF runs get separate destinations, so the 7 and 14 files counted below are of
        // one format.
        const QString out = dir + QStringLiteral("/out") + ext;
        const QString base = out + QStringLiteral("/Exported Notes/notes/Personal Folders/Notes/");
        ASSERT_EQ(exportNotes(flags, pst, out).exitCode, 3); // the empty note is not exported
        // Taken before Deep is overwritten, so this map still holds the exported bytes of that
        // file; the loop below therefore treats its path apart.
        const std::map<QString, QByteArray> first = filesBelow(out);
        ASSERT_EQ(first.size(), 7u);
        // A file the user changed meanwhile stays as the user left it.
        QFile mine(base + QStringLiteral("Sub/Deep") + ext);
        ASSERT_TRUE(mine.open(QIODevice::WriteOnly | QIODevice::Truncate));
        mine.write("mine");
        // Closing flushes the new content to disk before the second run starts.
        mine.close();

        const exporttest::ProcessResult r = exportNotes(flags, pst, out);
        ASSERT_EQ(r.exitCode, 3) << r.err.constData(); // the empty note is not exported
        EXPECT_EQ(summaryOf(r.out)[QStringLiteral("Notes")], QStringLiteral("7"));
        const std::map<QString, QByteArray> both = filesBelow(out);
        // Seven files of the first run and seven new ones: a file replaced instead of added would
        // make the number smaller.
        EXPECT_EQ(both.size(), 14u);
        for (const auto &[path, bytes] : first) {
            SCOPED_TRACE(path.toStdString());
            if (path.endsWith(QStringLiteral("Sub/Deep") + ext))
                EXPECT_EQ(both.at(path), QByteArray("mine"));
            else
                EXPECT_EQ(both.at(path), bytes);
        }
        // The maps are keyed by paths relative to the destination, so this is the same folder as
        // base without the leading directory.
        const QString rel = QStringLiteral("Exported Notes/notes/Personal Folders/Notes/");
        // Each note takes the next free number: Shopping and Shopping-1 exist, so the two equal
        // subjects move on to 2 and 3, while a_b_c and Deep, present once, get 1.
        for (const QString &name : {QStringLiteral("Shopping-2"), QStringLiteral("Shopping-3"),
                                    QStringLiteral("a_b_c-1"), QStringLiteral("Sub/Deep-1")}) {
            SCOPED_TRACE(name.toStdString());
            EXPECT_TRUE(both.count(rel + name + ext));
        }
        // Equal bytes show that the notes keep their order in both runs: number 2 is again the
        // first Shopping note and number 3 the second.
        EXPECT_EQ(both.at(rel + QStringLiteral("Shopping-2") + ext),
                  first.at(rel + QStringLiteral("Shopping") + ext));
        EXPECT_EQ(both.at(rel + QStringLiteral("Shopping-3") + ext),
                  first.at(rel + QStringLiteral("Shopping-1") + ext));
    }
}
