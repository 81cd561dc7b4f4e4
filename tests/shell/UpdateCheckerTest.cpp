// Tests of UpdateChecker against a local HTTPS server: what each reply shows, the periodic check's
// settings, a service that is not set up, cancelling, and the release-notes page.
#include "UpdateChecker.h"

#include "Alerts.h"
#include "CheckVersionInProgressWindowController.h"
#include "LocalWebServer.h"
#include "NewVersionAvailable.h"
#include "UserDefaults.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>
#include <QWebEngineView>

#include <gtest/gtest.h>

#include <optional>

using namespace std::chrono_literals;
using versioncheck::CheckType;
using versioncheck::UpdateCheckResult;
using Response = LocalWebServer::Response;

// Takes the place of the browser: records what the program asks the desktop to open.
class OpenedUrls : public QObject
{
    Q_OBJECT

public:
    // One entry per open request, in order and with repeats kept. A fixture belongs to one test,
    // so the list starts empty there; the reply loop also clears it before each case.
    QList<QUrl> urls;

public Q_SLOTS:
    // QDesktopServices finds this slot by the name "open" given to setUrlHandler, so it has to
    // stay a slot taking one QUrl. Renaming it would still compile, but the opened links would no
    // longer be recorded.
    void open(const QUrl &url) { urls.append(url); }
};

namespace
{

// The path of a version request when the service address has no path of its own. With an address
// ending in /pst/ the server sees "/pst" in front of it.
const QString kCheckPath = "/checkversion/dadevodidura_check.php";
// Schemes that must not be opened are caught as well. If the program did hand a file or javascript
// link to the desktop, it would land in OpenedUrls and fail the comparison instead of starting
// something on the test machine.
const QStringList kSchemes = {"https", "http", "file", "javascript"};

// Gives a marker text when the label is missing, so that the comparison fails with a readable
// message rather than through a null pointer.
QString shownText(QWidget *window, const char *label)
{
    auto *l = window->findChild<QLabel *>(label);
    return l ? l->text() : QStringLiteral("<no label>");
}

// Saves what `window` draws as NAME.png in the folder PSTSTRELL_SCREENSHOTS names, if any.
void screenshot(QWidget *window, const QString &name)
{
    // An unset variable reads as an empty string, so normal runs take no pictures. Whether the
    // picture could be saved is not looked at and fails no test.
    if (const QString folder = qEnvironmentVariable("PSTSTRELL_SCREENSHOTS"); !folder.isEmpty())
        window->grab().save(folder + "/" + name + ".png");
}

// Gives each test its own settings file, HTTPS server, checker and recorders. A test picks the
// answer with reply(), starts a check through manualCheck() or periodicCheck(), which run the
// event loop until the result is signalled, and then looks at the windows, settings and requests
// left behind.
class UpdateCheckerTest : public ::testing::Test
{
protected:
    // The settings and the server come first because the checker is built on the settings, which
    // already hold the server's address. A failed ASSERT here makes googletest skip the test body
    // but still run TearDown.
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        m_defaults = std::make_unique<platform::UserDefaults>(m_dir.filePath("defaults.plist"));
        ASSERT_TRUE(m_server.start()) << m_server.error().toStdString();
        // Tests may call this again once the checker exists; the next check then goes to the new
        // address.
        setService(m_server.baseUrl());
        m_checker = std::make_unique<UpdateChecker>(*m_defaults);
        // Fixes the version the replies are compared with, so the expected results do not change
        // with the program's real version.
        m_checker->setRunningVersion("1.9.2");
        for (const QString &scheme : kSchemes)
            QDesktopServices::setUrlHandler(scheme, &m_opened, "open");
    }
    void TearDown() override
    {
        // URL handlers belong to the whole process, while m_opened is destroyed with the fixture,
        // so they have to be removed before it goes.
        for (const QString &scheme : kSchemes)
            QDesktopServices::unsetUrlHandler(scheme);
        // Destroys the checker while the recorders are still alive. Left to the members' reverse
        // order of destruction, m_alerts and m_opened would go before it.
        m_checker.reset();
    }

    void setService(const QString &url) { m_defaults->setString(versioncheck::kUpdateCheckURLKey, url); }
    void reply(const Response &response)
    {
        // The handler keeps its own copy of the response, because it is called long after the
        // caller's temporary is gone. It gives the same answer for whatever path is asked.
        m_server.setHandler([response](const QUrl &) { return response; });
    }
    // The version requests the server has seen.
    QList<QUrl> checkRequests() const
    {
        // The path has to match exactly, so release-notes pages are not counted, and neither is a
        // check under a prefix such as /pst; the test using that prefix reads the server's whole
        // list instead.
        QList<QUrl> result;
        for (const QUrl &url : m_server.requests())
            if (url.path() == kCheckPath)
                result.append(url);
        return result;
    }

    // Runs `start` and waits for the result it leads to.
    std::optional<UpdateCheckResult> await(const std::function<void()> &start)
    {
        // The spy listens before `start` runs, so a result signalled from inside `start` is caught
        // as well as one that arrives through the event loop.
        QSignalSpy finished(m_checker.get(), &UpdateChecker::checkVersionFinished);
        start();
        // QSignalSpy::wait() waits for a further signal, so a result that is already there must be
        // looked for first, or the wait would run its full 30 seconds. A timeout gives nullopt.
        if (finished.isEmpty() && !finished.wait(30000))
            return std::nullopt;
        return finished.first().first().value<UpdateCheckResult>();
    }
    std::optional<UpdateCheckResult> manualCheck()
    {
        return await([this] { m_checker->initiateManualVersionCheck(); });
    }
    // For checks that are due. If the check is refused, the expectation fails at once but the wait
    // still runs to its end, so tests of a refusal call initiatePeriodicVersionCheck() directly.
    std::optional<UpdateCheckResult> periodicCheck()
    {
        return await([this] { EXPECT_TRUE(m_checker->initiatePeriodicVersionCheck()); });
    }

    // Declared first and so destroyed last: the folder outlives m_defaults, whose file lies in it.
    // The X characters are replaced to make the name unique.
    QTemporaryDir m_dir{QString::fromStdString(testing::TempDir()) + "update-XXXXXX"};
    std::unique_ptr<platform::UserDefaults> m_defaults;
    LocalWebServer m_server;
    std::unique_ptr<UpdateChecker> m_checker;
    OpenedUrls m_opened;
    // The recorded alerts add up over a test, so a test that expects one compares the count before
    // and after.
    platform::ScopedRecordingAlerts m_alerts;
};

// Every reply of the service, through the manual check: the progress window's answer, or the
// new-version window with a download button that opens only an https link.
TEST_F(UpdateCheckerTest, ManualCheck_EachReplyShowsItsWindowOrMessageAndNothingElse)
{
    const QByteArray link200 = "https://example.com/" + QByteArray(180, 'a');
    // The text in front of the filler has 24 characters: 6 for "2.0.0|", 17 for the link and 1 for
    // the second separator. That leaves 4072, and the body ends exactly on the limit of 4096
    // bytes.
    const QByteArray filler(4096 - 24, 'x');
    const QByteArray body4096 = "2.0.0|https://e.com/get|" + filler;
    ASSERT_EQ(body4096.size(), 4096);
    const QString unable = "Unable to check version. Please try again later.";
    const QString upToDate = "PST Strell is up to date: 1.9.2";
    struct Case {
        const char *name;
        // The values in braces are the status, the body, the content type, whether the length is
        // announced, and `hang`, which holds the reply back. Without an announced length, the
        // limit has to be noticed while the body is being read.
        Response response;
        // Written as plain numbers, which also pins the values of the enumeration: 1 is up to
        // date, 2 is a newer version, 3 is a failed check.
        int result;
        QString text; // the progress window's text, or the new version's headline
        QString link; // opened by Download; empty: the button is disabled
    } cases[] = {
        {"newer",
         {200, "2.0.0|https://example.com/get"},
         2,
         "New version available: 2.0.0",
         "https://example.com/get"},
        {"newer by number",
         {200, "1.10.0|https://example.com/get"},
         2,
         "New version available: 1.10.0",
         "https://example.com/get"},
        {"same", {200, "1.9.2|https://example.com/get"}, 1, upToDate, {}},
        {"same, longer", {200, "1.9.2.0|https://example.com/get"}, 1, upToDate, {}},
        {"older", {200, "1.0|https://example.com/get"}, 1, upToDate, {}},
        {"garbage", {200, "<html><body>Service unavailable</body></html>"}, 3, unable, {}},
        {"not a version", {200, "latest|https://example.com/get"}, 3, unable, {}},
        {"body of 4096 bytes", {200, body4096}, 2, "New version available: 2.0.0", "https://e.com/get"},
        {"body of 4097 bytes", {200, body4096 + "x"}, 3, unable, {}},
        {"4097 bytes, no length", {200, body4096 + "x", "text/plain", false}, 3, unable, {}},
        {"oversized",
         {200, "2.0.0|https://example.com/get|" + QByteArray(1 << 20, 'x'), "text/plain", false},
         3,
         unable,
         {}},
        {"404", {404, "2.0.0|https://example.com/get"}, 3, unable, {}},
        {"500", {500, "2.0.0|https://example.com/get"}, 3, unable, {}},
        {"203", {203, "2.0.0|https://example.com/get"}, 3, unable, {}}, // only 200 is read
        {"slow", {200, "2.0.0|https://example.com/get", "text/plain", true, true}, 3, unable, {}},
        {"link of 200",
         {200, "2.0.0|" + link200},
         2,
         "New version available: 2.0.0",
         QString::fromLatin1(link200)},
        {"link of 201", {200, "2.0.0|" + link200 + "a"}, 3, unable, {}},
        {"file link", {200, "2.0.0|file:///usr/bin/xterm"}, 2, "New version available: 2.0.0", {}},
        {"javascript link", {200, "2.0.0|javascript:alert(1)"}, 2, "New version available: 2.0.0", {}},
        {"http link", {200, "2.0.0|http://example.com/get"}, 2, "New version available: 2.0.0", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new checker for each case, since a window left by the case before would hold off the
        // next check. The running version belongs to the checker and has to be set again.
        m_checker = std::make_unique<UpdateChecker>(*m_defaults);
        m_checker->setRunningVersion("1.9.2");
        // The held reply can end only by the time limit, so that case gets a short one. The others
        // get 30 seconds so that a slow machine does not turn an answer into a failure.
        m_checker->setRequestTimeout(c.response.hang ? 500ms : 30s);
        m_opened.urls.clear();
        // The server's list grows over all cases, so each case counts from where it started.
        const qsizetype requestsBefore = checkRequests().size();
        reply(c.response);

        const std::optional<UpdateCheckResult> result = manualCheck();
        // Stops the whole test when no result came, because the next lines read through the
        // optional.
        ASSERT_TRUE(result);
        EXPECT_EQ(result->checkResult, c.result);
        // Exactly one request, whatever the answer: a failed check such as the 500 is not tried
        // again.
        EXPECT_EQ(checkRequests().size(), requestsBefore + 1);
        EXPECT_TRUE(m_alerts.alerts().isEmpty());
        EXPECT_FALSE(m_checker->isChecking());

        if (c.result == versioncheck::NewerVersion) {
            // With a newer version the progress window is gone, and the announcement takes its
            // place.
            EXPECT_EQ(m_checker->manualCheckController(), nullptr);
            NewVersionAvailable *window = m_checker->newVersionAvailableController();
            ASSERT_NE(window, nullptr);
            EXPECT_TRUE(window->isVisible());
            EXPECT_EQ(shownText(window, "theNewVersion"), c.text);
            EXPECT_EQ(shownText(window, "theOldVersion"), "(Your current version: 1.9.2)");
            auto *download = window->findChild<QPushButton *>("downloadButton");
            ASSERT_NE(download, nullptr);
            EXPECT_EQ(download->isEnabled(), !c.link.isEmpty());
            window->goToDownloadPage(); // what the button does, also when disabled
            // The window closes even when there is nothing to open. For the file link, the button
            // is disabled, the direct call still closes the window, and the list of opened
            // addresses stays empty.
            EXPECT_FALSE(window->isVisible());
            EXPECT_EQ(m_opened.urls, c.link.isEmpty() ? QList<QUrl>() : QList<QUrl>{QUrl(c.link)});
        } else {
            EXPECT_EQ(m_checker->newVersionAvailableController(), nullptr);
            CheckVersionInProgressWindowController *progress = m_checker->manualCheckController();
            ASSERT_NE(progress, nullptr);
            EXPECT_TRUE(progress->isVisible());
            // The progress window stays up with the answer after the check has ended, until its
            // button is pressed.
            EXPECT_FALSE(progress->checking());
            EXPECT_EQ(shownText(progress, "textField"), c.text);
            // The name holds the result number, so cases with the same result overwrite each
            // other's picture and two remain, one ending in 1 and one in 3.
            screenshot(progress, QStringLiteral("CheckVersionInProgress-%1").arg(c.result));
            auto *button = progress->findChild<QPushButton *>("cancelButton");
            ASSERT_NE(button, nullptr);
            EXPECT_EQ(button->text(), c.result == versioncheck::UpToDate ? "OK" : "Continue");
            button->click();
            // Pressing the button also makes the checker give up its progress window, which is
            // what allows a next check.
            EXPECT_EQ(m_checker->manualCheckController(), nullptr);
            EXPECT_TRUE(m_opened.urls.isEmpty());
        }
    }
}

TEST_F(UpdateCheckerTest, UntrustedCertificate_FailsWithoutAskingTheServer)
{
    LocalWebServer untrusted(LocalWebServer::UntrustedHttps);
    ASSERT_TRUE(untrusted.start()) << untrusted.error().toStdString();
    // The handler offers a newer version, so if the certificate were accepted the result would be
    // NewerVersion and the test would notice.
    untrusted.setHandler([](const QUrl &) { return Response{200, "2.0.0|https://example.com/get"}; });
    setService(untrusted.baseUrl());
    const std::optional<UpdateCheckResult> result = manualCheck();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->checkResult, versioncheck::Failed);
    // The TLS handshake fails before any HTTP is sent, so neither the version nor the system name
    // reaches this server.
    EXPECT_TRUE(untrusted.requests().isEmpty());
    EXPECT_EQ(m_checker->newVersionAvailableController(), nullptr);
}

TEST_F(UpdateCheckerTest, Request_CarriesSystemVersionAndLanguage)
{
    // An address with a path and a closing slash: the check's path has to be added under it,
    // without a double slash.
    setService(m_server.baseUrl() + "/pst/");
    reply({200, "2.1|https://example.com/get"});
    const std::optional<UpdateCheckResult> result = manualCheck();
    ASSERT_TRUE(result);
    ASSERT_EQ(m_server.requests().size(), 1);
    const QUrl request = m_server.requests().first();
    EXPECT_EQ(request.path(), "/pst" + kCheckPath);
    const QUrlQuery query(request);
    // Decoded fully because the system's name usually contains blanks, which travel
    // percent-encoded.
    EXPECT_EQ(query.queryItemValue("target", QUrl::FullyDecoded), QSysInfo::prettyProductName());
    EXPECT_EQ(query.queryItemValue("ver", QUrl::FullyDecoded), "1.9.2");
    EXPECT_EQ(query.queryItemValue("lang", QUrl::FullyDecoded), "en");

    // The release notes come from the same service.
    NewVersionAvailable *window = m_checker->newVersionAvailableController();
    ASSERT_NE(window, nullptr);
    const QUrl notes = window->releaseNotesUrl();
    // The query is cut off before comparing because it holds the current time. The page's name is
    // built from the announced version, here 2.1.
    EXPECT_EQ(notes.adjusted(QUrl::RemoveQuery).toString(),
              m_server.baseUrl() + "/pst/checkversion/en/dadevodidura-changes-2.1.html");
    // The time is in seconds since 1970, with a minute's leeway. A missing query item would read
    // as 0 and fail the comparison below.
    const qint64 asked = QUrlQuery(notes).queryItemValue("query").toLongLong();
    EXPECT_LE(qAbs(asked - QDateTime::currentSecsSinceEpoch()), 60);
}

TEST_F(UpdateCheckerTest, PeriodicCheck_ShowsOnlyANewerVersion)
{
    struct Case {
        const char *name;
        Response response;
        bool windowShown;
    } cases[] = {
        {"newer", {200, "2.0.0|https://example.com/get"}, true},
        {"same", {200, "1.9.2|https://example.com/get"}, false},
        {"garbage", {200, "nonsense"}, false},
        {"404", {404, "2.0.0|https://example.com/get"}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_checker = std::make_unique<UpdateChecker>(*m_defaults);
        m_checker->setRunningVersion("1.9.2");
        // A periodic check stores the time of its attempt. Without this removal the second case
        // would fall within the threshold and be refused.
        m_defaults->removeObjectForKey(versioncheck::kUpdateCheckLastKey);
        reply(c.response);
        const std::optional<UpdateCheckResult> result = periodicCheck();
        ASSERT_TRUE(result);
        EXPECT_EQ(result->checkType, CheckType::Periodic);
        EXPECT_EQ(m_checker->manualCheckController(), nullptr);
        EXPECT_TRUE(m_alerts.alerts().isEmpty());
        NewVersionAvailable *window = m_checker->newVersionAvailableController();
        // A window that was never made and one that is hidden both count as not shown.
        EXPECT_EQ(window != nullptr && window->isVisible(), c.windowShown);
    }
}

TEST_F(UpdateCheckerTest, PeriodicCheck_FollowsLastAttemptThresholdAndDisabled)
{
    // The answer is "up to date" throughout, so no window comes up that would hold off the next
    // case, and one checker can serve the whole loop.
    reply({200, "1.9.2|https://example.com/get"});
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    struct Case {
        const char *name;
        // An empty value means that the key is absent from the settings. Both are seconds: 100
        // seconds since the last attempt is too early for a threshold of 86400 but late enough for
        // one of 60.
        std::optional<qint64> last, threshold;
        bool disabled;
        bool checks;
    } cases[] = {
        {"first launch", std::nullopt, std::nullopt, false, true},
        {"within the threshold", now - 100, 86400, false, false},
        {"threshold passed", now - 86401, 86400, false, true},
        {"own threshold passed", now - 100, 60, false, true},
        {"threshold missing", now - 100, std::nullopt, false, false}, // 86400 is stored and applies
        {"last attempt in the future", now + 10 * 86400, 86400, false, true},
        {"disabled", std::nullopt, 86400, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have stored either key, so both are removed before this case writes
        // its own.
        for (const char *key : {versioncheck::kUpdateCheckLastKey, versioncheck::kUpdateCheckThresholdKey})
            m_defaults->removeObjectForKey(key);
        if (c.last)
            m_defaults->setInteger(versioncheck::kUpdateCheckLastKey, *c.last);
        if (c.threshold)
            m_defaults->setInteger(versioncheck::kUpdateCheckThresholdKey, *c.threshold);
        m_defaults->setBool(versioncheck::kUpdateCheckDisabledKey, c.disabled);
        const qsizetype requestsBefore = checkRequests().size();

        if (c.checks) {
            ASSERT_TRUE(periodicCheck());
            EXPECT_LE(qAbs(m_defaults->integerForKey(versioncheck::kUpdateCheckLastKey) - now), 60);
        } else {
            EXPECT_FALSE(m_checker->initiatePeriodicVersionCheck());
            // A refused check leaves the last attempt as it was, and absent if it was absent.
            // Moving it forward would put off the next due check on each refusal.
            EXPECT_EQ(m_defaults->objectForKey(versioncheck::kUpdateCheckLastKey),
                      c.last ? QVariant(*c.last) : QVariant());
        }
        EXPECT_EQ(checkRequests().size(), requestsBefore + (c.checks ? 1 : 0));
        // Holds for refused checks too: in the case "threshold missing" the check does not run,
        // yet 86400 is in the settings afterwards.
        EXPECT_EQ(m_defaults->integerForKey(versioncheck::kUpdateCheckThresholdKey),
                  c.threshold.value_or(86400));
        // What was stored is on disk.
        platform::UserDefaults reread(m_defaults->filePath());
        EXPECT_EQ(reread.integerForKey(versioncheck::kUpdateCheckThresholdKey), c.threshold.value_or(86400));
    }

    // Disabled keeps the menu's check working, and the menu's check touches no setting.
    const QVariantMap before = m_defaults->dictionaryRepresentation();
    // The last case of the loop left the check disabled, and that setting still holds here.
    const std::optional<UpdateCheckResult> manual = manualCheck();
    ASSERT_TRUE(manual);
    EXPECT_EQ(manual->checkResult, versioncheck::UpToDate);
    // Compares the whole map, so a manual check that stored its time, and so delayed the periodic
    // one, would be noticed.
    EXPECT_EQ(m_defaults->dictionaryRepresentation(), before);
}

TEST_F(UpdateCheckerTest, ServiceNotSetUp_NoRequestAndTheMenuSaysSo)
{
    reply({200, "2.0.0|https://example.com/get"});
    // One address for each reason to refuse: nothing set, plain http to another host, a scheme
    // other than http or https, and plain http to a name instead of a loopback address.
    for (const QString &service : {QString(), QString("http://example.com"), QString("ftp://127.0.0.1/"),
                                   QString("http://localhost:1")}) {
        SCOPED_TRACE(service.toStdString());
        // Both keys are removed so that their absence after the refusal shows that nothing was
        // stored. This differs from a check refused for being too early, which does store the
        // default threshold.
        m_defaults->removeObjectForKey(versioncheck::kUpdateCheckThresholdKey);
        m_defaults->removeObjectForKey(versioncheck::kUpdateCheckLastKey);
        setService(service);
        const qsizetype alertsBefore = m_alerts.alerts().size();

        EXPECT_FALSE(m_checker->initiatePeriodicVersionCheck());
        EXPECT_FALSE(m_defaults->contains(versioncheck::kUpdateCheckThresholdKey));
        EXPECT_FALSE(m_defaults->contains(versioncheck::kUpdateCheckLastKey));

        m_checker->manualCheckForUpgrades();
        // Must hold before last() is called, which needs a list that is not empty.
        ASSERT_EQ(m_alerts.alerts().size(), alertsBefore + 1);
        EXPECT_EQ(m_alerts.alerts().last().message, "Update checks are not set up");
        EXPECT_EQ(m_checker->manualCheckController(), nullptr);
        EXPECT_FALSE(m_checker->isChecking());
    }
    // Lets work queued by the calls above run, so that a request sent late would still have its
    // chance to show up.
    QCoreApplication::processEvents();
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(UpdateCheckerTest, CancelledManualCheck_ShowsNothingWhenTheReplyArrives)
{
    // The last value holds the reply back until releaseHeld(), which keeps the check open for as
    // long as the test needs.
    reply({200, "2.0.0|https://example.com/get", "text/plain", true, true});
    QSignalSpy finished(m_checker.get(), &UpdateChecker::checkVersionFinished);
    QSignalSpy received(&m_server, &LocalWebServer::requestReceived);
    m_checker->initiateManualVersionCheck();
    ASSERT_NE(m_checker->manualCheckController(), nullptr);
    EXPECT_TRUE(m_checker->manualCheckController()->checking());
    // Waits until the server has the request, so that the cancelling below hits a check under way
    // and not one still to be sent.
    ASSERT_TRUE(received.wait(30000));

    auto *cancel = m_checker->manualCheckController()->findChild<QPushButton *>("cancelButton");
    ASSERT_NE(cancel, nullptr);
    EXPECT_EQ(cancel->text(), "Cancel");
    screenshot(m_checker->manualCheckController(), "CheckVersionInProgress-checking");
    cancel->click();
    EXPECT_EQ(m_checker->manualCheckController(), nullptr);
    EXPECT_FALSE(m_checker->isChecking());
    // The late answer announces a newer version, so a cancelled check that still listened would
    // open the new-version window and be caught below.
    m_server.releaseHeld({200, "2.0.0|https://example.com/get"});

    // A later check's answer comes after anything the first one could still bring.
    reply({200, "1.9.2|https://example.com/get"});
    const std::optional<UpdateCheckResult> second = manualCheck();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->checkResult, versioncheck::UpToDate);
    // This spy has listened since before the first check, so the one signal is the second check's:
    // cancelling signals no result.
    EXPECT_EQ(finished.size(), 1);
    EXPECT_EQ(m_checker->newVersionAvailableController(), nullptr);
}

TEST_F(UpdateCheckerTest, ChecksAreRefusedWhileAWindowIsUp)
{
    // The progress window of a manual check holds off both checks.
    reply({200, "1.9.2|https://example.com/get"});
    // Nobody presses the button, so the progress window stays up with its answer and is the window
    // that blocks the next calls.
    ASSERT_TRUE(manualCheck());
    ASSERT_NE(m_checker->manualCheckController(), nullptr);
    EXPECT_FALSE(m_checker->initiatePeriodicVersionCheck());
    CheckVersionInProgressWindowController *progress = m_checker->manualCheckController();
    m_checker->initiateManualVersionCheck();
    // The same window is still there and no check is running: the second call neither replaced it
    // nor started a request.
    EXPECT_EQ(m_checker->manualCheckController(), progress);
    EXPECT_FALSE(m_checker->isChecking());
    progress->cancelUpdate();

    // So does a visible new-version window; once it is closed, it is shown again with the newest
    // announcement.
    reply({200, "2.0|https://example.com/get"});
    // This check is due because no last attempt is stored: the manual check stores none, and
    // neither did the refused periodic one.
    ASSERT_TRUE(periodicCheck());
    NewVersionAvailable *window = m_checker->newVersionAvailableController();
    ASSERT_TRUE(window && window->isVisible());
    EXPECT_FALSE(m_checker->initiatePeriodicVersionCheck());
    m_checker->initiateManualVersionCheck();
    EXPECT_EQ(m_checker->manualCheckController(), nullptr);
    // Two requests so far, the first manual check and the one periodic check; the refused calls
    // sent none.
    EXPECT_EQ(checkRequests().size(), 2);

    window->checkNewVersion_close();
    reply({200, "2.1|https://example.com/get2"});
    const std::optional<UpdateCheckResult> newest = manualCheck();
    ASSERT_TRUE(newest);
    // Closing only hides the window. The checker keeps the object and fills it with the new
    // version and link, so the pointer taken earlier is still good here.
    EXPECT_EQ(m_checker->newVersionAvailableController(), window);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(shownText(window, "theNewVersion"), "New version available: 2.1");
    EXPECT_EQ(window->stringForNewVerLink(), "https://example.com/get2");
}

// The release notes over plain http to this machine (the one place it is allowed), so that the web
// engine, which does not share the test's trusted certificate, can load them.
TEST_F(UpdateCheckerTest, ReleaseNotes_NoScriptsAndLinksOpenInTheBrowser)
{
    LocalWebServer plain(LocalWebServer::Http);
    ASSERT_TRUE(plain.start()) << plain.error().toStdString();
    setService(plain.baseUrl());
    plain.setHandler([](const QUrl &target) -> Response {
        // The same server answers the version request and delivers the page, as the notes' address
        // is built from the service address.
        if (target.path() == kCheckPath)
            return {200, "2.0.0|https://example.com/get"};
        // The script would change the title to "script ran", so the title read after loading tells
        // whether scripts are off. The link is a block at the top of the page, which gives the
        // click below a known target.
        return {200,
                "<html><head><title>Notes</title><script>document.title = 'script ran';</script></head>"
                "<body style='margin:0;font-family:sans-serif'>"
                "<a href='https://example.com/more' style='display:block;padding:12px;height:40px'>"
                "What is new in PST Strell 2.0.0</a>"
                "<ul><li>Faster search in large files</li><li>Calendar printing</li></ul></body></html>",
                "text/html; charset=utf-8"};
    });
    const std::optional<UpdateCheckResult> result = periodicCheck();
    ASSERT_TRUE(result);
    ASSERT_EQ(result->checkResult, versioncheck::NewerVersion);
    NewVersionAvailable *window = m_checker->newVersionAvailableController();
    ASSERT_NE(window, nullptr);
    auto *view = window->findChild<QWebEngineView *>("webSpace");
    ASSERT_NE(view, nullptr);
    // No events run between the result and this line, so the spy is in place before the wait turns
    // the event loop.
    QSignalSpy loaded(view, &QWebEngineView::loadFinished);
    ASSERT_TRUE(loaded.wait(60000));
    EXPECT_TRUE(loaded.first().first().toBool());
    EXPECT_EQ(view->title(), "Notes");
    EXPECT_EQ(plain.requests().last().path(), "/checkversion/en/dadevodidura-changes-2.0.0.html");

    screenshot(window, "NewVersionAvailable");

    // The page may take input a little after it has loaded (its renderer lays it out first), so the
    // click is repeated, slowly, until it lands.
    QElapsedTimer sinceClick;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // Clicks at once the first time, when the timer is not yet started, then again after
            // more than 300 ms without an opened address.
            if (m_opened.urls.isEmpty() && (!sinceClick.isValid() || sinceClick.elapsed() > 300)) {
                // The web view passes input to an inner widget, its focus proxy, so the click has
                // to go there. The link is 64 pixels high from the top edge, 40 plus twice 12 of
                // padding, so y = 25 lies within it.
                QTest::mouseClick(view->focusProxy(), Qt::LeftButton, {}, QPoint(40, 25)); // on the link
                sinceClick.start();
            }
            return !m_opened.urls.isEmpty();
        },
        60000));
    for (const QUrl &url : m_opened.urls) // a slow machine may have taken two clicks
        EXPECT_EQ(url, QUrl("https://example.com/more"));
    // The click must not have led the view itself away from the notes.
    EXPECT_EQ(view->url(), window->releaseNotesUrl());
}

} // namespace

#include "UpdateCheckerTest.moc"
