// ApplicationHarness.cpp: one application started inside the test program's home (TestHome.h).
#include "ApplicationHarness.h"

#include "ApplicationSession.h"
#include "BorderlessWindowAndKeyable_NSWindow.h"
#include "HelperClass.h"
#include "MainThread.h"
#include "MessageUrlSchemes.h"
#include "PSTFileItems.h"
#include "PSTStrellMainWindow.h"
#include "PSTTextIndex.h"
#include "RealFixtures.h"
#include "TestHome.h"
#include "UserDefaults.h"
#include "WidgetHooks.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>

namespace
{

// As main() does: Qt WebEngine takes the message pages' schemes only before the QApplication
// exists (the test environment makes it after static initialization); the widgets' hooks go in
// before the preferences are first read.
[[maybe_unused]] const bool gSchemesRegistered = [] {
    installWidgetHooks();
    messageurlschemes::registerMessageUrlSchemes();
    // Qt reads this attribute when the QApplication is constructed, so setting it any later would
    // have no effect.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();

} // namespace

ApplicationHarness::ApplicationHarness()
{
    // The quitting flag belongs to the whole program, not to one harness, so a value left by an
    // earlier test would otherwise carry over into this one.
    platform::MainThread::setQuitting(false);
    platform::UserDefaults &d = defaults();
    for (const QString &key : d.dictionaryRepresentation().keys())
        d.removeObjectForKey(key);
    d.synchronize();
    const QString data = HelperClass::appSupportDirectory().toLocalFile();
    // An empty path must not get here: QDir treats it as the current working folder, and
    // removeRecursively() would then delete that folder with everything in it.
    if (!data.isEmpty())
        QDir(data).removeRecursively();
}

ApplicationHarness::~ApplicationHarness()
{
    // If quit() times out, the test fails but destruction goes on and m_session is destroyed as a
    // member. m_alerts is declared before it and so outlives it, which means alerts raised during
    // that teardown still have their sink.
    if (isRunning()) {
        EXPECT_TRUE(quit()) << "the application did not quit";
    }
}

platform::UserDefaults &ApplicationHarness::defaults()
{
    return platform::UserDefaults::standard();
}

QString ApplicationHarness::tempDir()
{
    return testhome::folder();
}

QString ApplicationHarness::freshPath(const QString &name)
{
    static std::atomic<int> counter{0};
    // Each call makes a new numbered folder, so asking twice for "a.pst" gives files-1/a.pst and
    // then files-2/a.pst. Only the folder is created, not the file itself.
    const QString folder = tempDir() + QStringLiteral("/files-%1").arg(++counter);
    QDir().mkpath(folder);
    return folder + u'/' + name;
}

QString ApplicationHarness::realFixture(const QString &name)
{
    return QFile::decodeName(realfixtures::path(QFile::encodeName(name).toStdString()).c_str());
}

QString ApplicationHarness::copyOf(const QString &source)
{
    const QString target = freshPath(QFileInfo(source).fileName());
    // QFile::copy refuses to overwrite an existing target, which the fresh folder rules out even
    // when the same source is copied twice.
    return QFile::copy(source, target) ? target : QString();
}

QVariantMap ApplicationHarness::registryEntry(const QString &path)
{
    QVariantMap entry;
    QByteArray bookmark = PSTFileItems::bookmarkFromPath(path);
    if (bookmark.isEmpty()) {
        // A bookmark of a file that existed once and is gone now.
        QFile file(path);
        QDir().mkpath(QFileInfo(path).path());
        if (file.open(QIODevice::WriteOnly)) {
            file.write("gone");
            // Closing flushes the buffered bytes, so the bookmark is taken of the finished file.
            // It has to be taken before remove(), while the path still exists. The parent folder
            // stays behind, and if the file can't be opened the entry keeps an empty bookmark.
            file.close();
            bookmark = PSTFileItems::bookmarkFromPath(path);
            file.remove();
        }
    }
    entry.insert(PSTFileItems::kBookmarkKey, bookmark);
    entry.insert(PSTFileItems::kLastKnownPathKey, QFileInfo(path).absoluteFilePath());
    entry.insert(PSTFileItems::kUuidKey, HelperClass::UUIDData());
    return entry;
}

void ApplicationHarness::registerFiles(const QStringList &paths)
{
    QList<QVariantMap> items;
    for (const QString &path : paths)
        items.append(registryEntry(path));
    PSTFileItems::setPstItems(items);
}

QStringList ApplicationHarness::registeredPaths()
{
    QStringList out;
    for (const QVariantMap &entry : PSTFileItems::pstItems())
        out.append(entry.value(PSTFileItems::kLastKnownPathKey).toString());
    return out;
}

AppDelegate *ApplicationHarness::start(const QStringList &files)
{
    return start(files, Options());
}

AppDelegate *ApplicationHarness::start(const QStringList &files, const Options &options)
{
    if (isRunning())
        return nullptr;
    // The state of the previous run is cleared before the session starts. A leftover true in both
    // m_quitRequested and m_terminated would make waitForTermination() return at once and destroy
    // a session that is still running.
    platform::MainThread::setQuitting(false);
    // By default Qt leaves the event loop when the last window closes. The QApplication belongs to
    // the test program and has to outlast each run.
    QApplication::setQuitOnLastWindowClosed(false);
    m_quitRequested = false;
    m_terminated = false;
    m_batches.clear();

    ApplicationSession::Options o;
    o.singleInstance = options.singleInstance;
    o.runtimeFolder = tempDir() + QStringLiteral("/run");
    o.quitSignals = options.quitSignals;
    // The lambda keeps a pointer to this harness. That holds because the harness can't be copied
    // or moved and owns the session.
    o.quitHandler = [this] { m_quitRequested = true; };
    m_session = std::make_unique<ApplicationSession>(o);
    if (m_session->start(files) != ApplicationSession::Outcome::Running) {
        m_session.reset();
        return nullptr;
    }
    AppDelegate *d = m_session->delegate();
    // These connections exist only once the session's start() has returned, so the waits rely on
    // signals that arrive later, while events are processed. With the delegate as context object,
    // each connection ends when the delegate is destroyed.
    QObject::connect(d, &AppDelegate::initialLoadFinished, d, [this] { m_initialLoadSeen = true; });
    QObject::connect(d, &AppDelegate::batchFinished, d,
                     [this](const AppDelegate::BatchResult &r) { m_batches.append(r); });
    QObject::connect(d, &AppDelegate::terminated, d, [this] { m_terminated = true; });
    m_initialLoadSeen = false;
    return d;
}

bool ApplicationHarness::launch(const QStringList &files)
{
    return launch(files, Options());
}

bool ApplicationHarness::launch(const QStringList &files, const Options &options)
{
    // A failed start skips the wait. If the wait itself times out, the result is also false but
    // the application is still running, and quit() or the destructor has to end it.
    return start(files, options) && waitForInitialLoad();
}

bool ApplicationHarness::waitForInitialLoad(int timeoutMs)
{
    return isRunning() && qtsupport::waitFor([this] { return m_initialLoadSeen; }, timeoutMs);
}

bool ApplicationHarness::waitForIndexes(int fileCount, int timeoutMs)
{
    // The count must match exactly: with fileCount 2 and three files open, this waits until the
    // timeout. With fileCount 0 and no open files it succeeds at once, since all_of is true for an
    // empty list. The list is fetched anew at each check because files open while events are
    // processed.
    return isRunning() && qtsupport::waitFor(
                              [this, fileCount] {
                                  const QList<PSTFile::Ptr> open = delegate()->pstsInTree();
                                  return open.size() == fileCount &&
                                         std::all_of(open.cbegin(), open.cend(), [](const PSTFile::Ptr &f) {
                                             return f->idx() && f->idx()->indexedPstFileDate().isValid();
                                         });
                              },
                              timeoutMs);
}

bool ApplicationHarness::quit(int timeoutMs)
{
    if (!isRunning())
        return false;
    delegate()->terminate();
    return waitForTermination(timeoutMs);
}

bool ApplicationHarness::waitForTermination(int timeoutMs)
{
    if (!isRunning())
        return false;
    // Both signs of the end are required, the delegate's terminated signal and the session's quit
    // handler, in whichever order they come. On a timeout the session is kept, so isRunning()
    // stays true and the wait can be repeated.
    if (!qtsupport::waitFor([this] { return m_terminated && m_quitRequested; }, timeoutMs))
        return false;
    // The session is destroyed here, after the wait, and not in the terminated handler, where the
    // delegate would be deleted while still emitting its signal. m_quitRequested stays true until
    // the next start.
    m_session.reset();
    platform::MainThread::setQuitting(false);
    return true;
}

AppDelegate *ApplicationHarness::delegate() const
{
    // Null whenever no session exists; the accessors below rely on this to return null or an empty
    // list when nothing is running.
    return m_session ? m_session->delegate() : nullptr;
}

QWidget *ApplicationHarness::mainWindow() const
{
    return delegate() ? static_cast<QWidget *>(delegate()->window()) : nullptr;
}

QWidget *ApplicationHarness::welcomeWindow() const
{
    return delegate() ? static_cast<QWidget *>(delegate()->welcomeWindow()) : nullptr;
}

QStringList ApplicationHarness::outlineTitles() const
{
    QStringList out;
    if (delegate()) {
        for (const TreeNode::Ptr &node : delegate()->mainTreeController().topLevelNodes())
            out.append(node->nodeTitle());
    }
    return out;
}

QStringList ApplicationHarness::openPaths() const
{
    QStringList out;
    if (delegate()) {
        for (const PSTFile::Ptr &file : delegate()->pstsInTree())
            out.append(file->filePath());
    }
    return out;
}

QAction *ApplicationHarness::action(const QString &name) const
{
    return delegate() ? delegate()->menuAction(name) : nullptr;
}

bool ApplicationHarness::activate(QWidget *window)
{
    if (!window)
        return false;
    window->show();
    window->raise();
    window->activateWindow();
    QApplication::setActiveWindow(window);
    // Activation can take effect later, through events, so the result tells whether the window
    // really became active within ten seconds.
    return qtsupport::waitFor([window] { return QApplication::activeWindow() == window; }, 10000);
}

QDialog *ApplicationHarness::waitForModal(const QString &objectName, int timeoutMs)
{
    QDialog *found = nullptr;
    qtsupport::waitFor(
        [&] {
            // Only the topmost modal widget is looked at. The cast gives null when there is none
            // or it is not a QDialog, and a dialog with another name is reset to null, so a
            // timeout never returns the wrong one.
            found = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (found && !objectName.isEmpty() && found->objectName() != objectName)
                found = nullptr;
            return found != nullptr;
        },
        timeoutMs);
    return found;
}

std::optional<AppDelegate::BatchResult> ApplicationHarness::waitForBatch(int timeoutMs)
{
    if (!qtsupport::waitFor([this] { return !m_batches.isEmpty(); }, timeoutMs))
        return std::nullopt;
    // Results queue up in order of arrival, so a batch that ended before this call is not missed.
    // After two batches, the first call returns the older result and the second call the newer
    // one.
    return m_batches.takeFirst();
}

QStringList ApplicationHarness::alertTexts() const
{
    QStringList out;
    // Starting again does not clear the recorded alerts, so the list covers every run of this
    // harness. An alert without informative text still ends in the separator, as in "Message | ".
    for (const platform::Alert &alert : m_alerts.alerts())
        out.append(alert.message + QStringLiteral(" | ") + alert.informativeText);
    return out;
}

void ApplicationHarness::screenshot(QWidget *widget, const QString &name)
{
    if (widget)
        qtsupport::grab(widget, name);
}
