// SingleInstance.cpp: the lock file, the local socket and the hand-over message.
#include "SingleInstance.h"

#include "Bundle.h"
#include "Log.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>
#include <QTimer>
#include <QUrl>

namespace
{

// Decides through a lock file whether this process serves later starts or passes its paths to the
// one that does. claim() takes the lock before anything touches the socket; the winner listens, a
// loser encodes its paths and waits for the answer. On the serving side each connection collects
// bytes in a property of its own socket until the blank line arrives, then the message is decoded,
// answered and emitted as openRequested. Both sides share encodeMessage() and decodeMessage(), so
// a change to the form must be made in both.
const QByteArray kHeader = QByteArrayLiteral("PSTSTRELL-OPEN 1");
const QByteArray kAnswer = QByteArrayLiteral("OK\n");
// The pauses between tries add up to about 5 s (50 times 100 ms), on top of the time spent in each
// connection attempt.
constexpr int kConnectTries = 50; // a running instance that is still starting may not listen yet
constexpr int kConnectPauseMs = 100;
constexpr int kAnswerTimeoutMs = 10000;

} // namespace

SingleInstance::SingleInstance(const QString &folder, QObject *parent)
    : QObject(parent),
      m_folder(folder.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation) : folder)
{
}

SingleInstance::~SingleInstance()
{
    // Set only in the process that listens, so one that handed over never removes the running
    // instance's socket. The lock is a member and is released after this body, when the socket is
    // already gone.
    if (m_server) {
        m_server->close();
        QLocalServer::removeServer(socketPath());
    }
}

QString SingleInstance::lockFilePath() const
{
    return m_folder + u'/' + platform::bundleIdentifier() + QStringLiteral(".lock");
}

QString SingleInstance::socketPath() const
{
    return m_folder + u'/' + platform::bundleIdentifier() + QStringLiteral(".socket");
}

QStringList SingleInstance::absolutePaths(const QStringList &arguments)
{
    QStringList out;
    for (const QString &argument : arguments) {
        // Must run in the sending process, because QFileInfo resolves against the current folder:
        // "a.pst" started in /home/u becomes "/home/u/a.pst". The file need not exist.
        if (!argument.isEmpty())
            out.append(QFileInfo(argument).absoluteFilePath());
    }
    return out;
}

QByteArray SingleInstance::encodeMessage(const QStringList &paths)
{
    QByteArray out = kHeader + '\n';
    // Encoding turns a line break inside a path into "%0A", so a path can't split its line or end
    // the message early.
    for (const QString &path : paths)
        out += QUrl::toPercentEncoding(path) + '\n';
    out += '\n';
    return out;
}

std::optional<QStringList> SingleInstance::decodeMessage(const QByteArray &message)
{
    // With the last two line breaks cut off, a message without paths leaves just the header line
    // and gives an empty list, not null.
    if (message.size() > kMaxMessageBytes || !message.endsWith("\n\n"))
        return std::nullopt;
    const QList<QByteArray> lines = message.chopped(2).split('\n');
    if (lines.isEmpty() || lines.first() != kHeader || lines.size() - 1 > kMaxPaths)
        return std::nullopt;
    QStringList paths;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QString path = QUrl::fromPercentEncoding(lines.at(i));
        // Only absolute paths without NUL, as the sender made them; anything else is dropped.
        if (QDir::isAbsolutePath(path) && !path.contains(QChar(0)))
            paths.append(QDir::cleanPath(path));
    }
    return paths;
}

SingleInstance::Role SingleInstance::claim(const QStringList &arguments)
{
    if (m_folder.isEmpty() || !QDir().mkpath(m_folder))
        return Role::Failed;
    m_lock = std::make_unique<QLockFile>(lockFilePath());
    // Only a lock whose process has ended is stale: a long-running instance keeps its lock.
    m_lock->setStaleLockTime(0);
    // Does not wait: a held lock leads straight to the hand-over.
    if (m_lock->tryLock(0))
        return listen() ? Role::Primary : Role::Failed;
    m_lock.reset();
    return handOver(absolutePaths(arguments)) ? Role::HandedOver : Role::Failed;
}

bool SingleInstance::listen()
{
    // Allowed only because claim() already holds the lock; without it this could remove the socket
    // of a live instance.
    QLocalServer::removeServer(socketPath()); // a socket file left by a process that ended
    m_server = new QLocalServer(this);
    // Has to be set before listen(), which creates the socket with these access rights.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!m_server->listen(socketPath())) {
        platform::Log().error(
            QStringLiteral("Cannot listen on %1: %2").arg(socketPath(), m_server->errorString()));
        delete m_server;
        m_server = nullptr;
        return false;
    }
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::acceptConnection);
    return true;
}

bool SingleInstance::handOver(const QStringList &paths)
{
    const QByteArray message = encodeMessage(paths);
    for (int attempt = 0; attempt < kConnectTries; ++attempt) {
        QLocalSocket socket;
        socket.connectToServer(socketPath());
        // Only connecting is retried. Once the message has been written, a failure ends the
        // hand-over, so the same paths are not sent twice.
        if (!socket.waitForConnected(1000)) {
            QThread::msleep(kConnectPauseMs);
            continue;
        }
        socket.write(message);
        if (!socket.waitForBytesWritten(kAnswerTimeoutMs))
            return false;
        QByteArray answer;
        QElapsedTimer clock;
        clock.start();
        // The answer may arrive in pieces, so reads are gathered until 3 bytes are there, with all
        // waits sharing one 10 s limit.
        while (answer.size() < kAnswer.size() && clock.elapsed() < kAnswerTimeoutMs) {
            if (!socket.waitForReadyRead(int(kAnswerTimeoutMs - clock.elapsed())))
                break;
            answer += socket.read(kAnswer.size() - answer.size());
        }
        socket.disconnectFromServer();
        return answer == kAnswer;
    }
    return false;
}

void SingleInstance::acceptConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // A peer that never completes its message is dropped.
        QTimer::singleShot(kReadTimeoutMs, socket, [socket] { socket->abort(); });
        // Bytes may have arrived before readyRead was connected, and no further signal need come
        // for them.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket *socket)
{
    QByteArray buffer = socket->property("pststrellBuffer").toByteArray();
    // Reads up to one byte beyond the limit, so that an oversized message shows itself without
    // being buffered whole.
    buffer += socket->read(kMaxMessageBytes + 1 - buffer.size());
    if (buffer.size() > kMaxMessageBytes) {
        socket->abort();
        return;
    }
    if (!buffer.endsWith("\n\n")) {
        socket->setProperty("pststrellBuffer", buffer);
        return;
    }
    socket->setProperty("pststrellBuffer", QByteArray());
    const std::optional<QStringList> paths = decodeMessage(buffer);
    if (!paths) {
        socket->abort();
        return;
    }
    // Answered before the signal, so that the sender does not wait while the receivers open files.
    socket->write(kAnswer);
    socket->flush();
    socket->disconnectFromServer();
    emit openRequested(*paths);
}
