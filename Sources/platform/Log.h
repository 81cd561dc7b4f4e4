// Log.h: the program's diagnostic log. Lines go to syslog(3) under the bundle identifier
// "com.veltrane.pststrell", each prefixed with its category in brackets ("[PstAPI] ..."), so they
// can be read with `journalctl -t com.veltrane.pststrell`. Nothing here writes to standard output;
// callers that must print a line there do so themselves.
//
// Tests may capture the lines instead (setSinkForTesting); while a sink is set nothing reaches
// syslog. Every function may be called from any thread.
#pragma once

#include <QString>

#include <functional>

namespace platform
{

class Log
{
public:
    enum Level { Debug, Info, Error, Fault }; // syslog LOG_DEBUG, LOG_INFO, LOG_ERR, LOG_CRIT

    static constexpr const char *kDefaultCategory = "PstAPI";

    explicit Log(const QString &category = QString::fromLatin1(kDefaultCategory)) : m_category(category) {}

    void debug(const QString &message) const { write(Debug, m_category, message); }
    void info(const QString &message) const { write(Info, m_category, message); }
    void error(const QString &message) const { write(Error, m_category, message); }
    void fault(const QString &message) const { write(Fault, m_category, message); }

    // Writes one line. Line breaks inside `message` are kept; syslog takes it as one record.
    static void write(Level level, const QString &category, const QString &message);

    // Replaces syslog by `sink` (an empty function restores syslog). For tests.
    using Sink = std::function<void(Level level, const QString &category, const QString &message)>;
    static void setSinkForTesting(Sink sink);

private:
    QString m_category;
};

} // namespace platform
