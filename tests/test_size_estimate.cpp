// The output-size estimate: size texts, the bit-rate model, the queue title's text, and the
// estimator on real clips (one probe per file, concurrent estimates, results on the UI thread,
// destruction while work is running).
#include "core/texts.h"
#include "engine/probe.h"
#include "engine/size_estimate.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <cmath>
#include <vector>

TEST(SizeEstimate, FormatBytes)
{
    const double tb = std::pow(1024.0, 4);
    const std::vector<std::pair<double, const char*>> cases{
        {0, "0.0 "},          {500, "500.0 "},         {1024, "1024.0 "},           {1025, "1.0 KB"},
        {1536000, "1.5 MB"},  {34710000, "33.1 MB"},   {1.25 * tb / 1024, "1.2 GB"},  // a tie rounds to even
        {tb * 1024, "1024.0 TB"}, {2 * tb * 1024, "2.0 "}, {1575000, "1.5 MB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(format_bytes(size), QString::fromUtf8(text)) << size;
}

TEST(SizeEstimate, Model)
{
    const ProbeRecord hd{1920, 1080, 60.0, 8000000.0};
    struct Case {
        const char* name;
        EstimateFile file;
        EstimateChoices choices;
        double bytes;
        const char* shown;
    };
    const std::vector<Case> cases{
        {"level 0 original with sound", {0, hd}, {false, false, 0, 0}, 34710000.0, "33.1 MB"},
        {"720 limit", {0, hd}, {false, false, 0, 1280}, 23460000.0, "22.4 MB"},
        {"720 limit, portrait", {0, {1080, 1920, 60.0, 8000000.0}}, {false, false, 0, 1280}, 23460000.0,
         "22.4 MB"},
        {"capped by 0.9 of the source", {0, {1920, 1080, 60.0, 2000000.0}}, {false, false, 0, 0}, 14460000.0,
         "13.8 MB"},
        {"audio only", {0, hd}, {true, true, 3, 854}, 1575000.0, "1.5 MB"},
        {"level 3, 480, muted", {0, hd}, {true, false, 3, 854}, 400000.0 * 480 / 1080 * 60 / 8, "1.3 MB"},
        {"level outside 0..3", {0, hd}, {true, false, 9, 0}, 700000.0 * 60 / 8, "5.0 MB"},
        {"no picture size: short side 1080", {0, {0, 0, 60.0, 8000000.0}}, {false, false, 0, 1280},
         23460000.0, "22.4 MB"},
        {"never above the base", {0, {640, 360, 60.0, 8000000.0}}, {true, false, 1, 1920},
         1600000.0 * 60 / 8, "11.4 MB"},
        {"no source bit rate", {0, {1920, 1080, 60.0, 0.0}}, {true, false, 2, 0}, 700000.0 * 60 / 8, "5.0 MB"},
        {"no duration", {1000000, {1920, 1080, 0.0, 0.0}}, {false, false, 0, 0}, 800000.0, "781.2 KB"},
        {"no duration, audio only", {1000000, {}}, {false, true, 0, 0}, 800000.0, "781.2 KB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double bytes = predicted_output_bytes(c.file, c.choices);
        EXPECT_NEAR(bytes, c.bytes, 1e-6);
        EXPECT_EQ(format_bytes(bytes), QString::fromUtf8(c.shown));
    }

    // Totals add source sizes and predictions; a file whose size is unknown counts 0 of source.
    const EstimateTotals totals =
        estimate_totals({{5000000, hd}, {0, hd}, {1000000, {}}}, {false, false, 0, 0});
    EXPECT_DOUBLE_EQ(totals.source_bytes, 6000000.0);
    EXPECT_DOUBLE_EQ(totals.predicted_bytes, 2 * 34710000.0 + 800000.0);
}

TEST(SizeEstimate, QueueStatsText)
{
    const EstimateTotals totals{1536000, 34710000};
    EXPECT_EQ(queue_stats_text(2, totals, texts::table(QStringLiteral("EN"))),
              QStringLiteral("Files: 2 | 1.5 MB ➝ ~ 33.1 MB"));
    EXPECT_EQ(queue_stats_text(2, totals, texts::Table()), QStringLiteral("Files: 2 | 1.5 MB -> ~33.1 MB"));
}

// ---- the estimator on real clips ---------------------------------------------------------------

namespace {

class Estimator : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        for (int i = 0; i < 4; ++i)
            test_support::makeClip(clip(i), {160 + 16 * i, 120, 1.0 + i * 0.5, i % 2 == 0});
    }
    static void TearDownTestSuite() { delete dir; }

    static QString clip(int i) { return dir->filePath(QStringLiteral("clip %1.mp4").arg(i)); }

    // FFmpeg behind a script that notes each run and waits `delay` seconds first.
    QString countingFfmpeg(const char* delay)
    {
        return test_support::writeScript(work.filePath(QStringLiteral("ffmpeg")),
                                         "echo run >> '" + runsFile().toUtf8() + "'\nsleep " + delay + "\nexec '"
                                             + test_support::ffmpegPath().toUtf8() + "' \"$@\"");
    }
    QString runsFile() const { return work.filePath(QStringLiteral("runs")); }
    int ffmpegRuns() const
    {
        QFile f(runsFile());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    // The text an estimate must give, from probes made here.
    static QString expectedText(const QStringList& files, const EstimateChoices& choices)
    {
        QList<EstimateFile> model;
        for (const QString& path : files) {
            const QFileInfo info(path);
            model.append({info.exists() ? double(info.size()) : 0.0, records().value(path)});
        }
        return queue_stats_text(int(files.size()), estimate_totals(model, choices), texts::table(QStringLiteral("EN")));
    }
    static QHash<QString, ProbeRecord>& records()
    {
        static QHash<QString, ProbeRecord> all;
        if (all.isEmpty())
            for (int i = 0; i < 4; ++i)
                all.insert(clip(i), get_video_metadata(test_support::ffmpegPath(), clip(i), nullptr, [](const QString&) {}));
        return all;
    }

    static QTemporaryDir* dir;
    QTemporaryDir work;
    const texts::Table& en = texts::table(QStringLiteral("EN"));
};
QTemporaryDir* Estimator::dir = nullptr;

}  // namespace

TEST_F(Estimator, OnlyTheNewestOfManyReportsAndEachFileIsProbedOnce)
{
    StatsEstimator estimator(countingFfmpeg("0.2"));
    QStringList received;
    Qt::HANDLE receivedOn = nullptr;
    QObject::connect(&estimator, &StatsEstimator::finished, [&](const QString& text) {
        received << text;
        receivedOn = QThread::currentThreadId();
    });

    const QStringList files{clip(0), clip(1), clip(2), clip(3)};
    const std::vector<EstimateChoices> choices{
        {false, false, 0, 0}, {true, false, 3, 854}, {false, true, 2, 0}, {false, false, 1, 1280}, {true, false, 2, 0}};
    for (const EstimateChoices& c : choices) {
        estimator.start(files, c, en);
        EXPECT_TRUE(estimator.busy());
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 20000));
    EXPECT_FALSE(estimator.busy());
    EXPECT_EQ(receivedOn, QThread::currentThreadId());
    EXPECT_EQ(received, QStringList{expectedText(files, choices.back())});
    EXPECT_EQ(ffmpegRuns(), 4);
    EXPECT_EQ(estimator.probe_count(), 4);

    // Another choice: no FFmpeg run at all.
    received.clear();
    estimator.start(files, {false, false, 3, 0}, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(received.first(), expectedText(files, {false, false, 3, 0}));
    EXPECT_EQ(ffmpegRuns(), 4);
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);
}

TEST_F(Estimator, QueueChangesAndDeletedFiles)
{
    const QString copy = work.filePath(QStringLiteral("copy.mp4"));
    ASSERT_TRUE(QFile::copy(clip(2), copy));
    StatsEstimator estimator(countingFfmpeg("0"));
    QStringList received;
    QObject::connect(&estimator, &StatsEstimator::finished, [&](const QString& text) { received << text; });
    const EstimateChoices choices{false, false, 2, 0};

    estimator.start({clip(0), copy}, choices, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(ffmpegRuns(), 2);

    // Deleted after its probe: 0 bytes of source, the output still predicted from its record.
    const double copySize = double(QFileInfo(copy).size());
    ASSERT_TRUE(QFile::remove(copy));
    estimator.start({clip(0), copy}, choices, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(ffmpegRuns(), 2);
    const EstimateTotals totals = estimate_totals(
        {{double(QFileInfo(clip(0)).size()), records().value(clip(0))}, {0.0, records().value(clip(2))}}, choices);
    EXPECT_EQ(received.last(), queue_stats_text(2, totals, en));
    EXPECT_GT(copySize, 0.0);

    // A file that leaves the queue loses its record; back in the queue, it is probed again.
    estimator.start({clip(0)}, choices, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 3; }));
    EXPECT_FALSE(estimator.has_record(copy));
    EXPECT_TRUE(estimator.has_record(clip(0)));
    estimator.start({clip(0), clip(1)}, choices, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(ffmpegRuns(), 3);
    EXPECT_EQ(received.last(), expectedText({clip(0), clip(1)}, choices));

    // An empty queue starts nothing.
    estimator.start({}, choices, en);
    QCoreApplication::processEvents();
    QThread::msleep(100);
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 4);
}

// Estimates finishing out of order: only the newest request reports, whichever finishes last.
TEST_F(Estimator, TheNewestRequestWinsWhateverFinishesLast)
{
    StatsEstimator estimator(countingFfmpeg("0.5"));
    QStringList received;
    QObject::connect(&estimator, &StatsEstimator::finished, [&](const QString& text) { received << text; });
    const EstimateChoices choices{false, false, 2, 0};
    estimator.start({clip(0)}, choices, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    received.clear();
    auto settle = [] {
        // Long enough for any probe still running (0.5 s each) to end and an old result to arrive.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < 1500)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    };

    struct Case {
        const char* name;
        QList<QStringList> requests;  // in the order asked; the last one must win
    };
    const std::vector<Case> cases{
        // The older one waits for a slow probe, the newer one is ready at once.
        {"slow then quick", {{clip(0), clip(1)}, {clip(0)}}},
        // The older one is ready at once, the newer one waits for a probe: the older is dropped.
        {"quick then slow", {{clip(0)}, {clip(0), clip(2)}}},
        // The queue shrinks from four files to one while the estimate of four still waits.
        {"four then one", {{clip(0), clip(1), clip(2), clip(3)}, {clip(3)}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const QStringList& files : c.requests)
            estimator.start(files, choices, en);
        ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 20000));
        settle();
        EXPECT_EQ(received, QStringList{expectedText(c.requests.last(), choices)});
        EXPECT_FALSE(estimator.busy());
        received.clear();
    }

    // A cancelled request (the queue emptied) never reports.
    estimator.start({clip(0), clip(1), clip(2), clip(3)}, {true, false, 0, 854}, en);
    estimator.cancel();
    EXPECT_FALSE(estimator.busy());
    settle();
    EXPECT_TRUE(received.isEmpty());
}

// A replaced estimate stops waiting: probes it no longer needs are skipped, and the newest one
// is not held up behind them.
TEST_F(Estimator, AReplacedEstimateStopsWaiting)
{
    StatsEstimator estimator(countingFfmpeg("0.5"));
    QStringList received;
    QObject::connect(&estimator, &StatsEstimator::finished, [&](const QString& text) { received << text; });
    QStringList many;
    for (int i = 0; i < 64; ++i)
        many << clip(i % 4) + QStringLiteral("?%1").arg(i);  // distinct paths, each probe 0.5 s
    estimator.start(many, {}, en);
    QThread::msleep(100);
    QElapsedTimer timer;
    timer.start();
    estimator.start({clip(0)}, {}, en);
    ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 20000));
    // One round of probes already running (one per core) at most, then the new one's own probe.
    EXPECT_LT(timer.elapsed(), 2500);
    EXPECT_EQ(received, QStringList{expectedText({clip(0)}, {})});
    QThread::msleep(700);
    EXPECT_LE(ffmpegRuns(), QThread::idealThreadCount() + 1) << "probes nobody waits for are skipped";
}

// A cancelled estimate (the queue emptied) leaves no probes behind: those it queued are skipped.
TEST_F(Estimator, ACancelledEstimateSkipsTheProbesItQueued)
{
    StatsEstimator estimator(countingFfmpeg("0.5"));
    int emitted = 0;
    QObject::connect(&estimator, &StatsEstimator::finished, [&] { ++emitted; });
    QStringList many;
    for (int i = 0; i < 64; ++i)
        many << clip(i % 4) + QStringLiteral("?%1").arg(i);  // distinct paths, each probe 0.5 s
    estimator.start(many, {}, en);
    QThread::msleep(100);
    estimator.cancel();
    // Long enough for the probes already running to end and two more rounds to start.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 1500)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_LE(ffmpegRuns(), QThread::idealThreadCount()) << "probes nobody waits for are skipped";
    EXPECT_EQ(emitted, 0);
}

// Destroyed while probes run or wait: returns promptly, and nothing arrives afterwards.
TEST_F(Estimator, DestroyedWhileWorking)
{
    const QString hanging = test_support::writeScript(work.filePath(QStringLiteral("hanging")), "exec sleep 30");

    for (const QString& ffmpeg : {hanging, countingFfmpeg("0")}) {
        int emitted = 0;
        QElapsedTimer timer;
        {
            auto* estimator = new StatsEstimator(ffmpeg);
            QObject::connect(estimator, &StatsEstimator::finished, [&] { ++emitted; });
            QStringList many;
            for (int i = 0; i < 40; ++i)
                many << clip(i % 4) + QStringLiteral("?%1").arg(i);  // distinct paths, none probed yet
            many << clip(0) << clip(1);
            for (int i = 0; i < 5; ++i)
                estimator->start(many, {}, en);
            QThread::msleep(150);
            timer.start();
            delete estimator;
        }
        EXPECT_LT(timer.elapsed(), 3000);
        QThread::msleep(100);
        QCoreApplication::processEvents();
        EXPECT_EQ(emitted, 0);
    }
}
