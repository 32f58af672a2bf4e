/*
 * Builds the error-tracking service's wire format as pure functions. parseDsn splits a DSN into
 * the parts that envelopeUrl and authHeader put back together. exceptionEvent and messageEvent
 * build JSON events on a shared base of context and breadcrumbs, and envelope wraps one event with
 * its headers for sending. Message texts, exception values and breadcrumbs are cut to
 * kMaxMessageLength without splitting a surrogate pair. RateLimits turns each answer's status and
 * headers into a per-category end time on a monotonic clock, where the empty category stands for
 * all.
 */
#include "core/error_protocol.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <cmath>

namespace error_protocol {
namespace {

// Cuts `text` to at most `max` UTF-16 units without splitting a surrogate pair.
QString cut(const QString& text, int max)
{
    if (text.size() <= max)
        return text;
    int end = max;
    // A high surrogate as the last kept unit would lose its low half past the cut, so the pair is
    // dropped whole. For example, max 3 on "ab" plus one emoji (4 units) keeps "ab".
    if (end > 0 && text.at(end - 1).isHighSurrogate())
        --end;
    return text.left(end);
}

// Release and breadcrumbs are left out when empty; each breadcrumb's message is cut like the
// event's own text.
QJsonObject baseEvent(const EventContext& context, const QString& level)
{
    QJsonObject event;
    event.insert(QStringLiteral("event_id"), context.eventId);
    event.insert(QStringLiteral("timestamp"), rfc3339(context.timestamp));
    event.insert(QStringLiteral("platform"), QStringLiteral("native"));
    event.insert(QStringLiteral("level"), level);
    event.insert(QStringLiteral("logger"), QStringLiteral("qublo"));
    if (!context.release.isEmpty())
        event.insert(QStringLiteral("release"), context.release);
    event.insert(QStringLiteral("environment"), QStringLiteral("production"));
    event.insert(QStringLiteral("sdk"), QJsonObject{{QStringLiteral("name"), context.sdkName},
                                                   {QStringLiteral("version"), context.sdkVersion}});
    if (!context.breadcrumbs.isEmpty()) {
        QJsonArray values;
        for (const Breadcrumb& crumb : context.breadcrumbs) {
            values.append(QJsonObject{{QStringLiteral("timestamp"), rfc3339(crumb.timestamp)},
                                      {QStringLiteral("category"), QStringLiteral("log")},
                                      {QStringLiteral("level"), crumb.level},
                                      {QStringLiteral("message"), cut(crumb.message, kMaxMessageLength)}});
        }
        event.insert(QStringLiteral("breadcrumbs"), QJsonObject{{QStringLiteral("values"), values}});
    }
    return event;
}

}  // namespace

QUrl Dsn::envelopeUrl() const
{
    QUrl url;
    url.setScheme(scheme);
    url.setHost(host);
    if (port >= 0)
        url.setPort(port);
    url.setPath(path + QStringLiteral("/api/") + projectId + QStringLiteral("/envelope/"));
    return url;
}

QByteArray Dsn::authHeader(const QString& client) const
{
    // The secret is appended only when the DSN carries one.
    QString value = QStringLiteral("Sentry sentry_version=7, sentry_client=%1, sentry_key=%2").arg(client, publicKey);
    if (!secretKey.isEmpty())
        value += QStringLiteral(", sentry_secret=") + secretKey;
    return value.toUtf8();
}

std::optional<Dsn> parseDsn(const QString& text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    // In StrictMode a parsing error makes isValid() false instead of being tolerated.
    const QUrl url(trimmed, QUrl::StrictMode);
    if (!url.isValid())
        return std::nullopt;
    Dsn dsn;
    // Lower-cased first, so "HTTPS" is accepted and kept as "https".
    dsn.scheme = url.scheme().toLower();
    if (dsn.scheme != QLatin1String("http") && dsn.scheme != QLatin1String("https"))
        return std::nullopt;
    dsn.publicKey = url.userName(QUrl::FullyDecoded);
    dsn.secretKey = url.password(QUrl::FullyDecoded);
    dsn.host = url.host();
    dsn.port = url.port(-1);
    // A DSN without a public key or host, or with a query or fragment, is refused.
    if (dsn.publicKey.isEmpty() || dsn.host.isEmpty() || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString path = url.path(QUrl::FullyEncoded);
    // Trailing slashes go before the split, so ".../42/" and ".../42" give the same project id.
    while (path.endsWith(QLatin1Char('/')))
        path.chop(1);
    // For example, "/sub/42" gives project "42" and path "/sub", while "/42" leaves the path
    // empty. An empty path, or one that was only slashes, has no slash left and is refused.
    const int slash = path.lastIndexOf(QLatin1Char('/'));
    if (slash < 0)
        return std::nullopt;
    dsn.projectId = path.mid(slash + 1);
    dsn.path = path.left(slash);
    if (dsn.projectId.isEmpty())
        return std::nullopt;
    dsn.text = trimmed;
    return dsn;
}

QList<Frame> parseStackTrace(const QString& trace)
{
    static const QRegularExpression withLine(QStringLiteral("^(.+):(\\d+) (.+)$"));
    // Tried only when no line number matched. It is lazy, so the module ends at the first ": ":
    // "lib.so: f()" gives package "lib.so" and function "f()".
    static const QRegularExpression withModule(QStringLiteral("^(.+?): (.+)$"));
    QList<Frame> frames;
    for (const QString& rawLine : trace.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        // Trimmed, so a line that is only spaces or a trailing "\r" does not become a frame.
        const QString line = rawLine.trimmed();
        if (line.isEmpty())
            continue;
        Frame frame;
        if (const QRegularExpressionMatch m = withLine.match(line); m.hasMatch()) {
            frame.filename = m.captured(1);
            // Too many digits for an int read as 0, which exceptionEvent treats as an unknown
            // line.
            frame.lineno = m.captured(2).toInt();
            frame.function = m.captured(3);
        } else if (const QRegularExpressionMatch m2 = withModule.match(line); m2.hasMatch()) {
            frame.package = m2.captured(1);
            frame.function = m2.captured(2);
        } else {
            frame.function = line;
        }
        frames.append(frame);
    }
    return frames;
}

// Id128 gives the digits with no braces or dashes.
QString newEventId() { return QUuid::createUuid().toString(QUuid::Id128); }

// After toUTC the ISO form ends in "Z" and carries milliseconds.
QString rfc3339(const QDateTime& time) { return time.toUTC().toString(Qt::ISODateWithMs); }

QJsonObject exceptionEvent(const EventContext& context, const QString& type, const QString& value,
                           const QList<Frame>& frames)
{
    QJsonObject event = baseEvent(context, QStringLiteral("error"));
    // handled false marks every exception sent through here as unhandled.
    QJsonObject exception{{QStringLiteral("type"), type},
                          {QStringLiteral("value"), cut(value, kMaxMessageLength)},
                          {QStringLiteral("mechanism"), QJsonObject{{QStringLiteral("type"), QStringLiteral("generic")},
                                                                    {QStringLiteral("handled"), false}}}};
    if (!frames.isEmpty()) {
        QJsonArray list;
        for (const Frame& frame : frames) {
            QJsonObject f{{QStringLiteral("function"), frame.function}};
            // An unknown filename, a lineno of 0 and an empty package are left out of the frame
            // rather than sent empty.
            if (!frame.filename.isEmpty())
                f.insert(QStringLiteral("filename"), frame.filename);
            if (frame.lineno > 0)
                f.insert(QStringLiteral("lineno"), frame.lineno);
            if (!frame.package.isEmpty())
                f.insert(QStringLiteral("package"), frame.package);
            list.append(f);
        }
        exception.insert(QStringLiteral("stacktrace"), QJsonObject{{QStringLiteral("frames"), list}});
    }
    // The service reads a list of exceptions; this event carries one.
    event.insert(QStringLiteral("exception"), QJsonObject{{QStringLiteral("values"), QJsonArray{exception}}});
    return event;
}

QJsonObject messageEvent(const EventContext& context, const QString& text)
{
    QJsonObject event = baseEvent(context, QStringLiteral("info"));
    event.insert(QStringLiteral("message"), QJsonObject{{QStringLiteral("formatted"), cut(text, kMaxMessageLength)}});
    return event;
}

QByteArray envelope(const QJsonObject& event, const Dsn& dsn, const QDateTime& sentAt)
{
    // Compact JSON holds no newline, so each of the three parts stays on its own line of the
    // envelope.
    const QByteArray payload = QJsonDocument(event).toJson(QJsonDocument::Compact);
    const QJsonObject headers{{QStringLiteral("event_id"), event.value(QStringLiteral("event_id"))},
                              {QStringLiteral("sent_at"), rfc3339(sentAt)},
                              {QStringLiteral("dsn"), dsn.text}};
    // length is the payload's UTF-8 byte count, which the service uses to find the item's end.
    const QJsonObject item{{QStringLiteral("type"), QStringLiteral("event")},
                           {QStringLiteral("length"), payload.size()},
                           {QStringLiteral("content_type"), QStringLiteral("application/json")}};
    return QJsonDocument(headers).toJson(QJsonDocument::Compact) + '\n' +
           QJsonDocument(item).toJson(QJsonDocument::Compact) + '\n' + payload + '\n';
}

namespace {

// A limit's length in milliseconds, clamped to one day before the conversion (a huge value must
// neither overflow nor lift the limit); nothing for a value that is not a number of seconds >= 0.
std::optional<qint64> limitMs(const QByteArray& text)
{
    bool ok = false;
    // Fractions and exponents read as seconds: "1.5" gives 1500 ms, and "1e9" is clamped to
    // 86400000 ms.
    const double seconds = text.trimmed().toDouble(&ok);
    // NaN is checked on its own, because it would pass the < 0 test, since every comparison with
    // NaN is false.
    if (!ok || std::isnan(seconds) || seconds < 0)
        return std::nullopt;
    // Rounded up, so 0.0004 s still gives a limit of 1 ms.
    return qint64(std::ceil(std::min(seconds, double(RateLimits::kLongestLimitSeconds)) * 1000.0));
}

}  // namespace

void RateLimits::limit(const QString& category, qint64 untilMs)
{
    // A new category reads as 0, so its first limit is taken as given. Later limits only push an
    // end further, never back.
    qint64& until = m_until[category];
    until = std::max(until, untilMs);
}

void RateLimits::update(int httpStatus, const QByteArray& rateLimitsHeader, const QByteArray& retryAfterHeader,
                        qint64 nowMs)
{
    // Only a header with at least one entry that reads as a limit speaks for the answer; a 429
    // whose header says nothing readable falls back to Retry-After, and to the default without it.
    bool read = false;
    // Each comma-separated entry reads "seconds:categories:...", and only its first two fields are
    // used. For example, "60:error;transaction:key" at now 1000 holds "error" and "transaction"
    // until 61000. An empty header gives one empty entry, which does not read as a number.
    for (const QByteArray& entry : rateLimitsHeader.split(',')) {
        const QList<QByteArray> fields = entry.trimmed().split(':');
        const std::optional<qint64> ms = limitMs(fields.value(0));
        if (!ms)
            continue;
        read = true;
        const qint64 until = nowMs + *ms;
        const QByteArray categories = fields.value(1).trimmed();
        // No categories, as in "30::key", holds all categories through the empty key.
        if (categories.isEmpty()) {
            limit(QString(), until);
            continue;
        }
        for (const QByteArray& category : categories.split(';')) {
            if (!category.trimmed().isEmpty())
                limit(QString::fromLatin1(category.trimmed()), until);
        }
    }
    // A 429 with Retry-After "5" at now 0 holds everything until 5000. Without a readable
    // Retry-After, including one that is a date, the hold lasts until 60000.
    if (!read && httpStatus == 429)
        limit(QString(), nowMs + limitMs(retryAfterHeader).value_or(kDefaultRetryAfterSeconds * 1000));
}

bool RateLimits::isLimited(const QString& category, qint64 nowMs) const
{
    // An unknown category reads as 0, so only the all-category end can hold it back.
    return m_until.value(QString(), 0) > nowMs || m_until.value(category, 0) > nowMs;
}

}  // namespace error_protocol
