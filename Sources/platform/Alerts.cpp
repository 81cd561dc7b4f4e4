// Alerts.cpp: the replaceable current sink and the standard sink behind it.
#include "Alerts.h"

#include "Log.h"

#include <atomic>

namespace platform
{

namespace
{

std::atomic<AlertSink *> gStandardSink{nullptr}; // nullptr: alerts are logged, not shown
std::atomic<AlertSink *> gSink{nullptr};         // nullptr: the standard sink

} // namespace

AlertResult Alerts::run(const Alert &alert)
{
    if (AlertSink *sink = gSink.load())
        return sink->show(alert);
    if (AlertSink *sink = gStandardSink.load())
        return sink->show(alert);
    Log().error(
        QStringLiteral("alert without a window system: %1 %2").arg(alert.message, alert.informativeText));
    return AlertResult();
}

void Alerts::setSink(AlertSink *sink)
{
    gSink.store(sink);
}

void Alerts::setStandardSink(AlertSink *sink)
{
    gStandardSink.store(sink);
}

} // namespace platform
