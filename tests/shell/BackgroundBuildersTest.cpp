// The background builders of address maps and search indexes, in the running application: order
// of the files, status texts, the registry, a failing file, cancelling one build, quitting in
// the middle of an index update, and an index of the earlier layout built again.
#include "ApplicationHarness.h"

#include "AppDelegate.h"
#include "BackgroundBuilders.h"
#include "ExportRunningFlag.h"
#include "MainContentController.h"
#include "MainStatusBarView.h"
#include "ModelTestSupport.h"
#include "PSTFileItems.h"
#include "PSTPreferencesController.h"
#include "PSTTextIndex.h"
#include "OutlineTesting.h"
#include "ItemKinds.h"
#include "PstFixture.h"
#include "ReadFaults.h"
#include "WidgetTesting.h"

#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTreeView>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <tuple>

namespace
{

namespace pf = pstfixture;
using outlinetesting::findRow;
using qtsupport::waitFor;

// A store with `count` messages in its Inbox whose subjects carry `word`; `more` adds to it, and
// `image` (when given) gets the file as built.
QString writeWordStore(const QString &name, const std::string &word, int count, pf::Image *image = nullptr,
                       const std::function<void(pf::Store &, pf::Folder &inbox)> &more = {})
{
    pf::Store store;
    store.set(pf::text(0x3001, name.toStdString()));
    pf::Folder &inbox = store.addFolder(store.ipmSubtree(), "Inbox");
    for (int i = 0; i < count; ++i)
        inbox.addMessage("IPM.Note").set(pf::text(0x0037, word + " number " + std::to_string(i)));
    if (more)
        more(store, inbox);
    const QString path = ApplicationHarness::freshPath(name + QStringLiteral(".pst"));
    const pf::Image built = store.build();
    if (image)
        *image = built;
    return built.writeFile(QFile::encodeName(path).toStdString()) ? path : QString();
}

// Records, on the GUI thread, what the builders of the running application report.
struct Recorder {
    QStringList texts;
    QStringList ended; // "name map|index ok|stopped"
    int idle = 0;
    QObject context;

    explicit Recorder(BackgroundBuilders *builders)
    {
        QObject::connect(builders, &BackgroundBuilders::statusBarText, &context,
                         [this](const QString &text) { texts.append(text); });
        QObject::connect(builders, &BackgroundBuilders::buildEnded, &context,
                         [this](const QString &path, bool index, bool completed) {
                             ended.append(QStringLiteral("%1 %2 %3")
                                              .arg(QFileInfo(path).fileName(), index ? "index" : "map",
                                                   completed ? "ok" : "stopped"));
                         });
        QObject::connect(builders, &BackgroundBuilders::idle, &context, [this] { ++idle; });
    }
};

PSTFile::Ptr openFile(ApplicationHarness &app, const QString &path)
{
    for (const PSTFile::Ptr &file : app.delegate()->pstsInTree()) {
        if (file->filePath() == path)
            return file;
    }
    return nullptr;
}

QVariantMap registryEntryOf(const QString &path)
{
    for (const QVariantMap &entry : PSTFileItems::pstItems()) {
        if (entry.value(PSTFileItems::kLastKnownPathKey).toString() == path)
            return entry;
    }
    return {};
}

class BackgroundBuildersTest : public ::testing::Test
{
protected:
    void SetUp() override { setDisabled(false, false); }
    void TearDown() override { setDisabled(false, false); }
    static void setDisabled(bool map, bool index)
    {
        PSTPreferencesController::sharedController()->setDisable_address_map(map);
        PSTPreferencesController::sharedController()->setDisable_search_index(index);
    }
    // Starts the application on `files` with short waits between the builders' passes.
    static bool launchFast(ApplicationHarness &app, const QStringList &files)
    {
        if (!app.start(files))
            return false;
        app.delegate()->builders()->setPollIntervals(20, 50);
        return app.waitForInitialLoad();
    }
    // Waits until the file at `path` has an index built and recorded in the registry.
    static bool waitForRecordedIndex(ApplicationHarness &app, const QString &path)
    {
        return waitFor(
            [&] {
                const PSTFile::Ptr file = openFile(app, path);
                return file && file->idx() && file->idx()->indexedPstFileDate().isValid() &&
                       !PSTFileItems::idxFileName(registryEntryOf(path)).isNull();
            },
            60000);
    }
    // The same, with `recorder` listening to the builders from the start.
    static bool launchRecorded(ApplicationHarness &app, const QStringList &files,
                               std::optional<Recorder> &recorder)
    {
        if (!app.start(files))
            return false;
        recorder.emplace(app.delegate()->builders());
        app.delegate()->builders()->setPollIntervals(20, 50);
        return app.waitForInitialLoad();
    }
};

TEST_F(BackgroundBuildersTest, BuildsEachFileCompletelyInOutlineOrderAndRegistersTheProducts)
{
    const QString first = writeWordStore(QStringLiteral("first"), "apricot", 3);
    const QString second = writeWordStore(QStringLiteral("second"), "blueberry", 3);
    ApplicationHarness app;
    ASSERT_TRUE(app.start({first, second}));
    Recorder recorder(app.delegate()->builders());
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    // The files arrive in a batch after the initial load: an idle pass may come first.
    ASSERT_TRUE(waitFor([&] { return recorder.ended.size() >= 4; }, 60000));
    const int idleBefore = recorder.idle;
    ASSERT_TRUE(waitFor([&] { return recorder.idle > idleBefore; }, 60000));

    EXPECT_EQ(recorder.ended, (QStringList{"first.pst map ok", "first.pst index ok", "second.pst map ok",
                                           "second.pst index ok"}));
    EXPECT_TRUE(recorder.texts.contains(QStringLiteral("Building search index (first.pst)")));
    EXPECT_TRUE(recorder.texts.contains(QStringLiteral("Creating Exchange addresses map (second.pst)")));
    // Nothing left to do: the status bar is put away.
    EXPECT_TRUE(waitFor([&] { return app.delegate()->mainContentController()->statusBar()->isHidden(); }));

    for (const auto &[path, word, other] :
         {std::tuple{first, "apricot", "blueberry"}, std::tuple{second, "blueberry", "apricot"}}) {
        SCOPED_TRACE(path.toStdString());
        const PSTFile::Ptr file = openFile(app, path);
        ASSERT_TRUE(file);
        ASSERT_TRUE(file->idx());
        EXPECT_EQ(file->idx()->matchingNids(PSTTextIndex::Field::Subject, QString::fromLatin1(word)).size(),
                  3);
        EXPECT_TRUE(
            file->idx()->matchingNids(PSTTextIndex::Field::Subject, QString::fromLatin1(other)).isEmpty());
        const QVariantMap entry = registryEntryOf(path);
        EXPECT_EQ(PSTFileItems::idxFileName(entry), QFileInfo(file->idx()->path()).fileName());
        EXPECT_EQ(PSTFileItems::mapFileName(entry), QFileInfo(file->map()->path()).fileName());
        EXPECT_TRUE(QFileInfo::exists(file->map()->path()));
    }
    ASSERT_TRUE(app.quit());

    // The next run opens both products from the registry and has nothing to build.
    ASSERT_TRUE(app.start({}));
    Recorder again(app.delegate()->builders());
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(waitFor([&] { return again.idle > 0; }, 60000));
    EXPECT_TRUE(again.ended.isEmpty()) << again.ended.join(u',').toStdString();
    const PSTFile::Ptr file = openFile(app, second);
    ASSERT_TRUE(file && file->idx());
    EXPECT_EQ(file->idx()->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("blueberry")).size(), 3);
}

// While a series of files is built, the status bar says what is built and how far without a break,
// from the first build to the last: the next file follows at once (the passes' wait is for polling
// when there is nothing to do) and no build's end empties the bar. It goes once everything is built.
TEST_F(BackgroundBuildersTest, TheStatusBarSaysWhatIsBuiltUntilEverythingIs)
{
    QStringList paths;
    for (const char *name : {"one", "two", "three"})
        paths << writeWordStore(QString::fromLatin1(name), "kiwi", 300);
    ApplicationHarness app;
    ASSERT_TRUE(app.start(paths));
    BackgroundBuilders *builders = app.delegate()->builders();
    MainStatusBarView *bar = app.delegate()->mainContentController()->statusBar();

    // What the bar shows after each report of the builders, in the order they came (the window's
    // own connections, made first, have applied each report by then).
    struct Shown {
        bool visible;
        QString text;
        double percent;
        bool indeterminate;
    };
    QList<Shown> timeline;
    QStringList events; // "text", "ended" or "idle", one per report, in step with the timeline
    bool started = false;
    QObject context;
    const auto look = [&](const char *event) {
        if (!started)
            return;
        timeline << Shown{bar->isVisibleTo(bar->parentWidget()) && !bar->hiddenMode(), bar->text(),
                          bar->percent(), bar->indeterminate()};
        events << QString::fromLatin1(event);
        if (bar->text() == QStringLiteral("Building search index (two.pst)") && bar->percent() >= 1.0)
            ApplicationHarness::screenshot(app.mainWindow(), QStringLiteral("status-bar-building"));
    };
    QObject::connect(builders, &BackgroundBuilders::statusBarText, &context, [&](const QString &text) {
        started = started || text.startsWith(QStringLiteral("Creating")) ||
                  text.startsWith(QStringLiteral("Building"));
        look("text");
    });
    QObject::connect(builders, &BackgroundBuilders::statusBarPercent, &context, [&] { look("percent"); });
    QObject::connect(builders, &BackgroundBuilders::statusBarHidden, &context, [&] { look("hidden"); });
    QObject::connect(builders, &BackgroundBuilders::statusBarEnable, &context, [&] { look("enable"); });
    QObject::connect(builders, &BackgroundBuilders::statusBarIndeterminate, &context,
                     [&] { look("indeterminate"); });
    QObject::connect(builders, &BackgroundBuilders::buildEnded, &context, [&] { look("ended"); });
    QObject::connect(builders, &BackgroundBuilders::idle, &context, [&] { look("idle"); });
    builders->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(waitFor([&] { return started && app.delegate()->pstsInTree().size() == 3; }, 60000));
    // From now on a pass that found nothing would wait for ten minutes.
    builders->setPollIntervals(20, 600000);
    ASSERT_TRUE(waitFor([&] { return events.count(QStringLiteral("ended")) == 6; }, 60000));
    ASSERT_TRUE(waitFor([&] { return events.contains(QStringLiteral("idle")); }, 60000));

    const int lastEnd = int(events.lastIndexOf(QStringLiteral("ended")));
    QStringList texts;
    for (int i = 0; i <= lastEnd; ++i) {
        const Shown &s = timeline[i];
        SCOPED_TRACE(QStringLiteral("%1 %2: %3").arg(i).arg(events[i], s.text).toStdString());
        EXPECT_TRUE(s.visible);
        EXPECT_TRUE(s.text.startsWith(QStringLiteral("Creating Exchange addresses map (")) ||
                    s.text.startsWith(QStringLiteral("Building search index (")));
        if (texts.isEmpty() || texts.last() != s.text)
            texts << s.text;
        // Each product ends at 100 percent, shown.
        if (events[i] == QStringLiteral("ended")) {
            EXPECT_FALSE(s.indeterminate);
            EXPECT_DOUBLE_EQ(s.percent, 1.0);
        }
    }
    EXPECT_EQ(
        texts,
        (QStringList{"Creating Exchange addresses map (one.pst)", "Building search index (one.pst)",
                     "Creating Exchange addresses map (two.pst)", "Building search index (two.pst)",
                     "Creating Exchange addresses map (three.pst)", "Building search index (three.pst)"}));
    // Everything built: the bar goes.
    EXPECT_FALSE(timeline.last().visible);
    EXPECT_TRUE(bar->isHidden());
    EXPECT_TRUE(bar->hiddenMode());
}

TEST_F(BackgroundBuildersTest, DisabledProductsAreNeverBuilt)
{
    setDisabled(true, false);
    const QString path = writeWordStore(QStringLiteral("nomaps"), "cherry", 2);
    ApplicationHarness app;
    ASSERT_TRUE(app.start({path}));
    Recorder recorder(app.delegate()->builders());
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(waitFor([&] { return !recorder.ended.isEmpty(); }, 60000));
    const int idleBefore = recorder.idle;
    ASSERT_TRUE(waitFor([&] { return recorder.idle > idleBefore + 1; }, 60000));
    EXPECT_EQ(recorder.ended, QStringList{"nomaps.pst index ok"});
    EXPECT_FALSE(openFile(app, path)->map());
}

// A host of builders of their own over `files`, with the given test for a modal window; products
// are never disabled and the registry is not written.
BackgroundBuilders::Host hostOf(QList<PSTFile::Ptr> files, std::function<bool()> modalWindowVisible)
{
    BackgroundBuilders::Host host;
    host.pstsInTree = [files] { return files; };
    host.initialLoadComplete = [] { return true; };
    host.isPstModalWindowVisible = std::move(modalWindowVisible);
    host.saveRegistry = [] {};
    host.disableAddressMap = [] { return false; };
    host.disableSearchIndex = [] { return false; };
    return host;
}

// A file whose products cannot be built is passed over for the rest of the run; the files after
// it are still built, and the status bar says what failed.
TEST_F(BackgroundBuildersTest, AFailingFileDoesNotStarveTheNextOne)
{
    setDisabled(true, true); // the application's own builders stay out of the way
    const QString path = writeWordStore(QStringLiteral("good"), "damson", 2);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    const PSTFile::Ptr good = openFile(app, path);
    ASSERT_TRUE(good);
    const PSTFile::Ptr broken = PSTFile::init(); // no PST behind it: every build fails

    int passes = 0;
    BackgroundBuilders::Host host = hostOf({broken, good}, [] { return false; });
    BackgroundBuilders builders(host);
    builders.setPollIntervals(1, 1);
    QStringList texts;
    QObject::connect(&builders, &BackgroundBuilders::idle, &builders, [&] { ++passes; });
    QObject::connect(&builders, &BackgroundBuilders::statusBarText, &builders,
                     [&](const QString &text) { texts.append(text); });
    std::thread thread([&] { builders.run(); });
    const bool idle = waitFor([&] { return passes > 2; }, 60000);
    builders.stop();
    thread.join();
    ASSERT_TRUE(idle);

    EXPECT_TRUE(builders.mapFailed(broken));
    EXPECT_TRUE(builders.indexFailed(broken));
    EXPECT_FALSE(builders.mapFailed(good));
    EXPECT_FALSE(builders.indexFailed(good));
    ASSERT_TRUE(good->idx());
    EXPECT_EQ(good->idx()->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("damson")).size(), 2);
    EXPECT_TRUE(texts.contains(QStringLiteral("Search index could not be built")));
}

// While a modal window holds the builders back between a file's map and its index, the status bar
// does not go on naming the map as built: it goes, and the index's build brings it back.
TEST_F(BackgroundBuildersTest, TheStatusBarGoesWhileAModalWindowHoldsTheBuildersBack)
{
    setDisabled(true, true); // the application's own builders stay out of the way
    const QString path = writeWordStore(QStringLiteral("held"), "quince", 2);
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({path}));
    const PSTFile::Ptr file = openFile(app, path);
    ASSERT_TRUE(file);

    std::atomic<bool> modal{false};
    BackgroundBuilders::Host host = hostOf({file}, [&] { return modal.load(); });
    BackgroundBuilders builders(host);
    builders.setPollIntervals(1, 5);
    std::mutex mutex;
    QStringList events; // in the order the builders report, on their own thread
    const auto note = [&](const QString &event) {
        std::lock_guard<std::mutex> lock(mutex);
        events << event;
    };
    QObject::connect(
        &builders, &BackgroundBuilders::statusBarText, &builders, [&](const QString &text) { note(text); },
        Qt::DirectConnection);
    QObject::connect(
        &builders, &BackgroundBuilders::statusBarHidden, &builders,
        [&](bool hidden) { note(hidden ? QStringLiteral("hidden") : QStringLiteral("shown")); },
        Qt::DirectConnection);
    QObject::connect(
        &builders, &BackgroundBuilders::buildEnded, &builders,
        [&](const QString &, bool index, bool) {
            note(index ? QStringLiteral("index ended") : QStringLiteral("map ended"));
            if (!index)
                modal = true; // the add-files window comes up as the map ends
        },
        Qt::DirectConnection);
    std::thread thread([&] { builders.run(); });
    const auto seen = [&](const QString &event) {
        std::lock_guard<std::mutex> lock(mutex);
        return events.contains(event);
    };
    const bool held = waitFor([&] { return seen(QStringLiteral("map ended")) && modal.load(); }, 60000);
    // Held back for a while: the bar has gone, and no index is built.
    const bool hiddenWhileHeld = waitFor([&] { return seen(QStringLiteral("hidden")); }, 10000);
    const bool indexWhileHeld = seen(QStringLiteral("index ended"));
    modal = false;
    const bool indexed = waitFor([&] { return seen(QStringLiteral("index ended")); }, 60000);
    builders.stop();
    thread.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(hiddenWhileHeld);
    EXPECT_FALSE(indexWhileHeld);
    ASSERT_TRUE(indexed);
    const qsizetype mapEnd = events.indexOf(QStringLiteral("map ended"));
    const qsizetype hidden = events.indexOf(QStringLiteral("hidden"), mapEnd);
    const qsizetype indexText = events.indexOf(QStringLiteral("Building search index (held.pst)"));
    ASSERT_GE(hidden, 0) << events.join(u'|').toStdString();
    EXPECT_LT(hidden, indexText) << events.join(u'|').toStdString();
    EXPECT_EQ(events.indexOf(QStringLiteral("shown"), hidden) > hidden, true)
        << events.join(u'|').toStdString();
}

// Closing the file being built for stops that build only: the next build is not touched.
TEST_F(BackgroundBuildersTest, CancellingOneBuildLeavesTheNextAlone)
{
    setDisabled(true, false);
    const QString path = writeWordStore(QStringLiteral("cancel"), "elder", 2);
    std::optional<ExportRunningFlag::Scope> exporting;
    exporting.emplace(); // holds the build at its first message
    ApplicationHarness app;
    ASSERT_TRUE(app.start({path}));
    Recorder recorder(app.delegate()->builders());
    app.delegate()->builders()->setPollIntervals(20, 50);
    ASSERT_TRUE(app.waitForInitialLoad());
    ASSERT_TRUE(waitFor(
        [&] { return recorder.texts.contains(QStringLiteral("Building search index paused (cancel.pst)")); },
        60000));
    const PSTFile::Ptr file = openFile(app, path);
    EXPECT_EQ(app.delegate()->builders()->buildingWitness(), file);
    app.delegate()->cancelBuildingFor(file);
    ASSERT_TRUE(waitFor([&] { return !recorder.ended.isEmpty(); }, 60000));
    EXPECT_EQ(recorder.ended.first(), QStringLiteral("cancel.pst index stopped"));
    exporting.reset();
    // The file is still open: the next pass builds it again, and nothing cancels that build.
    ASSERT_TRUE(waitFor([&] { return recorder.ended.size() >= 2; }, 60000));
    EXPECT_EQ(recorder.ended, (QStringList{"cancel.pst index stopped", "cancel.pst index ok"}));
    EXPECT_FALSE(app.delegate()->builders()->indexFailed(file));
}

// Quitting in the middle of an index update stops the build and keeps the previous index.
TEST_F(BackgroundBuildersTest, QuittingDuringAnUpdateKeepsThePreviousIndex)
{
    setDisabled(true, false);
    const QString path = writeWordStore(QStringLiteral("update"), "fig", 4);
    ApplicationHarness app;
    ASSERT_TRUE(launchFast(app, {path}));
    ASSERT_TRUE(waitForRecordedIndex(app, path));
    const QString indexPath = openFile(app, path)->idx()->path();
    ASSERT_TRUE(app.quit());

    // The file changes: the next run updates its index, and is stopped while it waits.
    QFile pst(path);
    ASSERT_TRUE(pst.open(QIODevice::ReadWrite));
    ASSERT_TRUE(pst.setFileTime(QDateTime::currentDateTime().addSecs(60), QFileDevice::FileModificationTime));
    pst.close();
    {
        ExportRunningFlag::Scope exporting;
        ASSERT_TRUE(app.start({}));
        Recorder recorder(app.delegate()->builders());
        app.delegate()->builders()->setPollIntervals(20, 50);
        ASSERT_TRUE(app.waitForInitialLoad());
        ASSERT_TRUE(waitFor(
            [&] {
                return recorder.texts.contains(QStringLiteral("Updating search index paused (update.pst)"));
            },
            60000));
        ASSERT_TRUE(app.quit());
    }
    EXPECT_TRUE(QFileInfo::exists(indexPath));
    EXPECT_EQ(PSTFileItems::idxFileName(registryEntryOf(path)), QFileInfo(indexPath).fileName());
    const PSTTextIndex::Ptr index = PSTTextIndex::indexWithPath(indexPath);
    ASSERT_TRUE(index);
    EXPECT_EQ(index->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("fig")).size(), 4);
}

// An index made by the earlier version, which took a Chinese or Japanese sentence for one word,
// is built again at the next start, once: its words are then found, the registry names the new
// index, and the start after that opens it and builds nothing.
TEST_F(BackgroundBuildersTest, AnIndexOfTheEarlierLayoutIsBuiltAgainOnceAtTheNextStart)
{
    setDisabled(true, false);
    uint32_t japanese = 0;
    const QString path =
        writeWordStore(QStringLiteral("earlier"), "report", 2, nullptr, [&](pf::Store &, pf::Folder &inbox) {
            pf::Message &m = inbox.addMessage("IPM.Note");
            m.set(pf::text(0x0037, "日本語の件名です"));
            japanese = m.nid;
        });
    const auto findsBoth = [&](const PSTFile::Ptr &file) {
        return file->idx()->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("(件名*)")) ==
                   QList<uint32_t>{japanese} &&
               file->idx()->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("(report*)")).size() ==
                   2;
    };
    ApplicationHarness app;
    ASSERT_TRUE(launchFast(app, {path}));
    ASSERT_TRUE(waitForRecordedIndex(app, path));
    const QString earlier = openFile(app, path)->idx()->path();
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(modeltest::makeEarlierIndexLayout(earlier));

    for (const bool rebuilt : {true, false}) {
        SCOPED_TRACE(rebuilt ? "the next start" : "the start after it");
        std::optional<Recorder> recorder;
        ASSERT_TRUE(launchRecorded(app, {}, recorder));
        ASSERT_TRUE(waitFor([&] { return recorder->idle > 0; }, 60000));
        EXPECT_EQ(recorder->ended, rebuilt ? QStringList{"earlier.pst index ok"} : QStringList{});
        EXPECT_EQ(recorder->texts.contains(QStringLiteral("Building search index (earlier.pst)")), rebuilt);
        const PSTFile::Ptr file = openFile(app, path);
        ASSERT_TRUE(file && file->idx());
        EXPECT_EQ(file->idx()->status(), PSTTextIndex::kStatusLoaded);
        EXPECT_TRUE(findsBoth(file));
        EXPECT_EQ(PSTFileItems::idxFileName(registryEntryOf(path)),
                  QFileInfo(file->idx()->path()).fileName());
        ASSERT_TRUE(app.quit());
    }
}

// A file cut short during the build of its search index or its address map: the reads that fail
// end the build as not complete, so nothing is recorded for it (the status bar says so and the
// file is passed over for the rest of the run); once the file is whole again, the next start
// builds it.
TEST_F(BackgroundBuildersTest, ABuildOnAFileCutShortIsNotRecordedAndIsBuiltAgainAtTheNextStart)
{
    const struct {
        const char *product;
        bool map;
        const char *paused, *failed;
    } cases[] = {
        {"index", false, "Building search index paused (cut.pst)",
         "Search index could not be built (cut.pst)"},
        {"map", true, "Creating the Exchange addresses map paused (cut.pst)",
         "Exchange addresses map could not be built (cut.pst)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.product);
        setDisabled(!c.map, c.map);
        const auto recorded = [&](const QString &path) {
            const QVariantMap entry = registryEntryOf(path);
            return c.map ? PSTFileItems::mapFileName(entry) : PSTFileItems::idxFileName(entry);
        };
        const auto built = [&](const PSTFile::Ptr &file) {
            return c.map ? file->map() != nullptr : file->idx() != nullptr;
        };
        const QString path = writeWordStore(QStringLiteral("cut"), "grape", 2000);
        QFile pst(path);
        ASSERT_TRUE(pst.open(QIODevice::ReadOnly));
        const QByteArray whole = pst.readAll();
        pst.close();
        ApplicationHarness app;
        {
            std::optional<ExportRunningFlag::Scope> exporting;
            exporting.emplace(); // holds the build before its first message
            ASSERT_TRUE(app.start({path}));
            Recorder recorder(app.delegate()->builders());
            app.delegate()->builders()->setPollIntervals(20, 50);
            ASSERT_TRUE(app.waitForInitialLoad());
            ASSERT_TRUE(
                waitFor([&] { return recorder.texts.contains(QString::fromLatin1(c.paused)); }, 60000));
            ASSERT_TRUE(pst.resize(whole.size() / 3));
            exporting.reset();
            ASSERT_TRUE(waitFor([&] { return !recorder.ended.isEmpty(); }, 60000));
            EXPECT_EQ(recorder.ended, QStringList{QStringLiteral("cut.pst %1 stopped").arg(c.product)});
            const PSTFile::Ptr file = openFile(app, path);
            ASSERT_TRUE(file);
            EXPECT_FALSE(built(file));
            EXPECT_TRUE(recorded(path).isEmpty());
            // Not chosen again in this run.
            const int idle = recorder.idle;
            ASSERT_TRUE(waitFor([&] { return recorder.idle > idle + 2; }, 60000));
            EXPECT_EQ(recorder.ended.size(), 1);
            EXPECT_TRUE(recorder.texts.contains(QString::fromLatin1(c.failed)));
            ASSERT_TRUE(app.quit());
        }
        EXPECT_TRUE(recorded(path).isEmpty());

        ASSERT_TRUE(pst.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(pst.write(whole), whole.size());
        pst.close();
        ASSERT_TRUE(app.start({}));
        Recorder recorder(app.delegate()->builders());
        app.delegate()->builders()->setPollIntervals(20, 50);
        ASSERT_TRUE(app.waitForInitialLoad());
        ASSERT_TRUE(waitFor([&] { return !recorder.ended.isEmpty(); }, 60000));
        EXPECT_EQ(recorder.ended, QStringList{QStringLiteral("cut.pst %1 ok").arg(c.product)});
        const PSTFile::Ptr file = openFile(app, path);
        ASSERT_TRUE(file && built(file));
        if (!c.map) {
            EXPECT_EQ(file->idx()->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("grape")).size(),
                      2000);
        }
        ASSERT_TRUE(app.quit());
        EXPECT_FALSE(recorded(path).isEmpty());
    }
}

// The products' texts and how the registry records them.
struct Product {
    const char *name; // "index" or "map"
    bool map;
    const char *paused; // the status text of a build held before its first message, for "%1"
};
const Product kProducts[] = {
    {"index", false, "Building search index paused (%1)"},
    {"map", true, "Creating the Exchange addresses map paused (%1)"},
};

QString recordedProduct(const Product &product, const QString &path)
{
    const QVariantMap entry = registryEntryOf(path);
    return product.map ? PSTFileItems::mapFileName(entry) : PSTFileItems::idxFileName(entry);
}

// Shows the file's Inbox as a click in the outline does; true when it was listed, false when it
// was refused with the change warning (then the only alert).
bool inboxListed(ApplicationHarness &app)
{
    MainContentController *c = app.delegate()->mainContentController();
    QTreeView *outline = c->outlineView();
    const QModelIndex inbox = findRow(outline->model(), QStringLiteral("Inbox"));
    if (!inbox.isValid())
        return false;
    outline->selectionModel()->select(inbox, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    waitFor([&] {
        return !app.alerts().alerts().isEmpty() ||
               (!c->isLoading() && c->loadedFolder() &&
                c->loadedFolder()->folderName() == QStringLiteral("Inbox"));
    });
    return app.alerts().alerts().isEmpty();
}

} // namespace

// The file changed on disk while a build ran (held before its first message): a new modification
// time alone (touch, a sync tool) is no change, and the build is recorded with no warning; a new
// size or a rewritten header is a change: the build is not recorded, and showing a folder of the
// file warns.
TEST_F(BackgroundBuildersTest, OnlyANewSizeOrHeaderHoldsBackABuildAndWarns)
{
    const struct {
        const char *name;
        std::function<bool(QFile &, pf::Image &)> change;
        bool changed;
    } changes[] = {
        {"touched",
         [](QFile &f, pf::Image &) {
             return f.setFileTime(f.fileTime(QFileDevice::FileModificationTime).addSecs(-3600),
                                  QFileDevice::FileModificationTime);
         },
         false},
        {"grown",
         [](QFile &f, pf::Image &) { return f.seek(f.size()) && f.write(QByteArray(4096, '\0')) == 4096; },
         true},
        {"header rewritten",
         [](QFile &f, pf::Image &image) {
             image.patch(40, {0x5A, 0x5A, 0x5A, 0x5A}); // dwUnique, which every writer of the file changes
             image.fixHeaderCrc();
             const QByteArray header(reinterpret_cast<const char *>(image.bytes.data()), 564);
             return f.seek(0) && f.write(header) == header.size();
         },
         true},
    };
    for (const Product &product : kProducts) {
        for (const auto &c : changes) {
            SCOPED_TRACE(std::string(product.name) + ", " + c.name);
            setDisabled(!product.map, product.map);
            pf::Image image;
            const QString path = writeWordStore(QStringLiteral("changed"), "kiwi", 50, &image);
            ApplicationHarness app;
            std::optional<ExportRunningFlag::Scope> exporting;
            exporting.emplace(); // holds the build before its first message
            std::optional<Recorder> recorder;
            ASSERT_TRUE(launchRecorded(app, {path}, recorder));
            ASSERT_TRUE(waitFor(
                [&] {
                    return recorder->texts.contains(
                        QString::fromLatin1(product.paused).arg(QStringLiteral("changed.pst")));
                },
                60000));
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite)); // the file the application has open
            ASSERT_TRUE(c.change(f, image));
            f.close();
            exporting.reset();
            ASSERT_TRUE(waitFor([&] { return !recorder->ended.isEmpty(); }, 60000));
            EXPECT_EQ(
                recorder->ended,
                QStringList{
                    QStringLiteral("changed.pst %1 %2").arg(product.name, c.changed ? "stopped" : "ok")});
            EXPECT_EQ(recordedProduct(product, path).isEmpty(), c.changed);
            EXPECT_EQ(inboxListed(app), !c.changed);
            if (c.changed) {
                ASSERT_EQ(app.alerts().alerts().size(), 1);
                EXPECT_EQ(app.alerts().alerts()[0].message, QStringLiteral("File modification detected"));
            }
            ASSERT_TRUE(app.quit());
            EXPECT_EQ(recordedProduct(product, path).isEmpty(), c.changed);
        }
    }
}

// A file with a block that cannot be read, built once: the build runs to its end and no warning
// comes; what cannot be read is no change of the file. A block the disk refuses makes the build
// incomplete: it is recorded without a base date ("incomplete, pending"), not built again in the
// run, and the next start updates it, reading again what failed: once the disk gives the block,
// the message is found (its body word in the index, its node in the map). A damaged message is
// part of the file as it is: that build is complete, and the next start has nothing to do. The
// block is the message's own, among the blocks of the other messages, which are all found.
TEST_F(BackgroundBuildersTest, ABuildOnAFileWithAnUnreadableBlockIsRecordedAsItIs)
{
    const struct {
        const char *name;
        bool refused; // the disk refuses the message's own block; else that block is damaged
    } cases[] = {{"a block the disk refuses", true}, {"a damaged message", false}};
    for (const Product &product : kProducts) {
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(product.name) + ", " + c.name);
            setDisabled(!product.map, product.map);
            pf::Image image;
            uint32_t longNid = 0;
            const QString path = writeWordStore(
                QStringLiteral("unreadable"), "lime", 20, &image, [&](pf::Store &, pf::Folder &inbox) {
                    pf::Message &m = pf::mail::plain(
                        inbox, "Long", std::string(50000, 'u') + " MIDDLE " + std::string(50000, 'u'));
                    longNid = m.nid;
                });
            ASSERT_FALSE(path.isEmpty());
            std::optional<readfaults::Rules> rules;
            if (c.refused) {
                const pf::BlockInfo *block = image.block(image.node(longNid)->bidData);
                ASSERT_NE(block, nullptr);
                rules.emplace(QFile::encodeName(path).toStdString());
                rules->failAt(block->ib + block->cb / 2);
            } else {
                image.patchNode(longNid, 0, pf::Bytes(16, 0xFF));
                ASSERT_TRUE(image.writeFile(QFile::encodeName(path).toStdString()));
            }
            const QString baseDateKey =
                product.map ? PSTFileItems::kMapBaseDateKey : PSTFileItems::kIdxBaseDateKey;
            const auto middleFound = [&](const PSTFile::Ptr &file) {
                return product.map ? file->map() && file->map()->bidForNid(longNid) != 0
                                   : file->idx() && file->idx()
                                                        ->matchingNids(PSTTextIndex::Field::Body,
                                                                       QStringLiteral("middle"))
                                                        .contains(longNid);
            };
            ApplicationHarness app;
            {
                std::optional<Recorder> recorder;
                ASSERT_TRUE(launchRecorded(app, {path}, recorder));
                ASSERT_TRUE(waitFor([&] { return !recorder->ended.isEmpty(); }, 60000));
                EXPECT_EQ(recorder->ended,
                          QStringList{QStringLiteral("unreadable.pst %1 ok").arg(product.name)});
                EXPECT_FALSE(recordedProduct(product, path).isEmpty());
                EXPECT_EQ(registryEntryOf(path).contains(baseDateKey), !c.refused);
                const PSTFile::Ptr file = openFile(app, path);
                ASSERT_TRUE(file);
                EXPECT_EQ(product.map ? file->mapStatusText() : file->indexStatusText(),
                          c.refused ? QStringLiteral("incomplete, pending") : QStringLiteral("loaded"));
                if (!product.map) {
                    ASSERT_TRUE(file->idx());
                    EXPECT_EQ(file->idx()
                                  ->matchingNids(PSTTextIndex::Field::Subject, QStringLiteral("lime"))
                                  .size(),
                              20);
                }
                if (c.refused) {
                    EXPECT_FALSE(middleFound(file));
                }
                // Not built again in this run, whether the block stays bad or not.
                const int idle = recorder->idle;
                ASSERT_TRUE(waitFor([&] { return recorder->idle > idle + 2; }, 60000));
                EXPECT_EQ(recorder->ended.size(), 1);
                EXPECT_TRUE(inboxListed(app));
                EXPECT_TRUE(app.alerts().alerts().isEmpty());
                ASSERT_TRUE(app.quit());
            }
            EXPECT_FALSE(recordedProduct(product, path).isEmpty());
            EXPECT_EQ(registryEntryOf(path).contains(baseDateKey), !c.refused);

            // The disk gives the block again: the next start updates an incomplete product, reading
            // what failed; a complete one is left alone.
            const uint64_t refused = rules ? rules->refused() : 0;
            rules.reset();
            EXPECT_EQ(refused > 0, c.refused);
            std::optional<Recorder> recorder;
            ASSERT_TRUE(launchRecorded(app, {}, recorder));
            ASSERT_TRUE(waitFor([&] { return recorder->idle > 0; }, 60000));
            const int idle = recorder->idle;
            ASSERT_TRUE(waitFor([&] { return recorder->idle > idle + 1; }, 60000));
            EXPECT_EQ(recorder->ended,
                      c.refused ? QStringList{QStringLiteral("unreadable.pst %1 ok").arg(product.name)}
                                : QStringList{});
            EXPECT_EQ(recorder->texts.contains(QStringLiteral("%1 (unreadable.pst)")
                                                   .arg(product.map ? "Updating Exchange addresses map"
                                                                    : "Updating search index")),
                      c.refused);
            const PSTFile::Ptr file = openFile(app, path);
            ASSERT_TRUE(file);
            if (c.refused) {
                EXPECT_TRUE(middleFound(file));
            }
            EXPECT_EQ(product.map ? file->mapStatusText() : file->indexStatusText(),
                      QStringLiteral("loaded"));
            ASSERT_TRUE(app.quit());
            EXPECT_TRUE(registryEntryOf(path).contains(baseDateKey));
        }
    }
}
