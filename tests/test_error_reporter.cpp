// The error-tracking client: DSN, envelopes, rate limits and sending, against a loopback server.
#include "core/error_protocol.h"
#include "core/error_reporter.h"
#include "core/log.h"
#include "core/http_client.h"
#include "core/report_privacy.h"
#include "engine/batch_runner.h"
#include "support/recording_server.h"
#include "support/run_exchange.h"
#include "support/stepped_time.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <ostream>
#include <stdexcept>

#ifndef QUBLO_UNCAUGHT_EXCEPTION_PROBE
#error "QUBLO_UNCAUGHT_EXCEPTION_PROBE must name the probe program"
#endif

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

// An environment variable set for the life of this object.
class ScopedVariable {
public:
    ScopedVariable(const char* name, const QByteArray& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name))
    {
        qputenv(name, value);
    }
    ~ScopedVariable()
    {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }

private:
    const char* const m_name;
    const bool m_wasSet;
    const QByteArray m_old;
};

// The home folder as Qt reads it, set for the life of this object.
class HomeFolder : ScopedVariable {
public:
    explicit HomeFolder(const QString& path) : ScopedVariable("HOME", path.toLocal8Bit()) {}
};

// Runs a batch of `file` alone with `encoder`, writing to `outputFolder`, to its end, which FFmpeg's
// failure on the file makes.
void runBatchThatFailsOn(const QString& file, const EncoderArguments& encoder,
                         const std::optional<QString>& outputFolder)
{
    BatchRunner runner;
    BatchJob job;
    job.ffmpegPath = test_support::ffmpegPath();
    job.queue = {file};
    job.encoder = encoder;
    std::optional<BatchOutcome> outcome;
    QObject::connect(&runner, &BatchRunner::finished, [&](BatchOutcome o, const QString&) { outcome = o; });
    BatchRunner::Hooks hooks;
    hooks.readChoices = [&] { return FileChoices{QStringLiteral("_QUBLO"), outputFolder}; };
    ASSERT_TRUE(runner.start(job, hooks));
    ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
    ASSERT_EQ(runner.failedFiles(), QStringList{file});
}

class Client : public ::testing::Test {
protected:
    void start(const QString& dsn, error_reporter::Options options = {})
    {
        options.dsn = dsn;
        options.transferTimeoutMs = 10000;
        error_reporter::init(options);
    }
    void TearDown() override { error_reporter::shutdown(0); }

    // The requests so far are all that the events captured so far make: with the client's time far
    // on (a resend put off would be due), a message captured now is the very next request.
    void expectNothingSentAgain(test_support::SteppedTime& time)
    {
        const qsizetype before = server.requests.size();
        time.advanceTo(time.nowMs() + 24 * 3600 * 1000);
        error_reporter::captureMessage(QStringLiteral("the next one"));
        ASSERT_TRUE(waitUntil([&] { return server.requests.size() > before; }));
        ASSERT_EQ(server.requests.size(), before + 1);
        EXPECT_TRUE(server.requests.last().body.contains("the next one"));
    }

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
              QByteArray("Sentry sentry_version=7, sentry_client=qublo.error_reporter/") + build_config::kAppVersion
                  + ", sentry_key=publickey");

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
    for (const QString& dsn : {QString(), QStringLiteral("https://secretkey@host")}) {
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
    test_support::SteppedTime time;
    server.answer.status = 500;
    start(server.dsn());
    const auto refused = error_reporter::captureMessage("one");
    ASSERT_TRUE(waitDelivered(refused));
    EXPECT_EQ(refused->state, DeliveryState::Failed);
    EXPECT_EQ(server.requests.size(), 1);
    expectNothingSentAgain(time);

    start(QStringLiteral("http://k@127.0.0.1:%1/1").arg(test_support::unusedLocalPort()));
    const auto unreachable = error_reporter::captureMessage("two");
    ASSERT_TRUE(waitDelivered(unreachable));
    EXPECT_EQ(unreachable->state, DeliveryState::Failed);
}

TEST_F(Client, TooManyRequestsDropsEventsUntilRetryAfterPasses)
{
    // The client's clock is the test's: the limit's end is reached by moving it, not by waiting.
    test_support::SteppedTime time;
    time.advanceTo(10000);
    error_reporter::Options options;
    server.answer.status = 429;
    server.answer.headers = {{"Retry-After", "1"}};
    start(server.dsn(), options);
    const auto limited = error_reporter::captureMessage("first");
    ASSERT_TRUE(waitDelivered(limited));
    EXPECT_EQ(limited->state, DeliveryState::Failed);

    server.answer = {};
    time.advanceTo(10999);
    const auto dropped = error_reporter::captureMessage("second");
    ASSERT_TRUE(waitDelivered(dropped));
    EXPECT_EQ(dropped->state, DeliveryState::Failed);
    EXPECT_EQ(server.requests.size(), 1);  // never left the client

    time.advanceTo(11000);
    const auto after = error_reporter::captureMessage("third");
    ASSERT_TRUE(waitDelivered(after));
    EXPECT_EQ(after->state, DeliveryState::Delivered);
    ASSERT_EQ(server.requests.size(), 2);
    EXPECT_EQ(split(server.requests[1].body).event.value("message").toObject().value("formatted").toString(), "third");
}

TEST_F(Client, SendingNeverStallsTheCallerAndTheExitFlushIsBounded)
{
    // A server that never answers, and no timeout on the client's side that would end the wait
    // before the test does: anything that waited for the answer would hang here.
    server.answer.delayMs = -1;
    error_reporter::Options options;
    options.dsn = server.dsn();
    options.transferTimeoutMs = options.deadlineMs = 24 * 60 * 60 * 1000;
    error_reporter::init(options);

    // The server runs on this thread, so it takes the request only while this thread's event loop
    // turns; and it keeps turning while the event is on its way.
    const auto slow = error_reporter::captureMessage("slow");
    EXPECT_EQ(slow->state, DeliveryState::Pending);
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 1; }, 60000));
    int ticks = 0;
    QTimer probe;
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] { ++ticks; });
    probe.start();
    ASSERT_TRUE(waitUntil([&] { return ticks >= 20; }, 60000));
    probe.stop();
    EXPECT_EQ(slow->state, DeliveryState::Pending);

    // The exit flush gives up on its own time: both sends are still waiting when it returns.
    const auto never = error_reporter::captureMessage("never");
    ASSERT_TRUE(waitUntil([&] { return server.requests.size() == 2; }, 60000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(error_reporter::flush(2000));
    // A timed wait on the monotonic clock, which this timer reads too, cannot end sooner on any machine.
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ(slow->state, DeliveryState::Pending);
    EXPECT_EQ(never->state, DeliveryState::Pending);

    // Without a flush, shutting down drops what is still waiting instead of waiting for it.
    error_reporter::shutdown(0);
    EXPECT_EQ(slow->state, DeliveryState::Failed);
    EXPECT_EQ(never->state, DeliveryState::Failed);
    EXPECT_FALSE(error_reporter::enabled());
    EXPECT_EQ(server.requests.size(), 2);
}

TEST(RateLimits, HugeNegativeAndNonNumericValuesNeitherOverflowNorLiftTheLimit)
{
    // Each answer read at 1 s; a limit is cut to one day before it becomes milliseconds.
    constexpr qint64 now = 1000;
    constexpr qint64 day = 24 * 60 * 60 * 1000;
    struct Case {
        int status;
        const char* rateLimits;
        const char* retryAfter;
        qint64 errorLimitMs;  // how long events are held back; 0: not at all
    };
    const Case cases[] = {
        {429, "", "1e300", day},
        {429, "", "9223372036854775", day},
        {429, "", "9223372036854775807", day},
        {429, "", "inf", day},
        {429, "", "-5", 60000},    // not a length of time: the default
        {429, "", "soon", 60000},
        {429, "", "nan", 60000},
        {429, "", "Wed, 21 Oct 2037 07:28:00 GMT", 60000},
        {200, "1e300:error", "", day},
        {200, "9223372036854775:error;default", "", day},
        {200, "1e300::organization", "", day},
        {429, "1e308:error", "1e300", day},  // the header wins over Retry-After
        {200, "-5:error", "", 0},            // an entry that is not a length is left out
        {200, "abc:error", "", 0},
        {200, "nan:error", "", 0},
        {200, "-1e300:error, 2:error", "", 2000},
        {200, "1e300:transaction", "", 0},   // another category
        // A 429 whose header holds nothing that reads as a limit: Retry-After, else the default.
        {429, "abc:error", "30", 30000},
        {429, "-5:error, nan:error", "", 60000},
        {429, "garbage", "soon", 60000},
        {429, ",", "2", 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rateLimits) + " / " + c.retryAfter);
        error_protocol::RateLimits r;
        r.update(c.status, c.rateLimits, c.retryAfter, now);
        if (c.errorLimitMs == 0) {
            EXPECT_FALSE(r.isLimited("error", now));
            continue;
        }
        EXPECT_TRUE(r.isLimited("error", now + c.errorLimitMs - 1));
        EXPECT_FALSE(r.isLimited("error", now + c.errorLimitMs));
    }
}

TEST_F(Client, ReportsReplaceQueuedFilesTheirFoldersAndTheHomeFolder)
{
    const HomeFolder home("/home/jane");
    // Among them: a stem of one letter, and a name ("clip.mp4") that is another file's stem, that
    // file given first.
    error_reporter::setUserPaths({{"/home/jane/Private Holiday/at_the_clinic.mp4", "/media/usb/Dr Who/ep1.mkv",
                                   "C:/Users/Jane Doe/Videos/clinic visit.mov", "/home/jane/Videos/a.mp4",
                                   "/data/b/clip.mp4.mov", "/data/a/clip.mp4",
                                   QStringLiteral("/home/jane/Befunde/M\u00fcller Zo\u00eb.mp4"),
                                   "/media/usb/Dr Who/Erika's Befund.mkv", "/media/usb/Dr Who/Max \"Moritz\".mkv"},
                                  {},
                                  {"/home/jane/Out Put", "/home/jane/Befund 10:30"}});
    // The queue changed since: what was queued stays private.
    error_reporter::setUserPaths({{"/srv/other.mp4"}});
    start(server.dsn());

    struct Case {
        const char* record;  // what the log and the report are given
        const char* sent;    // what the envelope holds
    };
    const Case cases[] = {
        {"FFmpeg failed on \"/home/jane/Private Holiday/at_the_clinic.mp4\" (exit code 1).",
         "FFmpeg failed on \"<file>\" (exit code 1)."},
        // FFmpeg's own lines echo the path as it was given.
        {"/home/jane/Private Holiday/at_the_clinic.mp4: Invalid data found when processing input",
         "<file>: Invalid data found when processing input"},
        {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/media/usb/Dr Who/ep1.mkv':", "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '<file>':"},
        // Outputs and temporary files made from a queued file's name, in the output or the source folder.
        {"Output #0, mp4, to '/home/jane/Out Put/.at_the_clinic_QUBLO.part-0a1b2c3d.mp4':",
         "Output #0, mp4, to '<folder>/.<file>_QUBLO.part-0a1b2c3d.mp4':"},
        {"\"/media/usb/Dr Who/ep1.mkv\" is already a file of this batch; the output is written to \"/media/usb/Dr Who/ep1_QUBLO (2).mp4\".",
         "\"<file>\" is already a file of this batch; the output is written to \"<folder>/<file>_QUBLO (2).mp4\"."},
        {"Opening at_the_clinic.mp4 failed", "Opening <file> failed"},
        {"No video files found in /home/jane/Private Holiday", "No video files found in <folder>"},
        {"Cannot write to /home/jane/Out Put.", "Cannot write to <folder>."},
        // A colon inside a name, in a path without quotes around it, is part of the name.
        {"No video files found in /home/jane/Befund 10:30", "No video files found in <folder>"},
        {"Cannot read /home/jane/Befund 10:30/notes 11:45.txt", "Cannot read <folder>/<file>"},
        {"Settings saved to: /home/jane/qublo/settings.json", "Settings saved to: ~/qublo/settings.json"},
        {"/home/janet/x and /home/jane", "/home/janet/x and ~"},  // only the whole home folder
        {"/media/usb/Dr Who/ep1.mkv.bak", "<folder>/<file>.bak"},
        {"C:\\Users\\Jane Doe\\Videos\\clinic visit.mov: No such file or directory", "<file>: No such file or directory"},
        {"/srv/other.mp4 /srv/other.mp4", "<file> <file>"},
        // A stack trace in a text names each module by its file name.
        {"Uncaught Exception:\nTraceback (most recent call last):\n/home/jane/apps/qublo/qublo_compressor: main\n"
         "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6: QObject::event(QEvent*)\nstd::runtime_error: disk on fire",
         "Uncaught Exception:\nTraceback (most recent call last):\nqublo_compressor: main\n"
         "libQt6Core.so.6: QObject::event(QEvent*)\nstd::runtime_error: disk on fire"},
        {"Language switched to DE", "Language switched to DE"},
        // A Windows path in the middle of a line, as FFmpeg names its input.
        {R"(Input #0, mov,mp4,m4a,3gp,3g2,mj2, from 'C:\Users\Jane Doe\Videos\clinic visit.mov':)",
         "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '<file>':"},
        // Any other path under a private folder, part by part, written either way.
        {R"(Skipped 'C:\Users\Jane Doe\Videos\Befund Erika.txt' and "/home/jane/Out Put/Erika/old.mp4")",
         R"(Skipped '<folder>/<file>' and "<folder>/<file>/<file>")"},
        // Percent-encoded, JSON-escaped, with "//" and "/./" inside.
        {"Opening file:///home/jane/Private%20Holiday/at_the_clinic.mp4", "Opening file:<file>"},
        {"Opening file:///home/jane/Befunde/M%C3%BCller%20Zo%c3%ab.mp4 failed", "Opening file:<file> failed"},
        {R"({"in":"\/home\/jane\/Befunde\/M\u00fcller Zo\u00eb.mp4","out":"\/home\/jane\/Out Put"})",
         R"({"in":"<file>","out":"<folder>"})"},
        {R"({"in":"C:\\Users\\Jane Doe\\Videos\\clinic visit.mov"})", R"({"in":"<file>"})"},
        {"Reading /home//jane/./Private Holiday//at_the_clinic.mp4 now", "Reading <file> now"},
        // A stem of one letter; names only where they begin and end as names.
        {"Moved /tmp/a_QUBLO.mp4 into place", "Moved /tmp/<file>_QUBLO.mp4 into place"},
        {"metadata.mp4, data.mp4, /tmp/api.json and 'a.mp4'", "metadata.mp4, data.mp4, /tmp/api.json and '<file>'"},
        // A name that is also another file's stem is replaced wherever a name is.
        {"Opening clip.mp4 failed", "Opening <file> failed"},
        // Quotes and colons inside names: a path ends where the path ends, not at a quote or a colon
        // that a name holds.
        {"Output #0, mp3, to '/media/usb/Dr Who/.Erika's Befund_QUBLO.part-1dbbb342.mp3':",
         "Output #0, mp3, to '<folder>/.<file>_QUBLO.part-1dbbb342.mp3':"},
        {"\"/media/usb/Dr Who/Max \"Moritz\"_QUBLO.mp3\" is already a file of this batch; the output of "
         "\"/media/usb/Dr Who/Max \"Moritz\".mkv\" is written to \"/media/usb/Dr Who/Max \"Moritz\"_QUBLO (2).mp3\".",
         "\"<folder>/<file>_QUBLO.mp3\" is already a file of this batch; the output of \"<file>\" is written to "
         "\"<folder>/<file>_QUBLO (2).mp3\"."},
        {"Cannot read /home/jane/Out Put/Befund 10:30/Erika.txt now", "Cannot read <folder>/<file>/<file>"},
        {"Skipped 'C:\\Users\\Jane Doe\\Videos\\Dr's Notizen.txt': not a video", "Skipped '<folder>/<file>': not a video"},
        // A quote inside a name that a blank follows ends no path, quoted or not.
        {"Cannot read '/home/jane/Out Put/Notizen/Rock 'n' Roll.txt'", "Cannot read '<folder>/<file>/<file>'"},
        {"Skipped /home/jane/Out Put/Briefe/Max \"M\" Brief.txt: not a video", "Skipped <folder>/<file>/<file>: not a video"},
        // A stream's language and identifier are the file's own words, whatever they hold.
        {"Input #0, matroska,webm, from '/data/a/clip.mp4':\n"
         "  Stream #0:0(Erika): Video: h264, yuv420p\n"
         "  Stream #0:1[0x2](x): Video: Erika): Audio: aac (LC), 48000 Hz\n"
         "  Stream #0:2(Max\nMuster): Subtitle: subrip\n"
         "  Stream #0:3: Video: mjpeg (Baseline), yuvj420p, 64x48 (attached pic)\n"
         "Stream mapping:\n"
         "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))",
         "Input #0, matroska,webm, from '<file>':\n"
         "  Stream #0:0(<tag>): Video: h264, yuv420p\n"
         "  Stream #0:1(<tag>): Audio: aac (LC), 48000 Hz\n"
         "  Stream #0:2(<tag>)\n"
         ": Subtitle: subrip\n"
         "  Stream #0:3: Video: mjpeg (Baseline), yuvj420p, 64x48 (attached pic)\n"
         "Stream mapping:\n"
         "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))"},
        // FFmpeg's listing of a file: its tags (and their continuation lines) and its streams' tags are
        // left out, wherever the kept lines begin; its diagnostics stay.
        {"FFmpeg failed on \"/data/a/clip.mp4\" (exit code 1). Its last lines:\n"
         "    title           : Arztbrief Erika Mustermann\n"
         "                    : Praxis am Markt\n"
         "    location        : +48.1371+011.5754/\n"
         "  Duration: 00:00:05.00, start: 0.000000, bitrate: 21 kb/s\n"
         "  Stream #0:0(und): Video: h264, yuv420p, 64x48\n"
         "    Metadata:\n"
         "      handler_name    : Erika cam\n"
         "Output #0, mp4, to 'out.mp4':\n"
         "  Metadata:\n"
         "    comment         : Erika\n"
         "[libx264 @ 0x55d0] Error setting option crf to value 999.",
         "FFmpeg failed on \"<file>\" (exit code 1). Its last lines:\n"
         "  [3 indented line(s) not sent]\n"
         "  Duration: 00:00:05.00, start: 0.000000, bitrate: 21 kb/s\n"
         "  Stream #0:0(<tag>): Video: h264, yuv420p, 64x48\n"
         "  [2 indented line(s) not sent]\n"
         "Output #0, mp4, to 'out.mp4':\n"
         "  [2 indented line(s) not sent]\n"
         "[libx264 @ 0x55d0] Error setting option crf to value 999."},
    };
    for (const Case& c : cases) {
        const QString record = QString::fromUtf8(c.record);
        SCOPED_TRACE(c.record);
        server.requests.clear();
        log(record);
        ASSERT_TRUE(waitDelivered(error_reporter::captureMessage(record)));
        ASSERT_TRUE(waitDelivered(error_reporter::captureException("std::runtime_error", record, {})));
        ASSERT_EQ(server.requests.size(), 2);
        const QJsonObject message = split(server.requests[0].body).event;
        EXPECT_EQ(message.value("message").toObject().value("formatted").toString(), QString::fromUtf8(c.sent));
        const QJsonArray crumbs = message.value("breadcrumbs").toObject().value("values").toArray();
        EXPECT_EQ(crumbs.last().toObject().value("message").toString(), QString::fromUtf8(c.sent));
        const QJsonObject exception =
            split(server.requests[1].body).event.value("exception").toObject().value("values").toArray().at(0).toObject();
        EXPECT_EQ(exception.value("value").toString(), QString::fromUtf8(c.sent));
    }

    // Stack frames: modules and source files by name, never by their folders.
    server.requests.clear();
    const QString trace = QStringLiteral(
        "/home/jane/apps/qublo/qublo_compressor: main\n"
        "/usr/lib/x86_64-linux-gnu/libQt6Core.so.6: QObject::event(QEvent*)\n"
        "/opt/build/src/gui/queue_view.cpp:42 QueueView::select_folder()\n");
    ASSERT_TRUE(waitDelivered(error_reporter::captureException("std::runtime_error", "x", trace)));
    ASSERT_EQ(server.requests.size(), 1);
    const QJsonArray frames = split(server.requests[0].body)
                                  .event.value("exception").toObject().value("values").toArray().at(0).toObject()
                                  .value("stacktrace").toObject().value("frames").toArray();
    ASSERT_EQ(frames.size(), 3);
    EXPECT_EQ(frames[0].toObject().value("package").toString(), "qublo_compressor");
    EXPECT_EQ(frames[1].toObject().value("package").toString(), "libQt6Core.so.6");
    EXPECT_EQ(frames[2].toObject().value("filename").toString(), "queue_view.cpp");
    EXPECT_EQ(frames[2].toObject().value("lineno").toInt(), 42);
    EXPECT_FALSE(server.requests[0].body.contains("/home/jane/")) << server.requests[0].body.toStdString();
}

TEST_F(Client, AReportAfterAFailedFileNamesNeitherItNorItsFoldersNorTheHome)
{
    // A home folder holding a folder with a personal name; its one file is no video, so FFmpeg fails.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString homePath = dir.filePath("home-of-jdoe");
    const QString privateFolder = homePath + "/Jane Doe Befunde";
    const QString outputFolder = homePath + "/Jane Doe Ausgabe";
    ASSERT_TRUE(QDir().mkpath(privateFolder));
    ASSERT_TRUE(QDir().mkpath(outputFolder));
    const QString file = privateFolder + "/at_the_clinic.mp4";
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("this is not a video");
    }
    const HomeFolder home(homePath);
    const QString logPath = dir.filePath("qublo_compressor.log");
    ASSERT_TRUE(applog::open(logPath));

    // As the window does when the queue and the output folder are chosen; then the queue is cleared.
    error_reporter::setUserPaths({{file}, {}, {outputFolder}});
    error_reporter::setUserPaths({{}, {}, {outputFolder}});
    start(server.dsn());

    runBatchThatFailsOn(file, codecArguments(QStringLiteral("libx264"), 3), outputFolder);
    ASSERT_FALSE(HasFatalFailure());

    // The batch's failure goes out as the window sends it, and an exception besides.
    const auto message = error_reporter::captureMessage("Critical Error: FFmpeg failed on \"" + file + "\"");
    error_reporter::DeliveryPtr exception;
    try {
        throw std::runtime_error(("cannot read " + file).toStdString());
    } catch (...) {
        exception = error_reporter::captureCurrentException();
    }
    ASSERT_TRUE(waitDelivered(message));
    ASSERT_TRUE(waitDelivered(exception));
    ASSERT_EQ(server.requests.size(), 2);
    applog::close();

    QByteArray sent;
    for (const RecordingServer::Request& request : server.requests)
        sent += request.body;
    // What went out holds the placeholders where FFmpeg's failure named the file...
    EXPECT_TRUE(sent.contains("FFmpeg failed on \\\"<file>\\\"")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("<file>: Invalid data found")) << sent.toStdString();
    // ...and nothing of the names, the folders or the home.
    for (const char* word : {"at_the_clinic", "Jane Doe", "Befunde", "Ausgabe", "home-of-jdoe"})
        EXPECT_FALSE(sent.contains(word)) << word << "\n" << sent.toStdString();
    EXPECT_FALSE(sent.contains(dir.path().toUtf8())) << sent.toStdString();
    // The local log keeps the full paths.
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    EXPECT_TRUE(logFile.readAll().contains(file.toUtf8()));
}

// A file whose own tags name a person and a place fails to encode: FFmpeg's diagnostics reach the
// report, its listing of the tags only the local log.
TEST_F(Client, AReportAfterAFailedFileCarriesNoneOfItsTags)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath("plain.mp4");
    test_support::makeClip(plain, {64, 48, 1.0, false});
    // Matroska keeps any tag, on the file and on its stream; the stream's come last in FFmpeg's listing.
    const QString file = dir.filePath("visit.mkv");
    int exitCode = -1;
    test_support::runFfmpeg({"-v", "error", "-i", plain, "-c", "copy", "-metadata", "title=Arztbrief Erika Mustermann",
                             "-metadata", "location=+48.1371+011.5754/", "-metadata:s:v:0", "title=Kamera Erika",
                             "-metadata:s:v:0", "comment=Praxis Sonnenweg\nzweite Zeile", "-metadata:s:v:0",
                             "location=+48.1371+011.5754/", "-metadata:s:v:0", "language=Erika", "-y", file},
                            &exitCode);
    ASSERT_EQ(exitCode, 0);
    // FFmpeg's listing of the file as it writes it, the stream's line with the stream's language.
    const QString listing = test_support::runFfmpeg({"-hide_banner", "-i", file}, &exitCode).trimmed();
    ASSERT_TRUE(listing.contains("Stream #0:0(Erika): Video:")) << listing.toStdString();
    const QString logPath = dir.filePath("qublo_compressor.log");
    ASSERT_TRUE(applog::open(logPath));
    error_reporter::setUserPaths({{file}});
    start(server.dsn());

    EncoderArguments encoder = codecArguments(QStringLiteral("libx264"), 3);
    // A preset the encoder does not know: FFmpeg fails once it has listed the input.
    encoder.presetCmd = {"-preset", "no-such-preset"};
    runBatchThatFailsOn(file, encoder, std::nullopt);
    ASSERT_FALSE(HasFatalFailure());
    // A failure whose last lines are the listing (sound only asked of a file without sound).
    log("FFmpeg failed on \"" + file + "\" (exit code 1). Its last lines:\n" + listing);
    const auto message = error_reporter::captureMessage("Critical Error: FFmpeg failed on \"" + file + "\"");
    ASSERT_TRUE(waitDelivered(message));
    applog::close();

    ASSERT_EQ(server.requests.size(), 1);
    const QByteArray sent = server.requests[0].body;
    // The failure's record travels with the report, with FFmpeg's own words on what went wrong.
    EXPECT_TRUE(sent.contains("FFmpeg failed on \\\"<file>\\\"")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("Possible presets")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("Stream #0:0(<tag>): Video: h264")) << sent.toStdString();
    for (const char* word : {"Arztbrief", "Erika", "Mustermann", "Sonnenweg", "zweite Zeile", "48.1371", "visit"})
        EXPECT_FALSE(sent.contains(word)) << word << "\n" << sent.toStdString();
    // The local log keeps everything, the stream's tags among FFmpeg's last lines.
    QFile logFile(logPath);
    ASSERT_TRUE(logFile.open(QIODevice::ReadOnly));
    const QByteArray logged = logFile.readAll();
    EXPECT_TRUE(logged.contains("+48.1371+011.5754/")) << logged.toStdString();
}

// The home folder and a chosen folder reached through a symbolic link are replaced where a text
// names them by their resolved path, as the program's own folder and the settings file are named.
TEST_F(Client, AHomeAndAFolderReachedThroughALinkAreReplacedInTheirResolvedForm)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString realHome = QDir(dir.path()).canonicalPath() + "/jdoe-real-home";
    ASSERT_TRUE(QDir().mkpath(realHome + "/Erika Befunde"));
    const QString linkedHome = dir.filePath("home");
    ASSERT_TRUE(QFile::link(realHome, linkedHome));
    const HomeFolder home(linkedHome);
    error_reporter::setUserPaths({{}, {}, {linkedHome + "/Erika Befunde"}});
    start(server.dsn());

    const struct {
        QString record;
        QString sent;
    } cases[] = {
        {"Settings saved to: " + realHome + "/qublo/settings.json", "Settings saved to: ~/qublo/settings.json"},
        {"Settings saved to: " + linkedHome + "/qublo/settings.json", "Settings saved to: ~/qublo/settings.json"},
        {"No video files found in " + realHome + "/Erika Befunde", "No video files found in <folder>"},
        {"Cannot read '" + realHome + "/Erika Befunde/notes.txt'", "Cannot read '<folder>/<file>'"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.record.toStdString());
        server.requests.clear();
        ASSERT_TRUE(waitDelivered(error_reporter::captureMessage(c.record)));
        ASSERT_EQ(server.requests.size(), 1);
        EXPECT_EQ(split(server.requests[0].body).event.value("message").toObject().value("formatted").toString(), c.sent);
        EXPECT_FALSE(server.requests[0].body.contains("jdoe")) << server.requests[0].body.toStdString();
    }
}

// On Windows names are told apart regardless of letter case, and the system knows short (8.3)
// names besides (the platform layer hands them over as further spellings): any of them is replaced.
TEST(PathScrubber, WithoutLetterCaseEverySpellingOfAPathIsReplaced)
{
    // The short forms as Windows hands them over for the home and the folders of a queued and a picked
    // file. The file system is asked once per folder, whatever the number of files in it or the lists
    // that name it.
    QStringList asked;
    const auto shortForms = [&asked](const QString& path) -> QStringList {
        asked << path;
        if (path == "C:/Users/Jane Doe")
            return {"C:/Users/JANEDO~1"};
        if (path == "C:/Users/Jane Doe/Videos")
            return {"C:/Users/JANEDO~1/Videos"};
        if (path == "C:/Users/Jane Doe/Clips")
            return {"C:/Users/JANEDO~1/Clips"};
        return {};
    };
    report_privacy::PrivatePaths paths;
    paths.home = "C:/Users/Jane Doe";
    paths.queues = {{"C:/Users/Jane Doe/Videos/Clinic Visit.MOV", "C:/Users/Jane Doe/Videos/Sitzung.MOV"}};
    paths.files = {{"C:/Users/Jane Doe/Clips/Clinic Visit.MOV", "C:/Users/Jane Doe/Clips/Befund.mov"},
                   {"C:/Users/Jane Doe/Videos/Sitzung.MOV", "C:/Users/Jane Doe/Clips/Clinic Visit.MOV"}};
    paths.folders = {{QStringLiteral("D:/Patienten/M\u00fcller")}, {QStringLiteral("D:/Patienten/M\u00fcller")}};
    const report_privacy::PathScrubber scrubber(paths, false, shortForms);
    asked.sort();
    EXPECT_EQ(asked, (QStringList{"C:/Users/Jane Doe", "C:/Users/Jane Doe/Clips", "C:/Users/Jane Doe/Videos",
                                  QStringLiteral("D:/Patienten/M\u00fcller")}));
    const struct {
        const char* text;
        const char* scrubbed;
    } cases[] = {
        {R"(from 'c:\users\jane doe\videos\clinic visit.mov':)", "from '<file>':"},
        // A queued file's folder in its short form; the file's own short name is no queued name.
        {R"(from 'C:\USERS\JANEDO~1\VIDEOS\CLINIC~1.MOV':)", "from '<folder>/<file>':"},
        // A picked file's folder too, as a queued file's.
        {R"(from 'C:\USERS\JANEDO~1\Clips\CLINIC~1.MOV':)", "from '<folder>/<file>':"},
        {R"(CLINIC VISIT.mov failed)", "<file> failed"},
        {R"(Settings saved to: C:\Users\JANEDO~1\AppData\Roaming\x.json)", R"(Settings saved to: ~\AppData\Roaming\x.json)"},
        {"Settings saved to: c:/USERS/jane DOE/x.json", "Settings saved to: ~/x.json"},
        {"No video files found in d:\\patienten\\M\xc3\x9cLLER", "No video files found in <folder>"},
        {R"(C:\Users\Jane Doever\x)", R"(C:\Users\Jane Doever\x)"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(scrubber.scrub(QString::fromUtf8(c.text)), QString::fromUtf8(c.scrubbed)) << c.text;
}

TEST_F(Client, AReportIsSentOnceEvenWhenTheServerHangsUp)
{
    test_support::SteppedTime time;
    server.answer.closeWithoutAnswer = true;
    start(server.dsn());
    const auto hungUp = error_reporter::captureMessage("once");
    ASSERT_TRUE(waitDelivered(hungUp));
    EXPECT_EQ(hungUp->state, DeliveryState::Failed);
    EXPECT_EQ(server.requests.size(), 1);
    expectNothingSentAgain(time);
    EXPECT_EQ(server.connections, 2);  // one each
}

TEST_F(Client, AnswersWithoutEndAreCutOffAndTheOutcomeFollowsTheStatus)
{
    using Endless = RecordingServer::Endless;
    struct Case {
        const char* what;
        Endless endless;
        int status;
        int trickleMs;
        DeliveryState outcome;
    };
    const Case cases[] = {
        {"a 200 whose body never ends", Endless::Body, 200, 0, DeliveryState::Delivered},
        {"a 500 whose body never ends", Endless::Body, 500, 0, DeliveryState::Failed},
        {"headers that never end", Endless::Headers, 200, 0, DeliveryState::Failed},
        // A few bytes at a time keep the wait for data short: only the deadline ends these.
        {"headers trickling without end", Endless::Headers, 200, 20, DeliveryState::Failed},
        {"a 200 whose body trickles without end", Endless::Body, 200, 20, DeliveryState::Delivered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RecordingServer endless;
        endless.answer.status = c.status;
        endless.answer.endless = c.endless;
        endless.answer.trickleMs = c.trickleMs;
        error_reporter::Options options;
        // Long enough for the head to come on a busy machine, far below the default of 30 s.
        options.deadlineMs = 5000;
        start(endless.dsn(), options);
        const auto delivery = error_reporter::captureMessage(c.what);
        ASSERT_TRUE(waitDelivered(delivery, 30000));
        EXPECT_EQ(delivery->state, c.outcome);
        // The client hangs up, by which time the server had got rid of far less than an unbounded
        // read would take in.
        ASSERT_TRUE(waitUntil([&] { return endless.connections == 1 && endless.openConnections == 0; }, 30000));
        EXPECT_LT(endless.endlessBytesSent, 4 * 1024 * 1024);
        EXPECT_EQ(endless.requests.size(), 1);
        error_reporter::shutdown(0);
    }
}

TEST_F(Client, SendsOverTlsOnlyToAServerItTrusts)
{
    tls_test::HttpsServer trusted;
    trusted.routes.insert("/api/42/envelope/", tls_test::Route(200));
    tls_test::HttpsServer selfSigned(tls_test::pki().selfSigned);
    selfSigned.routes.insert("/api/42/envelope/", tls_test::Route(200));
    const auto dsnOf = [](const tls_test::HttpsServer& s) {
        return QStringLiteral("https://publickey@127.0.0.1:%1/42").arg(QUrl(s.url("/")).port());
    };
    error_reporter::Options options;
    options.extraCaCertificates = {tls_test::pki().ca.toPem()};

    start(dsnOf(trusted), options);
    const auto delivered = error_reporter::captureMessage("over TLS");
    ASSERT_TRUE(waitDelivered(delivered, 20000));
    EXPECT_EQ(delivered->state, DeliveryState::Delivered);
    EXPECT_EQ(trusted.paths, QList<QByteArray>{"/api/42/envelope/"});

    start(dsnOf(selfSigned), options);
    const auto refused = error_reporter::captureMessage("to a stranger");
    ASSERT_TRUE(waitDelivered(refused, 20000));
    EXPECT_EQ(refused->state, DeliveryState::Failed);
    EXPECT_TRUE(selfSigned.paths.isEmpty());
}

TEST(HttpPost, ReadsTheAnswerToItsEndWhicheverWayItIsFramed)
{
    // Each answer is written in pieces and the server keeps the connection open afterwards: the
    // client must find the end by itself and hang up. Cases with no end of their own end by the
    // server closing (kept open: no).
    struct Case {
        const char* what;
        QList<QByteArray> pieces;
        bool serverCloses;
        int status;  // 0: no answer
    };
    const Case cases[] = {
        {"a length", {"HTTP/1.1 200 OK\r\nContent-Le", "ngth: 5\r\n\r\nab", "cde"}, false, 200},
        {"chunks", {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nabc\r\n", "A\r\n0123456789\r\n0\r\n\r\n"}, false, 200},
        {"an interim answer first", {"HTTP/1.1 100 Continue\r\n\r\n", "HTTP/1.1 429 Too Many\r\nRetry-After: 5\r\nContent-Length: 0\r\n\r\n"}, false, 429},
        {"no content", {"HTTP/1.1 204 No Content\r\n\r\n"}, false, 204},
        {"no length: to the close", {"HTTP/1.1 200 OK\r\n\r\nbody"}, true, 200},
        {"not HTTP", {"SSH-2.0-OpenSSH\r\n\r\n"}, false, 0},
        {"a head cut off by the close", {"HTTP/1.1 200 OK\r\nContent-"}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QByteArray request;
        bool clientClosed = false;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            QTcpSocket* socket = server.nextPendingConnection();
            QObject::connect(socket, &QTcpSocket::disconnected, [&] { clientClosed = true; });
            QObject::connect(socket, &QTcpSocket::readyRead, [&, socket] {
                request += socket->readAll();
                if (!request.endsWith("envelope"))
                    return;
                for (const QByteArray& piece : c.pieces) {
                    socket->write(piece);
                    socket->flush();
                    QTest::qWait(20);
                }
                if (c.serverCloses)
                    socket->disconnectFromHost();
            });
        });
        const QUrl url(QStringLiteral("http://127.0.0.1:%1/api/1/envelope/?x=1").arg(server.serverPort()));
        http::Request post_;
        post_.method = "POST";
        post_.url = url.toString();
        post_.headers = {{"Content-Type", "text/plain"}, {"X-Bad", "a\r\nInjected: yes"}};
        post_.body = "envelope";
        http::Exchange post(post_);
        std::optional<http::Result> answer;
        QObject::connect(&post, &http::Exchange::finished, [&](const http::Result& r) { answer = r; });
        post.start();
        ASSERT_TRUE(waitUntil([&] { return answer.has_value(); }, 10000));
        EXPECT_EQ(answer->answered, c.status != 0) << answer->error.toStdString();
        EXPECT_EQ(answer->ok(), c.status != 0) << answer->error.toStdString();
        EXPECT_EQ(answer->head.status, c.status);
        if (c.status == 429) {
            EXPECT_EQ(answer->head.header("retry-after"), "5");
        }
        if (!c.serverCloses) {
            EXPECT_TRUE(waitUntil([&] { return clientClosed; }, 10000));
        }
        EXPECT_TRUE(request.startsWith("POST /api/1/envelope/?x=1 HTTP/1.1\r\nHost: 127.0.0.1:")) << request.toStdString();
        EXPECT_TRUE(request.contains("\r\nContent-Length: 8\r\n"));
        EXPECT_FALSE(request.contains("\r\nInjected:"));
    }
}

// Every exchange goes straight to its server, whatever proxy the environment names: a proxy would
// see each report and could hold up or answer for every service.
TEST(HttpClient, GoesStraightToTheServerWhateverProxyTheEnvironmentNames)
{
    RecordingServer proxy;
    const QByteArray proxyUrl = "http://127.0.0.1:" + QByteArray::number(proxy.port());
    const ScopedVariable variables[] = {{"http_proxy", proxyUrl},  {"https_proxy", proxyUrl}, {"HTTPS_PROXY", proxyUrl},
                                        {"all_proxy", proxyUrl},   {"ALL_PROXY", proxyUrl},   {"no_proxy", ""},
                                        {"NO_PROXY", ""}};
    RecordingServer plain;
    tls_test::HttpsServer secure;
    secure.routes.insert("/feed", tls_test::Route{200, "{}"});
    for (const bool https : {false, true}) {
        SCOPED_TRACE(https ? "https" : "http");
        http::Request request;
        request.url = https ? secure.url(QStringLiteral("/feed")) : QStringLiteral("http://127.0.0.1:%1/feed").arg(plain.port());
        request.extraCaCertificates = {tls_test::pki().ca.toPem()};
        const std::optional<http::Result> result = test_support::runExchange(request);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok()) << result->error.toStdString();
        EXPECT_EQ(result->head.status, 200);
        EXPECT_EQ(https ? secure.paths.size() : plain.requests.size(), 1);
        EXPECT_EQ(proxy.connections, 0);
    }
}

TEST_F(Client, ARateLimitHoldsBackEventsOnlyWhenItNamesTheirCategory)
{
    // The first answer carries the limit; the events after it are of the "error" category.
    struct Case {
        int status;
        const char* rateLimits;
        const char* retryAfter;
        bool holdsEvents;
    };
    const Case cases[] = {
        {200, "3600:error:key", "", true},
        {200, "3600:transaction;error;attachment:organization", "", true},
        {200, "3600::organization", "", true},  // no category: all of them
        {429, "", "3600", true},                // a 429 without the header: all of them
        {200, "3600:transaction:key", "", false},
        {200, "3600:attachment;session;security:organization", "", false},
        {200, "3600:default:key", "", false},
        {200, "3600:errors:key", "", false},     // a category by its whole name only
        {429, "3600:transaction:key", "3600", false},  // the header wins over Retry-After
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " / " + c.rateLimits + " / " + c.retryAfter);
        RecordingServer limiting;
        limiting.answer.status = c.status;
        if (*c.rateLimits)
            limiting.answer.headers.append({QByteArray("X-Sentry-Rate-Limits"), QByteArray(c.rateLimits)});
        if (*c.retryAfter)
            limiting.answer.headers.append({QByteArray("Retry-After"), QByteArray(c.retryAfter)});
        start(limiting.dsn());
        const auto first = error_reporter::captureMessage("before the limit");
        ASSERT_TRUE(waitDelivered(first));
        EXPECT_EQ(first->state, c.status == 200 ? DeliveryState::Delivered : DeliveryState::Failed);

        limiting.answer = {};
        error_reporter::DeliveryPtr exception;
        try {
            throw std::runtime_error("after the limit");
        } catch (...) {
            exception = error_reporter::captureCurrentException();
        }
        const auto message = error_reporter::captureMessage("after the limit");
        ASSERT_TRUE(waitDelivered(exception));
        ASSERT_TRUE(waitDelivered(message));
        const DeliveryState expected = c.holdsEvents ? DeliveryState::Failed : DeliveryState::Delivered;
        EXPECT_EQ(exception->state, expected);
        EXPECT_EQ(message->state, expected);
        // Held back means never sent.
        EXPECT_EQ(limiting.requests.size(), c.holdsEvents ? 1 : 3);
        error_reporter::shutdown(0);
    }
}

TEST_F(Client, AnEventCarriesTheLastHundredBreadcrumbsOldestFirst)
{
    start(server.dsn());
    for (int i = 0; i < 130; ++i)
        error_reporter::addBreadcrumb(QStringLiteral("info"), QStringLiteral("record %1").arg(i));
    ASSERT_TRUE(waitDelivered(error_reporter::captureMessage("after the records")));
    ASSERT_EQ(server.requests.size(), 1);
    const QJsonArray crumbs = split(server.requests[0].body).event.value("breadcrumbs").toObject().value("values").toArray();
    ASSERT_EQ(crumbs.size(), 100);
    for (int i = 0; i < crumbs.size(); ++i)
        EXPECT_EQ(crumbs[i].toObject().value("message").toString(), QStringLiteral("record %1").arg(30 + i)) << i;
}

TEST(UncaughtException, IsSentBeforeTheProcessDies)
{
    struct Case {
        const char* where;
        const char* value;
    };
    const Case cases[] = {
        {"main", "escaped main"},
        {"thread", "escaped a thread"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.where);
        RecordingServer server;
        QTemporaryDir workDir;  // nothing is expected there; it keeps anything stray out of the tree
        ASSERT_TRUE(workDir.isValid());
        QProcess probe;
        probe.setWorkingDirectory(workDir.path());
        probe.setProcessChannelMode(QProcess::ForwardedChannels);
        // The report is answered before the process may end, so by the time its end is seen here the
        // server has taken the whole event: what the server holds at that moment is what counts.
        std::optional<qsizetype> requestsAtExit;
        QObject::connect(&probe, &QProcess::finished, [&] { requestsAtExit = server.requests.size(); });
        probe.start(QStringLiteral(QUBLO_UNCAUGHT_EXCEPTION_PROBE), {server.dsn(), QString::fromLatin1(c.where)});
        ASSERT_TRUE(probe.waitForStarted(60000)) << probe.errorString().toStdString();
        ASSERT_TRUE(waitUntil([&] { return requestsAtExit.has_value(); }, 120000));
        EXPECT_EQ(probe.exitStatus(), QProcess::CrashExit) << "exit code " << probe.exitCode();
        EXPECT_EQ(*requestsAtExit, 1);
        if (*requestsAtExit != 1)
            continue;

        const QJsonObject exception =
            split(server.requests[0].body).event.value("exception").toObject().value("values").toArray().at(0).toObject();
        EXPECT_EQ(exception.value("type").toString(), "std::runtime_error");
        EXPECT_EQ(exception.value("value").toString(), QString::fromLatin1(c.value));
        EXPECT_FALSE(exception.value("mechanism").toObject().value("handled").toBool(true));
    }
}
