// Output-size estimate over a queue of 200 short clips: the first estimate (every file probed),
// the second (every record cached), the number of FFmpeg runs, and the first estimate's time
// against 200 probes run one after the other.
//
// Usage: bench_estimate [ffmpeg-path] [clip-count]
// The probe's diagnostic lines go to standard output; the figures go to standard error.
#include "core/texts.h"
#include "engine/probe.h"
#include "engine/size_estimate.h"
#include "gui/engine_texts.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QThreadPool>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <sys/resource.h>
#endif

#include <atomic>
#include <cstdio>

namespace {

bool makeClip(const QString& ffmpeg, const QString& path, int index)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                           QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("testsrc=size=160x120:rate=25:duration=1"), QStringLiteral("-f"),
                           QStringLiteral("lavfi"), QStringLiteral("-i"),
                           QStringLiteral("sine=frequency=%1:duration=1").arg(200 + index), QStringLiteral("-c:v"),
                           QStringLiteral("libx264"), QStringLiteral("-preset"), QStringLiteral("ultrafast"),
                           QStringLiteral("-threads"), QStringLiteral("1"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                           QStringLiteral("-shortest"), path};
    process.start(ffmpeg, args);
    return process.waitForFinished(60000) && process.exitCode() == 0;
}

// Runs one estimate and returns its time in milliseconds.
double timedEstimate(StatsEstimator& estimator, const QStringList& files, QString* text)
{
    QEventLoop loop;
    const auto connection = QObject::connect(&estimator, &StatsEstimator::finished, &loop, [&](int n, const EstimateTotals& totals) {
        *text = queue_stats_text(n, totals, texts::table(QStringLiteral("EN")));
        loop.quit();
    });
    QElapsedTimer timer;
    timer.start();
    estimator.start(files, {false, false, 2, 0});
    loop.exec();
    const double ms = double(timer.nsecsElapsed()) / 1e6;
    QObject::disconnect(connection);
    return ms;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString ffmpeg = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        ffmpeg = QStringLiteral("/usr/bin/ffmpeg");
    const int count = argc > 2 ? std::max(1, std::atoi(argv[2])) : 200;

    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < count; ++i)
        files << dir.filePath(QStringLiteral("clip %1.mp4").arg(i, 3, 10, QLatin1Char('0')));

    QElapsedTimer timer;
    timer.start();
    std::atomic<int> failures{0};
    QThreadPool makers;
    makers.setMaxThreadCount(QThread::idealThreadCount());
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

    // One probe's time: the mean of sequential probes of distinct files.
    const int sample = std::min(count, 20);
    timer.restart();
    for (int i = 0; i < sample; ++i)
        get_video_metadata(ffmpeg, files.at(i), nullptr, [](const QString&) {});
    const double probeMs = double(timer.nsecsElapsed()) / 1e6 / sample;

    StatsEstimator estimator(ffmpeg);
    QString firstText;
    QString secondText;
    const double firstMs = timedEstimate(estimator, files, &firstText);
    const int runsAfterFirst = estimator.probe_count();
    const double secondMs = timedEstimate(estimator, files, &secondText);
    const int runsAfterSecond = estimator.probe_count();

    long peakKiB = -1;
#ifdef Q_OS_UNIX
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    peakKiB = usage.ru_maxrss;
#endif

    std::fprintf(stderr,
                 "clips: %d (160x120, 1 s, with sound), made in %.0f ms; cores: %d\n"
                 "one probe (mean of %d sequential): %.1f ms\n"
                 "first estimate (all probed):  %.1f ms, FFmpeg runs: %d\n"
                 "second estimate (all cached): %.2f ms, FFmpeg runs: %d\n"
                 "first estimate / (%d x one probe): %.3f\n"
                 "peak resident memory: %ld KiB\n"
                 "text: %s\n",
                 count, makeMs, QThread::idealThreadCount(), sample, probeMs, firstMs, runsAfterFirst, secondMs,
                 runsAfterSecond - runsAfterFirst, count, firstMs / (count * probeMs), peakKiB,
                 qUtf8Printable(secondText));
    return firstText == secondText && runsAfterFirst == count && runsAfterSecond == runsAfterFirst ? 0 : 2;
}
