#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

// The program's one HTTP client (libcurl) for the error reports, the update feed and the FFmpeg
// mirrors. Every exchange is bounded: the heads of all its answers (interim ones and redirects
// included) and the final body in bytes, everything it takes in from the network in bytes (TLS
// records, chunk framing, redirect bodies), the whole exchange by a deadline that neither trickled
// bytes nor a silent name server can extend, every wait for data by an idle time-out. HTTP/1.1 only;
// no protocol switch (101); certificate and host-name checks always on. An exchange runs on a thread
// of its own and reaches its owner through queued signals, on the thread the exchange object lives on.
namespace http {

// Why an exchange ended without a whole answer.
enum class Failure {
    None,
    TimedOut,      // the deadline, the idle time-out or the connect time-out
    HeadTooLarge,  // the exchange's heads passed their bound
    BodyTooLarge,  // the body passed its bound, or announced a longer one
    TooMuchData,   // everything taken in passed the exchange's bound, whatever carried it
    Cancelled,     // cancel() or the exchange's destruction
    Refused,       // nothing listens there
    Tls,           // the handshake failed or the certificate or host name did not verify
    Resolve,       // the host name is unknown, or the name server did not answer in time
    NoAnswer,      // the connection ended before a whole answer (or a malformed one, or a 101, came)
    Redirect,      // too many redirects, or one to a scheme that is not allowed
    Rejected,      // the owner's check of the head refused the answer (its `error` says why)
    File,          // the body could not be written to its file
    Other,
};

// "timed out", "answer head too large"...: the kind in a few words, for logs and tests.
const char* describe(Failure failure);

// The head of the final answer (after redirects and interim answers).
struct Head {
    int status = 0;
    QByteArray reason;                                 // the status line's reason phrase
    QList<std::pair<QByteArray, QByteArray>> headers;  // names in lower case, in order
    QByteArray header(const QByteArray& name) const;   // values joined with ", "; empty when absent
};

// What the owner's head check decides, on the exchange's thread, once the final head is in.
struct HeadVerdict {
    enum Kind { Continue, Stop, Reject } kind = Continue;  // Stop: a success without the body
    QString error;                                         // for Reject
};

struct Request {
    QByteArray method = "GET";  // GET or POST
    QString url;
    QList<std::pair<QByteArray, QByteArray>> headers;  // line breaks in names and values become blanks
    QByteArray body;                                   // sent with POST
    QByteArray userAgent;
    bool httpsOnly = false;                   // no other scheme, for the address and each redirect
    int maxRedirects = 0;                     // 0: a redirect is the answer; never https -> http
    QList<QByteArray> extraCaCertificates;    // PEM, trusted besides the system's authorities
    int connectTimeoutMs = 10000;
    int idleTimeoutMs = 0;                    // the longest wait for data; 0: none
    int deadlineMs = 30000;                   // the whole exchange
    qint64 maxHeadBytes = 64 * 1024;          // all heads of the exchange together, status lines included
    qint64 maxBodyBytes = 64 * 1024;          // the final answer's body
    // All the exchange takes in stays within receivedBytesBound(): the bounds above and room for the
    // TLS handshake, record framing, chunk framing and short redirect bodies.
    // When set, runs on the exchange's thread at the end of the final head, before any of the body.
    std::function<HeadVerdict(const Head&)> checkHead;
    // Non-empty: the body goes to this file, created (emptied) only once the head is accepted, and
    // removed again when the exchange fails or is cancelled. Else the body is kept in memory.
    QString bodyFile;
    bool keepBody = true;     // in memory: false drops it (it is still counted and bounded)
    bool hashBody = false;    // the body's SHA-256 in Result::sha256
    qint64 progressStep = 0;  // > 0: `progress` comes each time this many more body bytes arrived
    qint64 receivedBytesBound() const;
};

struct Result {
    Failure failure = Failure::None;
    QString error;            // empty when failure is None
    bool answered = false;    // a final head came
    Head head;
    QByteArray body;          // in memory, when kept
    QByteArray sha256;        // hex, when asked for
    qint64 bodyBytes = 0;     // of the final answer
    qint64 receivedBytes = 0; // every byte the exchange took in: TLS records over https, else HTTP bytes
    bool stoppedAfterHead = false;
    bool deadlineReached = false;  // TimedOut by the whole exchange's deadline (not a wait for data)
    bool ok() const { return failure == Failure::None; }
};

// Loads libcurl and its TLS backend (once per process; later calls do nothing). Exchanges call it
// themselves; calling it early keeps that work off the first exchange.
void initialise();

// One exchange. Starts on start(); `finished` comes exactly once (unless the object is destroyed
// first). Destroying a running exchange cancels it and waits for its thread, which takes well under
// a second (its file is removed by then).
class Exchange : public QObject {
    Q_OBJECT
public:
    explicit Exchange(Request request, QObject* parent = nullptr);
    ~Exchange() override;

    void start();
    // From any thread; the exchange then ends as Cancelled (unless it ended already).
    void cancel();
    bool running() const { return m_started && !m_finished; }

signals:
    // The final answer's head is in and accepted: comes before `finished`.
    void headReceived(const http::Head& head);
    void progress(qint64 bodyBytes);
    void finished(const http::Result& result);

private:
    struct Work;
    std::unique_ptr<Work> m_work;
    std::thread m_thread;
    bool m_started = false;
    bool m_finished = false;
};

}  // namespace http

Q_DECLARE_METATYPE(http::Head)
Q_DECLARE_METATYPE(http::Result)
