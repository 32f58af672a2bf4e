#include "support/recording_server.h"

#include <QHostAddress>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

namespace test_support {

RecordingServer::RecordingServer() : m_server(new QTcpServer(this))
{
    m_server->listen(QHostAddress::LocalHost, 0);
    connect(m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server->nextPendingConnection()) {
            connect(socket, &QTcpSocket::readyRead, this, [this, socket] { readFrom(socket); });
            connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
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
    QByteArray& buffer = m_buffers[socket];
    buffer += socket->readAll();
    while (std::optional<Request> request = takeHttpRequest(buffer)) {
        requests.append(*request);

        const Answer a = answer;
        if (a.delayMs < 0)
            continue;
        QByteArray response = "HTTP/1.1 " + QByteArray::number(a.status) + " Answer\r\nContent-Length: 0\r\n";
        for (const auto& [name, value] : a.headers)
            response += name + ": " + value + "\r\n";
        response += "\r\n";
        QPointer<QTcpSocket> guarded(socket);
        QTimer::singleShot(a.delayMs, this, [guarded, response] {
            if (guarded)
                guarded->write(response);
        });
    }
}

}  // namespace test_support
