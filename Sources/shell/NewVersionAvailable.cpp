// NewVersionAvailable.cpp: the new-version window and its release-notes page.
#include "NewVersionAvailable.h"

#include "LocalizedStrings.h"
#include "Log.h"
#include "VersionCheck.h"
#include "ui_NewVersionAvailable.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

namespace
{

// Hands a link the user followed to the default browser; only web addresses go there.
void openInBrowser(const QUrl &url)
{
    // An address without a scheme gives an empty string here and takes the logging branch, as
    // file: or mailto: does. The log line names the scheme alone, not the address.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("https") || scheme == QLatin1String("http"))
        QDesktopServices::openUrl(url);
    else
        platform::Log(QStringLiteral("UpdateCheck"))
            .info(QStringLiteral("release notes: a %1 link was not opened").arg(scheme));
}

// Stands in for a window a link asks for: its first address goes to the browser, then it goes.
class NewWindowLinkPage : public QWebEnginePage
{
public:
    NewWindowLinkPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent) {}

protected:
    // Returning false keeps this page from loading anything itself: the address has already been
    // passed on. The page asks for its own removal with deleteLater() because the web engine is
    // still inside a call on it, so a plain delete would pull the object away under its caller.
    bool acceptNavigationRequest(const QUrl &url, NavigationType, bool) override
    {
        openInBrowser(url);
        deleteLater();
        return false;
    }
};

// The release-notes page: the notes load in place, links the user follows open in the browser.
class ReleaseNotesPage : public QWebEnginePage
{
public:
    ReleaseNotesPage(QWebEngineProfile *profile, QObject *parent) : QWebEnginePage(profile, parent)
    {
        // These are the page's own settings, not the profile's, so they hold for the notes page
        // alone. They are set in the constructor, before anything can be loaded.
        QWebEngineSettings *s = settings();
        s->setAttribute(QWebEngineSettings::JavascriptEnabled, false);
        s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
        s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
        s->setAttribute(QWebEngineSettings::LocalStorageEnabled, false);
    }

protected:
    // Only a clicked link is turned away, in a subframe as well as in the main frame, and the
    // notes stay on display. Every other kind of navigation, such as the load() that loadLink
    // starts or a redirect, goes on to the base class; refusing those too would leave the view
    // blank.
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        if (type == NavigationTypeLinkClicked) {
            openInBrowser(url);
            return false;
        }
        return QWebEnginePage::acceptNavigationRequest(url, type, isMainFrame);
    }
    // Gives the engine a page to send the new window's address to; that page passes it to
    // openInBrowser. With this page as its parent, a helper that never receives an address is
    // still freed along with the notes.
    QWebEnginePage *createWindow(WebWindowType) override { return new NewWindowLinkPage(profile(), this); }
};

} // namespace

// The order matters: setupUi creates the widgets, the web view then gets its restricted page, and
// setVersions comes last because it fills the labels and starts a load in that page.
// m_releaseNotesUrl is still empty then, so the first call never returns early.
NewVersionAvailable::NewVersionAvailable(const QString &oldVer, const QString &newVer, const QString &link,
                                         const QUrl &serviceBase, QWidget *parent)
    : QDialog(parent), ui(std::make_unique<Ui::NewVersionAvailable>())
{
    ui->setupUi(this);
    setWindowTitle(platform::localizedString(QStringLiteral("New Version Available")));
    QFont headline = ui->theNewVersion->font();
    headline.setBold(true);
    // Scales the size set in the form, so a 12 point label becomes 15 point.
    headline.setPointSizeF(headline.pointSizeF() * 1.25);
    ui->theNewVersion->setFont(headline);
    ui->closeButton->setText(platform::localizedString(QStringLiteral("Close")));
    ui->downloadButton->setText(platform::localizedString(QStringLiteral("Download")));
    connect(ui->closeButton, &QPushButton::clicked, this, &NewVersionAvailable::checkNewVersion_close);
    connect(ui->downloadButton, &QPushButton::clicked, this, &NewVersionAvailable::goToDownloadPage);

    // A profile without a storage name is private: no cookies, cache or history on disk.
    auto *profile = new QWebEngineProfile(this);
    ui->webSpace->setPage(new ReleaseNotesPage(profile, ui->webSpace));
    ui->webSpace->setContextMenuPolicy(Qt::NoContextMenu);

    setVersions(oldVer, newVer, link, serviceBase);
}

// The ui member is destroyed only after this body, so ui->webSpace can still be used here. The
// widgets themselves are freed later, as children of the dialog.
NewVersionAvailable::~NewVersionAvailable()
{
    // A page must go before its profile.
    delete ui->webSpace->page();
}

void NewVersionAvailable::setVersions(const QString &oldVer, const QString &newVer, const QString &link,
                                      const QUrl &serviceBase)
{
    // Repeating the versions on display must not reload the page. An empty m_releaseNotesUrl means
    // that no notes address was found last time, so the same arguments are then worked through
    // again.
    if (!m_releaseNotesUrl.isEmpty() && oldVer == m_oldVersionNumbers && newVer == m_newVersionNumbers &&
        link == m_stringForNewVerLink && serviceBase == m_serviceBase)
        return;
    m_oldVersionNumbers = oldVer;
    m_newVersionNumbers = newVer;
    m_stringForNewVerLink = link;
    m_serviceBase = serviceBase;
    m_stringForNewVersion =
        platform::format(platform::localizedString(QStringLiteral("New Version Available: %@")), {newVer});
    m_stringForOldVersion =
        platform::format(platform::localizedString(QStringLiteral("(Your current version: %@)")), {oldVer});
    ui->theNewVersion->setText(m_stringForNewVersion);
    ui->theOldVersion->setText(m_stringForOldVersion);
    // Uses the same check as goToDownloadPage, so the button is enabled exactly when a press would
    // have an address to open.
    ui->downloadButton->setEnabled(!versioncheck::downloadUrl(link).isEmpty());

    // The path is looked up like any other text, so a translation can lead to a page in another
    // language.
    const QUrl notes = versioncheck::releaseNotesUrl(
        serviceBase, platform::localizedString(QStringLiteral("/checkversion/en/dadevodidura-changes")),
        newVer);
    // Without an address the view is emptied, or the notes of the previously shown version would
    // stay under the new headline.
    if (notes.isEmpty()) {
        m_releaseNotesUrl = QUrl();
        ui->webSpace->setHtml(QString());
        return;
    }
    loadLink(notes);
}

// The address is kept with its time query, as releaseNotesUrl() reports it. Once set, it also lets
// setVersions skip a repeated call.
void NewVersionAvailable::loadLink(const QUrl &url)
{
    m_releaseNotesUrl = versioncheck::withTimeQuery(url, QDateTime::currentSecsSinceEpoch());
    ui->webSpace->load(m_releaseNotesUrl);
}

void NewVersionAvailable::checkNewVersion_close()
{
    closeMyself();
}

void NewVersionAvailable::goToDownloadPage()
{
    // Closing only hides the window, so the stored link can still be read afterwards. The link is
    // checked again because this is a public slot and can be called while the button is disabled.
    closeMyself();
    const QUrl url = versioncheck::downloadUrl(m_stringForNewVerLink);
    if (!url.isEmpty())
        QDesktopServices::openUrl(url);
}

void NewVersionAvailable::closeMyself()
{
    close();
}
