// Starts one long FFmpeg run through FfmpegRunner and waits for ever; the FFmpeg lifetime test kills
// this program and then looks for the FFmpeg it left.
// Usage: ffmpeg_lifetime_probe async|blocking FFMPEG
//   async:    the runner's asynchronous form on the main thread (as the batch runs FFmpeg);
//   blocking: FfmpegRunner::run() on a pool thread (as probes, thumbnails and the encoder test run it).
// Prints "running" once FFmpeg has written its first line.
#include "engine/ffmpeg_runner.h"

#include <QCoreApplication>
#include <QThreadPool>

#include <atomic>
#include <cstdio>

namespace {

QStringList longRun()
{
    // Read at its native frame rate, so it runs for a minute whatever the machine.
    return {QStringLiteral("-hide_banner"), QStringLiteral("-nostdin"), QStringLiteral("-re"),
            QStringLiteral("-f"),           QStringLiteral("lavfi"),    QStringLiteral("-i"),
            QStringLiteral("testsrc=size=64x64:rate=5:duration=60"),    QStringLiteral("-f"),
            QStringLiteral("null"),         QStringLiteral("-")};
}

std::atomic<bool> announced{false};

void announce()
{
    if (!announced.exchange(true)) {
        std::printf("running\n");
        std::fflush(stdout);
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3) {
        std::fprintf(stderr, "usage: ffmpeg_lifetime_probe async|blocking FFMPEG\n");
        return 2;
    }
    const QString ffmpeg = args.at(2);
    if (args.at(1) == QLatin1String("async")) {
        auto* runner = new FfmpegRunner(ffmpeg, longRun(), &app);
        QObject::connect(runner, &FfmpegRunner::line, [] { announce(); });
        runner->start();
    } else {
        QThreadPool::globalInstance()->start([ffmpeg] {
            FfmpegRunner::run(ffmpeg, longRun(), FfmpegRunner::Options{}, nullptr, [](const QString&) { announce(); });
        });
    }
    return app.exec();
}
