// PSTTextIndexTest.cpp: the search index: the five texts of a message of each kind, a build with
// searches, updates after messages were added, changed and removed, reopening, a cancelled build,
// a folder walk that fails, a build while the disk refuses a block (incomplete; the next update
// reads again only what failed), pausing for an export, searches during a build, a build killed part
// way, index files that cannot be opened, names beside SQLite's own files, deletion by the last
// holder, the launch purge, words inside Chinese, Japanese and Thai sentences, an index of the
// earlier layout built again, and the index of every real file against a plain scan of
// `pstdump --json --messages` (built and searched with the pstindex tool).
#include "PSTTextIndex.h"
#include "RealFixtures.h"

#include "ExchangeToInternetMap.h"
#include "ExportRunningFlag.h"
#include "HelperClass.h"
#include "ItemKinds.h"
#include "Log.h"
#include "ModelTestSupport.h"
#include "PSTClass.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "ReadFaults.h"
#include "TextIndexTokenizer.h"
#include "TreeNode.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <csignal>
#include <optional>
#include <set>
#include <thread>

namespace pf = pstfixture;
using Field = PSTTextIndex::Field;

namespace
{

// The tools are looked up in the bin folder of the build directory that is compiled in as
// PSTSTRELL_BINARY_DIR, so tests that start pstgen, pstindex or pstdump need these to be built
// first.
QString binary(const char *name)
{
    return QStringLiteral(PSTSTRELL_BINARY_DIR) + QStringLiteral("/bin/") + QLatin1String(name);
}

// Gives a plain path without a closing slash; callers put "/" and the file name after it.
QString indexFolder()
{
    return HelperClass::indexDataDirectory().toLocalFile();
}

// Replaces what the file held. True means that the whole text was taken by write(); QFile closes
// when it goes out of scope, so the bytes are flushed before the caller looks at the file.
bool writeText(const QString &path, const QByteArray &text)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(text) == text.size();
}

// Drops order and duplicates, so a comparison does not depend on the order in which an index
// returns its matches.
std::set<uint32_t> asSet(const QList<uint32_t> &nids)
{
    return std::set<uint32_t>(nids.begin(), nids.end());
}

// A file written by pstgen (many messages of generated mail), made once per size.
QString generatedFile(int messages)
{
    // The message count is part of the name, so the three tests that ask for 1200 messages share
    // one file. They must treat it as read-only, or the test that runs next sees another file.
    const QString path = modeltest::tempDir() + QStringLiteral("/generated-%1.pst").arg(messages);
    if (!QFileInfo::exists(path)) {
        QProcess gen;
        gen.start(binary("pstgen"), {"--messages", QString::number(messages), "--folders", "6",
                                     "--attachments", "0.1", "--seed", "7", "-o", path});
        // EXPECT does not leave the function, so a generator that fails is reported with its error
        // output and the path is returned even so.
        EXPECT_TRUE(gen.waitForFinished(300000) && gen.exitCode() == 0)
            << gen.readAllStandardError().toStdString();
    }
    return path;
}

// Records the calls of the build delegate; stops the build after a number of questions.
struct Recorder : PSTTextIndexDelegate {
    QStringList calls;
    // Counts the reports with paused == false. These come without a pause before them too: a build
    // of four messages while no export runs is expected to give 4.
    int goOn = 0;
    int answersBeforeCancel = -1; // >= 0: "cancel" after that many questions
    std::atomic<int> asked{0};
    std::function<void()> onCancel;
    std::function<void(bool)> onPaused;
    bool pstTextIndexCancel() override
    {
        // With the default of -1 the left side is false and nothing is counted. With 700,
        // questions 1 to 700 are answered "go on" and the 701st and later ones "cancel".
        const bool stop = answersBeforeCancel >= 0 && ++asked > answersBeforeCancel;
        // Runs again for each further question after the first "cancel", so a callback must bear
        // being called more than once.
        if (stop && onCancel)
            onCancel();
        return stop;
    }
    void pstTextIndexPausedIsUpdate(bool, bool paused) override
    {
        // Pause reports that follow one another become one entry, so the expected list of calls
        // does not depend on how often a waiting build reports.
        if (!paused)
            ++goOn;
        else if (calls.isEmpty() || calls.last() != QStringLiteral("paused"))
            calls.append(QStringLiteral("paused"));
        if (onPaused)
            onPaused(paused);
    }
    // The update flag is recorded here alone; "init" against "init update" is how a test tells a
    // first build from an update.
    void pstTextIndexInitializingIsUpdate(bool u) override { calls.append(u ? "init update" : "init"); }
    void pstTextIndexFinishInitializingIsUpdate(bool) override { calls.append("listed"); }
    void pstTextIndexProgressIsUpdate(bool, double p) override
    {
        // Values between the ends depend on the number of messages, so they are dropped. arg()
        // writes the doubles 0 and 100 as "0" and "100", which gives the strings the tests compare
        // with.
        if (p == 0 || p == 100)
            calls.append(QStringLiteral("progress %1").arg(p));
    }
    void pstTextIndexFinishedIsUpdate(bool) override { calls.append("finished"); }
};

// Captures the log's error lines while it lives.
struct ErrorLog {
    // Filled under the mutex. The tests read it without the lock, once the work that may log has
    // ended and its threads are joined.
    QStringList lines;
    std::mutex mutex;
    ErrorLog()
    {
        // The sink keeps `this`, so the object must stay in place while it is installed; the
        // destructor puts an empty sink in its stead before the members are gone.
        platform::Log::setSinkForTesting(
            [this](platform::Log::Level level, const QString &, const QString &text) {
                // Relies on the order of the level enum: Error and whatever ranks above it are
                // kept, lower levels are dropped.
                if (level >= platform::Log::Error) {
                    // Log lines may come from several threads at once, as in the test that
                    // searches on three threads while a fourth builds.
                    std::lock_guard<std::mutex> lock(mutex);
                    lines.append(text);
                }
            });
    }
    ~ErrorLog() { platform::Log::setSinkForTesting({}); }
};

// Inbox: three mails; Inbox/Sub: one. Words are unique to their message and field.
struct SmallStore {
    // The pointers below point into this store, so a SmallStore has to stay where it was made: a
    // copy's pointers would still lead into the first store.
    pf::Store store;
    pf::Folder *inbox, *sub;
    pf::Message *alpha, *beta, *gamma, *delta;

    SmallStore()
    {
        inbox = &store.addFolder(store.ipmSubtree(), "Inbox");
        sub = &store.addFolder(*inbox, "Sub");
        alpha = &pf::mail::plain(*inbox, "alpha report", "apples and pears", "Ann Archer", "ann@example.com");
        // Alpha alone has a recipient and an attachment, so a match in either of these two fields
        // can be no other message.
        alpha->addRecipient(1, "Rita Red", "rita@example.com");
        alpha->addAttachment("summary.pdf", pf::Bytes(300, 'x'));
        // The order of adding matters: the update test erases entry 1 of the Inbox and counts on
        // it being beta, with gamma after it.
        beta = &pf::mail::plain(*inbox, "beta budget", "bananas", "Ben Baker", "ben@example.com");
        gamma = &pf::mail::plain(*inbox, "gamma meeting", "grapes", "Gil Green", "gil@example.com");
        // The one message in a subfolder. It shows that the walk goes below the Inbox, and it is
        // what gets lost when Sub or its contents table cannot be read.
        delta = &pf::mail::plain(*sub, "delta travel", "dates", "Dora Dunn", "dora@example.com");
    }
};

// Writes the store and opens the result. A file that does not open is noted as a failure and
// returned as null, so a test that goes on to use it asserts on the pointer.
PSTFile::Ptr openWritten(pf::Store &store, const QString &tag, const pf::Knobs &knobs = {})
{
    const QString path = modeltest::writeStore(store, tag, knobs);
    PSTFile::Ptr file = modeltest::openFile(path);
    EXPECT_NE(file, nullptr) << path.toStdString();
    return file;
}

// The NIDs of the documents and of each FTS table of the index at `path`, read with SQL.
struct Contents {
    std::set<uint32_t> documents;
    std::vector<std::set<uint32_t>> tables;
};
Contents contentsOf(const QString &path)
{
    // Reads the index without the class under test. If the database cannot be opened, the result
    // has no documents and no tables at all, which a caller can tell by tables.size() being 0
    // instead of 5.
    Contents c;
    sqlite3 *db = nullptr;
    // Opened read-only so that looking changes nothing. The tokenizer has to be registered on this
    // connection as well: a full-text table that names a custom tokenizer cannot be used by a
    // connection that does not know it.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) !=
            SQLITE_OK ||
        !textindextokenizer::registerTokenizer(db)) {
        // SQLite may hand out a handle even when opening fails, so it is closed on this path too;
        // closing null does nothing.
        sqlite3_close(db);
        return c;
    }
    // A statement that cannot be prepared gives an empty set, which then differs from the
    // documents in the comparison; finalizing a null statement does nothing.
    const auto read = [&](const char *sql) {
        std::set<uint32_t> out;
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK)
            while (sqlite3_step(stmt) == SQLITE_ROW)
                out.insert(uint32_t(sqlite3_column_int64(stmt, 0)));
        sqlite3_finalize(stmt);
        return out;
    };
    c.documents = read("SELECT nid FROM documents");
    // The row id in each full-text table is the NID of the message, so the tables can be compared
    // with `documents` directly. The names are quoted because "from" is an SQL keyword.
    for (const char *sql :
         {"SELECT rowid FROM \"body\"", "SELECT rowid FROM \"subject\"", "SELECT rowid FROM \"from\"",
          "SELECT rowid FROM \"recipients\"", "SELECT rowid FROM \"attachments\""})
        c.tables.push_back(read(sql));
    sqlite3_close(db);
    return c;
}

} // namespace

// First the texts are taken straight from opened messages, without an address map; then a build
// with a map is searched, to show what the map adds and that texts left out stay out of the index.
TEST(IndexTexts, EveryKindGivesItsFiveTexts)
{
    pf::Store store;
    pf::Folder &f = store.addFolder(store.ipmSubtree(), "Everything");
    // Sets subject and sender after the builder of the kind has run, so these values replace the
    // builder's and each kind can be checked against the same pattern.
    const auto named = [](pf::Message &m, const char *subject, const char *sender, const char *email,
                          const char *type = "SMTP") -> pf::Message & {
        m.set(pf::text(0x0037, subject));
        pf::mail::setSender(m, sender, email, type);
        return m;
    };

    pf::Message &mail = named(pf::mail::plain(f, "", "Plain body text"), "Quarterly numbers", "Alice Sender",
                              "alice@example.com");
    mail.addRecipient(1, "Bob", "bob@example.com");
    mail.addRecipient(2, "Carol", "/O=CORP/CN=CAROL", "EX").set(pf::text(0x39FE, "carol@corp.example"));
    // An Exchange recipient without an SMTP address: the name stands alone in the text, as "Erin
    // ", and the "/O=CORP" address is left out.
    mail.addRecipient(3, "Erin", "/O=CORP/CN=ERIN", "EX");
    mail.addAttachment("report.pdf", pf::Bytes(100, 'r'));
    // Property 0x7FFE marks the attachment as hidden, so its name must be missing from the text.
    mail.addAttachment("hidden.png", pf::Bytes(100, 'h')).set(pf::boolean(0x7FFE, true));
    // The third attachment added. Its expected name is message_2.eml, which fits a count from 0
    // that includes the hidden one; the subject "Forwarded note" does not appear.
    mail.addEmbedded("Forwarded note");
    // The object also has a file name in property 0x3704, and that name, broken.bin, is expected
    // rather than "object".
    mail.addOle("object", pf::Bytes(40, 'o')).set(pf::text(0x3704, "broken.bin"));

    pf::Message &html = named(f.addMessage("IPM.Note"), "Only HTML", "Xavier", "/O=CORP/CN=XAVIER", "EX");
    // There is no plain body, and the expected body text is empty: the HTML is not turned into
    // text for the index.
    pf::mail::setHtml(html, "<html><body>no plain body</body></html>");

    pf::ContactSpec cs;
    cs.displayName = "Karl Contact";
    pf::Message &contact = named(pf::contact(f, cs), "Karl Contact", "Karl", "karl@example.com");
    // Added in order to be left out: the attachments text of a contact is expected to be empty,
    // and the last search of this test looks for "card" in vain. The distribution list below is
    // treated alike.
    contact.addAttachment("card.txt", pf::Bytes(10, 'c'));
    pf::Message &list = named(pf::distList(f, "Team list", {}, {}), "Team list", "Lena", "lena@example.com");
    list.addAttachment("list.txt", pf::Bytes(10, 'l'));

    pf::AppointmentSpec as;
    as.subject = "Weekly sync";
    as.body = "Agenda follows";
    as.recurrence = pf::RecurrenceSpec{};
    pf::Message &appt = named(pf::appointment(f, as), "Weekly sync", "Olga", "olga@example.com");
    pf::AppointmentSpec moved = as;
    moved.subject = "Moved sync";
    // The moved occurrence must not show in the texts: the subject stays "Weekly sync" and the
    // attachments text is "agenda.txt " alone.
    pf::addException(appt, moved, pf::filetime(2024, 3, 11, 9, 0, 0));
    appt.addAttachment("agenda.txt", pf::Bytes(10, 'a'));

    pf::TaskSpec ts;
    ts.subject = "File taxes";
    ts.body = "Before April";
    pf::Message &task = named(pf::task(f, ts), "File taxes", "Tom", "tom@example.com");
    // The text of a note is expected both as its subject and as its body.
    pf::Message &note = named(pf::note(f, "Remember milk"), "Remember milk", "Nina", "nina@example.com");
    pf::JournalSpec js;
    js.subject = "Phone call with Pat";
    js.body = "Talked about dates";
    pf::Message &journal = named(pf::journal(f, js), "Phone call with Pat", "Jo", "jo@example.com");

    const PSTFile::Ptr file = openWritten(store, QStringLiteral("texts"));
    ASSERT_NE(file, nullptr);
    pst_handler *pst = file->_file()->pst();

    const struct {
        const char *kind;
        uint32_t nid;
        const char *subject, *body, *from, *recipients, *attachments;
    } cases[] = {
        {"mail", mail.nid, "Quarterly numbers", "Plain body text", "alice@example.com Alice Sender ",
         "bob@example.com Bob carol@corp.example Carol Erin ", "report.pdf message_2.eml broken.bin "},
        {"HTML mail, Exchange sender", html.nid, "Only HTML", "", "Xavier ", "", ""},
        {"contact", contact.nid, "Karl Contact", "", "karl@example.com Karl ", "", ""},
        {"distribution list", list.nid, "Team list", "", "lena@example.com Lena ", "", ""},
        {"appointment", appt.nid, "Weekly sync", "Agenda follows", "olga@example.com Olga ", "",
         "agenda.txt "},
        {"task", task.nid, "File taxes", "Before April", "tom@example.com Tom ", "", ""},
        {"note", note.nid, "Remember milk", "Remember milk", "nina@example.com Nina ", "", ""},
        {"journal", journal.nid, "Phone call with Pat", "Talked about dates", "jo@example.com Jo ", "", ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.kind);
        const PstMsgPtr msg = PSTClass::openMessageFromPst(pst, c.nid, 0, PST_LOAD_TABLE);
        ASSERT_TRUE(msg);
        EXPECT_EQ(PSTTextIndex::subjectText(msg.get()), QString::fromUtf8(c.subject));
        EXPECT_EQ(PSTTextIndex::bodyText(msg.get()), QString::fromUtf8(c.body));
        EXPECT_EQ(PSTTextIndex::senderText(msg.get()), QString::fromUtf8(c.from));
        EXPECT_EQ(PSTTextIndex::recipientsText(msg.get()), QString::fromUtf8(c.recipients));
        EXPECT_EQ(PSTTextIndex::attachmentsText(msg.get()), QString::fromUtf8(c.attachments));
        const TextIndexTexts utf8 = PSTTextIndex::textsForMessage(msg.get());
        // The bundle of texts for a message holds UTF-8 bytes; this field, with its several kinds
        // of names, stands for the five.
        EXPECT_EQ(utf8.attachments, QByteArray(c.attachments));
    }
    // A null message is allowed here and gives an empty text.
    EXPECT_EQ(PSTTextIndex::senderText(nullptr), QStringLiteral(""));

    // An Exchange sender the file's address map knows is indexed by its SMTP address.
    const ExchangeToInternetMap::Ptr map = ExchangeToInternetMap::init();
    // The key is the Exchange address of the HTML mail's sender. The map must be set on the file
    // before the build, because the sender text is written into the index then and a search does
    // not consult the map.
    map->addEntry(*ExchangeToInternetEntry::initWithExchange("/O=CORP/CN=XAVIER", "xavier@corp.example"));
    file->setMap(map);
    const PSTTextIndex::Ptr index =
        PSTTextIndex::createAtPath(modeltest::tempDir() + QStringLiteral("/texts.sk"));
    ASSERT_TRUE(index->fillIndexForPSTFile(file, nullptr, false));
    // Without the map the same message gave "Xavier " and no address, so this match can come from
    // the map alone.
    EXPECT_EQ(index->matchingNids(Field::From, QStringLiteral("(xavier@corp.example*)")),
              QList<uint32_t>{html.nid});
    EXPECT_EQ(index->matchingNids(Field::Recipients, QStringLiteral("(erin*)")), QList<uint32_t>{mail.nid});
    // Erin is found by name just above, while a phrase out of her Exchange address finds nothing:
    // such an address is dropped, not indexed as it stands.
    EXPECT_TRUE(index->matchingNids(Field::Recipients, QStringLiteral("(\"corp/cn=erin\"*)")).isEmpty());
    EXPECT_TRUE(index->matchingNids(Field::Attachments, QStringLiteral("(hidden*)")).isEmpty());
    EXPECT_TRUE(index->matchingNids(Field::Attachments, QStringLiteral("(card*)")).isEmpty());
}

TEST(IndexBuild, BuildSearchUpdateAndReopen)
{
    SmallStore s;
    const PSTFile::Ptr file = openWritten(s.store, QStringLiteral("build-v1"));
    Recorder recorder;
    // Goes through the file object, which chooses the path inside the index folder, keeps the
    // index and reports its status. Other tests call fillIndexForPSTFile on an index at a path of
    // their own.
    ASSERT_TRUE(file->createIndexWithDelegate(&recorder));
    const PSTTextIndex::Ptr index = file->idx();
    ASSERT_NE(index, nullptr);
    EXPECT_TRUE(index->path().startsWith(indexFolder() + QLatin1Char('/')));
    EXPECT_EQ(index->status(), PSTTextIndex::kStatusLoaded);
    EXPECT_EQ(file->indexStatusText(), QStringLiteral("loaded"));
    // The base date is the modification date of the PST file as indexed; a later comparison with
    // the file's date tells whether an update is due.
    EXPECT_EQ(index->indexedPstFileDate(), HelperClass::modificationDateForFilePath(file->filePath()));
    // The order is part of the contract with the delegate: the listing ends before the first
    // progress report, and "finished" comes last.
    EXPECT_EQ(recorder.calls, (QStringList{"init", "listed", "progress 0", "progress 100", "finished"}));
    EXPECT_EQ(recorder.goOn, 4);

    // The words differ by message and field, so a hit in the wrong table shows at once. "NOT
    // (alpha*)" is the complement within the index, three of four; the last query looks in the
    // bodies for a word that stands in a subject.
    const struct {
        Field field;
        const char *query;
        std::set<uint32_t> nids;
    } searches[] = {
        {Field::Subject, "(alpha*)", {s.alpha->nid}},
        {Field::Subject, "(alpha*) OR (delta*)", {s.alpha->nid, s.delta->nid}},
        {Field::Body, "(banana*)", {s.beta->nid}},
        {Field::From, "(gil@example*)", {s.gamma->nid}},
        {Field::From, "(Dora*)", {s.delta->nid}},
        {Field::Recipients, "(rita*)", {s.alpha->nid}},
        {Field::Attachments, "(summary*)", {s.alpha->nid}},
        {Field::Subject, "NOT (alpha*)", {s.beta->nid, s.gamma->nid, s.delta->nid}},
        {Field::Body, "(alpha*)", {}},
    };
    // Taken as a lambda so that the same searches can be put to the index just built and to one
    // opened again from its file.
    const auto checkSearches = [&](const PSTTextIndex::Ptr &idx) {
        for (const auto &c : searches) {
            SCOPED_TRACE(c.query);
            EXPECT_EQ(asSet(idx->matchingNids(c.field, QString::fromUtf8(c.query))), c.nids);
        }
    };
    checkSearches(index);
    EXPECT_EQ(index->lastBuildCounts().indexed, 4);

    // An update of the unchanged file reads no message.
    ASSERT_TRUE(file->updateIndexWithDelegate(nullptr));
    EXPECT_EQ(index->lastBuildCounts().indexed, 0);
    // Four unchanged and none indexed means that the stored state of each message was enough to
    // skip it.
    EXPECT_EQ(index->lastBuildCounts().unchanged, 4);
    EXPECT_EQ(index->lastBuildCounts().removed, 0);

    // Reopened from its file, the index finds the same.
    const QString path = index->path();
    // Opened while `index` still holds the same file. This second object goes at the end of the
    // statement, and the file must outlive it, since the update below writes to it.
    checkSearches(PSTTextIndex::indexWithPath(path));

    // The file changes: beta goes (the messages after it move to other blocks), gamma changes
    // its subject, epsilon arrives.
    const uint32_t betaNid = s.beta->nid;
    // Erases beta, the second entry. Its NID was copied before, as s.beta is not to be used from
    // here on; gamma, though, is changed through its pointer in the next line.
    s.inbox->messages.erase(s.inbox->messages.begin() + 1);
    s.gamma->set(pf::text(0x0037, "gamma party"));
    pf::Message &epsilon = pf::mail::plain(*s.inbox, "epsilon news", "elderberries");
    const PSTFile::Ptr changed = openWritten(s.store, QStringLiteral("build-v2"));
    Recorder updating;
    // The index of the first file is updated from another file at another path: messages are
    // matched by their NID and state, not by where the PST file lies.
    ASSERT_TRUE(index->fillIndexForPSTFile(changed, &updating, true));
    EXPECT_EQ(updating.calls.first(), QStringLiteral("init update"));
    // Listed are alpha, gamma, epsilon and delta; removed is beta.
    const PSTTextIndex::BuildCounts counts = index->lastBuildCounts();
    EXPECT_EQ(counts.listed, 4);
    EXPECT_EQ(counts.removed, 1);
    EXPECT_GE(counts.unchanged, 1); // alpha, written before beta
    // How the four split up is left open: a message written after beta lies in other blocks now
    // and may be read again though its text is the same.
    EXPECT_EQ(counts.unchanged + counts.indexed, 4);
    EXPECT_TRUE(index->matchingNids(Field::Subject, QStringLiteral("(beta*)")).isEmpty());
    EXPECT_TRUE(index->matchingNids(Field::Body, QStringLiteral("(banana*)")).isEmpty());
    EXPECT_EQ(index->matchingNids(Field::Subject, QStringLiteral("(\"gamma* party\"*)")),
              QList<uint32_t>{s.gamma->nid});
    // The old subject of gamma has to go when the new one is written, or the message would still
    // be found by a word it no longer holds.
    EXPECT_TRUE(index->matchingNids(Field::Subject, QStringLiteral("(meeting*)")).isEmpty());
    EXPECT_EQ(index->matchingNids(Field::Body, QStringLiteral("(elder*)")), QList<uint32_t>{epsilon.nid});
    EXPECT_EQ(index->matchingNids(Field::Subject, QStringLiteral("(alpha*)")), QList<uint32_t>{s.alpha->nid});
    const Contents contents = contentsOf(path);
    EXPECT_EQ(contents.documents,
              (std::set<uint32_t>{s.alpha->nid, s.gamma->nid, s.delta->nid, epsilon.nid}));
    // Each table has a row for each document, even where the text is empty: gamma has neither
    // recipients nor attachments. So the sets must be equal, and a leftover row of beta or a
    // missing one of epsilon would show.
    for (const std::set<uint32_t> &table : contents.tables)
        EXPECT_EQ(table, contents.documents);
    EXPECT_FALSE(contents.documents.count(betaNid));
}

// A message that the walk does not list may have been deleted or may just be out of reach. When a
// folder could not be read the two cannot be told apart, so such an update must leave the
// documents in place.
TEST(IndexBuild, FolderWalkThatFailsRemovesNothing)
{
    SmallStore s;
    const PSTFile::Ptr file = openWritten(s.store, QStringLiteral("walk-v1"));
    const PSTTextIndex::Ptr index =
        PSTTextIndex::createAtPath(modeltest::tempDir() + QStringLiteral("/walk.sk"));
    ASSERT_TRUE(index->fillIndexForPSTFile(file, nullptr, false));

    // The same store with a folder whose node is gone: Sub (one message), then Inbox (all four).
    for (pf::Folder *broken : {s.sub, s.inbox}) {
        SCOPED_TRACE(broken == s.sub ? "Sub unreadable" : "Inbox unreadable");
        pf::Knobs knobs;
        // Leaves the folder's node out of the written file, while the store object itself keeps
        // the folder and its messages for the next round.
        knobs.omitNodes = {broken->nid};
        const PSTFile::Ptr damaged = openWritten(s.store, QStringLiteral("walk-v2"), knobs);
        ASSERT_NE(damaged, nullptr);
        ErrorLog log;
        // Returns true in spite of the damage: the update ran to its end, and walkComplete tells
        // that its list is not whole. Both rounds use the same index, so the second also relies on
        // the first having removed nothing.
        ASSERT_TRUE(index->fillIndexForPSTFile(damaged, nullptr, true));
        EXPECT_FALSE(index->lastBuildCounts().walkComplete);
        EXPECT_EQ(index->lastBuildCounts().removed, 0);
        // No subject has the word "nothing", so the negation matches each document and serves as a
        // listing of the whole index.
        EXPECT_EQ(asSet(index->matchingNids(Field::Subject, QStringLiteral("NOT (nothing*)"))),
                  (std::set<uint32_t>{s.alpha->nid, s.beta->nid, s.gamma->nid, s.delta->nid}));
        // One error line for an update, also for the Inbox, whose loss hides a subfolder and four
        // messages.
        EXPECT_EQ(log.lines.size(), 1);
    }
}

// A build while the disk refuses one byte (EIO): it runs to its end, finds every message whose
// bytes it could read, and is incomplete: no base date, status "incomplete, pending". An update
// while the byte stays bad reads again only what failed (no rebuild) and stays incomplete; once the
// disk heals, the next update finds the message and the index is complete. The byte lies in a
// block of a long body, in a message's own block, and in the contents table of a folder.
TEST(IndexBuild, ABuildWhileReadsFailIsIncompleteAndTheNextUpdateReadsWhatFailed)
{
    // Text lies in the PST file as UTF-16, so the bytes to look for come from a char16_t string.
    // Taken as they lie in memory, they match the file's little-endian form on a little-endian
    // host.
    const std::u16string middle = u"middleword";
    const pf::Bytes middleBytes(reinterpret_cast<const uint8_t *>(middle.data()),
                                reinterpret_cast<const uint8_t *>(middle.data() + middle.size()));
    enum class Where { BodyBlock, MessageBlock, FolderContents };
    const struct {
        const char *name;
        Where where;
        const char *query;  // subject search that finds the message(s) the byte holds back
        Field field;        // where `query` looks
        // A folder is not counted among the messages that failed, so its case has 0 here and is
        // told by walkReadFailed instead.
        int failedWhileBad; // messages (or the walk, as 0) that failed
    } cases[] = {
        {"a block of a long body", Where::BodyBlock, "(middleword*)", Field::Body, 1},
        {"the message's own block", Where::MessageBlock, "(beta*)", Field::Subject, 1},
        {"the contents table of a folder", Where::FolderContents, "(delta*)", Field::Subject, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        SmallStore s;
        // The body has 30000 + 12 + 30000 = 60012 characters, 120024 bytes in UTF-16, far more
        // than one block holds. "middleword" starts at byte 60002 and so lies in a block apart
        // from the subject, which stays readable.
        pf::Message &longMail = pf::mail::plain(
            *s.inbox, "long letter", std::string(30000, 'u') + " middleword " + std::string(30000, 'u'));
        pf::Knobs knobs;
        knobs.crypt = pf::Crypt::None; // the bytes of the body as the test looks for them
        // Built by hand rather than through writeStore, because the image is needed to find out
        // where a block lies in the file.
        const pf::Image image = s.store.build(knobs);
        const QString path = modeltest::tempDir() + QStringLiteral("/refused-%1.pst").arg(int(c.where));
        ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
        uint64_t bad = 0;
        if (c.where == Where::BodyBlock) {
            for (const pf::BlockInfo &b : image.blocks) {
                const pf::Bytes data = image.blockData(b.bid);
                // Internal blocks list other blocks and hold no text, so they are passed over.
                if (!b.internal && std::search(data.begin(), data.end(), middleBytes.begin(),
                                               middleBytes.end()) != data.end())
                    bad = b.ib + b.cb / 2;
            }
        } else {
            // The low five bits of a NID are its type, and 0x0E is the type of a folder's contents
            // table. A folder 0x8042 has its table at 0x804E: 0x8042 without its low five bits is
            // 0x8040, and 0x0E is added to that.
            const uint32_t nid = c.where == Where::MessageBlock ? s.beta->nid : (s.sub->nid & ~0x1Fu) | 0x0E;
            ASSERT_NE(image.node(nid), nullptr);
            const pf::BlockInfo *block = image.block(image.node(nid)->bidData);
            ASSERT_NE(block, nullptr);
            // One byte in the middle is enough, as whoever needs the data of the block has to read
            // across it.
            bad = block->ib + block->cb / 2;
        }
        // Zero means that no block with the word was found; the test would then refuse a byte that
        // has nothing to do with the message.
        ASSERT_NE(bad, 0u);

        // Held in an optional so that the rules can be ended in the middle of the test, while the
        // file and its index stay open.
        std::optional<readfaults::Rules> rules;
        rules.emplace(QFile::encodeName(path).toStdString());
        // Set before the file is opened, so that nothing of the block can have been read and kept
        // beforehand.
        rules->failAt(bad);
        const PSTFile::Ptr file = modeltest::openFile(path);
        ASSERT_NE(file, nullptr);
        // The build itself succeeds; that something is missing is told by the index, not by the
        // return value.
        ASSERT_TRUE(file->createIndexWithDelegate(nullptr));
        const PSTTextIndex::Ptr index = file->idx();
        ASSERT_NE(index, nullptr);
        // Proves that the refused byte was really asked for; without it the checks on an
        // incomplete index would rest on chance.
        EXPECT_GT(rules->refused(), 0u);
        EXPECT_TRUE(index->isIncomplete());
        EXPECT_EQ(index->status(), PSTTextIndex::kStatusIncomplete);
        EXPECT_EQ(file->indexStatusText(), QStringLiteral("incomplete, pending"));
        // Without a valid base date the index cannot pass for up to date when it is opened again
        // later, so the missing message is not forgotten.
        EXPECT_FALSE(index->indexedPstFileDate().isValid());
        EXPECT_EQ(index->lastBuildCounts().readFailed, c.failedWhileBad);
        EXPECT_EQ(index->lastBuildCounts().walkReadFailed, c.where == Where::FolderContents);
        EXPECT_TRUE(index->matchingNids(c.field, QString::fromUtf8(c.query)).isEmpty());
        // What the byte does not hold is found.
        EXPECT_EQ(index->matchingNids(Field::Subject, QStringLiteral("(gamma*)")),
                  QList<uint32_t>{s.gamma->nid});
        EXPECT_EQ(index->matchingNids(Field::Subject, QStringLiteral("(long*)")),
                  QList<uint32_t>{longMail.nid});

        // Still refused: the update reads what failed and nothing else.
        ASSERT_TRUE(file->updateIndexWithDelegate(nullptr));
        EXPECT_TRUE(index->isIncomplete());
        const PSTTextIndex::BuildCounts again = index->lastBuildCounts();
        EXPECT_EQ(again.readFailed, c.failedWhileBad);
        // When a block of the body fails, the message is still written with its other texts, so it
        // counts as indexed and as failed at once. When its own block fails, there is nothing to
        // write, and a folder adds no message.
        EXPECT_EQ(again.indexed, c.where == Where::BodyBlock ? 1 : 0);
        // With the bad body block 5 are listed, 1 failed and 4 are unchanged. With the bad folder
        // table 4 are listed, as delta is out of sight, none failed and 4 are unchanged.
        EXPECT_EQ(again.unchanged, again.listed - c.failedWhileBad);

        // Healed: the next update finds it, reading only what failed.
        rules.reset();
        ASSERT_TRUE(file->updateIndexWithDelegate(nullptr));
        EXPECT_FALSE(index->isIncomplete());
        EXPECT_EQ(index->status(), PSTTextIndex::kStatusLoaded);
        // The base date comes with the first update that reads everything, which is what turns the
        // status from incomplete to loaded.
        EXPECT_EQ(index->indexedPstFileDate(), HelperClass::modificationDateForFilePath(path));
        const PSTTextIndex::BuildCounts healed = index->lastBuildCounts();
        EXPECT_EQ(healed.readFailed, 0);
        EXPECT_FALSE(healed.walkReadFailed);
        // One message in each case: the one that failed before or, for the folder, delta, which is
        // listed for the first time.
        EXPECT_EQ(healed.indexed, c.where == Where::FolderContents ? 1 : c.failedWhileBad);
        const uint32_t owner = c.where == Where::BodyBlock      ? longMail.nid
                               : c.where == Where::MessageBlock ? s.beta->nid
                                                                : s.delta->nid;
        EXPECT_EQ(index->matchingNids(c.field, QString::fromUtf8(c.query)), QList<uint32_t>{owner});
        // The repair must add the missing message without losing or doubling the others: all five
        // are there.
        EXPECT_EQ(asSet(index->matchingNids(Field::Subject, QStringLiteral("NOT (nothing*)"))),
                  (std::set<uint32_t>{s.alpha->nid, s.beta->nid, s.gamma->nid, s.delta->nid, longMail.nid}));
    }
}

// pstindex exits with 3 when a message or a folder could not be read (the build itself went
// through), with 0 when everything was indexed; a folder whose contents table is missing though
// it counts its messages could not be read. What can be read below a folder not read is indexed;
// the subfolder of a folder whose hierarchy table is gone is found by its parent, and nothing is
// missing.
TEST(IndexBuild, TheToolExitsWith3WhenSomethingCouldNotBeRead)
{
    SmallStore s;
    const uint32_t inbox = s.inbox->nid;
    // The counts follow from what can still be reached. Without the Inbox node or its contents
    // table (type 0x0E) the three mails of the Inbox are lost and delta in Sub is left, "1
    // messages listed"; without its hierarchy table (type 0x0D) all four are found.
    const struct {
        const char *name;
        std::vector<uint32_t> omitted;
        int exitCode;
        const char *counts;
    } cases[] = {
        {"whole", {}, 0, "4 messages listed: 4 indexed"},
        {"a message gone", {s.beta->nid}, 3, "1 unreadable"},
        {"a folder gone", {s.sub->nid}, 3, "(some folders could not be read)"},
        {"a folder's record gone", {inbox}, 3, "1 messages listed (some folders could not be read)"},
        {"a contents table gone",
         {(inbox & ~0x1Fu) | 0x0Eu},
         3,
         "1 messages listed (some folders could not be read)"},
        {"a hierarchy table gone", {(inbox & ~0x1Fu) | 0x0Du}, 0, "4 messages listed: 4 indexed"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        pf::Knobs knobs;
        knobs.omitNodes = c.omitted;
        const QString pst = modeltest::writeStore(s.store, QStringLiteral("tool-exit"), knobs);
        // Each case has an index path of its own: with an existing index the tool brings it up to
        // date instead of starting afresh, and messages of an earlier case would blur the counts.
        const QString index = modeltest::tempDir() + QStringLiteral("/tool-exit-") +
                              QString::fromLatin1(c.name) + QStringLiteral(".sk");
        QProcess tool;
        tool.start(binary("pstindex"), {QStringLiteral("build"), pst, index});
        ASSERT_TRUE(tool.waitForFinished(120000));
        // The summary with the counts is read from the error channel.
        const QByteArray err = tool.readAllStandardError();
        EXPECT_EQ(tool.exitCode(), c.exitCode) << err.constData();
        EXPECT_TRUE(err.contains(c.counts)) << err.constData();
    }
}

TEST(IndexBuild, CancelledBuildIsDiscardedWhenTheLastHolderLetsGo)
{
    const PSTFile::Ptr file = modeltest::openFile(generatedFile(1200));
    ASSERT_NE(file, nullptr);
    Recorder recorder;
    // Large enough that part of the 1200 messages has been committed, and small enough that the
    // build is far from its end.
    recorder.answersBeforeCancel = 700;
    PSTTextIndex::Ptr held;
    std::unique_ptr<PSTTextIndexSearch> search;
    recorder.onCancel = [&] {
        // The callback runs again if the build asks once more; without this test the second run
        // would replace the search opened by the first.
        if (!held) {
            held = file->idx(); // a reader that still holds the index
            search = held->searchIndex(Field::Subject, QStringLiteral("(project*)"));
        }
    };
    // A cancelled build returns false and the file lets go of its index, so it counts as not yet
    // created. The object lives on through `held`.
    EXPECT_FALSE(file->createIndexWithDelegate(&recorder));
    EXPECT_EQ(file->idx(), nullptr);
    EXPECT_EQ(file->indexStatusText(), QStringLiteral("create pending"));
    ASSERT_NE(held, nullptr);
    EXPECT_EQ(held->status(), PSTTextIndex::kStatusFailed);
    // A cancelled build, too, ends its reports with 100 and "finished", so whoever shows progress
    // can close it in the same way.
    EXPECT_EQ(recorder.calls.mid(recorder.calls.size() - 2), (QStringList{"progress 100", "finished"}));
    const QString path = held->path();
    EXPECT_TRUE(QFileInfo::exists(path));
    // What was committed before the stop is there until the holders let go.
    const Contents contents = contentsOf(path);
    // After 700 questions at least 501 documents must have been committed; fewer than 1200 shows
    // that the build did stop early.
    EXPECT_GE(contents.documents.size(), 501u);
    EXPECT_LT(contents.documents.size(), 1200u);
    QList<uint32_t> found;
    ASSERT_NE(search, nullptr);
    // A search begun during the build can still be read to its end after the cancel; findMatches
    // returns false once there is no more to fetch.
    while (search->findMatches(151, &found)) {
    }
    EXPECT_FALSE(found.isEmpty());
    // The order is the point of the test: the index object goes first while the search is still
    // open, and the files may be deleted no sooner than the search is gone as well.
    held.reset();
    EXPECT_TRUE(QFileInfo::exists(path)); // the search still holds it
    search.reset();
    EXPECT_FALSE(QFileInfo::exists(path));
    for (const QString &suffix : TextIndexDatabase::companionSuffixes())
        EXPECT_FALSE(QFileInfo::exists(path + suffix)) << suffix.toStdString();
}

TEST(IndexBuild, WaitsWhileAnExportRunsAndServesSearchesMeanwhile)
{
    const PSTFile::Ptr file = modeltest::openFile(generatedFile(1200));
    ASSERT_NE(file, nullptr);
    const PSTTextIndex::Ptr index =
        PSTTextIndex::createAtPath(modeltest::tempDir() + QStringLiteral("/busy.sk"));
    Recorder recorder;
    std::mutex m;
    std::condition_variable cv;
    bool paused = false;
    // Once set, the flag stays set, so a later "go on" cannot wipe it out before the waiting
    // thread has looked.
    recorder.onPaused = [&](bool p) {
        std::lock_guard<std::mutex> lock(m);
        paused = paused || p;
        cv.notify_all();
    };
    ErrorLog log;
    // Must exist before the builder thread starts; otherwise the build could run past its first
    // check, and the wait for a pause would time out.
    auto exporting = std::make_unique<ExportRunningFlag::Scope>();
    std::atomic<bool> built{false}, done{false};
    std::thread builder([&] {
        // `built` is stored before `done`, so a thread that sees the build as done also sees its
        // result.
        built = index->fillIndexForPSTFile(file, &recorder, false);
        done = true;
    });
    {
        std::unique_lock<std::mutex> lock(m);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return paused; }));
    }
    EXPECT_EQ(index->status(), PSTTextIndex::kStatusCreating);
    // The build stopped ahead of the first message, so nothing is committed yet: the search has to
    // answer with an empty result instead of waiting or failing.
    EXPECT_TRUE(index->matchingNids(Field::Subject, QStringLiteral("(project*)")).isEmpty());
    exporting.reset();

    // Searches on other threads while the build writes: each sees a committed state, none fails,
    // and what one finds never shrinks.
    std::vector<std::thread> readers;
    std::atomic<int> searches{0}, shrunk{0};
    for (int r = 0; r < 3; ++r) {
        readers.emplace_back([&] {
            // Kept per thread. A first build adds documents and removes none, so a smaller count
            // than the one before would mean that a search saw something other than a committed
            // state.
            qsizetype last = 0;
            while (!done) {
                const qsizetype n =
                    index->matchingNids(Field::Body, QStringLiteral("(meeting*) OR (budget*)")).size();
                if (n < last)
                    ++shrunk;
                last = n;
                ++searches;
            }
        });
    }
    builder.join();
    for (std::thread &t : readers)
        t.join();
    EXPECT_TRUE(built);
    // Guards the two checks that follow: without a single search they would pass and prove
    // nothing.
    EXPECT_GT(searches.load(), 0);
    EXPECT_EQ(shrunk.load(), 0);
    EXPECT_TRUE(log.lines.isEmpty()) << log.lines.join('\n').toStdString();
    // "paused" after "progress 0" shows that the wait comes between the listing and the first
    // message.
    EXPECT_EQ(recorder.calls,
              (QStringList{"init", "listed", "progress 0", "paused", "progress 100", "finished"}));
    EXPECT_EQ(index->lastBuildCounts().indexed, 1200);
}

TEST(IndexBuild, KilledBuildLeavesEveryDocumentWhole)
{
    const QString pst = generatedFile(4000);
    const QString path = modeltest::tempDir() + QStringLiteral("/killed.sk");
    QProcess tool;
    // The progress lines go to the error channel; waitForReadyRead and canReadLine follow the
    // channel chosen here.
    tool.setReadChannel(QProcess::StandardError);
    tool.start(binary("pstindex"), {QStringLiteral("build"), pst, path});
    ASSERT_TRUE(tool.waitForStarted(60000));
    // Kill it once it reports progress past the start (or when it is done, on a fast machine).
    bool midway = false;
    // Ends at the first percentage other than 0, or when no more output comes. The blank in " 0%"
    // matters: a line with " 10%" does not contain it and so counts as midway.
    while (!midway && tool.waitForReadyRead(120000))
        while (tool.canReadLine())
            if (const QByteArray line = tool.readLine(); line.contains('%') && !line.contains(" 0%"))
                midway = true;
    ::kill(pid_t(tool.processId()), SIGKILL);
    ASSERT_TRUE(tool.waitForFinished(60000));

    // The index opens after the crash, and every document in it is whole.
    const PSTTextIndex::Ptr index = PSTTextIndex::indexWithPath(path);
    ASSERT_NE(index, nullptr);
    // Loaded, not failed: what was committed before the kill stands, and a transaction that was
    // cut off leaves no half-written document behind.
    ASSERT_EQ(index->status(), PSTTextIndex::kStatusLoaded);
    const Contents contents = contentsOf(path);
    // Checked first, because the loop below would pass with nothing to compare if the database had
    // not opened.
    ASSERT_EQ(contents.tables.size(), 5u);
    for (const std::set<uint32_t> &table : contents.tables)
        EXPECT_EQ(table, contents.documents);
    // An update completes it.
    const PSTFile::Ptr file = modeltest::openFile(pst);
    ASSERT_TRUE(index->fillIndexForPSTFile(file, nullptr, true));
    EXPECT_EQ(index->lastBuildCounts().indexed + index->lastBuildCounts().unchanged, 4000);
    // What was in the index before the update is kept and not read again. If the tool had finished
    // before the kill, this is 4000 unchanged and none indexed.
    EXPECT_EQ(int(index->lastBuildCounts().unchanged), int(contents.documents.size()));
}

TEST(IndexFiles, AnIndexThatCannotBeOpenedIsRemovedAndBuiltAgain)
{
    SmallStore s;
    const PSTFile::Ptr file = openWritten(s.store, QStringLiteral("reopen"));
    // The base date is the current time, so that it is the content of the file and not a missing
    // date that decides about the index.
    const auto entryFor = [](const QString &path) {
        return QVariantMap{{PSTFileItems::kIdxFileKey, QFileInfo(path).fileName()},
                           {PSTFileItems::kIdxBaseDateKey, QDateTime::currentDateTimeUtc()}};
    };
    // Garbage, an empty file, and an SQLite file of another layout.
    const QString garbage = PSTFileItems::obtainNewIdxPath();
    ASSERT_TRUE(writeText(garbage, "this is not a database"));
    // obtainNewIdxPath leaves an empty file under the name it returns, which is just what this
    // case needs.
    const QString empty = PSTFileItems::obtainNewIdxPath();
    const QString foreign = PSTFileItems::obtainNewIdxPath();
    {
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(QFile::encodeName(foreign).constData(), &db), SQLITE_OK);
        // A sound database, but with a table and a layout number of its own: being readable by
        // SQLite is not enough to be taken as an index.
        sqlite3_exec(db, "CREATE TABLE t(x); PRAGMA user_version = 7;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    for (const QString &path : {garbage, empty, foreign}) {
        SCOPED_TRACE(path.toStdString());
        // An index that cannot be used is deleted and the file is left without one, the state from
        // which it is built again.
        file->openIndexWithPrefs(entryFor(path));
        EXPECT_EQ(file->idx(), nullptr);
        EXPECT_FALSE(QFileInfo::exists(path));
    }
    // A missing file leaves no index and deletes nothing else.
    file->openIndexWithPrefs(entryFor(indexFolder() + QStringLiteral("/00000999.sk")));
    EXPECT_EQ(file->idx(), nullptr);

    // A good index opens; its base date decides whether it needs an update.
    ASSERT_TRUE(file->createIndexWithDelegate(nullptr));
    const QString good = file->idx()->path();
    const QDateTime modified = HelperClass::modificationDateForFilePath(file->filePath());
    const PSTFile::Ptr again = modeltest::openFile(file->filePath());
    // The stored date is cut to whole seconds, while the file's date may have a fraction; the two
    // must still count as equal, or the index would be due for an update at each start.
    again->openIndexWithPrefs({{PSTFileItems::kIdxFileKey, QFileInfo(good).fileName()},
                               {PSTFileItems::kIdxBaseDateKey,
                                QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch(), Qt::UTC)}});
    ASSERT_NE(again->idx(), nullptr);
    EXPECT_EQ(again->idx()->status(), PSTTextIndex::kStatusLoaded);
    EXPECT_EQ(again->idx()->matchingNids(Field::Subject, QStringLiteral("(alpha*)")),
              QList<uint32_t>{s.alpha->nid});
    again->openIndexWithPrefs({{PSTFileItems::kIdxFileKey, QFileInfo(good).fileName()}});
    // Without a base date the index is opened and can be searched, but is marked as waiting for an
    // update; it is not thrown away.
    EXPECT_EQ(again->idx()->status(), PSTTextIndex::kStatusUpdatePending);
    EXPECT_EQ(again->indexStatusText(), QStringLiteral("update pending"));
}

TEST(IndexFiles, ARegisteredFileOpensItsMapAndIndexUnlessDisabled)
{
    SmallStore s;
    const QString path = modeltest::writeStore(s.store, QStringLiteral("registered"));
    const PSTFile::Ptr file = modeltest::openFile(path);
    // The map has to be saved, as the node below reads it from its file. The index is in its file
    // once it is built.
    ASSERT_TRUE(file->createMapWithDelegate(nullptr) && file->map()->saveMap());
    ASSERT_TRUE(file->createIndexWithDelegate(nullptr));
    // The entry holds bare file names for map and index; their folders are known to the code that
    // opens them.
    const QVariantMap entry{
        {PSTFileItems::kBookmarkKey, PSTFileItems::bookmarkFromPath(path)},
        {PSTFileItems::kMapFileKey, QFileInfo(file->map()->path()).fileName()},
        {PSTFileItems::kMapBaseDateKey, file->map()->mappedPstFileDate()},
        {PSTFileItems::kIdxFileKey, QFileInfo(file->idx()->path()).fileName()},
        {PSTFileItems::kIdxBaseDateKey, file->idx()->indexedPstFileDate()},
    };
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    for (const bool disabled : {false, true}) {
        SCOPED_TRACE(disabled ? "disabled" : "enabled");
        prefs->setDisable_address_map(disabled);
        prefs->setDisable_search_index(disabled);
        // A new node for each round, since the settings are looked at when the node opens its map
        // and index.
        const TreeNode::Ptr node = TreeNode::initWithPSTPref(entry);
        ASSERT_NE(node, nullptr);
        const PSTFile::Ptr opened = node->backFile();
        EXPECT_EQ(opened->map() == nullptr, disabled);
        EXPECT_EQ(opened->idx() == nullptr, disabled);
        EXPECT_EQ(opened->mapStatusText(), disabled ? QStringLiteral("disabled") : QStringLiteral("loaded"));
        EXPECT_EQ(opened->indexStatusText(),
                  disabled ? QStringLiteral("disabled") : QStringLiteral("loaded"));
        if (!disabled) {
            EXPECT_EQ(opened->idx()->matchingNids(Field::Subject, QStringLiteral("(beta*)")),
                      QList<uint32_t>{s.beta->nid});
        }
    }
    // The controller is shared by the whole process, so both settings are put back for the tests
    // that follow.
    prefs->setDisable_address_map(false);
    prefs->setDisable_search_index(false);
}

TEST(IndexFiles, NamesFilesAndPurgeTreatSQLiteFilesAsPartOfTheIndex)
{
    const QString folder = indexFolder();
    ASSERT_FALSE(folder.isEmpty());
    // Starts from an empty list of registered files, so that names and purge depend on nothing an
    // earlier test registered.
    PSTFileItems::setPstItems({});

    // A stale "-wal" of a free name: the chooser passes the name over.
    const QString first = PSTFileItems::obtainNewIdxPath();
    // Takes away the empty file that came with the name, so that only the "-wal" written next
    // speaks for the name being in use.
    ASSERT_TRUE(QFile::remove(first));
    ASSERT_TRUE(writeText(first + QStringLiteral("-wal"), "stale"));
    // SQLite would take such a "-wal" to belong to a new database of that name, which is why a
    // name with a companion file counts as taken.
    EXPECT_TRUE(PSTFileItems::idxFileInUse(first));
    const QString second = PSTFileItems::obtainNewIdxPath();
    EXPECT_NE(second, first);
    EXPECT_FALSE(QFileInfo::exists(first));

    // Deleting an index deletes its SQLite files, only inside the index folder.
    const PSTTextIndex::Ptr index = PSTTextIndex::createAtPath(second);
    ASSERT_EQ(index->status(), PSTTextIndex::kStatusLoaded);
    {
        // The "-shm" file shows that the database works with a write-ahead log. The search lives
        // in this block and so is closed before the index is removed.
        auto search = index->searchIndex(Field::Body, QStringLiteral("(x*)"));
        ASSERT_NE(search, nullptr);
        EXPECT_TRUE(QFileInfo::exists(second + QStringLiteral("-shm")));
    }
    // Written by hand, since a database with a write-ahead log does not make one itself; the
    // removal has to cover each of the companion suffixes.
    ASSERT_TRUE(writeText(second + QStringLiteral("-journal"), "stale"));
    EXPECT_TRUE(index->removeIndexFileReal());
    // After the removal the object has no path, so it cannot touch a new index that is given the
    // same name later.
    EXPECT_TRUE(index->path().isNull());
    // The empty string in front stands for the index file itself, so it is checked together with
    // its companions.
    for (const QString &suffix : QStringList{QString()} + TextIndexDatabase::companionSuffixes())
        EXPECT_FALSE(QFileInfo::exists(second + suffix)) << suffix.toStdString();
    const QString outside = modeltest::tempDir() + QStringLiteral("/outside.sk");
    const PSTTextIndex::Ptr stray = PSTTextIndex::createAtPath(outside);
    // Outside the index folder the call refuses and the file stays, which keeps a wrong path from
    // deleting someone's file.
    EXPECT_FALSE(stray->removeIndexFileReal());
    EXPECT_TRUE(QFileInfo::exists(outside));

    // The purge keeps registered indexes with their files, removes the rest.
    const QString kept = PSTFileItems::obtainNewIdxPath();
    const QString unregistered = PSTFileItems::obtainNewIdxPath();
    // An index counts as registered by its bare file name, as it stands in the entry.
    PSTFileItems::setPstItems({QVariantMap{{PSTFileItems::kIdxFileKey, QFileInfo(kept).fileName()}}});
    ASSERT_TRUE(writeText(kept + QStringLiteral("-wal"), "w"));
    ASSERT_TRUE(writeText(unregistered + QStringLiteral("-wal"), "w"));
    ASSERT_TRUE(writeText(folder + QStringLiteral("/00000777.sk-shm"), "orphan"));
    ASSERT_TRUE(writeText(folder + QStringLiteral("/readme.txt"), "x"));
    // The four are the unregistered index, its "-wal", the orphaned "-shm" and the stale "-wal" of
    // the first name. It is a lower bound, as other tests in the same process may have left files
    // in the folder.
    EXPECT_GE(PSTTextIndex::purgeIndexFiles(), 4); // with the stale "-wal" of the first name
    EXPECT_TRUE(QFileInfo::exists(kept));
    EXPECT_TRUE(QFileInfo::exists(kept + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(unregistered));
    EXPECT_FALSE(QFileInfo::exists(unregistered + QStringLiteral("-wal")));
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/00000777.sk-shm")));
    EXPECT_FALSE(QFileInfo::exists(first + QStringLiteral("-wal")));
    // A file that is not named like an index or one of its companions is not the purge's business.
    EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/readme.txt")));
    PSTFileItems::setPstItems({});
}

TEST(IndexFiles, ThreadedQueryReportsBatchesUntilSuperseded)
{
    const PSTFile::Ptr file = modeltest::openFile(generatedFile(1200));
    ASSERT_NE(file, nullptr);
    const PSTTextIndex::Ptr index =
        PSTTextIndex::createAtPath(modeltest::tempDir() + QStringLiteral("/query.sk"));
    ASSERT_TRUE(index->fillIndexForPSTFile(file, nullptr, false));
    // The two callbacks run on the query's thread, so they take the mutex, and the test waits on
    // the condition variable for the end.
    struct Collector : PSTTextIndexSearchDelegate {
        std::mutex m;
        std::condition_variable cv;
        bool finished = false;
        QStringList nids;
        int batches = 0, largest = 0;
        QVariant context;
        void pstTextIndexSearchDataAvailable(const QVariantMap &data) override
        {
            std::lock_guard<std::mutex> lock(m);
            const QStringList batch = data.value(QStringLiteral("nids")).toStringList();
            nids += batch;
            ++batches;
            largest = std::max(largest, int(batch.size()));
            context = data.value(QStringLiteral("context"));
        }
        void pstTextIndexSearchFinished() override
        {
            std::lock_guard<std::mutex> lock(m);
            finished = true;
            cv.notify_all();
        }
    } collector;
    std::mutex serial;
    // Without a query text or, in the next line, without any field the call returns false at once
    // and starts nothing.
    EXPECT_FALSE(index->query(QString(), 2, &collector, {}, &serial, 1));
    EXPECT_FALSE(index->query(QStringLiteral("(project*)"), 0, &collector, {}, &serial, 1));
    // The fields are given as bits; 2 | 4 asks for subjects and senders in one query.
    ASSERT_TRUE(
        index->query(QStringLiteral("(project*)"), 2 | 4, &collector, QStringLiteral("ctx"), &serial, 5));
    {
        std::unique_lock<std::mutex> lock(collector.m);
        ASSERT_TRUE(
            collector.cv.wait_for(lock, std::chrono::seconds(60), [&] { return collector.finished; }));
    }
    QStringList expected;
    for (uint32_t nid : index->matchingNids(Field::Subject, QStringLiteral("(project*)")))
        expected.append(QString::number(nid));
    for (uint32_t nid : index->matchingNids(Field::From, QStringLiteral("(project*)")))
        expected.append(QString::number(nid));
    // Compared as a list, so order counts: the subject matches come first, then those of the
    // sender, and a message found in both is reported twice.
    EXPECT_EQ(collector.nids, expected);
    // A query hands over its matches in portions of at most 51.
    EXPECT_LE(collector.largest, 51);
    EXPECT_EQ(collector.context, QVariant(QStringLiteral("ctx")));

    // A cancelled query reports nothing more.
    collector.finished = false;
    collector.nids.clear();
    // Holding the mutex makes the outcome certain: the query cannot begin before it has been
    // cancelled. Without it a fast query could deliver matches before cancelQuery is called.
    std::unique_lock<std::mutex> hold(serial); // keeps the query waiting for the lock
    ASSERT_TRUE(index->query(QStringLiteral("(project*)"), 1, &collector, {}, &serial, 6));
    index->cancelQuery();
    hold.unlock();
    {
        std::unique_lock<std::mutex> lock(collector.m);
        // A cancelled query still reports its end, so the wait here succeeds; what must be missing
        // are the matches.
        ASSERT_TRUE(
            collector.cv.wait_for(lock, std::chrono::seconds(60), [&] { return collector.finished; }));
    }
    EXPECT_TRUE(collector.nids.isEmpty());
}

namespace
{

// The words of a text as the index's tokenizer sees them: runs of letters and digits, in lower
// case, accents removed.
QStringList words(const QString &text)
{
    // Decomposition splits an accented letter into the letter and its mark, and the next step
    // drops the mark: "Café" becomes "cafe". It has to come first, as the pattern would not match
    // a composed letter.
    QString folded = text.normalized(QString::NormalizationForm_KD).toLower();
    folded.remove(QRegularExpression(QStringLiteral("\\p{Mn}")));
    QStringList out;
    QString current;
    // The added blank closes the last word; without it a text that ends in a letter would lose its
    // final word.
    for (const QChar c : folded + QLatin1Char(' ')) {
        if (c.isLetterOrNumber()) {
            current += c;
        } else if (!current.isEmpty()) {
            out.append(current);
            current.clear();
        }
    }
    return out;
}

struct ScannedMessage {
    uint32_t nid = 0;
    int kind = 0;
    // recipientNames is the least that a search of the recipients must find; recipientAll, the
    // names and the addresses, is the most it may find.
    QStringList subject, sender, recipientNames, recipientAll, attachments;
};

// The messages below the IPM subtree as `pstdump --json --messages` shows them.
QList<ScannedMessage> scan(const QString &path, bool *ok)
{
    QProcess p;
    p.start(binary("pstdump"), {QStringLiteral("--json"), QStringLiteral("--messages"), path});
    *ok = p.waitForFinished(120000) && p.exitCode() == 0;
    // The list is empty when the dump fails, so the caller has to look at *ok to tell this from a
    // store without messages.
    QList<ScannedMessage> out;
    if (!*ok)
        return out;
    const QJsonObject doc = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
    const uint32_t ipm = uint32_t(
        doc.value(QStringLiteral("store")).toObject().value(QStringLiteral("ipm_subtree_nid")).toInteger());
    // Folders are told by their path, so a first pass finds the path of the IPM subtree and a
    // second one picks what lies below it.
    QString ipmPath;
    const QJsonArray folders = doc.value(QStringLiteral("folders")).toArray();
    for (const QJsonValue &f : folders)
        if (uint32_t(f.toObject().value(QStringLiteral("nid")).toInteger()) == ipm)
            ipmPath = f.toObject().value(QStringLiteral("path")).toString();
    for (const QJsonValue &fv : folders) {
        const QJsonObject f = fv.toObject();
        const QString folderPath = f.value(QStringLiteral("path")).toString();
        // The slash keeps out neighbours with a longer name: below "/Top", "/Top/Inbox" is taken
        // but "/Top2" is not. If the subtree was not found, no folder is taken.
        if (ipmPath.isEmpty() ||
            (folderPath != ipmPath && !folderPath.startsWith(ipmPath + QLatin1Char('/'))))
            continue;
        for (const QJsonValue &iv : f.value(QStringLiteral("items")).toArray()) {
            const QJsonObject item = iv.toObject();
            const QJsonObject message = item.value(QStringLiteral("message")).toObject();
            ScannedMessage m;
            m.nid = uint32_t(item.value(QStringLiteral("nid")).toInteger());
            m.kind = item.value(QStringLiteral("kind")).toInt();
            m.subject = words(item.value(QStringLiteral("subject")).toString());
            m.sender = words(item.value(QStringLiteral("sender")).toString());
            for (const QJsonValue &r : message.value(QStringLiteral("recipients")).toArray()) {
                m.recipientNames += words(r.toObject().value(QStringLiteral("name")).toString());
                m.recipientAll += words(r.toObject().value(QStringLiteral("address")).toString());
            }
            m.recipientAll += m.recipientNames;
            // The names of these two kinds stay out of the scan; a word sampled from them could
            // have no match in the index, and the check that something was found would fail.
            if (m.kind != 1 && m.kind != 2)
                for (const QJsonValue &a : message.value(QStringLiteral("attachments")).toArray())
                    m.attachments += words(a.toObject().value(QStringLiteral("filename")).toString());
            out.append(m);
        }
    }
    return out;
}

// Does by plain comparison what the query "(prefix*)" does in the index. The member pointer
// chooses the field, so one function serves them all.
std::set<uint32_t> scanFinds(const QList<ScannedMessage> &messages, QStringList ScannedMessage::*field,
                             const QString &prefix)
{
    std::set<uint32_t> out;
    for (const ScannedMessage &m : messages)
        for (const QString &w : m.*field)
            if (w.startsWith(prefix))
                out.insert(m.nid);
    return out;
}

std::set<uint32_t> toolFinds(const QString &index, const char *field, const QString &query)
{
    QProcess p;
    p.start(binary("pstindex"), {QStringLiteral("search"), index, QString::fromLatin1(field), query});
    std::set<uint32_t> out;
    if (!p.waitForFinished(60000) || p.exitCode() != 0)
        return {0xFFFFFFFF};
    for (const QByteArray &line : p.readAllStandardOutput().split('\n'))
        if (!line.isEmpty())
            out.insert(line.toUInt());
    return out;
}

// A few words of a field: the first, middle and last word in sorted order, and a two-letter
// prefix of the middle one.
QStringList sampleWords(const QList<ScannedMessage> &messages, QStringList ScannedMessage::*field)
{
    QSet<QString> all;
    for (const ScannedMessage &m : messages)
        for (const QString &w : m.*field)
            all.insert(w);
    QStringList sorted(all.begin(), all.end());
    sorted.sort();
    if (sorted.isEmpty())
        return {};
    // With the sorted words "ann", "budget", "report" and "zoo", the middle is entry 4 / 2 = 2,
    // "report", and the sample is "ann", "report", "zoo" and "re". An empty field gives no sample,
    // and a single word is taken once.
    const QString middle = sorted[sorted.size() / 2];
    QStringList out{sorted.first(), middle, sorted.last()};
    if (middle.size() > 2)
        out.append(middle.left(2));
    out.removeDuplicates();
    return out;
}

} // namespace

TEST(IndexRealFiles, SearchesFindWhatAPlainScanFinds)
{
    REQUIRE_REAL_FIXTURES();
    const QStringList files = modeltest::realFiles();
    ASSERT_FALSE(files.isEmpty());
    int searched = 0;
    for (const QString &pst : files) {
        SCOPED_TRACE(pst.toStdString());
        const QString index = modeltest::tempDir() + QStringLiteral("/real-") + QFileInfo(pst).baseName() +
                              QStringLiteral(".sk");
        QProcess build;
        build.start(binary("pstindex"), {QStringLiteral("build"), pst, index});
        ASSERT_TRUE(build.waitForFinished(120000));
        bool dumped = false;
        const QList<ScannedMessage> messages = scan(pst, &dumped);
        // The dump decides whether the file can be opened at all; the index tool must then agree,
        // by failing with exit code 1 rather than making an empty index.
        if (!dumped) { // a file that does not open: the tool says so, and leaves no index
            EXPECT_EQ(build.exitCode(), 1);
            EXPECT_TRUE(build.readAllStandardError().contains("cannot open the PST file"));
            continue;
        }
        ASSERT_EQ(build.exitCode(), 0) << build.readAllStandardError().toStdString();
        // A document for every message below the IPM subtree (searched with the tool, the
        // other searches through the class).
        std::set<uint32_t> listed;
        for (const ScannedMessage &m : messages)
            listed.insert(m.nid);
        // The made-up word is in no subject, so the negation lists the documents of the index, and
        // these must be the scanned messages, no more and no fewer.
        EXPECT_EQ(toolFinds(index, "subject", QStringLiteral("NOT (qqqqzzzz*)")), listed);
        const PSTTextIndex::Ptr opened = PSTTextIndex::indexWithPath(index);
        ASSERT_NE(opened, nullptr);
        const auto finds = [&](Field field, const QString &w) {
            return asSet(opened->matchingNids(field, QStringLiteral("(%1*)").arg(w)));
        };

        // Subjects: exactly what the scan finds.
        for (const QString &w : sampleWords(messages, &ScannedMessage::subject)) {
            SCOPED_TRACE("subject " + w.toStdString());
            EXPECT_EQ(finds(Field::Subject, w), scanFinds(messages, &ScannedMessage::subject, w));
            ++searched;
        }
        // Attachment names: the index leaves hidden attachments (inline images, mostly) out, and
        // the dump does not tell which they are: some of what the scan finds, nothing else.
        for (const QString &w : sampleWords(messages, &ScannedMessage::attachments)) {
            SCOPED_TRACE("attachments " + w.toStdString());
            const std::set<uint32_t> found = finds(Field::Attachments, w);
            const std::set<uint32_t> scanned = scanFinds(messages, &ScannedMessage::attachments, w);
            // A sampled word came from at least one message, so an empty result would mean that
            // the names were not indexed.
            EXPECT_FALSE(found.empty());
            for (uint32_t nid : found)
                EXPECT_TRUE(scanned.count(nid)) << nid;
            ++searched;
        }
        // Senders and recipients: the index also holds SMTP addresses, which the dump shows only
        // for recipients; it finds at least the names, and for recipients at most names and addresses.
        for (const QString &w : sampleWords(messages, &ScannedMessage::sender)) {
            SCOPED_TRACE("from " + w.toStdString());
            const std::set<uint32_t> found = finds(Field::From, w);
            for (uint32_t nid : scanFinds(messages, &ScannedMessage::sender, w))
                EXPECT_TRUE(found.count(nid)) << nid;
            ++searched;
        }
        for (const QString &w : sampleWords(messages, &ScannedMessage::recipientNames)) {
            SCOPED_TRACE("recipients " + w.toStdString());
            const std::set<uint32_t> found = finds(Field::Recipients, w);
            // The upper bound takes in the addresses, because a word of a name may also begin a
            // word in the address of another message's recipient.
            const std::set<uint32_t> atMost = scanFinds(messages, &ScannedMessage::recipientAll, w);
            for (uint32_t nid : scanFinds(messages, &ScannedMessage::recipientNames, w))
                EXPECT_TRUE(found.count(nid)) << nid;
            for (uint32_t nid : found)
                EXPECT_TRUE(atMost.count(nid)) << nid;
            ++searched;
        }
    }
    // Makes sure that the test did compare something: files that do not open or hold no words add
    // nothing to the count.
    EXPECT_GT(searched, 10);
}

// Mail in Japanese, Chinese and Thai, written without blanks between words: a word inside a
// sentence is found in each of the five indexes, through the tool as through the class, and so is
// a sentence typed whole; Latin and Korean words are found as ever.
TEST(IndexBuild, WordsInsideChineseJapaneseAndThaiSentencesAreFound)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Message &ja =
        pf::mail::plain(inbox, "日本語の件名です", "会議の議事録を送ります。よろしくお願いします。",
                        "山田太郎", "yamada@example.jp");
    ja.addRecipient(1, "佐藤花子", "sato@example.jp");
    // Chinese characters, digits and a Latin ending run together without a blank; the word at the
    // front must be found on its own.
    ja.addAttachment("議事録2024年.pdf", pf::Bytes(40, 'j'));
    pf::Message &zh =
        pf::mail::plain(inbox, "简体中文的测试邮件", "请查收附件中的报告", "王小明", "wang@example.cn");
    zh.addAttachment("测试报告.docx", pf::Bytes(40, 'z'));
    pf::Message &th =
        pf::mail::plain(inbox, "ภาษาไทยสำหรับการทดสอบ", "ส่งรายงานการประชุม", "Somchai", "s@example.th");
    pf::Message &ko =
        pf::mail::plain(inbox, "한국어 테스트메일입니다", "안녕하세요", "Kim", "kim@example.kr");
    // Needs no cutting inside sentences, and so shows that ordinary words, prefixes and phrases
    // work as before in the same index.
    pf::Message &latin =
        pf::mail::plain(inbox, "quarterly report", "budget numbers", "Ann Archer", "ann@example.com");
    const QString pst = modeltest::writeStore(store, QStringLiteral("cjk"));
    const QString index = modeltest::tempDir() + QStringLiteral("/cjk.sk");
    QProcess tool;
    tool.start(binary("pstindex"), {QStringLiteral("build"), pst, index});
    ASSERT_TRUE(tool.waitForFinished(120000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

    // Beside single words there are whole sentences, a phrase from the middle of a sentence, one
    // lone character, and AND, OR and NOT over such words. The negated query expects the four
    // messages that lack the word.
    const struct {
        const char *field;
        const char *query;
        std::set<uint32_t> nids;
    } cases[] = {
        {"subject", "(件名*)", {ja.nid}},
        {"subject", "(测试邮件*)", {zh.nid}},
        {"subject", "(测试*) AND (邮件*)", {zh.nid}},
        {"subject", "(日本語の件名です*)", {ja.nid}},
        {"subject", "(简体中文的测试邮件*)", {zh.nid}},
        {"subject", "(\"中文的测试\"*)", {zh.nid}},
        {"subject", "(การทดสอบ*)", {th.nid}},
        {"subject", "(件名*) OR (ทดสอบ*)", {ja.nid, th.nid}},
        {"subject", "(件*)", {ja.nid}},
        {"body", "(議事録*)", {ja.nid}},
        {"body", "(お願い*)", {ja.nid}},
        {"body", "(报告*)", {zh.nid}},
        {"body", "(รายงาน*)", {th.nid}},
        {"from", "(太郎*)", {ja.nid}},
        {"from", "(小明*)", {zh.nid}},
        {"recipients", "(花子*)", {ja.nid}},
        {"attachments", "(議事録*)", {ja.nid}},
        {"attachments", "(报告*)", {zh.nid}},
        {"subject", "(테스트*)", {ko.nid}},
        {"subject", "(quart*)", {latin.nid}},
        {"subject", "(\"quarterly report\"*)", {latin.nid}},
        {"subject", "NOT (件名*)", {zh.nid, th.nid, ko.nid, latin.nid}},
    };
    const PSTTextIndex::Ptr opened = PSTTextIndex::indexWithPath(index);
    ASSERT_NE(opened, nullptr);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.field) + " " + c.query);
        const QString query = QString::fromUtf8(c.query);
        EXPECT_EQ(toolFinds(index, c.field, query), c.nids);
        Field field;
        // Turns the field name used on the tool's command line into the enum, so that both
        // searches are sure to look in the same table.
        ASSERT_TRUE(TextIndexDatabase::fieldFromName(QString::fromLatin1(c.field), &field));
        EXPECT_EQ(asSet(opened->matchingNids(field, query)), c.nids);
    }
}

// An index made by the earlier version, whose words were cut otherwise, is never updated in place
// (its unchanged messages would keep their old words): the file opening it drops it, so that it is
// built anew, and the tool builds it again; once built, it is brought up to date as ever.
TEST(IndexFiles, AnIndexOfTheEarlierLayoutIsBuiltAgainOnce)
{
    pf::Store store;
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    const uint32_t ja = pf::mail::plain(inbox, "日本語の件名です", "本文").nid;
    pf::mail::plain(inbox, "quarterly report", "budget");
    const PSTFile::Ptr file = openWritten(store, QStringLiteral("earlier"));
    ASSERT_TRUE(file->createIndexWithDelegate(nullptr));
    const QString path = file->idx()->path();
    // Lets go of the index before its file is changed underneath. Unlike a cancelled build, a
    // finished one stays on disk when its last holder goes.
    file->setIdx(nullptr);
    ASSERT_TRUE(modeltest::makeEarlierIndexLayout(path));

    {
        ErrorLog errors;
        const PSTTextIndex::Ptr earlier = PSTTextIndex::indexWithPath(path);
        ASSERT_NE(earlier, nullptr);
        EXPECT_EQ(earlier->status(), PSTTextIndex::kStatusFailed);
        EXPECT_TRUE(earlier->isOutdated());
        // An outdated index also reports itself as damaged, so code that asks for damage alone
        // will replace it too.
        EXPECT_TRUE(earlier->isDamaged());
        EXPECT_TRUE(errors.lines.isEmpty()) << errors.lines.join(u'\n').toStdString(); // not an error
    }
    const QDateTime modified = HelperClass::modificationDateForFilePath(file->filePath());
    // The base date fits the PST file, so the index is not dropped for its age: its layout alone
    // is the reason.
    file->openIndexWithPrefs({{PSTFileItems::kIdxFileKey, QFileInfo(path).fileName()},
                              {PSTFileItems::kIdxBaseDateKey,
                               QDateTime::fromSecsSinceEpoch(modified.toSecsSinceEpoch(), Qt::UTC)}});
    EXPECT_EQ(file->idx(), nullptr);
    EXPECT_FALSE(QFileInfo::exists(path));

    // The tool: built again from the start, then updated as ever.
    const QString pst = file->filePath();
    const QString toolIndex = modeltest::tempDir() + QStringLiteral("/earlier-tool.sk");
    // Runs the same command each time and returns its messages. Whether it builds afresh, builds
    // again or updates is decided by what it finds at the index path.
    const auto build = [&] {
        QProcess tool;
        tool.start(binary("pstindex"), {QStringLiteral("build"), pst, toolIndex});
        EXPECT_TRUE(tool.waitForFinished(120000));
        EXPECT_EQ(tool.exitCode(), 0);
        return QString::fromUtf8(tool.readAllStandardError());
    };
    build();
    ASSERT_TRUE(modeltest::makeEarlierIndexLayout(toolIndex));
    // The value for failure is expected: the tool refuses an index of the earlier layout instead
    // of giving matches from words cut in another way.
    EXPECT_EQ(toolFinds(toolIndex, "subject", QStringLiteral("(件名*)")), std::set<uint32_t>{0xFFFFFFFF});
    const QString again = build();
    EXPECT_TRUE(again.contains(QStringLiteral("made by an earlier version, built again")))
        << again.toStdString();
    // Both messages are read although the PST file is the same: nothing of the old index was taken
    // over as unchanged.
    EXPECT_TRUE(again.contains(QStringLiteral("2 indexed, 0 unchanged"))) << again.toStdString();
    EXPECT_EQ(toolFinds(toolIndex, "subject", QStringLiteral("(件名*)")), std::set<uint32_t>{ja});
    const QString update = build();
    EXPECT_FALSE(update.contains(QStringLiteral("built again"))) << update.toStdString();
    // The third run finds the current layout and an unchanged file, so building again happens once
    // and not at each run.
    EXPECT_TRUE(update.contains(QStringLiteral("0 indexed, 2 unchanged"))) << update.toStdString();
}
