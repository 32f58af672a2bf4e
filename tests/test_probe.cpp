// The probe: reading FFmpeg's report (picture size, duration, bit rate, the size fallback), the
// diagnostic lines, and real runs on clips, non-videos and a missing FFmpeg.
#include "engine/probe.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <atomic>
#include <ostream>
#include <stdexcept>
#include <vector>

// Makes failure messages show a ProbeRecord in the same text as its RESULT line.
void PrintTo(const ProbeRecord& r, std::ostream* os)
{
    *os << formatProbeRecord(r).toStdString();
}

namespace {

// Joins the lines with '\n' and ends the text with one, as FFmpeg's report does.
QString report(std::initializer_list<const char*> lines)
{
    QStringList all;
    for (const char* line : lines)
        all << QString::fromUtf8(line);
    return all.join(QLatin1Char('\n')) + QLatin1Char('\n');
}

const char* const kInput = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '<input>':";
// The hex codec tag before 1920x1080 must not be taken for the picture size.
const char* const kVideo1080 =
    "  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(tv, progressive), 1920x1080 [SAR 1:1 "
    "DAR 16:9], 7800 kb/s, 25 fps, 25 tbr, 12800 tbn (default)";
const char* const kAudio =
    "  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, 128 kb/s (default)";

// What one parse produced: the record, the diagnostic lines in order, and how many times the file
// size was asked for.
struct Parsed {
    ProbeRecord record;
    QStringList lines;
    int sizeReads = 0;
};

// Runs parseProbeReport with a file-size callback that counts its calls and, if sizeFails, throws.
// The default 10,000,000 bytes over 80 s gives 10,000,000 × 8 / 80 = 1,000,000 b/s, the size-based
// bit rate the rows expect.
Parsed parse(const QString& text, qint64 fileSize = 10000000, bool sizeFails = false)
{
    Parsed p;
    p.record = parseProbeReport(
        text,
        [&]() -> qint64 {
            ++p.sizeReads;
            if (sizeFails)
                throw std::runtime_error("size unreadable");
            return fileSize;
        },
        [&](const QString& line) { p.lines << line; });
    return p;
}

}  // namespace

TEST(ProbeReport, Values)
{
    struct Case {
        const char* name;
        QString text;
        ProbeRecord expected;
        int sizeReads;
    };
    // Sides of two digits such as 64x64 give 0 × 0. A Duration line indented like metadata is
    // ignored. The size is read once, and only when the bit rate is N/A or 0 while a duration is
    // known.
    const std::vector<Case> cases{
        {"ordinary, hex codec tag before the size",
         report({kInput, "  Duration: 00:01:05.50, start: 0.000000, bitrate: 1500 kb/s", kVideo1080, kAudio}),
         {1920, 1080, 65.5, 1500000.0}, 0},
        {"two-digit sides are not found",
         report({kInput, "  Duration: 00:00:02.00, start: 0.000000, bitrate: 40 kb/s",
                 "  Stream #0:0: Video: h264 (High), yuv420p, 64x64, 30 kb/s, 25 fps"}),
         {0, 0, 2.0, 40000.0}, 0},
        {"first of two video streams",
         report({kInput, "  Duration: 01:00:00.04, start: 0.000000, bitrate: 900 kb/s",
                 "  Stream #0:0: Video: h264, yuv420p, 1280x720, 25 fps", "  Stream #0:1: Video: h264, yuv420p, 640x360"}),
         {1280, 720, 3600.04, 900000.0}, 0},
        {"the first video stream after an audio stream",
         report({kInput, "  Duration: 00:00:10.00, start: 0.000000, bitrate: 900 kb/s", kAudio,
                 "  Stream #0:1: Video: h264, yuv420p(progressive), 1080x1920, 25 fps"}),
         {1080, 1920, 10.0, 900000.0}, 0},
        {"seconds without fraction: read as written",
         report({kInput, "  Duration: 00:01:05, start: 0.000000, bitrate: 1500 kb/s", kVideo1080}),
         {1920, 1080, 65.0, 1500000.0}, 0},
        {"a Duration line indented like a metadata line: neither duration nor bit rate",
         report({kInput, "      Duration: 00:01:05.00, start: 0.000000, bitrate: 1500 kb/s", kVideo1080}),
         {1920, 1080, 0.0, 0.0}, 0},
        {"bit rate N/A: from the file size",
         report({kInput, "  Duration: 00:01:20.00, start: 0.000000, bitrate: N/A", kVideo1080}),
         {1920, 1080, 80.0, 1000000.0}, 1},
        {"bit rate 0 kb/s: from the file size",
         report({kInput, "  Duration: 00:01:20.00, start: 0.000000, bitrate: 0 kb/s", kVideo1080}),
         {1920, 1080, 80.0, 1000000.0}, 1},
        {"duration and bit rate N/A: the size is not read",
         report({kInput, "  Duration: N/A, bitrate: N/A", kVideo1080}), {1920, 1080, 0.0, 0.0}, 0},
        {"not a video", report({"<input>: Invalid data found when processing input"}), {}, 0},
        {"windows line endings",
         QString::fromUtf8("Input #0, avi, from '<input>':\r\n  Duration: 00:00:04.50, start: 0.000000, bitrate: "
                           "300 kb/s\r\n  Stream #0:0: Video: mpeg4, yuv420p, 322x242, 25 fps\r\n"),
         {322, 242, 4.5, 300000.0}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Parsed p = parse(c.text);
        EXPECT_EQ(p.record.width, c.expected.width);
        EXPECT_EQ(p.record.height, c.expected.height);
        EXPECT_DOUBLE_EQ(p.record.duration, c.expected.duration);
        EXPECT_DOUBLE_EQ(p.record.bitrate, c.expected.bitrate);
        EXPECT_EQ(p.sizeReads, c.sizeReads);
    }
}

// Texts that come from the file (metadata tags, a stream's language) cannot change the result.
TEST(ProbeReport, FileTextsCannotChangeTheResult)
{
    // Every decoy sits in text taken from the file: a title holding a Duration line, a metadata
    // continuation, and language tags holding fake types and sizes. The expected record takes only
    // the real 3 s, 250 kb/s and the second stream's 320x240.
    const QString text = report({
        kInput,
        "  Metadata:",
        "    title           : Duration: 99:00:00.00, start: 0.000000, bitrate: 99999 kb/s",
        "    comment         : first line",
        "                    : Stream #0:0: Video: h264, 4000x3000",
        "  Duration: 00:00:03.00, start: 0.000000, bitrate: 250 kb/s",
        "  Stream #0:0(eng): Video: 9999x9999 (x): Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s",
        "    Metadata:",
        "      handler_name    : Video: 1920x1080",
        "  Stream #0:1(x): Audio: 1111x1111 (): Video: h264 (High), yuv420p, 320x240, 100 kb/s",
    });
    const Parsed p = parse(text);
    EXPECT_EQ(p.record, (ProbeRecord{320, 240, 3.0, 250000.0}));
}

TEST(ProbeReport, DiagnosticLines)
{
    // A full report gives one line for each value found, then the RESULT line.
    Parsed p = parse(report({kInput, "  Duration: 00:01:05.50, start: 0.000000, bitrate: 1500 kb/s", kVideo1080}));
    EXPECT_EQ(p.lines, (QStringList{
                           QStringLiteral("✅ FOUND RES: 1920x1080"),
                           QStringLiteral("✅ FOUND DUR: 65.5 sec"),
                           QStringLiteral("✅ FOUND BITRATE: 1500.0 kbps"),
                           QStringLiteral("RESULT: {'width': 1920, 'height': 1080, 'duration': 65.5, 'bitrate': 1500000.0}"),
                       }));

    // With no video stream there is no RES line, and the bit rate comes from the size instead.
    p = parse(report({kInput, "  Duration: 00:01:20.00, start: 0.000000, bitrate: N/A"}));
    EXPECT_EQ(p.lines, (QStringList{
                           QStringLiteral("✅ FOUND DUR: 80.0 sec"),
                           QStringLiteral("⚠️ CALC BITRATE: 1000.0 kbps (from size)"),
                           QStringLiteral("RESULT: {'width': 0, 'height': 0, 'duration': 80.0, 'bitrate': 1000000.0}"),
                       }));

    // A size that cannot be read ends the reading; what was found stays.
    p = parse(report({kInput, "  Duration: 00:01:20.00, start: 0.000000, bitrate: N/A", kVideo1080}), 0, true);
    // The throw stops the bit-rate step only. The width, height and duration already found stay in
    // the record.
    EXPECT_EQ(p.record, (ProbeRecord{1920, 1080, 80.0, 0.0}));
    ASSERT_EQ(p.lines.size(), 4);
    EXPECT_EQ(p.lines.at(2), QStringLiteral("❌ ERROR: size unreadable"));
    EXPECT_EQ(p.lines.at(3), QStringLiteral("RESULT: {'width': 1920, 'height': 1080, 'duration': 80.0, 'bitrate': 0.0}"));
}

TEST(ProbeReport, DecimalForm)
{
    // The expected forms match Python's float repr: ".0" on whole numbers, shortest digits, and
    // exponent form at 1e16 and 1.5e-5.
    const std::vector<std::pair<double, const char*>> cases{
        {65.5, "65.5"}, {1500.0, "1500.0"}, {0.0, "0.0"}, {2.02, "2.02"}, {0.1, "0.1"}, {1.0 / 3.0, "0.3333333333333333"},
        {15000000.0, "15000000.0"}, {1e16, "1e+16"}, {1.5e-5, "1.5e-05"}, {0.0001, "0.0001"}, {3600.04, "3600.04"},
    };
    for (const auto& [value, text] : cases)
        EXPECT_EQ(formatDecimal(value), QString::fromLatin1(text)) << text;
}

// ---- real FFmpeg runs --------------------------------------------------------------------------

class ProbeRun : public ::testing::Test {
protected:
    // Makes the four clips once for the whole suite. tiny.mp4's 64x64 is the two-digit case that
    // reads as 0 × 0.
    static void SetUpTestSuite()
    {
        dir.open();
        test_support::makeClip(dir.filePath(QStringLiteral("wide.mp4")), {320, 240, 2.0, true});
        test_support::makeClip(dir.filePath(QStringLiteral("tall.mp4")), {240, 320, 2.0, false});
        test_support::makeClip(dir.filePath(QStringLiteral("odd.mp4")), {322, 242, 1.0, true});
        test_support::makeClip(dir.filePath(QStringLiteral("tiny.mp4")), {64, 64, 1.0, false});
    }
    static void TearDownTestSuite() { dir.close(); }

    // Runs the real probe with no cancel flag. Lines go to the caller's list, or else to a sink
    // that is dropped.
    static ProbeRecord probe(const QString& path, QStringList* lines = nullptr,
                             const QString& ffmpeg = test_support::ffmpegPath())
    {
        QStringList sink;
        return getVideoMetadata(ffmpeg, path, nullptr, [&](const QString& line) { (lines ? *lines : sink) << line; });
    }

    static inline test_support::SuiteFolder dir;
};

TEST_F(ProbeRun, Clips)
{
    struct Case {
        const char* file;
        int width;
        int height;
        double seconds;
    };
    for (const Case& c : std::vector<Case>{{"wide.mp4", 320, 240, 2.0}, {"tall.mp4", 240, 320, 2.0},
                                           {"odd.mp4", 322, 242, 1.0}, {"tiny.mp4", 0, 0, 1.0}}) {
        SCOPED_TRACE(c.file);
        QStringList lines;
        const ProbeRecord r = probe(dir.filePath(QString::fromLatin1(c.file)), &lines);
        EXPECT_EQ(r.width, c.width);
        EXPECT_EQ(r.height, c.height);
        EXPECT_NEAR(r.duration, c.seconds, 0.1);
        EXPECT_GT(r.bitrate, 0.0);
        ASSERT_GE(lines.size(), 2);
        // The first line names only the file, not its folder, after a leading newline.
        EXPECT_EQ(lines.first(), QStringLiteral("\n--- ANALYZING: ") + QLatin1String(c.file) + QStringLiteral(" ---"));
        EXPECT_EQ(lines.last(), QStringLiteral("RESULT: ") + formatProbeRecord(r));
    }
}

// A file name that reads like FFmpeg's report lines does not change the result.
TEST_F(ProbeRun, FileNameCannotChangeTheResult)
{
    // The reference record, from the same clip under a plain name.
    const ProbeRecord expected = probe(dir.filePath(QStringLiteral("odd.mp4")));
    // Line breaks of each kind: FFmpeg's report is read in lines split at CR and LF.
    for (const char* lineBreak : {"\n", "\r", "\r\n"}) {
        // Each %1 becomes the current line break, so the name carries fake Video, Stream and
        // Duration lines.
        const QString name = QStringLiteral(
            "x Video: 1920x1080%1  Stream #0:0: Video: h264, 1920x1080%1  Duration: 09:00:00.00, start: 0.000000, "
            "bitrate: 9 kb/s%1.mp4").arg(QString::fromLatin1(lineBreak));
        SCOPED_TRACE(QByteArray(lineBreak).toPercentEncoding().toStdString());
        // The "/" of "kb/s" makes the part before it a folder.
        const QString path = dir.filePath(name);
        // The folders that the name's slash creates must exist before the copy.
        ASSERT_TRUE(QDir().mkpath(QFileInfo(path).path()));
        ASSERT_TRUE(QFile::copy(dir.filePath(QStringLiteral("odd.mp4")), path));
        EXPECT_EQ(probe(path), expected);
    }
    // Also shows the name's fake 1920x1080 was not taken for the reference itself.
    EXPECT_EQ(expected.width, 322);
}

TEST_F(ProbeRun, NotAVideoMissingFileAndMissingFfmpeg)
{
    const QString text = dir.filePath(QStringLiteral("notes.mp4"));
    {
        QFile f(text);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("just some words, not a video\n");
    }
    // Text that is not a video, and a file that does not exist, both give the empty record.
    EXPECT_EQ(probe(text), ProbeRecord{});
    EXPECT_EQ(probe(dir.filePath(QStringLiteral("gone.mp4"))), ProbeRecord{});

    QStringList lines;
    EXPECT_EQ(probe(dir.filePath(QStringLiteral("wide.mp4")), &lines, dir.filePath(QStringLiteral("no-ffmpeg"))),
              ProbeRecord{});
    // A missing FFmpeg gives three lines: the header, one error line and the empty RESULT line.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("❌ ERROR: "))) << lines.at(1).toStdString();
    EXPECT_EQ(lines.at(2), QStringLiteral("RESULT: {'width': 0, 'height': 0, 'duration': 0.0, 'bitrate': 0.0}"));
}

// A probe whose FFmpeg hangs ends when cancelled. The stand-in never ends by itself, and the
// probe's own time limit would end it with another message: only the cancel gives this one.
TEST_F(ProbeRun, CancelEndsAHangingRun)
{
    const QString script = test_support::writeScript(dir.filePath(QStringLiteral("hanging-ffmpeg")), "exec sleep 100000");
    std::atomic<bool> cancel{false};
    // Raises the cancel flag after a delay on another thread.
    std::jthread canceller = test_support::raiseLater(cancel, 300);
    QStringList lines;
    const ProbeRecord r =
        getVideoMetadata(script, dir.filePath(QStringLiteral("wide.mp4")), &cancel, [&](const QString& l) { lines << l; });
    // The canceller thread is joined before the checks, so it has finished by the time they run.
    canceller.join();
    EXPECT_EQ(r, ProbeRecord{});
    EXPECT_EQ(lines, (QStringList{QStringLiteral("\n--- ANALYZING: wide.mp4 ---"), QStringLiteral("❌ ERROR: probe cancelled"),
                                  QStringLiteral("RESULT: {'width': 0, 'height': 0, 'duration': 0.0, 'bitrate': 0.0}")}))
        << lines.join(QLatin1Char('\n')).toStdString();
}
