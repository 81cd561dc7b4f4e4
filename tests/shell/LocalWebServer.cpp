// LocalWebServer.cpp: the test web server and its certificate.
#include "LocalWebServer.h"

#include <QFile>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTemporaryDir>

#include <mutex>

namespace
{

// Runs an in-process HTTP/1.1 responder whose TLS modes draw on a key pair cached for the whole
// process. start() picks a plain or TLS server, and accept() hands each connection to
// readRequest(), which collects bytes until the header block is complete, records the request and
// asks the handler for a response. That response is written by answer() at once, or the socket
// waits in m_held until releaseHeld(). Handler, records and sockets belong to one LocalWebServer,
// while the credentials are shared by all instances.
struct Credentials {
    QSslCertificate certificate;
    QSslKey key;
    QString error;
};

// Makes a certificate and key. Each is made once per process; the trusted one is trusted then.
const Credentials &credentials(bool trusted)
{
    // Slot 1 holds the trusted pair, slot 0 the untrusted one. A failure is cached too: call_once
    // does not run again after a normal return, so later callers get the same error text.
    static Credentials made[2];
    static std::once_flag once[2];
    Credentials &c = made[trusted ? 1 : 0];
    std::call_once(once[trusted ? 1 : 0], [&c, trusted] {
        // The folder is deleted when this lambda ends, so both files must be read into memory
        // before then.
        QTemporaryDir dir;
        const QString certPath = dir.filePath(QStringLiteral("cert.pem"));
        const QString keyPath = dir.filePath(QStringLiteral("key.pem"));
        QProcess openssl;
        // Brings stderr into readAll(), so the error text below includes openssl's own messages.
        openssl.setProcessChannelMode(QProcess::MergedChannels);
        openssl.start(QStringLiteral("openssl"),
                      {"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                       "-keyout", keyPath, "-out", certPath, "-days", "2", "-subj", "/CN=127.0.0.1",
                       "-addext", "subjectAltName=IP:127.0.0.1"});
        if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
            c.error = QStringLiteral("openssl failed: ") + QString::fromLocal8Bit(openssl.readAll());
            return;
        }
        // Reached only after openssl finished with exit code 0; a failed start or a run over 60
        // seconds has already returned.
        QFile certFile(certPath), keyFile(keyPath);
        if (!certFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly)) {
            c.error = QStringLiteral("cannot read the certificate");
            return;
        }
        c.certificate = QSslCertificate(certFile.readAll(), QSsl::Pem);
        c.key = QSslKey(keyFile.readAll(), QSsl::Ec, QSsl::Pem);
        if (c.certificate.isNull() || c.key.isNull()) {
            c.error = QStringLiteral("cannot load the certificate or its key");
            return;
        }
        if (trusted) {
            // Configurations are values: one copied before this call keeps its old CA list.
            QSslConfiguration config = QSslConfiguration::defaultConfiguration();
            config.addCaCertificate(c.certificate);
            QSslConfiguration::setDefaultConfiguration(config);
        }
    });
    return c;
}

} // namespace

LocalWebServer::LocalWebServer(Mode mode, QObject *parent) : QObject(parent), m_mode(mode) {}

LocalWebServer::~LocalWebServer() = default;

bool LocalWebServer::start(quint16 port)
{
    if (m_mode != Http) {
        const Credentials &c = credentials(m_mode == Https);
        if (!c.error.isEmpty()) {
            m_error = c.error;
            return false;
        }
        auto server = std::make_unique<QSslServer>();
        // Read after credentials(), so in Https mode this copy already includes the added CA
        // certificate.
        QSslConfiguration config = QSslConfiguration::defaultConfiguration();
        config.setLocalCertificate(c.certificate);
        config.setPrivateKey(c.key);
        config.setPeerVerifyMode(QSslSocket::VerifyNone); // clients present no certificate
        server->setSslConfiguration(config);
        m_server = std::move(server);
    } else {
        m_server = std::make_unique<QTcpServer>();
    }
    // One signal may stand for several waiting connections, so the loop drains the queue.
    connect(m_server.get(), &QTcpServer::pendingConnectionAvailable, this, [this] {
        while (QTcpSocket *socket = m_server->nextPendingConnection())
            accept(socket);
    });
    if (!m_server->listen(QHostAddress::LocalHost, port)) {
        m_error = m_server->errorString();
        return false;
    }
    return true;
}

// Needs a successful start(), which creates m_server. With port 0 requested, serverPort() gives
// the port really bound.
QString LocalWebServer::baseUrl() const
{
    return QStringLiteral("%1://127.0.0.1:%2")
        .arg(m_mode == Http ? "http" : "https")
        .arg(m_server->serverPort());
}

void LocalWebServer::accept(QTcpSocket *socket)
{
    socket->setParent(this);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readRequest(socket); });
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    // Bytes may have arrived before readyRead was connected; this call picks them up.
    readRequest(socket);
}

void LocalWebServer::readRequest(QTcpSocket *socket)
{
    // One request per connection (every answer closes it); a GET has no body.
    QByteArray request = socket->property("request").toByteArray() + socket->readAll();
    // A request can arrive in pieces, so the bytes so far stay on the socket. "answered" is set
    // before the handler runs, so later bytes cannot trigger a second response, even while the
    // first is held.
    socket->setProperty("request", request);
    if (!request.contains("\r\n\r\n") || socket->property("answered").toBool())
        return;
    socket->setProperty("answered", true);
    const QList<QByteArray> requestLine = request.left(request.indexOf("\r\n")).split(' ');
    const QUrl target = QUrl::fromEncoded(requestLine.value(1));
    m_requests.append(target);
    // For "GET /a HTTP/1.1", CRLF, "Host: x" and a blank line, the first CRLF is at 15 and the
    // blank line's mark at 24. So headStart is 17 and 9 bytes are kept: "Host: x" with its CRLF.
    const qsizetype headStart = request.indexOf("\r\n") + 2;
    m_requestHeaders.append(request.mid(headStart, request.indexOf("\r\n\r\n") + 2 - headStart));
    const Response response = m_handler ? m_handler(target) : Response{404, "no handler"};
    // Emitted before the socket joins m_held, so a directly connected slot that calls
    // releaseHeld() does not reach this request.
    emit requestReceived(target);
    if (response.hang)
        m_held.append(socket);
    else
        answer(socket, response);
}

void LocalWebServer::answer(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + " Test\r\n";
    head += "Content-Type: " + response.contentType + "\r\n";
    if (response.sendLength)
        head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\n";
    head += response.headers;
    head += "Connection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost(); // after the written bytes have gone
}

void LocalWebServer::releaseHeld(const Response &response)
{
    // The list is emptied first, so each held socket is answered at most once. A client that gave
    // up leaves a null pointer or an unconnected socket, and both are skipped.
    for (const QPointer<QTcpSocket> &socket : std::exchange(m_held, {}))
        if (socket && socket->state() == QAbstractSocket::ConnectedState)
            answer(socket, response);
}
