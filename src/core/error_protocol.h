#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QUrl>

#include <optional>

// The error-tracking service's wire format: the DSN, events, envelopes and rate-limit answers.
// Pure functions, no network: the client (error_reporter.h) sends what these build.
namespace error_protocol {

// {scheme}://{public key}[:{secret}]@{host}[:{port}]{path}/{project id}
struct Dsn {
    QString scheme;  // "http" or "https", used as written
    QString publicKey;
    QString secretKey;  // empty when the DSN has none
    QString host;
    int port = -1;  // -1: the scheme's default
    QString path;   // without a trailing "/", may be empty
    QString projectId;
    QString text;  // the DSN as given

    // {scheme}://{host}[:{port}]{path}/api/{project id}/envelope/
    QUrl envelopeUrl() const;
    // The X-Sentry-Auth header's value for `client` ("name/version").
    QByteArray authHeader(const QString& client) const;
};

// The DSN's parts, or nothing when it is empty or malformed.
std::optional<Dsn> parseDsn(const QString& text);

// One call level of a stack trace.
struct Frame {
    QString function;
    QString filename;  // empty when unknown
    int lineno = 0;    // 0 when unknown
    QString package;   // the module (executable or library), when that is all that is known
};

// Reads a stack trace as the platform layer writes it, outermost call first, one entry a line:
// "file:line function", or "module: function" where no source line is known.
QList<Frame> parseStackTrace(const QString& trace);

// A log record that travels with later events.
struct Breadcrumb {
    QDateTime timestamp;  // UTC
    QString level;        // "info", "error"
    QString message;
};

// The most characters a message or a breadcrumb carries.
inline constexpr int kMaxMessageLength = 8192;

// What every event carries besides its own content.
struct EventContext {
    QString eventId;  // 32 lower-case hex digits
    QDateTime timestamp;
    QString release;  // "qublo-compressor@" and the build's version
    QString sdkName;
    QString sdkVersion;
    QList<Breadcrumb> breadcrumbs;  // oldest first
};

// A new event id: 32 lower-case hex digits.
QString newEventId();

// An exception event at level error; `frames` oldest (outermost) first, the raising call last.
QJsonObject exceptionEvent(const EventContext& context, const QString& type, const QString& value,
                           const QList<Frame>& frames);

// A message event at level info; the text is cut to kMaxMessageLength characters.
QJsonObject messageEvent(const EventContext& context, const QString& text);

// The envelope that carries one event: headers line, item header with the payload's length, payload.
QByteArray envelope(const QJsonObject& event, const Dsn& dsn, const QDateTime& sentAt);

// RFC 3339 in UTC with milliseconds, as the service reads it.
QString rfc3339(const QDateTime& time);

// What the service's answers say about sending more. Categories: "error" for events; the empty
// category stands for all.
class RateLimits {
public:
    // The longest limit an answer can set; a longer one is cut to this.
    static constexpr qint64 kLongestLimitSeconds = 24 * 60 * 60;
    // A 429 answer's limit when it names none (or none that reads as seconds).
    static constexpr qint64 kDefaultRetryAfterSeconds = 60;

    // Reads one answer: its status and its X-Sentry-Rate-Limits and Retry-After headers. `nowMs`
    // is a monotonic clock's reading (a time since start, not since the epoch).
    void update(int httpStatus, const QByteArray& rateLimitsHeader, const QByteArray& retryAfterHeader,
                qint64 nowMs);
    // Whether events of `category` are held back at `nowMs`.
    bool isLimited(const QString& category, qint64 nowMs) const;

private:
    void limit(const QString& category, qint64 untilMs);
    QHash<QString, qint64> m_until;  // category -> end of its limit, in ms
};

}  // namespace error_protocol
