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
// It can also misbehave: close without answering, or answer without end (a body or headers that
// never stop, as fast as the client takes them or a few bytes at a time).
class RecordingServer : public QObject {
public:
    using Request = HttpRequest;
    enum class Endless { No, Body, Headers };
    struct Answer {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        int delayMs = 0;  // < 0: never answer
        bool closeWithoutAnswer = false;  // hang up as soon as a request is in
        Endless endless = Endless::No;    // after the status line (and headers, for Body)
        int trickleMs = 0;                // > 0: one small piece each trickleMs, else as fast as taken
    };

    RecordingServer();
    ~RecordingServer() override;

    quint16 port() const;
    // A DSN that points at this server, project 42.
    QString dsn(const QString& key = QStringLiteral("publickey")) const;

    // The answer for the next requests.
    Answer answer;
    QList<Request> requests;
    // Connections accepted, and those the client has not closed yet.
    int connections = 0;
    int openConnections = 0;
    // Bytes of endless answers that the client's side took off the server so far.
    qint64 endlessBytesSent = 0;

private:
    void readFrom(QTcpSocket* socket);
    void sendWithoutEnd(QTcpSocket* socket, const QByteArray& head, const QByteArray& piece, int trickleMs);

    QTcpServer* m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

}  // namespace test_support
