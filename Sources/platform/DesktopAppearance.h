// DesktopAppearance.h: whether the desktop prefers light or dark windows.
//
// The desktop publishes its preference through the freedesktop settings portal: the setting
// "color-scheme" of the namespace "org.freedesktop.appearance" (0 no preference, 1 prefer dark,
// 2 prefer light), read with org.freedesktop.portal.Settings.ReadOne (Read on older portals) on the
// session bus, and announced again by the portal's SettingChanged signal. Without a session bus or
// a portal the answer stays "no preference", which the program shows as light.
//
// The portal is asked asynchronously, so that a missing or slow portal never holds up the GUI
// thread; colorSchemeChanged tells when its answer (or a later change) arrives.
//
// GUI thread only.
#pragma once

#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace platform
{

class DesktopAppearance : public QObject
{
    Q_OBJECT

public:
    enum class ColorScheme { NoPreference = 0, PreferDark = 1, PreferLight = 2 };

    // The one instance, made on first use.
    static DesktopAppearance &instance();

    // The last known preference: NoPreference until the portal has answered.
    ColorScheme colorScheme() const { return m_scheme; }
    bool prefersDark() const { return m_scheme == ColorScheme::PreferDark; }

    // Asks the portal and starts following its changes. Only the first call does anything.
    void start();
    // Whether start() reached a session bus and is told of the portal's changes.
    bool followsChanges() const { return m_following; }

    // The preference in a portal reply: a number 0 to 2, also when wrapped in D-Bus variants (Read
    // wraps it twice); NoPreference for anything else.
    static ColorScheme colorSchemeFromValue(const QVariant &value);

    // Sets the preference as if the portal had said so, and stops listening to the portal (tests).
    void setColorSchemeForTesting(ColorScheme scheme)
    {
        m_started = true;
        m_fixed = true;
        setColorScheme(scheme);
    }

Q_SIGNALS:
    void colorSchemeChanged(platform::DesktopAppearance::ColorScheme scheme);

private Q_SLOTS:
    // The portal's SettingChanged(namespace, key, value).
    void settingChanged(const QString &nameSpace, const QString &key, const QDBusVariant &value);

private:
    DesktopAppearance() = default;
    void read(const QString &method);
    void setColorScheme(ColorScheme scheme);

    ColorScheme m_scheme = ColorScheme::NoPreference;
    bool m_started = false;
    bool m_following = false;
    bool m_fixed = false; // set for tests: the portal's answers are ignored
};

} // namespace platform
