// ApplicationSession.h: what main() does once the QApplication exists, as one object that the
// test harness makes too: claim the single instance (or hand the files to the running one), make
// the application delegate, run its launch sequence with the given files, connect the later
// starts and the quit signals to it.
//
//   ApplicationSession session;
//   switch (session.start(arguments)) {
//   case ApplicationSession::Outcome::HandedOver: return 0;   // another instance took them
//   case ApplicationSession::Outcome::Failed: return 1;
//   case ApplicationSession::Outcome::Running: return app.exec();
//   }
//
// GUI thread only.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class AppDelegate;
class QuitSignals;
class SingleInstance;

class ApplicationSession : public QObject
{
    Q_OBJECT

public:
    struct Options {
        bool singleInstance = true;        // claim the single instance (a test may run without)
        QString runtimeFolder;             // its lock and socket folder; empty: the user's runtime folder
        bool quitSignals = true;           // SIGTERM and SIGINT quit through the shut-down
        std::function<void()> quitHandler; // run when the shut-down is complete; empty: quit()
    };

    explicit ApplicationSession(QObject *parent = nullptr);
    explicit ApplicationSession(Options options, QObject *parent = nullptr);
    ~ApplicationSession() override;

    enum class Outcome {
        Running,    // this process runs the application
        HandedOver, // another instance runs and took the files: end now
        Failed,     // another instance holds the lock but did not answer
    };
    // Starts the application with `files` (paths, relative ones against the working folder).
    Outcome start(const QStringList &files);

    AppDelegate *delegate() const { return m_delegate; }
    SingleInstance *singleInstance() const { return m_single; }
    // Gives the single instance up (its lock and socket go): for a process that ends after its
    // shut-down without taking the session apart.
    void releaseSingleInstance();

private:
    Options m_options;
    SingleInstance *m_single = nullptr;
    QuitSignals *m_signals = nullptr;
    AppDelegate *m_delegate = nullptr;
};
