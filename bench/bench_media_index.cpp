// Reading a finished output's tracks and length from its own headers, against starting FFmpeg to
// report them (`ffmpeg -hide_banner -i <file>`), on outputs of 3 s and 60 s at 640x360 with sound
// (libx264 and AAC in MP4, as an encode writes them) and MP3s of the same lengths, with and without
// their Xing header.
//
// Usage: bench_media_index [ffmpeg-path] [runs=21]
// Prints, for each file, its size, the length read, and the medians of `runs` reads and of
// `runs` / 3 FFmpeg runs. The files are fresh in the page cache, so the read's figure is the
// parsing and a few system calls, not the disk.
#include "engine/media_index.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

bool runFfmpeg(const QString& ffmpeg, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpeg, args);
    return process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
           process.exitCode() == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList arguments = app.arguments();
    QString ffmpeg = arguments.value(1);
    if (ffmpeg.isEmpty())
        ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    const int runs = std::max(3, arguments.value(2, QStringLiteral("21")).toInt());

    QTemporaryDir dir;
    QStringList files;
    for (const int seconds : {3, 60}) {
        const QString picture = QStringLiteral("testsrc=size=640x360:rate=25:duration=%1").arg(seconds);
        const QString sound = QStringLiteral("sine=frequency=440:duration=%1").arg(seconds);
        const QStringList head{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                               QStringLiteral("-y")};
        const QString mp4 = dir.filePath(QStringLiteral("out-%1s.mp4").arg(seconds));
        const QString mp3 = dir.filePath(QStringLiteral("out-%1s.mp3").arg(seconds));
        const QString frames = dir.filePath(QStringLiteral("out-%1s-no-xing.mp3").arg(seconds));
        const bool made =
            runFfmpeg(ffmpeg, head + QStringList{"-f", "lavfi", "-i", picture, "-f", "lavfi", "-i", sound, "-c:v",
                                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a",
                                                 "aac", mp4}) &&
            runFfmpeg(ffmpeg, head + QStringList{"-f", "lavfi", "-i", sound, "-c:a", "libmp3lame", mp3}) &&
            runFfmpeg(ffmpeg, head + QStringList{"-f", "lavfi", "-i", sound, "-c:a", "libmp3lame", "-write_xing",
                                                 "0", frames});
        if (!made) {
            std::fprintf(stderr, "FFmpeg could not make the outputs\n");
            return 1;
        }
        files << mp4 << mp3 << frames;
    }

    for (const QString& path : std::as_const(files)) {
        std::vector<double> reads;
        std::optional<MediaIndex> index;
        QString fault;
        for (int i = 0; i < runs; ++i) {
            QElapsedTimer timer;
            timer.start();
            index = readMediaIndex(path, &fault);
            reads.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::vector<double> probes;
        for (int i = 0; i < std::max(3, runs / 3); ++i) {
            QElapsedTimer timer;
            timer.start();
            QProcess process;
            process.start(ffmpeg, {QStringLiteral("-hide_banner"), QStringLiteral("-i"), path});
            process.waitForFinished(60000);
            probes.push_back(double(timer.nsecsElapsed()) / 1e6);
        }
        std::printf("%-22s %9lld bytes  %s  read %.3f ms  ffmpeg -i %.1f ms\n",
                    qPrintable(QFileInfo(path).fileName()), QFileInfo(path).size(),
                    index ? qPrintable(QStringLiteral("%1 s").arg(index->duration(), 0, 'f', 3))
                          : qPrintable(fault),
                    median(reads), median(probes));
    }
    return 0;
}
