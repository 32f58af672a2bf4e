#include "core/update_check.h"

#include "core/http_client.h"
#include "core/log.h"
#include "core/version.h"

#include "build_config.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringDecoder>
#include <QUrl>

UpdateCheckConfig UpdateCheckConfig::forProgram()
{
    UpdateCheckConfig config;
    QString server = QString::fromUtf8(build_config::kUpdateServer);
    while (server.endsWith(QLatin1Char('/')))
        server.chop(1);
    config.feedUrl = server + QLatin1String(kUpdateFeedPath);
    return config;
}

QString updateUserAgent()
{
    return QStringLiteral("QUBLO-Compressor/%1 (Windows NT 10.0; Win64; x64)").arg(QString::fromLatin1(build_config::kAppVersion));
}

namespace {

// A field that may be absent, null or of another kind, as text: absent and null give nothing.
QString optionalText(const QJsonValue& value)
{
    if (value.isString())
        return value.toString();
    if (value.isUndefined() || value.isNull())
        return {};
    if (value.isDouble())
        return QString::number(value.toDouble());
    if (value.isBool())
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    // An array or an object: its JSON text.
    const QJsonDocument doc = value.isArray() ? QJsonDocument(value.toArray()) : QJsonDocument(value.toObject());
    return QString::fromUtf8(doc.toJson(QJsonDocument::Compact));
}

}  // namespace

std::optional<UpdateFeed> parseUpdateFeed(const QByteArray& body, QString* error)
{
    const auto failWith = [&](const QString& why) -> std::optional<UpdateFeed> {
        if (error)
            *error = why;
        return std::nullopt;
    };
    // A byte-order mark is not JSON, and the feed is read as JSON: a feed that starts with one fails
    // the check. The decoder is told to keep the mark as a character (by default it drops it
    // silently), and it is looked for before Qt's JSON reader, which would skip it too.
    QStringDecoder decoder(QStringDecoder::Utf8,
                           QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    const QString text = decoder.decode(body);
    if (decoder.hasError())
        return failWith(QStringLiteral("the answer is not valid UTF-8"));
    if (text.startsWith(QChar(0xFEFF)))
        return failWith(QStringLiteral("the answer starts with a byte-order mark"));

    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8(), &parseError);
    if (parseError.error != QJsonParseError::NoError)
        return failWith(QStringLiteral("the answer is not JSON: ") + parseError.errorString() +
                        QStringLiteral(" at offset ") + QString::number(parseError.offset));
    if (!doc.isObject())
        return failWith(QStringLiteral("the answer is not a JSON object"));
    const QJsonObject object = doc.object();

    UpdateFeed feed;
    const QJsonValue version = object.value(QLatin1String("version"));
    if (version.isUndefined())
        feed.version = QString::fromLatin1(build_config::kAppVersion);
    else if (version.isString())
        feed.version = version.toString().trimmed();
    else
        return failWith(QStringLiteral("the field \"version\" is not text"));
    // No version is that long; a text that is would only be carried into the dialog.
    if (feed.version.size() > kMaxVersionLength)
        return failWith(QStringLiteral("the field \"version\" is longer than %1 characters").arg(kMaxVersionLength));
    feed.url = optionalText(object.value(QLatin1String("url")));
    feed.changelog = optionalText(object.value(QLatin1String("changelog")));
    return feed;
}

UpdateOutcome decideUpdate(bool newer, bool manual, const QString& serverVersion,
                           const std::optional<QString>& ignoredVersion)
{
    if (!newer)
        return manual ? UpdateOutcome::LatestInfo : UpdateOutcome::Nothing;
    if (manual)
        return UpdateOutcome::Dialog;
    return ignoredVersion && *ignoredVersion == serverVersion ? UpdateOutcome::Nothing : UpdateOutcome::Dialog;
}

UpdateResult evaluateUpdateFeed(const QByteArray& body, const QString& appVersion, bool manual,
                                const std::optional<QString>& ignoredVersion)
{
    UpdateResult result;
    const auto failed = [&](const QString& why) {
        result.outcome = manual ? UpdateOutcome::ErrorBox : UpdateOutcome::Nothing;
        result.error = why;
        return result;
    };
    QString error;
    const std::optional<UpdateFeed> feed = parseUpdateFeed(body, &error);
    if (!feed)
        return failed(error);
    result.feed = *feed;
    const std::optional<bool> newer = version::isNewer(feed->version, appVersion);
    if (!newer)
        return failed(QStringLiteral("invalid version number: \"%1\" or \"%2\"").arg(feed->version, appVersion));
    result.outcome = decideUpdate(*newer, manual, feed->version, ignoredVersion);
    return result;
}

// ---- the transfer ---------------------------------------------------------------------------------

UpdateCheck* UpdateCheck::start(const UpdateCheckConfig& config, Request request, QObject* context, Done done)
{
    auto* check = new UpdateCheck(config, std::move(request), std::move(done), context);
    check->run();
    return check;
}

void UpdateCheck::prepareNetwork()
{
    http::initialise();
}

UpdateCheck::UpdateCheck(const UpdateCheckConfig& config, Request request, Done done, QObject* parent)
    : QObject(parent), m_config(config), m_request(std::move(request)), m_done(std::move(done))
{
}

void UpdateCheck::run()
{
    const QUrl url(m_config.feedUrl);
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty()) {
        // Reported from the event loop, like every other outcome.
        QMetaObject::invokeMethod(
            this, [this] { fail(QStringLiteral("the update address is not an https address: ") + m_config.feedUrl); },
            Qt::QueuedConnection);
        return;
    }
    http::Request request;
    request.url = m_config.feedUrl;
    request.userAgent = updateUserAgent().toUtf8();
    request.httpsOnly = true;  // the certificate and the host name are always checked
    request.maxRedirects = 10;
    request.extraCaCertificates = m_config.extraCaCertificates;
    request.connectTimeoutMs = m_config.timeoutMs;
    request.idleTimeoutMs = m_config.timeoutMs;
    request.deadlineMs = m_config.deadlineMs;
    request.maxHeadBytes = m_config.maxHeadBytes;
    request.maxBodyBytes = m_config.maxBodyBytes;
    // A failed status ends the check before its body is read.
    request.checkHead = [](const http::Head& head) {
        if (head.status >= 200 && head.status <= 299)
            return http::HeadVerdict{};
        return http::HeadVerdict{http::HeadVerdict::Reject, QStringLiteral("HTTP status %1").arg(head.status)};
    };
    m_exchange = new http::Exchange(std::move(request), this);
    connect(m_exchange, &http::Exchange::finished, this, &UpdateCheck::finish);
    m_exchange->start();
}

void UpdateCheck::finish(const http::Result& answer)
{
    if (m_delivered)
        return;
    switch (answer.failure) {
    case http::Failure::None: break;
    case http::Failure::TimedOut:
        if (answer.deadlineReached)
            return fail(QStringLiteral("no complete answer within %1 ms").arg(m_config.deadlineMs));
        return fail(QStringLiteral("no answer within %1 ms").arg(m_config.timeoutMs));
    case http::Failure::BodyTooLarge:
        return fail(QStringLiteral("the answer is longer than %1 bytes").arg(m_config.maxBodyBytes));
    default: return fail(answer.error);
    }
    const UpdateResult result = evaluateUpdateFeed(
        answer.body, m_request.appVersion, m_request.manual,
        m_request.ignoredVersion ? m_request.ignoredVersion() : std::nullopt);
    if (!result.error.isEmpty())
        log(QStringLiteral("Update check failed: ") + result.error);
    deliver(result);
}

void UpdateCheck::fail(const QString& error)
{
    if (m_delivered)
        return;
    log(QStringLiteral("Update check failed: ") + error);
    UpdateResult result;
    result.outcome = m_request.manual ? UpdateOutcome::ErrorBox : UpdateOutcome::Nothing;
    result.error = error;
    deliver(result);
}

void UpdateCheck::deliver(const UpdateResult& result)
{
    m_delivered = true;
    // The exchange goes with this check (a running one is cancelled); the outcome runs from the
    // event loop, after this check
    // has been taken down, so a handler that opens a window cannot re-enter the transfer.
    Done done = std::move(m_done);
    const UpdateResult copy = result;
    QObject* context = parent();
    deleteLater();
    if (done && context)
        QMetaObject::invokeMethod(context, [done, copy] { done(copy); }, Qt::QueuedConnection);
}
