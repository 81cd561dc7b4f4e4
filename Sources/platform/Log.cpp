// Log.cpp: syslog(3) behind platform::Log, with a replaceable sink for tests.
#include "Log.h"

#include "Bundle.h"

#include <mutex>
#include <syslog.h>

namespace platform
{

namespace
{

std::mutex gSinkMutex; // guards gSink and gOpened
Log::Sink gSink;
bool gOpened = false;

// syslog keeps the ident pointer: the bundle identifier is a constant of the program, so it lives
// as long as the process.
const char *const kIdent = platform::kBundleIdentifier;

int priorityOf(Log::Level level)
{
    switch (level) {
    case Log::Debug:
        return LOG_DEBUG;
    case Log::Info:
        return LOG_INFO;
    case Log::Error:
        return LOG_ERR;
    case Log::Fault:
        return LOG_CRIT;
    }
    return LOG_INFO;
}

} // namespace

void Log::write(Level level, const QString &category, const QString &message)
{
    Sink sink;
    {
        std::lock_guard<std::mutex> lock(gSinkMutex);
        sink = gSink;
        if (!sink && !gOpened) {
            openlog(kIdent, LOG_PID, LOG_USER);
            gOpened = true;
        }
    }
    if (sink) {
        sink(level, category, message);
        return;
    }
    const QByteArray line = QStringLiteral("[%1] %2").arg(category, message).toUtf8();
    // The text is passed as an argument, never as the format: it may hold '%'.
    syslog(priorityOf(level), "%s", line.constData());
}

void Log::setSinkForTesting(Sink sink)
{
    std::lock_guard<std::mutex> lock(gSinkMutex);
    gSink = std::move(sink);
}

} // namespace platform
