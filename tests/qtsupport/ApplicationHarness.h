// ApplicationHarness.h: starts the whole application inside a test program, offscreen, on given
// files, and lets the test drive it as a user would (QTest key and mouse events on its windows,
// QSignalSpy on the application delegate's signals).
//
// README
//
// Link: test programs of tests/shell and tests/viewers link the "appharness" library
// (tests/CMakeLists.txt); it brings the shell and the fixture writer.
//
// Environment: the application runs in the test program's home (TestHome.h, the "testhome"
// library, which those programs link): XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR and
// PSTSTRELL_DEFAULTS (the settings file) inside its temporary folder.
//
// A test:
//
//   TEST(Browse, ...)
//   {
//       ApplicationHarness app;                          // settings emptied, alerts recorded
//       app.registerFiles({realFixture("mixed-items.pst")});  // what the last run left open
//       ASSERT_TRUE(app.launch({extraPath}));            // `pststrell extraPath`, then the
//                                                        // initial load, main window up
//       EXPECT_EQ(app.outlineTitles(), (QStringList{"Outlook", "Store"}));
//       QTest::keyClick(app.mainWindow(), Qt::Key_Q, Qt::ControlModifier);   // Ctrl+Q
//       ASSERT_TRUE(app.waitForTermination());
//   }                                                    // ~ApplicationHarness quits if needed
//
// One application runs at a time; a test may start it again after it quit (the next start of the
// program: the settings file is kept, the open files are not). Quitting runs the real shut-down
// but, instead of ending the process, records the quit (quitRequested()) and lets the test go on.
// Alerts go to a recording sink (alerts()); modal windows the application opens are found with
// waitForModal. Waits process events and never sleep blindly; their timeouts are generous for a
// loaded machine.
//
// The preferences controller (PSTPreferencesController::sharedController) lives as long as the
// program and reads the settings file once: set preferences through it, not through the file.
//
// GUI thread only.
#pragma once

#include "AppDelegate.h"
#include "Alerts.h"

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <memory>
#include <optional>

class ApplicationSession;
class QAction;
class QDialog;
class QWidget;

namespace platform
{
class UserDefaults;
}

class ApplicationHarness
{
public:
    struct Options {
        // Claim the single instance in the program's runtime folder, as the real program does.
        bool singleInstance = false;
        // Install the SIGTERM / SIGINT handlers.
        bool quitSignals = false;
    };

    // Empties the settings file and the application's data folder, and records alerts.
    ApplicationHarness();
    // Quits a running application (the real shut-down) and waits for it.
    ~ApplicationHarness();
    ApplicationHarness(const ApplicationHarness &) = delete;
    ApplicationHarness &operator=(const ApplicationHarness &) = delete;

    // ---- before a start ----
    static platform::UserDefaults &defaults();
    // The program's temporary folder (holds the fake home), and a fresh path in it.
    static QString tempDir();
    static QString freshPath(const QString &name);
    // A real file made by other software (shared fixtures); a case that reads one begins with
    // REQUIRE_REAL_FIXTURES() (RealFixtures.h).
    static QString realFixture(const QString &name);
    // Copies `source` to a fresh path; empty on failure.
    static QString copyOf(const QString &source);
    // A registry entry for `path` as the program writes it (bookmark, last known path, uuid).
    // For a file that does not exist the entry names it by a bookmark that no longer resolves.
    static QVariantMap registryEntry(const QString &path);
    // Replaces the registry "PSTK Pst Items" by entries for `paths`, in order.
    static void registerFiles(const QStringList &paths);
    static QStringList registeredPaths(); // the "PST Last Known Path" of each entry

    // ---- running ----
    // Starts the application as `pststrell files...` (relative paths against the working
    // folder). Returns the delegate once the launch sequence has run; the loader may still work.
    AppDelegate *start(const QStringList &files = {});
    AppDelegate *start(const QStringList &files, const Options &options);
    // start(), then waitForInitialLoad().
    bool launch(const QStringList &files = {});
    bool launch(const QStringList &files, const Options &options);
    // Waits until the loader has finished (initialLoadFinished).
    bool waitForInitialLoad(int timeoutMs = 60000);
    // Waits until `fileCount` files are open and each has its search index built (an index with
    // the date of the file it was built for).
    bool waitForIndexes(int fileCount, int timeoutMs = 60000);
    // Begins the shut-down as the Quit command does and waits until it is complete.
    bool quit(int timeoutMs = 60000);
    // Waits until a shut-down begun otherwise (a key, a signal, closing the window) is complete.
    bool waitForTermination(int timeoutMs = 60000);
    bool isRunning() const { return m_session != nullptr; }
    bool quitRequested() const { return m_quitRequested; }

    AppDelegate *delegate() const;
    QWidget *mainWindow() const;
    QWidget *welcomeWindow() const;
    // Titles of the outline's top-level rows (the open files), in order.
    QStringList outlineTitles() const;
    // Paths of the open files, in outline order.
    QStringList openPaths() const;
    // The menu item of a command ("menu_IncreaseFontSize").
    QAction *action(const QString &name) const;
    // Makes `window` the active window (and waits until it is).
    static bool activate(QWidget *window);

    // The modal dialog up now or next (with that object name when given), or null after the
    // timeout.
    QDialog *waitForModal(const QString &objectName = QString(), int timeoutMs = 60000);
    // Waits until a batch of added files has ended; its result.
    std::optional<AppDelegate::BatchResult> waitForBatch(int timeoutMs = 60000);

    const platform::RecordingAlertSink &alerts() const { return m_alerts; }
    platform::RecordingAlertSink &alerts() { return m_alerts; }
    // The alerts shown so far as "message | informative text".
    QStringList alertTexts() const;

    // Saves what `widget` draws as NAME.png when PSTSTRELL_SCREENSHOTS names a folder.
    static void screenshot(QWidget *widget, const QString &name);

private:
    platform::ScopedRecordingAlerts m_alerts;
    std::unique_ptr<ApplicationSession> m_session;
    bool m_quitRequested = false;
    bool m_terminated = false;
    bool m_initialLoadSeen = false;
    QList<AppDelegate::BatchResult> m_batches;
};
