// NewVersionAvailable.h: the window that announces a newer version
// (Resources/NewVersionAvailable.ui): "New Version Available: <new>", "(Your current version:
// <old>)", the release notes of the new version in a web view, and the buttons Close and Download.
//
// The release notes come from the update service's base address (the same origin as the version
// request) and are shown with JavaScript, plug-ins and local storage off, in a private profile
// that keeps nothing on disk; a link the user follows, also one asking for a new window, opens in
// the default browser (http and https links only) instead of in the window. Download opens the
// reply's link in the default browser only when it is an https address; otherwise the button is
// disabled.
//
// GUI thread only. The window is kept for the rest of the run once made; closing only hides it.
#pragma once

#include <QDialog>
#include <QString>
#include <QUrl>

#include <memory>

namespace Ui
{
class NewVersionAvailable;
}

class NewVersionAvailable : public QDialog
{
    Q_OBJECT

public:
    // `serviceBase` is the update service's base address (versioncheck::serviceBaseUrl); `newVer`
    // looks like a version. Loads the release notes at once.
    NewVersionAvailable(const QString &oldVer, const QString &newVer, const QString &link,
                        const QUrl &serviceBase, QWidget *parent = nullptr);
    ~NewVersionAvailable() override;

    // Shows other versions: new texts, link and release notes. Does nothing when they are the
    // ones shown.
    void setVersions(const QString &oldVer, const QString &newVer, const QString &link,
                     const QUrl &serviceBase);

    QString stringForNewVersion() const { return m_stringForNewVersion; }
    QString stringForOldVersion() const { return m_stringForOldVersion; }
    QString stringForNewVerLink() const { return m_stringForNewVerLink; }
    // The address the release notes were last asked from (with its time query); empty when the
    // new version gave none.
    QUrl releaseNotesUrl() const { return m_releaseNotesUrl; }

    // Asks the web view for `url` with "?query=<seconds since 1970>", so no cache answers.
    void loadLink(const QUrl &url);

public Q_SLOTS:
    void checkNewVersion_close(); // Close
    void goToDownloadPage();      // Download: closes, then opens an https link in the browser
    void closeMyself();

private:
    std::unique_ptr<Ui::NewVersionAvailable> ui;
    QString m_oldVersionNumbers;
    QString m_newVersionNumbers;
    QString m_stringForNewVersion;
    QString m_stringForOldVersion;
    QString m_stringForNewVerLink;
    QUrl m_serviceBase;
    QUrl m_releaseNotesUrl;
};
