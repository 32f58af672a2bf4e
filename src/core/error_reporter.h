#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <utility>

// The error-tracking client: initialised first at start, before any window exists. Events are built
// on the caller's thread and sent from a thread of the client's own, so nothing here waits for the
// network (flush aside). Until a valid DSN is configured nothing is sent. The DSN is never logged.
namespace error_reporter {

// Whether one event reached the service.
enum class DeliveryState { Pending, Delivered, Failed };

// Filled in by the sending thread; read from any thread. Failed covers: reporting off, a rate
// limit or the same exception as the last one (dropped), no connection, no answer within the
// deadline, and any answer but 2xx. Delivered comes as soon as a 2xx answer's head is in.
class Delivery : public QObject {
    Q_OBJECT
public:
    std::atomic<DeliveryState> state{DeliveryState::Pending};

    // Sets the outcome once (later calls change nothing) and says so.
    void settle(DeliveryState outcome);

signals:
    // Emitted on the sending thread once the outcome is known; a receiver on another thread gets
    // it queued. One that connects late reads `state` after connecting, so that it misses nothing.
    void settled();
};
using DeliveryPtr = std::shared_ptr<const Delivery>;

// Where events go and how long a send may take; tests point it at a loopback server. Each event
// is sent once, on a connection of its own, through the program's HTTP client; of the answer at
// most 64 KiB of head and 64 KiB of body are read.
struct Options {
    QString dsn;
    int transferTimeoutMs = 30000;  // the longest wait for data
    int deadlineMs = 30000;         // the longest a send may take in all, however the server trickles
    QList<QByteArray> extraCaCertificates;  // PEM, trusted besides the system's authorities
};

// Starts the client with the project's DSN (a second call starts it anew). An empty or malformed
// DSN turns reporting off with one line on standard output; it never stops the start. Also routes
// std::terminate to a capture and a bounded flush, so an exception that escapes any thread is
// reported as unhandled. The client sends no performance data. Rate limits are measured on
// Clock::current(), read on the sending thread.
void init(const QString& dsn);
void init(const Options& options);

// Whether events are being sent.
bool enabled();

// An exception event (kind, text, stack trace outermost first, as platform::stackTrace writes it).
// `which` identifies the exception: the same exception as the last one captured is not sent twice.
DeliveryPtr captureException(const QString& type, const QString& value, const QString& stackTrace,
                             const std::exception_ptr& which = {});

// A message event at level info.
DeliveryPtr captureMessage(const QString& text);

// The exception being handled, described for a report. Call inside a catch block only.
struct CaughtException {
    QString type;        // "std::runtime_error", or the thrown type's name
    QString value;       // what(); empty for an exception that is not a std::exception
    QString stackTrace;  // where it was thrown, outermost call first
    std::exception_ptr which;
};
CaughtException describeCurrentException();

// Inside a catch block: reports the exception being handled as an unhandled error.
DeliveryPtr captureCurrentException();

// Runs a thread body; an exception that escapes it is reported as unhandled (and goes no further).
template <typename Fn>
void runGuarded(Fn&& body) noexcept
{
    try {
        std::forward<Fn>(body)();
    } catch (...) {
        captureCurrentException();
    }
}

// Records a log record (INFO and above) that travels with later events; a bounded ring.
void addBreadcrumb(const QString& level, const QString& message);

// The user's paths as the program holds them now.
struct UserPaths {
    QStringList queued;   // the queue's files
    QStringList files;    // files picked or dropped, queued or not
    QStringList folders;  // folders picked or dropped (with or without videos)
    QString outputFolder; // the output folder chosen, if any
};

// Hands over the user's paths: no report names them, nor anything handed over before (a queue that was
// replaced, an earlier output folder), so that a record written before the queue changed is still
// cleaned. In what is sent, a file becomes "<file>", a folder "<folder>" and the home folder "~", in
// each spelling (as written, resolved through links, encoded or escaped); lines that FFmpeg indents
// (its listing of a file's streams and tags) are left out and a stream's own name is masked.
// Callable from any thread and cheap whatever the queue's length: the lists are implicitly shared and
// kept as they are; the paths are looked at only when a report is built, on the client's thread.
void setUserPaths(const UserPaths& paths);

// Waits up to `timeoutMs` for the events not yet sent. Returns whether all were.
bool flush(int timeoutMs = 2000);

// Stops the sending thread after a flush of at most `timeoutMs`; events still unsent are dropped.
// Reporting is off afterwards until the next init.
void shutdown(int timeoutMs = 2000);

}  // namespace error_reporter
