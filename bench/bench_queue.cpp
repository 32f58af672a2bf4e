// The queue with a very large drop: a generated tree of empty files (videos and others, in nested
// folders) is dropped on the window. Measures the intake alone, the drop up to the rows built and up
// to the first page shown, page turns, how long the UI thread stays blocked while thumbnails and the
// estimate run, what an error report built afterwards spends on the queue's paths, and peak memory.
// Each time is given as wall time and as the CPU time of the UI thread, which other work on the
// machine disturbs much less; the load average is printed at the start and at the end.
//
//   bench_queue [VIDEO_COUNT] [TREE_FOLDER]
//
// VIDEO_COUNT defaults to 100000 (as many other files are made beside them). Without TREE_FOLDER
// the tree goes to a temporary folder that is removed afterwards.
#include "core/report_privacy.h"
#include "gui/window/main_window.h"
#include "queue/queue_model.h"
#include "queue/intake.h"
#include "gui/queue/queue_view.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QLayout>
#include <QTimer>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

long peakRssKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

long currentRssKb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

double ms(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// Wall time and the CPU time of the calling thread, from the last restart.
class Stopwatch {
public:
    Stopwatch() { restart(); }
    void restart()
    {
        m_wall.restart();
        m_cpu = threadCpuMs();
    }
    double wallMs() const { return ms(m_wall); }
    double cpuMs() const { return threadCpuMs() - m_cpu; }

private:
    static double threadCpuMs()
    {
        timespec now{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
        return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
    }
    QElapsedTimer m_wall;
    double m_cpu = 0;
};

QString loadAverage()
{
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(QLatin1Char(' '), 0, 2) : QString();
}

// The median and the worst of `figures`.
std::pair<double, double> medianAndWorst(std::vector<double> figures)
{
    std::sort(figures.begin(), figures.end());
    return {figures[figures.size() / 2], figures.back()};
}

// Folders of 100 videos and 100 other files, ten to a parent folder, two levels deep.
void makeTree(const QString& root, int videos)
{
    const QStringList videoExt{".mp4", ".MOV", ".mkv", ".ts", ".m2ts", ".webm"};
    const QStringList otherExt{".txt", ".jpg", ".srt", ".mp4.part", ".json"};
    int made = 0;
    for (int folder = 0; made < videos; ++folder) {
        const QString dir = QStringLiteral("%1/group_%2/set_%3").arg(root).arg(folder / 10, 3, 10, QLatin1Char('0')).arg(folder % 10);
        QDir().mkpath(dir);
        for (int i = 0; i < 100 && made < videos; ++i, ++made) {
            QFile(QStringLiteral("%1/clip_%2%3").arg(dir).arg(i, 3, 10, QLatin1Char('0')).arg(videoExt[i % videoExt.size()]))
                .open(QIODevice::WriteOnly);
            QFile(QStringLiteral("%1/note_%2%3").arg(dir).arg(i, 3, 10, QLatin1Char('0')).arg(otherExt[i % otherExt.size()]))
                .open(QIODevice::WriteOnly);
        }
    }
}

// The longest stretch in `windowMs` during which the UI thread did not run a 5 ms timer.
double longestStall(int windowMs)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.nsecsElapsed();
    double worst = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        worst = std::max(worst, double(now - last) / 1e6);
        last = now;
    });
    tick.start(5);
    while (clock.elapsed() < windowMs)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication qapp(argc, argv);
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    const int videos = argc > 1 ? std::max(1, atoi(argv[1])) : 100000;

    QTemporaryDir temp;
    const QString root = argc > 2 ? QString::fromLocal8Bit(argv[2]) : temp.path() + QStringLiteral("/tree");
    std::printf("load average at the start: %s\n", qPrintable(loadAverage()));
    QElapsedTimer timer;
    if (!QDir(root).exists()) {
        timer.start();
        makeTree(root, videos);
        std::printf("tree: %d videos + %d other files made in %.0f ms\n", videos, videos, ms(timer));
    }

    // Intake alone, twice (the second run has the folder listing in the system's cache).
    Stopwatch watch;
    for (int run = 1; run <= 2; ++run) {
        watch.restart();
        const QStringList found = intake::collectVideos({root});
        std::printf("intake alone, run %d: %lld videos found in %.1f ms (CPU %.1f ms)\n", run,
                    static_cast<long long>(found.size()), watch.wallMs(), watch.cpuMs());
    }

    QTemporaryDir programDir, workDir;
    auto app = std::make_unique<MainWindow>(
        MainWindow::Options{.context = AppContext{programDir.path(), workDir.path()}});
    app->show();
    app->queueView().setDialogs({{}, {}, [](QWidget*, const QString&, const QString& text) {
                                      std::printf("error box: %s\n", qPrintable(text));
                                  }});
    QCoreApplication::processEvents();
    const long rssBefore = peakRssKb();

    // For reference: one layout pass of the whole window, with no rows; then the same with every
    // layout in the window made to measure its widgets again (as after a change of language, which
    // changes every text). The median of five passes each.
    const auto medianRelayoutMs = [&](bool everyLayout) {
        std::vector<double> relayouts;
        for (int k = 0; k < 5; ++k) {
            timer.restart();
            if (everyLayout)
                for (QWidget* widget : app->findChildren<QWidget*>())
                    if (widget->layout())
                        widget->layout()->invalidate();
            app->layout()->invalidate();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            relayouts.push_back(ms(timer));
        }
        std::sort(relayouts.begin(), relayouts.end());
        return relayouts[2];
    };
    std::printf("window layout pass (reference, empty queue): median %.2f ms\n", medianRelayoutMs(false));
    std::printf("window layout pass, every layout invalidated (empty queue): median %.2f ms\n",
                medianRelayoutMs(true));

    // The drop: intake, reset, first rebuild, then the window laid out and painted.
    watch.restart();
    app->queueView().dropFiles({root});
    const double dropMs = watch.wallMs(), dropCpuMs = watch.cpuMs();
    const long rssAfterDrop = currentRssKb();
    QCoreApplication::processEvents();
    app->repaint();
    std::printf("drop -> rows built: %.1f ms (CPU %.1f ms); -> first page shown: %.1f ms (CPU %.1f ms) "
                "(%lld queued, %lld rows)\n",
                dropMs, dropCpuMs, watch.wallMs(), watch.cpuMs(), static_cast<long long>(app->queueModel().files().size()),
                static_cast<long long>(app->queueView().shownPaths().size()));

    // Page turns while thumbnails and the estimate run in the background.
    std::vector<double> rebuilds, rebuildsCpu, turns, turnsCpu;
    for (int i = 0; i < 20; ++i) {
        watch.restart();
        app->queueView().changePage(i < 10 ? 1 : -1);
        rebuilds.push_back(watch.wallMs());
        rebuildsCpu.push_back(watch.cpuMs());
        QCoreApplication::processEvents();
        app->repaint();
        turns.push_back(watch.wallMs());
        turnsCpu.push_back(watch.cpuMs());
    }
    const auto [rebuild, rebuildWorst] = medianAndWorst(rebuilds);
    const auto [turn, turnWorst] = medianAndWorst(turns);
    std::printf("page turn, the rows filled with the next page: median %.1f ms, worst %.1f ms (CPU median %.1f ms)\n", rebuild,
                rebuildWorst, medianAndWorst(rebuildsCpu).first);
    std::printf("page turn up to the page shown (events, layout, repaint): median %.1f ms, worst %.1f ms "
                "(CPU median %.1f ms)\n",
                turn, turnWorst, medianAndWorst(turnsCpu).first);

    std::printf("UI thread: longest stall over 2 s of background work: %.1f ms\n", longestStall(2000));
    const long rssAfterQuickTurns = currentRssKb();

    // 20 more page turns at a reader's pace: each turn asks for a new estimate of the whole queue
    // while the earlier ones still wait for their probes.
    for (int i = 0; i < 20; ++i) {
        app->queueView().changePage(i < 10 ? 1 : -1);
        QElapsedTimer pace;
        pace.start();
        while (pace.elapsed() < 250)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    std::printf("memory after 20 quick page turns %.1f MB, after 20 more at 250 ms each %.1f MB\n",
                rssAfterQuickTurns / 1024.0, currentRssKb() / 1024.0);
    std::printf("memory: window before the drop %.1f MB, right after the drop %.1f MB, peak %.1f MB\n",
                rssBefore / 1024.0, rssAfterDrop / 1024.0, peakRssKb() / 1024.0);

    // What an error report built now spends on the queue's paths (on the reporting thread): the
    // lookup made from the queue, then one record cleaned with it.
    {
        watch.restart();
        report_privacy::PrivatePaths paths;
        paths.home = QDir::homePath();
        paths.queues = {app->queueModel().files()};
        paths.folders = {app->queueModel().chosenFolders()};
        const report_privacy::PathScrubber scrubber(paths);
        const double builtMs = watch.wallMs();
        const QString record = QStringLiteral("FFmpeg failed on \"%1\" (exit code 1). Its last lines:\nOutput #0, mp4, to '%2':")
                                   .arg(app->queueModel().files().value(4242), root + QStringLiteral("/group_001/.clip_QUBLO.part-0a1b2c3d.mp4"));
        watch.restart();
        const QString cleaned = scrubber.scrub(record);
        std::printf("error report after the drop: paths looked up in %.1f ms, a record cleaned in %.2f ms (\"%s\")\n",
                    builtMs, watch.wallMs(), qPrintable(cleaned.section(QLatin1Char('\n'), 0, 0)));
    }

    timer.restart();
    app.reset();
    std::printf("window closed with background work running: %.1f ms\n", ms(timer));
    std::printf("load average at the end: %s\n", qPrintable(loadAverage()));
    return 0;
}
