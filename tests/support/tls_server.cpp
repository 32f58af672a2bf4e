#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <openssl/bio.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>

#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <memory>

namespace tls_test {

namespace {

void openssl(const QString& dir, const QStringList& args)
{
    QProcess process;
    process.setWorkingDirectory(dir);
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(QStringLiteral("openssl"), args);
    // A run over thirty seconds, or a nonzero exit, fails; the assertion ends only this helper and
    // shows openssl's output.
    ASSERT_TRUE(process.waitForFinished(30000));
    ASSERT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
}

QSslCertificate readCert(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QSslCertificate(&file, QSsl::Pem) : QSslCertificate();
}

// Made in a folder of its own that goes when this returns, whether the making succeeded or not.
void makePki(Pki& pki)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString d = folder.path();
    const QStringList ec{QStringLiteral("-newkey"), QStringLiteral("ec"), QStringLiteral("-pkeyopt"),
                         QStringLiteral("ec_paramgen_curve:prime256v1"), QStringLiteral("-nodes")};
    // The authority: a P-256 key without a passphrase (-nodes), self-signed for two days and
    // allowed to sign certificates.
    openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("ca.key"), QStringLiteral("-out"),
                                 QStringLiteral("ca.pem"), QStringLiteral("-days"), QStringLiteral("2"),
                                 QStringLiteral("-subj"), QStringLiteral("/CN=Loopback Test Authority"),
                                 QStringLiteral("-addext"), QStringLiteral("basicConstraints=critical,CA:TRUE"),
                                 QStringLiteral("-addext"), QStringLiteral("keyUsage=critical,keyCertSign,cRLSign")});
    openssl(d, QStringList{QStringLiteral("req")} + ec
                   + QStringList{QStringLiteral("-keyout"), QStringLiteral("server.key"), QStringLiteral("-out"),
                                 QStringLiteral("server.csr"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1")});
    // This request reuses server.key, so every server certificate here pairs with the one key kept
    // in pki.key.
    openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-new"), QStringLiteral("-key"), QStringLiteral("server.key"),
                           QStringLiteral("-out"), QStringLiteral("other.csr"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=mirror.example.org")});
    // Signs `csr` with the authority into `out` as a non-CA server certificate whose
    // subjectAltName is `san`. -CAcreateserial keeps the serial in a file inside the temporary
    // folder.
    const auto sign = [&](const QString& out, const QString& csr, const QString& san) {
        QFile ext(QDir(d).filePath(out + QStringLiteral(".ext")));
        ASSERT_TRUE(ext.open(QIODevice::WriteOnly));
        ext.write("basicConstraints=CA:FALSE\nkeyUsage=digitalSignature\nextendedKeyUsage=serverAuth\n"
                  "subjectAltName=" + san.toLatin1() + "\n");
        ext.close();
        openssl(d, {QStringLiteral("x509"), QStringLiteral("-req"), QStringLiteral("-in"), csr, QStringLiteral("-CA"),
                    QStringLiteral("ca.pem"), QStringLiteral("-CAkey"), QStringLiteral("ca.key"), QStringLiteral("-CAcreateserial"),
                    QStringLiteral("-out"), out, QStringLiteral("-days"), QStringLiteral("2"),
                    QStringLiteral("-extfile"), ext.fileName()});
    };
    sign(QStringLiteral("server.pem"), QStringLiteral("server.csr"), QStringLiteral("IP:127.0.0.1"));
    // Signed by the authority, but naming a host other than 127.0.0.1.
    sign(QStringLiteral("wronghost.pem"), QStringLiteral("other.csr"), QStringLiteral("DNS:mirror.example.org"));
    // A certificate for the right address that vouches for itself.
    openssl(d, QStringList{QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-key"),
                           QStringLiteral("server.key"), QStringLiteral("-out"), QStringLiteral("self.pem"),
                           QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                           QStringLiteral("/CN=127.0.0.1"), QStringLiteral("-addext"),
                           QStringLiteral("subjectAltName=IP:127.0.0.1")});

    pki.ca = readCert(QDir(d).filePath(QStringLiteral("ca.pem")));
    pki.server = readCert(QDir(d).filePath(QStringLiteral("server.pem")));
    pki.wrongHost = readCert(QDir(d).filePath(QStringLiteral("wronghost.pem")));
    pki.selfSigned = readCert(QDir(d).filePath(QStringLiteral("self.pem")));
    QFile keyFile(QDir(d).filePath(QStringLiteral("server.key")));
    ASSERT_TRUE(keyFile.open(QIODevice::ReadOnly));
    pki.key = QSslKey(&keyFile, QSsl::Ec, QSsl::Pem);
}

}  // namespace

const Pki& pki()
{
    // A function-local static: built on the first call, once per process, with initialisation the
    // language makes thread-safe.
    static const Pki made = [] {
        Pki p;
        makePki(p);
        return p;
    }();
    return made;
}

HttpsServer::HttpsServer(const QSslCertificate& cert)
{
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setLocalCertificate(cert);
    tls.setPrivateKey(pki().key);
    // No certificate is asked of the client.
    tls.setPeerVerifyMode(QSslSocket::VerifyNone);
    m_server.setSslConfiguration(tls);
    // Port 0 lets the system pick a port; url() reads the chosen one from serverPort().
    QObject::connect(&m_server, &QTcpServer::pendingConnectionAvailable, &m_server, [this] { accept(); });
    EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
}

QString HttpsServer::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_server.serverPort()).arg(path);
}

void HttpsServer::accept()
{
    while (m_server.hasPendingConnections()) {
        auto* socket = qobject_cast<QSslSocket*>(m_server.nextPendingConnection());
        // Bytes received but not yet a complete request, one buffer per connection, kept alive by
        // the readyRead lambda.
        auto buffer = std::make_shared<QByteArray>();
        ++connections;
        ++openConnections;
        // What the server counts as sent stays close to what the client took.
        socket->setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, 64 * 1024);
        QObject::connect(socket, &QSslSocket::bytesWritten, socket, [this](qint64 bytes) { sentBytes += bytes; });
        // Each lambda takes the socket as context, so it is dropped when the socket is deleted.
        QObject::connect(socket, &QSslSocket::disconnected, socket, [this, socket] {
            --openConnections;
            socket->deleteLater();
        });
        QObject::connect(socket, &QSslSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            // Several requests in one read are answered in order; a partial one waits in the
            // buffer.
            while (const std::optional<test_support::HttpRequest> request = test_support::takeHttpRequest(*buffer))
                respond(socket, *request);
        });
    }
}

namespace {

void answer(QSslSocket* socket, const Route& route)
{
    // hangUp closes without writing anything.
    if (route.hangUp) {
        socket->disconnectFromHost();
        return;
    }
    // The socket is the timer's context, so a socket already deleted gets no answer.
    QTimer::singleShot(route.delayMs, socket, [socket, route] {
        QByteArray reason = route.reason;
        // With no reason given, 200, 302 and 503 get their usual phrases; any other status, for
        // example 500, gets Not Found.
        if (reason.isEmpty())
            reason = route.status == 200 ? "OK" : route.status == 302 ? "Found" : route.status == 503 ? "Service Unavailable"
                                                                                                       : "Not Found";
        QByteArray head = "HTTP/1.1 " + QByteArray::number(route.status) + ' ' + reason + "\r\nConnection: close\r\n";
        // With no contentLength there is no header, and "auto" gives the body's size. Any other
        // text goes out verbatim, so a test can send a length that disagrees with the body.
        if (route.contentLength)
            head += "Content-Length: "
                + (*route.contentLength == "auto" ? QByteArray::number(route.body.size()) : *route.contentLength)
                + "\r\n";
        if (!route.location.isEmpty())
            head += "Location: " + route.location + "\r\n";
        head += route.extraHead;
        // raw replaces the whole response. With headStream the head goes out without its closing
        // blank line, so the streamed chunks land among the headers.
        if (route.raw)
            socket->write(*route.raw);
        else if (!route.headStream.isEmpty())
            socket->write(head);
        else
            socket->write(head + "\r\n" + route.body);
        if (!route.stream.isEmpty() || !route.headStream.isEmpty()) {
            auto* timer = new QTimer(socket);
            const QByteArray chunk = route.headStream.isEmpty() ? route.stream : route.headStream;
            // A chunk countdown shared by the timer's calls. A streamLimit of zero or less never
            // reaches zero, so the stream goes on until the client leaves. With streamLimit 3,
            // three chunks are written, then the server closes.
            auto left = std::make_shared<int>(route.streamLimit);
            QObject::connect(timer, &QTimer::timeout, socket, [socket, timer, chunk, left] {
                // Writes only while less than 1 MiB waits unsent, plain or encrypted, so a client
                // that reads slowly slows the stream instead of growing the buffers.
                if (socket->bytesToWrite() + socket->encryptedBytesToWrite() < 1048576) {
                    socket->write(chunk);
                    if (*left > 0 && --*left == 0) {
                        timer->stop();
                        socket->disconnectFromHost();
                    }
                }
            });
            timer->start(std::max(1, route.streamIntervalMs));
        } else if (!route.holdOpen) {
            socket->disconnectFromHost();
        }
    });
}

}  // namespace

void HttpsServer::respond(QSslSocket* socket, const test_support::HttpRequest& request)
{
    paths << request.path;
    if (request.headers.contains("user-agent"))
        userAgents << request.headers.value("user-agent");
    // operator[] makes an empty queue for a new path. One-time answers are taken in order before
    // the standing route, and an unknown path gets a 404.
    QList<Route>& first = firstAnswers[request.path];
    const Route route = !first.isEmpty() ? first.takeFirst() : routes.value(request.path, Route{404, "missing"});
    if (route.held && !m_released)
        m_held.append({socket, route});
    else
        answer(socket, route);
}

void HttpsServer::release()
{
    m_released = true;
    // std::exchange empties m_held before answering, so a second release() answers nothing twice.
    for (const auto& [socket, route] : std::exchange(m_held, {})) {
        if (socket)  // the client may have given up waiting
            answer(socket, route);
    }
}

HelloRequestFlood::HelloRequestFlood()
{
    m_listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    EXPECT_EQ(::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(::listen(m_listener, 4), 0);
    EXPECT_EQ(::getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    // The port is known before the thread starts, so url() works at once.
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

HelloRequestFlood::~HelloRequestFlood()
{
    // m_stop makes the polls in serve() give up within about 50 ms. The listener closes only after
    // the thread has joined, so serve never uses a closed descriptor.
    m_stop = true;
    m_thread.join();
    ::close(m_listener);
}

QString HelloRequestFlood::url(const QString& path) const
{
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_port).arg(path);
}

void HelloRequestFlood::serve()
{
    // A write after the client has gone fails here instead of ending the test program: the signal
    // that it raises stays with this thread, which ends with it.
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, nullptr);

    // Waits in short steps, so that the object's end is never held up.
    const auto ready = [this](int fd, short events) {
        pollfd waiting{fd, events, 0};
        while (!m_stop) {
            if (::poll(&waiting, 1, 50) > 0)
                return true;
        }
        return false;
    };
    // Only one connection is ever accepted.
    if (!ready(m_listener, POLLIN))
        return;
    const int connection = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (connection < 0)
        return;
    // The same certificate and key that HttpsServer's default uses, loaded into OpenSSL through
    // memory BIOs.
    const QByteArray certPem = pki().server.toPem();
    const QByteArray keyPem = pki().key.toPem();
    SSL_CTX* context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_set_max_proto_version(context, TLS1_2_VERSION);  // HelloRequest is a message of TLS 1.2
    BIO* certBio = BIO_new_mem_buf(certPem.constData(), int(certPem.size()));
    BIO* keyBio = BIO_new_mem_buf(keyPem.constData(), int(keyPem.size()));
    X509* cert = PEM_read_bio_X509(certBio, nullptr, nullptr, nullptr);
    EVP_PKEY* key = PEM_read_bio_PrivateKey(keyBio, nullptr, nullptr, nullptr);
    SSL_CTX_use_certificate(context, cert);
    SSL_CTX_use_PrivateKey(context, key);
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, connection);
    // When the handshake fails, the connection closes without hungUp being set.
    if (SSL_accept(ssl) == 1) {
        QByteArray request;
        char buffer[4096];
        // Reads until a blank line ends the request head; the request's content is never looked
        // at.
        while (!m_stop && !request.contains("\r\n\r\n") && ready(connection, POLLIN)) {
            const int n = SSL_read(ssl, buffer, sizeof buffer);
            if (n <= 0)
                break;
            request.append(buffer, n);
        }
        // The client's replies (a new handshake, warnings) are never read.
        while (!m_stop && request.contains("\r\n\r\n")) {
            // Waits until the connection can take more, so a client that stops reading stalls the
            // flood instead of filling memory.
            if (!ready(connection, POLLOUT))
                break;
            BIO* out = SSL_get_wbio(ssl);
            // Each round adds to sentBytes the bytes the write BIO grew by.
            const quint64 before = BIO_number_written(out);
            if (SSL_renegotiate(ssl) != 1 || SSL_do_handshake(ssl) != 1)
                break;
            sentBytes += qint64(BIO_number_written(out) - before);
        }
        // Set once a handshake succeeded, whichever way the reading and the flooding ended.
        hungUp = true;
    }
    SSL_free(ssl);
    SSL_CTX_free(context);
    X509_free(cert);
    EVP_PKEY_free(key);
    BIO_free(certBio);
    BIO_free(keyBio);
    ::close(connection);
}

QString refusingUrl(const QString& path)
{
    // Each call holds a fresh port for the rest of the process.
    return QStringLiteral("https://127.0.0.1:%1%2").arg(test_support::unusedLocalPort()).arg(path);
}

}  // namespace tls_test
