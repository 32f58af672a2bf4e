#include "core/http_client.h"

#include <QCryptographicHash>
#include <QFile>
#include <QMetaObject>
#include <QUrl>

#include <curl/curl.h>

#if defined(QUBLO_HTTP_OPENSSL)
#include <openssl/ssl.h>
#endif

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <sys/socket.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <mutex>
#include <optional>
#include <vector>

namespace http {

namespace {

// The network's own time, not Clock::current(): the time limits bound real waits on real sockets,
// which libcurl times on the system's clock as well. A test's stepped clock must not hold them still,
// or a hostile server could keep an exchange open for as long as the test did not move its time.
qint64 nowMs()
{
    // system time: the network's own time (see above)
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A header line's part that cannot start a line of its own.
QByteArray oneLine(QByteArray value)
{
    value.replace('\r', ' ').replace('\n', ' ');
    return value;
}

// The system's authorities as libcurl reads them by default, read once: trusting extra
// authorities in memory replaces that file, so it goes first.
const QByteArray& defaultAuthorities()
{
    static const QByteArray pem = [] {
        QByteArray text;
        CURL* probe = curl_easy_init();
        char* path = nullptr;
        if (probe && curl_easy_getinfo(probe, CURLINFO_CAINFO, &path) == CURLE_OK && path) {
            QFile file(QString::fromLocal8Bit(path));
            if (file.open(QIODevice::ReadOnly))
                text = file.read(16 * 1024 * 1024);
        }
        if (probe)
            curl_easy_cleanup(probe);
        return text;
    }();
    return pem;
}

bool isFollowedRedirect(int status) { return status >= 300 && status <= 399 && status != 304; }

// Room beyond the head's and the body's bounds for what else an exchange takes in: the TLS handshake
// (certificate chains), the framing of TLS records and of chunks, short bodies of followed redirects.
constexpr qint64 kFramingBytes = 64 * 1024;

// libcurl keeps at most this much of one header line (a longer one fails as "out of memory").
constexpr qint64 kLongestHeaderLine = 100 * 1024;

}  // namespace

const char* describe(Failure failure)
{
    switch (failure) {
    case Failure::None: return "no failure";
    case Failure::TimedOut: return "timed out";
    case Failure::HeadTooLarge: return "answer head too large";
    case Failure::BodyTooLarge: return "answer body too large";
    case Failure::TooMuchData: return "too much data";
    case Failure::Cancelled: return "cancelled";
    case Failure::Refused: return "connection refused";
    case Failure::Tls: return "TLS or certificate error";
    case Failure::Resolve: return "host not found";
    case Failure::NoAnswer: return "no answer";
    case Failure::Redirect: return "redirect refused";
    case Failure::Rejected: return "answer refused";
    case Failure::File: return "file error";
    case Failure::Other: return "network error";
    }
    return "network error";
}

QByteArray Head::header(const QByteArray& name) const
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

qint64 Request::receivedBytesBound() const
{
    const qint64 answer = std::max<qint64>(0, maxHeadBytes) + std::max<qint64>(0, maxBodyBytes);
    return answer + answer / 64 + kFramingBytes;
}

void initialise()
{
    static std::once_flag once;
    std::call_once(once, [] {
        curl_global_init(CURL_GLOBAL_DEFAULT);
        qRegisterMetaType<http::Head>();
        qRegisterMetaType<http::Result>();
    });
}

// Everything one exchange's thread works on; the owner only sets `cancelled` and wakes the loop.
struct Exchange::Work {
    Work(Request r, Exchange* o) : request(std::move(r)), owner(o) {}
    ~Work()
    {
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
        if (headers)
            curl_slist_free_all(headers);
    }

    QString setUp();  // empty, or why the exchange cannot start
    void run();
    void finish();

    size_t takeHeader(const char* data, size_t length);
    size_t takeBody(const char* data, size_t length);
    void takeIn(qint64& count, qint64 length);
    void checkDeadline();
    void endTransfer();
    void fail(Failure kind, const QString& why)
    {
        if (failure == Failure::None) {
            failure = kind;
            error = why;
        }
    }
    void failByDeadline()
    {
        deadlineReached = true;
        failTimedOut(request.deadlineMs, QStringLiteral("no whole answer within %1 ms").arg(request.deadlineMs));
    }
    // A time limit of limitMs passed: while the name server had not answered yet, the name was not
    // resolved; once a connection was begun, the exchange timed out for the reason given.
    void failTimedOut(int limitMs, const QString& why)
    {
        if (!socketOpened)
            fail(Failure::Resolve, QStringLiteral("the host name was not resolved within %1 ms").arg(limitMs));
        else
            fail(Failure::TimedOut, QStringLiteral("timed out: ") + why);
    }
    QString cannotWrite(const QString& why) const
    {
        return QStringLiteral("cannot write ") + request.bodyFile + QStringLiteral(": ") + why;
    }

    const Request request;
    Exchange* const owner;
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* headers = nullptr;
    QByteArray caBlob;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    std::atomic<bool> cancelled{false};

    qint64 startedMs = 0;
    qint64 lastDataMs = 0;
    curl_off_t lastUploaded = 0;
    bool deadlineReached = false;

    // The exchange's sockets, opened and closed through the callbacks below, so that a bound or the
    // deadline met deep inside a read can end that read: libcurl's own checks run only between reads,
    // and a peer that never stops sending (TLS messages that carry no data, say) keeps one read going.
    std::vector<curl_socket_t> sockets;
    bool socketOpened = false;  // the host name was resolved and a connection begun
    qint64 httpBytesIn = 0;     // every head and body byte libcurl read, before it takes chunks apart
    qint64 tlsBytesIn = 0;      // every TLS record, handshake and messages without data included
    const qint64 bytesInBound = request.receivedBytesBound();

    Head current;  // the head being read
    qint64 headBytes = 0;  // of all heads so far
    int redirects = 0;
    bool finalHead = false;
    bool stopped = false;

    Failure failure = Failure::None;  // set by a callback or the loop; wins over libcurl's code
    QString error;
    Result result;
    std::optional<QFile> file;
    std::optional<QCryptographicHash> hash;
    qint64 progressShown = 0;
};

QString Exchange::Work::setUp()
{
    const QUrl url(request.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || url.host().isEmpty())
        return QStringLiteral("not a valid address");
    if (scheme != QLatin1String("https") && (request.httpsOnly || scheme != QLatin1String("http")))
        return request.httpsOnly ? QStringLiteral("not an https address") : QStringLiteral("not an http or https address");

    easy = curl_easy_init();
    multi = curl_multi_init();
    if (!easy || !multi)
        return QStringLiteral("the network library could not start");

    const QByteArray address = url.toEncoded();
    curl_easy_setopt(easy, CURLOPT_URL, address.constData());  // copied by libcurl
    curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROXY, "");  // no proxy, whatever the environment says
    curl_easy_setopt(easy, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, request.httpsOnly ? "https" : "http,https");
    // Never from https to anything less safe.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR,
                     request.httpsOnly || scheme == QLatin1String("https") ? "https" : "http,https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, request.maxRedirects > 0 ? 1L : 0L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, long(std::max(0, request.maxRedirects)));
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(easy, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(easy, CURLOPT_FORBID_REUSE, 1L);
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, long(std::max(1, request.connectTimeoutMs)));
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, long(std::max(1, request.deadlineMs)));
#if LIBCURL_VERSION_NUM >= 0x075700
    // A name server that never answers holds libcurl's resolver thread for as long as the system's
    // resolver settings say (minutes). Without this, ending the exchange waits for that thread, and
    // so do the time-outs, the owner and the program's end.
    curl_easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
#endif
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETFUNCTION,
                     +[](void* self, curlsocktype, curl_sockaddr* address) -> curl_socket_t {
                         Work& work = *static_cast<Work*>(self);
#if defined(_WIN32)
                         const curl_socket_t s = ::socket(address->family, address->socktype, address->protocol);
#else
                         // Never inherited by a child (FFmpeg).
                         const curl_socket_t s =
                             ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
#endif
                         if (s != CURL_SOCKET_BAD) {
                             work.sockets.push_back(s);
                             work.socketOpened = true;
                         }
                         return s;
                     });
    curl_easy_setopt(easy, CURLOPT_OPENSOCKETDATA, this);
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETFUNCTION, +[](void* self, curl_socket_t s) -> int {
        Work& work = *static_cast<Work*>(self);
        std::erase(work.sockets, s);
#if defined(_WIN32)
        return closesocket(s);
#else
        return ::close(s);
#endif
    });
    curl_easy_setopt(easy, CURLOPT_CLOSESOCKETDATA, this);
    // Every byte libcurl reads of heads and bodies, before chunks are taken apart and also for the
    // bodies of redirects that it drops itself.
    curl_easy_setopt(easy, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(easy, CURLOPT_DEBUGFUNCTION,
                     +[](CURL*, curl_infotype type, char*, size_t size, void* self) -> int {
                         Work& work = *static_cast<Work*>(self);
                         if (type == CURLINFO_HEADER_IN || type == CURLINFO_DATA_IN)
                             work.takeIn(work.httpBytesIn, qint64(size));
                         else if (type == CURLINFO_HEADER_OUT || type == CURLINFO_DATA_OUT)
                             work.lastDataMs = nowMs();  // what is sent counts as activity too
                         return 0;
                     });
    curl_easy_setopt(easy, CURLOPT_DEBUGDATA, this);
    if (!request.userAgent.isEmpty())
        curl_easy_setopt(easy, CURLOPT_USERAGENT, oneLine(request.userAgent).constData());
#if defined(QUBLO_HTTP_OPENSSL)
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_FUNCTION, +[](CURL*, void* context, void* self) -> CURLcode {
        auto* ctx = static_cast<SSL_CTX*>(context);
        // OpenSSL's own default places are trusted too (its SSL_CERT_FILE and SSL_CERT_DIR among
        // them), as they were with the system's TLS settings before.
        SSL_CTX_set_default_verify_paths(ctx);
        // Every TLS record that comes in is counted, and the deadline looked at, while OpenSSL reads
        // it: records that carry no data (handshake messages such as HelloRequest, sent without end)
        // never leave OpenSSL's read, so libcurl would not see the time pass.
        SSL_CTX_set_msg_callback(ctx, +[](int written, int, int type, const void* data, size_t length, SSL*, void* arg) {
            if (type != SSL3_RT_HEADER || length < 5)
                return;
            const auto* header = static_cast<const unsigned char*>(data);
            Work& work = *static_cast<Work*>(arg);
            if (written) {
                work.lastDataMs = nowMs();
                return;
            }
            work.takeIn(work.tlsBytesIn, qint64(length) + ((qint64(header[3]) << 8) | header[4]));
            work.checkDeadline();
        });
        SSL_CTX_set_msg_callback_arg(ctx, self);
        return CURLE_OK;
    });
    curl_easy_setopt(easy, CURLOPT_SSL_CTX_DATA, this);
#endif
    if (!request.extraCaCertificates.isEmpty()) {
        caBlob = defaultAuthorities();
        for (const QByteArray& pem : request.extraCaCertificates)
            caBlob += '\n' + pem + '\n';
        curl_blob blob{caBlob.data(), size_t(caBlob.size()), CURL_BLOB_NOCOPY};
        curl_easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
    }

    for (const auto& [name, value] : request.headers)
        headers = curl_slist_append(headers, (oneLine(name) + ": " + oneLine(value)).constData());
    if (request.method == "POST") {
        headers = curl_slist_append(headers, "Expect:");  // the body goes at once, never waits for a 100
        curl_easy_setopt(easy, CURLOPT_POST, 1L);
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(request.body.size()));
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, request.body.constData());
    }
    if (headers)
        curl_easy_setopt(easy, CURLOPT_HTTPHEADER, headers);

    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, +[](char* data, size_t size, size_t n, void* self) {
        return static_cast<Work*>(self)->takeHeader(data, size * n);
    });
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, this);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t n, void* self) {
        return static_cast<Work*>(self)->takeBody(data, size * n);
    });
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, this);
    curl_easy_setopt(easy, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(easy, CURLOPT_XFERINFOFUNCTION,
                     +[](void* self, curl_off_t, curl_off_t, curl_off_t, curl_off_t uploaded) -> int {
                         Work& work = *static_cast<Work*>(self);
                         if (uploaded != work.lastUploaded) {  // bytes sent count as activity too
                             work.lastUploaded = uploaded;
                             work.lastDataMs = nowMs();
                         }
                         return work.cancelled || work.failure != Failure::None ? 1 : 0;
                     });
    curl_easy_setopt(easy, CURLOPT_XFERINFODATA, this);
    if (request.hashBody)
        hash.emplace(QCryptographicHash::Sha256);
    curl_multi_add_handle(multi, easy);
    return {};
}

size_t Exchange::Work::takeHeader(const char* data, size_t length)
{
    if (failure != Failure::None)
        return 0;
    QByteArray line(data, qsizetype(length));
    if (line.startsWith("HTTP/")) {  // a new head: an interim answer, a redirect or the final one
        current = Head{};
        const QList<QByteArray> parts = line.trimmed().split(' ');
        current.status = parts.value(1).toInt();
        const qsizetype reasonAt = line.indexOf(' ', line.indexOf(' ') + 1);
        current.reason = reasonAt > 0 ? line.mid(reasonAt + 1).trimmed() : QByteArray();
        // What follows a switch of protocols is no HTTP any more: nothing would bound it. No
        // exchange here asks for one.
        if (current.status == 101) {
            fail(Failure::NoAnswer, QStringLiteral("the server switched protocols (101), which was not asked for"));
            return 0;
        }
    }
    // One bound for all the heads of the exchange: interim answers and redirects cannot restart it.
    headBytes += qint64(length);
    if (headBytes > request.maxHeadBytes) {
        fail(Failure::HeadTooLarge, QStringLiteral("the answer's head is longer than %1 bytes").arg(request.maxHeadBytes));
        return 0;
    }
    while (line.endsWith('\n') || line.endsWith('\r'))
        line.chop(1);
    if (!line.isEmpty()) {
        const qsizetype colon = line.indexOf(':');
        if (colon > 0 && !line.startsWith("HTTP/"))
            current.headers.append({line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed()});
        return length;
    }

    // The end of a head.
    if (current.status < 200)
        return length;  // "100 Continue" and the like: the real head follows
    if (request.maxRedirects > 0 && isFollowedRedirect(current.status) && !current.header("location").isEmpty()) {
        ++redirects;
        return length;  // libcurl follows it (or refuses to)
    }
    finalHead = true;
    result.answered = true;
    result.head = current;

    if (request.checkHead) {
        const HeadVerdict verdict = request.checkHead(current);
        if (verdict.kind == HeadVerdict::Reject) {
            fail(Failure::Rejected, verdict.error);
            return 0;
        }
        if (verdict.kind == HeadVerdict::Stop) {
            stopped = true;
            return 0;
        }
    }
    bool lengthOk = false;
    const qint64 announced = current.header("content-length").trimmed().toLongLong(&lengthOk);
    if (lengthOk && announced > request.maxBodyBytes) {
        fail(Failure::BodyTooLarge, QStringLiteral("the answer is %1 bytes, more than %2").arg(announced).arg(request.maxBodyBytes));
        return 0;
    }
    if (!request.bodyFile.isEmpty()) {
        file.emplace(request.bodyFile);
        if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            fail(Failure::File, cannotWrite(file->errorString()));
            file.reset();
            return 0;
        }
    }
    Exchange* target = owner;
    const Head head = current;
    QMetaObject::invokeMethod(target, [target, head] { emit target->headReceived(head); }, Qt::QueuedConnection);
    return length;
}

size_t Exchange::Work::takeBody(const char* data, size_t length)
{
    if (failure != Failure::None)
        return 0;
    if (!finalHead)
        return length;  // not ours to keep (libcurl drops a followed redirect's body itself)
    if (result.bodyBytes + qint64(length) > request.maxBodyBytes) {
        fail(Failure::BodyTooLarge, QStringLiteral("the answer is longer than %1 bytes").arg(request.maxBodyBytes));
        return 0;
    }
    result.bodyBytes += qint64(length);
    if (file) {
        if (file->write(data, qint64(length)) != qint64(length)) {
            fail(Failure::File, cannotWrite(file->errorString()));
            return 0;
        }
    } else if (request.keepBody) {
        result.body.append(data, qsizetype(length));
    }
    if (hash)
        hash->addData(QByteArrayView(data, qsizetype(length)));
    if (request.progressStep > 0 && result.bodyBytes / request.progressStep > progressShown) {
        progressShown = result.bodyBytes / request.progressStep;
        Exchange* target = owner;
        const qint64 bytes = result.bodyBytes;
        QMetaObject::invokeMethod(target, [target, bytes] { emit target->progress(bytes); }, Qt::QueuedConnection);
    }
    return length;
}

// Counts bytes taken in (by libcurl, or by TLS) as activity, and ends the exchange once they pass
// its bound.
void Exchange::Work::takeIn(qint64& count, qint64 length)
{
    count += length;
    lastDataMs = nowMs();
    if (count > bytesInBound && failure == Failure::None) {
        fail(Failure::TooMuchData,
             QStringLiteral("the server sent more than %1 bytes without a whole answer").arg(bytesInBound));
        endTransfer();
    }
}

void Exchange::Work::checkDeadline()
{
    if (failure == Failure::None && nowMs() - startedMs >= request.deadlineMs) {
        failByDeadline();
        endTransfer();
    }
}

// Ends the exchange's connections where they are, so that the read under way returns at once and
// libcurl gives up the transfer (the failure recorded first is the one reported). A shutdown alone
// would still let the data queued on the socket be read: the socket is replaced by one that was never
// connected, which every read and write refuses, and which libcurl closes in its place later.
void Exchange::Work::endTransfer()
{
    for (const curl_socket_t s : sockets) {
#if defined(_WIN32)
        ::shutdown(s, SD_BOTH);
#else
        const int unconnected = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (unconnected < 0 || ::dup2(unconnected, s) < 0)
            ::shutdown(s, SHUT_RDWR);
        if (unconnected >= 0)
            ::close(unconnected);
#endif
    }
}

void Exchange::Work::run()
{
    startedMs = nowMs();
    lastDataMs = startedMs;
    std::optional<CURLcode> code;
    while (!code) {
        int running = 0;
        if (curl_multi_perform(multi, &running) != CURLM_OK) {
            fail(Failure::Other, QStringLiteral("the network library failed"));
            break;
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
            if (message->msg == CURLMSG_DONE)
                code = message->data.result;
        }
        if (code || running == 0)
            break;
        if (cancelled) {
            fail(Failure::Cancelled, QStringLiteral("cancelled"));
            break;
        }
        // libcurl holds the deadline too; this makes it exact however the loop is woken.
        const qint64 now = nowMs();
        if (now - startedMs >= request.deadlineMs) {
            failByDeadline();
            break;
        }
        if (request.idleTimeoutMs > 0 && now - lastDataMs >= request.idleTimeoutMs) {
            failTimedOut(request.idleTimeoutMs, QStringLiteral("no data for %1 ms").arg(request.idleTimeoutMs));
            break;
        }
        qint64 wait = std::min<qint64>(1000, request.deadlineMs - (now - startedMs));
        if (request.idleTimeoutMs > 0)
            wait = std::min<qint64>(wait, request.idleTimeoutMs - (now - lastDataMs));
        // system time: a wait on real sockets, which cancel() ends at once
        curl_multi_poll(multi, nullptr, 0, int(std::max<qint64>(1, wait)), nullptr);
    }

    if (stopped && failure == Failure::None) {
        result.stoppedAfterHead = true;
    } else if (failure == Failure::None && code) {
        const char* detail = errorBuffer[0] ? errorBuffer : curl_easy_strerror(*code);
        const QString text = QString::fromUtf8(detail).trimmed();
        switch (*code) {
        case CURLE_OK:
            if (!finalHead)
                fail(Failure::NoAnswer, QStringLiteral("no answer"));
            break;
        case CURLE_OPERATION_TIMEDOUT:
            if (nowMs() - startedMs >= request.deadlineMs)
                failByDeadline();
            else
                failTimedOut(request.connectTimeoutMs, text);
            break;
        case CURLE_OUT_OF_MEMORY:
            // What libcurl says of a header line longer than it keeps: the head is too long.
            if (socketOpened) {
                fail(Failure::HeadTooLarge, QStringLiteral("the answer's head is longer than %1 bytes")
                                                .arg(std::min(request.maxHeadBytes, kLongestHeaderLine)));
            } else {
                fail(Failure::Other, text);
            }
            break;
        case CURLE_ABORTED_BY_CALLBACK: fail(Failure::Cancelled, QStringLiteral("cancelled")); break;
        case CURLE_COULDNT_CONNECT: fail(Failure::Refused, text); break;
        case CURLE_COULDNT_RESOLVE_HOST: fail(Failure::Resolve, text); break;
        case CURLE_FILESIZE_EXCEEDED:
            fail(Failure::BodyTooLarge, QStringLiteral("the answer is longer than %1 bytes").arg(request.maxBodyBytes));
            break;
        case CURLE_TOO_MANY_REDIRECTS: fail(Failure::Redirect, text); break;
        case CURLE_UNSUPPORTED_PROTOCOL:
            fail(redirects > 0 ? Failure::Redirect : Failure::NoAnswer, text);
            break;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_CRL_BADFILE:
            fail(Failure::Tls, text);
            break;
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR:
        case CURLE_PARTIAL_FILE:
        case CURLE_WEIRD_SERVER_REPLY:
        case CURLE_HTTP2:
        case CURLE_BAD_CONTENT_ENCODING:
            fail(Failure::NoAnswer, text);
            break;
        default: fail(Failure::Other, text); break;
        }
    }
    result.failure = failure;
    result.error = error;
    result.deadlineReached = failure == Failure::TimedOut && deadlineReached;
    result.receivedBytes = tlsBytesIn > 0 ? tlsBytesIn : httpBytesIn;
    finish();
}

// Closes the body's file (removed after a failure) and hands the result to the owner.
void Exchange::Work::finish()
{
    if (file) {
        if (result.ok() && !file->flush()) {
            result.failure = Failure::File;
            result.error = cannotWrite(file->errorString());
        }
        file->close();
        if (!result.ok())
            QFile::remove(request.bodyFile);
        file.reset();
    }
    if (hash && result.ok())
        result.sha256 = hash->result().toHex();
    Exchange* target = owner;
    QMetaObject::invokeMethod(
        target,
        [target, result = std::move(result)] {
            target->m_finished = true;
            if (target->m_thread.joinable())
                target->m_thread.join();  // it has nothing left to do
            emit target->finished(result);
        },
        Qt::QueuedConnection);
}

Exchange::Exchange(Request request, QObject* parent)
    : QObject(parent), m_work(std::make_unique<Work>(std::move(request), this))
{
}

Exchange::~Exchange()
{
    cancel();
    if (m_thread.joinable())
        m_thread.join();
    // Events the thread posted to this object go with it.
}

void Exchange::start()
{
    if (m_started)
        return;
    m_started = true;
    initialise();
    const QString problem = m_work->setUp();
    if (!problem.isEmpty()) {
        Result result;
        result.failure = Failure::Other;
        result.error = problem;
        QMetaObject::invokeMethod(
            this,
            [this, result] {
                m_finished = true;
                emit finished(result);
            },
            Qt::QueuedConnection);
        return;
    }
    Work* work = m_work.get();
    m_thread = std::thread([work] { work->run(); });
}

void Exchange::cancel()
{
    if (!m_work->multi)
        return;
    m_work->cancelled = true;
    curl_multi_wakeup(m_work->multi);
}

}  // namespace http
