// DesktopAppearance.cpp: the colour-scheme setting of the freedesktop settings portal.
#include "DesktopAppearance.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>

namespace platform
{

namespace
{

// These names serve both the subscription in start() and the calls in read(); settingChanged()
// also matches signals against kNamespace and kKey, so the two paths must keep using the same
// values.
const char kService[] = "org.freedesktop.portal.Desktop";
const char kPath[] = "/org/freedesktop/portal/desktop";
const char kInterface[] = "org.freedesktop.portal.Settings";
const char kNamespace[] = "org.freedesktop.appearance";
const char kKey[] = "color-scheme";
constexpr int kTimeoutMs = 3000;

} // namespace

DesktopAppearance &DesktopAppearance::instance()
{
    // Never deleted, so no QObject destructor runs during static destruction, when the application
    // object may already be gone.
    static DesktopAppearance *shared = new DesktopAppearance;
    return *shared;
}

DesktopAppearance::ColorScheme DesktopAppearance::colorSchemeFromValue(const QVariant &value)
{
    // Each pass strips one wrapper: a variant holding a variant holding 1 takes two passes, and
    // the third stops at the plain number. Wrapping deeper than four levels leaves a non-number,
    // which gives NoPreference.
    QVariant v = value;
    // Read answers a variant holding a variant; ReadOne answers the variant itself.
    for (int depth = 0; depth < 4; ++depth) {
        if (v.userType() == qMetaTypeId<QDBusVariant>())
            v = v.value<QDBusVariant>().variant();
        else if (v.userType() == qMetaTypeId<QDBusArgument>()) {
            const QDBusArgument arg = v.value<QDBusArgument>();
            if (arg.currentType() != QDBusArgument::VariantType)
                break;
            v = qdbus_cast<QDBusVariant>(arg).variant();
        } else
            break;
    }
    bool ok = false;
    const uint n = v.toUInt(&ok);
    const int type = v.typeId();
    // The type is checked as well as the conversion, because toUInt() would also accept the string
    // "1" or the boolean true.
    const bool isNumber = type == QMetaType::UInt || type == QMetaType::Int || type == QMetaType::UShort ||
                          type == QMetaType::Short || type == QMetaType::UChar ||
                          type == QMetaType::ULongLong || type == QMetaType::LongLong;
    if (!isNumber || !ok || n > 2)
        return ColorScheme::NoPreference;
    return ColorScheme(n);
}

void DesktopAppearance::start()
{
    if (m_started)
        return;
    // Set before the bus is checked, so a failed connection is not tried again by later calls.
    m_started = true;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    // The D-Bus connection names its receiving slot by signature; there is no typed form. It finds
    // the slot's argument types by their names, which only types registered by name have: without
    // QDBusVariant among them the connection is refused.
    qRegisterMetaType<QDBusVariant>();
    // Subscribing comes before reading, so a change made while the first answer is under way is
    // still announced to settingChanged().
    m_following = bus.connect(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                              QString::fromLatin1(kInterface), QStringLiteral("SettingChanged"), this,
                              SLOT(settingChanged(QString, QString, QDBusVariant)));
    read(QStringLiteral("ReadOne"));
}

void DesktopAppearance::read(const QString &method)
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kInterface), method);
    call << QString::fromLatin1(kNamespace) << QString::fromLatin1(kKey);
    auto *watcher =
        new QDBusPendingCallWatcher(QDBusConnection::sessionBus().asyncCall(call, kTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, method](QDBusPendingCallWatcher *w) {
        // The watcher is still emitting its signal here, so it must not be deleted directly.
        w->deleteLater();
        const QDBusMessage reply = w->reply();
        // Other errors, a timeout among them, leave the scheme as it was. The fallback happens at
        // most once, since a failing Read does not match the test for ReadOne.
        if (reply.type() == QDBusMessage::ErrorMessage) {
            // Portals before version 2 of the settings interface have only Read.
            if (method == u"ReadOne" && reply.errorName() == u"org.freedesktop.DBus.Error.UnknownMethod")
                read(QStringLiteral("Read"));
            return;
        }
        // m_fixed is tested when the reply arrives, since a test may have set the scheme after the
        // call went out.
        if (!reply.arguments().isEmpty() && !m_fixed)
            setColorScheme(colorSchemeFromValue(reply.arguments().constFirst()));
    });
}

void DesktopAppearance::settingChanged(const QString &nameSpace, const QString &key,
                                       const QDBusVariant &value)
{
    // The signal is announced for other settings too, hence the filter.
    if (!m_fixed && nameSpace == QLatin1String(kNamespace) && key == QLatin1String(kKey))
        setColorScheme(colorSchemeFromValue(value.variant()));
}

void DesktopAppearance::setColorScheme(ColorScheme scheme)
{
    if (scheme == m_scheme)
        return;
    // Stored before the signal is emitted, so receivers that call colorScheme() or prefersDark()
    // see the new value.
    m_scheme = scheme;
    emit colorSchemeChanged(scheme);
}

} // namespace platform
