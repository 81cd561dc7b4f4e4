// Tests of the program as a process among others: one running instance per user (a second start
// hands its files over), SIGTERM ending it through the normal shut-down, and the desktop entry and
// file type it installs (checked with the desktop's own tools).
#include "ApplicationHarness.h"
#include "ShellFixtures.h"

#include "Alerts.h"
#include "AppDelegate.h"
#include "HelperClass.h"
#include "Log.h"
#include "PSTFileItems.h"
#include "SingleInstance.h"
#include "UserDefaults.h"
#include "WebEngineSandbox.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QMessageBox>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <functional>
#include <memory>
#include <utility>

namespace
{

const QString kProgram = QStringLiteral(PSTSTRELL_BINARY_DIR "/bin/pststrell");

// The program started as its own process, offscreen, in the test program's home.
QProcess *startProgram(const QStringList &arguments, const QString &workingFolder)
{
    auto *process = new QProcess;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    process->setProcessEnvironment(env);
    process->setWorkingDirectory(workingFolder);
    process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process->start(kProgram, arguments);
    return process;
}

// The hand-over message: only complete messages of the right form are taken, and only absolute
// paths in them.
TEST(SingleInstance, MessageForm)
{
    const QStringList paths = {"/a/b.pst", "/with space/and\nline.pst", "/x/100%.pst"};
    EXPECT_EQ(SingleInstance::decodeMessage(SingleInstance::encodeMessage(paths)), paths);
    EXPECT_EQ(SingleInstance::decodeMessage(SingleInstance::encodeMessage({})), QStringList());
    struct Case {
        QByteArray message;
        std::optional<QStringList> paths;
    } const cases[] = {
        {"PSTSTRELL-OPEN 1\n/a.pst\n\n", QStringList{"/a.pst"}},
        {"PSTSTRELL-OPEN 1\nrelative.pst\n/b/../c.pst\n\n", QStringList{"/c.pst"}},
        {"PSTSTRELL-OPEN 1\n/a%00b.pst\n\n", QStringList()},
        {"PSTSTRELL-OPEN 1\n/a.pst\n", std::nullopt},
        {"PSTSTRELL-OPEN 2\n/a.pst\n\n", std::nullopt},
        {"/a.pst\n\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        EXPECT_EQ(SingleInstance::decodeMessage(c.message), c.paths);
    }
    QByteArray many = "PSTSTRELL-OPEN 1\n";
    for (int i = 0; i <= SingleInstance::kMaxPaths; ++i)
        many += "/p\n";
    EXPECT_EQ(SingleInstance::decodeMessage(many + "\n"), std::nullopt);
    EXPECT_EQ(SingleInstance::absolutePaths({"x.pst", "/y.pst", ""}),
              (QStringList{QDir::current().absoluteFilePath("x.pst"), "/y.pst"}));
}

// A second start with a relative path hands the file to the running instance and ends at once;
// the running instance adds it. A start without files only brings the running one forward. A peer
// that sends garbage is dropped.
TEST(SingleInstance, SecondStartHandsItsFilesOver)
{
    ApplicationHarness app;
    ApplicationHarness::Options options;
    options.singleInstance = true;
    ASSERT_TRUE(app.launch({}, options));
    const QString file = shellfixtures::writeStore("Handed");
    const QFileInfo info(file);

    std::unique_ptr<QProcess> second(startProgram({info.fileName()}, info.path()));
    ASSERT_TRUE(qtsupport::waitFor([&] { return second->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second->exitCode(), 0);
    const auto batch = app.waitForBatch();
    ASSERT_TRUE(batch);
    EXPECT_EQ(batch->added, 1);
    EXPECT_EQ(app.outlineTitles(), QStringList{"Handed"});
    EXPECT_EQ(app.openPaths(), QStringList{info.canonicalFilePath()});

    std::unique_ptr<QProcess> third(startProgram({}, ApplicationHarness::tempDir()));
    ASSERT_TRUE(qtsupport::waitFor([&] { return third->state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(third->exitCode(), 0);

    QLocalSocket peer;
    peer.connectToServer(ApplicationHarness::tempDir() + "/run/com.veltrane.pststrell.socket");
    ASSERT_TRUE(peer.waitForConnected(5000));
    peer.write("GET / HTTP/1.0\r\n\r\n\n\n");
    ASSERT_TRUE(qtsupport::waitFor([&] { return peer.state() == QLocalSocket::UnconnectedState; }, 10000));
    EXPECT_EQ(app.outlineTitles(), QStringList{"Handed"});
    ASSERT_TRUE(app.quit());
}

// An alert belongs to the main window and stays the window to answer when a later start hands a
// file over (which brings the main window forward); the file is added once the alert is answered,
// whether the alert is a batch's own or another. A Quit asked while an alert is up closes it and
// quits; the file handed over meanwhile is not added.
TEST(SingleInstance, AnAlertStaysUpAndFilesHandedOverWaitForIt)
{
    ApplicationHarness app;
    ApplicationHarness::Options options;
    options.singleInstance = true;
    const QString text = ApplicationHarness::freshPath("notes.pst");
    {
        QFile file(text);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("Dear diary,\n");
    }
    platform::Alerts::setSink(nullptr); // the message boxes, as the program shows them
    const struct {
        const char *name;
        std::function<void()> open; // shows the alert; returns once it is answered
        bool quit;                  // Ctrl+Q in the alert instead of its button
    } cases[] = {
        {"a batch's alert, answered",
         [&] { app.delegate()->addPstBookmarksInBatch({PSTFileItems::bookmarkFromPath(text)}); }, false},
        {"another alert, answered", [&] { app.action("exportWizard")->trigger(); }, false},
        {"a batch's alert, Quit",
         [&] { app.delegate()->addPstBookmarksInBatch({PSTFileItems::bookmarkFromPath(text)}); }, true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ApplicationHarness::defaults().setBool(AppDelegate::kExitGracefullyKey, false);
        ASSERT_TRUE(app.launch({}, options));
        ASSERT_TRUE(ApplicationHarness::activate(app.mainWindow()));
        const QFileInfo handed(shellfixtures::writeStore("Handed"));
        // While the alert is up: a later start hands the file over and ends; then the alert is
        // answered (or Quit pressed in it).
        std::unique_ptr<QProcess> second;
        QWidget *parent = nullptr;
        bool handedOver = false, alertActiveAfterHandOver = false, addedWhileUp = true, answered = false;
        QTimer poll;
        poll.setInterval(20);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (answered || !box || !box->isVisible())
                return;
            if (!second) {
                parent = box->parentWidget();
                for (QPushButton *button : box->findChildren<QPushButton *>())
                    if (button->text().startsWith("Show Details"))
                        button->click();
                second.reset(startProgram({handed.fileName()}, handed.path()));
                return;
            }
            // The running instance took the file (and brought its main window forward) before it
            // answered; the window system's events of that are seen from the next look on.
            if (second->state() != QProcess::NotRunning || !std::exchange(handedOver, true))
                return;
            alertActiveAfterHandOver =
                QApplication::activeModalWidget() == box && QApplication::activeWindow() == box;
            addedWhileUp = !app.outlineTitles().isEmpty();
            answered = true;
            if (c.quit)
                QTest::keyClick(box, Qt::Key_Q, Qt::ControlModifier);
            else
                box->buttons().value(0)->click();
        });
        poll.start();
        c.open();
        poll.stop();
        ASSERT_TRUE(second);
        EXPECT_EQ(second->exitCode(), 0);
        EXPECT_EQ(parent, app.mainWindow());
        EXPECT_TRUE(alertActiveAfterHandOver);
        EXPECT_FALSE(addedWhileUp);
        if (c.quit) {
            EXPECT_TRUE(app.delegate()->isTerminating());
            ASSERT_TRUE(app.waitForTermination(30000));
            EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
            EXPECT_FALSE(ApplicationHarness::registeredPaths().contains(handed.canonicalFilePath()));
            continue;
        }
        ASSERT_TRUE(qtsupport::waitFor([&] { return app.outlineTitles() == QStringList{"Handed"}; }, 60000));
        EXPECT_EQ(app.openPaths(), QStringList{handed.canonicalFilePath()});
        ASSERT_TRUE(app.quit());
        PSTFileItems::setPstItems({});
    }
    platform::Alerts::setSink(&app.alerts());
}

// True once `pid` catches `sig` (its handler is installed): /proc/PID/status, SigCgt.
bool catches(qint64 pid, int sig)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return false;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith("SigCgt:"))
            return (line.mid(7).trimmed().toULongLong(nullptr, 16) >> (sig - 1)) & 1;
    }
    return false;
}

// SIGTERM (and SIGINT, as from Ctrl+C in a terminal) ends the program through its shut-down within
// a few seconds, whether it comes while the registered files (a large one first) are being
// reopened or later: exit code 0, the registry intact, "Exit Gracefully" written.
TEST(ApplicationProcess, SigtermAndSigintQuitCleanly)
{
    ApplicationHarness app; // empties the settings file
    const QString large = shellfixtures::writeLargeStore("Large", 20000);
    const QString small = shellfixtures::writeStore("Small");
    ApplicationHarness::registerFiles({large, small});
    const QStringList registered = ApplicationHarness::registeredPaths();

    const struct {
        int sig, delayMs;
    } cases[] = {{SIGTERM, 0}, {SIGTERM, 2500}, {SIGINT, 0}};
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "signal " << c.sig << " after " << c.delayMs << " ms");
        std::unique_ptr<QProcess> program(startProgram({}, ApplicationHarness::tempDir()));
        ASSERT_TRUE(program->waitForStarted(30000));
        // A signal before main() has installed its handler would simply kill the process.
        ASSERT_TRUE(qtsupport::waitFor([&] { return catches(program->processId(), c.sig); }, 30000));
        QTest::qWait(c.delayMs);
        QElapsedTimer clock;
        clock.start();
        ::kill(pid_t(program->processId()), c.sig);
        ASSERT_TRUE(qtsupport::waitFor([&] { return program->state() == QProcess::NotRunning; }, 30000));
        EXPECT_LT(clock.elapsed(), 10000);
        EXPECT_EQ(program->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program->exitCode(), 0);
        ApplicationHarness::defaults().reload();
        EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
        EXPECT_EQ(ApplicationHarness::registeredPaths().size(), 2);
        ApplicationHarness::defaults().removeObjectForKey(AppDelegate::kExitGracefullyKey);
        ApplicationHarness::defaults().synchronize();
    }
}

// The program reads the core's settings: with "UseIcuLib" set, the core converts the reopened
// file's texts with ICU and says so on standard output.
TEST(ApplicationProcess, TheCoreReadsItsCharsetSettings)
{
    ApplicationHarness app; // empties the settings file
    ApplicationHarness::registerFiles({shellfixtures::writeStore("Converted")});
    ApplicationHarness::defaults().setInteger("UseIcuLib", 1);
    ASSERT_TRUE(ApplicationHarness::defaults().synchronize());
    const QDir index(HelperClass::indexDataDirectory().toLocalFile());
    std::unique_ptr<QProcess> program(startProgram({}, ApplicationHarness::tempDir()));
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(qtsupport::waitFor([&] { return catches(program->processId(), SIGTERM); }, 30000));
    // The file was reopened (its texts converted) once its search index is being built.
    EXPECT_TRUE(qtsupport::waitFor([&] { return !index.entryList({"*.sk"}, QDir::Files).isEmpty(); }, 60000));
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(qtsupport::waitFor([&] { return program->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program->exitCode(), 0);
    EXPECT_TRUE(program->readAllStandardOutput().contains("Conversion library: switched to ICU library"));
    ApplicationHarness::defaults().reload();
    ApplicationHarness::defaults().removeObjectForKey("UseIcuLib");
    ApplicationHarness::defaults().synchronize();
}

// A settings file that cannot be read is kept beside the fresh one the program then writes.
TEST(ApplicationProcess, DamagedSettingsAreKeptAside)
{
    ApplicationHarness app;
    const QString settings = ApplicationHarness::defaults().filePath();
    const QByteArray damaged = "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict><key>PSTK Pst It";
    {
        QFile file(settings);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ASSERT_EQ(file.write(damaged), damaged.size());
    }
    const QDir folder = QFileInfo(settings).dir();
    const QString pattern = QFileInfo(settings).fileName() + ".*.damaged";
    const QStringList before = folder.entryList({pattern}, QDir::Files);
    std::unique_ptr<QProcess> program(startProgram({}, ApplicationHarness::tempDir()));
    ASSERT_TRUE(program->waitForStarted(30000));
    ASSERT_TRUE(qtsupport::waitFor([&] { return catches(program->processId(), SIGTERM); }, 30000));
    ASSERT_TRUE(qtsupport::waitFor(
        [&] { return folder.entryList({pattern}, QDir::Files).size() > before.size(); }, 30000));
    ::kill(pid_t(program->processId()), SIGTERM);
    ASSERT_TRUE(qtsupport::waitFor([&] { return program->state() == QProcess::NotRunning; }, 30000));
    EXPECT_EQ(program->exitCode(), 0);
    QStringList kept = folder.entryList({pattern}, QDir::Files);
    for (const QString &old : before)
        kept.removeAll(old);
    ASSERT_EQ(kept.size(), 1);
    QFile copy(folder.filePath(kept.first()));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly));
    EXPECT_EQ(copy.readAll(), damaged);
    ApplicationHarness::defaults().reload();
    EXPECT_EQ(ApplicationHarness::defaults().damagedFileCopy(), QString());
    EXPECT_TRUE(ApplicationHarness::defaults().boolForKey(AppDelegate::kExitGracefullyKey));
}

// The desktop entry passes desktop-file-validate, the file type is accepted by the shared MIME
// database (a "*.pst" glob and the "!BDN" magic), and the install rule puts both (with the
// program and its icon) where the desktop looks for them.
TEST(ApplicationProcess, DesktopEntryAndFileType)
{
    const QString resources = QStringLiteral(PSTSTRELL_SOURCE_DIR "/Resources");
    QProcess validate;
    validate.start("desktop-file-validate", {resources + "/com.veltrane.pststrell.desktop"});
    ASSERT_TRUE(validate.waitForFinished(30000));
    EXPECT_EQ(validate.exitCode(), 0) << validate.readAll().toStdString();
    EXPECT_TRUE(validate.readAll().trimmed().isEmpty());

    const QString prefix = ApplicationHarness::freshPath("install");
    QProcess install;
    install.start("cmake", {"--install", PSTSTRELL_BINARY_DIR, "--prefix", prefix});
    ASSERT_TRUE(install.waitForFinished(120000));
    ASSERT_EQ(install.exitCode(), 0) << install.readAll().toStdString();
    for (const char *p : {"/bin/pststrell", "/share/applications/com.veltrane.pststrell.desktop",
                          "/share/mime/packages/com.veltrane.pststrell.xml",
                          "/share/icons/hicolor/scalable/apps/com.veltrane.pststrell.svg"})
        EXPECT_TRUE(QFileInfo::exists(prefix + p)) << p;

    QProcess update;
    update.start("update-mime-database", {prefix + "/share/mime"});
    ASSERT_TRUE(update.waitForFinished(60000));
    EXPECT_EQ(update.exitCode(), 0) << update.readAll().toStdString();
    QFile globs(prefix + "/share/mime/globs2");
    ASSERT_TRUE(globs.open(QIODevice::ReadOnly));
    EXPECT_TRUE(globs.readAll().contains("application/vnd.ms-outlook-pst:*.pst"));
    QFile magic(prefix + "/share/mime/magic");
    ASSERT_TRUE(magic.open(QIODevice::ReadOnly));
    const QByteArray m = magic.readAll();
    EXPECT_TRUE(m.contains("application/vnd.ms-outlook-pst") && m.contains("!BDN"));
}

} // namespace

// Run as root the web engine starts without its sandbox (else it refuses to start and the program
// ends), said once in the log; any other user keeps the sandbox; a switch set from outside stays.
TEST(WebEngineSandbox, RootRunsTheEngineWithoutItsSandboxAndSaysSoOnce)
{
    const QByteArray saved = qgetenv("QTWEBENGINE_DISABLE_SANDBOX");
    const bool wasSet = qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX");
    QStringList lines;
    platform::Log::setSinkForTesting(
        [&](platform::Log::Level, const QString &, const QString &message) { lines << message; });
    unsetenv("QTWEBENGINE_DISABLE_SANDBOX");

    EXPECT_FALSE(WebEngineSandbox::prepare(1000));
    EXPECT_FALSE(qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX"));
    EXPECT_TRUE(lines.isEmpty());

    EXPECT_TRUE(WebEngineSandbox::prepare(0));
    EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), QByteArray("1"));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.first().contains(QStringLiteral("root"))) << lines.first().toStdString();
    EXPECT_TRUE(WebEngineSandbox::prepare(0));
    EXPECT_TRUE(WebEngineSandbox::prepare(1000));
    EXPECT_EQ(lines.size(), 1);

    platform::Log::setSinkForTesting({});
    if (wasSet)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", saved);
    else
        unsetenv("QTWEBENGINE_DISABLE_SANDBOX");
}
