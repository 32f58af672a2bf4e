// The batch runner with the real FFmpeg, without a window: outputs that are whole or absent under real
// faults, every source size, and progress that no file name can steer.
#include "core/log.h"
#include "engine/batch_runner.h"
#include "engine/output_file.h"
#include "platform/file_lock.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStorageInfo>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>
#include <optional>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::ffmpegPath;
using test_support::waitUntil;

using test_support::readAll;
using test_support::writeFile;
namespace {

// The first half of the bytes of `from`, written to `to`: a source cut short.
void writeFirstHalf(const QString& from, const QString& to)
{
    const QByteArray whole = readAll(from);
    writeFile(to, whole.left(whole.size() / 2));
}

// Runs FFmpeg once per argument list, all at the same time; fails the test when one fails.
void runAllAtOnce(const std::vector<QStringList>& runs)
{
    std::vector<std::unique_ptr<QProcess>> processes;
    for (const QStringList& args : runs) {
        processes.push_back(std::make_unique<QProcess>());
        processes.back()->setProcessChannelMode(QProcess::MergedChannels);
        processes.back()->start(ffmpegPath(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args);
    }
    for (auto& p : processes) {
        ASSERT_TRUE(p->waitForFinished(60000));
        ASSERT_EQ(p->exitCode(), 0) << p->arguments().join(' ').toStdString() << "\n" << p->readAll().toStdString();
    }
}

// Clips made once for the whole program; their folder goes when the program ends.
struct Clips {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    Clips()
    {
        test_support::makeClip(path("clip.mp4"), {320, 240, 3.0, true});
        // Slow enough to encode (see slowEncoder) that progress lines come while FFmpeg writes.
        test_support::makeClip(path("long.mp4"), {640, 480, 8.0, true});
        test_support::makeClip(path("older.mp4"), {160, 120, 1.0, false});
        // A source whose index (at its start) promises 6 s, cut after half its bytes: FFmpeg reads
        // what is left, says "partial file", and exits 0.
        test_support::runFfmpeg({"-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                                 "testsrc=size=160x120:rate=25:duration=6", "-f", "lavfi", "-i", "sine=duration=6",
                                 "-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", "-shortest", "-movflags",
                                 "+faststart", path("whole.mp4")});
        writeFirstHalf(path("whole.mp4"), path("half.mp4"));
    }
};

const Clips& clips()
{
    static const Clips store;
    return store;
}

EncoderArguments fastEncoder()
{
    EncoderArguments e = codecArguments(QStringLiteral("libx264"), 3);
    e.presetCmd = QStringList{"-preset", "ultrafast"};
    return e;
}

EncoderArguments slowEncoder()
{
    EncoderArguments e = codecArguments(QStringLiteral("libx264"), 3);
    e.presetCmd = QStringList{"-preset", "slower"};
    return e;
}

// One batch and everything it reported.
struct Batch {
    BatchRunner runner;
    std::vector<std::pair<int, bool>> files;
    std::vector<double> locals;
    std::optional<BatchOutcome> outcome;

    Batch()
    {
        QObject::connect(&runner, &BatchRunner::fileFinished,
                         [this](int i, const QString&, const QString&, bool ok) { files.push_back({i, ok}); });
        QObject::connect(&runner, &BatchRunner::fileProgress,
                         [this](int, const QString&, double local, double) { locals.push_back(local); });
        QObject::connect(&runner, &BatchRunner::finished, [this](BatchOutcome o, const QString&) { outcome = o; });
    }
    SoundMode sound = SoundMode::Mute;
    bool start(const QStringList& queue, const EncoderArguments& encoder, const QString& outputFolder,
               int resChoice = 0, const QString& ffmpeg = ffmpegPath())
    {
        BatchJob job;
        job.ffmpegPath = ffmpeg;
        job.queue = queue;
        job.encoder = encoder;
        BatchRunner::Hooks hooks;
        hooks.readChoices = [outputFolder, resChoice, sound = sound] {
            FileChoices c;
            c.outputPath = outputFolder;
            c.resChoice = resChoice;
            c.sound = sound;
            return c;
        };
        return runner.start(job, hooks);
    }
    bool wait(int ms = 120000)
    {
        return waitUntil([this] { return outcome.has_value(); }, ms);
    }
};

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// A 2 MB tmpfs at `path`, unmounted when this goes; inactive where mounting is not allowed.
struct SmallDisk {
    QString path;
    bool mounted = false;
    explicit SmallDisk(const QString& at) : path(at)
    {
        QDir().mkpath(at);
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start("mount", {"-t", "tmpfs", "-o", "size=2m", "tmpfs", at});
        mounted = mount.waitForFinished(10000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    }
    ~SmallDisk()
    {
        if (mounted)
            QProcess::execute("umount", {path});
    }
    // Makes the disk read-only, as a locked memory card; false where that is not allowed.
    bool makeReadOnly() const
    {
        return mounted && QProcess::execute("mount", {"-o", "remount,ro", path}) == 0;
    }
};

// A stand-in for FFmpeg where no small disk can be mounted: it reports what FFmpeg 5.1 reports on a
// full disk (the output cut short, the trailer not written) and exits 0, as FFmpeg does.
QString fullDiskFfmpeg(const QString& folder)
{
    return test_support::writeEncodeStandIn(QDir(folder).filePath("ffmpeg-full-disk"),
                                            "echo \"Output #0, mp4, to '$out':\" >&2\n"
                                            "head -c 20480 /dev/zero > \"$out\"\n"
                                            "echo \"[mp4 @ 0x55d0c0] Error writing trailer of $out: No space left on device\" >&2\n"
                                            "echo \"Error closing file $out: No space left on device\" >&2\n"
                                            "exit 0");
}

}  // namespace

TEST(BatchOutputs, WholeOrAbsentUnderRealFaults)
{
    enum class Fault { None, DiskFull, FolderRemoved, FailingRerun, Stop, ReadOnly };
    struct Row {
        const char* name;
        Fault fault;
        const char* source;
        std::vector<std::pair<int, bool>> files;  // the rows' outcomes
        BatchOutcome outcome;
        bool olderReplaced;  // else the older output is left byte for byte
    };
    const std::vector<Row> rows{
        {"a run that succeeds replaces the older output", Fault::None, "clip.mp4", {{0, true}},
         BatchOutcome::Completed, true},
        {"disk nearly full: FFmpeg exits 0 with the trailer unwritten", Fault::DiskFull, "long.mp4", {{0, false}},
         BatchOutcome::FilesFailed, false},
        {"output folder removed while FFmpeg writes", Fault::FolderRemoved, "long.mp4", {{0, false}},
         BatchOutcome::FilesFailed, false},
        {"a failing re-run with an older output present", Fault::FailingRerun, "clip.mp4", {{0, false}},
         BatchOutcome::FilesFailed, false},
        {"a stop while FFmpeg writes", Fault::Stop, "long.mp4", {}, BatchOutcome::Stopped, false},
        {"a read-only card: no temporary output can be made", Fault::ReadOnly, "clip.mp4", {{0, false}},
         BatchOutcome::FilesFailed, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir base;
        const QString sourceFolder = base.filePath("src");
        QDir().mkpath(sourceFolder);
        const QString source = QDir(sourceFolder).filePath(row.source);
        ASSERT_TRUE(QFile::copy(clips().path(row.source), source));
        const QString out = base.filePath("out");
        std::optional<SmallDisk> disk;
        QString ffmpeg = ffmpegPath();
        if (row.fault == Fault::DiskFull || row.fault == Fault::ReadOnly) {
            disk.emplace(out);
            if (row.fault == Fault::ReadOnly && !disk->mounted) {
                std::cout << "[ NOTE ] no tmpfs could be mounted: the read-only row is left out\n";
                continue;
            }
            if (!disk->mounted) {
                std::cout << "[ NOTE ] no tmpfs could be mounted: a stand-in FFmpeg reports the full disk\n";
                ffmpeg = fullDiskFfmpeg(base.path());
            }
        }
        QDir().mkpath(out);
        const QString finalName = QFileInfo(source).completeBaseName() + "_QUBLO.mp4";
        const QString older = QDir(out).filePath(finalName);
        ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), older));
        const QByteArray olderBytes = readAll(older);
        if (row.fault == Fault::DiskFull && disk->mounted) {
            // Fill the disk until 20 KB are left: less than the output needs.
            QFile fill(QDir(out).filePath("fill"));
            ASSERT_TRUE(fill.open(QIODevice::WriteOnly));
            const qint64 leave = 20 * 1024;
            fill.write(QByteArray(int(QStorageInfo(out).bytesAvailable() - leave), '\0'));
            fill.close();
            ASSERT_LE(QStorageInfo(out).bytesAvailable(), leave);
        }
        if (row.fault == Fault::ReadOnly) {
            ASSERT_TRUE(disk->makeReadOnly());
        }

        Batch batch;
        bool acted = false;
        QObject::connect(&batch.runner, &BatchRunner::fileProgress, [&](int, const QString&, double local, double) {
            if (acted || local >= 0.9)
                return;
            acted = true;
            if (row.fault == Fault::Stop)
                batch.runner.requestStop();
            if (row.fault == Fault::FolderRemoved) {
                ASSERT_TRUE(QDir(out).removeRecursively());
            }
        });
        EncoderArguments encoder = fastEncoder();
        if (row.fault == Fault::Stop || row.fault == Fault::FolderRemoved)
            encoder = slowEncoder();
        if (row.fault == Fault::FailingRerun)
            encoder.presetCmd = QStringList{"-preset", "nosuch"};  // refused once the output is open
        ASSERT_TRUE(batch.start({source}, encoder, out, {}, ffmpeg));
        ASSERT_TRUE(batch.wait());

        EXPECT_EQ(batch.files, row.files);
        EXPECT_EQ(*batch.outcome, row.outcome);
        if (row.fault == Fault::Stop || row.fault == Fault::FolderRemoved) {
            EXPECT_TRUE(acted) << "no progress came while FFmpeg wrote";
        }
        EXPECT_EQ(entries(sourceFolder), QStringList{row.source});
        if (row.fault == Fault::FolderRemoved) {
            EXPECT_FALSE(QFileInfo::exists(out));
            continue;
        }
        const QStringList expected =
            row.fault == Fault::DiskFull && disk->mounted ? QStringList{"fill", finalName} : QStringList{finalName};
        EXPECT_EQ(entries(out), expected);
        if (row.olderReplaced) {
            EXPECT_NE(readAll(older), olderBytes);
            EXPECT_TRUE(readMediaIndex(older).has_value());
        } else {
            EXPECT_EQ(readAll(older), olderBytes);
        }
    }
}

TEST(BatchOutputs, TheFailureLogKeepsFfmpegsErrorLines)
{
    // The disk-full stand-in's error lines come before a long tail of other lines.
    QTemporaryDir base;
    const QString script = test_support::writeEncodeStandIn(
        base.filePath("ffmpeg"),
        "echo \"Output #0, mp4, to '$out':\"\n"
        "echo \"Error closing file $out: No space left on device\"\n"
        "i=0; while [ $i -lt 30 ]; do echo \"[libx264 @ 0x1] statistics line $i\"; i=$((i+1)); done\n"
        "exit 0");
    const QString source = base.filePath("a.mp4");
    ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), source));
    applog::open(base.filePath("batch.log"));
    Batch batch;
    ASSERT_TRUE(batch.start({source}, fastEncoder(), base.path(), {}, script));
    ASSERT_TRUE(batch.wait());
    applog::close();
    EXPECT_EQ(*batch.outcome, BatchOutcome::FilesFailed);
    const QString log = QString::fromUtf8(readAll(base.filePath("batch.log")));
    EXPECT_TRUE(log.contains("No space left on device")) << log.toStdString();
    EXPECT_TRUE(log.contains("statistics line 29")) << log.toStdString();
}

TEST(BatchOutputs, EverySourceSizeCompressesToEvenEightBitFourTwoZero)
{
    // Odd 4:2:0 sizes as older codecs write them, even ones that must keep today's size, an RGB and a
    // 10-bit source; each under the four limits, the four batches running side by side.
    QTemporaryDir base;
    struct Source {
        const char* name;
        QStringList encode;
        const char* sizes[4];  // at Original, 1920, 1280, 854
    };
    const QStringList yuv420 = {"-pix_fmt", "yuv420p", "-c:v", "libx264", "-preset", "ultrafast"};
    const std::vector<Source> sources{
        {"853x481", {"-pix_fmt", "yuv420p", "-c:v", "mpeg4"}, {"852x480", "852x480", "852x480", "852x480"}},
        {"481x853", {"-pix_fmt", "yuv420p", "-c:v", "mpeg4"}, {"480x852", "480x852", "480x852", "480x852"}},
        {"1281x721", {"-pix_fmt", "yuv420p", "-c:v", "mpeg4"}, {"1280x720", "1280x720", "1280x720", "854x480"}},
        {"1920x1080", yuv420, {"1920x1080", "1920x1080", "1280x720", "854x480"}},
        {"480x854", yuv420, {"480x854", "480x854", "480x854", "480x854"}},
        {"rgb 320x240", {"-pix_fmt", "rgb24", "-c:v", "libx264rgb", "-preset", "ultrafast"},
         {"320x240", "320x240", "320x240", "320x240"}},
        {"10-bit 320x240", {"-pix_fmt", "yuv420p10le", "-c:v", "libx264", "-preset", "ultrafast"},
         {"320x240", "320x240", "320x240", "320x240"}},
        // No side below 2: one pixel is padded, a thin side under a limit does not round to nothing.
        {"1x1", {"-pix_fmt", "rgb24", "-c:v", "png"}, {"2x2", "2x2", "2x2", "2x2"}},
        {"3x5000", {"-pix_fmt", "rgb24", "-c:v", "png"}, {"2x5000", "2x1920", "2x1280", "2x854"}},
    };
    QStringList queue;
    std::vector<QStringList> makes;
    for (const Source& s : sources) {
        const QString size = QString::fromLatin1(s.name).section(' ', -1);
        const QString path = base.filePath(QString::fromLatin1(s.name).replace(' ', '_') + ".mp4");
        makes.push_back(QStringList{"-f", "lavfi", "-i", "testsrc=size=" + size + ":rate=25:duration=0.5"} + s.encode
                        << path);
        queue << path;
    }
    runAllAtOnce(makes);

    const int limits[] = {0, 1920, 1280, 854};
    std::vector<std::unique_ptr<Batch>> batches;
    for (int l = 0; l < 4; ++l) {
        const QString out = base.filePath(QString::number(l));
        QDir().mkpath(out);
        batches.push_back(std::make_unique<Batch>());
        ASSERT_TRUE(batches.back()->start(queue, fastEncoder(), out, limits[l]));
    }
    for (auto& b : batches)
        ASSERT_TRUE(b->wait());

    const QRegularExpression videoLine("Stream #0:0.*Video: h264 [^,]*, (\\w+)[(,].*?, (\\d+x\\d+)");
    for (int l = 0; l < 4; ++l) {
        EXPECT_EQ(*batches[l]->outcome, BatchOutcome::Completed) << limits[l];
        for (size_t k = 0; k < sources.size(); ++k) {
            SCOPED_TRACE(std::string(sources[k].name) + " at " + std::to_string(limits[l]));
            const QString output = QDir(base.filePath(QString::number(l)))
                                       .filePath(QFileInfo(queue[int(k)]).completeBaseName() + "_QUBLO.mp4");
            const QRegularExpressionMatch m = videoLine.match(test_support::runFfmpeg({"-hide_banner", "-i", output}));
            ASSERT_TRUE(m.hasMatch()) << output.toStdString();
            EXPECT_EQ(m.captured(1), "yuv420p");
            EXPECT_EQ(m.captured(2), sources[k].sizes[l]);
        }
    }
}

TEST(BatchProgress, NamesThatHoldADurationLineDoNotSteerTheBars)
{
    // A name that echoes a report line claiming 0.01 s (which would hold the bar full from the start)
    // and one claiming nearly 100 hours (which would hold it empty): the bars follow the 8 s clip.
    QTemporaryDir base;
    const QStringList names{"x\nDuration: 00:00:00.01, start: 0.000000, bitrate: 1 kbps\r  Duration: 00:00:00.01, y.mp4",
                            "x\n  Duration: 99:59:59.00, start: 0.000000, bitrate: 1 kbps.mp4"};
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        const QString source = base.filePath(name);
        ASSERT_TRUE(QFile::copy(clips().path("long.mp4"), source));
        Batch batch;
        ASSERT_TRUE(batch.start({source}, slowEncoder(), base.path()));
        ASSERT_TRUE(batch.wait());
        EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
        ASSERT_GE(batch.locals.size(), 2u);
        EXPECT_LT(batch.locals.front(), 0.9);
        EXPECT_GT(batch.locals.back(), 0.95);
        for (size_t k = 1; k < batch.locals.size(); ++k)
            EXPECT_GE(batch.locals[k], batch.locals[k - 1]);
    }
}

TEST(BatchOutputs, NamesNearTheFileSystemsLimitCompress)
{
    // Stems of 240 bytes: one byte, three bytes (CJK) and four bytes (a surrogate pair) per character.
    // The output's name ("<stem>_QUBLO.mp4", 250 bytes) fits the 255-byte limit; so must the
    // temporary name that FFmpeg writes first.
    QTemporaryDir base;
    const QString stems[] = {QString(240, QLatin1Char('a')), QString(80, QChar(0x6F22)),
                             QString::fromUtf8("\xF0\x9F\x98\x80").repeated(60)};
    for (const QString& stem : stems) {
        SCOPED_TRACE(stem.toStdString());
        const QString finalPath = base.filePath(stem + "_QUBLO.mp4");
        QString why;
        TemporaryOutput first;
        ASSERT_TRUE(first.create(finalPath, &why)) << why.toStdString();
        const QString temporary = first.path();
        const QFileInfo info(temporary);
        EXPECT_TRUE(info.isFile());
        EXPECT_EQ(info.size(), 0);
        EXPECT_EQ(info.absolutePath(), QFileInfo(finalPath).absolutePath());
        EXPECT_TRUE(info.fileName().startsWith('.'));
        EXPECT_TRUE(info.fileName().endsWith(".mp4"));
        EXPECT_EQ(QString::fromUtf8(info.fileName().toUtf8()), info.fileName());  // no half of a pair
        TemporaryOutput second;
        ASSERT_TRUE(second.create(finalPath));
        EXPECT_NE(second.path(), temporary);
    }

    // The whole batch, on a source whose name is one of those stems.
    const QString source = base.filePath(stems[1] + ".mp4");
    ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), source));
    const QString out = base.filePath("out");
    QDir().mkpath(out);
    Batch batch;
    ASSERT_TRUE(batch.start({source}, fastEncoder(), out));
    ASSERT_TRUE(batch.wait());
    EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
    EXPECT_EQ(entries(out), QStringList{stems[1] + "_QUBLO.mp4"});
}

namespace {

// A file that a writer left behind: hidden, named like a temporary output.
void writeLeftover(const QString& path)
{
    writeFile(path, "half an output");
}

// An MP4 that passes a look at its boxes (a 'moov' index, every box whole) but holds no stream.
QByteArray mp4WithEmptyIndex()
{
    QByteArray ftyp("\0\0\0\x18" "ftypisom\0\0\x02\0" "isomiso2", 24);
    QByteArray mvhd(108, '\0');
    const char head[] = "\0\0\0\x6cmvhd";
    std::copy(head, head + 8, mvhd.begin());
    mvhd[19] = char(0xe8);  // time scale 1000
    mvhd[18] = 0x03;
    mvhd[33] = 0x01;  // rate 1.0
    mvhd[36] = 0x01;  // volume 1.0
    mvhd[53] = 0x01;  // the identity matrix
    mvhd[69] = 0x01;
    mvhd[84] = 0x40;
    mvhd[107] = 0x02;  // next track
    QByteArray moov("\0\0\0\x74moov", 8);
    return ftyp + moov + mvhd;
}

}  // namespace

TEST(BatchOutputs, AnOutputThatDoesNotHoldWhatItShouldFailsAndTheOlderOneStays)
{
    QTemporaryDir base;
    const QString emptyIndex = writeFile(base.filePath("empty-index.mp4"), mp4WithEmptyIndex());
    // Stand-ins that write a given file as their output and exit 0, each reporting that it wrote a
    // picture and a second of sound, as FFmpeg would.
    const auto writing = [&](const QString& name, const QString& file) {
        return test_support::writeEncodeStandIn(base.filePath(name),
                                                "\"$ffmpeg\" -hide_banner -i \"$in\" 2>&1 | grep -v 'output file'\n"
                                                "echo \"Output #0, mp4, to '$out':\"\n"
                                                "echo \"  Stream #0:0: Video: h264, yuv420p, 160x120\"\n"
                                                "echo \"  Stream #0:1: Audio: aac (LC), 44100 Hz, stereo\"\n"
                                                "echo \"frame=   25 fps=0.0 q=-1.0 Lsize=  9kB time=00:00:01.00 bitrate=1\"\n"
                                                "echo \"video:5kB audio:4kB subtitle:0kB other streams:0kB\"\n"
                                                "cp " + test_support::shellQuoted(file) + " \"$out\"; exit 0");
    };
    const QString emptyIndexFfmpeg = writing("ffmpeg-empty-index", emptyIndex);
    const QString silentFfmpeg = writing("ffmpeg-silent", clips().path("older.mp4"));
    struct Row {
        const char* name;
        const char* source;
        QString ffmpeg;
        SoundMode sound;
        const char* logged;
    };
    const std::vector<Row> rows{
        {"a source cut in half", "half.mp4", ffmpegPath(), SoundMode::Mute,
         "FFmpeg's reader says the source ends early: stream "},
        {"a source cut in half, sound kept", "half.mp4", ffmpegPath(), SoundMode::Kept, "the source ends early"},
        {"a source cut in half, sound only", "half.mp4", ffmpegPath(), SoundMode::AudioOnly, "the source ends early"},
        {"an output whose index holds no stream", "clip.mp4", emptyIndexFfmpeg, SoundMode::Mute, "no video stream"},
        {"an output without the source's sound", "clip.mp4", silentFfmpeg, SoundMode::Kept, "no sound stream"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        const QString source = folder.filePath(row.source);
        ASSERT_TRUE(QFile::copy(clips().path(row.source), source));
        const QString finalName = QFileInfo(source).completeBaseName() + (row.sound == SoundMode::AudioOnly ? "_QUBLO.mp3" : "_QUBLO.mp4");
        const QString older = folder.filePath(finalName);
        ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), older));
        const QByteArray olderBytes = readAll(older);
        applog::open(folder.filePath("batch.log"));
        Batch batch;
        batch.sound = row.sound;
        ASSERT_TRUE(batch.start({source}, fastEncoder(), folder.path(), 0, row.ffmpeg));
        ASSERT_TRUE(batch.wait());
        applog::close();
        EXPECT_EQ(*batch.outcome, BatchOutcome::FilesFailed);
        EXPECT_EQ(batch.files, (std::vector<std::pair<int, bool>>{{0, false}}));
        EXPECT_EQ(readAll(older), olderBytes);
        QStringList expected{"batch.log", finalName, row.source};
        expected.sort();
        EXPECT_EQ(entries(folder.path()), expected);
        const QString log = QString::fromUtf8(readAll(folder.filePath("batch.log")));
        EXPECT_TRUE(log.contains(row.logged)) << log.toStdString();
    }

    // The whole source, with sound kept, passes the same check.
    QTemporaryDir folder;
    const QString source = folder.filePath("whole.mp4");
    ASSERT_TRUE(QFile::copy(clips().path("whole.mp4"), source));
    Batch batch;
    batch.sound = SoundMode::Kept;
    ASSERT_TRUE(batch.start({source}, fastEncoder(), folder.path()));
    ASSERT_TRUE(batch.wait());
    EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
    EXPECT_EQ(entries(folder.path()), (QStringList{"whole.mp4", "whole_QUBLO.mp4"}));
}

TEST(BatchOutputs, TheFinalNameFitsTheFileSystemAndPassesOverWhatIsNotAFile)
{
    // Source names of 248 to 250 bytes, whose outputs would pass the 255-byte limit by a few bytes: the
    // stem gives way a whole character at a time. A folder at the output's name is passed over.
    struct Row {
        QString source;
        QString folderAt;  // a folder made at this name first, or empty
        QString output;
    };
    const QString ascii(246, QLatin1Char('a'));
    const QString cjk(82, QChar(0x6F22));                                 // 246 bytes
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80").repeated(61);  // 244 bytes
    const std::vector<Row> rows{
        {ascii + ".mp4", {}, ascii.left(245) + "_QUBLO.mp4"},
        {cjk + ".mp4", {}, cjk.left(81) + "_QUBLO.mp4"},
        {emoji + "ab.mp4", {}, emoji + "a_QUBLO.mp4"},
        {emoji + "é.mp4", {}, emoji + "_QUBLO.mp4"},
        {"clip.mp4", "clip_QUBLO.mp4", "clip_QUBLO (2).mp4"},
        {ascii + ".mp4", ascii.left(245) + "_QUBLO.mp4", ascii.left(241) + "_QUBLO (2).mp4"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.output.toStdString());
        ASSERT_LE(row.source.toUtf8().size(), 255);
        ASSERT_LE(row.output.toUtf8().size(), 255);
        QTemporaryDir folder;
        const QString source = folder.filePath(row.source);
        ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), source));
        if (!row.folderAt.isEmpty()) {
            ASSERT_TRUE(QDir(folder.path()).mkdir(row.folderAt));
        }
        Batch batch;
        ASSERT_TRUE(batch.start({source}, fastEncoder(), folder.path()));
        ASSERT_TRUE(batch.wait());
        EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
        EXPECT_EQ(batch.runner.writtenOutputs(), QStringList{QDir::toNativeSeparators(folder.filePath(row.output))});
        EXPECT_TRUE(QFileInfo(folder.filePath(row.output)).isFile());
        if (!row.folderAt.isEmpty()) {
            EXPECT_TRUE(QFileInfo(folder.filePath(row.folderAt)).isDir());
        }
    }
}

TEST(BatchOutputs, ABatchRemovesTheLeftoversOfDeadWritersAndLeavesLiveOnesAlone)
{
    // Into the output folder: one temporary output that nobody holds (its program was killed) and one
    // that a running program holds; beside the source (not an output folder of this batch): another
    // leftover, which stays. Files that only look alike stay too.
    QTemporaryDir base;
    const QString out = base.filePath("out");
    const QString elsewhere = base.filePath("src");
    QDir().mkpath(out);
    QDir().mkpath(elsewhere);
    const QString source = QDir(elsewhere).filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), source));
    const QString dead = QDir(out).filePath(".old_QUBLO.part-0123abcd.mp4");
    const QString live = QDir(out).filePath(".other_QUBLO.part-89abcdef.mp4");
    const QString notOurs = QDir(out).filePath(".notes.part-final.txt");
    const QString visible = QDir(out).filePath("holiday.part-2023abcd.mp4");  // a user's own file
    const QString deadElsewhere = QDir(elsewhere).filePath(".x_QUBLO.part-00000000.mp4");
    for (const QString& path : {dead, live, notOurs, visible, deadElsewhere})
        writeLeftover(path);
    platform::FileLock held;
    ASSERT_TRUE(held.lock(live));

    applog::open(base.filePath("batch.log"));
    Batch batch;
    ASSERT_TRUE(batch.start({source}, fastEncoder(), out));
    ASSERT_TRUE(batch.wait());
    applog::close();
    EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
    EXPECT_EQ(entries(out), (QStringList{".notes.part-final.txt", ".other_QUBLO.part-89abcdef.mp4", "clip_QUBLO.mp4",
                                         "holiday.part-2023abcd.mp4"}));
    EXPECT_TRUE(QFileInfo::exists(deadElsewhere));
    EXPECT_TRUE(QString::fromUtf8(readAll(base.filePath("batch.log"))).contains(dead));

    // Once its writer lets go, the next batch of the same runner (the window has one) removes it.
    held.unlock();
    batch.outcome.reset();
    ASSERT_TRUE(batch.start({source}, fastEncoder(), out));
    ASSERT_TRUE(batch.wait());
    EXPECT_EQ(entries(out), (QStringList{".notes.part-final.txt", "clip_QUBLO.mp4", "holiday.part-2023abcd.mp4"}));
}

// FFmpeg holds nothing of the program's: the lock on the temporary output stays the program's alone,
// so a killed program's leftover is free for the next sweep even while an FFmpeg it started lingers.
TEST(BatchOutputs, FfmpegInheritsNoLockOfTheProgram)
{
    QTemporaryDir base;
    const QString fds = base.filePath("fds.txt");
    const QString ffmpeg = test_support::writeEncodeStandIn(
        base.filePath("ffmpeg"), "ls -l /proc/$$/fd/ > " + test_support::shellQuoted(fds) + "\nexec \"$ffmpeg\" \"$@\"");
    const QString source = base.filePath("clip.mp4");
    ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), source));
    Batch batch;
    ASSERT_TRUE(batch.start({source}, fastEncoder(), base.path(), 0, ffmpeg));
    ASSERT_TRUE(batch.wait());
    EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
    const QString open = QString::fromUtf8(readAll(fds));
    EXPECT_TRUE(open.contains("fds.txt")) << open.toStdString();  // the listing itself was made
    EXPECT_FALSE(open.contains(".part-")) << open.toStdString();
}

TEST(TemporaryOutputs, ALockedFileOutlivesASweepAndAKilledHolderLetsGo)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(".clip_QUBLO.part-0badf00d.mp4");
    writeLeftover(path);
    // Another process holds the lock until it is killed; the system drops the lock with it.
    QProcess holder;
    holder.setProcessChannelMode(QProcess::MergedChannels);
    holder.start("python3", {"-c", "import fcntl, sys, time\n"
                                   "f = open(sys.argv[1], 'rb'); fcntl.flock(f, fcntl.LOCK_EX)\n"
                                   "print('locked', flush=True); time.sleep(600)",
                             path});
    ASSERT_TRUE(holder.waitForReadyRead(30000)) << holder.errorString().toStdString();
    ASSERT_EQ(holder.readAll().trimmed(), "locked");
    EXPECT_TRUE(removeLeftoverOutputs(folder.path()).isEmpty());
    EXPECT_TRUE(QFileInfo::exists(path));
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(30000));
    EXPECT_EQ(removeLeftoverOutputs(folder.path()), QStringList{path});
    EXPECT_FALSE(QFileInfo::exists(path));

    // A temporary output of this process is locked from its creation; the file goes with the object.
    QString made;
    {
        TemporaryOutput output;
        ASSERT_TRUE(output.create(folder.filePath("clip_QUBLO.mp4")));
        made = output.path();
        EXPECT_TRUE(isTemporaryOutputName(QFileInfo(made).fileName()));
        EXPECT_TRUE(removeLeftoverOutputs(folder.path()).isEmpty());
        EXPECT_TRUE(QFileInfo::exists(made));
    }
    EXPECT_FALSE(QFileInfo::exists(made));
}

namespace {

// Sources that every player plays whole but whose container's duration is not the playing time, and
// two that are cut in half. Made once, with the real FFmpeg.
struct UnusualSources {
    QTemporaryDir dir;
    QString path(const QString& name) const { return dir.filePath(name); }

    static QStringList picture(double seconds)
    {
        return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds)};
    }
    static QStringList sound(double seconds)
    {
        return {"-f", "lavfi", "-i", QStringLiteral("sine=duration=%1").arg(seconds)};
    }
    void make(const QStringList& args, const QString& name) const
    {
        int code = -1;
        const QString said = test_support::runFfmpeg(
            QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args +
                QStringList{"-c:v", "libx264", "-preset", "ultrafast", "-c:a", "aac", path(name)},
            &code);
        EXPECT_EQ(code, 0) << name.toStdString() << ": " << said.toStdString();
    }

    UnusualSources()
    {
        make(picture(10) + sound(6), "video10-sound6.mp4");
        make(picture(6) + sound(10), "video6-sound10.mp4");
        // Two recordings joined byte for byte, the second's clock 100 s ahead of the first's end.
        make(picture(5) + sound(5), "part1.ts");
        make(picture(5) + sound(5) + QStringList{"-output_ts_offset", "105"}, "part2.ts");
        writeFile(path("joined.ts"), readAll(path("part1.ts")) + readAll(path("part2.ts")));
        make(picture(10) + sound(10) + sound(14) + QStringList{"-map", "0:v", "-map", "1:a", "-map", "2:a"},
             "second-sound-longer.mkv");
        make(picture(10) + sound(10) + QStringList{"-map", "0:v", "-map", "1:a", "-frames:a", "0"}, "empty-sound.mkv");
        // The sound starts 1 s after the picture: its recorded length is its end time.
        make(picture(6) + QStringList{"-itsoffset", "1"} + sound(6), "sound-starts-late.mkv");
        // A subtitle cue that ends 3 s after the picture and the sound.
        writeFile(path("cues.srt"), "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n2\n00:00:07,000 --> 00:00:09,000\nlate\n");
        make(picture(6) + sound(6) + QStringList{"-i", path("cues.srt"), "-map", "0", "-map", "1", "-map", "2", "-c:s", "srt"},
             "late-subtitle.mkv");
        make(picture(10) + sound(10) + QStringList{"-movflags", "+faststart"}, "whole.mp4");
        make(picture(10) + sound(10), "whole.mkv");
        writeFirstHalf(path("whole.mp4"), path("half.mp4"));
        writeFirstHalf(path("whole.mkv"), path("half.mkv"));
    }
};

}  // namespace

// Each source compressed in the three sound modes: the legitimate ones always compress, the ones cut
// in half are refused and leave the older output byte for byte, and the log names the evidence.
TEST(BatchOutputs, UnusualButWholeSourcesCompressAndCutOnesAreRefused)
{
    static const UnusualSources sources;
    enum Mode { Keep, Mute, Mp3 };
    const char* const modeNames[] = {"keep the sound", "video only", "sound only (MP3)"};
    const SoundMode soundModes[] = {SoundMode::Kept, SoundMode::Mute, SoundMode::AudioOnly};
    struct Row {
        const char* source;
        bool compresses[3];   // per mode
        const char* evidence;  // what the log says of a refused cut source
    };
    const std::vector<Row> rows{
        {"video10-sound6.mp4", {true, true, true}, ""},
        {"video6-sound10.mp4", {true, true, true}, ""},
        {"joined.ts", {true, true, true}, ""},
        {"second-sound-longer.mkv", {true, true, true}, ""},
        // No sound to keep as MP3: an output that holds nothing is no compressed file.
        {"empty-sound.mkv", {true, true, false}, "the output holds nothing to play"},
        {"sound-starts-late.mkv", {true, true, true}, ""},
        {"late-subtitle.mkv", {true, true, true}, ""},
        {"half.mp4", {false, false, false}, "FFmpeg's reader says the source ends early"},
        {"half.mkv", {false, false, false}, "FFmpeg's reader says the source ends early: File ended prematurely"},
    };
    for (const Row& row : rows) {
        for (int mode : {Keep, Mute, Mp3}) {
            SCOPED_TRACE(std::string(row.source) + ", " + modeNames[mode]);
            QTemporaryDir folder;
            const QString source = folder.filePath(row.source);
            ASSERT_TRUE(QFile::copy(sources.path(row.source), source));
            const QString out = folder.filePath("out");
            QDir().mkpath(out);
            const QString older = QDir(out).filePath(QFileInfo(source).completeBaseName() + "_QUBLO" +
                                                     (mode == Mp3 ? ".mp3" : ".mp4"));
            ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), older));
            const QByteArray olderBytes = readAll(older);
            applog::open(folder.filePath("batch.log"));
            Batch batch;
            batch.sound = soundModes[mode];
            ASSERT_TRUE(batch.start({source}, fastEncoder(), out));
            ASSERT_TRUE(batch.wait());
            applog::close();
            const QString log = QString::fromUtf8(readAll(folder.filePath("batch.log")));
            const bool compresses = row.compresses[mode];
            EXPECT_EQ(batch.files, (std::vector<std::pair<int, bool>>{{0, compresses}})) << log.toStdString();
            EXPECT_EQ(*batch.outcome, compresses ? BatchOutcome::Completed : BatchOutcome::FilesFailed);
            EXPECT_EQ(entries(out), QStringList{QFileInfo(older).fileName()});
            if (compresses) {
                const std::optional<MediaIndex> written = readMediaIndex(older);
                ASSERT_TRUE(written.has_value());
                EXPECT_EQ(written->hasVideo(), mode != Mp3);
            } else {
                EXPECT_EQ(readAll(older), olderBytes);
                EXPECT_TRUE(log.contains(row.evidence)) << log.toStdString();
                // The check refused what FFmpeg wrote; FFmpeg itself did not fail.
                EXPECT_TRUE(log.contains("The output check refused the output of \"" + source + "\" (FFmpeg exited 0): "))
                    << log.toStdString();
                EXPECT_FALSE(log.contains("FFmpeg failed")) << log.toStdString();
            }
        }
    }
}

// A temporary output is always a new file: a name that is taken, even by a link to another file, is
// passed over and what it names is never opened.
TEST(TemporaryOutputs, ANameThatIsTakenIsNeverOpened)
{
    QTemporaryDir folder;
    const QString victim = writeFile(folder.filePath("victim.mp4"), "the user's own file");
    const QString taken = folder.filePath(".clip_QUBLO.part-00000001.mp4");
    ASSERT_TRUE(QFile::link(victim, taken));
    quint32 next = 1;
    TemporaryOutput output([&next] { return next++; });
    ASSERT_TRUE(output.create(folder.filePath("clip_QUBLO.mp4")));
    EXPECT_EQ(output.path(), folder.filePath(".clip_QUBLO.part-00000002.mp4"));
    EXPECT_EQ(readAll(victim), "the user's own file");
    EXPECT_TRUE(QFileInfo(taken).isSymLink());

    // Every name it may try is taken: no file is made and the taken one is left alone.
    TemporaryOutput stuck([] { return 1u; });
    QString why;
    EXPECT_FALSE(stuck.create(folder.filePath("clip_QUBLO.mp4"), &why));
    EXPECT_FALSE(why.isEmpty());
    EXPECT_EQ(readAll(victim), "the user's own file");
}

// The chosen output folder removed during a batch: later outputs go beside their sources, and the log
// says where each went.
TEST(BatchOutputs, AnOutputFolderRemovedMidBatchSendsLaterOutputsBesideTheirSources)
{
    QTemporaryDir base;
    const QString out = base.filePath("out");
    QDir().mkpath(out);
    QStringList queue;
    for (const char* name : {"a.mp4", "b.mp4"}) {
        queue << base.filePath(name);
        ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), queue.last()));
    }
    applog::open(base.filePath("batch.log"));
    Batch batch;
    QObject::connect(&batch.runner, &BatchRunner::fileFinished, [&](int index, const QString&, const QString&, bool) {
        if (index == 0)
            QDir(out).removeRecursively();
    });
    ASSERT_TRUE(batch.start(queue, fastEncoder(), out));
    ASSERT_TRUE(batch.wait());
    applog::close();
    EXPECT_EQ(*batch.outcome, BatchOutcome::Completed);
    EXPECT_TRUE(QFileInfo::exists(base.filePath("b_QUBLO.mp4")));
    const QString log = QString::fromUtf8(readAll(base.filePath("batch.log")));
    EXPECT_TRUE(log.contains(QStringLiteral("The output folder \"%1\" is gone; the output of \"%2\" is written beside its source, to \"%3\".")
                                 .arg(out, queue.at(1), base.filePath("b_QUBLO.mp4"))))
        << log.toStdString();
}

namespace {

// Runs chains of FFmpeg runs, the chains side by side (as many at once as there are cores) and the
// runs of a chain one after another; fails the test when a run fails.
void runChainsAtOnce(const std::vector<std::vector<QStringList>>& chains)
{
    struct Running {
        size_t chain;
        size_t step;
        std::unique_ptr<QProcess> process;
    };
    const size_t most = size_t(std::max(2, QThread::idealThreadCount()));
    std::vector<Running> running;
    std::vector<size_t> waiting;  // chains not yet started, last first
    for (size_t c = chains.size(); c-- > 0;)
        waiting.push_back(c);
    const auto start = [&](size_t chain, size_t step) {
        auto process = std::make_unique<QProcess>();
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->start(ffmpegPath(), QStringList{"-hide_banner", "-loglevel", "error", "-y"} + chains[chain][step]);
        running.push_back({chain, step, std::move(process)});
    };
    while (!running.empty() || !waiting.empty()) {
        while (running.size() < most && !waiting.empty()) {
            start(waiting.back(), 0);
            waiting.pop_back();
        }
        Running done = std::move(running.front());
        running.erase(running.begin());
        ASSERT_TRUE(done.process->waitForFinished(120000));
        ASSERT_EQ(done.process->exitCode(), 0) << done.process->arguments().join(' ').toStdString() << "\n"
                                               << done.process->readAll().toStdString();
        if (done.step + 1 < chains[done.chain].size())
            start(done.chain, done.step + 1);
    }
}

// Sources that a real person's video folder holds, made once with the real FFmpeg. Each holds a moving
// picture, sound, or both, each lasting as long as given (0: none).
struct FolderSource {
    QString file;
    std::vector<QStringList> make;  // the FFmpeg runs that make it, in order
    double pictureSeconds;
    double soundSeconds;
};

struct RealWorldSources {
    QTemporaryDir dir;
    std::vector<FolderSource> rows;
    QString path(const QString& name) const { return dir.filePath(name); }

    static QStringList picture(double rate, double seconds, const QString& size = "64x48")
    {
        return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=%1:rate=%2:duration=%3").arg(size).arg(rate).arg(seconds)};
    }
    static QStringList sound(double seconds, int rate = 44100)
    {
        return {"-f", "lavfi", "-i", QStringLiteral("sine=duration=%1:sample_rate=%2").arg(seconds).arg(rate)};
    }

    RealWorldSources()
    {
        const QStringList h264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
        const QStringList aac{"-c:a", "aac"};
        // Each run writes the file named last; the source is the last run's.
        const auto add = [this](const QString& file, std::vector<QStringList> make, double seconds, bool picture,
                                bool sound) {
            rows.push_back({file, std::move(make), picture ? seconds : 0.0, sound ? seconds : 0.0});
        };
        const auto to = [this](const QString& file) { return QStringList{path(file)}; };

        // Low frame rates: FFmpeg's last time trails the end by three frames (at 5 fps by more than
        // 0.5 s; at 1 fps by more than 2 % of a long clip).
        add("slideshow-0.5fps.mp4", {picture(0.5, 30) + h264 + to("slideshow-0.5fps.mp4")}, 30, true, false);
        add("cctv-1fps.avi", {picture(1, 20) + QStringList{"-c:v", "mpeg4"} + to("cctv-1fps.avi")}, 20, true, false);
        add("timelapse-5fps.mkv", {picture(5, 20) + h264 + to("timelapse-5fps.mkv")}, 20, true, false);
        add("10fps.mov", {picture(10, 6) + sound(6) + h264 + aac + to("10fps.mov")}, 6, true, true);
        add("25fps.flv",
            {picture(25, 3) + sound(3) + QStringList{"-c:v", "flv1", "-c:a", "libmp3lame"} + to("25fps.flv")}, 3,
            true, true);
        add("60fps.webm",
            {picture(60, 2) + sound(2) + QStringList{"-c:v", "libvpx", "-c:a", "libopus"} + to("60fps.webm")}, 2,
            true, true);

        // Clocks that do not start at 0. Matroska's DURATION tags are the streams' end times.
        const QStringList broadcast = picture(25, 5) + sound(5) +
                                      QStringList{"-c:v", "mpeg2video", "-c:a", "mp2", "-output_ts_offset", "100"};
        add("broadcast-at-100s.ts", {broadcast + to("broadcast-at-100s.ts")}, 5, true, true);
        add("broadcast-copyts.mkv",
            {broadcast + to("broadcast-source.ts"),
             QStringList{"-copyts", "-i", path("broadcast-source.ts"), "-c", "copy"} + to("broadcast-copyts.mkv")},
            5, true, true);
        // The second piece of a recording cut by the segment muxer with its defaults: its clock runs on
        // from the first (5 s).
        add("recording-1.mkv",
            {picture(25, 10) + sound(10) + h264 + aac +
             QStringList{"-g", "25", "-f", "segment", "-segment_time", "5", path("recording-%d.mkv")}},
            5, true, true);

        // Chapters that end 3 s after the media (an MP4 keeps them in a text track).
        writeFile(path("chapters.txt"), ";FFMETADATA1\n[CHAPTER]\nTIMEBASE=1/1000\nSTART=0\nEND=4000\ntitle=one\n"
                                        "[CHAPTER]\nTIMEBASE=1/1000\nSTART=4000\nEND=11000\ntitle=two\n");
        for (const char* file : {"chapters.mkv", "chapters-in-mp4.mp4"})
            add(file, {picture(25, 8) + sound(8) + QStringList{"-i", path("chapters.txt"), "-map", "0", "-map", "1",
                                                                "-map_chapters", "2"} + h264 + aac + to(file)},
                8, true, true);

        // A screen recorder that writes a frame only when the screen changes: the last one 8 s after
        // the one before.
        const QStringList changes{"-vf", "select='eq(n,0)+eq(n,15)+eq(n,30)+eq(n,90)+eq(n,210)+eq(n,360)+eq(n,599)'",
                                  "-fps_mode", "vfr"};
        add("screen-h264.mkv", {picture(30, 20) + changes + h264 + to("screen-h264.mkv")}, 20, true, false);
        add("screen-vp8.webm", {picture(30, 20) + changes + QStringList{"-c:v", "libvpx"} + to("screen-vp8.webm")}, 20,
            true, false);

        // Sound only; a song with its cover (an .m4a named .mp4); a still picture with a song.
        add("opus.webm", {sound(3) + QStringList{"-c:a", "libopus"} + to("opus.webm")}, 3, false, true);
        add("flac.mkv", {sound(3) + QStringList{"-c:a", "flac"} + to("flac.mkv")}, 3, false, true);
        const QStringList cover = picture(1, 1, "64x64") + QStringList{"-frames:v", "1"};
        add("song-with-cover.mp4",
            {cover + to("cover.png"),
             sound(3) + QStringList{"-i", path("cover.png"), "-map", "0", "-map", "1", "-c:a", "aac", "-c:v", "png",
                                    "-disposition:v", "attached_pic", "-f", "ipod"} + to("song-with-cover.mp4")},
            3, false, true);
        add("still-picture-song.mp4",
            {cover + to("still.png"),
             QStringList{"-loop", "1", "-framerate", "1", "-t", "60", "-i", path("still.png")} + sound(60) + h264 +
                 aac + QStringList{"-tune", "stillimage"} + to("still-picture-song.mp4")},
            60, true, true);
        // The still picture as one frame, which lasts 0.04 s by its own record, beside 10 s of song.
        rows.push_back({"single-frame-song.mkv",
                        {cover + to("single.png"), QStringList{"-i", path("single.png")} + sound(10) +
                                                       QStringList{"-c:v", "png", "-c:a", "flac"} +
                                                       to("single-frame-song.mkv")},
                        0.04, 10});
        // B-frames, whose presentation starts after decoding does (in an MP4 an edit list says so, or
        // without one the first picture is late), at the NTSC rate of 30000/1001.
        const QStringList ntsc{"-f", "lavfi", "-i", "testsrc=size=64x48:rate=30000/1001:duration=4"};
        const QStringList bFrames{"-c:v", "libx264", "-preset", "medium", "-bf", "3", "-pix_fmt", "yuv420p"};
        add("bframes-ntsc.mp4", {ntsc + sound(4) + bFrames + aac + to("bframes-ntsc.mp4")}, 4, true, true);
        add("bframes-no-edit-list.mp4",
            {ntsc + sound(4) + bFrames + aac + QStringList{"-use_editlist", "0"} + to("bframes-no-edit-list.mp4")}, 4,
            true, true);
        add("bframes.mkv", {ntsc + sound(4) + bFrames + aac + to("bframes.mkv")}, 4, true, true);
        // MP3 songs, with the header that gives their length and without it.
        add("song.mp3", {sound(5) + QStringList{"-c:a", "libmp3lame"} + to("song.mp3")}, 5, false, true);
        add("song-no-xing.mp3", {sound(5) + QStringList{"-c:a", "libmp3lame", "-write_xing", "0"} + to("song-no-xing.mp3")},
            5, false, true);
        // A picture of one pixel (a 2x2 output: no side is below 2).
        add("one-pixel.mkv", {picture(5, 2, "1x1") + QStringList{"-c:v", "ffv1"} + to("one-pixel.mkv")}, 2, true,
            false);
    }
};

// The log's records that name `file`.
QString logAbout(const QString& log, const QString& file)
{
    QStringList records;
    for (const QString& record : log.split(QRegularExpression("\\n(?=\\d{4}-\\d\\d-\\d\\d )")))
        if (record.contains(file))
            records << record;
    return records.join('\n');
}

const RealWorldSources& realWorldSources()
{
    static const RealWorldSources sources;
    static const bool made = [] {
        std::vector<std::vector<QStringList>> chains;
        for (const FolderSource& row : sources.rows)
            chains.push_back(row.make);
        runChainsAtOnce(chains);
        return true;
    }();
    Q_UNUSED(made);
    return sources;
}

}  // namespace

// Legitimate sources compress whole in every mode that has something to keep: the three batches run
// side by side, each with the window's own encoder settings, and each output lasts as long as its
// source.
TEST(BatchOutputs, WhatARealFolderHoldsCompressesWhole)
{
    const RealWorldSources& sources = realWorldSources();
    enum Mode { Keep, Mute, Mp3 };
    const char* const modeNames[] = {"keep the sound", "video only", "sound only (MP3)"};
    const SoundMode soundModes[] = {SoundMode::Kept, SoundMode::Mute, SoundMode::AudioOnly};
    QTemporaryDir base;
    applog::open(base.filePath("batch.log"));
    std::vector<std::unique_ptr<Batch>> batches;
    std::vector<std::vector<const FolderSource*>> queued(3);
    for (int mode : {Keep, Mute, Mp3}) {
        QStringList queue;
        for (const FolderSource& row : sources.rows) {
            const bool kept = (mode != Mp3 && row.pictureSeconds > 0) || (mode != Mute && row.soundSeconds > 0);
            if (kept) {
                queue << sources.path(row.file);
                queued[mode].push_back(&row);
            }
        }
        const QString out = base.filePath(QString::number(mode));
        QDir().mkpath(out);
        batches.push_back(std::make_unique<Batch>());
        batches.back()->sound = soundModes[mode];
        ASSERT_TRUE(batches.back()->start(queue, codecArguments(QStringLiteral("libx264"), 2), out));
    }
    for (auto& batch : batches)
        ASSERT_TRUE(batch->wait(600000));
    applog::close();
    const QString log = QString::fromUtf8(readAll(base.filePath("batch.log")));

    for (int mode : {Keep, Mute, Mp3}) {
        const Batch& batch = *batches[mode];
        EXPECT_EQ(*batch.outcome, BatchOutcome::Completed) << modeNames[mode];
        ASSERT_EQ(batch.files.size(), queued[mode].size());
        for (size_t k = 0; k < queued[mode].size(); ++k) {
            const FolderSource& row = *queued[mode][k];
            SCOPED_TRACE(row.file.toStdString() + ", " + modeNames[mode]);
            const QString output = QDir(base.filePath(QString::number(mode)))
                                       .filePath(QFileInfo(row.file).completeBaseName() + "_QUBLO" +
                                                 (mode == Mp3 ? ".mp3" : ".mp4"));
            QString fault;
            const std::optional<MediaIndex> index = readMediaIndex(output, &fault);
            if (!batch.files[k].second || !index) {
                ADD_FAILURE() << fault.toStdString() << "\n" << logAbout(log, row.file).toStdString();
                continue;
            }
            const double picture = mode != Mp3 ? row.pictureSeconds : 0.0;
            const double sound = mode != Mute ? row.soundSeconds : 0.0;
            EXPECT_EQ(index->hasVideo(), picture > 0);
            EXPECT_EQ(index->hasAudio(), sound > 0);
            const double seconds = std::max(picture, sound);
            EXPECT_NEAR(index->duration(), seconds, durationTolerance(seconds));
        }
    }
}

// A source that holds nothing that the mode keeps is refused before anything is encoded: the log says
// what it lacks (not that FFmpeg failed), no output is written and an older one stays as it was.
TEST(BatchOutputs, ASourceWithNothingTheModeKeepsIsRefusedWithItsReason)
{
    const RealWorldSources& sources = realWorldSources();
    struct Row {
        const char* source;
        SoundMode sound;
        const char* why;
    };
    const std::vector<Row> rows{
        {"slideshow-0.5fps.mp4", SoundMode::AudioOnly, "it holds no sound to keep as MP3"},
        {"opus.webm", SoundMode::Mute, "it holds no picture to keep without its sound"},
        {"song-with-cover.mp4", SoundMode::Mute, "it holds no picture to keep without its sound (only a cover picture)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.source);
        QTemporaryDir folder;
        const QString source = sources.path(row.source);
        const QString older = folder.filePath(QFileInfo(source).completeBaseName() + "_QUBLO" +
                                              (row.sound == SoundMode::AudioOnly ? ".mp3" : ".mp4"));
        ASSERT_TRUE(QFile::copy(clips().path("older.mp4"), older));
        applog::open(folder.filePath("batch.log"));
        Batch batch;
        batch.sound = row.sound;
        ASSERT_TRUE(batch.start({source}, fastEncoder(), folder.path()));
        ASSERT_TRUE(batch.wait());
        applog::close();
        EXPECT_EQ(*batch.outcome, BatchOutcome::FilesFailed);
        EXPECT_EQ(batch.files, (std::vector<std::pair<int, bool>>{{0, false}}));
        EXPECT_EQ(entries(folder.path()), (QStringList{"batch.log", QFileInfo(older).fileName()}));
        EXPECT_EQ(readAll(older), readAll(clips().path("older.mp4")));
        const QString log = QString::fromUtf8(readAll(folder.filePath("batch.log")));
        EXPECT_TRUE(log.contains(QStringLiteral("\"%1\" is not compressed: %2.").arg(source, row.why))) << log.toStdString();
        EXPECT_FALSE(log.contains("FFmpeg failed")) << log.toStdString();
    }
}
