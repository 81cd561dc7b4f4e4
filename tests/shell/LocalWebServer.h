// LocalWebServer.h: a small HTTP/1.1 server on 127.0.0.1 for the update-check tests, plain or over
// TLS. Over TLS it presents a self-signed certificate for 127.0.0.1 that openssl makes once per
// test process in a temporary folder; start() adds the certificate of Https to the trusted
// certificates of the process's default TLS configuration (what QNetworkAccessManager verifies
// against), while UntrustedHttps presents one of its own that nothing trusts.
//
// Each request is answered by the handler with one Response; a request whose answer `hang`s gets
// none until releaseHeld() answers it, or never.
#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>

#include <functional>
#include <memory>

class QTcpSocket;

class LocalWebServer : public QObject
{
    Q_OBJECT

public:
    struct Response {
        int status = 200;
        QByteArray body;
        QByteArray contentType = "text/plain; charset=utf-8";
        bool sendLength = true;  // false: no Content-Length, the body ends when the connection does
        bool hang = false;       // hold the answer back
        QByteArray headers = {}; // further header lines, each ending in "\r\n"
    };
    using Handler = std::function<Response(const QUrl &target)>;

    enum Mode { Https, UntrustedHttps, Http };
    explicit LocalWebServer(Mode mode = Https, QObject *parent = nullptr);
    ~LocalWebServer() override;

    // Listens on `port` of 127.0.0.1 (0: a free one). False, with error(), when that or the
    // certificate fails.
    bool start(quint16 port = 0);
    QString error() const { return m_error; }
    // "https://127.0.0.1:PORT" (or http).
    QString baseUrl() const;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    // The targets asked for (path and query), in order.
    QList<QUrl> requests() const { return m_requests; }
    // The header lines of each request (after its request line), in the same order.
    QList<QByteArray> requestHeaders() const { return m_requestHeaders; }
    // Answers the held requests with `response`.
    void releaseHeld(const Response &response);

Q_SIGNALS:
    void requestReceived(const QUrl &target);

private:
    void accept(QTcpSocket *socket);
    void readRequest(QTcpSocket *socket);
    static void answer(QTcpSocket *socket, const Response &response);

    const Mode m_mode;
    std::unique_ptr<QTcpServer> m_server;
    Handler m_handler;
    QList<QUrl> m_requests;
    QList<QByteArray> m_requestHeaders;
    QList<QPointer<QTcpSocket>> m_held;
    QString m_error;
};
