// Alerts.h: the one way the program shows a modal alert.
//
// An alert has a message (the bold first line), an informative text, a style and buttons; the
// first button is the default one (Return), and a button titled "Cancel" (or the last of two or
// more when none is) answers Escape. It may also offer a "do not ask again" check box.
//
// Alerts::run() shows it through the current sink and returns the user's answer. While no sink is
// set, the standard sink answers: in a program with widgets the message boxes it installs at
// start-up (MessageBoxAlerts.h, library platformwidgets); in one without (the tools, the tests of
// the lower layers) there is none, and an alert is logged as an error and answered with "no
// button". Tests install a RecordingAlertSink, which remembers every alert and answers with a
// button chosen in advance.
//
// Texts are shown as plain text, never as rich text.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <mutex>

namespace platform
{

struct Alert {
    enum Style { Warning, Informational, Critical };

    QString message;
    QString informativeText;
    Style style = Warning;
    QStringList buttons;     // in order; empty means one "OK" button
    QString suppressionText; // non-empty: show a check box with this text, unticked
    QString detailedText;    // non-empty: a longer text the user may unfold (a list of files, say)
};

struct AlertResult {
    int button = -1;         // 0-based index into the buttons (0 = first), -1 when none was chosen
    bool suppressed = false; // the check box was ticked
};

class AlertSink
{
public:
    virtual ~AlertSink() = default;
    virtual AlertResult show(const Alert &alert) = 0; // called on the thread that asked
};

class Alerts
{
public:
    // Shows `alert` through the current sink and returns the answer. Any thread.
    static AlertResult run(const Alert &alert);

    // Replaces the sink (nullptr restores the standard one). The sink is not owned and must stay
    // alive until it is replaced.
    static void setSink(AlertSink *sink);
    // Replaces the standard sink (nullptr: none, alerts are logged). Not owned; it must stay alive
    // until it is replaced. Set once at start-up (installMessageBoxAlerts).
    static void setStandardSink(AlertSink *sink);
};

// A sink for tests: records each alert and answers with `answer` (the first button by default).
class RecordingAlertSink : public AlertSink
{
public:
    AlertResult show(const Alert &alert) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_alerts.append(alert);
        return m_answer;
    }
    void setAnswer(AlertResult answer)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_answer = answer;
    }
    QList<Alert> alerts() const
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_alerts;
    }

private:
    mutable std::mutex m_mutex;
    QList<Alert> m_alerts;
    AlertResult m_answer{0, false};
};

// Installs a recording sink for the life of the object (a test's scope).
class ScopedRecordingAlerts : public RecordingAlertSink
{
public:
    ScopedRecordingAlerts() { Alerts::setSink(this); }
    ~ScopedRecordingAlerts() override { Alerts::setSink(nullptr); }
};

} // namespace platform
