// FFmpeg download: mirror order, the splash texts during the transfer, what the archive check and the
// unpacking leave on disk, certificate checks. Every server is an HTTPS server of this test on 127.0.0.1
// with a certificate from a throwaway authority made here with the openssl command line.
#include "core/ffmpeg_downloader.h"
#include "support/stepped_time.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

using namespace tls_test;
using test_support::waitUntil;

using test_support::makeZip;
using test_support::readAll;
using test_support::sha256;
using test_support::writeFile;

namespace {

const QString kArchivePath = QStringLiteral("/ffmpeg.zip");

// ---- archives ----------------------------------------------------------------------------------

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator gen(7);
    for (qsizetype i = 0; i < size; ++i)
        data[i] = char(gen.bounded(256));
    return data;
}

// ---- running a download --------------------------------------------------------------------------

struct Folders {
    QTemporaryDir root;
    QString program = root.filePath(QStringLiteral("program"));
    QString work = root.filePath(QStringLiteral("work"));
    Folders()
    {
        QDir().mkpath(program);
        QDir().mkpath(work);
    }
    QString temp() const { return QDir(work).filePath(QStringLiteral("ffmpeg_temp.zip")); }
    QString installed() const { return QDir(program).filePath(QStringLiteral("ffmpeg")); }
};

struct Outcome {
    std::optional<bool> result;
    std::vector<std::pair<double, QString>> statuses;
    QStringList failedUrls;
    QStringList errors;
};

FfmpegDownloadConfig configFor(const Folders& folders, const QList<FfmpegMirror>& mirrors)
{
    FfmpegDownloadConfig config;
    config.mirrors = mirrors;
    config.extraCaCertificates = {pki().ca.toPem()};
    config.programDir = folders.program;
    config.workingDir = folders.work;
    return config;
}

Outcome run(const FfmpegDownloadConfig& config)
{
    Outcome outcome;
    FfmpegDownloader downloader(config, [&](double v, const QString& t) { outcome.statuses.emplace_back(v, t); });
    QObject::connect(&downloader, &FfmpegDownloader::attemptFailed, [&](const QString& url, const QString& error) {
        outcome.failedUrls << url;
        outcome.errors << error;
    });
    QObject::connect(&downloader, &FfmpegDownloader::finished, [&](bool ok) { outcome.result = ok; });
    downloader.start();
    EXPECT_TRUE(waitUntil([&] { return outcome.result.has_value(); }, 30000));
    return outcome;
}

}  // namespace

// ---- mirror order ------------------------------------------------------------------------------

TEST(MirrorOrder, FastestFirstFailuresLastInTheirOrder)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* name;
        QList<MirrorTiming> finished;
        QStringList expected;
    };
    const std::vector<Case> cases{
        {"by time", {{1.5, "c"}, {0.8, "b"}, {inf, "a"}}, {"b", "c", "a"}},
        {"equal times keep finish order", {{0.5, "b"}, {0.5, "a"}, {0.2, "c"}}, {"c", "b", "a"}},
        {"failures keep the order they failed in", {{inf, "c"}, {inf, "a"}, {inf, "b"}}, {"c", "a", "b"}},
        {"a failure that came first still goes last", {{inf, "a"}, {2.0, "b"}, {inf, "c"}}, {"b", "a", "c"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(orderMirrors(c.finished), c.expected) << c.name;
}

TEST(FfmpegDownload, AttemptsFollowTheTimingsAndAllFailingGivesFalse)
{
    // The test decides when each first request ends, so the order is the same on any machine: a mirror
    // that answers is held until the test releases it, with the downloader's clock set to the time its
    // answer should seem to have taken; a refused address fails on its own, at once; a mirror that never
    // answers fails when the timing's time-out (3 s) ends. Each step is waited for before the next.
    enum class Kind { Answers, Refused, Silent };
    struct Mirror {
        Kind kind;
        int status = 200;  // of both its answers, for one that answers
    };
    struct Step {
        int mirror;
        double seconds;  // the clock when its request ends; also what the downloader must report
    };
    struct Case {
        const char* name;
        QList<Mirror> mirrors;
        QList<Step> steps;
        QList<int> expectedOrder;  // of the attempts, indexes into `mirrors`
    };
    const double failed = std::numeric_limits<double>::infinity();
    const std::vector<Case> cases{
        {"fast, then slow, then the one that refused",
         {{Kind::Answers}, {Kind::Answers}, {Kind::Refused}},
         {{2, failed}, {1, 0.25}, {0, 4.5}},
         {1, 0, 2}},
        {"all timings fail: in the order they failed",
         {{Kind::Answers, 404}, {Kind::Answers, 404}, {Kind::Refused}},
         {{2, failed}, {1, failed}, {0, failed}},
         {2, 1, 0}},
        {"no answer within the time-out counts as failed",
         {{Kind::Silent}, {Kind::Answers}, {Kind::Refused}},
         {{2, failed}, {1, 0.5}, {0, failed}},
         {1, 2, 0}},
    };
    const QByteArray body = "not the pinned archive";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        std::vector<std::unique_ptr<HttpsServer>> servers;
        QList<FfmpegMirror> mirrors;
        for (const Mirror& mirror : c.mirrors) {
            if (mirror.kind == Kind::Refused) {
                servers.push_back(nullptr);
                mirrors.append({refusingUrl(kArchivePath), QString::fromLatin1(sha256("the real archive"))});
                continue;
            }
            servers.push_back(std::make_unique<HttpsServer>());
            const Route download = mirror.status == 200 ? Route{200, body} : Route{mirror.status, "gone"};
            Route first = download;
            first.held = true;  // a silent mirror's is never released
            servers.back()->firstAnswers.insert("/ffmpeg.zip", {first});
            servers.back()->routes.insert("/ffmpeg.zip", download);
            mirrors.append({servers.back()->url(kArchivePath), QString::fromLatin1(sha256("the real archive"))});
        }
        test_support::SteppedTime time;
        FfmpegDownloadConfig config = configFor(folders, mirrors);

        Outcome outcome;
        QList<MirrorTiming> timings;
        FfmpegDownloader downloader(config, {});
        QObject::connect(&downloader, &FfmpegDownloader::mirrorTimed,
                         [&](const QString& url, double seconds) { timings.append({seconds, url}); });
        QObject::connect(&downloader, &FfmpegDownloader::attemptFailed,
                         [&](const QString& url, const QString&) { outcome.failedUrls << url; });
        QObject::connect(&downloader, &FfmpegDownloader::finished, [&](bool ok) { outcome.result = ok; });
        downloader.start();
        for (const Step& step : c.steps) {
            if (std::isfinite(step.seconds))
                time.advanceTo(qint64(step.seconds * 1000));
            if (c.mirrors[step.mirror].kind == Kind::Answers)
                servers[step.mirror]->release();
            const qsizetype ended = timings.size();
            ASSERT_TRUE(waitUntil([&] { return timings.size() > ended; }, 30000)) << "mirror " << step.mirror;
            ASSERT_EQ(timings.last().url, mirrors[step.mirror].url) << "mirror " << step.mirror;
            EXPECT_EQ(timings.last().seconds, step.seconds) << "mirror " << step.mirror;
        }
        ASSERT_TRUE(waitUntil([&] { return outcome.result.has_value(); }, 30000));
        EXPECT_EQ(outcome.result, std::optional<bool>(false));
        EXPECT_EQ(timings.size(), mirrors.size());
        QStringList expected;
        for (int i : c.expectedOrder)
            expected << mirrors[i].url;
        EXPECT_EQ(outcome.failedUrls, expected);
        EXPECT_FALSE(QFileInfo::exists(folders.installed()));
        for (const auto& server : servers) {
            if (!server)
                continue;
            EXPECT_EQ(server->paths.size(), 2) << "one timing request and one download each";
            for (const QByteArray& agent : server->userAgents)
                EXPECT_EQ(agent, "Mozilla/5.0");
        }
    }
}

// ---- splash values during the transfer ------------------------------------------------------------

TEST(FfmpegDownload, SplashValuesFollowContentLength)
{
    using Steps = std::vector<std::pair<double, QString>>;
    const QByteArray body = randomBytes(1048576 * 5 / 2);
    const Steps start{{0.15, "Finding fastest server..."}, {0.2, "Connecting to best server..."}};
    struct Case {
        const char* name;
        std::optional<QByteArray> contentLength;
        Steps expected;
        bool failsBeforeWriting;
    };
    const std::vector<Case> cases{
        {"known length",
         QByteArray("auto"),
         {{0.44, "Downloading: 1.0 / 2.5 MB"},
          {0.2 + 0.6 * 0.8, "Downloading: 2.0 / 2.5 MB"},
          {0.8, "Downloading: 2.5 / 2.5 MB"},
          {0.85, "Unpacking components..."}},
         false},
        {"no length", std::nullopt, {{0.85, "Unpacking components..."}}, false},
        {"length that is no integer", QByteArray("2.5MB"), {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        writeFile(folders.temp(), "left by an earlier run");
        HttpsServer server;
        server.routes.insert("/ffmpeg.zip", Route{200, body, c.contentLength});
        const Outcome outcome = run(configFor(folders, {{server.url(kArchivePath), QString::fromLatin1(sha256(body))}}));

        Steps expected = start;
        expected.insert(expected.end(), c.expected.begin(), c.expected.end());
        ASSERT_EQ(outcome.statuses.size(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_NEAR(outcome.statuses[i].first, expected[i].first, 1e-9) << i;
            EXPECT_EQ(outcome.statuses[i].second, expected[i].second) << i;
        }
        // The body is no archive, so every case fails; what differs is what reached the disk.
        EXPECT_EQ(outcome.result, std::optional<bool>(false));
        ASSERT_EQ(outcome.errors.size(), 1);
        if (c.failsBeforeWriting) {
            EXPECT_TRUE(outcome.errors[0].contains(QStringLiteral("Content-Length"))) << outcome.errors[0].toStdString();
            EXPECT_EQ(readAll(folders.temp()), "left by an earlier run");
        } else {
            // The whole body arrived (its hash matched the pin); the archive it made is gone again.
            EXPECT_TRUE(outcome.errors[0].contains(QStringLiteral("cannot read the archive")));
            EXPECT_FALSE(QFileInfo::exists(folders.temp()));
        }
    }
}

// ---- what the archive check and the unpacking leave behind -----------------------------------------

TEST(FfmpegDownload, ArchivesAndWhatRemainsOnDisk)
{
    const QByteArray earlier = "left by an earlier run";
    const QByteArray good = makeZip({{"README.txt", "read me"},
                                     {"FFMPEG", "capitals do not count"},
                                     {"ffmpeg-7.1/bin/ffmpeg", "#!/bin/sh\necho first\n"},
                                     {"other/ffmpeg", "second"}});
    QByteArray damaged = makeZip({{"bin/ffmpeg", QByteArray(4096, 'x')}});
    damaged[damaged.indexOf(QByteArray(4096, 'x')) + 100] = 'y';  // stored data no longer matches its CRC

    // A failed attempt removes the archive it wrote; one that failed before writing leaves an earlier
    // run's file as it was.
    enum class Temp { Removed, Earlier };
    struct Case {
        const char* name;
        QByteArray archive;
        std::optional<QString> pin;  // nullopt: the archive's own hash
        Route route;
        bool installs;
        Temp temp;
        const char* error;
    };
    const std::vector<Case> cases{
        {"first matching member installed", good, std::nullopt, Route{}, true, Temp::Removed, ""},
        {"reached through a redirect", good, std::nullopt, Route{302, "", QByteArray("0"), 0, "/real.zip"}, true,
         Temp::Removed, ""},
        {"no matching member", makeZip({{"bin/ffprobe", "probe"}, {"bin/FFMPEG", "caps"}, {"ffmpeg/", ""}}),
         std::nullopt, Route{}, false, Temp::Removed, "no file named ffmpeg"},
        {"not an archive", randomBytes(5000), std::nullopt, Route{}, false, Temp::Removed, "cannot read the archive"},
        {"damaged member", damaged, std::nullopt, Route{}, false, Temp::Removed, "damaged"},
        {"wrong hash", good, QString::fromLatin1(sha256("something else")), Route{}, false, Temp::Removed, "SHA-256"},
        {"error status", good, std::nullopt, Route{404}, false, Temp::Earlier, "HTTP status 404"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        writeFile(folders.temp(), earlier);
        HttpsServer server;
        Route route = c.route;
        if (route.location.isEmpty()) {
            route.body = c.archive;
        } else {
            route.location = server.url(QString::fromLatin1(route.location)).toLatin1();
            server.routes.insert("/real.zip", Route{200, c.archive});
        }
        server.routes.insert("/ffmpeg.zip", route);
        const Outcome outcome =
            run(configFor(folders, {{server.url(kArchivePath), c.pin ? *c.pin : QString::fromLatin1(sha256(c.archive))}}));

        EXPECT_EQ(outcome.result, std::optional<bool>(c.installs));
        if (c.installs) {
            EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(readAll(folders.installed()), "#!/bin/sh\necho first\n");
            EXPECT_TRUE(QFileInfo(folders.installed()).isExecutable());
        } else {
            ASSERT_EQ(outcome.errors.size(), 1);
            EXPECT_TRUE(outcome.errors[0].contains(QLatin1String(c.error))) << outcome.errors[0].toStdString();
            // Nothing under the final name, and no half-written file beside it either.
            EXPECT_TRUE(QDir(folders.program).entryList(QDir::Files | QDir::Hidden).isEmpty())
                << QDir(folders.program).entryList(QDir::Files | QDir::Hidden).join(' ').toStdString();
        }
        switch (c.temp) {
        case Temp::Removed: EXPECT_FALSE(QFileInfo::exists(folders.temp())); break;
        case Temp::Earlier: EXPECT_EQ(readAll(folders.temp()), earlier); break;
        }
    }
}

// A mirror's own words (its reason phrase) reach standard output with their control characters
// escaped, so a server cannot move the terminal's cursor or rewrite a line.
TEST(FfmpegDownload, AMirrorsReasonPhraseIsEchoedEscaped)
{
    Folders folders;
    HttpsServer server;
    Route route{404};
    route.reason = "Not\x1b[2J\aFound";
    server.routes.insert("/ffmpeg.zip", route);
    testing::internal::CaptureStdout();
    const Outcome outcome = run(configFor(folders, {{server.url(kArchivePath), QString(64, QLatin1Char('a'))}}));
    const std::string printed = testing::internal::GetCapturedStdout();
    EXPECT_EQ(outcome.result, std::optional<bool>(false));
    EXPECT_NE(printed.find("Mirror failed ("), std::string::npos) << printed;
    EXPECT_NE(printed.find("Not\\x1b[2J"), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\x1b'), std::string::npos) << printed;
    EXPECT_EQ(printed.find('\a'), std::string::npos) << printed;
}

TEST(FfmpegDownload, InstallsFromTheNextMirrorAfterAFailure)
{
    Folders folders;
    const QByteArray archive = makeZip({{"bin/ffmpeg", "binary"}});
    HttpsServer broken;
    broken.routes.insert("/ffmpeg.zip", Route{200, "truncated"});
    HttpsServer working;
    // Busy at its timing request, so tried after the broken one whatever the machine's speed.
    working.firstAnswers.insert("/ffmpeg.zip", {Route{503, "busy"}});
    working.routes.insert("/ffmpeg.zip", Route{200, archive});
    const Outcome outcome = run(configFor(folders, {{working.url(kArchivePath), QString::fromLatin1(sha256(archive))},
                                                    {broken.url(kArchivePath), QString::fromLatin1(sha256(archive))}}));
    EXPECT_EQ(outcome.result, std::optional<bool>(true));
    EXPECT_EQ(outcome.failedUrls, QStringList{broken.url(kArchivePath)});
    EXPECT_EQ(readAll(folders.installed()), "binary");
    EXPECT_FALSE(QFileInfo::exists(folders.temp()));
    // The bar starts again for the second attempt.
    int connecting = 0;
    for (const auto& [value, text] : outcome.statuses)
        connecting += text == QLatin1String("Connecting to best server...") && value == 0.2;
    EXPECT_EQ(connecting, 2);
}

// ---- bounds in size and time ------------------------------------------------------------------------

// Each case is a first mirror that misbehaves, or an archive at the edge of the size bound, followed by
// a well-behaved second mirror that is busy at its timing request (so it is tried second, however fast
// or slow the machine) and then delivers.
TEST(FfmpegDownload, SizeAndTimeBoundsEndAnAttemptAndTheNextMirrorIsTried)
{
    const QByteArray firstBinary = randomBytes(3 * 1048576 / 2);
    const QByteArray first = makeZip({{"bin/ffmpeg", firstBinary}});
    const QByteArray second = makeZip({{"bin/ffmpeg", "from the second mirror"}});
    const qint64 smallBound = 3 * 1048576;

    const auto endless = [] {
        Route route{200, {}, std::nullopt};
        route.stream = QByteArray(64 * 1024, 'z');
        return route;
    };
    const auto dripping = [] {
        Route route{200, "PK", QByteArray("1000000")};
        route.stream = "x";
        route.streamIntervalMs = 50;  // far inside the idle time-out, so only the deadline can end it
        return route;
    };
    const auto announcedHuge = [] {
        Route route{200, {}, QByteArray("1099511627776")};  // 1 TiB, and then not a byte
        route.holdOpen = true;
        return route;
    };
    struct Case {
        const char* name;
        Route route;
        qint64 maxBytes;
        int deadlineMs;
        const char* error;  // empty: the first mirror installs
    };
    const int patient = 120000;  // never reached: such a case fails through waitUntil instead
    const std::vector<Case> cases{
        {"endless body", endless(), smallBound, patient, "larger than the limit of 3145728 bytes"},
        {"one byte over, no length", Route{200, first, std::nullopt}, first.size() - 1, patient, "larger than the limit"},
        {"one byte over, with its length", Route{200, first}, first.size() - 1, patient, "more than the limit"},
        {"length far over, body never sent", announcedHuge(), smallBound, patient,
         "the archive is 1099511627776 bytes, more than the limit of 3145728 bytes"},
        {"answer that drips without end", dripping(), smallBound, 2500, "no complete archive within 2.5 s"},
        {"exactly at the bound", Route{200, first, std::nullopt}, first.size(), patient, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        HttpsServer bad;
        Route route = c.route;
        bad.routes.insert("/ffmpeg.zip", route);
        HttpsServer good;
        good.firstAnswers.insert("/ffmpeg.zip", {Route{503, "busy"}});
        good.routes.insert("/ffmpeg.zip", Route{200, second});
        FfmpegDownloadConfig config = configFor(folders, {{bad.url(kArchivePath), QString::fromLatin1(sha256(first))},
                                                          {good.url(kArchivePath), QString::fromLatin1(sha256(second))}});
        config.maxArchiveBytes = c.maxBytes;
        config.downloadDeadlineMs = c.deadlineMs;
        // The order is the timings': the first mirror's head comes, the second's first answer fails.
        // However busy the machine, neither may run out of time.
        config.testTimeoutMs = config.testDeadlineMs = patient;

        // The archive on disk, watched while the download runs: it never grows past the bound.
        qint64 largestSeen = 0;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, [&] { largestSeen = std::max(largestSeen, QFileInfo(folders.temp()).size()); });
        watch.start(2);
        const Outcome outcome = run(config);
        watch.stop();

        EXPECT_EQ(outcome.result, std::optional<bool>(true));
        EXPECT_LE(largestSeen, c.maxBytes);
        EXPECT_FALSE(QFileInfo::exists(folders.temp())) << "the temporary archive is removed after a failure";
        if (QByteArray(c.error).isEmpty()) {
            EXPECT_TRUE(outcome.errors.isEmpty()) << outcome.errors.join(QLatin1Char('\n')).toStdString();
            EXPECT_EQ(readAll(folders.installed()), firstBinary);
            continue;
        }
        ASSERT_EQ(outcome.failedUrls, QStringList{bad.url(kArchivePath)});
        EXPECT_TRUE(outcome.errors[0].contains(QLatin1String(c.error))) << outcome.errors[0].toStdString();
        EXPECT_EQ(readAll(folders.installed()), "from the second mirror");
    }
}

// The archive is unpacked on a worker: the event loop goes on meanwhile, and destroying the download
// then (the program closing) stops the unpacking and leaves nothing half-written behind.
TEST(FfmpegDownload, UnpacksOnAWorkerWhileTheEventLoopGoesOn)
{
    const QByteArray archive = makeZip({{"bin/ffmpeg", "unpacked on a worker"}});
    for (const bool destroyedMeanwhile : {false, true}) {
        SCOPED_TRACE(destroyedMeanwhile ? "destroyed while unpacking" : "unpacked to the end");
        Folders folders;
        HttpsServer server;
        server.routes.insert("/ffmpeg.zip", Route{200, archive});
        FfmpegDownloadConfig config = configFor(folders, {{server.url(kArchivePath), QString::fromLatin1(sha256(archive))}});
        // Held until the test lets go or the download is being destroyed.
        test_support::HeldWorker unpacking;
        config.unpackStarting = unpacking.hook();
        std::optional<bool> result;
        auto downloader = std::make_unique<FfmpegDownloader>(config, FfmpegDownloader::StatusFn{});
        QObject::connect(downloader.get(), &FfmpegDownloader::finished, [&](bool ok) { result = ok; });
        downloader->start();
        ASSERT_TRUE(unpacking.waitHeld());
        EXPECT_FALSE(unpacking.heldOnLoopThread());
        // While the unpacking is held, an event posted now is handled.
        bool handled = false;
        QTimer::singleShot(0, [&] { handled = true; });
        EXPECT_TRUE(waitUntil([&] { return handled; }));
        EXPECT_FALSE(result.has_value());
        if (destroyedMeanwhile) {
            downloader.reset();
            EXPECT_FALSE(QFileInfo::exists(folders.installed()));
            EXPECT_TRUE(QDir(folders.program).entryList(QDir::Files | QDir::Hidden).isEmpty());
            EXPECT_FALSE(QFileInfo::exists(folders.temp()));
            continue;
        }
        unpacking.release();
        ASSERT_TRUE(waitUntil([&] { return result.has_value(); }, 30000));
        EXPECT_EQ(result, std::optional<bool>(true));
        EXPECT_EQ(readAll(folders.installed()), "unpacked on a worker");
        EXPECT_FALSE(QFileInfo::exists(folders.temp()));
    }
}

// ---- mirrors that may not be used -------------------------------------------------------------------

namespace {

// Counts every TCP connection made to it, before any TLS or HTTP; answers nothing.
class ConnectionCounter {
public:
    ConnectionCounter()
    {
        EXPECT_TRUE(m_server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&m_server, &QTcpServer::newConnection, &m_server, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                ++connections;
                socket->close();
                socket->deleteLater();
            }
        });
    }
    QString url(const char* scheme = "https") const
    {
        return QStringLiteral("%1://127.0.0.1:%2/ffmpeg.zip").arg(QLatin1String(scheme)).arg(m_server.serverPort());
    }
    // Takes every connection that the system has accepted for this server so far, without waiting.
    int countAll()
    {
        while (m_server.waitForNewConnection(0)) {
        }
        return connections;
    }
    int connections = 0;

private:
    QTcpServer m_server;
};

}  // namespace

TEST(FfmpegDownload, NeverContactsAMirrorWithoutAValidPin)
{
    const QByteArray archive = makeZip({{"bin/ffmpeg", "binary"}});
    const QString pin = QString::fromLatin1(sha256(archive));
    struct Case {
        const char* name;
        bool withWorkingMirror;
    };
    for (const Case& c : {Case{"no usable mirror at all", false}, Case{"beside a pinned mirror", true}}) {
        SCOPED_TRACE(c.name);
        Folders folders;
        ConnectionCounter unpinned;
        HttpsServer working;
        working.routes.insert("/ffmpeg.zip", Route{200, archive});
        QList<FfmpegMirror> mirrors{
            {unpinned.url(), QString()},
            {unpinned.url(), QStringLiteral("not a hash")},
            {unpinned.url(), pin.left(63)},
            {unpinned.url(), pin.left(63) + QLatin1Char('g')},
            {unpinned.url(), pin + QLatin1Char('0')},  // the archive's hash, and one digit more
            {unpinned.url(), pin + pin},
            {unpinned.url("http"), pin},  // pinned, but not over https
        };
        if (c.withWorkingMirror)
            mirrors.append({working.url(kArchivePath), pin.toUpper()});

        // Every request the download makes has connected before its outcome.
        const Outcome outcome = run(configFor(folders, mirrors));

        EXPECT_EQ(unpinned.countAll(), 0);
        EXPECT_TRUE(outcome.failedUrls.isEmpty()) << outcome.failedUrls.join(' ').toStdString();
        if (c.withWorkingMirror) {
            EXPECT_EQ(outcome.result, std::optional<bool>(true));
            EXPECT_EQ(readAll(folders.installed()), "binary");
            EXPECT_EQ(working.paths.size(), 2) << "one timing request and one download";
        } else {
            EXPECT_EQ(outcome.result, std::optional<bool>(false));
            EXPECT_TRUE(outcome.statuses.empty()) << "nothing to find or to connect to";
            EXPECT_TRUE(working.paths.isEmpty());
            // The answer comes at once: on the event loop's first turn, before any time-out could end.
            std::optional<bool> atOnce;
            FfmpegDownloader downloader(configFor(folders, mirrors), {});
            QObject::connect(&downloader, &FfmpegDownloader::finished, [&](bool ok) { atOnce = ok; });
            downloader.start();
            QCoreApplication::processEvents();
            EXPECT_EQ(atOnce, std::optional<bool>(false));
        }
    }
}

// A pin is exactly 64 hex digits (a SHA-256), in either case; anything else leaves its mirror unused,
// even when the archive's hash is a part of it.
TEST(MirrorPins, OnlyASha256InHexMakesAMirrorUsable)
{
    const QString hash = QString::fromLatin1(sha256("an archive"));
    ASSERT_EQ(hash.size(), 64);
    struct Case {
        const char* name;
        QString pin;
        bool usable;
    };
    const std::vector<Case> cases{
        {"64 digits", hash, true},
        {"64 digits in upper case", hash.toUpper(), true},
        {"64 digits in mixed case", hash.left(32).toUpper() + hash.mid(32), true},
        {"64 digits between spaces", QStringLiteral(" ") + hash + QStringLiteral("\n"), true},
        {"63 digits", hash.left(63), false},
        {"65 digits", hash + QLatin1Char('0'), false},
        {"65 digits, the extra one first", QLatin1Char('f') + hash, false},
        {"two hashes", hash + hash, false},
        {"a space inside", hash.left(32) + QLatin1Char(' ') + hash.mid(32), false},
        {"a letter past f", hash.left(63) + QLatin1Char('g'), false},
        {"a 0x prefix", QStringLiteral("0x") + hash.left(62), false},
        {"a letter outside ASCII", hash.left(63) + QChar(0xE9), false},
        {"a full-width digit", hash.left(63) + QChar(0xFF10), false},
        {"empty", QString(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const FfmpegMirror mirror{QStringLiteral("https://mirror.example.org/ffmpeg.zip"), c.pin};
        EXPECT_EQ(usableMirrors({mirror}).size(), c.usable ? 1 : 0);
    }
}

// ---- certificate checks ----------------------------------------------------------------------------

TEST(FfmpegDownload, RefusesServersThatDoNotVerify)
{
    const QByteArray archive = makeZip({{"bin/ffmpeg", "binary"}});
    struct Case {
        const char* name;
        QSslCertificate cert;
    };
    const std::vector<Case> cases{{"authority not trusted", pki().selfSigned}, {"other host name", pki().wrongHost}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Folders folders;
        HttpsServer server(c.cert);
        server.routes.insert("/ffmpeg.zip", Route{200, archive});
        const Outcome outcome = run(configFor(folders, {{server.url(kArchivePath), QString::fromLatin1(sha256(archive))}}));
        EXPECT_EQ(outcome.result, std::optional<bool>(false));
        EXPECT_TRUE(server.paths.isEmpty()) << "no request may pass an unverified connection";
        EXPECT_FALSE(QFileInfo::exists(folders.installed()));
        EXPECT_FALSE(QFileInfo::exists(folders.temp()));
    }
}
