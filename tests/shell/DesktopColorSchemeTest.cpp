// DesktopColorSchemeTest.cpp: the application following the desktop's colour scheme while it runs.
// A session bus of its own (dbus-daemon in the program's temporary folder) carries a stand-in for
// the desktop's settings portal, which answers the application's first question and then announces
// changes with its SettingChanged signal, as a desktop does when the user switches its scheme.
#include "ApplicationHarness.h"
#include "DesktopAppearance.h"
#include "MainContentController.h"
#include "OutlineTesting.h"
#include "PSTPreferencesController.h"
#include "ShellFixtures.h"
#include "SystemLook.h"
#include "WidgetTesting.h"

#include <QAction>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>
#include <string>

using outlinetesting::content;
using qtsupport::waitFor;

namespace
{

const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Settings";

// The portal's settings object: ReadOne and Read answer the colour scheme it holds (Read wrapping
// it once more, as real portals do); every other call is refused as unknown.
class PortalSettings : public QDBusVirtualObject
{
public:
    uint scheme = 2; // prefer light

    QString introspect(const QString &) const override { return QString(); }
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override
    {
        if (message.interface() != QLatin1String(kInterface))
            return false;
        const QVariant value = QVariant::fromValue(QDBusVariant(scheme));
        if (message.member() == u"ReadOne")
            connection.send(message.createReply(value));
        else if (message.member() == u"Read")
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
        else
            connection.send(message.createErrorReply(
                QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), message.member()));
        return true;
    }
};

// A private session bus, and the portal on it under its well-known name. The application's own
// connection to the session bus, made at its first use, finds this bus through
// DBUS_SESSION_BUS_ADDRESS.
class PrivateSessionBus
{
public:
    ~PrivateSessionBus()
    {
        if (m_portalConnected) {
            QDBusConnection portal(QStringLiteral("portal"));
            portal.unregisterObject(QString::fromLatin1(kPath));
            portal.unregisterService(QString::fromLatin1(kService));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
        m_daemon.kill();
        m_daemon.waitForFinished();
    }

    // Starts the bus and puts the portal on it; the reason when that fails.
    QString start()
    {
        const QString program = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (program.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        const QString folder = ApplicationHarness::freshPath(QStringLiteral("bus"));
        if (!QDir().mkpath(folder))
            return QStringLiteral("no folder for the bus");
        m_daemon.start(
            program, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--address=unix:dir=") + folder, QStringLiteral("--print-address=1")});
        if (!m_daemon.waitForStarted(10000))
            return QStringLiteral("dbus-daemon did not start");
        QByteArray address;
        while (!address.contains('\n') && m_daemon.waitForReadyRead(10000))
            address += m_daemon.readAllStandardOutput();
        address = address.trimmed();
        if (address.isEmpty())
            return QStringLiteral("dbus-daemon named no address: ") +
                   QString::fromLocal8Bit(m_daemon.readAllStandardError());
        qputenv("DBUS_SESSION_BUS_ADDRESS", address);
        QDBusConnection portal =
            QDBusConnection::connectToBus(QString::fromLatin1(address), QStringLiteral("portal"));
        if (!portal.isConnected())
            return QStringLiteral("the portal could not connect: ") + portal.lastError().message();
        if (!portal.registerVirtualObject(QString::fromLatin1(kPath), &settings) ||
            !portal.registerService(QString::fromLatin1(kService)))
            return QStringLiteral("the portal could not take its name");
        m_portalConnected = true;
        return QString();
    }

    // The portal announces a setting of the namespace "org.freedesktop.appearance".
    void announce(const QString &key, uint value)
    {
        if (key == u"color-scheme")
            settings.scheme = value;
        QDBusMessage signal = QDBusMessage::createSignal(
            QString::fromLatin1(kPath), QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"));
        signal << QStringLiteral("org.freedesktop.appearance") << key
               << QVariant::fromValue(QDBusVariant(value));
        QDBusConnection(QStringLiteral("portal")).send(signal);
    }

    PortalSettings settings;

private:
    QProcess m_daemon;
    bool m_portalConnected = false;
};

bool looksDark(const QWidget *widget)
{
    return helpers::isDarkPalette(widget->palette());
}

} // namespace

// Following the system (the interface mode as a new user has it), the running application takes
// the desktop's dark scheme from the portal's first answer, then turns light and dark again at
// each change the portal announces: the main window, its outline and its item list, while the
// content keeps its own mode. A change of another setting of the namespace is passed over. The View
// menu's interface item names, each time, the other appearance than the one shown, and does what
// it says: once chosen, the interface keeps the chosen appearance whatever the desktop announces.
TEST(DesktopColorScheme, RunningApplicationFollowsEachChange)
{
    PrivateSessionBus bus;
    if (const QString failed = bus.start(); !failed.isEmpty())
        GTEST_SKIP() << failed.toStdString() << " (scripts/install-deps installs dbus-daemon)";
    bus.settings.scheme = 1; // prefer dark, from the first answer on

    ApplicationHarness app;
    const QString path = shellfixtures::writeStore(QStringLiteral("Scheme"));
    ASSERT_FALSE(path.isEmpty());
    ASSERT_TRUE(app.launch({path}));
    MainContentController *c = content(app);
    ASSERT_TRUE(c);
    ASSERT_TRUE(outlinetesting::selectFolder(c, QStringLiteral("Inbox")));
    PSTPreferencesController *prefs = PSTPreferencesController::sharedController();
    ASSERT_NE(prefs->interfaceMode(), 2);
    ASSERT_NE(prefs->interfaceMode(), 3);
    ASSERT_TRUE(waitFor([] {
        return platform::DesktopAppearance::instance().colorScheme() ==
               platform::DesktopAppearance::ColorScheme::PreferDark;
    }));
    EXPECT_TRUE(platform::DesktopAppearance::instance().followsChanges());

    QWidget *window = app.mainWindow();
    QWidget *const interfaceWidgets[] = {window, c->outlineView(), c->itemsTableView()};
    QAction *item = app.action(QStringLiteral("switchInterfaceMode"));
    ASSERT_TRUE(item);
    const std::string toLight = "Switch to Light Interface", toDark = "Switch to Dark Interface";
    auto interfaceIs = [&](bool dark) {
        for (QWidget *w : interfaceWidgets)
            if (looksDark(w) != dark)
                return false;
        return true;
    };
    EXPECT_TRUE(waitFor([&] { return interfaceIs(true); }));
    EXPECT_EQ(item->text().toStdString(), toLight);
    ApplicationHarness::screenshot(window, QStringLiteral("desktop-scheme-dark-at-start"));

    // Each step: what the portal announces (key and value, in order), the preferences the
    // application takes from it (in order: an announcement it must pass over would show here
    // before the last one), and the interface afterwards.
    using Scheme = platform::DesktopAppearance::ColorScheme;
    struct Step {
        const char *what;
        QList<std::pair<const char *, uint>> said;
        QList<Scheme> taken;
        bool dark;
    } const steps[] = {
        {"the desktop turns light", {{"color-scheme", 2}}, {Scheme::PreferLight}, false},
        {"the desktop turns dark", {{"color-scheme", 1}}, {Scheme::PreferDark}, true},
        {"another setting, then no preference",
         {{"accent-color", 2}, {"color-scheme", 0}},
         {Scheme::NoPreference},
         false},
        {"the desktop turns dark again", {{"color-scheme", 1}}, {Scheme::PreferDark}, true},
    };
    QSignalSpy taken(&platform::DesktopAppearance::instance(),
                     &platform::DesktopAppearance::colorSchemeChanged);
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        taken.clear();
        for (const auto &[key, value] : step.said)
            bus.announce(QString::fromLatin1(key), value);
        EXPECT_TRUE(waitFor([&] { return taken.size() >= step.taken.size(); }, 20000));
        QList<Scheme> seen;
        for (const QList<QVariant> &arguments : std::as_const(taken))
            seen << arguments.at(0).value<Scheme>();
        EXPECT_EQ(seen, step.taken);
        EXPECT_TRUE(waitFor([&] { return interfaceIs(step.dark); }, 20000));
        EXPECT_EQ(item->text().toStdString(), step.dark ? toLight : toDark);
        // The content keeps its own mode (original: light) whatever the interface shows.
        EXPECT_FALSE(helpers::isDarkPalette(PSTPreferencesController::contentPalette()));
        ApplicationHarness::screenshot(window, QStringLiteral("desktop-scheme-") +
                                                   QString::fromLatin1(step.what).replace(u' ', u'-'));
    }

    // The desktop is dark: the item turns the interface light, and a later change of the desktop
    // leaves it so; chosen again, it turns the interface dark.
    item->trigger();
    EXPECT_EQ(prefs->interfaceMode(), 2);
    EXPECT_TRUE(waitFor([&] { return interfaceIs(false); }));
    EXPECT_EQ(item->text().toStdString(), toDark);
    taken.clear();
    bus.announce(QStringLiteral("color-scheme"), 2);
    bus.announce(QStringLiteral("color-scheme"), 1);
    EXPECT_TRUE(waitFor([&] { return taken.size() >= 2; }, 20000));
    EXPECT_TRUE(interfaceIs(false));
    EXPECT_EQ(item->text().toStdString(), toDark);
    item->trigger();
    EXPECT_EQ(prefs->interfaceMode(), 3);
    EXPECT_TRUE(waitFor([&] { return interfaceIs(true); }));
    EXPECT_EQ(item->text().toStdString(), toLight);
    ASSERT_TRUE(app.quit());
}
