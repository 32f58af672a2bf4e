#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "support/test_support.h"

class QTcpServer;
class QTcpSocket;

namespace test_support {

// A small HTTP server on 127.0.0.1 that records every request it receives and answers each with
// the configured status and headers, after `delayMs` (never when negative). It runs on the thread
// that made it, so that thread's event loop must spin for it to accept and answer.
class RecordingServer : public QObject {
public:
    using Request = HttpRequest;
    struct Answer {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;  // < 0: never answer
    };

    RecordingServer();
    ~RecordingServer() override;

    quint16 port() const;
    // A DSN that points at this server, project 42.
    QString dsn(const QString& key = QStringLiteral("publickey")) const;

    // The answer for the next requests.
    Answer answer;
    QList<Request> requests;

private:
    void readFrom(QTcpSocket* socket);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace test_support
