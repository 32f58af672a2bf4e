// The estimator of the queue's output size on real clips: one probe per file, concurrent estimates,
// results on the UI thread, destruction while work is running. The model it applies is tested in
// tests/test_size_estimate.cpp.
#include "engine/probe.h"
#include "engine/stats_estimator.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace {

// What an estimate reports.
struct Result {
    int count = 0;
    EstimateTotals totals;
};

// Whether `got` is the result `want` (the totals to a millionth: sums taken another way).
::testing::AssertionResult same(const Result& got, const Result& want)
{
    const auto near = [](double a, double b) { return std::abs(a - b) <= 1e-6 * std::max(1.0, std::abs(b)); };
    if (got.count == want.count && near(got.totals.sourceBytes, want.totals.sourceBytes)
        && near(got.totals.predictedBytes, want.totals.predictedBytes))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "got " << got.count << " files, " << got.totals.sourceBytes << " -> "
                                         << got.totals.predictedBytes << "; want " << want.count << " files, "
                                         << want.totals.sourceBytes << " -> " << want.totals.predictedBytes;
}

// Whether `received` holds exactly the one result `want`.
::testing::AssertionResult onlyResult(const QList<Result>& received, const Result& want)
{
    if (received.size() != 1)
        return ::testing::AssertionFailure() << received.size() << " results reported";
    return same(received.first(), want);
}

class Estimator : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        dir.open();
        for (int i = 0; i < 4; ++i)
            test_support::makeClip(clip(i), {160 + 16 * i, 120, 1.0 + i * 0.5, i % 2 == 0});
    }
    static void TearDownTestSuite() { dir.close(); }

    static QString clip(int i) { return dir.filePath(QStringLiteral("clip %1.mp4").arg(i)); }
    // `count` distinct paths, none probed yet, each naming one of the clips.
    static QStringList distinctPaths(int count)
    {
        QStringList paths;
        for (int i = 0; i < count; ++i)
            paths << clip(i % 4) + QStringLiteral("?%1").arg(i);
        return paths;
    }

    // FFmpeg behind a script that notes each run and waits `delay` seconds first.
    QString countingFfmpeg(const char* delay)
    {
        return test_support::writeScript(work.filePath(QStringLiteral("ffmpeg")),
                                         "echo run >> '" + runsFile().toUtf8() + "'\nsleep " + delay + "\nexec '"
                                             + test_support::ffmpegPath().toUtf8() + "' \"$@\"");
    }
    // An FFmpeg that counts its runs and waits until openGate() before it does its work.
    QString gatedFfmpeg()
    {
        return test_support::writeScript(work.filePath(QStringLiteral("ffmpeg")),
                                         "echo run >> '" + runsFile().toUtf8() + "'\nwhile [ ! -e '" +
                                             gateFile().toUtf8() + "' ]; do sleep 0.02; done\nexec '" +
                                             test_support::ffmpegPath().toUtf8() + "' \"$@\"");
    }
    QString gateFile() const { return work.filePath(QStringLiteral("go")); }
    void openGate() const
    {
        QFile gate(gateFile());
        EXPECT_TRUE(gate.open(QIODevice::WriteOnly));
    }
    void closeGate() const { EXPECT_TRUE(QFile::remove(gateFile())); }
    QString runsFile() const { return work.filePath(QStringLiteral("runs")); }
    int ffmpegRuns() const
    {
        QFile f(runsFile());
        return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
    }

    // The result an estimate must give for `files` (sizes and records of the clips), worked out
    // here on its own from the model's rules. These clips are smaller than every resolution limit.
    static Result expected(const QStringList& files, const EstimateChoices& choices)
    {
        QList<std::pair<double, ProbeRecord>> sized;
        for (const QString& path : files) {
            const QFileInfo info(path);
            sized.append({info.exists() ? double(info.size()) : 0.0, records().value(path)});
        }
        return expected(sized, choices);
    }
    static Result expected(const QList<std::pair<double, ProbeRecord>>& files, const EstimateChoices& c)
    {
        static const double videoRates[] = {4500000.0, 1600000.0, 700000.0, 400000.0};  // per level
        Result result{int(files.size()), {}};
        for (const auto& [size, r] : files) {
            EXPECT_GT(r.duration, 0.0);
            EXPECT_GT(r.bitrate, 0.0);
            EXPECT_LT(std::min(r.width, r.height), 480);
            double bitrate = 210000.0;  // MP3
            if (c.sound != SoundMode::AudioOnly) {
                bitrate = std::min(videoRates[c.qualityLevel], 0.9 * r.bitrate);
                if (c.sound != SoundMode::Mute)
                    bitrate += 128000.0;  // AAC
            }
            result.totals.sourceBytes += size;
            result.totals.predictedBytes += bitrate * r.duration / 8.0;
        }
        return result;
    }
    // The clips' probe records (made again with the clips, as when the tests are repeated).
    static QHash<QString, ProbeRecord>& records()
    {
        static QHash<QString, ProbeRecord> all;
        if (!all.contains(clip(0)))
            for (int i = 0; i < 4; ++i)
                all.insert(clip(i), getVideoMetadata(test_support::ffmpegPath(), clip(i), nullptr, [](const QString&) {}));
        return all;
    }

    // Records each result the estimator reports.
    void watch(StatsEstimator& estimator)
    {
        QObject::connect(&estimator, &StatsEstimator::finished,
                         [this](int count, const EstimateTotals& totals) { received.append({count, totals}); });
    }

    QList<Result> received;
    static inline test_support::SuiteFolder dir;
    QTemporaryDir work;
};

// Calls `arrived` each time a call posted to `target` from another thread (such as a finished
// estimate's result) reaches the UI thread, just before it runs.
class CallsTo : public QObject {
public:
    CallsTo(QObject& target, std::function<void()> arrived) : m_target(target), m_arrived(std::move(arrived))
    {
        m_target.installEventFilter(this);
    }
    ~CallsTo() override { m_target.removeEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &m_target && event->type() == QEvent::MetaCall)
            m_arrived();
        return false;
    }

private:
    QObject& m_target;
    std::function<void()> m_arrived;
};

}  // namespace

TEST_F(Estimator, OnlyTheNewestOfManyReportsAndEachFileIsProbedOnce)
{
    StatsEstimator estimator(countingFfmpeg("0.2"));
    watch(estimator);
    Qt::HANDLE receivedOn = nullptr;
    QObject::connect(&estimator, &StatsEstimator::finished, [&] { receivedOn = QThread::currentThreadId(); });

    const QStringList files{clip(0), clip(1), clip(2), clip(3)};
    const std::vector<EstimateChoices> choices{
        {SoundMode::Kept, 0, 0}, {SoundMode::Mute, 3, 854}, {SoundMode::AudioOnly, 2, 0}, {SoundMode::Kept, 1, 1280}, {SoundMode::Mute, 2, 0}};
    for (const EstimateChoices& c : choices) {
        estimator.start(files, c);
        EXPECT_TRUE(estimator.busy());
    }
    ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 20000));
    EXPECT_FALSE(estimator.busy());
    EXPECT_EQ(receivedOn, QThread::currentThreadId());
    EXPECT_TRUE(onlyResult(received, expected(files, choices.back())));
    EXPECT_EQ(ffmpegRuns(), 4);
    EXPECT_EQ(estimator.probeCount(), 4);

    // Another choice: no FFmpeg run at all.
    received.clear();
    estimator.start(files, {SoundMode::Kept, 3, 0});
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    EXPECT_TRUE(same(received.first(), expected(files, {SoundMode::Kept, 3, 0})));
    EXPECT_EQ(ffmpegRuns(), 4);
    // The estimator's work over and what it sent handled: still the one result.
    estimator.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 1);
}

TEST_F(Estimator, QueueChangesAndDeletedFiles)
{
    const QString copy = work.filePath(QStringLiteral("copy.mp4"));
    ASSERT_TRUE(QFile::copy(clip(2), copy));
    StatsEstimator estimator(countingFfmpeg("0"));
    watch(estimator);
    const EstimateChoices choices{SoundMode::Kept, 2, 0};

    estimator.start({clip(0), copy}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    EXPECT_EQ(ffmpegRuns(), 2);

    // Deleted after its probe: 0 bytes of source, the output still predicted from its record.
    const double copySize = double(QFileInfo(copy).size());
    ASSERT_TRUE(QFile::remove(copy));
    estimator.start({clip(0), copy}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 2; }));
    EXPECT_EQ(ffmpegRuns(), 2);
    EXPECT_TRUE(same(received.last(), expected({{double(QFileInfo(clip(0)).size()), records().value(clip(0))},
                                                {0.0, records().value(clip(2))}},
                                               choices)));
    EXPECT_GT(copySize, 0.0);

    // A file that leaves the queue loses its record; back in the queue, it is probed again.
    estimator.start({clip(0)}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 3; }));
    EXPECT_FALSE(estimator.hasRecord(copy));
    EXPECT_TRUE(estimator.hasRecord(clip(0)));
    estimator.start({clip(0), clip(1)}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 4; }));
    EXPECT_EQ(ffmpegRuns(), 3);
    EXPECT_TRUE(same(received.last(), expected({clip(0), clip(1)}, choices)));
    // Another queue of as many files, asked for twice: it is that queue's estimate each time.
    const QStringList other{clip(0), clip(3)};
    for (int round = 1; round <= 2; ++round) {
        estimator.start(other, choices);
        ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 4 + round; }));
        EXPECT_TRUE(same(received.last(), expected(other, choices)));
        EXPECT_FALSE(estimator.hasRecord(clip(1)));
        EXPECT_EQ(ffmpegRuns(), 4);
    }

    // An empty queue starts nothing.
    estimator.start({}, choices);
    EXPECT_FALSE(estimator.busy());
    estimator.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(received.size(), 6);
    EXPECT_EQ(ffmpegRuns(), 4);
}

// Estimates finishing out of order: only the newest request reports, whichever finishes last.
TEST_F(Estimator, TheNewestRequestWinsWhateverFinishesLast)
{
    StatsEstimator estimator(countingFfmpeg("0.5"));
    watch(estimator);
    const EstimateChoices choices{SoundMode::Kept, 2, 0};
    estimator.start({clip(0)}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }));
    received.clear();
    auto settle = [&] {
        // Every probe and estimate over, and what they sent handled: an older result would be in.
        estimator.wait();
        QCoreApplication::processEvents();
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
            estimator.start(files, choices);
        ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 20000));
        settle();
        EXPECT_TRUE(onlyResult(received, expected(c.requests.last(), choices)));
        EXPECT_FALSE(estimator.busy());
        received.clear();
    }

    // The older one has finished and its result is on its way to the UI thread when the newer one
    // is asked for: it arrives first, and is dropped all the same.
    {
        int calls = 0;
        CallsTo newerOnArrival(estimator, [&] {
            if (++calls == 1)
                estimator.start({clip(1)}, {SoundMode::Mute, 3, 0});
        });
        estimator.start({clip(0), clip(1)}, choices);
        ASSERT_TRUE(test_support::waitUntil([&] { return calls == 2; }, 20000));
        settle();
        EXPECT_EQ(calls, 2);
        EXPECT_TRUE(onlyResult(received, expected({clip(1)}, {SoundMode::Mute, 3, 0})));
        EXPECT_FALSE(estimator.busy());
        received.clear();
    }

    // A cancelled request (the queue emptied) never reports.
    estimator.start({clip(0), clip(1), clip(2), clip(3)}, {SoundMode::Mute, 0, 854});
    estimator.cancel();
    EXPECT_FALSE(estimator.busy());
    settle();
    EXPECT_TRUE(received.isEmpty());
}

// A file whose probe is still running when a newer estimate needs it is not probed a second time:
// the newer estimate waits for that probe's record. The probe is held until the test lets it go.
TEST_F(Estimator, AProbeInFlightServesTheNewerEstimate)
{
    StatsEstimator estimator(gatedFfmpeg());
    watch(estimator);
    openGate();
    estimator.start({clip(1)}, {});
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 1; }, 20000));
    closeGate();

    estimator.start({clip(0), clip(1)}, {});
    ASSERT_TRUE(test_support::waitUntil([&] { return ffmpegRuns() == 2; }, 20000));
    // clip(0)'s probe is held. The newer estimate drops clip(1), whose record goes once that
    // estimate has looked at the records and chosen what to probe.
    const EstimateChoices choices{SoundMode::Mute, 3, 0};
    estimator.start({clip(0)}, choices);
    ASSERT_TRUE(test_support::waitUntil([&] { return !estimator.hasRecord(clip(1)); }, 20000));
    openGate();
    ASSERT_TRUE(test_support::waitUntil([&] { return received.size() == 2; }, 20000));
    EXPECT_TRUE(same(received.last(), expected({clip(0)}, choices)));
    EXPECT_EQ(ffmpegRuns(), 2) << "clip(0) is probed once";
    EXPECT_EQ(estimator.probeCount(), 2);
}

// A replaced estimate stops waiting: probes it no longer needs are skipped, and the newest one
// is not held up behind them.
// Probes held until the test lets them go, so the counts below do not depend on the machine's speed:
// the first round (one probe per core) starts and waits; what happens to the rest is then counted.
TEST_F(Estimator, AReplacedEstimateStopsWaiting)
{
    StatsEstimator estimator(gatedFfmpeg());
    watch(estimator);
    const QStringList many = distinctPaths(64);
    estimator.start(many, {});
    const int round = std::min(QThread::idealThreadCount(), 64);
    ASSERT_TRUE(test_support::waitUntil([&] { return ffmpegRuns() == round; }, 20000));
    estimator.start({clip(0)}, {});
    openGate();
    ASSERT_TRUE(test_support::waitUntil([&] { return !received.isEmpty(); }, 60000));
    // The round already running, then the new estimate's own probe; the 56 others are skipped (run
    // in queue order, they would all come before it).
    EXPECT_LE(ffmpegRuns(), round + 1) << "probes nobody waits for are skipped";
    EXPECT_TRUE(onlyResult(received, expected({clip(0)}, {})));
}

// A cancelled estimate (the queue emptied) leaves no probes behind: those it queued are skipped.
TEST_F(Estimator, ACancelledEstimateSkipsTheProbesItQueued)
{
    StatsEstimator estimator(gatedFfmpeg());
    int emitted = 0;
    QObject::connect(&estimator, &StatsEstimator::finished, [&] { ++emitted; });
    const QStringList many = distinctPaths(64);
    estimator.start(many, {});
    const int round = std::min(QThread::idealThreadCount(), 64);
    ASSERT_TRUE(test_support::waitUntil([&] { return ffmpegRuns() == round; }, 20000));
    estimator.cancel();
    openGate();
    // Once let go, the round ends; the probes queued behind it are skipped, none runs.
    estimator.wait();
    QCoreApplication::processEvents();
    EXPECT_EQ(ffmpegRuns(), round) << "probes nobody waits for are skipped";
    EXPECT_EQ(emitted, 0);

    // The tasks that took those probes have ended and made room: a new estimate gets its probe run.
    estimator.start({clip(0)}, {});
    ASSERT_TRUE(test_support::waitUntil([&] { return emitted == 1; }, 60000));
    EXPECT_EQ(ffmpegRuns(), round + 1);
}

// Destroyed while probes run or wait: returns promptly, and nothing arrives afterwards.
// Destroying the estimator ends its FFmpeg runs and skips the probes still queued, however long
// those runs would take: here they would wait for ever (the gate stays shut), so a destructor that
// waited for them would never return and the test would time out.
TEST_F(Estimator, DestroyedWhileWorking)
{
    int emitted = 0;
    int runsAtDestruction = 0;
    const QStringList threadsBefore = test_support::threadNames();
    {
        auto* estimator = new StatsEstimator(gatedFfmpeg());
        QObject::connect(estimator, &StatsEstimator::finished, [&] { ++emitted; });
        QStringList many = distinctPaths(40);
        many << clip(0) << clip(1);
        for (int i = 0; i < 5; ++i)
            estimator->start(many, {});
        ASSERT_TRUE(test_support::waitUntil([&] { return ffmpegRuns() > 0; }, 20000));
        delete estimator;
        runsAtDestruction = ffmpegRuns();
    }
    // At most one round ran (one probe per core, held at the gate); the queued probes never ran.
    EXPECT_LE(runsAtDestruction, std::min(QThread::idealThreadCount(), 42));
    // Nothing is left behind to start another run or report: none of the estimator's threads lives on.
    EXPECT_TRUE(test_support::waitUntil([&] { return test_support::threadsBeyond(threadsBefore).isEmpty(); }))
        << "left running: " << test_support::threadsBeyond(threadsBefore).join(QStringLiteral(", ")).toStdString();
    QCoreApplication::processEvents();
    EXPECT_EQ(ffmpegRuns(), runsAtDestruction);
    EXPECT_EQ(emitted, 0);
}
