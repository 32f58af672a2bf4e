// Hostile answers against each service's use of the one HTTP client: the error report's POST, the
// update feed, a mirror's timing request and the archive download. Every server is an HTTPS server of
// this test on 127.0.0.1. Each row is ended by the bound it names (the deadlines are then far away)
// or by the deadline (the bounds are then far away), and the service's own outcome says which. Then
// the client alone: every byte it takes in is bounded, whatever carries it, and its time-outs wait
// for silence, not for a slow but steady transfer.
#include "core/error_reporter.h"
#include "core/ffmpeg_downloader.h"
#include "core/http_client.h"
#include "core/update_check.h"
#include "support/run_exchange.h"
#include "support/silent_name_server.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <optional>

using namespace tls_test;
using test_support::runExchange;
using test_support::waitUntil;

namespace {

const QByteArray kPath = "/answer";
// Long enough that a row it is meant for cannot end any other way than by its bound: a row that
// waited for it would fail through waitUntil long before.
constexpr int kPatientMs = 10 * 60 * 1000;
// Far below each service's own deadline (30 s and more), and long enough that a busy machine still
// gets the request to the server and the head back well within it.
constexpr int kShortDeadlineMs = 5000;
// How late the end of a deadline's row may come: far less than any service's own deadline.
constexpr int kDeadlineSlackMs = 10000;
constexpr int kEventWaitMs = 60000;
// What the server may have handed over beyond what the client took: the kernel's buffers on both
// sides of a loopback connection, the server's send buffer and the client's receive buffer (which
// grows on its own with the pace of reading), each at most the largest size the kernel lets it grow
// to (the third field of tcp_wmem and tcp_rmem), and a mebibyte more for what is on its way between
// them. 40 MiB where those limits cannot be read.
qint64 inFlightBytes()
{
    const auto largest = [](const char* file) -> std::optional<qint64> {
        const QList<QByteArray> fields = test_support::readAll(QString::fromLatin1(file)).simplified().split(' ');
        bool ok = false;
        const qint64 bytes = fields.size() == 3 ? fields[2].toLongLong(&ok) : 0;
        return ok && bytes > 0 ? std::optional<qint64>(bytes) : std::nullopt;
    };
    const std::optional<qint64> receive = largest("/proc/sys/net/ipv4/tcp_rmem");
    const std::optional<qint64> send = largest("/proc/sys/net/ipv4/tcp_wmem");
    if (!receive || !send)
        return 40 * 1024 * 1024;
    return *receive + *send + 1024 * 1024;
}
const qint64 kInFlightBytes = inFlightBytes();
// One read of the network library, and the TLS record that carries it.
constexpr qint64 kOneRead = 16 * 1024 + 1024;

enum class Hostile {
    EndlessHead,
    EndlessBody,
    TrickledHead,
    TrickledBody,
    HangUp,
    SwitchedProtocols,  // 101, then data without end
    InterimFlood,       // interim answers (103) without end, each with a long head
    ChunkExtensions,    // a chunk-size line whose extension never ends
};

struct Row {
    const char* name;
    Hostile kind;
    bool byDeadline;  // the deadline ends it, else a bound (or the hang-up itself)
};

const Row kRows[] = {
    {"endless head", Hostile::EndlessHead, false},
    {"endless body", Hostile::EndlessBody, false},
    {"head trickled without end", Hostile::TrickledHead, true},
    {"body trickled without end", Hostile::TrickledBody, true},
    {"hang-up without an answer", Hostile::HangUp, false},
    {"101 then data without end", Hostile::SwitchedProtocols, false},
    {"interim answers without end", Hostile::InterimFlood, false},
    {"a chunk extension without end", Hostile::ChunkExtensions, false},
};

const QByteArray kEarlyHints = "HTTP/1.1 103 Early Hints\r\nLink: <" + QByteArray(20 * 1024, 'l') + ">\r\n\r\n";

Route hostileRoute(Hostile kind)
{
    Route route{200, {}, std::nullopt};
    switch (kind) {
    case Hostile::EndlessHead: route.headStream = "X-Filler: " + QByteArray(16 * 1024, 'a') + "\r\n"; break;
    case Hostile::EndlessBody: route.stream = QByteArray(64 * 1024, 'z'); break;
    case Hostile::TrickledHead:
        route.headStream = "X-Drip: a\r\n";
        route.streamIntervalMs = 20;  // far inside every idle time-out: only the deadline ends it
        break;
    case Hostile::TrickledBody:
        route.stream = "z";
        route.streamIntervalMs = 20;
        break;
    case Hostile::HangUp: route.hangUp = true; break;
    case Hostile::SwitchedProtocols:
        route.raw = "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n\r\n";
        route.stream = QByteArray(64 * 1024, 'u');
        break;
    case Hostile::InterimFlood:
        route.raw = QByteArray();
        route.stream = kEarlyHints;
        break;
    case Hostile::ChunkExtensions:
        route.raw = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1;name=";
        route.stream = QByteArray(64 * 1024, 'x');
        break;
    }
    return route;
}

// Whether the row's answer gets a final head that a service takes as an answer.
bool headComes(Hostile kind)
{
    return kind == Hostile::EndlessBody || kind == Hostile::TrickledBody || kind == Hostile::ChunkExtensions;
}

qint64 boundOf(qint64 headBytes, qint64 bodyBytes)
{
    http::Request request;
    request.maxHeadBytes = headBytes;
    request.maxBodyBytes = bodyBytes;
    return request.receivedBytesBound();
}

// The message a service passes on from the client for a row that a bound ends, with the body bound
// that service uses.
QString boundMessage(Hostile kind, qint64 bodyBytes)
{
    switch (kind) {
    case Hostile::EndlessHead:
    case Hostile::InterimFlood: return QStringLiteral("the answer's head is longer than 65536 bytes");
    case Hostile::SwitchedProtocols: return QStringLiteral("the server switched protocols (101), which was not asked for");
    case Hostile::ChunkExtensions:
        return QStringLiteral("the server sent more than %1 bytes without a whole answer").arg(boundOf(64 * 1024, bodyBytes));
    default: return {};
    }
}

qint64 peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// After the service's outcome the client hangs up, and by then the server had sent no more than the
// exchange's bound allows (and what the connection's buffers hold).
void expectHungUp(HttpsServer& server, qint64 bound)
{
    ASSERT_TRUE(waitUntil([&] { return server.connections >= 1 && server.openConnections == 0; }, kEventWaitMs));
    EXPECT_LE(server.sentBytes, bound + kInFlightBytes);
}

QString reportDsn(const HttpsServer& server)
{
    return QStringLiteral("https://publickey@127.0.0.1:%1/42").arg(QUrl(server.url(QStringLiteral("/"))).port());
}

}  // namespace

TEST(HostileAnswers, EachServiceEndsByItsBoundOrDeadlineAndMemoryStaysBounded)
{
    const qint64 rssBefore = peakRssKiB();
    for (const Row& row : kRows) {
        SCOPED_TRACE(row.name);
        const int deadlineMs = row.byDeadline ? kShortDeadlineMs : kPatientMs;
        // A row for the deadline ends no sooner than the deadline, and not much later.
        const auto expectEndedByDeadline = [&](const QElapsedTimer& clock) {
            if (!row.byDeadline)
                return;
            EXPECT_GE(clock.elapsed(), kShortDeadlineMs);
            EXPECT_LT(clock.elapsed(), kShortDeadlineMs + kDeadlineSlackMs);
        };

        {
            SCOPED_TRACE("error report");
            HttpsServer server;
            server.routes.insert("/api/42/envelope/", hostileRoute(row.kind));
            error_reporter::Options options;
            options.dsn = reportDsn(server);
            options.transferTimeoutMs = kPatientMs;
            options.deadlineMs = deadlineMs;
            options.extraCaCertificates = {pki().ca.toPem()};
            error_reporter::init(options);
            QElapsedTimer clock;
            clock.start();
            const auto delivery = error_reporter::captureMessage(QStringLiteral("hostile"));
            // Settled as soon as a head came; the hang-up (below) marks the exchange's end.
            ASSERT_TRUE(waitUntil([&] { return delivery->state != error_reporter::DeliveryState::Pending; }, kEventWaitMs));
            // A 200 head that came is a delivery, whatever its body does afterwards.
            EXPECT_EQ(delivery->state,
                      headComes(row.kind) ? error_reporter::DeliveryState::Delivered : error_reporter::DeliveryState::Failed);
            expectHungUp(server, boundOf(64 * 1024, 64 * 1024));
            expectEndedByDeadline(clock);
            EXPECT_EQ(server.paths.size(), 1);  // never sent twice
            error_reporter::shutdown(0);
        }

        {
            SCOPED_TRACE("update feed");
            HttpsServer server;
            server.routes.insert(kUpdateFeedPath, hostileRoute(row.kind));
            UpdateCheckConfig config;
            config.feedUrl = server.url(QString::fromLatin1(kUpdateFeedPath));
            config.timeoutMs = kPatientMs;
            config.deadlineMs = deadlineMs;
            config.extraCaCertificates = {pki().ca.toPem()};
            QObject context;
            UpdateCheck::Request request;
            request.manual = true;
            request.appVersion = QString::fromLatin1(build_config::kAppVersion);
            std::optional<UpdateResult> result;
            QElapsedTimer clock;
            clock.start();
            UpdateCheck::start(config, request, &context, [&](const UpdateResult& r) { result = r; });
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kEventWaitMs));
            expectEndedByDeadline(clock);
            EXPECT_EQ(result->outcome, UpdateOutcome::ErrorBox);
            switch (row.kind) {
            case Hostile::EndlessBody:
                EXPECT_EQ(result->error, QStringLiteral("the answer is longer than 1048576 bytes"));
                break;
            case Hostile::TrickledHead:
            case Hostile::TrickledBody:
                EXPECT_EQ(result->error, QStringLiteral("no complete answer within %1 ms").arg(kShortDeadlineMs));
                break;
            case Hostile::HangUp:
                EXPECT_FALSE(result->error.isEmpty());
                EXPECT_FALSE(result->error.contains(QLatin1String("within"))) << result->error.toStdString();
                break;
            default: EXPECT_EQ(result->error, boundMessage(row.kind, config.maxBodyBytes)); break;
            }
            expectHungUp(server, boundOf(64 * 1024, config.maxBodyBytes));
        }

        for (const bool timing : {true, false}) {
            SCOPED_TRACE(timing ? "mirror timing" : "archive download");
            QTemporaryDir folder;
            HttpsServer server;
            if (timing) {
                server.firstAnswers.insert(kPath, {hostileRoute(row.kind)});
                server.routes.insert(kPath, Route{404, "gone"});
            } else {
                server.firstAnswers.insert(kPath, {Route{200, "timed"}});
                server.routes.insert(kPath, hostileRoute(row.kind));
            }
            FfmpegDownloadConfig config;
            config.mirrors = {{server.url(QString::fromLatin1(kPath)), QString(64, QLatin1Char('a'))}};
            config.extraCaCertificates = {pki().ca.toPem()};
            config.programDir = folder.path();
            config.workingDir = folder.path();
            config.testTimeoutMs = config.downloadTimeoutMs = kPatientMs;
            config.testDeadlineMs = timing ? deadlineMs : kPatientMs;
            config.downloadDeadlineMs = timing ? kPatientMs : deadlineMs;
            config.maxArchiveBytes = 2 * 1024 * 1024;
            auto downloader = std::make_unique<FfmpegDownloader>(config, FfmpegDownloader::StatusFn{});
            std::optional<double> seconds;
            QStringList errors;
            std::optional<bool> finished;
            QObject::connect(downloader.get(), &FfmpegDownloader::mirrorTimed, [&](const QString&, double s) { seconds = s; });
            QObject::connect(downloader.get(), &FfmpegDownloader::attemptFailed,
                             [&](const QString&, const QString& error) { errors << error; });
            QObject::connect(downloader.get(), &FfmpegDownloader::finished, [&](bool ok) { finished = ok; });
            QElapsedTimer clock;
            clock.start();
            downloader->start();
            if (timing) {
                ASSERT_TRUE(waitUntil([&] { return seconds.has_value(); }, kEventWaitMs));
                // Only the head is read: a body, however long, does not fail the timing.
                EXPECT_EQ(std::isfinite(*seconds), headComes(row.kind)) << *seconds;
                if (row.kind == Hostile::TrickledHead)
                    expectEndedByDeadline(clock);
                // The hostile answer's connection is closed before the download is tried.
                downloader.reset();
                expectHungUp(server, boundOf(64 * 1024, 64 * 1024));
                continue;
            }
            ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, kEventWaitMs));
            expectEndedByDeadline(clock);
            EXPECT_EQ(finished, std::optional<bool>(false));
            ASSERT_EQ(errors.size(), 1);
            const QString& error = errors[0];
            switch (row.kind) {
            case Hostile::EndlessBody:
                EXPECT_EQ(error, QStringLiteral("the archive is larger than the limit of 2097152 bytes"));
                break;
            case Hostile::TrickledHead:
            case Hostile::TrickledBody:
                EXPECT_EQ(error, QStringLiteral("no complete archive within %1 s").arg(kShortDeadlineMs / 1000));
                break;
            case Hostile::HangUp:
                EXPECT_FALSE(error.isEmpty());
                EXPECT_FALSE(error.contains(QLatin1String("within"))) << error.toStdString();
                break;
            default: EXPECT_EQ(error, boundMessage(row.kind, config.maxArchiveBytes)); break;
            }
            EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QString::fromLatin1(kFfmpegTempArchive))));
            expectHungUp(server, boundOf(64 * 1024, config.maxArchiveBytes));
        }
    }
    // Nothing of the endless answers was kept: the process grew by far less than they sent.
    const qint64 grownKiB = peakRssKiB() - rssBefore;
    std::printf("peak resident memory grew by %lld KiB\n", static_cast<long long>(grownKiB));
    EXPECT_LT(grownKiB, 100 * 1024);
}

// The client's own count of what an exchange took in: whatever carries the bytes (heads, interim
// answers, redirects and their bodies, chunk framing, data after a switch of protocols), the exchange
// ends within its bound and one read of the network library more, and so does what the server sent.
TEST(HostileAnswers, TheClientTakesInNoMoreThanItsBoundAndOneRead)
{
    const QByteArray longLine = "X-Long: " + QByteArray(40 * 1024, 'h') + "\r\n";
    struct Case {
        const char* name;
        QList<std::pair<QByteArray, Route>> routes;  // the first is asked for
        http::Failure failure;
        QString error;  // empty: not looked at
        qint64 bound = 0;  // what the client may take in, reads aside; 0: the bound of its failure
    };
    const auto redirect = [&](const QByteArray& to) {
        Route route{302, "moved", QByteArray("auto"), 0, to};
        route.extraHead = longLine;
        return route;
    };
    // Kept open: libcurl reads the body of a redirect that it follows on the same terms.
    Route bodyAfterRedirect;
    bodyAfterRedirect.raw = "HTTP/1.1 302 Found\r\nLocation: /never\r\nContent-Length: 1000000000000\r\n\r\n";
    bodyAfterRedirect.stream = QByteArray(64 * 1024, 'r');
    Route giantLine{200, "x"};
    giantLine.extraHead = "X-Giant: " + QByteArray(200 * 1024, 'g') + "\r\n";
    const Case cases[] = {
        {"a head without end", {{kPath, hostileRoute(Hostile::EndlessHead)}}, http::Failure::HeadTooLarge, {}},
        {"a body without end", {{kPath, hostileRoute(Hostile::EndlessBody)}}, http::Failure::BodyTooLarge, {}},
        {"101 then data without end", {{kPath, hostileRoute(Hostile::SwitchedProtocols)}}, http::Failure::NoAnswer,
         boundMessage(Hostile::SwitchedProtocols, 0)},
        {"interim answers without end", {{kPath, hostileRoute(Hostile::InterimFlood)}}, http::Failure::HeadTooLarge,
         boundMessage(Hostile::InterimFlood, 0)},
        {"a chunk extension without end", {{kPath, hostileRoute(Hostile::ChunkExtensions)}}, http::Failure::TooMuchData, {}},
        {"a redirect's body without end", {{kPath, bodyAfterRedirect}}, http::Failure::TooMuchData, {}},
        // libcurl keeps at most 100 KiB of a line, and reads that much of it and a read more before it
        // gives up: that is a head too long, not a lack of memory.
        {"one header line of 200 KiB", {{kPath, giantLine}}, http::Failure::HeadTooLarge,
         QStringLiteral("the answer's head is longer than 65536 bytes"), 100 * 1024 + kOneRead},
        // Each head is under the bound; together they pass it.
        {"redirects whose heads together pass the bound",
         {{kPath, redirect("/second")}, {"/second", redirect("/final")}, {"/final", Route{200, "done"}}},
         http::Failure::HeadTooLarge, QStringLiteral("the answer's head is longer than 65536 bytes")},
        {"one redirect with a long head", {{kPath, redirect("/final")}, {"/final", Route{200, "done"}}}, http::Failure::None, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HttpsServer server;
        for (const auto& [path, route] : c.routes)
            server.routes.insert(path, route);
        http::Request request;
        request.url = server.url(QString::fromLatin1(c.routes.first().first));
        request.extraCaCertificates = {pki().ca.toPem()};
        request.deadlineMs = kPatientMs;
        request.maxRedirects = 10;
        request.maxHeadBytes = 64 * 1024;
        request.maxBodyBytes = 256 * 1024;
        const std::optional<http::Result> result = runExchange(request);
        ASSERT_TRUE(result);
        EXPECT_EQ(result->failure, c.failure) << result->error.toStdString();
        if (!c.error.isEmpty()) {
            EXPECT_EQ(result->error, c.error);
        }
        if (c.failure == http::Failure::None) {
            EXPECT_EQ(result->body, "done");
        }
        // A head is weighed as libcurl hands its lines over: a read more than its bound may be in by then.
        const qint64 bound = c.bound > 0                                ? c.bound
                             : c.failure == http::Failure::HeadTooLarge ? request.maxHeadBytes + kOneRead
                             : c.failure == http::Failure::BodyTooLarge ? request.maxBodyBytes + 1024
                                                                        : request.receivedBytesBound();
        EXPECT_LE(result->receivedBytes, bound + 2 * kOneRead);
        EXPECT_LE(result->body.size(), request.maxBodyBytes);
        expectHungUp(server, bound);
    }
}

// The idle time-out waits for silence: a steady transfer that lasts longer than it succeeds, whether
// the answer comes in small pieces or the request's body goes out slowly.
TEST(HostileAnswers, ATransferLongerThanTheIdleTimeOutSucceedsWhileDataMoves)
{
    constexpr int kIdleMs = 3000;
    {
        SCOPED_TRACE("an answer in small pieces");
        HttpsServer server;
        Route pieces{200, {}, QByteArray("80")};
        pieces.stream = "z";
        pieces.streamIntervalMs = 50;  // 80 pieces in about 4 s, each far inside the idle time-out
        pieces.streamLimit = 80;
        server.routes.insert(kPath, pieces);
        http::Request request;
        request.url = server.url(QString::fromLatin1(kPath));
        request.extraCaCertificates = {pki().ca.toPem()};
        request.idleTimeoutMs = kIdleMs;
        request.deadlineMs = kPatientMs;
        qint64 elapsedMs = 0;
        const std::optional<http::Result> result = runExchange(request, &elapsedMs);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok()) << result->error.toStdString();
        EXPECT_EQ(result->body, QByteArray(80, 'z'));
        EXPECT_GT(elapsedMs, kIdleMs) << "the transfer outlasted the idle time-out";
    }
    {
        SCOPED_TRACE("a request's body sent slowly");
        // The server takes the body in at a steady pace, a piece at a time, and answers once it is in.
        QTcpServer server;
        ASSERT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        const int small = 64 * 1024;  // taken on by the connections it accepts
        ASSERT_EQ(setsockopt(int(server.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small), 0);
        constexpr qint64 kBodyBytes = 12 * 1024 * 1024;
        qint64 taken = 0;
        QTimer pace;
        QTcpSocket* socket = nullptr;
        QObject::connect(&server, &QTcpServer::newConnection, [&] {
            socket = server.nextPendingConnection();
            socket->setReadBufferSize(small);
            QObject::connect(&pace, &QTimer::timeout, socket, [&] {
                taken += socket->read(32 * 1024).size();
                if (taken >= kBodyBytes) {  // the head is small: the body is in too
                    pace.stop();
                    socket->write("HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
                    socket->disconnectFromHost();
                }
            });
            pace.start(20);  // about 1.6 MiB a second: what the buffers do not hold takes seconds
        });
        http::Request request;
        request.method = "POST";
        request.url = QStringLiteral("http://127.0.0.1:%1/upload").arg(server.serverPort());
        request.body = QByteArray(kBodyBytes, 'b');
        request.idleTimeoutMs = kIdleMs;
        request.connectTimeoutMs = kIdleMs;
        request.deadlineMs = kPatientMs;
        qint64 elapsedMs = 0;
        const std::optional<http::Result> result = runExchange(request, &elapsedMs);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->ok()) << result->error.toStdString();
        EXPECT_EQ(result->body, "ok");
        EXPECT_GT(elapsedMs, kIdleMs) << "the upload outlasted the idle time-out";
    }
}

// Closing the program during the download destroys the downloader: by the time that returns, the
// partial archive is gone.
TEST(FfmpegDownloadStop, DestroyingTheDownloaderMidDownloadLeavesNoPartialArchive)
{
    QTemporaryDir folder;
    HttpsServer server;
    Route slow{200, QByteArray(3 * 1024 * 1024 / 2, 'x'), QByteArray("10485760")};
    slow.holdOpen = true;  // the rest never comes
    server.routes.insert(kPath, slow);
    FfmpegDownloadConfig config;
    config.mirrors = {{server.url(QString::fromLatin1(kPath)), QString(64, QLatin1Char('a'))}};
    config.extraCaCertificates = {pki().ca.toPem()};
    config.programDir = folder.path();
    config.workingDir = folder.path();
    QStringList texts;
    auto downloader = std::make_unique<FfmpegDownloader>(config, [&](double, const QString& text) { texts << text; });
    const QString archive = downloader->tempArchivePath();
    downloader->start();
    // A first piece is on disk.
    ASSERT_TRUE(waitUntil([&] { return texts.contains(QStringLiteral("Downloading: 1.0 / 10.0 MB")); }, kEventWaitMs));
    ASSERT_TRUE(QFileInfo::exists(archive));
    ASSERT_GE(QFileInfo(archive).size(), 1024 * 1024);
    downloader.reset();
    EXPECT_FALSE(QFileInfo::exists(archive));
    EXPECT_TRUE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A name server that never answers, with the longest waits the system's resolver allows (minutes):
// the program's update check at start gives up by its own time limit and says why in the log, and
// the program ends at once when it is told to, whether the check still waits for the name or has
// given up on it. The built program, started as a user starts it.
TEST(SilentNameServer, TheUpdateCheckGivesUpInTimeAndTheProgramEndsAtOnce)
{
    for (const bool afterTheCheck : {false, true}) {
        SCOPED_TRACE(afterTheCheck ? "after the check gave up" : "while the name is being looked up");
        QTemporaryDir folder;
        const QString program = test_support::programCopy(QStringLiteral(QUBLO_PROGRAM), folder.path());
        ASSERT_FALSE(program.isEmpty());
        QProcess process;
        process.setProcessEnvironment(test_support::programEnvironment());
        process.setWorkingDirectory(folder.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        test_support::SilentNameServer names;
        names.isolate(process);
        process.start(program, {});
        ASSERT_TRUE(process.waitForStarted());
        if (!names.takeSocket()) {
            ASSERT_TRUE(process.waitForFinished(30000));
            ASSERT_EQ(process.exitCode(), test_support::SilentNameServer::kNoIsolation);
            GTEST_SKIP() << "this machine gives a process no network and mount namespaces of its own";
        }
        // The update check asks for the update server's address.
        ASSERT_TRUE(waitUntil([&] { return names.queries() > 0; }, kEventWaitMs));
        QElapsedTimer sinceAsked;
        sinceAsked.start();
        if (afterTheCheck) {
            const QString log = folder.filePath(QStringLiteral("qublo_compressor.log"));
            const QByteArray said = "Update check failed: the host name was not resolved within 10000 ms";
            ASSERT_TRUE(waitUntil([&] { return test_support::readAll(log).contains(said); }, kEventWaitMs));
            EXPECT_LT(sinceAsked.elapsed(), 10000 + kDeadlineSlackMs);
            ASSERT_EQ(process.state(), QProcess::Running);
        }
        QElapsedTimer sinceTold;
        sinceTold.start();
        ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
        ASSERT_TRUE(test_support::endsByItself(process));
        EXPECT_LT(sinceTold.elapsed(), kDeadlineSlackMs);
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    }
}

// A TLS peer that sends HelloRequest messages without end: TLS reads them on and on within one read
// of the client, where no time-out of the network library is looked at. The exchange ends all the
// same: by its bound on all it takes in, or by its deadline when that bound is far.
TEST(HostileAnswers, HelloRequestsWithoutEndMeetTheBoundOrTheDeadline)
{
    for (const bool byDeadline : {false, true}) {
        SCOPED_TRACE(byDeadline ? "by the deadline" : "by the bound");
        HelloRequestFlood flood;
        http::Request request;
        request.url = flood.url(QString::fromLatin1(kPath));
        request.extraCaCertificates = {pki().ca.toPem()};
        request.deadlineMs = byDeadline ? kShortDeadlineMs : kPatientMs;
        request.maxBodyBytes = byDeadline ? qint64(1) << 40 : 64 * 1024;
        // A client held in its read would hold up its own end too: the flood stops first, whatever happened.
        qint64 elapsedMs = 0;
        const std::optional<http::Result> result = runExchange(request, &elapsedMs, [&] { flood.stop(); });
        ASSERT_TRUE(result);
        if (byDeadline) {
            EXPECT_EQ(result->failure, http::Failure::TimedOut) << result->error.toStdString();
            EXPECT_TRUE(result->deadlineReached);
            EXPECT_LT(elapsedMs, kShortDeadlineMs + kDeadlineSlackMs);
        } else {
            EXPECT_EQ(result->failure, http::Failure::TooMuchData) << result->error.toStdString();
            EXPECT_LE(result->receivedBytes, request.receivedBytesBound() + kOneRead);
            EXPECT_LE(flood.sentBytes.load(), request.receivedBytesBound() + kInFlightBytes);
        }
        EXPECT_TRUE(waitUntil([&] { return flood.hungUp.load(); }, kEventWaitMs));
    }
}
