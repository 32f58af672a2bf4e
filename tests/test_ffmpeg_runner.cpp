// The one FFmpeg runner, with the real FFmpeg: both forms, every ending, lines split at CR.
#include "engine/ffmpeg_runner.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTemporaryDir>

using test_support::ffmpegPath;

namespace {

// How long a test waits for something that the right behaviour brings about, however busy the machine.
constexpr int kEventWaitMs = 120000;

QStringList generated(const QString& source, const QStringList& output)
{
    return QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-f"),
                       QStringLiteral("lavfi"), QStringLiteral("-i"), source} +
           output;
}

// A run that never ends by itself: a generated source without a duration, read at its native frame
// rate. Only a kill ends it, so a runner that failed to kill it would wait for ever.
QStringList endless()
{
    return QStringList{QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-re"),
                       QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                       QStringLiteral("testsrc=size=64x64:rate=5"), QStringLiteral("-f"),
                       QStringLiteral("null"), QStringLiteral("-")};
}

}  // namespace

TEST(FfmpegRunnerBlocking, EndingsAndKeptLines)
{
    QTemporaryDir dir;
    const QString badOutput = dir.filePath(QStringLiteral("missing/folder/out.mp4"));
    struct Case {
        const char* name;
        QString program;
        QStringList args;
        int timeoutMs;
        FfmpegResult::Ending ending;
        bool clean;
    };
    const Case cases[] = {
        {"clean run", ffmpegPath(),
         generated(QStringLiteral("testsrc=size=64x64:rate=10:duration=1"), {"-f", "null", "-"}), 0,
         FfmpegResult::Ending::Finished, true},
        {"output that cannot be opened", ffmpegPath(),
         generated(QStringLiteral("testsrc=size=64x64:rate=10:duration=1"), {"-y", badOutput}), 0,
         FfmpegResult::Ending::Finished, false},
        {"missing program", dir.filePath(QStringLiteral("no-such-ffmpeg")), {}, 0,
         FfmpegResult::Ending::FailedToStart, false},
        {"time limit", ffmpegPath(), endless(), 400, FfmpegResult::Ending::TimedOut, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegRunner::Options options;
        options.timeoutMs = c.timeoutMs;
        QStringList seen;
        const FfmpegResult r =
            FfmpegRunner::run(c.program, c.args, options, nullptr, [&](const QString& l) { seen << l; });
        EXPECT_EQ(r.ending, c.ending) << r.describe().toStdString();
        EXPECT_EQ(r.exitedCleanly(), c.clean);
        EXPECT_LE(r.lastLines.size(), options.keptLines);
        if (c.ending == FfmpegResult::Ending::FailedToStart) {
            EXPECT_FALSE(r.errorString.isEmpty());
        }
        if (c.ending != FfmpegResult::Ending::Finished)
            continue;  // a run killed early (a slow start on a loaded machine) may have said nothing yet
        ASSERT_FALSE(seen.isEmpty());
        for (const QString& l : r.lastLines)
            EXPECT_TRUE(seen.contains(l));
        if (!c.clean && c.ending == FfmpegResult::Ending::Finished) {
            // The error lines survive however many lines came after them.
            ASSERT_FALSE(r.errorLines.isEmpty());
            EXPECT_TRUE(r.errorLines.join(QLatin1Char(10)).contains(QStringLiteral("No such file or directory")))
                << r.errorLines.join('\n').toStdString();
        }
    }
}

// The flag, raised from another thread, ends a run that would otherwise never end.
TEST(FfmpegRunnerBlocking, CancelFlagEndsAnEndlessRun)
{
    std::atomic<bool> cancelled{false};
    std::jthread canceller = test_support::raiseLater(cancelled, 300);
    const FfmpegResult r = FfmpegRunner::run(ffmpegPath(), endless(), {}, &cancelled);
    canceller.join();
    EXPECT_EQ(r.ending, FfmpegResult::Ending::Cancelled) << r.describe().toStdString();
    EXPECT_FALSE(r.exitedCleanly());
}

TEST(FfmpegRunnerBlocking, StandardOutputKeptApartFromMessages)
{
    FfmpegRunner::Options options;
    options.keepOutputApart = true;
    const FfmpegResult r = FfmpegRunner::run(
        ffmpegPath(),
        generated(QStringLiteral("color=c=red:size=4x4"),
                  {"-frames:v", "1", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"}),
        options);
    ASSERT_TRUE(r.exitedCleanly()) << r.lastLines.join('\n').toStdString();
    ASSERT_EQ(r.output.size(), 4 * 4 * 3);
    EXPECT_GT(quint8(r.output.at(0)), 0xF0);  // red
    EXPECT_LT(quint8(r.output.at(1)), 0x10);
    EXPECT_FALSE(r.lastLines.isEmpty());       // the messages still came, on the other channel
}

TEST(FfmpegRunnerAsync, ProgressLinesArriveOneByOneAndFinishedComesOnce)
{
    FfmpegRunner runner(ffmpegPath(),
                        generated(QStringLiteral("testsrc=size=320x240:rate=25:duration=4"),
                                  {"-stats_period", "0.1", "-c:v", "libx264", "-preset", "ultrafast", "-f",
                                   "null", "-"}));
    QStringList progressLines;
    QObject::connect(&runner, &FfmpegRunner::line, &runner, [&](const QString& l) {
        EXPECT_FALSE(l.contains('\r'));
        if (l.startsWith(QStringLiteral("frame=")))
            progressLines << l;
    });
    QSignalSpy finished(&runner, &FfmpegRunner::finished);
    runner.start();
    ASSERT_TRUE(test_support::waitUntil([&] { return finished.size() > 0; }, kEventWaitMs));
    QCoreApplication::processEvents();
    EXPECT_EQ(finished.size(), 1);
    EXPECT_TRUE(runner.result().exitedCleanly());
    // FFmpeg ends each progress line with a lone CR: each must arrive as a line of its own.
    EXPECT_GE(progressLines.size(), 2);
    EXPECT_FALSE(runner.isRunning());
}

TEST(FfmpegRunnerAsync, CancelTimeoutAndFailedStartEachEndOnce)
{
    struct Case {
        const char* name;
        QString program;
        int timeoutMs;
        bool cancel;
        FfmpegResult::Ending ending;
    };
    const Case cases[] = {
        {"cancel", ffmpegPath(), 0, true, FfmpegResult::Ending::Cancelled},
        {"time limit", ffmpegPath(), 300, false, FfmpegResult::Ending::TimedOut},
        {"missing program", QStringLiteral("/nonexistent/ffmpeg"), 0, false, FfmpegResult::Ending::FailedToStart},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FfmpegRunner::Options options;
        options.timeoutMs = c.timeoutMs;
        FfmpegRunner runner(c.program, endless(), options);
        QSignalSpy finished(&runner, &FfmpegRunner::finished);
        runner.start();
        EXPECT_EQ(finished.size(), 0);  // never from inside start()
        if (c.cancel) {
            ASSERT_TRUE(test_support::waitUntil([&] { return runner.isRunning(); }, 5000));
            runner.cancel();
        }
        ASSERT_TRUE(test_support::waitUntil([&] { return finished.size() > 0; }, kEventWaitMs));
        QCoreApplication::processEvents();
        EXPECT_EQ(finished.size(), 1);
        EXPECT_EQ(runner.result().ending, c.ending) << runner.result().describe().toStdString();
        EXPECT_FALSE(runner.result().exitedCleanly());
    }
}

TEST(FfmpegRunner, ErrorLinesAreTheOnesThatNameAFault)
{
    const struct {
        const char* line;
        bool error;
    } cases[] = {
        {"Error writing trailer of /tmp/x.mp4: No space left on device", true},
        {"[out#0/mp4 @ 0x1] Error closing file: No space left on device", true},
        {"Conversion failed!", true},
        {"/out/x.mp4: Permission denied", true},
        {"Invalid data found when processing input", true},
        {"/out/gone/x.mp4: No such file or directory", true},
        {"frame=  50 fps=0.0 q=-1.0 Lsize=  40kB time=00:00:02.00 bitrate= 163.8kbits/s", false},
        {"  Duration: 00:00:04.00, start: 0.000000, bitrate: 97 kb/s", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isErrorLine(QString::fromUtf8(c.line)), c.error) << c.line;
}

// Lines that FFmpeg wrote before a cancel but that are read after it reach nobody; the run still
// keeps them for its report. The three lines come in one write, so the test does not race FFmpeg.
TEST(FfmpegRunnerAsync, NoLineArrivesAfterACancel)
{
    QTemporaryDir dir;
    const QString script = test_support::writeScript(
        dir.filePath(QStringLiteral("ffmpeg")), "printf 'one\\rtwo\\rthree\\r'\nexec sleep 600");
    FfmpegRunner runner(script, {});
    QStringList received;
    QObject::connect(&runner, &FfmpegRunner::line, [&](const QString& text) {
        received << text;
        runner.cancel();
    });
    QSignalSpy finished(&runner, &FfmpegRunner::finished);
    runner.start();
    ASSERT_TRUE(test_support::waitUntil([&] { return finished.size() > 0; }, kEventWaitMs));
    EXPECT_EQ(received, QStringList{QStringLiteral("one")});
    EXPECT_EQ(runner.result().ending, FfmpegResult::Ending::Cancelled);
    EXPECT_EQ(runner.result().lastLines, (QStringList{QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}));
}
