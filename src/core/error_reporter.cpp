#include "core/error_reporter.h"
#include "core/clock.h"
#include "core/error_protocol.h"
#include "core/report_privacy.h"
#include "core/http_client.h"
#include "platform/platform.h"

#include "build_config.h"

#include <QDir>
#include <QHash>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <functional>
#include <mutex>
#include <tuple>
#include <utility>

namespace error_reporter {
namespace {

using error_protocol::Breadcrumb;
using error_protocol::Dsn;

constexpr int kMaxBreadcrumbs = 100;
// A record is kept longer than a breadcrumb may be, so that it is cut only after its paths are
// replaced (a path cut in half would not be recognised).
constexpr int kMaxKeptRecordLength = 4 * error_protocol::kMaxMessageLength;
const char* const kSdkName = "qublo.error_reporter";

QString clientName() { return QString::fromLatin1(kSdkName) + QLatin1Char('/') + QString::fromLatin1(build_config::kAppVersion); }

std::shared_ptr<Delivery> finished(DeliveryState state)
{
    auto delivery = std::make_shared<Delivery>();
    delivery->state = state;
    return delivery;
}

class Client;

// Lives on the client's thread: sends each event once and keeps the rate limits read from answers.
class Sender : public QObject {
public:
    Sender(Client& client, const Dsn& dsn, const Options& options)
        : m_client(client), m_url(dsn.envelopeUrl()), m_auth(dsn.authHeader(clientName())),
          m_idleTimeoutMs(options.transferTimeoutMs), m_deadlineMs(options.deadlineMs),
          m_extraCas(options.extraCaCertificates)
    {
    }
    ~Sender() override;

    void send(const QByteArray& body, const std::shared_ptr<Delivery>& delivery);
    // Builds the event's envelope here, off the caller's thread, then sends it.
    void buildAndSend(const std::function<QJsonObject()>& buildEvent, const Dsn& dsn,
                      const std::shared_ptr<Delivery>& delivery);

private:
    void done(const std::shared_ptr<Delivery>& delivery, bool delivered);
    static qint64 now() { return Clock::current().nowMs(); }

    // The service's answer is a short JSON text; anything longer is not read.
    static constexpr qint64 kMaxAnswerBytes = 64 * 1024;
    static constexpr qint64 kMaxHeadBytes = 64 * 1024;

    Client& m_client;
    const QUrl m_url;
    const QByteArray m_auth;
    const int m_idleTimeoutMs;
    const int m_deadlineMs;
    const QList<QByteArray> m_extraCas;
    error_protocol::RateLimits m_limits;
    QHash<http::Exchange*, std::shared_ptr<Delivery>> m_inFlight;  // sent, no answer yet
};

// One started client. Never destroyed: shutdown stops its thread and marks it stopped, so a
// caller that still holds it after a shutdown only gets "failed" answers.
class Client {
public:
    Client(const Dsn& dsn, const Options& options) : m_dsn(dsn)
    {
        m_thread.setObjectName(QStringLiteral("error reporter"));
        m_sender = new Sender(*this, dsn, options);
        m_sender->moveToThread(&m_thread);
        m_thread.start();
    }

    // The event is built by `buildEvent` on the client's thread, where the user's paths are replaced.
    DeliveryPtr post(std::function<QJsonObject()> buildEvent, const std::exception_ptr& which)
    {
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
        QMetaObject::invokeMethod(
            sender, [sender, build = std::move(buildEvent), dsn = m_dsn, delivery] { sender->buildAndSend(build, dsn, delivery); },
            Qt::QueuedConnection);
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
        // system time: the flush at the program's end waits for sends on real sockets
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
        // the sends still waiting for an answer (and closes their connections), then end the thread.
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
        it.value()->settle(DeliveryState::Failed);
        m_client.sent();
    }
    m_inFlight.clear();
    // The sends themselves are children: they go with this object (each cancelled), connections and all.
}

void Sender::buildAndSend(const std::function<QJsonObject()>& buildEvent, const Dsn& dsn,
                          const std::shared_ptr<Delivery>& delivery)
{
    QByteArray body;
    try {
        body = error_protocol::envelope(buildEvent(), dsn, QDateTime::currentDateTimeUtc());
    } catch (...) {
        done(delivery, false);  // out of memory while building it: this event is dropped
        return;
    }
    send(body, delivery);
}

void Sender::send(const QByteArray& body, const std::shared_ptr<Delivery>& delivery)
{
    if (m_limits.isLimited(QStringLiteral("error"), now())) {
        done(delivery, false);
        return;
    }
    // A connection of its own and no second attempt: a report that did not arrive is dropped, and
    // one that did is never counted twice.
    http::Request request;
    request.method = "POST";
    request.url = m_url.toString(QUrl::FullyEncoded);
    request.headers = {{"Content-Type", "application/x-sentry-envelope"}, {"X-Sentry-Auth", m_auth}};
    request.userAgent = clientName().toUtf8();
    request.body = body;
    request.extraCaCertificates = m_extraCas;
    request.connectTimeoutMs = m_idleTimeoutMs;
    request.idleTimeoutMs = m_idleTimeoutMs;
    request.deadlineMs = m_deadlineMs;
    request.maxHeadBytes = kMaxHeadBytes;
    request.maxBodyBytes = kMaxAnswerBytes;
    request.keepBody = false;  // read within the bounds and dropped
    auto* post = new http::Exchange(std::move(request), this);
    m_inFlight.insert(post, delivery);
    // The outcome is known as soon as the answer's head is in.
    connect(post, &http::Exchange::headReceived, this, [this, post](const http::Head& head) {
        const std::shared_ptr<Delivery> delivery = m_inFlight.take(post);
        m_limits.update(head.status, head.header("x-sentry-rate-limits"), head.header("retry-after"), now());
        if (delivery)
            done(delivery, head.status >= 200 && head.status < 300);
    });
    connect(post, &http::Exchange::finished, this, [this, post](const http::Result&) {
        if (const std::shared_ptr<Delivery> delivery = m_inFlight.take(post))
            done(delivery, false);  // no answer
        post->deleteLater();
    });
    post->start();
}

void Sender::done(const std::shared_ptr<Delivery>& delivery, bool delivered)
{
    delivery->settle(delivered ? DeliveryState::Delivered : DeliveryState::Failed);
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

// The user's paths that no report names, for the whole run, as they were handed over.
std::mutex g_privacyMutex;
QStringList g_queued;                    // the queue's files as last handed over
QStringList g_files;                     // the picked files as last handed over
QStringList g_folders;                   // the picked folders as last handed over
report_privacy::PrivatePaths g_private;  // the lists handed over before them, and every output folder
QString g_outputFolder;                  // the output folder as last handed over
quint64 g_privateVersion = 0;            // counts the changes of the above
// What the last report was built with: reused while nothing changed.
std::shared_ptr<const report_privacy::PathScrubber> g_scrubber;
quint64 g_scrubberVersion = 0;
QString g_scrubberHome;

// What replaces the user's paths in a report, for the paths as they are now. Built on the client's
// thread when a report needs it (never where the paths are handed over), and kept until they change.
std::shared_ptr<const report_privacy::PathScrubber> currentScrubber()
{
    const QString home = QDir::homePath();
    report_privacy::PrivatePaths paths;
    quint64 version = 0;
    {
        std::lock_guard lock(g_privacyMutex);
        if (g_scrubber && g_scrubberVersion == g_privateVersion && g_scrubberHome == home)
            return g_scrubber;
        paths = g_private;
        for (const auto& [kept, all] : {std::pair{&g_queued, &paths.queues}, std::pair{&g_files, &paths.files},
                                        std::pair{&g_folders, &paths.folders}}) {
            if (!kept->isEmpty())
                *all << *kept;
        }
        version = g_privateVersion;
    }
    paths.home = home;
    auto built = std::make_shared<const report_privacy::PathScrubber>(paths);
    std::shared_ptr<const report_privacy::PathScrubber> replaced;  // released after the lock
    std::lock_guard lock(g_privacyMutex);
    if (version == g_privateVersion) {
        replaced = std::exchange(g_scrubber, built);
        g_scrubberVersion = version;
        g_scrubberHome = home;
    }
    return built;
}

// A text of an event without the user's paths and without what FFmpeg says about a file.
QString scrubbed(const report_privacy::PathScrubber& scrubber, const QString& text)
{
    return scrubber.scrub(report_privacy::withoutFileDescriptions(text));
}

// The event's context as it is now, its breadcrumbs as they were logged.
error_protocol::EventContext eventContext()
{
    error_protocol::EventContext context;
    context.eventId = error_protocol::newEventId();
    context.timestamp = QDateTime::currentDateTimeUtc();
    context.release = QStringLiteral("qublo-compressor@") + QString::fromLatin1(build_config::kAppVersion);
    context.sdkName = QString::fromLatin1(kSdkName);
    context.sdkVersion = QString::fromLatin1(build_config::kAppVersion);
    {
        std::lock_guard lock(g_breadcrumbMutex);
        context.breadcrumbs = QList<Breadcrumb>(g_breadcrumbs.begin(), g_breadcrumbs.end());
    }
    return context;
}

void scrubBreadcrumbs(const report_privacy::PathScrubber& scrubber, error_protocol::EventContext& context)
{
    for (Breadcrumb& crumb : context.breadcrumbs)
        crumb.message = scrubbed(scrubber, crumb.message);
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

void Delivery::settle(DeliveryState outcome)
{
    DeliveryState pending = DeliveryState::Pending;
    if (state.compare_exchange_strong(pending, outcome))
        emit settled();
}

void init(const QString& dsn)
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
    auto* started = new Client(*dsn, options);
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
    // What the event says is taken now and cleaned where the event is built.
    return c->post(
        [context = eventContext(), type, value = value.left(kMaxKeptRecordLength),
         frames = error_protocol::parseStackTrace(stackTrace)]() mutable {
            const auto scrubber = currentScrubber();
            scrubBreadcrumbs(*scrubber, context);
            // Modules and source files by name: their folders (the install folder) stay here.
            for (error_protocol::Frame& frame : frames) {
                frame.package = report_privacy::PathScrubber::fileNameOnly(frame.package);
                frame.filename = report_privacy::PathScrubber::fileNameOnly(frame.filename);
                frame.function = scrubbed(*scrubber, frame.function);
            }
            return error_protocol::exceptionEvent(context, type, scrubbed(*scrubber, value), frames);
        },
        which);
}

DeliveryPtr captureMessage(const QString& text)
{
    Client* c = client();
    if (!c)
        return finished(DeliveryState::Failed);
    return c->post(
        [context = eventContext(), text = text.left(kMaxKeptRecordLength)]() mutable {
            const auto scrubber = currentScrubber();
            scrubBreadcrumbs(*scrubber, context);
            return error_protocol::messageEvent(context, scrubbed(*scrubber, text));
        },
        {});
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
    // Cut after the paths are replaced, when the event is built.
    Breadcrumb crumb{QDateTime::currentDateTimeUtc(), level, message.left(kMaxKeptRecordLength)};
    std::lock_guard lock(g_breadcrumbMutex);
    g_breadcrumbs.push_back(std::move(crumb));
    while (g_breadcrumbs.size() > size_t(kMaxBreadcrumbs))
        g_breadcrumbs.pop_front();
}

void setUserPaths(const UserPaths& paths)
{
    std::lock_guard lock(g_privacyMutex);
    bool changed = false;
    // Another list: the one before stays private as it is (nothing of it is copied or read here).
    for (const auto& [given, kept, before] : {std::tuple{&paths.queued, &g_queued, &g_private.queues},
                                              std::tuple{&paths.files, &g_files, &g_private.files},
                                              std::tuple{&paths.folders, &g_folders, &g_private.folders}}) {
        if (given->constData() == kept->constData() && given->size() == kept->size())
            continue;
        if (!kept->isEmpty())
            *before << *kept;
        *kept = *given;
        changed = true;
    }
    if (!paths.outputFolder.isEmpty() && paths.outputFolder != g_outputFolder) {
        g_outputFolder = paths.outputFolder;
        g_private.folders << QStringList{g_outputFolder};
        changed = true;
    }
    if (changed)
        ++g_privateVersion;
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
