#include "core/error_reporter.h"

#include "core/error_protocol.h"
#include "platform/platform.h"

#include "build_config.h"

#include <QElapsedTimer>
#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace error_reporter {
namespace {

using error_protocol::Breadcrumb;
using error_protocol::Dsn;

constexpr int kMaxBreadcrumbs = 100;
const char* const kSdkName = "qublo.error_reporter";

QString clientName() { return QString::fromLatin1(kSdkName) + QLatin1Char('/') + QString::fromLatin1(build_config::kAppVersion); }

std::shared_ptr<Delivery> finished(DeliveryState state)
{
    auto delivery = std::make_shared<Delivery>();
    delivery->state = state;
    return delivery;
}

class Client;

// Lives on the client's thread: owns the network access and the rate limits read from answers.
class Sender : public QObject {
public:
    Sender(Client& client, const Dsn& dsn, int transferTimeoutMs)
        : m_client(client), m_url(dsn.envelopeUrl()), m_auth(dsn.authHeader(clientName())),
          m_transferTimeoutMs(transferTimeoutMs)
    {
        m_clock.start();
    }
    ~Sender() override;

    void send(const QByteArray& body, const std::shared_ptr<Delivery>& delivery);

private:
    void done(const std::shared_ptr<Delivery>& delivery, bool delivered);

    Client& m_client;
    const QUrl m_url;
    const QByteArray m_auth;
    const int m_transferTimeoutMs;
    QNetworkAccessManager* m_network = nullptr;  // made on this thread, at the first send
    error_protocol::RateLimits m_limits;
    QElapsedTimer m_clock;
    QHash<QNetworkReply*, std::shared_ptr<Delivery>> m_inFlight;
};

// One started client. Never destroyed: shutdown stops its thread and marks it stopped, so a
// caller that still holds it after a shutdown only gets "failed" answers.
class Client {
public:
    Client(const Dsn& dsn, int transferTimeoutMs) : m_dsn(dsn)
    {
        m_thread.setObjectName(QStringLiteral("error reporter"));
        m_sender = new Sender(*this, dsn, transferTimeoutMs);
        m_sender->moveToThread(&m_thread);
        m_thread.start();
    }

    DeliveryPtr post(const QJsonObject& event, const std::exception_ptr& which)
    {
        const QByteArray body = error_protocol::envelope(event, m_dsn, QDateTime::currentDateTimeUtc());
        auto delivery = std::make_shared<Delivery>();
        std::lock_guard lock(m_mutex);
        if (m_stopped)
            return finished(DeliveryState::Failed);
        if (which) {
            // The same exception as the last one (seen again on its way out): one event is enough.
            if (which == m_lastException)
                return finished(DeliveryState::Failed);
            m_lastException = which;
        }
        ++m_pending;
        Sender* sender = m_sender;
        QMetaObject::invokeMethod(sender, [sender, body, delivery] { sender->send(body, delivery); }, Qt::QueuedConnection);
        return delivery;
    }

    void sent()
    {
        std::lock_guard lock(m_mutex);
        if (m_pending > 0)
            --m_pending;
        if (m_pending == 0)
            m_idle.notify_all();
    }

    bool flush(int timeoutMs)
    {
        std::unique_lock lock(m_mutex);
        return m_idle.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)), [this] { return m_pending == 0; });
    }

    void stop(int timeoutMs)
    {
        flush(timeoutMs);
        {
            std::lock_guard lock(m_mutex);
            if (m_stopped)
                return;
            m_stopped = true;
        }
        // Nothing is posted to the sender any more: delete it on its own thread, which drops
        // the sends still waiting for an answer, then end the thread.
        Sender* sender = m_sender;
        if (QThread::currentThread() == &m_thread) {
            delete sender;
            m_thread.quit();
            return;
        }
        QMetaObject::invokeMethod(sender, [sender] { delete sender; }, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    const Dsn m_dsn;
    QThread m_thread;
    Sender* m_sender = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_idle;
    int m_pending = 0;
    bool m_stopped = false;
    std::exception_ptr m_lastException;
};

Sender::~Sender()
{
    for (auto it = m_inFlight.begin(); it != m_inFlight.end(); ++it) {
        it.key()->disconnect(this);
        it.value()->state = DeliveryState::Failed;
        m_client.sent();
    }
    m_inFlight.clear();
}

void Sender::send(const QByteArray& body, const std::shared_ptr<Delivery>& delivery)
{
    if (m_limits.isLimited(QStringLiteral("error"), m_clock.elapsed())) {
        done(delivery, false);
        return;
    }
    if (!m_network)
        m_network = new QNetworkAccessManager(this);
    QNetworkRequest request(m_url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-sentry-envelope"));
    request.setRawHeader("X-Sentry-Auth", m_auth);
    request.setHeader(QNetworkRequest::UserAgentHeader, clientName());
    request.setTransferTimeout(m_transferTimeoutMs);
    QNetworkReply* reply = m_network->post(request, body);
    m_inFlight.insert(reply, delivery);
    connect(reply, &QNetworkReply::finished, this, [this, reply] {
        const std::shared_ptr<Delivery> delivery = m_inFlight.take(reply);
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        m_limits.update(status, reply->rawHeader("X-Sentry-Rate-Limits"), reply->rawHeader("Retry-After"),
                        m_clock.elapsed());
        reply->deleteLater();
        // No retry: an event that did not arrive is dropped.
        if (delivery)
            done(delivery, status >= 200 && status < 300);
    });
}

void Sender::done(const std::shared_ptr<Delivery>& delivery, bool delivered)
{
    delivery->state = delivered ? DeliveryState::Delivered : DeliveryState::Failed;
    m_client.sent();
}

// The running client, or null while reporting is off.
std::mutex g_clientMutex;
Client* g_client = nullptr;

Client* client()
{
    std::lock_guard lock(g_clientMutex);
    return g_client;
}

std::mutex g_breadcrumbMutex;
std::deque<Breadcrumb> g_breadcrumbs;

error_protocol::EventContext eventContext()
{
    error_protocol::EventContext context;
    context.eventId = error_protocol::newEventId();
    context.timestamp = QDateTime::currentDateTimeUtc();
    context.release = QStringLiteral("qublo-compressor@") + QString::fromLatin1(build_config::kAppVersion);
    context.sdkName = QString::fromLatin1(kSdkName);
    context.sdkVersion = QString::fromLatin1(build_config::kAppVersion);
    std::lock_guard lock(g_breadcrumbMutex);
    context.breadcrumbs = QList<Breadcrumb>(g_breadcrumbs.begin(), g_breadcrumbs.end());
    return context;
}

std::terminate_handler g_previousTerminate = nullptr;

// An exception escaped a thread body or main(), or something else ended the process.
[[noreturn]] void onTerminate()
{
    static std::atomic<bool> entered{false};
    if (!entered.exchange(true)) {
        if (std::current_exception())
            captureCurrentException();
        flush(2000);
    }
    if (g_previousTerminate)
        g_previousTerminate();
    std::abort();
}

}  // namespace

void init(const QString& dsn, double /*tracesSampleRate*/)
{
    Options options;
    options.dsn = dsn;
    init(options);
}

void init(const Options& options)
{
    shutdown(0);
    static std::once_flag terminateRouted;
    std::call_once(terminateRouted, [] { g_previousTerminate = std::set_terminate(onTerminate); });

    const std::optional<Dsn> dsn = error_protocol::parseDsn(options.dsn);
    if (!dsn) {
        // The DSN itself is never printed.
        std::fprintf(stdout, "%s\n",
                     options.dsn.trimmed().isEmpty() ? "Error reporting is off: no DSN is configured."
                                                     : "Error reporting is off: the DSN is malformed.");
        std::fflush(stdout);
        return;
    }
    auto* started = new Client(*dsn, options.transferTimeoutMs);
    std::lock_guard lock(g_clientMutex);
    g_client = started;
}

bool enabled() { return client() != nullptr; }

DeliveryPtr captureException(const QString& type, const QString& value, const QString& stackTrace,
                             const std::exception_ptr& which)
{
    Client* c = client();
    if (!c)
        return finished(DeliveryState::Failed);
    const QJsonObject event =
        error_protocol::exceptionEvent(eventContext(), type, value, error_protocol::parseStackTrace(stackTrace));
    return c->post(event, which);
}

DeliveryPtr captureMessage(const QString& text)
{
    Client* c = client();
    if (!c)
        return finished(DeliveryState::Failed);
    return c->post(error_protocol::messageEvent(eventContext(), text), {});
}

CaughtException describeCurrentException()
{
    CaughtException caught;
    caught.which = std::current_exception();
    if (!caught.which)
        return caught;
    caught.stackTrace = platform::current().currentExceptionStackTrace();
    caught.type = platform::current().currentExceptionType();
    try {
        std::rethrow_exception(caught.which);
    } catch (const std::exception& e) {
        caught.value = QString::fromUtf8(e.what());
    } catch (...) {
    }
    return caught;
}

DeliveryPtr captureCurrentException()
{
    try {
        const CaughtException caught = describeCurrentException();
        return captureException(caught.type, caught.value, caught.stackTrace, caught.which);
    } catch (...) {
        // Out of memory while describing it: nothing more can be done here.
        return finished(DeliveryState::Failed);
    }
}

void addBreadcrumb(const QString& level, const QString& message)
{
    Breadcrumb crumb{QDateTime::currentDateTimeUtc(), level, message.left(error_protocol::kMaxMessageLength)};
    std::lock_guard lock(g_breadcrumbMutex);
    g_breadcrumbs.push_back(std::move(crumb));
    while (g_breadcrumbs.size() > size_t(kMaxBreadcrumbs))
        g_breadcrumbs.pop_front();
}

bool flush(int timeoutMs)
{
    Client* c = client();
    return c ? c->flush(timeoutMs) : true;
}

void shutdown(int timeoutMs)
{
    Client* c = nullptr;
    {
        std::lock_guard lock(g_clientMutex);
        std::swap(c, g_client);
    }
    if (c)
        c->stop(timeoutMs);
}

}  // namespace error_reporter
