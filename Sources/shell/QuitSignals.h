// QuitSignals.h: SIGTERM and SIGINT end the program through its normal shut-down (the registry,
// the pane widths and "Exit Gracefully" are saved, workers are stopped) instead of killing it.
//
// The signal handler only writes one byte into a pipe (the self-pipe); a QSocketNotifier on the
// GUI thread reads it and emits quitRequested, where any work is allowed. A signal that arrives
// before the notifier exists stays in the pipe and is reported as soon as the event loop runs, so
// main() installs the handlers first thing (install()), before the QApplication. A second signal
// while the shut-down runs changes nothing; the shut-down is already on its way.
//
// Make one object on the GUI thread after the QApplication; it installs the handlers when
// install() has not, and puts the previous ones back when destroyed.
#pragma once

#include <QObject>

class QSocketNotifier;

class QuitSignals : public QObject
{
    Q_OBJECT

public:
    // Installs the handlers and the pipe (once; later calls do nothing). Any time, any thread.
    static bool install();

    explicit QuitSignals(QObject *parent = nullptr);
    ~QuitSignals() override;

    // True when the handlers are installed and reported here.
    bool isActive() const { return m_notifier != nullptr; }

Q_SIGNALS:
    // SIGTERM or SIGINT arrived; `signal` is its number.
    void quitRequested(int signal);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
