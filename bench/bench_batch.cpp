// Batch compression: the program's own batch against the same FFmpeg commands run back to back.
//
//   bench_batch [clips=6] [seconds=4] [runs=5]
//
// Makes `clips` test clips (320x240, `seconds` long, with sound), then alternates, `runs` times:
//   (a) the program's batch, driven headless through its own window (offscreen): the queue is set, the
//       start button pressed, and every progress line updates the bars and the status line as for a
//       user;
//   (b) the same FFmpeg commands, each started when the one before has ended.
// Then `runs` more batches (a) while a 1 ms timer records the longest gap in the event loop (a stall
// of the UI thread). The timer's own wake-ups cost the machine a few per cent, so these runs are kept
// apart from the timed comparison; their wall time is printed too.
// Prints the wall time of each run, the ratio a / b and the longest stall.

#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "queue/queue_model.h"
#include "gui/kit/widgets.h"
#include "gui/window/batch_controller.h"
#include "engine/batch_runner.h"
#include "engine/encode_command.h"
#include "engine/encoders.h"
#include "gui/queue/queue_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

QString ffmpeg()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/ffmpeg") : found;
}

bool run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(-1))
        return false;
    p.readAll();
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// The window's default choice: the software encoder at the recommended level.
EncoderArguments benchEncoder() { return codecArguments(QStringLiteral("libx264"), 2); }

struct AppRun {
    double seconds = 0;
    qint64 longestStallMs = 0;
    bool ok = false;
};

// (a): the batch, as the window runs it; with `watchLoop`, a 1 ms timer watches the event loop.
AppRun runApplicationBatch(MainWindow& app, bool watchLoop)
{
    AppRun result;
    QEventLoop loop;
    const QMetaObject::Connection ended =
        QObject::connect(&app.batch(), &BatchController::batchEnded, [&](BatchOutcome outcome) {
            result.ok = outcome == BatchOutcome::Completed;
            loop.quit();
        });

    QElapsedTimer stallClock;
    qint64 last = 0;
    QTimer watch;
    watch.setTimerType(Qt::PreciseTimer);
    watch.setInterval(1);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        const qint64 now = stallClock.elapsed();
        result.longestStallMs = std::max(result.longestStallMs, now - last);
        last = now;
    });

    QElapsedTimer wall;
    wall.start();
    stallClock.start();
    if (watchLoop)
        watch.start();
    widget<ThemedButton>(app, "btn_start")->click();
    if (app.batch().isRunning())
        loop.exec();
    result.seconds = wall.nsecsElapsed() / 1e9;
    watch.stop();
    QObject::disconnect(ended);
    return result;
}

// (b): the same commands, one after another.
double runDirect(const QStringList& queue, const QString& outDir, bool* ok)
{
    QElapsedTimer wall;
    wall.start();
    *ok = true;
    for (const QString& input : queue) {
        EncodeRequest request;
        request.ffmpegPath = ffmpeg();
        request.inputPath = input;
        request.encoder = benchEncoder();
        request.choices.outputPath = outDir;
        const EncodeCommand cmd = buildEncodeCommand(request);
        *ok = run(cmd.command.first(), cmd.command.mid(1)) && *ok;
    }
    return wall.nsecsElapsed() / 1e9;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int clips = argc > 1 ? std::max(5, atoi(argv[1])) : 6;
    const double seconds = argc > 2 ? std::max(1.0, atof(argv[2])) : 4.0;
    const int runs = argc > 3 ? std::max(1, atoi(argv[3])) : 5;

    QTemporaryDir dir;
    QStringList queue;
    for (int k = 0; k < clips; ++k) {
        const QString path = dir.filePath(QStringLiteral("clip%1.mp4").arg(k));
        const bool made = run(ffmpeg(), {"-y", "-f", "lavfi", "-i",
                                         QStringLiteral("testsrc=size=320x240:rate=25:duration=%1").arg(seconds),
                                         "-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds),
                                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac",
                                         "-shortest", path});
        if (!made) {
            std::fprintf(stderr, "could not make %s\n", qPrintable(path));
            return 1;
        }
        queue << path;
    }
    const QString outA = dir.filePath("out_a"), outB = dir.filePath("out_b");
    QDir().mkpath(outA);
    QDir().mkpath(outB);
    QDir().mkpath(dir.filePath("program"));
    QDir().mkpath(dir.filePath("work"));

    // The window, with the clips queued and the output folder chosen. Its thumbnails and size
    // estimate run once here, before any timing.
    MainWindow window(MainWindow::Options{.context = AppContext{dir.filePath("program"), dir.filePath("work")}});
    window.queueModel().setOutputFolder(outA);
    window.queueModel().replace(queue);
    window.queueView().waitForThumbnails();
    {
        QEventLoop settle;
        QTimer::singleShot(2000, &settle, &QEventLoop::quit);
        settle.exec();
    }
    const EncoderArguments used = codecArguments(window.offeredEncoders().encoderFor(window.userChoices().encoder()),
                                                 widget<ThemedSlider>(window, "slider_quality")->value());
    if (used.codecName != benchEncoder().codecName || used.vVal != benchEncoder().vVal) {
        std::fprintf(stderr, "the window's encoder (%s %d) is not the one compared against\n",
                     qPrintable(used.codecName), used.vVal);
        return 1;
    }

    std::printf("%d clips of %.1f s (320x240, with sound), %d runs of each, alternating\n", clips, seconds, runs);
    std::printf("%-5s %12s %12s %8s\n", "run", "batch (s)", "direct (s)", "ratio");
    double sumA = 0, sumB = 0;
    qint64 worstStall = 0;
    std::vector<double> ratios;
    bool allOk = true;
    for (int r = 0; r < runs; ++r) {
        // Alternate which goes first, so neither always meets a warm or a cold cache.
        AppRun a;
        double b = 0;
        bool okB = false;
        if (r % 2 == 0) {
            a = runApplicationBatch(window, false);
            b = runDirect(queue, outB, &okB);
        } else {
            b = runDirect(queue, outB, &okB);
            a = runApplicationBatch(window, false);
        }
        allOk = allOk && a.ok && okB;
        sumA += a.seconds;
        sumB += b;
        ratios.push_back(a.seconds / b);
        std::printf("%-5d %12.3f %12.3f %8.4f\n", r + 1, a.seconds, b, a.seconds / b);
    }
    std::printf("%-5s %12s %14s\n", "run", "batch (s)", "max stall (ms)");
    for (int r = 0; r < runs; ++r) {
        const AppRun a = runApplicationBatch(window, true);
        allOk = allOk && a.ok;
        worstStall = std::max(worstStall, a.longestStallMs);
        std::printf("%-5d %12.3f %14lld\n", r + 1, a.seconds, static_cast<long long>(a.longestStallMs));
    }
    std::sort(ratios.begin(), ratios.end());
    std::printf("total: batch %.3f s, direct %.3f s, ratio %.4f (median per run %.4f; goal <= 1.02)\n", sumA, sumB,
                sumA / sumB, ratios[ratios.size() / 2]);
    std::printf("longest event-loop stall during the batch: %lld ms (goal < 50 ms)\n",
                static_cast<long long>(worstStall));
    if (!allOk)
        std::printf("WARNING: some encodes failed\n");
    return allOk ? 0 : 1;
}
