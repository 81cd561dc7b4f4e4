// SingleInstance.h: one running PST Strell per user. A second start hands the files it was given
// to the running one and ends.
//
// The first start takes a lock file ("com.veltrane.pststrell.lock", QLockFile) in the user's
// runtime folder and, holding it, listens on a local socket beside it
// ("com.veltrane.pststrell.socket", owner access only). A later start that finds the lock held
// connects to that socket and sends the paths of its file arguments, each made absolute against
// its own working folder, then waits for the running instance to acknowledge. No arguments ask the
// running instance to come to the front. A lock left by a process that no longer runs is taken
// over, and its socket replaced.
//
// Besides convenience this is a safety rule: a second instance's launch purge would delete the
// working files of the first.
//
// The message (UTF-8 lines, each ended by "\n"):
//   "PSTSTRELL-OPEN 1"       the header
//   <percent-encoded path>   once per file, absolute
//   ""                       an empty line ends the message
// The running instance answers "OK\n". It reads at most kMaxMessageBytes and kMaxPaths, drops
// lines that do not decode to an absolute path, and closes a connection that breaks the form or
// stays silent for kReadTimeoutMs.
//
// GUI thread only (the server's signals arrive on it).
#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class QLocalServer;
class QLocalSocket;

class SingleInstance : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 kMaxMessageBytes = 1 << 20;
    static constexpr int kMaxPaths = 10000;
    static constexpr int kReadTimeoutMs = 5000;

    // Uses the lock file and socket in `folder` (the user's runtime folder when empty).
    explicit SingleInstance(const QString &folder = QString(), QObject *parent = nullptr);
    ~SingleInstance() override;

    enum class Role {
        Primary,    // this process is the running instance; openRequested reports later starts
        HandedOver, // another instance runs and took `arguments`; this process should end
        Failed,     // neither (no runtime folder, or the running instance did not answer)
    };
    // Tries to become the running instance, else hands `arguments` (file paths, relative ones
    // against the working folder) to the running one. Waits at most a few seconds.
    Role claim(const QStringList &arguments);

    // The paths a later start would send for `arguments` (absolute, in order).
    static QStringList absolutePaths(const QStringList &arguments);
    // The message text for `paths`, and the paths read back from one (null when it is malformed).
    static QByteArray encodeMessage(const QStringList &paths);
    static std::optional<QStringList> decodeMessage(const QByteArray &message);

    QString lockFilePath() const;
    QString socketPath() const;

Q_SIGNALS:
    // A later start asked to open these absolute paths (empty: to come to the front).
    void openRequested(const QStringList &paths);

private:
    bool listen();
    bool handOver(const QStringList &paths);
    void acceptConnection();
    void readFrom(QLocalSocket *socket);

    QString m_folder;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};
