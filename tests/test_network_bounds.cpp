// Hostile answers against each service's use of the one HTTP client: the error report's POST, the
// update feed, a mirror's timing request and the archive download. Every server is an HTTPS server of
// this test on 127.0.0.1. Each row is ended by the bound it names (the deadlines are then far away)
// or by the deadline (the bounds are then far away), and the service's own outcome says which.
#include "core/error_reporter.h"
#include "core/ffmpeg_downloader.h"
#include "core/http_client.h"
#include "core/update_check.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include "build_config.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <optional>

using namespace tls_test;
using test_support::waitUntil;

namespace {

const QByteArray kPath = "/answer";
// Long enough that a row it is meant for cannot end any other way than by its bound: a row that
// waited for it would fail through waitUntil long before.
constexpr int kPatientMs = 10 * 60 * 1000;
constexpr int kShortDeadlineMs = 1500;
constexpr int kEventWaitMs = 60000;

enum class Hostile { EndlessHead, EndlessBody, TrickledHead, TrickledBody, HangUp };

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
};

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
    }
    return route;
}

qint64 peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// After the service's outcome the client has hung up, and what the server could hand over stopped
// growing: nothing reads the answer any more.
void expectHungUp(HttpsServer& server)
{
    ASSERT_TRUE(waitUntil([&] { return server.connections >= 1 && server.openConnections == 0; }, kEventWaitMs));
    const qint64 streamed = server.streamedBytes;
    QTest::qWait(100);
    EXPECT_EQ(server.streamedBytes, streamed);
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
            const auto delivery = error_reporter::captureMessage(QStringLiteral("hostile"));
            ASSERT_TRUE(waitUntil([&] { return delivery->state != error_reporter::DeliveryState::Pending; }, kEventWaitMs));
            // A 200 head that came is a delivery, whatever its body does afterwards.
            const bool headCame = row.kind == Hostile::EndlessBody || row.kind == Hostile::TrickledBody;
            EXPECT_EQ(delivery->state,
                      headCame ? error_reporter::DeliveryState::Delivered : error_reporter::DeliveryState::Failed);
            expectHungUp(server);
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
            UpdateCheck::start(config, request, &context, [&](const UpdateResult& r) { result = r; });
            ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kEventWaitMs));
            EXPECT_EQ(result->outcome, UpdateOutcome::ErrorBox);
            switch (row.kind) {
            case Hostile::EndlessHead:
                EXPECT_EQ(result->error, QStringLiteral("the answer's head is longer than 65536 bytes"));
                break;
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
            }
            expectHungUp(server);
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
            downloader->start();
            if (timing) {
                ASSERT_TRUE(waitUntil([&] { return seconds.has_value(); }, kEventWaitMs));
                // Only the head is read: a body, however long, does not fail the timing.
                const bool headCame = row.kind == Hostile::EndlessBody || row.kind == Hostile::TrickledBody;
                EXPECT_EQ(std::isfinite(*seconds), headCame) << *seconds;
                // The hostile answer's connection is closed before the download is tried.
                downloader.reset();
                expectHungUp(server);
                continue;
            }
            ASSERT_TRUE(waitUntil([&] { return finished.has_value(); }, kEventWaitMs));
            EXPECT_EQ(finished, std::optional<bool>(false));
            ASSERT_EQ(errors.size(), 1);
            const QString& error = errors[0];
            switch (row.kind) {
            case Hostile::EndlessHead:
                EXPECT_EQ(error, QStringLiteral("the answer's head is longer than 65536 bytes"));
                break;
            case Hostile::EndlessBody:
                EXPECT_EQ(error, QStringLiteral("the archive is larger than the limit of 2097152 bytes"));
                break;
            case Hostile::TrickledHead:
            case Hostile::TrickledBody:
                EXPECT_EQ(error, QStringLiteral("no complete archive within 1.5 s"));
                break;
            case Hostile::HangUp:
                EXPECT_FALSE(error.isEmpty());
                EXPECT_FALSE(error.contains(QLatin1String("within"))) << error.toStdString();
                break;
            }
            EXPECT_FALSE(QFileInfo::exists(QDir(folder.path()).filePath(QString::fromLatin1(kFfmpegTempArchive))));
            expectHungUp(server);
        }
    }
    // Nothing of the endless answers was kept: the process grew by far less than they sent.
    const qint64 grownKiB = peakRssKiB() - rssBefore;
    std::printf("peak resident memory grew by %lld KiB\n", static_cast<long long>(grownKiB));
    EXPECT_LT(grownKiB, 100 * 1024);
}

// The client's own count of what an exchange took in: an endless head or body stops within its bound
// and one read of the network library (16 KiB) more.
TEST(HostileAnswers, TheClientTakesInNoMoreThanItsBoundAndOneRead)
{
    for (const Hostile kind : {Hostile::EndlessHead, Hostile::EndlessBody}) {
        HttpsServer server;
        server.routes.insert(kPath, hostileRoute(kind));
        http::Request request;
        request.url = server.url(QString::fromLatin1(kPath));
        request.extraCaCertificates = {pki().ca.toPem()};
        request.deadlineMs = kPatientMs;
        request.maxHeadBytes = 64 * 1024;
        request.maxBodyBytes = 256 * 1024;
        http::Exchange exchange(request);
        std::optional<http::Result> result;
        QObject::connect(&exchange, &http::Exchange::finished, [&](const http::Result& r) { result = r; });
        exchange.start();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, kEventWaitMs));
        const bool head = kind == Hostile::EndlessHead;
        EXPECT_EQ(result->failure, head ? http::Failure::HeadTooLarge : http::Failure::BodyTooLarge);
        EXPECT_LE(result->receivedBytes, (head ? request.maxHeadBytes : request.maxBodyBytes + 1024) + 16 * 1024 + 16 * 1024);
        EXPECT_LE(result->body.size(), request.maxBodyBytes);
        expectHungUp(server);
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
