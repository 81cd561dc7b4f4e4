// ObservationHelpers.cpp: removing a possibly absent observation.
#include "ObservationHelpers.h"

#include "Log.h"

#include <QMetaMethod>
#include <QMetaProperty>
#include <QObject>

namespace helpers
{

namespace
{

// Ends a property watch by looking up the property's notify signal by name and disconnecting it
// from the observer; each way of finding nothing falls through to one log line. The describe
// helper renders either object for that line, null included, as class name, hexadecimal address
// and, when set, object name.
QString describe(const QObject *o)
{
    if (!o)
        return QStringLiteral("(null)");
    const QString name = o->objectName();
    return QStringLiteral("<%1: 0x%2%3>")
        .arg(QLatin1String(o->metaObject()->className()))
        .arg(quintptr(o), 0, 16)
        .arg(name.isEmpty() ? QString() : QStringLiteral(" \"%1\"").arg(name));
}

} // namespace

bool removePossibleObserver(QObject *receiver, QObject *observer, const char *keyPath)
{
    bool removed = false;
    if (receiver && observer && keyPath) {
        const QMetaObject *meta = receiver->metaObject();
        const int index = meta->indexOfProperty(keyPath);
        if (index >= 0) {
            const QMetaMethod signal = meta->property(index).notifySignal();
            if (signal.isValid())
                removed = QObject::disconnect(receiver, signal, observer, QMetaMethod());
        }
    }
    if (!removed)
        platform::Log().error(
            QStringLiteral("%1 is not observing %2 in %3")
                .arg(describe(observer), QLatin1String(keyPath ? keyPath : "(null)"), describe(receiver)));
    return removed;
}

} // namespace helpers
