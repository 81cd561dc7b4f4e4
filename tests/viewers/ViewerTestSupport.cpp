// ViewerTestSupport.cpp: see ViewerTestSupport.h.
#include "ViewerTestSupport.h"

#include "FullMessageView.h"
#include "HelperClass.h"
#include "MessageUrlSchemes.h"
#include "PSTClass.h"
#include "PSTFileHandle.h"
#include "PSTFileItems.h"
#include "PSTMessageFolder.h"
#include "PSTPreferencesController.h"
#include "WidgetTesting.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

namespace
{
// Qt WebEngine takes scheme registrations only before the QApplication exists (made by the
// test environment, after static initialization).
[[maybe_unused]] const bool gSchemesRegistered = [] {
    messageurlschemes::registerMessageUrlSchemes();
    // Like the scheme registration, this attribute takes effect only when set before the
    // application object is constructed; Qt WebEngine relies on the shared contexts.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    return true;
}();
} // namespace

namespace viewertest
{

PSTFile::Ptr openFile(const QString &path)
{
    const PSTFileHandle::Ptr handle = PSTFileHandle::initWithBookmark(PSTFileItems::bookmarkFromPath(path));
    if (!handle)
        return nullptr;
    // Set before the PSTFile is built, so that initWithRootFolder receives a handle that already
    // carries its UUID.
    handle->setUuid(HelperClass::UUIDData());
    return PSTFile::initWithRootFolder(handle->name(), handle);
}

PSTMessage::Ptr messageOf(const PSTFile::Ptr &file, uint32_t nid)
{
    const PSTFileHandle::Ptr handle = file ? file->_file() : nullptr;
    if (!handle)
        return nullptr;
    pst_handler *pst = handle->pst();
    // The caller knows only the message's NID, so the folder that lists it is looked up from that
    // NID.
    const uint32_t folderNid = PSTClass::parentNidOnPst(pst, nid);
    const PstFolderPtr record = PSTClass::openFolderFromPst(pst, folderNid);
    const PSTMessageFolder::Ptr folder =
        PSTMessageFolder::initWithFolderHandle(record.get(), nullptr, folderNid, file);
    const PstShortMsgPtr summary = PSTClass::openMessageShortFromPst(pst, nid, 0);
    if (!summary)
        return nullptr;
    return PSTMessage::initWithPSTMessageFolder(folder, summary.get());
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0, and one that turns true during the last round still counts.
bool waitUntil(const std::function<bool()> &condition, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        // processEvents returns at once when nothing is pending; this pause keeps the loop from
        // spinning.
        QTest::qWait(10);
    }
    return true;
}

bool waitForLoaded(FullMessageView *view, int timeoutMs)
{
    // Polls the view's state instead of a signal, so a load that ended before the call is still
    // noticed.
    return waitUntil([view] { return view->finishedLoading(); }, timeoutMs);
}

QVariant evaluate(QWebEnginePage *page, const QString &script, int timeoutMs)
{
    // A separate flag, because a script without a value also yields an invalid QVariant, which is
    // what a timeout returns.
    bool done = false;
    QVariant result;
    page->runJavaScript(script, QWebEngineScript::ApplicationWorld, [&](const QVariant &value) {
        result = value;
        done = true;
    });
    waitUntil([&] { return done; }, timeoutMs);
    return result;
}

QString pageText(QWebEnginePage *page, int timeoutMs)
{
    bool done = false;
    QString text;
    page->toPlainText([&](const QString &value) {
        text = value;
        done = true;
    });
    // The callback arrives through the event loop, which waitUntil keeps running.
    waitUntil([&] { return done; }, timeoutMs);
    return text;
}

QByteArray pngBytes(int size, Qt::GlobalColor colour)
{
    return qtsupport::encodedImage(QSize(size, size), colour);
}

void applyAppearance(const Appearance &appearance)
{
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    prefs->setInterfaceMode(appearance.interface);
    prefs->setContentMode(appearance.content);
    // Delivers the events already queued; it does not wait for later work such as page rendering.
    QCoreApplication::processEvents();
}

} // namespace viewertest
