#include "core/single_post.h"

#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpSocket>

namespace {

// Qt's own buffer below ours: what it may hold before the next read.
constexpr qint64 kSocketBufferBytes = 16 * 1024;

// One header line's value with no line break in it, so that it cannot start a header of its own.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

}  // namespace

QByteArray SinglePost::Answer::header(const QByteArray& name) const
{
    QByteArray joined;
    for (const auto& [key, value] : headers) {
        if (key != name)
            continue;
        if (!joined.isEmpty())
            joined += ", ";
        joined += value;
    }
    return joined;
}

SinglePost::SinglePost(const QUrl& url, const QList<std::pair<QByteArray, QByteArray>>& headers,
                       const QByteArray& body, const Limits& limits, const QList<QSslCertificate>& extraCas,
                       QObject* parent)
    : QObject(parent), m_url(url), m_headers(headers), m_body(body), m_limits(limits), m_extraCas(extraCas)
{
    m_idle.setSingleShot(true);
    m_deadline.setSingleShot(true);
    connect(&m_idle, &QTimer::timeout, this, [this] { fail(QStringLiteral("No data for %1 ms").arg(m_limits.idleTimeoutMs)); });
    connect(&m_deadline, &QTimer::timeout, this,
            [this] { fail(QStringLiteral("No whole answer within %1 ms").arg(m_limits.deadlineMs)); });
}

SinglePost::~SinglePost()
{
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
    }
}

void SinglePost::start()
{
    // The whole exchange, connection included, ends by the deadline, whatever the server sends.
    m_deadline.start(m_limits.deadlineMs);
    m_idle.start(m_limits.idleTimeoutMs);

    const QString scheme = m_url.scheme().toLower();
    const bool tls = scheme == QLatin1String("https");
    if (!tls && scheme != QLatin1String("http"))
        return fail(QStringLiteral("Unsupported scheme"));
    const QString host = m_url.host();
    const quint16 port = quint16(m_url.port(tls ? 443 : 80));

    QSslSocket* ssl = nullptr;
    if (tls) {
        ssl = new QSslSocket(this);
        QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
        if (!m_extraCas.isEmpty())
            configuration.addCaCertificates(m_extraCas);
        ssl->setSslConfiguration(configuration);
        m_socket = ssl;
        connect(ssl, &QSslSocket::encrypted, this, &SinglePost::sendRequest);
    } else {
        m_socket = new QTcpSocket(this);
        connect(m_socket, &QTcpSocket::connected, this, &SinglePost::sendRequest);
    }
    m_socket->setReadBufferSize(kSocketBufferBytes);
    connect(m_socket, &QTcpSocket::readyRead, this, &SinglePost::readAnswer);
    connect(m_socket, &QTcpSocket::bytesWritten, this, [this] { m_idle.start(m_limits.idleTimeoutMs); });
    const auto ended = [this] {
        if (m_closed)
            return;
        readAnswer();  // what came with the close
        if (!m_reported)
            fail(QStringLiteral("The server closed the connection without answering"));
        close();  // for an answer without a length this is its end
    };
    connect(m_socket, &QTcpSocket::disconnected, this, ended);
    connect(m_socket, &QTcpSocket::errorOccurred, this, [this, ended](QAbstractSocket::SocketError error) {
        if (error == QAbstractSocket::RemoteHostClosedError)
            ended();
        else
            fail(m_socket->errorString());
    });
    if (ssl)
        ssl->connectToHostEncrypted(host, port);  // the peer's name is checked against `host`
    else
        m_socket->connectToHost(host, port);
}

void SinglePost::sendRequest()
{
    QByteArray target = m_url.path(QUrl::FullyEncoded).toLatin1();
    if (target.isEmpty())
        target = "/";
    if (m_url.hasQuery())
        target += '?' + m_url.query(QUrl::FullyEncoded).toLatin1();
    QByteArray host = m_url.host(QUrl::FullyEncoded).toLatin1();
    if (host.contains(':'))
        host = '[' + host + ']';
    if (m_url.port(-1) >= 0)
        host += ':' + QByteArray::number(m_url.port());

    QByteArray request = "POST " + target + " HTTP/1.1\r\nHost: " + host + "\r\n";
    for (const auto& [name, value] : m_headers)
        request += oneLine(name) + ": " + oneLine(value) + "\r\n";
    request += "Content-Length: " + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n";
    m_socket->write(request + m_body);
    m_idle.start(m_limits.idleTimeoutMs);
}

void SinglePost::readAnswer()
{
    if (m_closed || !m_socket)
        return;
    while (!m_closed && m_socket->bytesAvailable() > 0) {
        const QByteArray data = m_socket->read(kSocketBufferBytes);
        if (data.isEmpty())
            break;
        m_received += data.size();
        m_idle.start(m_limits.idleTimeoutMs);
        if (m_received > m_limits.maxAnswerBytes) {
            // Past the cap: an answer whose head is in stands; the rest is not waited for.
            if (!m_reported)
                fail(QStringLiteral("The answer is longer than %1 bytes").arg(m_limits.maxAnswerBytes));
            return close();
        }
        m_buffer += data;
        if (!m_answer.answered && !takeHead())
            continue;
        if (m_answer.answered && !takeBody())
            return;
    }
}

// Reads the answer's head off the buffer. False while it is incomplete; true once it is in (an
// informational 1xx head is skipped); after a malformed one the exchange has failed.
bool SinglePost::takeHead()
{
    while (!m_closed) {
        qsizetype end = -1;
        qsizetype lineEnd = 0;
        QList<QByteArray> lines;
        for (qsizetype from = 0;;) {
            lineEnd = m_buffer.indexOf('\n', from);
            if (lineEnd < 0)
                return false;
            QByteArray line = m_buffer.mid(from, lineEnd - from);
            if (line.endsWith('\r'))
                line.chop(1);
            from = lineEnd + 1;
            if (line.isEmpty()) {
                end = from;
                break;
            }
            lines << line;
        }
        m_buffer.remove(0, end);

        const QList<QByteArray> statusLine = lines.value(0).split(' ');
        bool ok = false;
        const int status = statusLine.value(1).toInt(&ok);
        if (!statusLine.value(0).startsWith("HTTP/1.") || !ok || status < 100 || status > 999) {
            fail(QStringLiteral("Malformed answer"));
            return false;
        }
        if (status < 200)
            continue;  // "100 Continue" and the like: the real head follows

        m_answer.status = status;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const qsizetype colon = lines[i].indexOf(':');
            if (colon > 0)
                m_answer.headers.append({lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed()});
        }
        m_answer.answered = true;
        m_reported = true;

        bool lengthOk = false;
        const qint64 length = m_answer.header("content-length").toLongLong(&lengthOk);
        if (status == 204 || status == 304) {
            m_framing = Framing::None;
        } else if (m_answer.header("transfer-encoding").toLower().contains("chunked")) {
            m_framing = Framing::Chunked;
        } else if (lengthOk && length >= 0) {
            m_framing = Framing::Length;
            m_bodyLeft = length;
        } else {
            m_framing = Framing::UntilClose;
        }
        emit answered(m_answer);
        return true;
    }
    return false;
}

// Drops the body's bytes from the buffer. False once the body has ended (the connection is then
// closed) or the exchange is over.
bool SinglePost::takeBody()
{
    if (m_closed)
        return false;
    switch (m_framing) {
    case Framing::None:
        close();
        return false;
    case Framing::UntilClose:
        m_buffer.clear();
        return true;
    case Framing::Length: {
        const qint64 taken = std::min<qint64>(m_bodyLeft, m_buffer.size());
        m_bodyLeft -= taken;
        m_buffer.clear();  // bytes past the body: nothing more is read
        if (m_bodyLeft > 0)
            return true;
        close();
        return false;
    }
    case Framing::Chunked:
        for (;;) {
            if (m_bodyLeft > 0) {  // a chunk's data and the line break after it
                const qint64 taken = std::min<qint64>(m_bodyLeft, m_buffer.size());
                m_buffer.remove(0, taken);
                m_bodyLeft -= taken;
                if (m_bodyLeft > 0)
                    return true;
            }
            const qsizetype lineEnd = m_buffer.indexOf('\n');
            if (lineEnd < 0)
                return true;
            QByteArray line = m_buffer.left(lineEnd).trimmed();
            m_buffer.remove(0, lineEnd + 1);
            if (m_chunkTrailer) {
                if (line.isEmpty()) {
                    close();  // the trailer's blank line ends the body
                    return false;
                }
                continue;
            }
            if (const qsizetype semicolon = line.indexOf(';'); semicolon >= 0)
                line.truncate(semicolon);
            bool ok = false;
            const qint64 size = line.trimmed().toLongLong(&ok, 16);
            if (!ok || size < 0 || size > m_limits.maxAnswerBytes) {  // a chunk past the cap is not read
                close();
                return false;
            }
            if (size == 0)
                m_chunkTrailer = true;
            else
                m_bodyLeft = size + 2;
        }
    }
    return false;
}

void SinglePost::fail(const QString& why)
{
    if (!m_reported) {
        m_reported = true;
        m_answer = Answer{};
        m_answer.error = why;
        emit answered(m_answer);
    }
    close();
}

void SinglePost::close()
{
    if (m_closed)
        return;
    m_closed = true;
    m_idle.stop();
    m_deadline.stop();
    m_buffer.clear();
    if (m_socket) {
        m_socket->disconnect(this);
        m_socket->abort();
        m_socket->deleteLater();
        m_socket = nullptr;
    }
    emit closed();
}
