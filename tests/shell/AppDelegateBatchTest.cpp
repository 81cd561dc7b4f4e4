// Tests of adding PST files in batches through the whole program: the results and alerts of a
// batch, the position of the new files in the outline, batches that would overlap, cancelling,
// and the Open Recent list.
#include "ApplicationHarness.h"
#include "ShellFixtures.h"
#include "RealFixtures.h"

#include "AddPstModalWindow.h"
#include "AppDelegate.h"
#include "PSTFileItems.h"
#include "SingleInstance.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLocalSocket>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <utility>

namespace
{

using shellfixtures::writeStore;

QList<QByteArray> bookmarks(const QStringList &paths)
{
    QList<QByteArray> out;
    for (const QString &path : paths)
        out.append(PSTFileItems::bookmarkFromPath(path));
    return out;
}

const QString kOneOf =
    "1 out of 4 files could not be opened. Make sure they are valid Outlook PST files and that "
    "you have enough permissions.";
const QString kOneFile =
    "The file could not be opened. Make sure it is a valid Outlook PST file and that you have "
    "enough permissions.";
const QString kFiles =
    "Files could not be opened. Make sure they are valid Outlook PST files and that you have "
    "enough permissions.";

// A batch of four files, one already open and one not a PST file: the two others are added, then
// one alert says one file out of four could not be opened and another that one was already open.
TEST(AppDelegateBatch, MixedBatchAddsTheGoodFilesAndReportsTheOthers)
{
    REQUIRE_REAL_FIXTURES();
    ApplicationHarness app;
    const QString open = writeStore("Open");
    ASSERT_TRUE(app.launch({open}));
    ASSERT_TRUE(app.waitForBatch());
    app.alerts().setAnswer({0, false});

    const QString a = writeStore("A");
    const QString b = writeStore("B");
    const QString notPst = ApplicationHarness::realFixture("not-a-pst.pst");
    app.delegate()->addPstBookmarksInBatch(bookmarks({a, open, notPst, b}));
    const auto result = app.waitForBatch();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->total, 4);
    EXPECT_EQ(result->added, 2);
    EXPECT_EQ(result->alreadyOpen, 1);
    EXPECT_EQ(result->failed, 1);
    EXPECT_EQ(app.outlineTitles(), (QStringList{"Open", "A", "B"}));
    EXPECT_EQ(app.alertTexts(),
              (QStringList{"Unable to open file | " + kOneOf,
                           "Already opened | A file was not added because it was already opened."}))
        << app.alertTexts().join('\n').toStdString();
    EXPECT_EQ(app.alerts().alerts().value(0).style, platform::Alert::Critical);
    EXPECT_EQ(ApplicationHarness::registeredPaths().size(), 3);
    EXPECT_EQ(app.delegate()->recentFiles().value(0), QFileInfo(b).canonicalFilePath());
}

// The alert after a batch keeps its text and lists, in its details, each file that could not be
// opened with the reason.
TEST(AppDelegateBatch, TheUnableToOpenAlertListsTheFailedFilesAndWhy)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch());
    const QString good = writeStore("Good");
    const QString text = ApplicationHarness::freshPath("notes.pst");
    const QString damaged = ApplicationHarness::freshPath("damaged.pst");
    for (const auto &[path, bytes] : {std::pair{text, QByteArray("Dear diary,\n")},
                                      std::pair{damaged, QByteArray("!BDN") + QByteArray(4096, '\0')}}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    app.delegate()->addPstBookmarksInBatch(bookmarks({text, good, damaged}));
    const auto result = app.waitForBatch();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->failed, 2);
    ASSERT_EQ(app.alerts().alerts().size(), 1) << app.alertTexts().join('\n').toStdString();
    const platform::Alert alert = app.alerts().alerts().first();
    EXPECT_EQ(alert.message, "Unable to open file");
    EXPECT_EQ(alert.informativeText,
              "2 out of 3 files could not be opened. Make sure they are valid Outlook PST files and that "
              "you have enough permissions.");
    EXPECT_EQ(alert.detailedText.split('\n'),
              (QStringList{QFileInfo(text).canonicalFilePath() + ": It is not an Outlook PST file.",
                           QFileInfo(damaged).canonicalFilePath() +
                               ": It is damaged, or of a kind of PST file that cannot be read."}));
    EXPECT_EQ(app.outlineTitles(), QStringList{"Good"});
}

// The informative text of a batch in which every file failed depends on the number of files.
TEST(AppDelegateBatch, FailureTextsForOneAndSeveralFiles)
{
    REQUIRE_REAL_FIXTURES();
    ApplicationHarness app;
    ASSERT_TRUE(app.launch());
    const QString notPst = ApplicationHarness::realFixture("not-a-pst.pst");
    const QString damaged = ApplicationHarness::realFixture("corrupt-bbt.pst");
    struct Case {
        QStringList files;
        QString text;
    } const cases[] = {{{notPst}, kOneFile}, {{notPst, damaged}, kFiles}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.files.join(", ").toStdString());
        const int before = int(app.alerts().alerts().size());
        app.delegate()->addPstBookmarksInBatch(bookmarks(c.files));
        ASSERT_TRUE(app.waitForBatch());
        ASSERT_EQ(app.alerts().alerts().size(), before + 1);
        EXPECT_EQ(app.alerts().alerts().last().informativeText, c.text);
    }
    EXPECT_TRUE(app.outlineTitles().isEmpty());
}

// A path that names no file, given on the command line or handed over by a later start, is named
// in the batch's alert as not found; the other files are added. Only such paths give the alert
// too.
TEST(AppDelegateBatch, PathsOfNoFileAreNamedAsNotFound)
{
    ApplicationHarness app;
    const QString good = writeStore("Good");
    const QString missing = ApplicationHarness::freshPath("missing.pst");
    const QString alsoMissing = ApplicationHarness::freshPath("also missing.pst");
    const QString notFound = ": The file was not found.";
    const QString oneOfTwo = "1 out of 2 files could not be opened. Make sure they are valid Outlook PST "
                             "files and that you have enough permissions.";
    struct Case {
        const char *name;
        bool handedOver; // by a later start, else on the command line
        QStringList files;
        int added;
        QString text;
        QStringList details;
    } const cases[] = {
        {"command line, one missing", false, {missing, good}, 1, oneOfTwo, {missing + notFound}},
        {"command line, all missing",
         false,
         {missing, alsoMissing},
         0,
         kFiles,
         {missing + notFound, alsoMissing + notFound}},
        {"handed over, one missing", true, {good, missing}, 1, oneOfTwo, {missing + notFound}},
        {"handed over, all missing", true, {missing}, 0, kOneFile, {missing + notFound}},
    };
    ApplicationHarness::Options options;
    options.singleInstance = true;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        app.alerts().setAnswer({0, false});
        const int before = int(app.alerts().alerts().size());
        if (c.handedOver) {
            ASSERT_TRUE(app.launch({}, options));
            QLocalSocket peer;
            peer.connectToServer(SingleInstance(ApplicationHarness::tempDir() + "/run").socketPath());
            ASSERT_TRUE(peer.waitForConnected(5000));
            peer.write(SingleInstance::encodeMessage(c.files));
            QByteArray answer;
            ASSERT_TRUE(qtsupport::waitFor([&] { return (answer += peer.readAll()) == "OK\n"; }, 10000));
        } else {
            ASSERT_TRUE(app.launch(c.files, options));
        }
        const auto result = app.waitForBatch();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->total, c.files.size());
        EXPECT_EQ(result->added, c.added);
        EXPECT_EQ(result->failed, c.files.size() - c.added);
        ASSERT_EQ(app.alerts().alerts().size(), before + 1) << app.alertTexts().join('\n').toStdString();
        const platform::Alert alert = app.alerts().alerts().last();
        EXPECT_EQ(alert.message, "Unable to open file");
        EXPECT_EQ(alert.informativeText, c.text);
        EXPECT_EQ(alert.detailedText.split('\n'), c.details);
        EXPECT_EQ(app.outlineTitles().size(), c.added);
        ASSERT_TRUE(app.quit());
        PSTFileItems::setPstItems({});
    }
}

// Files dropped between the first and the second open file appear there, in their order; files
// added at the end follow the last one.
TEST(AppDelegateBatch, FilesKeepTheirOrderAtThePositionAsked)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch({writeStore("First"), writeStore("Last")}));
    ASSERT_TRUE(app.waitForBatch());
    app.delegate()->addPstBookmarksInBatch(bookmarks({writeStore("X"), writeStore("Y"), writeStore("Z")}), 1);
    ASSERT_TRUE(app.waitForBatch());
    EXPECT_EQ(app.outlineTitles(), (QStringList{"First", "X", "Y", "Z", "Last"}));
    app.delegate()->addPstBookmarksInBatch(bookmarks({writeStore("End")}), 99);
    ASSERT_TRUE(app.waitForBatch());
    EXPECT_EQ(app.outlineTitles().last(), "End");
    // The registry follows the outline.
    EXPECT_TRUE(ApplicationHarness::registeredPaths().value(1).endsWith("X.pst"));
}

// A batch asked for while another runs (a second start handing over the same file while the
// add-files window is up) waits for it: the file is opened once, and the second batch reports it
// as already open.
TEST(AppDelegateBatch, OverlappingBatchesOpenAFileOnce)
{
    ApplicationHarness app;
    ASSERT_TRUE(app.launch());
    const QString file = shellfixtures::writeLargeStore("Shared", 2000);
    bool queuedInsideFirst = false;
    QTimer::singleShot(0, app.delegate(), [&] {
        // Runs inside the first batch's modal window.
        queuedInsideFirst = app.delegate()->addPstModalWindow()->isVisible();
        app.delegate()->openFiles({file});
    });
    app.delegate()->openFiles({file});
    EXPECT_TRUE(queuedInsideFirst);
    const auto first = app.waitForBatch();
    const auto second = app.waitForBatch();
    ASSERT_TRUE(first && second);
    EXPECT_EQ(first->added, 1);
    EXPECT_EQ(second->added, 0);
    EXPECT_EQ(second->alreadyOpen, 1);
    EXPECT_EQ(app.outlineTitles(), QStringList{"Shared"});
}

// Cancel in the add-files window: the file in progress is finished, no other file is started, and
// no alert follows, even for files that would have failed.
TEST(AppDelegateBatch, CancelStopsTheBatchWithoutAlerts)
{
    REQUIRE_REAL_FIXTURES();
    ApplicationHarness app;
    ASSERT_TRUE(app.launch());
    const QString notPst = ApplicationHarness::realFixture("not-a-pst.pst");
    QStringList files;
    for (int i = 0; i < 4; ++i)
        files << writeStore(QStringLiteral("C%1").arg(i)) << notPst;
    AddPstModalWindow *window = app.delegate()->addPstModalWindow();
    QTimer::singleShot(0, window, [window] {
        ApplicationHarness::screenshot(window, "batch-add-files-window");
        QTest::mouseClick(window->addPstCancelButton(), Qt::LeftButton);
    });
    app.delegate()->addPstBookmarksInBatch(bookmarks(files));
    const auto result = app.waitForBatch();
    ASSERT_TRUE(result);
    EXPECT_TRUE(result->cancelled);
    EXPECT_LE(result->added + result->failed, 1);
    EXPECT_LE(app.outlineTitles().size(), 1);
    EXPECT_TRUE(app.alerts().alerts().isEmpty()) << app.alertTexts().join('\n').toStdString();
    EXPECT_FALSE(window->addPstCancelButton()->isEnabled());
    EXPECT_EQ(window->addPstCurrentWork()->text(), "Cancel requested…");
}

// Opened files are offered again under File > Open Recent; choosing one adds it, a file that is
// gone gives the one-file alert, and Clear Menu empties the list.
TEST(AppDelegateBatch, OpenRecentOffersAddedFiles)
{
    ApplicationHarness app;
    const QString kept = writeStore("Kept");
    const QString gone = writeStore("Gone");
    ASSERT_TRUE(app.launch({gone, kept}));
    ASSERT_TRUE(app.waitForBatch());
    ASSERT_TRUE(app.quit());
    ASSERT_TRUE(QFile::remove(gone));
    PSTFileItems::setPstItems({});

    ASSERT_TRUE(app.launch());
    QMenu *recent = app.mainWindow()->findChild<QMenu *>("openRecentMenu");
    ASSERT_TRUE(recent);
    emit recent->aboutToShow();
    QStringList titles;
    for (QAction *a : recent->actions()) {
        if (!a->isSeparator())
            titles.append(a->text());
    }
    EXPECT_EQ(titles, (QStringList{QFileInfo(kept).canonicalFilePath(), QFileInfo(gone).absoluteFilePath(),
                                   "Clear Menu"}));
    recent->actions().at(0)->trigger();
    ASSERT_TRUE(app.waitForBatch());
    EXPECT_EQ(app.outlineTitles(), QStringList{"Kept"});
    recent->actions().at(1)->trigger();
    EXPECT_EQ(app.alertTexts(), QStringList{"Unable to open file | " + kOneFile});
    app.action("clearRecentFiles")->trigger();
    EXPECT_TRUE(app.delegate()->recentFiles().isEmpty());
}

} // namespace
