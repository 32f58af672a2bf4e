#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <utility>

class QTcpSocket;

// One HTTP/1.1 POST on a connection of its own, sent once: when the connection fails or closes
// before an answer, the request is not sent again (Qt's network access would resend it). The
// answer is bounded: at most `maxAnswerBytes` are read (head and body together; the body is
// dropped), no wait for data lasts longer than `idleTimeoutMs`, and the whole exchange ends by
// `deadlineMs` after the start, however the server trickles its bytes.
class SinglePost : public QObject {
    Q_OBJECT
public:
    struct Limits {
        int idleTimeoutMs = 30000;
        int deadlineMs = 30000;
        qint64 maxAnswerBytes = 64 * 1024;
    };

    // What came back. `answered` holds once the status line and all headers have arrived.
    struct Answer {
        bool answered = false;
        int status = 0;
        QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case, in order
        QString error;                                     // why there is no answer

        // The values of header `name` (lower case), joined with ", "; empty when absent.
        QByteArray header(const QByteArray& name) const;
    };

    // `url` is http or https; certificate and host-name checks always stay on, with `extraCas`
    // trusted besides the system's authorities.
    SinglePost(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers, const QByteArray& body,
               const Limits& limits, const QList<QSslCertificate>& extraCas = {}, QObject* parent = nullptr);
    ~SinglePost() override;

    // Connects and sends. `answered` comes exactly once: as soon as the answer's head is in, or
    // with the reason there is none. The rest of the body is read and dropped afterwards, within
    // the same limits; then `closed` comes and the connection is gone.
    void start();

    // The bytes received so far (head and body).
    qint64 received() const { return m_received; }

signals:
    void answered(const SinglePost::Answer& answer);
    void closed();

private:
    void sendRequest();
    void readAnswer();
    bool takeHead();
    bool takeBody();
    void fail(const QString& why);
    void close();

    const QUrl m_url;
    const QList<std::pair<QByteArray, QByteArray>> m_headers;
    const QByteArray m_body;
    const Limits m_limits;
    const QList<QSslCertificate> m_extraCas;

    QTcpSocket* m_socket = nullptr;
    QTimer m_idle;
    QTimer m_deadline;
    QByteArray m_buffer;  // received and not yet read: the head, or a chunk size line
    qint64 m_received = 0;
    Answer m_answer;
    bool m_reported = false;
    bool m_closed = false;

    // The body, once the head is in.
    enum class Framing { Length, Chunked, UntilClose, None } m_framing = Framing::None;
    qint64 m_bodyLeft = 0;      // Length: bytes still to come; Chunked: of the current chunk
    bool m_chunkTrailer = false;  // Chunked: past the last chunk, reading the trailer
};
