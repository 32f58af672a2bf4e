/*
 * Checks that FfmpegRunner's line splitting and the per-file progress tracker together turn raw
 * FFmpeg output into the figures a batch would show. A table gives each case's output as a series
 * of reads. The reads go through a LineSplitter, and each completed line goes to a
 * FileProgressTracker built for that file's place in the batch. The test then compares the
 * reported fractions, the final duration, the last status percentage, the split lines and whether
 * a write error was seen. A second test checks the whole percentage shown before a file's first
 * report.
 */
#include "engine/ffmpeg_report.h"
#include "engine/file_progress.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <vector>

namespace {

// The table fills these fields by position, so their order is the order of each case's braces.
// Fields after total have defaults so that short cases stay valid.
struct ParserCase {
    const char* name;
    std::vector<QByteArray> reads;         // FFmpeg's output as it arrives, read by read
    int index = 0;                          // the file's place in the batch
    int total = 1;                          // files in the batch
    std::vector<double> locals;             // the file fractions reported, in order
    // A case with no usable Duration line expects 1.0 to stay. For example, time 0.50 gives 0.5
    // and time 2.00 gives 1.0, because a time past the duration counts as the whole file.
    double duration = 1.0;                  // the duration once every read is in
    // This is (index + local) / total cut to a whole number. For the second of four files: (1 +
    // 90.5/180) / 4 ≈ 0.3757, shown as 37.
    std::optional<int> lastPercent = {};    // the status line's percentage of the last report
    std::optional<QStringList> lines = {};  // the lines themselves, where the case is about them
    // When empty, no path is echoed. The line-break case relies on these to recognise path text
    // spanning several lines.
    ffmpeg_report::EchoedPaths paths = {};       // the paths FFmpeg was given
    bool writeError = false;                // whether FFmpeg reported a failed write or close
};

// FFmpeg's header of the input's section, which every report below follows.
const QString kInputHeader = QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a.mp4':");

// The table is built once, on first use, and the reference stays valid for every later call.
const std::vector<ParserCase>& cases()
{
    static const std::vector<ParserCase> table{
        {"progress lines that end in a lone CR",
         {"  Duration: 00:00:10.00, start: 0.000000, bitrate: 5 kb/s\n"
          "frame=    1 fps=0.0 q=0.0 size=0kB time=00:00:02.50 bitrate=1.4kbits/s\r"
          "frame=    2 fps=0.0 q=0.0 size=0kB time=00:00:05.00 bitrate=1.4kbits/s\r"},
         0, 1, {0.25, 0.5}, 10.0},
        {"lines and a CR LF cut between reads",
         {"  Durat", "ion: 00:00:04.00, start: 0\r", "\nframe=  1 ti", "me=00:00:01.00 bitrate=1\r\n", "tail"},
         0, 1, {0.25}, 4.0, 25,
         QStringList{"  Duration: 00:00:04.00, start: 0", "frame=  1 time=00:00:01.00 bitrate=1", "tail"}},
        {"a character cut between reads and bytes that are not UTF-8",
         {"caf\xC3", "\xA9\nbad\xFF\r"}, 0, 1, {}, 1.0, std::nullopt,
         QStringList{QStringLiteral("caf\u00E9"), QStringLiteral("bad\uFFFD")}},
        {"hours, minutes and fractional seconds",
         {"  Duration: 00:05:12.34, start: 0.000000\n"}, 0, 1, {}, 312.34},
        {"the second of four files, half way through",
         {"  Duration: 00:03:00.00, start: 0.0\n",
          "frame= 2000 fps=250 q=28.0 size=  1024kB time=00:01:30.50 bitrate= 92.7kbits/s speed=10x\r"},
         1, 4, {90.5 / 180}, 180.0, 37},
        {"a time beyond the duration counts as the whole file",
         {"  Duration: 00:00:02.00, start: 0\nframe=   75 fps=0.0 q=-1.0 Lsize=  43kB time=00:00:03.01 bitrate=1\n"},
         2, 3, {1.0}, 2.0, 100},
        {"sound-only progress lines",
         {"  Duration: 00:00:04.00, start: 0\n"
          "size=       0kB time=00:00:01.00 bitrate=N/A speed=   0x    \r"
          "Lsize=     24kB time=00:00:02.00 bitrate=  65.5kbits/s\n"},
         0, 2, {0.25, 0.5}, 4.0, 25},
        {"no Duration line: the duration stays one second",
         {"frame=  1 time=00:00:00.50 bitrate=1\rframe=  2 time=00:00:02.00 bitrate=1\r"},
         0, 1, {0.5, 1.0}, 1.0},
        {"Duration N/A keeps the duration",
         {"  Duration: N/A, start: 0.000000, bitrate: N/A\nframe= 1 time=00:00:00.25 bitrate=1\n"},
         0, 1, {0.25}, 1.0},
        {"a duration of zero moves nothing",
         {"  Duration: 00:00:00.00, start: 0\nframe= 1 time=00:00:01.00 bitrate=1\r"}, 0, 1, {}, 0.0},
        {"time N/A and a malformed time are ignored",
         {"  Duration: 00:00:10.00, start: 0\n"
          "frame=    0 fps=0.0 q=0.0 size=       0kB time=N/A bitrate=N/A\r"
          "frame=    1 fps=0.0 q=0.0 size=0kB time=00:01 bitrate=N/A\r"
          "frame=    1 fps=0.0 q=0.0 size=0kB time=00:00:01.00 bitrate=N/A\r"},
         0, 1, {0.1}, 10.0},
        {"only the input's first Duration line counts",
         {"  Duration: 00:00:10.00, start: 0\n  Duration: 00:00:20.00, start: 0\nframe= 1 time=00:00:05.00 b=1\n"},
         0, 1, {0.5}, 10.0},
        {"line breaks in the echoed paths: the lines they start are the paths' text, not reports",
         {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a\n  Duration: 00:00:00.01, x\r\nb.mp4':\n"
          "  Duration: 00:00:04.00, start: 0.000000, bitrate: 198 kb/s\n"
          "Output #0, mp4, to '/v/.a\n  Duration: 00:00:00.01, x\r\nb_QUBLO.part-1.mp4\r"
          "frame= 1 time=99:00:00.00 Error writing trailer: No space left on device':\n"
          "    title           : Error closing file, No space left on device\n"
          "frame=   50 fps=0.0 q=-1.0 size=  43kB time=00:00:02.00 bitrate=1\r"},
         0, 1, {0.5}, 4.0, 50, std::nullopt,
         {QStringLiteral("/v/a\n  Duration: 00:00:00.01, x\r\nb.mp4"),
          QStringLiteral("/v/.a\n  Duration: 00:00:00.01, x\r\nb_QUBLO.part-1.mp4\r"
                         "frame= 1 time=99:00:00.00 Error writing trailer: No space left on device")}},
        {"a failed write of the output is noticed",
         {"Output #0, mp4, to '/v/o.mp4':\nframe= 50 time=00:00:00.50 bitrate=1\r"
          "[mp4 @ 0x55d0] Error writing trailer of /v/o.mp4: No space left on device\n"
          "Error closing file /v/o.mp4: No space left on device\n"},
         0, 1, {0.5}, 1.0, std::nullopt, std::nullopt, {QString(), QStringLiteral("/v/o.mp4")}, true},
        {"a file name and tags that hold the same words change nothing",
         {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a Duration: 01:00:00.00, time=00:30:00.00.mp4':\n"
          "  Duration: 00:00:03.00, start: 0.000000, bitrate: 198 kb/s\n"
          "  Metadata:\n"
          "    title           : Duration: 00:09:00.00, frame=1 time=00:05:00.00\n"
          "    Duration: 00:00:09.00, x: tag whose key holds the word\n"
          "                    : frame= 1 time=00:00:02.00 (a continued tag value)\n"
          "Output #0, mp4, to '/v/time=00:00:01.50 frame=2.mp4':\n"
          "frame=   75 fps=0.0 q=-1.0 size=  43kB time=00:00:01.50 bitrate=1\r"},
         0, 1, {0.5}, 3.0, 50},
    };
    return table;
}

TEST(FileProgress, ReadsFfmpegOutputAsTheBatchSeesIt)
{
    for (const ParserCase& c : cases()) {
        SCOPED_TRACE(c.name);
        ffmpeg_report::LineSplitter splitter;
        progress::FileProgressTracker tracker(c.index, c.total, c.paths);
        // The header is fed before any read, so the tracker starts inside the input's section that
        // every case's output follows.
        tracker.feedLine(kInputHeader);
        QStringList lines;
        std::vector<double> locals;
        std::optional<progress::FileProgress> last;
        // Every completed line is kept for the lines check. Only lines for which the tracker
        // returns figures add a fraction and become the last report.
        auto take = [&](const QStringList& completed) {
            for (const QString& line : completed) {
                lines << line;
                if (const auto figures = tracker.feedLine(line)) {
                    locals.push_back(figures->fractionLocal);
                    last = figures;
                }
            }
        };
        for (const QByteArray& read : c.reads)
            take(splitter.feed(read));
        // finish() hands over a last line that has no line end, such as "tail" in the CR LF case,
        // so it is still counted.
        take(splitter.finish());

        // The loop below runs only to the shorter length, so a missing or extra report fails here
        // once instead of reading past either vector.
        EXPECT_EQ(locals.size(), c.locals.size());
        for (size_t k = 0; k < std::min(locals.size(), c.locals.size()); ++k)
            EXPECT_NEAR(locals[k], c.locals[k], 1e-9) << "report " << k;
        EXPECT_NEAR(tracker.duration(), c.duration, 1e-9);
        if (last) {
            // For example, index 2 of 3 with a local 1.0 gives (2 + 1) / 3 = 1.0, which the case
            // expects to show as 100.
            EXPECT_NEAR(last->fractionGlobal, (c.index + last->fractionLocal) / c.total, 1e-12);
        }
        if (c.lastPercent) {
            // A percentage is expected, so a case that produced no report at all fails here.
            EXPECT_TRUE(last.has_value());
            if (last) {
                EXPECT_EQ(progress::wholePercent(last->fractionGlobal), *c.lastPercent);
            }
        }
        if (c.lines) {
            EXPECT_EQ(lines, *c.lines);
        }
        // This is checked in every case, so each case left at the default false also asserts that
        // no write error was seen.
        EXPECT_EQ(tracker.writeErrorSeen(), c.writeError);
    }
}

// The percentage is cut, not rounded: 2/3 shows 66. 29/100 shows 28, because 0.29 × 100 in double
// falls just below 29.
TEST(FileProgress, StatusPercentAtTheStartOfEachFile)
{
    // i / total × 100 cut to a whole number, as the status line shows it before a file's first report.
    const struct {
        int index, total, percent;
    } starts[] = {{0, 4, 0}, {2, 4, 50}, {1, 3, 33}, {2, 3, 66}, {29, 100, 28}, {99, 100, 99}};
    for (const auto& s : starts)
        EXPECT_EQ(progress::wholePercent(static_cast<double>(s.index) / s.total), s.percent)
            << s.index << "/" << s.total;
}

}  // namespace
