// Keeping outputs whole or absent: the look at a finished file, the read-back of its streams, the
// temporary names and their locks, and a batch handed outputs that are not whole by a stand-in FFmpeg.
#include "core/log.h"
#include "engine/batch_runner.h"
#include "engine/encode_command.h"
#include "engine/output_file.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <optional>
#include <ostream>
#include <vector>

void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::waitUntil;

namespace {

QByteArray box(const char* type, const QByteArray& body, std::optional<quint32> declaredSize = std::nullopt)
{
    const quint32 size = declaredSize ? *declaredSize : quint32(8 + body.size());
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((size >> shift) & 0xFF);
    return bytes + QByteArray(type, 4) + body;
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QStringList entries(const QString& folder)
{
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

const QString& clip()
{
    static QTemporaryDir dir;
    static const QString path = [] {
        const QString p = dir.filePath("clip.mp4");
        test_support::makeClip(p, {160, 120, 1.0, true});
        return p;
    }();
    return path;
}

}  // namespace

TEST(OutputFiles, TheLookAtAFinishedFileTellsWholeFromBroken)
{
    QTemporaryDir dir;
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isomiso2");
    const QByteArray mdat = box("mdat", QByteArray(64, 'x'));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));
    struct Row {
        const char* name;
        QByteArray bytes;  // none: the file is not made
        const char* fault;  // empty: whole
    };
    const std::vector<Row> rows{
        {"whole.mp4", ftyp + mdat + moov, ""},
        {"index-first.mp4", ftyp + moov + mdat, ""},
        {"last-box-to-the-end.mp4", ftyp + moov + box("mdat", QByteArray(64, 'x'), 0), ""},
        {"missing.mp4", {}, "the output is missing"},
        {"empty.mp4", QByteArray(), "the output is empty"},
        {"no-index.mp4", ftyp + mdat, "no index"},
        {"box-past-the-end.mp4", ftyp + moov + box("mdat", QByteArray(64, 'x'), 4096), "a box runs past its end"},
        {"cut-in-a-header.mp4", ftyp + moov + QByteArray("\0\0", 2), "ends inside a box header"},
        {"zeros.mp4", QByteArray(4096, '\0'), "no index"},
        {"tag.mp3", QByteArray("ID3\4\0\0\0\0\0\0", 10) + QByteArray(64, '\0'), ""},
        {"frame.mp3", QByteArray("\xFF\xFB\x90\x64", 4) + QByteArray(64, '\0'), ""},
        {"text.mp3", "this is a text file, not sound\n", "does not begin like an MP3 file"},
        {"zeros.mp3", QByteArray(64, '\0'), "does not begin like an MP3 file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        if (QString::fromLatin1(row.name) != "missing.mp4")
            writeFile(path, row.bytes);
        const QString fault = output_fault(path);
        if (*row.fault == '\0')
            EXPECT_EQ(fault, QString());
        else
            EXPECT_TRUE(fault.contains(row.fault)) << fault.toStdString();
    }
}

TEST(OutputFiles, TheReadBackAsksForTheModesStreamsAndTheSourcesLength)
{
    const QString path = "/tmp/.a_QUBLO.part-00000000.mp4";
    const QString both = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + path + "':\n"
                         "  Metadata:\n    encoder         : Lavf59.27.100\n"
                         "  Duration: 00:00:09.80, start: 0.000000, bitrate: 293 kb/s\n"
                         "  Stream #0:0[0x1](und): Video: h264 (High), yuv420p, 320x240, 25 fps (default)\n"
                         "  Stream #0:1[0x2](und): Audio: aac (LC), 44100 Hz, stereo, fltp (default)\n"
                         "At least one output file must be specified\n";
    QString videoOnly = both;
    videoOnly.remove(QRegularExpression("  Stream #0:1[^\n]*\n"));
    // A tag or a name that only looks like a stream line counts for nothing.
    const QString pretend = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + path + "':\n"
                            "  Metadata:\n    title           :   Stream #0:0: Video: h264\n"
                            "  Duration: 00:00:10.00, start: 0.000000, bitrate: 293 kb/s\n";
    const QString echoedName = "/tmp/.x\n  Stream #0:0: Video: h264, 1x1\n.part-00000000.mp4";
    const QString echoed = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '" + echoedName + "':\n"
                           "  Duration: 00:00:10.00, start: 0.000000, bitrate: 293 kb/s\n";
    struct Row {
        const char* name;
        QString report;
        QString path;
        OutputExpectation expected;
        const char* fault;
    };
    const std::vector<Row> rows{
        {"video and sound, 0.2 s short of 10 s (within 0.5 s)", both, path, {true, true, 10.0}, ""},
        {"a long source: 2 % of 100 s", QString(both).replace("00:00:09.80", "00:01:38.10"), path,
         {true, true, 100.0}, ""},
        {"2 % of 100 s passed", QString(both).replace("00:00:09.80", "00:01:37.90"), path, {true, true, 100.0},
         "the output lasts 97.9 s of the source's 100.0 s"},
        {"half the source", QString(both).replace("00:00:09.80", "00:00:04.90"), path, {true, true, 10.0},
         "the output lasts 4.9 s of the source's 10.0 s; the source may be damaged"},
        {"longer than the source", QString(both).replace("00:00:09.80", "00:00:10.60"), path, {true, true, 10.0},
         "the output lasts 10.6 s"},
        {"the source's length unknown", QString(both).replace("00:00:09.80", "00:00:01.00"), path,
         {true, true, std::nullopt}, ""},
        {"sound lost", videoOnly, path, {true, true, 10.0}, "no sound stream"},
        {"sound not asked", videoOnly, path, {true, false, 10.0}, ""},
        {"a tag that reads like a stream", pretend, path, {true, false, 10.0}, "no video stream"},
        {"a name that reads like a stream", echoed, echoedName, {true, false, 10.0}, "no video stream"},
        {"nothing readable", "/tmp/x: Invalid data found when processing input\n", path, {true, false, 10.0},
         "FFmpeg cannot read the output"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // As the runner hands them on: one line per line break, none after the last.
        QStringList lines = row.report.split(QLatin1Char('\n'));
        if (lines.last().isEmpty())
            lines.removeLast();
        const QString fault = output_content_fault(lines, row.path, row.expected);
        if (*row.fault == '\0')
            EXPECT_EQ(fault, QString());
        else
            EXPECT_TRUE(fault.contains(row.fault)) << fault.toStdString();
    }
}

TEST(OutputFiles, NamesGiveWayAWholeCharacterAtATime)
{
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, a surrogate pair
    struct Row {
        QString stem;
        QString tail;
        QString fitted;
    };
    const std::vector<Row> rows{
        {"short", "_QUBLO.mp4", "short"},
        {QString(245, 'a'), "_QUBLO.mp4", QString(245, 'a')},
        {QString(246, 'a'), "_QUBLO.mp4", QString(245, 'a')},
        {"a" + emoji.repeated(62), "_QUBLO.mp4", "a" + emoji.repeated(61)},   // 245 bytes, not 248
        {"ab" + emoji.repeated(62), "_QUBLO.mp4", "ab" + emoji.repeated(60)},  // 242: 246 is too long
        {QString(82, QChar(0x6F22)), "_QUBLO (2).mp4", QString(80, QChar(0x6F22))},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.stem.toStdString());
        const QString fitted = fit_stem(row.stem, row.tail);
        EXPECT_EQ(fitted, row.fitted);
        EXPECT_LE(file_name_length(fitted + row.tail), kMaxFileNameLength);
        EXPECT_TRUE(QStringView(fitted).isValidUtf16());
    }

    // A temporary name keeps at most 100 bytes of the stem, never half a pair: "a" and 24 faces make
    // 97 bytes, and a 25th does not fit.
    QTemporaryDir dir;
    TemporaryOutput output;
    ASSERT_TRUE(output.create(dir.filePath("a" + emoji.repeated(60) + "_QUBLO.mp4")));
    const QString name = QFileInfo(output.path()).fileName();
    EXPECT_TRUE(QStringView(name).isValidUtf16()) << name.toStdString();
    EXPECT_TRUE(name.startsWith("." + QString("a") + emoji.repeated(24) + ".part-")) << name.toStdString();
}

TEST(OutputFiles, ABatchKeepsOnlyAnOutputThatIsWhole)
{
    // Stand-ins for FFmpeg that end in ways the real one does on a bad day; the file's row fails, the
    // older output stays as it was and no temporary file is left. Reading files back goes to the real
    // FFmpeg.
    QTemporaryDir base;
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isomiso2");
    const QString noIndex = writeFile(base.filePath("no-index.mp4"), ftyp + box("mdat", QByteArray(64, 'x')));
    const QString pastEnd = writeFile(base.filePath("past-end.mp4"),
                                      ftyp + box("moov", QByteArray(16, '\0')) + box("mdat", QByteArray(64, 'x'), 1 << 20));
    struct Row {
        const char* name;
        QByteArray script;  // the encode; `$out` is the file it writes, `$FINAL` the output's final name
        const char* logged;
    };
    const std::vector<Row> rows{
        {"a whole file, then a non-zero exit", "\"$ffmpeg\" \"$@\" >/dev/null 2>&1\nexit 255", "exit code 255"},
        {"exit 0 without writing", "exit 0", "the output is empty"},
        {"exit 0 with an output without index", "cp " + test_support::shellQuoted(noIndex) + " \"$out\"; exit 0",
         "no index"},
        {"exit 0 with a box past the end", "cp " + test_support::shellQuoted(pastEnd) + " \"$out\"; exit 0",
         "a box runs past its end"},
        {"the final name taken by a folder while FFmpeg ran",
         "\"$ffmpeg\" \"$@\" >/dev/null 2>&1\nmkdir \"$FINAL\"; exit 0", "could not be renamed to its final name"},
        {"thirty lines, then a failure",
         "i=0; while [ $i -lt 30 ]; do echo \"message line $i\"; i=$((i+1)); done; exit 1", "message line 18"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        QTemporaryDir folder;
        const QString source = folder.filePath("clip.mp4");
        ASSERT_TRUE(QFile::copy(clip(), source));
        const QString out = folder.filePath("out");
        QDir().mkpath(out);
        const QString finalPath = QDir(out).filePath("clip_QUBLO.mp4");
        const QString ffmpeg = test_support::writeEncodeStandIn(
            folder.filePath("ffmpeg"), "FINAL=" + test_support::shellQuoted(finalPath) + "\n" + row.script);
        applog::open(folder.filePath("batch.log"));
        BatchRunner runner;
        std::optional<BatchOutcome> outcome;
        std::vector<bool> files;
        QObject::connect(&runner, &BatchRunner::finished, [&](BatchOutcome o, const QString&) { outcome = o; });
        QObject::connect(&runner, &BatchRunner::fileFinished,
                         [&](int, const QString&, const QString&, bool ok) { files.push_back(ok); });
        BatchJob job;
        job.ffmpeg_path = ffmpeg;
        job.queue = {source};
        job.encoder = encoder_arguments("H.264 (CPU)", 3, {});
        job.encoder.preset_cmd = {"-preset", "ultrafast"};
        BatchRunner::Hooks hooks;
        hooks.read_choices = [out] {
            FileChoices c;
            c.output_path = out;
            return c;
        };
        ASSERT_TRUE(runner.start(job, hooks));
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
        applog::close();
        EXPECT_EQ(*outcome, BatchOutcome::FilesFailed);
        EXPECT_EQ(files, std::vector<bool>{false});
        EXPECT_TRUE(runner.written_outputs().isEmpty());
        const QStringList left = entries(out);
        EXPECT_TRUE(left.isEmpty() || left == QStringList{"clip_QUBLO.mp4"}) << left.join(", ").toStdString();
        EXPECT_FALSE(QFileInfo(finalPath).isFile());
        const QString log = QString::fromUtf8(readAll(folder.filePath("batch.log")));
        EXPECT_TRUE(log.contains(row.logged)) << log.toStdString();
        if (QString::fromLatin1(row.name).startsWith("thirty")) {
            for (int k = 18; k < 30; ++k)
                EXPECT_TRUE(log.contains(QStringLiteral("message line %1").arg(k))) << k;
            EXPECT_FALSE(log.contains("message line 17"));
        }
    }
}
