#pragma once

// HTTPS servers on 127.0.0.1 for network tests, with certificates from a throwaway authority made
// once per test program with the openssl command line. Clients trust the authority by adding
// pki().ca to their certificates; nothing here contacts any other address. The key files exist only
// while the certificates are made: what the servers need is kept in memory.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QSslCertificate>
#include <QSslKey>
#include <QSslServer>
#include <QString>

#include "support/test_support.h"

#include <atomic>
#include <optional>
#include <thread>
#include <utility>

namespace tls_test {

struct Pki {
    QSslCertificate ca;           // the authority the client is told to trust
    QSslCertificate server;       // 127.0.0.1, signed by `ca`
    QSslCertificate wrongHost;    // signed by `ca`, but for another host name
    QSslCertificate selfSigned;   // 127.0.0.1, signed by nobody the client trusts
    QSslKey key;                  // one key for all three server certificates
};

// Made on first use, kept for the whole test program.
const Pki& pki();

// How the server answers one path. Status 0 stands for an address that refuses connections.
struct Route {
    Route(int status_ = 200, QByteArray body_ = {}, std::optional<QByteArray> contentLength_ = QByteArray("auto"),
          int delayMs_ = 0, QByteArray location_ = {})
        : status(status_), body(std::move(body_)), contentLength(std::move(contentLength_)), delayMs(delayMs_),
          location(std::move(location_))
    {
    }
    int status;
    QByteArray body;
    std::optional<QByteArray> contentLength;  // nullopt: no header; "auto": the body's size
    int delayMs;                              // before the status line
    QByteArray location;
    QByteArray reason;  // the status line's reason phrase; empty: the usual one for the status
    QByteArray extraHead;  // header lines ("Name: value\r\n"...) added to the head
    // Sent in place of the whole answer above (status line, head and body), byte for byte.
    std::optional<QByteArray> raw;
    // After the body, `stream` is sent again and again, one chunk every `streamIntervalMs` (at least
    // 1 ms) while less than 1 MiB waits to be sent, until the client goes: an answer without end. With
    // `streamLimit` > 0, the connection closes after that many chunks instead.
    QByteArray stream;
    int streamIntervalMs = 0;
    int streamLimit = 0;
    bool holdOpen = false;  // keep the connection open after the body (implied by `stream`)
    // Misbehaviour: hang up as soon as the request is in, without a byte of answer; or, with
    // `headStream`, never end the head: after the status line and headers it sends `headStream` (a
    // header line) again and again as `stream` is sent, and no body.
    bool hangUp = false;
    QByteArray headStream;
    // The answer waits until the test calls HttpsServer::release() (at once when it already has): a
    // server whose answers come in the order the test chooses, whatever the machine's speed.
    bool held = false;
};

// An HTTPS server on 127.0.0.1 with `cert`; an unknown path gets 404. Runs on the event loop of the
// thread that made it.
class HttpsServer {
public:
    explicit HttpsServer(const QSslCertificate& cert = pki().server);

    QString url(const QString& path) const;

    QHash<QByteArray, Route> routes;
    // Answers for the first requests to a path, one each in this order, before `routes` applies: a
    // mirror that fails its first request and serves the next, whatever the machine's speed.
    QHash<QByteArray, QList<Route>> firstAnswers;
    QList<QByteArray> paths;       // every request, in arrival order
    QList<QByteArray> userAgents;
    int connections = 0;      // accepted so far
    int openConnections = 0;  // of those, not closed yet
    qint64 sentBytes = 0;     // of all answers, what left the server (its send buffers are small)

    // Sends the held answers, and from now on answers a held route at once.
    void release();

private:
    void accept();
    void respond(class QSslSocket* socket, const test_support::HttpRequest& request);

    QSslServer m_server;
    bool m_released = false;
    QList<std::pair<QPointer<class QSslSocket>, Route>> m_held;
};

// A TLS 1.2 server on 127.0.0.1 (the certificate of pki()) that takes one connection and its request,
// then sends HelloRequest messages without end, as fast as the client takes them and never an answer:
// records that carry no data, which the client's TLS library reads on and on within one read. Runs
// on a thread of its own; stops when the client hangs up or the object goes.
class HelloRequestFlood {
public:
    HelloRequestFlood();
    ~HelloRequestFlood();
    QString url(const QString& path) const;
    // Stops sending and closes the connection.
    void stop() { m_stop = true; }

    std::atomic<qint64> sentBytes{0};  // what the server's socket took, TLS records and all
    std::atomic<bool> hungUp{false};   // the client closed the connection

private:
    void serve();

    int m_listener = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
};

// An https address on 127.0.0.1 where nothing listens.
QString refusingUrl(const QString& path);

}  // namespace tls_test
