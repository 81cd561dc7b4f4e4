// The token search: grouping tokens into queries, and searches over the indexes the running
// application built for two files (fields, AND and OR, prefixes, quotes and parentheses, empty
// tokens, the three scopes, a search during an index build).
#include "ApplicationHarness.h"

#include "AppDelegate.h"
#include "BackgroundBuilders.h"
#include "ExportRunningFlag.h"
#include "ItemKinds.h"
#include "PSTPreferencesController.h"
#include "PstFixture.h"
#include "TokenQuery.h"
#include "TokenSearch.h"
#include "WidgetTesting.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>

namespace
{

namespace pf = pstfixture;
using qtsupport::waitFor;
using T = TokenQueryParams;

// Works on the grouping function alone, so it needs neither a file nor a running application. Each
// case gives the tokens as typed, how they are combined, and the queries that must come out, in
// order.
TEST(TokenQueryTest, RewritesAndGroupsTokens)
{
    const struct {
        QList<T> tokens;
        // Chooses the word that joins groups of one field: blue and red on Subject give "(blue*)
        // AND (red*)" when false and "(blue*) OR (red*)" when true.
        bool orOperand;
        // Each token is split at white space, each plain word gets a star for prefix matching, and
        // the whole is put in parentheses: "  red   OR blue " becomes "(red* OR blue*)". Operator
        // words and lone operator signs get no star, but a word that merely contains a sign does,
        // as "x)" becomes "x)*".
        QList<T> queries;
    } cases[] = {
        {{{"red blu", T::Any}}, false, {{"(red* blu*)", T::Any}}},
        {{{"  red   OR blue ", T::Subject}}, false, {{"(red* OR blue*)", T::Subject}}},
        {{{"AND & OR | NOT ! * ( ) \"", T::Body}}, false, {{"(AND & OR | NOT ! * ( ) \")", T::Body}}},
        {{{"\"red", T::Body}, {"x)", T::Body}}, false, {{"(\"red*) AND (x)*)", T::Body}}},
        // Two tokens of one field: one query; other fields: one query each, in field order.
        {{{"blue", T::Subject}, {"smith", T::From}, {"red", T::Subject}},
         false,
         {{"(smith*)", T::From}, {"(blue*) AND (red*)", T::Subject}}},
        {{{"blue", T::Subject}, {"red", T::Subject}}, true, {{"(blue*) OR (red*)", T::Subject}}},
        // OR with an any group: folded into each of the five fields.
        {{{"red", T::Any}, {"smith", T::From}},
         true,
         {{"((smith*)) OR ((red*))", T::From},
          {"(red*)", T::Recipient},
          {"(red*)", T::Subject},
          {"(red*)", T::Body},
          {"(red*)", T::Attachment}}},
        {{{"red", T::Any}}, true, {{"(red*)", T::Any}}},
        // Empty tokens add no condition.
        {{{"", T::Subject}, {"   ", T::Body}}, false, {}},
        {{{"", T::Subject}, {"red", T::Subject}}, false, {{"(red*)", T::Subject}}},
    };
    for (const auto &c : cases) {
        // Names the failing case by its first token; first() must not be called on an empty list,
        // hence the check.
        SCOPED_TRACE(c.tokens.isEmpty() ? std::string() : c.tokens.first().description().toStdString());
        const QList<T> got = tokenquery::groupTokens(c.tokens, c.orOperand);
        // Has to stop the test on a mismatch: the loop below indexes both lists by the size of the
        // first.
        ASSERT_EQ(got.size(), c.queries.size());
        for (qsizetype i = 0; i < got.size(); ++i)
            EXPECT_EQ(got.at(i).description(), c.queries.at(i).description());
    }
    // The description holds both the field and the query text, which is why comparing descriptions
    // in the loop above covers both.
    EXPECT_EQ((T{"smith*", T::From}).description(), QStringLiteral("[FROM] = \"smith*\""));
}

// Two files. alpha.pst: Inbox (report, lunch), Inbox/Archive (old lunch); beta.pst: Inbox
// (review). Every word belongs to one message and one field unless the case says otherwise.
struct Files {
    pf::Store alpha, beta;
    // These point at objects inside the two stores and own nothing, so they are good only as long
    // as this Files object lives. The tests read the NIDs of the expected items through them.
    pf::Folder *inbox = nullptr, *archive = nullptr;
    pf::Message *report = nullptr, *lunch = nullptr, *oldLunch = nullptr, *review = nullptr;
    QString alphaPath, betaPath;

    Files()
    {
        // This name comes back in the results: a search over all files gives the folder text as
        // "[Alpha] /Inbox".
        alpha.set(pf::text(0x3001, "Alpha"));
        inbox = &alpha.addFolder(alpha.ipmSubtree(), "Inbox");
        archive = &alpha.addFolder(*inbox, "Archive");
        report = &pf::mail::plain(*inbox, "quarterly report", "budget numbers", "Alice Walker",
                                  "alice@example.com");
        report->addRecipient(1, "Bob Stone", "bob@example.com");
        // The content is one repeated letter, so the file name is the only part of the attachment
        // with a word to search for.
        report->addAttachment("plan.pdf", pf::Bytes(50, 'p'));
        lunch = &pf::mail::plain(*inbox, "lunch plans", "pizza tomorrow", "Carol Ng", "carol@example.com");
        lunch->addRecipient(1, "Dave Ross", "dave@example.com");
        lunch->addAttachment("menu.txt", pf::Bytes(50, 'm'));
        // Shares words with the other messages on purpose: "quarterly" with the report and the
        // review, "lunch" and "pizza" with the lunch, the sender with the report. This lets an AND
        // of two tokens narrow several matches down to this one.
        oldLunch =
            &pf::mail::plain(*archive, "quarterly lunch", "old pizza", "Alice Walker", "alice@example.com");
        beta.set(pf::text(0x3001, "Beta"));
        pf::Folder &betaInbox = beta.addFolder(beta.ipmSubtree(), "Inbox");
        review =
            &pf::mail::plain(betaInbox, "quarterly review", "figures", "Frank Hill", "frank@example.com");
        alphaPath = ApplicationHarness::freshPath(QStringLiteral("alpha.pst"));
        betaPath = ApplicationHarness::freshPath(QStringLiteral("beta.pst"));
        // Written while the fixture is being constructed, so both files are on disk before a test
        // starts the application with their paths.
        alpha.writeFile(QFile::encodeName(alphaPath).toStdString());
        beta.writeFile(QFile::encodeName(betaPath).toStdString());
    }
};

class TokenSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The controller is shared, so a value set here outlasts the test. Both are set before the
        // application starts, and the index must be enabled because the searches read from it.
        PSTPreferencesController::sharedController()->setDisable_address_map(true);
        PSTPreferencesController::sharedController()->setDisable_search_index(false);
    }
    void TearDown() override { PSTPreferencesController::sharedController()->setDisable_address_map(false); }

    // Returns false if the start or the initial load fails, or if the indexes are not complete
    // within the minute; the tests assert on it, since searching a partial index would give fewer
    // matches.
    bool launchAndIndex()
    {
        if (!app.start({files.alphaPath, files.betaPath}))
            return false;
        app.delegate()->builders()->setPollIntervals(20, 50);
        return app.waitForInitialLoad() &&
               waitFor(
                   [&] {
                       for (const QString &path : {files.alphaPath, files.betaPath}) {
                           const PSTFile::Ptr f = file(path);
                           // An index object alone is not enough, as it already exists while its
                           // build is running; the valid file date is taken as the sign that the
                           // build has ended.
                           if (!f || !f->idx() || !f->idx()->indexedPstFileDate().isValid())
                               return false;
                       }
                       return true;
                   },
                   60000);
    }

    // Null when no file in the tree has exactly this path, which the waiting loops use to keep
    // polling while the tree is still filling.
    PSTFile::Ptr file(const QString &path) const
    {
        for (const PSTFile::Ptr &f : app.delegate()->pstsInTree()) {
            if (f->filePath() == path)
                return f;
        }
        return nullptr;
    }

    // The list of files is taken from the tree at the moment of the call, so call this after the
    // initial load. The other form used below, {false, file, folder, recursive, {}}, limits the
    // search to one file.
    TokenSearchScope allFiles() const { return {true, nullptr, 0, true, app.delegate()->pstsInTree()}; }

    // Runs the tokens to the end; the delivered items as "file:nid" and their folder texts.
    QStringList run(const QList<T> &tokens, const TokenSearchScope &scope, bool orOperand = false,
                    QStringList *folders = nullptr)
    {
        // Scope and operand are handed over as callbacks; here both return fixed copies, so the
        // answer stays the same however often the search asks. A new search for each run keeps one
        // case from affecting the next.
        TokenSearch search([scope] { return scope; }, [orOperand] { return orOperand; });
        QStringList got;
        // Receiver for the connections. It is declared after the list the handlers write to and so
        // is destroyed first, which cuts the connections before the list goes away.
        QObject context;
        QObject::connect(&search, &TokenSearch::resultsCleared, &context, [&] { got.clear(); });
        QObject::connect(
            &search, &TokenSearch::resultsAdded, &context, [&](const QList<PSTItem::Ptr> &items) {
                for (const PSTItem::Ptr &item : items) {
                    // The NID does not tell which file an item came from, so the "[Beta]" prefix
                    // decides. That prefix appears only in searches over all files; with a scope
                    // of one file every item is labelled as alpha's.
                    got.append(label(item->itemNid(), item->parentFolderName().startsWith(u"[Beta]")));
                    // Only appended to, never cleared here, so a caller that passes the same list
                    // to several runs has to empty it in between.
                    if (folders)
                        folders->append(item->parentFolderName());
                }
            });
        search.tokensChanged(tokens);
        search.waitForDone();
        QCoreApplication::processEvents(); // the queued deliveries
        QCoreApplication::processEvents();
        // Makes the result independent of the order of delivery. Duplicates stay in the list, so
        // an item delivered twice fails the comparison.
        got.sort();
        return got;
    }

    // An item that is not one of the known messages is shown by its number rather than dropped, so
    // an unexpected match makes the test fail and can be identified.
    QString label(uint32_t nid, bool beta) const
    {
        if (beta)
            return nid == files.review->nid ? QStringLiteral("review") : QString::number(nid);
        const std::map<uint32_t, const char *> names = {
            {files.report->nid, "report"}, {files.lunch->nid, "lunch"}, {files.oldLunch->nid, "oldLunch"}};
        const auto it = names.find(nid);
        return it == names.end() ? QString::number(nid) : QString::fromLatin1(it->second);
    }

    // Declared before the application so that it is constructed first and destroyed last: the
    // paths exist for the application's whole life.
    Files files;
    ApplicationHarness app;
};

TEST_F(TokenSearchTest, FieldsOperatorsAndQueryText)
{
    ASSERT_TRUE(launchAndIndex());
    const struct {
        QList<T> tokens;
        bool orOperand;
        // In sorted order, because run() sorts what it returns.
        QStringList expected;
    } cases[] = {
        {{{"quarterly", T::Subject}}, false, {"oldLunch", "report", "review"}},
        {{{"budget", T::Body}}, false, {"report"}},
        {{{"alice", T::From}}, false, {"oldLunch", "report"}},
        {{{"dave", T::Recipient}}, false, {"lunch"}},
        {{{"menu", T::Attachment}}, false, {"lunch"}},
        {{{"pizza", T::Any}}, false, {"lunch", "oldLunch"}},
        // A word of one field is not found through another.
        {{{"budget", T::Subject}}, false, {}},
        {{{"alice", T::Body}}, false, {}},
        {{{"menu", T::Recipient}}, false, {}},
        // AND and OR across two tokens, one field and two fields.
        {{{"quarterly", T::Subject}, {"lunch", T::Subject}}, false, {"oldLunch"}},
        {{{"quarterly", T::Subject}, {"pizza", T::Body}}, false, {"oldLunch"}},
        {{{"report", T::Subject}, {"pizza", T::Body}}, true, {"lunch", "oldLunch", "report"}},
        {{{"report", T::Subject}, {"pizza", T::Body}}, false, {}},
        {{{"figures", T::Any}, {"walker", T::From}}, true, {"oldLunch", "report", "review"}},
        // Prefixes, quotes and parentheses, operator words.
        {{{"quart", T::Subject}}, false, {"oldLunch", "report", "review"}},
        {{{"\"quarterly report\"", T::Subject}}, false, {"report"}},
        {{{"\"lunch", T::Subject}}, false, {"lunch", "oldLunch"}},
        {{{"(lunch", T::Subject}}, false, {"lunch", "oldLunch"}},
        {{{"lunch)", T::Subject}}, false, {"lunch", "oldLunch"}},
        {{{"lunch NOT quarterly", T::Subject}}, false, {"lunch"}},
        {{{"report OR review", T::Subject}}, false, {"report", "review"}},
        // Empty tokens add no condition.
        {{{"", T::Subject}, {"budget", T::Body}}, false, {"report"}},
    };
    for (const auto &c : cases) {
        QStringList texts;
        for (const T &t : c.tokens)
            texts.append(t.description());
        SCOPED_TRACE((texts.join(u' ') + (c.orOperand ? " OR" : " AND")).toStdString());
        EXPECT_EQ(run(c.tokens, allFiles(), c.orOperand), c.expected);
    }
}

TEST_F(TokenSearchTest, Scopes)
{
    ASSERT_TRUE(launchAndIndex());
    const PSTFile::Ptr alpha = file(files.alphaPath);
    ASSERT_TRUE(alpha);
    const QList<T> lunch = {{"lunch", T::Subject}};
    QStringList folders;
    EXPECT_EQ(run(lunch, allFiles(), false, &folders), (QStringList{"lunch", "oldLunch"}));
    // Folder texts arrive in the order of delivery, unlike the labels, which are already sorted.
    folders.sort();
    EXPECT_EQ(folders, (QStringList{"[Alpha] /Inbox", "[Alpha] /Inbox/Archive"}));

    const struct {
        // The NID of the selected folder; 0 stands for the whole file.
        uint32_t folder;
        // Whether subfolders count: Inbox alone gives only "lunch", since "oldLunch" lies in
        // Inbox/Archive.
        bool recursive;
        QStringList expected;
    } cases[] = {
        {files.inbox->nid, false, {"lunch"}},
        {files.inbox->nid, true, {"lunch", "oldLunch"}},
        {files.archive->nid, false, {"oldLunch"}},
        {0, true, {"lunch", "oldLunch"}}, // the file itself selected
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.folder);
        folders.clear();
        EXPECT_EQ(run(lunch, {false, alpha, c.folder, c.recursive, {}}, false, &folders), c.expected);
        EXPECT_FALSE(folders.join(u',').contains(u'[')); // the folder path alone
    }
    // Quarterly is in both files; a folder scope keeps to its file.
    EXPECT_EQ(run({{"quarterly", T::Subject}}, {false, alpha, 0, true, {}}),
              (QStringList{"oldLunch", "report"}));
}

// While an index is still being built the search finds what is there and finishes; once the
// build ends the same search finds everything.
TEST_F(TokenSearchTest, SearchDuringAnIndexBuild)
{
    // Optional so that the flag can be released in the middle of the test by reset() instead of at
    // the end of the block. It is set before the start, and launchAndIndex() is not used because
    // it would wait for indexes that cannot finish yet.
    std::optional<ExportRunningFlag::Scope> exporting;
    exporting.emplace(); // holds the first build before its first message
    ASSERT_TRUE(app.start({files.alphaPath, files.betaPath}));
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(waitFor(
        [&] {
            // Waits until alpha's index exists and its build is the current one, so that the
            // search below really meets an unfinished index and not a missing one.
            const PSTFile::Ptr alpha = file(files.alphaPath);
            return alpha && alpha->idx() && app.delegate()->builders()->buildingWitness() == alpha;
        },
        60000));
    // Empty because the build is held before its first message. That the call returns at all shows
    // that the search does not wait for the build.
    EXPECT_EQ(run({{"quarterly", T::Subject}}, allFiles()), QStringList{});
    exporting.reset();
    ASSERT_TRUE(waitFor(
        [&] {
            // Only beta is checked, although the next search expects alpha's messages too: alpha's
            // build was already under way and is counted on to end first.
            const PSTFile::Ptr beta = file(files.betaPath);
            return beta && beta->idx() && beta->idx()->indexedPstFileDate().isValid();
        },
        60000));
    EXPECT_EQ(run({{"quarterly", T::Subject}}, allFiles()), (QStringList{"oldLunch", "report", "review"}));
}

TEST_F(TokenSearchTest, KeepsUnchangedOperationsAndEndsOnTheLastToken)
{
    ASSERT_TRUE(launchAndIndex());
    const TokenSearchScope scope = allFiles();
    // One search object lives through all the token changes here, unlike in run(), because the
    // test is about what is carried over from one change to the next.
    TokenSearch search([scope] { return scope; }, [] { return false; });
    // Attached before the first change, so that entering the search mode is counted too.
    QSignalSpy mode(&search, &TokenSearch::searchModeChanged);
    search.tokensChanged({{"quarterly", T::Subject}});
    const QList<T> first = search.currentQueries();
    search.tokensChanged({{"quarterly", T::Subject}, {"alice", T::From}});
    // The subject operation goes on; the from operation is added.
    EXPECT_EQ(search.currentQueries().size(), 2);
    // Grouping alone would put From before Subject. The subject query still being first shows that
    // the running operation was kept in place and the new one added after it.
    EXPECT_EQ(search.currentQueries().first().description(), first.first().description());
    search.tokensChanged({});
    EXPECT_TRUE(search.currentQueries().isEmpty());
    // One change on the first token and one when the tokens are emptied; going from one token to
    // two does not signal.
    ASSERT_EQ(mode.size(), 2);
    EXPECT_FALSE(search.inSearch());
    // Lets any work still under way end before the search object is destroyed.
    search.waitForDone();
}

// Many matches in one file: more than a batch of the index search in each of three folders, so
// that the scope check reads through the operation's own handle and the folders' tables are read
// by several readers at once. Every match comes once, with its folder, in every scope, also when a
// second word narrows the matches.
TEST(TokenSearchManyMatchesTest, EveryMatchOnceWithItsFolder)
{
    PSTPreferencesController::sharedController()->setDisable_address_map(true);
    PSTPreferencesController::sharedController()->setDisable_search_index(false);
    pf::Store store;
    store.set(pf::text(0x3001, "Many"));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    pf::Folder &work = store.addFolder(inbox, "Work");
    pf::Folder &sent = store.addFolder(store.ipmSubtree(), "Sent");
    // Maps NID to folder path, filled as the messages are made, so the expected results come from
    // the fixture and not from a search.
    std::map<uint32_t, QString> folderOf; // every memo
    std::set<uint32_t> urgent;            // the memos also marked urgent
    // Counts on across the folders, so the subjects are all different: 0 to 219 in Inbox, 220 to
    // 439 in Work, 440 to 659 in Sent.
    int n = 0;
    for (const auto &[folder, path] : {std::pair<pf::Folder *, const char *>{&inbox, "/Inbox"},
                                       {&work, "/Inbox/Work"},
                                       {&sent, "/Sent"}}) {
        for (int i = 0; i < 220; ++i, ++n) {
            // Every third memo, 220 of the 660, spread over all three folders.
            const bool isUrgent = n % 3 == 0;
            const std::string subject = "memo " + std::to_string(n) + (isUrgent ? " urgent" : "");
            const uint32_t nid = pf::mail::plain(*folder, subject, "text").nid;
            folderOf[nid] = QString::fromLatin1(path);
            if (isUrgent)
                urgent.insert(nid);
        }
        pf::mail::plain(*folder, "other news", "text"); // no match
    }
    const QString path = ApplicationHarness::freshPath(QStringLiteral("many.pst"));
    store.writeFile(QFile::encodeName(path).toStdString());

    ApplicationHarness app;
    ASSERT_TRUE(app.start({path}));
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(app.waitForIndexes(1, 60000));
    const PSTFile::Ptr file = app.delegate()->pstsInTree().first();

    // Runs the tokens to the end: the folder text of each delivered NID (a NID delivered twice
    // is a failure).
    const auto run = [&](const QList<T> &tokens, const TokenSearchScope &scope) {
        TokenSearch search([scope] { return scope; }, [] { return false; });
        std::map<uint32_t, QString> got;
        QObject context;
        // After a clear the same items may rightly come again; without emptying the map they would
        // be reported as duplicates.
        QObject::connect(&search, &TokenSearch::resultsCleared, &context, [&] { got.clear(); });
        QObject::connect(&search, &TokenSearch::resultsAdded, &context,
                         [&](const QList<PSTItem::Ptr> &items) {
                             for (const PSTItem::Ptr &item : items)
                                 EXPECT_TRUE(got.emplace(item->itemNid(), item->parentFolderName()).second)
                                     << item->itemNid();
                         });
        search.tokensChanged(tokens);
        search.waitForDone();
        QCoreApplication::processEvents(); // the queued deliveries
        QCoreApplication::processEvents();
        return got;
    };
    // Builds the map a run should return from the recorded memos: filtered by the second word and
    // by folder path, with the prefix that a search over all files puts before the path.
    const auto expected = [&](bool urgentOnly, const std::function<bool(const QString &)> &inScope,
                              const QString &prefix) {
        std::map<uint32_t, QString> want;
        for (const auto &[nid, folder] : folderOf) {
            if ((!urgentOnly || urgent.count(nid)) && inScope(folder))
                want.emplace(nid, prefix + folder);
        }
        return want;
    };
    const auto any = [](const QString &) { return true; };
    const QList<T> memo = {{"memo", T::Subject}};
    const QList<T> memoUrgent = {{"memo", T::Subject}, {"urgent", T::Subject}};
    // All 660 memos; the three "other news" messages must not appear.
    EXPECT_EQ(run(memo, {true, nullptr, 0, true, {file}}), expected(false, any, QStringLiteral("[Many] ")));
    EXPECT_EQ(run(memoUrgent, {true, nullptr, 0, true, {file}}),
              expected(true, any, QStringLiteral("[Many] ")));
    // The prefix test takes in "/Inbox" and "/Inbox/Work", 440 memos, and leaves out "/Sent". The
    // expected prefix is empty, as a scope of one file gives the path alone.
    EXPECT_EQ(run(memo, {false, file, inbox.nid, true, {}}),
              expected(
                  false, [](const QString &f) { return f.startsWith(u"/Inbox"); }, QString()));
    // Without subfolders only the 220 memos directly in Inbox remain, hence the exact comparison.
    EXPECT_EQ(run(memo, {false, file, inbox.nid, false, {}}),
              expected(
                  false, [](const QString &f) { return f == u"/Inbox"; }, QString()));
    // This test has no fixture, so it puts the shared setting back itself, as TearDown() does for
    // the others.
    PSTPreferencesController::sharedController()->setDisable_address_map(false);
}

} // namespace
