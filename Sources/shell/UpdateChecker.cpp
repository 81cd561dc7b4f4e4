// UpdateChecker.cpp: the periodic and the manual update check, the request and its answer.
#include "UpdateChecker.h"

#include "Alerts.h"
#include "Bundle.h"
#include "CheckVersionInProgressWindowController.h"
#include "LocalizedStrings.h"
#include "Log.h"
#include "MainThread.h"
#include "NewVersionAvailable.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QGuiApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QScreen>
#include <QSysInfo>
#include <QTimer>

using versioncheck::CheckType;
using versioncheck::UpdateCheckResult;

namespace
{

// Built on first use and then kept, so nothing is set up at static initialisation; C++ makes the
// first call thread-safe.
const platform::Log &updateLog()
{
    static const platform::Log log(QStringLiteral("UpdateCheck"));
    return log;
}

QString key(const char *name)
{
    return QString::fromLatin1(name);
}

// Centres `window` on its screen (the primary one for a window not yet shown).
void centre(QWidget *window)
{
    // The frame is centred in the available area, which leaves out task bars and docks. For an
    // area of 1920 x 1040 at the origin, a 400 x 200 frame ends up with its top left at (760,
    // 420).
    const QScreen *screen = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
}

} // namespace

UpdateChecker::UpdateChecker(platform::UserDefaults &defaults, QObject *parent)
    : QObject(parent), m_defaults(defaults), m_runningVersion(platform::bundleVersion())
{
}

// The request goes first, with its handlers disconnected, so no answer arrives during teardown.
// The progress window is disconnected before its deletion so that its finished signal cannot reach
// manualCheckEnded. Both window pointers are QPointers: one whose window is already gone is null,
// and deleting null does nothing.
UpdateChecker::~UpdateChecker()
{
    dropRunningRequest();
    if (m_manualCheckController)
        m_manualCheckController->disconnect(this);
    delete m_manualCheckController.data();
    delete m_newVersionAvailableController.data();
}

QUrl UpdateChecker::serviceBase() const
{
    return versioncheck::serviceBaseUrl(m_defaults.stringForKey(key(versioncheck::kUpdateCheckURLKey)));
}

// A request that is merely running does not refuse a check, so a manual check can start during a
// periodic one and takes its place in checkNewVersion.
bool UpdateChecker::checkRefused() const
{
    return m_manualCheckController ||
           (m_newVersionAvailableController && m_newVersionAvailableController->isVisible());
}

// ---- The periodic check ----

bool UpdateChecker::initiatePeriodicVersionCheck()
{
    // Captured by reference, which relies on run() returning only after the lambda is done. It
    // stays false if the lambda is not run.
    bool started = false;
    // The windows and the request live on the GUI thread; the decision is made there too.
    platform::MainThread::run([this, &started] { started = startPeriodicCheck(); });
    return started;
}

bool UpdateChecker::startPeriodicCheck()
{
    if (serviceBase().isEmpty())
        return false; // not set up: no setting is read or written
    if (checkRefused())
        return false;
    const QString lastKey = key(versioncheck::kUpdateCheckLastKey);
    const QString thresholdKey = key(versioncheck::kUpdateCheckThresholdKey);
    const QVariant last = m_defaults.objectForKey(lastKey);
    QVariant threshold = m_defaults.objectForKey(thresholdKey);
    // Stored before the disabled setting is looked at, so the threshold is written even when
    // periodic checks are turned off.
    if (!threshold.isValid()) {
        m_defaults.setInteger(thresholdKey, versioncheck::kDefaultThresholdSeconds);
        m_defaults.synchronize();
        threshold = m_defaults.objectForKey(thresholdKey);
    }
    if (m_defaults.boolForKey(key(versioncheck::kUpdateCheckDisabledKey)))
        return false;
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // With a last attempt at 1000000 and a threshold of 86400, a check at 1080000 is refused and
    // one at 1086400 goes ahead. Without a stored last attempt the check is due at once.
    if (last.isValid() && threshold.isValid()) {
        // In doubles, so that no stored value can overflow the sum. A last attempt in the future
        // (the clock was set back) does not hold checks off until that time.
        const double lastSeconds = m_defaults.doubleForKey(lastKey);
        const double thresholdSeconds = m_defaults.doubleForKey(thresholdKey);
        if (lastSeconds <= double(now) && double(now) < lastSeconds + thresholdSeconds)
            return false;
    }
    // The time is stored before the request is sent, so a failed attempt counts too and the next
    // one waits for the full threshold.
    m_defaults.setInteger(lastKey, now);
    m_defaults.synchronize();
    checkNewVersion(CheckType::Periodic);
    return true;
}

// ---- The manual check ----

void UpdateChecker::manualCheckForUpgrades()
{
    initiateManualVersionCheck();
}

void UpdateChecker::initiateManualVersionCheck()
{
    if (checkRefused())
        return;
    if (serviceBase().isEmpty()) {
        platform::Alert alert;
        alert.message = platform::localizedString(QStringLiteral("Update checks are not set up"));
        alert.informativeText = platform::format(
            platform::localizedString(QStringLiteral("No update service is set for this copy of %@.")),
            {platform::bundleName()});
        alert.style = platform::Alert::Informational;
        platform::Alerts::run(alert);
        return;
    }
    auto *window = new CheckVersionInProgressWindowController();
    // Set before checkNewVersion, which can fail without sending anything and then reports to this
    // window within the same call.
    m_manualCheckController = window;
    connect(window, &QDialog::finished, this, [this, window] {
        if (m_manualCheckController == window)
            manualCheckEnded();
    });
    // Application modal (set by the window), shown without a nested event loop.
    centre(window);
    window->show();
    window->raise();
    window->activateWindow();
    checkNewVersion(CheckType::Manual);
}

void UpdateChecker::manualCheckEnded()
{
    // Read first, because the pointer is cleared below. Clearing it at once, while deleteLater
    // leaves the window alive until the event loop runs, lets checkRefused allow a new check
    // straight away.
    const bool wasChecking = m_manualCheckController->checking();
    m_manualCheckController->deleteLater();
    m_manualCheckController = nullptr;
    // Ended before the answer: the answer would not be shown, so the request is dropped.
    if (wasChecking && m_replyType == CheckType::Manual)
        dropRunningRequest();
}

// ---- The request ----

void UpdateChecker::checkNewVersion(CheckType type)
{
    const QUrl base = serviceBase();
    if (m_runningVersion.isEmpty() || !versioncheck::looksLikeVersion(m_runningVersion) || base.isEmpty()) {
        checkVersionFailWithType(type);
        return;
    }
    const QUrl url = versioncheck::checkVersionUrl(base, QSysInfo::prettyProductName(), m_runningVersion,
                                                   platform::localizedString(QStringLiteral("lang=en")));
    // Comes before the reply members are overwritten, since they describe one request at a time.
    dropRunningRequest();
    if (!m_network)
        m_network = new QNetworkAccessManager(this);

    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::SameOriginRedirectPolicy);
    // A cached reply could keep naming an old version, so the cache is bypassed.
    request.setAttribute(QNetworkRequest::CacheLoadControlAttribute, QNetworkRequest::AlwaysNetwork);
    QNetworkReply *reply = m_network->get(request);
    // Bounds what Qt buffers before readReplyBody sees it; the body's own bound is checked there.
    reply->setReadBufferSize(2 * versioncheck::kMaxReplyBytes);
    m_reply = reply;
    m_replyType = type;
    m_replyVersion = m_runningVersion;
    m_replyBase = base;
    m_replyBody.clear();
    m_replyTooLarge = false;
    connect(reply, &QNetworkReply::readyRead, this, [this, reply] {
        if (reply == m_reply)
            readReplyBody();
    });
    // Not guarded by a comparison with m_reply here: checkVersionCompletion does that itself,
    // after scheduling the reply's deletion.
    connect(reply, &QNetworkReply::finished, this, [this, reply] { checkVersionCompletion(reply); });
    // One deadline for the whole request: a server that trickles bytes cannot keep it alive.
    QTimer::singleShot(m_timeout, reply, [reply] { reply->abort(); });
}

void UpdateChecker::readReplyBody()
{
    if (m_replyTooLarge)
        return;
    // A declared length over the limit ends the request before any of the body is read. The header
    // may be missing, so the bytes received are counted below as well.
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    if (length.isValid() && length.toLongLong() > versioncheck::kMaxReplyBytes) {
        m_replyTooLarge = true;
        m_reply->abort();
        return;
    }
    // Asks for one byte more than the limit allows, which tells a full body from one too long.
    // With a limit of 4096 and 4000 bytes held, up to 97 are read, and a total of 4097 ends the
    // request.
    m_replyBody += m_reply->read(versioncheck::kMaxReplyBytes + 1 - m_replyBody.size());
    if (m_replyBody.size() > versioncheck::kMaxReplyBytes) {
        m_replyTooLarge = true;
        m_reply->abort();
    }
}

void UpdateChecker::checkVersionCompletion(QNetworkReply *reply)
{
    reply->deleteLater();
    if (reply != m_reply)
        return; // dropped for a newer request or an ended window
    // Takes what arrived since the last readyRead. An aborted reply is already closed and is not
    // read.
    if (reply->isOpen())
        readReplyBody();
    // Cleared before the result is handled, so isChecking() is false by then and a progress window
    // closed by the result finds no request to drop.
    m_reply = nullptr;
    // Without an HTTP response the attribute is invalid and the status becomes 0, which counts as
    // a failure.
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status != 200 || m_replyTooLarge) {
        updateLog().info(QStringLiteral("version check failed: %1 (status %2%3)")
                             .arg(reply->errorString())
                             .arg(status)
                             .arg(m_replyTooLarge ? QStringLiteral(", reply too long") : QString()));
        checkVersionFailWithType(m_replyType);
        return;
    }
    // Compares with the version that was sent, so a setRunningVersion() call made meanwhile does
    // not affect this answer.
    const UpdateCheckResult result = versioncheck::evaluateReply(m_replyType, m_replyBody, m_replyVersion);
    if (result.checkResult == versioncheck::Failed)
        updateLog().info(QStringLiteral("version check failed: the reply is not a version and a link"));
    checkVersionUpdateFinished(result);
}

// Failures take the same path as answers, so checkVersionFinished is emitted for them too.
void UpdateChecker::checkVersionFailWithType(CheckType type)
{
    UpdateCheckResult result;
    result.checkType = type;
    result.checkResult = versioncheck::Failed;
    checkVersionUpdateFinished(result);
}

void UpdateChecker::dropRunningRequest()
{
    if (QNetworkReply *reply = m_reply.data()) {
        // Clearing the pointer and disconnecting must precede abort(), which can emit finished at
        // once; the drop would otherwise be reported as a failed check. With the completion
        // handler cut off, the reply's deletion has to be scheduled here.
        m_reply = nullptr;
        disconnect(reply, nullptr, this, nullptr);
        reply->abort();
        reply->deleteLater();
    }
}

// ---- The answer ----

void UpdateChecker::checkVersionUpdateFinished(const UpdateCheckResult &result)
{
    const bool manual = result.checkType == CheckType::Manual;
    switch (result.checkResult) {
    case versioncheck::Failed:
        if (manual && m_manualCheckController)
            m_manualCheckController->checkThreadFailed();
        break;
    case versioncheck::NewerVersion:
        if (manual && m_manualCheckController) {
            // Runs manualCheckEnded through the finished signal, so m_manualCheckController is
            // null from here on.
            m_manualCheckController->accept(); // ends the window (manualCheckEnded)
            showNewUpdateFromVersion(result.oldVersion, result.newVersion, result.newVerLink);
        } else if (!manual) {
            showNewUpdateFromVersion(result.oldVersion, result.newVersion, result.newVerLink);
        }
        break;
    case versioncheck::UpToDate:
        if (manual && m_manualCheckController)
            m_manualCheckController->updateNotNeededForVersion(result.oldVersion);
        break;
    }
    emit checkVersionFinished(result);
}

void UpdateChecker::showNewUpdateFromVersion(const QString &oldVersion, const QString &newVersion,
                                             const QString &link)
{
    // An existing window is reused with the new values. The base passed on is the one the request
    // went to, even if the setting has changed since.
    if (!m_newVersionAvailableController)
        m_newVersionAvailableController = new NewVersionAvailable(oldVersion, newVersion, link, m_replyBase);
    else
        m_newVersionAvailableController->setVersions(oldVersion, newVersion, link, m_replyBase);
    NewVersionAvailable *window = m_newVersionAvailableController;
    centre(window);
    window->show();
    window->raise();
    window->activateWindow();
}
