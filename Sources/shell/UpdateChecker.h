// UpdateChecker.h: the update check. Asks the update service whether a newer version exists, once
// after launch when the last attempt is old enough (the periodic check) and whenever the user
// chooses "Check For Updates" in the Help menu (the manual check), and shows the answer.
//
// How the start-up wires it:
//   - At launch, where the Help menu is built: make one UpdateChecker owned by the application
//     delegate (new UpdateChecker(platform::UserDefaults::standard(), delegate)), add to the Help menu
//     an item titled localizedString("Check For Updates") whose triggered signal is connected to
//     manualCheckForUpgrades().
//   - At the end of the initial load, on the loader thread once the main window is up and the
//     files no longer accessible are settled: call initiatePeriodicVersionCheck(). It hands its work
//     to the GUI thread and waits for it, so the loader thread must not hold the core lock or
//     anything the GUI thread waits for.
//   - At quit: destroying the checker drops a running request and closes its windows.
//   - main() sets Qt::AA_ShareOpenGLContexts before the QApplication exists: the new-version
//     window shows the release notes with Qt WebEngine, which needs it.
//
// The service: the setting "PSTK Update Check URL" names its base address (VersionCheck.h says
// which addresses are usable). With no usable address the periodic check does nothing (it reads and
// writes no setting) and the manual check says in an alert that update checks are not set up. The
// request asks over https with certificate verification, follows redirects only within its origin,
// gives up after requestTimeout(), and reads the body only with status 200 and at most 4 KiB.
//
// The periodic check (initiatePeriodicVersionCheck) is refused while a manual check's window
// exists or the new-version window is visible; otherwise it stores a threshold of 86400 seconds
// when "PSTK Update Check Threshold" is missing, does nothing while "PSTK Update Check Disabled" is
// set or while the last attempt ("PSTK Update Check Last") is less than the threshold ago, and
// else stores the time of this attempt and sends the request. A failed or up-to-date periodic check
// shows nothing; a newer version opens the new-version window.
//
// The manual check (initiateManualVersionCheck) reads and writes none of these settings. It is
// refused in the same cases; otherwise it shows the application-modal progress window
// (CheckVersionInProgressWindowController) and sends the request. The answer turns the progress
// window into "up to date" or "unable to check"; a newer version closes it and opens the
// new-version window (NewVersionAvailable). Ending the progress window before the answer drops the
// request, and nothing is shown.
//
// A new request drops the one still running. Threads: everything runs on the GUI thread except
// initiatePeriodicVersionCheck, which may be called from any thread.
#pragma once

#include "VersionCheck.h"

#include <QObject>
#include <QPointer>
#include <QUrl>

#include <chrono>

class CheckVersionInProgressWindowController;
class NewVersionAvailable;
class QNetworkAccessManager;
class QNetworkReply;

namespace platform
{
class UserDefaults;
}

class UpdateChecker : public QObject
{
    Q_OBJECT

public:
    // Reads and writes its settings in `defaults`, which must outlive it. GUI thread.
    explicit UpdateChecker(platform::UserDefaults &defaults, QObject *parent = nullptr);
    ~UpdateChecker() override;

    // The version the service is told and compares with; the build's version by default.
    QString runningVersion() const { return m_runningVersion; }
    void setRunningVersion(const QString &version) { m_runningVersion = version; }
    // How long a request may take in all before it fails; 30 seconds by default.
    std::chrono::milliseconds requestTimeout() const { return m_timeout; }
    void setRequestTimeout(std::chrono::milliseconds timeout) { m_timeout = timeout; }

    // Starts a periodic check when one is due (see above). True when a request was sent. Any
    // thread; off the GUI thread it waits for the GUI thread, and answers false once the
    // application is quitting.
    bool initiatePeriodicVersionCheck();

    // The windows of this check: the progress window while a manual check's window is up, the
    // new-version window once a newer version was announced (kept for the rest of the run).
    CheckVersionInProgressWindowController *manualCheckController() const { return m_manualCheckController; }
    NewVersionAvailable *newVersionAvailableController() const { return m_newVersionAvailableController; }
    // True while a request is on its way.
    bool isChecking() const { return !m_reply.isNull(); }

public Q_SLOTS:
    // The Help menu's "Check For Updates".
    void manualCheckForUpgrades();
    void initiateManualVersionCheck();

Q_SIGNALS:
    // After a result was handled (shown or dropped), also for a failed periodic check.
    void checkVersionFinished(const versioncheck::UpdateCheckResult &result);

private:
    bool startPeriodicCheck();
    bool checkRefused() const;
    void checkNewVersion(versioncheck::CheckType type);
    void readReplyBody();
    void checkVersionCompletion(QNetworkReply *reply);
    void checkVersionFailWithType(versioncheck::CheckType type);
    void checkVersionUpdateFinished(const versioncheck::UpdateCheckResult &result);
    void showNewUpdateFromVersion(const QString &oldVersion, const QString &newVersion, const QString &link);
    void manualCheckEnded();
    void dropRunningRequest();
    QUrl serviceBase() const;

    platform::UserDefaults &m_defaults;
    QString m_runningVersion;
    std::chrono::milliseconds m_timeout{30000};
    QNetworkAccessManager *m_network = nullptr; // owned; made on first use

    // The running request and what its answer needs; m_reply is null when none runs.
    QPointer<QNetworkReply> m_reply;
    versioncheck::CheckType m_replyType = versioncheck::CheckType::Periodic;
    QString m_replyVersion; // the running version the request was sent with
    QUrl m_replyBase;       // the service base the request went to
    QByteArray m_replyBody; // at most kMaxReplyBytes
    bool m_replyTooLarge = false;

    QPointer<CheckVersionInProgressWindowController> m_manualCheckController;
    QPointer<NewVersionAvailable> m_newVersionAvailableController;
};
