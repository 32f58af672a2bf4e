// The error-tracking client: DSN, envelopes, rate limits and sending, against a loopback server.
#include "core/error_protocol.h"
#include "core/error_reporter.h"
#include "core/log.h"
#include "support/recording_server.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <ostream>
#include <stdexcept>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using error_reporter::DeliveryState;
using test_support::RecordingServer;
using test_support::waitUntil;

namespace {

// One request's envelope, split as the protocol lays it out.
struct Envelope {
    QJsonObject headers;
    QJsonObject item;
    QByteArray payloadBytes;
    QJsonObject event;
    QByteArray rest;  // after the payload
};

Envelope split(const QByteArray& body)
{
    Envelope e;
    const int first = body.indexOf('\n');
    const int second = body.indexOf('\n', first + 1);
    e.headers = QJsonDocument::fromJson(body.left(first)).object();
    e.item = QJsonDocument::fromJson(body.mid(first + 1, second - first - 1)).object();
    const int length = e.item.value("length").toInt(-1);
    e.payloadBytes = body.mid(second + 1, length);
    e.event = QJsonDocument::fromJson(e.payloadBytes).object();
    e.rest = body.mid(second + 1 + length);
    return e;
}

bool waitDelivered(const error_reporter::DeliveryPtr& d, int ms = 5000)
{
    return waitUntil([&] { return d->state != DeliveryState::Pending; }, ms);
}

class Client : public ::testing::Test {
protected:
    void start(const QString& dsn)
    {
        error_reporter::Options options;
        options.dsn = dsn;
        options.transferTimeoutMs = 10000;
        error_reporter::init(options);
    }
    void TearDown() override { error_reporter::shutdown(0); }

    RecordingServer server;
};

}  // namespace

// Outside the anonymous namespace, so that the stack trace can name it.
[[noreturn]] __attribute__((noinline)) void raiseFromHere();
void raiseFromHere() { throw std::runtime_error("disk on fire"); }

TEST(Dsn, PartsAndWhereEventsGo)
{
    struct Case {
        const char* dsn;
        const char* url;  // empty: malformed
        const char* auth;
    };
    const Case cases[] = {
        {"https://abc123@o1.ingest.example.com/4507", "https://o1.ingest.example.com/api/4507/envelope/",
         "Sentry sentry_version=7, sentry_client=c/1, sentry_key=abc123"},
        {"http://key:secret@127.0.0.1:9000/sub/path/7", "http://127.0.0.1:9000/sub/path/api/7/envelope/",
         "Sentry sentry_version=7, sentry_client=c/1, sentry_key=key, sentry_secret=secret"},
        {"  https://k@host/12/  ", "https://host/api/12/envelope/", "Sentry sentry_version=7, sentry_client=c/1, sentry_key=k"},
        {"", "", ""},
        {"not a dsn", "", ""},
        {"ftp://k@host/1", "", ""},          // only http and https
        {"https://host/1", "", ""},          // no public key
        {"https://k@host", "", ""},          // no project
        {"https://k@/1", "", ""},            // no host
        {"https://k@host/1?x=y", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        const auto dsn = error_protocol::parseDsn(QString::fromUtf8(c.dsn));
        if (!*c.url) {
            EXPECT_FALSE(dsn.has_value());
            continue;
        }
        ASSERT_TRUE(dsn.has_value());
        EXPECT_EQ(dsn->envelopeUrl().toString(), QString::fromUtf8(c.url));
        EXPECT_EQ(dsn->authHeader("c/1"), QByteArray(c.auth));
    }
}

TEST(RateLimits, HeadersAndRetryAfter)
{
    using error_protocol::RateLimits;
    {
        RateLimits r;  // categories of the header; unknown fields and other categories ignored
        r.update(200, "60:transaction:key, 2:error;default:organization:quota:extra", "", 1000);
        EXPECT_TRUE(r.isLimited("error", 2999));
        EXPECT_FALSE(r.isLimited("error", 3000));
        EXPECT_TRUE(r.isLimited("transaction", 60000));
        EXPECT_FALSE(r.isLimited("attachment", 1001));
    }
    {
        RateLimits r;  // empty categories: all; the longest limit per category holds
        r.update(429, "5::organization, 1:error", "100", 0);
        EXPECT_TRUE(r.isLimited("error", 4999));
        EXPECT_FALSE(r.isLimited("error", 5000));
    }
    {
        RateLimits r;  // 429 without the header: Retry-After, else 60 s
        r.update(429, "", "3", 0);
        EXPECT_TRUE(r.isLimited("error", 2999));
        EXPECT_FALSE(r.isLimited("error", 3000));
        RateLimits s;
        s.update(429, "", "", 0);
        EXPECT_TRUE(s.isLimited("error", 59999));
        EXPECT_FALSE(s.isLimited("error", 60000));
        RateLimits t;  // other answers without the header limit nothing
        t.update(500, "", "30", 0);
        EXPECT_FALSE(t.isLimited("error", 1));
    }
}

TEST_F(Client, EnvelopeBytesFollowTheProtocol)
{
    start(server.dsn());
    ASSERT_TRUE(error_reporter::enabled());
    log("Settings saved to: /tmp/x/settings.json");
    applog::error("Uncaught Exception:\nline two");

    // A message with a line break: the item header's length is what keeps the payload whole.
    const QString text = QStringLiteral("Critical Error: first line\nsecond line ✅");
    const auto message = error_reporter::captureMessage(text);
    ASSERT_TRUE(waitDelivered(message));
    EXPECT_EQ(message->state, DeliveryState::Delivered);
    ASSERT_EQ(server.requests.size(), 1);
    const RecordingServer::Request& request = server.requests[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/api/42/envelope/");
    EXPECT_EQ(request.headers.value("content-type"), "application/x-sentry-envelope");
    EXPECT_EQ(request.headers.value("x-sentry-auth"),
              "Sentry sentry_version=7, sentry_client=qublo.error_reporter/1.3.2, sentry_key=publickey");

    const Envelope e = split(request.body);
    static const QRegularExpression hex32("^[0-9a-f]{32}$");
    EXPECT_TRUE(hex32.match(e.headers.value("event_id").toString()).hasMatch());
    EXPECT_EQ(e.headers.value("dsn").toString(), server.dsn());
    EXPECT_TRUE(e.headers.value("sent_at").toString().endsWith('Z'));
    EXPECT_EQ(e.item.value("type").toString(), "event");
    EXPECT_EQ(e.item.value("content_type").toString(), "application/json");
    EXPECT_EQ(e.item.value("length").toInt(), e.payloadBytes.size());
    EXPECT_EQ(e.rest, "\n");
    EXPECT_FALSE(request.body.left(request.body.indexOf('\n')).contains('\r'));

    EXPECT_EQ(e.event.value("event_id"), e.headers.value("event_id"));
    EXPECT_EQ(e.event.value("platform").toString(), "native");
    EXPECT_EQ(e.event.value("level").toString(), "info");
    EXPECT_FALSE(e.event.value("timestamp").toString().isEmpty());
    EXPECT_EQ(e.event.value("message").toObject().value("formatted").toString(), text);
    EXPECT_FALSE(e.event.contains("exception"));
    const QJsonArray crumbs = e.event.value("breadcrumbs").toObject().value("values").toArray();
    ASSERT_GE(crumbs.size(), 2);
    const QJsonObject info = crumbs[crumbs.size() - 2].toObject();
    const QJsonObject error = crumbs[crumbs.size() - 1].toObject();
    EXPECT_EQ(info.value("message").toString(), "Settings saved to: /tmp/x/settings.json");
    EXPECT_EQ(info.value("level").toString(), "info");
    EXPECT_EQ(info.value("category").toString(), "log");
    EXPECT_FALSE(info.value("timestamp").toString().isEmpty());
    EXPECT_EQ(error.value("message").toString(), "Uncaught Exception:\nline two");
    EXPECT_EQ(error.value("level").toString(), "error");

    // An exception event: kind, text and the frames, outermost first and the raising one last;
    // the same exception seen again is not sent twice.
    std::exception_ptr which;
    error_reporter::DeliveryPtr first, again;
    try {
        raiseFromHere();
    } catch (...) {
        which = std::current_exception();
        first = error_reporter::captureCurrentException();
        again = error_reporter::captureCurrentException();
    }
    EXPECT_EQ(again->state, DeliveryState::Failed);
    ASSERT_TRUE(waitDelivered(first));
    EXPECT_EQ(first->state, DeliveryState::Delivered);
    ASSERT_EQ(server.requests.size(), 2);
    const QJsonObject event = split(server.requests[1].body).event;
    EXPECT_EQ(event.value("level").toString(), "error");
    const QJsonObject exception = event.value("exception").toObject().value("values").toArray().at(0).toObject();
    EXPECT_EQ(exception.value("type").toString(), "std::runtime_error");
    EXPECT_EQ(exception.value("value").toString(), "disk on fire");
    EXPECT_EQ(exception.value("mechanism").toObject().value("type").toString(), "generic");
    EXPECT_FALSE(exception.value("mechanism").toObject().value("handled").toBool(true));
    const QJsonArray frames = exception.value("stacktrace").toObject().value("frames").toArray();
    ASSERT_GE(frames.size(), 3);
    EXPECT_TRUE(frames.last().toObject().value("function").toString().contains("raiseFromHere"))
        << QJsonDocument(frames.last().toObject()).toJson().toStdString();
    // Outermost first: the test body calls the raising function.
    EXPECT_TRUE(frames[frames.size() - 2].toObject().value("function").toString().contains("EnvelopeBytes"))
        << QJsonDocument(frames[frames.size() - 2].toObject()).toJson().toStdString();
}

TEST_F(Client, OffWithoutAValidDsnAndTheDsnIsNeverPrinted)
{
    for (const QString dsn : {QString(), QStringLiteral("https://secretkey@host")}) {
        testing::internal::CaptureStdout();
        error_reporter::init(dsn);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_FALSE(error_reporter::enabled());
        EXPECT_EQ(std::count(out.begin(), out.end(), '\n'), 1) << out;
        EXPECT_EQ(out.find("secretkey"), std::string::npos) << out;
        EXPECT_EQ(error_reporter::captureMessage("x")->state, DeliveryState::Failed);
    }
    testing::internal::CaptureStdout();
    start(server.dsn("secretkey"));
    log("a record");
    ASSERT_TRUE(waitDelivered(error_reporter::captureMessage("y")));
    error_reporter::shutdown(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout().find("secretkey"), std::string::npos);
}

TEST_F(Client, FailuresAreNotDeliveriesAndAreNotRetried)
{
    // A 500 answer, then nothing listening at all.
    server.answer.status = 500;
    start(server.dsn());
    const auto refused = error_reporter::captureMessage("one");
    ASSERT_TRUE(waitDelivered(refused));
    EXPECT_EQ(refused->state, DeliveryState::Failed);
    QTest::qWait(300);
    EXPECT_EQ(server.requests.size(), 1);

    start(QStringLiteral("http://k@127.0.0.1:%1/1").arg(test_support::unusedLocalPort()));
    const auto unreachable = error_reporter::captureMessage("two");
    ASSERT_TRUE(waitDelivered(unreachable));
    EXPECT_EQ(unreachable->state, DeliveryState::Failed);
}

TEST_F(Client, TooManyRequestsDropsEventsUntilRetryAfterPasses)
{
    server.answer.status = 429;
    server.answer.headers = {{"Retry-After", "1"}};
    start(server.dsn());
    QElapsedTimer clock;
    clock.start();
    const auto limited = error_reporter::captureMessage("first");
    ASSERT_TRUE(waitDelivered(limited));
    EXPECT_EQ(limited->state, DeliveryState::Failed);

    server.answer = {};
    const auto dropped = error_reporter::captureMessage("second");
    ASSERT_TRUE(waitDelivered(dropped));
    EXPECT_EQ(dropped->state, DeliveryState::Failed);
    EXPECT_EQ(server.requests.size(), 1);  // never left the client
    ASSERT_LT(clock.elapsed(), 900);

    QTest::qWait(int(1100 - clock.elapsed()));
    const auto after = error_reporter::captureMessage("third");
    ASSERT_TRUE(waitDelivered(after));
    EXPECT_EQ(after->state, DeliveryState::Delivered);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(split(server.requests[1].body).event.value("message").toObject().value("formatted").toString(), "third");
}

TEST_F(Client, SendingNeverStallsTheCallerAndTheExitFlushIsBounded)
{
    // The server takes 5 s to answer: the caller's event loop keeps turning meanwhile.
    server.answer.delayMs = 5000;
    start(server.dsn());
    const auto slow = error_reporter::captureMessage("slow");
    QElapsedTimer clock, gap;
    clock.start();
    gap.start();
    qint64 longest = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.restart());
    });
    probe.start();
    waitUntil([&] { return !server.requests.isEmpty() && clock.elapsed() > 1500; }, 3000);
    probe.stop();
    EXPECT_EQ(server.requests.size(), 1);
    EXPECT_EQ(slow->state, DeliveryState::Pending);
    EXPECT_LT(longest, 50);

    // A server that never answers: the exit flush gives up after about 2 s.
    server.answer.delayMs = -1;
    const auto never = error_reporter::captureMessage("never");
    waitUntil([&] { return server.requests.size() == 2; }, 3000);
    clock.restart();
    EXPECT_FALSE(error_reporter::flush(2000));
    const qint64 waited = clock.elapsed();
    EXPECT_GE(waited, 1900);
    EXPECT_LT(waited, 2300);
    clock.restart();
    error_reporter::shutdown(0);
    EXPECT_LT(clock.elapsed(), 300);
    EXPECT_EQ(never->state, DeliveryState::Failed);
    EXPECT_FALSE(error_reporter::enabled());
}
