/*
 * Listens on a loopback port, keeps a byte buffer per accepted socket and cuts complete HTTP
 * requests out of it with takeHttpRequest; each request is recorded, then answered as the public
 * `answer` says at that moment. Accepting and closing sockets update the connection counters.
 * Endless answers go through sendWithoutEnd, which adds the bytes each socket reports written to
 * endlessBytesSent. Everything runs from the owning thread's event loop.
 */
#include "support/recording_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace test_support {

RecordingServer::RecordingServer() : m_server(new QTcpServer(this))
{
    // Port 0 has the system pick a free port; port() reads the chosen one back.
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so all of them are taken here.
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            ++connections;
            ++openConnections;
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
                --openConnections;
                // The buffer goes with its socket; deleteLater because the socket is still
                // emitting this signal.
                m_buffers.remove(socket);
                socket->deleteLater();
            });
        }
    });
}

RecordingServer::~RecordingServer() = default;

quint16 RecordingServer::port() const { return m_server->serverPort(); }

QString RecordingServer::dsn(const QString& key) const
{
    return QStringLiteral("http://%1@127.0.0.1:%2/42").arg(key).arg(port());
}

void RecordingServer::readFrom(QTcpSocket* socket)
{
    // The first read makes an empty buffer; bytes after the last complete request stay here until
    // more arrive.
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    while (std::optional<Request> request = takeHttpRequest(buffer)) {
        requests.append(*request);

        // Copied per request, so a test may change `answer` between requests on one connection.
        const Answer a = answer;
        if (a.closeWithoutAnswer) {
            socket->disconnectFromHost();
            return;
        }
        // The request stays recorded but gets no answer; the loop goes on to the next one in the
        // buffer.
        if (a.delayMs < 0)
            continue;
        const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(a.status) + " Answer\r\n";
        if (a.endless == Endless::Body) {
            QByteArray head = statusLine;  // no length: the body ends with the connection, never
            for (const auto& [name, value] : a.headers)
                head += name + ": " + value + "\r\n";
            // A trickle sends 16 bytes per tick, else 16 KiB pieces; returning leaves any further
            // requests in the buffer unread.
            sendWithoutEnd(socket, head + "\r\n", QByteArray(a.trickleMs > 0 ? 16 : 16 * 1024, 'x'), a.trickleMs);
            return;
        }
        if (a.endless == Endless::Headers) {
            // Each header line is the filler plus 12 bytes of name and line end, so a trickle
            // sends 20 bytes per tick.
            const QByteArray filler = a.trickleMs > 0 ? QByteArray(8, 'a') : QByteArray(16 * 1024 - 14, 'a');
            sendWithoutEnd(socket, statusLine, "X-Filler: " + filler + "\r\n", a.trickleMs);
            return;
        }
        QByteArray response = "HTTP/1.1 " + QByteArray::number(a.status) + " Answer\r\nContent-Length: 0\r\n";
        for (const auto& [name, value] : a.headers)
            response += name + ": " + value + "\r\n";
        response += "\r\n";
        // The socket may close and be deleted before the delay ends; the guard skips the write
        // then, and the timer's context cancels it with the server.
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(a.delayMs, this, [guarded, response] {
            if (guarded)
                guarded->write(response);
        });
    }
}

void RecordingServer::sendWithoutEnd(QTcpSocket* socket, const QByteArray& head, const QByteArray& piece, int trickleMs)
{
    // A small send buffer, so that the count says what the client took rather than what the
    // system queued for it.
    socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
    // Counts every byte written, the head included.
    connect(socket, &QTcpSocket::bytesWritten, this, [this](qint64 n) { endlessBytesSent += n; });
    socket->write(head);
    if (trickleMs > 0) {
        // Parented to the socket, so the trickle stops when the socket is deleted.
        auto* timer = new QTimer(socket);
        connect(timer, &QTimer::timeout, socket, [socket, piece] { socket->write(piece); });
        timer->start(trickleMs);
        return;
    }
    // Keeps a little queued, so that what was sent is what the client's side took.
    const auto more = [socket, piece] {
        // Keeps at most four pieces queued and stops once the connection is gone.
        while (socket->state() == QAbstractSocket::ConnectedState && socket->bytesToWrite() < 4 * piece.size())
            socket->write(piece);
    };
    connect(socket, &QTcpSocket::bytesWritten, socket, more);
    more();
}

}  // namespace test_support
