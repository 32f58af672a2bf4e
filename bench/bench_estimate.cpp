// Output-size estimate over a queue of 200 short clips, as the window runs it: the first estimate
// (every file probed, at most one FFmpeg per core) while the thumbnail pass for the page shown runs
// beside it, the same estimate with nothing beside it, and a second estimate (every record cached).
// The first estimate is stated against the probes spread evenly over the cores with nothing else
// running: one probe's time x files / cores.
//
// Usage: bench_estimate [ffmpeg-path] [clip-count] [rounds]
// The probe's diagnostic lines and the thumbnail pass's go to standard output; the figures go to
// standard error.
#include "core/texts.h"
#include "engine/probe.h"
#include "engine/stats_estimator.h"
#include "gui/kit/engine_texts.h"
#include "gui/queue/queue_pages.h"
#include "gui/queue/queue_thumbnails.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kClipSeconds = 4;  // longer than the point where a thumbnail's frame is taken

bool makeClip(const QString& ffmpeg, const QString& path, int index)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                           QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(kClipSeconds),
                           QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=%1:duration=%2").arg(200 + index).arg(kClipSeconds),
                           QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-preset"),
                           QStringLiteral("ultrafast"), QStringLiteral("-threads"), QStringLiteral("1"),
                           QStringLiteral("-c:a"), QStringLiteral("aac"), QStringLiteral("-shortest"), path};
    process.start(ffmpeg, args);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// One first estimate: its time in milliseconds, its FFmpeg runs, its text, and the thumbnails that
// were ready by its end (with the pass beside it).
struct FirstEstimate {
    double ms = 0.0;
    int runs = 0;
    QString text;
    int thumbnails = 0;
};

// Runs one estimate on `estimator` and returns its time in milliseconds. `beforeStart` runs just
// before the estimate starts, as the window starts the thumbnail pass just before the estimate.
double timedEstimate(StatsEstimator& estimator, const QStringList& files, QString* text,
                     const std::function<void()>& beforeStart = {})
{
    QEventLoop loop;
    const auto connection = QObject::connect(&estimator, &StatsEstimator::finished, &loop, [&](int n, const EstimateTotals& totals) {
        *text = queueStatsText(n, totals, texts::table(QStringLiteral("EN")));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    if (beforeStart)
        beforeStart();
    estimator.start(files, {.sound = SoundMode::Kept, .qualityLevel = 2, .resLimit = 0});
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

// The first estimate of `files` with a fresh estimator (no record held); with `thumbnails`, the
// window's thumbnail pass runs beside it over the queue with the first page shown, and is stopped
// once the estimate has reported.
FirstEstimate firstEstimate(const QString& ffmpeg, const QStringList& files, bool thumbnails)
{
    FirstEstimate result;
    StatsEstimator estimator(ffmpeg);
    if (!thumbnails) {
        result.ms = timedEstimate(estimator, files, &result.text);
    } else {
        QueueThumbnails pass(ffmpeg);
        QObject::connect(&pass, &QueueThumbnails::thumbnailReady, [&] { ++result.thumbnails; });
        result.ms = timedEstimate(estimator, files, &result.text, [&] {
            pass.setTargets(QueuePages::slice(files, 0));
            pass.startPass(files);
        });
        pass.stop();
    }
    result.runs = estimator.probeCount();
    return result;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

}  // namespace

int main(int argc, char** argv)
{
    // The thumbnail pass makes pictures: no display is needed for that.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QString ffmpeg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 3;
    const int cores = std::max(1, QThread::idealThreadCount());

    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 3, 10, QLatin1Char('0')));

    QElapsedTimer timer;
    timer.start();
    std::atomic<int> failures{0};
    QThreadPool makers;
    makers.setMaxThreadCount(cores);
    for (int i = 0; i < count; ++i)
        makers.start([&, i] {
            if (!makeClip(ffmpeg, files.at(i), i))
                ++failures;
        });
    makers.waitForDone();
    if (failures > 0) {
        std::fprintf(stderr, "%d clips could not be made with %s\n", failures.load(), qUtf8Printable(ffmpeg));
        return 1;
    }
    const double makeMs = double(timer.elapsed());

    // One probe's time: the mean of probes of distinct files run one after another, nothing beside them.
    const int sample = std::min(count, 20);
    timer.restart();
    for (int i = 0; i < sample; ++i)
        getVideoMetadata(ffmpeg, files.at(i), nullptr, [](const QString&) {});
    const double probeMs = double(timer.nsecsElapsed()) / 1e6 / sample;
    const double spreadMs = probeMs * count / cores;

    // Rounds alternate which of the two first estimates goes first.
    bool consistent = true;
    QString text;
    std::vector<double> withMs;
    std::vector<double> aloneMs;
    std::fprintf(stderr,
                 "clips: %d (160x120, %d s, with sound), made in %.0f ms; cores: %d\n"
                 "thumbnail pass: the window's own (QueueThumbnails), first page of %d rows, started just "
                 "before the estimate and stopped when it reports\n"
                 "one probe (mean of %d run one after another): %.1f ms\n"
                 "one probe x files / cores: %.1f x %d / %d = %.1f ms\n",
                 count, kClipSeconds, makeMs, cores, QueuePages::kPageSize, sample, probeMs, probeMs, count, cores,
                 spreadMs);
    for (int round = 0; round < rounds; ++round) {
        FirstEstimate with;
        FirstEstimate alone;
        if (round % 2 == 0) {
            with = firstEstimate(ffmpeg, files, true);
            alone = firstEstimate(ffmpeg, files, false);
        } else {
            alone = firstEstimate(ffmpeg, files, false);
            with = firstEstimate(ffmpeg, files, true);
        }
        withMs.push_back(with.ms);
        aloneMs.push_back(alone.ms);
        std::fprintf(stderr,
                     "round %d: first estimate with thumbnails %.1f ms (%.2f x), %d FFmpeg runs, %d thumbnails "
                     "ready; alone %.1f ms (%.2f x), %d FFmpeg runs\n",
                     round + 1, with.ms, with.ms / spreadMs, with.runs, with.thumbnails, alone.ms,
                     alone.ms / spreadMs, alone.runs);
        if (text.isEmpty())
            text = with.text;
        consistent = consistent && with.runs == count && alone.runs == count && with.text == text && alone.text == text;
    }

    // The second estimate: every record held, no FFmpeg run.
    StatsEstimator estimator(ffmpeg);
    QString firstText;
    QString secondText;
    timedEstimate(estimator, files, &firstText);
    const int runsAfterFirst = estimator.probeCount();
    const double secondMs = timedEstimate(estimator, files, &secondText);
    const int secondRuns = estimator.probeCount() - runsAfterFirst;
    consistent = consistent && firstText == text && secondText == text && secondRuns == 0;

    long peakKiB = -1;
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    peakKiB = usage.ru_maxrss;
#endif

    const double withMedian = median(withMs);
    const double aloneMedian = median(aloneMs);
    std::fprintf(stderr,
                 "first estimate with thumbnails, median of %d: %.1f ms = %.2f x (one probe x files / cores)\n"
                 "first estimate alone, median of %d:           %.1f ms = %.2f x (one probe x files / cores)\n"
                 "second estimate (all cached): %.2f ms, FFmpeg runs: %d\n"
                 "peak resident memory: %ld KiB\n"
                 "text: %s\n",
                 rounds, withMedian, withMedian / spreadMs, rounds, aloneMedian, aloneMedian / spreadMs, secondMs,
                 secondRuns, peakKiB, qUtf8Printable(secondText));
    return consistent ? 0 : 2;
}
