// The one reader of FFmpeg's report: one table of report excerpts, each read as the runner hands the
// lines on, with what the reader must learn from them and what no file name or tag may change.
#include "engine/ffmpeg_report.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

using namespace ffmpeg_report;

namespace {

// One stream as a row expects it: its kind and its recorded duration.
struct StreamRow {
    // Compared with the kind the reader gives the stream at the same index in the first input
    // section.
    StreamKind kind;
    // Compared with that stream's recordedEnd. Left empty, the row expects no recorded duration,
    // as for the MP4 streams, which carry no per-stream DURATION tag. In the Matroska row,
    // 'DURATION : 00:00:10.023000000' is expected as 10.023 and the tag 'DURATION-eng :
    // 00:00:10.001000000' as 10.001.
    std::optional<double> recorded = std::nullopt;
};

// One row of the table, filled by aggregate initialisation in member order. A row that stops early
// leaves every later expectation empty, false or nullopt. The MPEG-TS row ends after its input
// streams, so it expects no output streams, no kept streams, no progress, no written sizes, no
// complaint and no write error.
struct ReportCase {
    // Handed to SCOPED_TRACE so that a failing expectation names its row.
    const char* name;
    // The test splits this on '\n' before feeding, so a constant that holds embedded newlines,
    // such as kMapping, becomes several lines.
    QString text;                              // lines separated by '\n'
    // The input and output paths the reader is told FFmpeg may echo. The empty default gives it
    // nothing to match, yet the Matroska row still expects its header naming '/v/a.mkv' to be
    // read.
    EchoedPaths paths = {};
    // Empty means the row expects no input section at all; otherwise the first input section's
    // format must equal this text.
    QString inputFormat = {};
    // Seconds, as are start and bitrate's bits per second below: 'Duration: 00:00:10.00, start:
    // 0.023220, bitrate: 105 kb/s' is expected as 10.0, 0.02322 and 105000.0.
    std::optional<double> duration = {};
    // The only one of these three checked with a tolerance (1e-9); duration and bitrate must match
    // exactly.
    std::optional<double> start = {};
    std::optional<double> bitrate = {};
    // Listed in report order. The MPEG-TS 'Program 1' block and the Matroska 'Chapters' block are
    // expected to add no stream.
    std::vector<StreamRow> inputStreams = {};
    // Kinds of the first output section's streams; expected empty when the reader finds no output
    // section.
    std::vector<StreamKind> outputStreams = {};
    // In the Matroska row only #0:0 and #0:1 appear under 'Stream mapping', so the second sound
    // track and the subtitle are left out.
    std::vector<StreamKind> kept = {};        // the kinds of the first input's streams that are mapped
    // Seconds from the last progress line's time=, e.g. 'time=00:00:09.98' gives 9.98 and
    // 'time=00:00:00.50' gives 0.5.
    std::optional<double> progressTime = {};
    // The audio figure of the final size summary, present only when such a line was read. Both
    // 'audio:142kB' and the newer '[out#0/mp4 ...] audio:0KiB' are expected to give a number,
    // 142.0 and 0.0.
    std::optional<double> writtenAudioKiB = {};
    // The words kept from a message about the input, after its prefix: '/v/a.mp4: Input/output
    // error' gives 'Input/output error'. In the partial-file row the MP4 reader's first message,
    // 'stream 1 ...', is expected, while the h264 decoder's and the mp4 muxer's lines give
    // nothing.
    QString complaint = {};
    // Expected only in the row where the output path is followed by 'No space left on device'.
    bool writeError = false;
};

// Its format list is what rows expect back as inputFormat, and its quoted path is the input path
// in kPaths.
const QString kMp4Input = QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a.mp4':");
// Only its 'Video' kind is checked; the rest of the line lets the reader meet the stream line in
// full.
const QString kVideo = QStringLiteral("  Stream #0:0[0x1](und): Video: h264 (High) (avc1 / 0x31637661), yuv420p(progressive), "
                                      "320x240 [SAR 1:1 DAR 4:3], 31 kb/s, 25 fps, 25 tbr, 12800 tbn (default)");
// Stream #0:1 of the same input; only its 'Audio' kind is checked.
const QString kAudio = QStringLiteral("  Stream #0:1[0x2](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp, "
                                      "69 kb/s (default)");
// Maps both MP4 streams, so rows that include it expect video and audio as kept. The 'Press [q]'
// line that follows belongs to the same excerpt.
const QString kMapping = QStringLiteral("Stream mapping:\n"
                                        "  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
                                        "  Stream #0:1 -> #0:1 (aac (native) -> aac (native))\n"
                                        "Press [q] to stop, [?] for help");
// Its quoted path is the output path in kPaths. Metadata and Side data lines sit between and after
// the two Stream lines, and only the two stream kinds are expected back.
const QString kOutput = QStringLiteral("Output #0, mp4, to '/v/.a_QUBLO.part-0000abcd.mp4':\n"
                                       "  Metadata:\n    encoder         : Lavf59.27.100\n"
                                       "  Stream #0:0: Video: h264 (avc1 / 0x31637661), yuv420p(progressive), 320x240, "
                                       "q=2-31, 25 fps, 12800 tbn\n"
                                       "    Metadata:\n      encoder         : Lavc59.37.100 libx264\n"
                                       "    Side data:\n      cpb: bitrate max/min/avg: 0/0/0 buffer size: 0 vbv_delay: N/A\n"
                                       "  Stream #0:1: Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, stereo, fltp, 128 kb/s\n"
                                       "    Metadata:\n      encoder         : Lavc59.37.100 aac");
// Input path first, then output path: the same two that kMp4Input and kOutput quote.
const EchoedPaths kPaths{QStringLiteral("/v/a.mp4"), QStringLiteral("/v/.a_QUBLO.part-0000abcd.mp4")};

// Joins the excerpts with '\n'. A part may itself hold '\n', so one part can carry several report
// lines, and the test's later split separates them all.
QString lines(std::initializer_list<QString> parts)
{
    QStringList all;
    for (const QString& p : parts)
        all << p;
    return all.join(QLatin1Char('\n'));
}

// The table is a function-local static, built on the first call and returned by reference. The
// namespace-scope constants it uses are already built by then, because the tests run after static
// initialisation.
const std::vector<ReportCase>& cases()
{
    // The last row feeds lines that look like a header, a duration, a stream, a diagnostic or
    // progress. They come from echoed paths broken by '\n', '\r\n' and '\r', or from tag values.
    // Only the real 'Duration: 00:00:03.00', its bitrate, the one video stream and the final
    // 'time=00:00:01.50' are expected to count.
    static const std::vector<ReportCase> table{
        {"a whole encode: sections, mapping, progress and the final sizes",
         lines({kMp4Input, QStringLiteral("  Metadata:\n    major_brand     : isom"),
                QStringLiteral("  Duration: 00:00:10.00, start: 0.023220, bitrate: 105 kb/s"), kVideo,
                QStringLiteral("    Metadata:\n      handler_name    : VideoHandler"), kAudio, kMapping, kOutput,
                QStringLiteral("frame=  125 fps=0.0 q=28.0 size=       0kB time=00:00:04.96 bitrate=   0.1kbits/s speed=9.9x"),
                QStringLiteral("frame=  250 fps=0.0 q=-1.0 Lsize=     191kB time=00:00:09.98 bitrate= 156.8kbits/s speed=10x"),
                QStringLiteral("video:41kB audio:142kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 4.45%"),
                QStringLiteral("[aac @ 0x55e8be5bb080] Qavg: 48144.285")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), 10.0, 0.02322, 105000.0,
         {{StreamKind::Video}, {StreamKind::Audio}}, {StreamKind::Video, StreamKind::Audio},
         {StreamKind::Video, StreamKind::Audio}, 9.98, 142.0},
        {"Matroska's per-stream durations, a second sound track that is not kept, a subtitle",
         lines({QStringLiteral("Input #0, matroska,webm, from '/v/a.mkv':"),
                QStringLiteral("  Metadata:\n    ENCODER         : Lavf59.27.100\n    DURATION        : 00:01:00.000000000"),
                QStringLiteral("  Duration: 00:00:14.02, start: 0.000000, bitrate: 52 kb/s"),
                QStringLiteral("  Stream #0:0: Video: h264 (High), yuv420p(progressive), 160x120, 25 fps, 1k tbn"),
                QStringLiteral("    Metadata:\n      ENCODER         : Lavc59.37.100 libx264\n      DURATION        : 00:00:10.023000000"),
                QStringLiteral("  Stream #0:1(eng): Audio: aac (LC), 44100 Hz, mono, fltp"),
                QStringLiteral("    Metadata:\n      DURATION-eng    : 00:00:10.001000000"),
                QStringLiteral("  Stream #0:2: Audio: aac (LC), 44100 Hz, mono, fltp"),
                QStringLiteral("    Metadata:\n      DURATION        : 00:00:14.020000000"),
                QStringLiteral("  Stream #0:3: Subtitle: ass"),
                QStringLiteral("  Chapters:\n    Chapter #0:0: start 0.000000, end 30.000000\n      Metadata:\n"
                               "        DURATION        : 00:00:30.000000000"),
                QStringLiteral("Stream mapping:\n  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
                               "  Stream #0:1 -> #0:1 (aac (native) -> aac (native))")}),
         {}, QStringLiteral("matroska,webm"), 14.02, 0.0, 52000.0,
         {{StreamKind::Video, 10.023}, {StreamKind::Audio, 10.001}, {StreamKind::Audio, 14.02}, {StreamKind::Subtitle}},
         {}, {StreamKind::Video, StreamKind::Audio}},
        {"the MP4 reader says the input is cut short; the muxer's and a decoder's words are not the input's",
         lines({QStringLiteral("[h264 @ 0x5600] error while decoding MB 3 4, bytestream -5: partial file"), kMp4Input,
                QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 53 kb/s"), kVideo, kAudio, kMapping,
                kOutput, QStringLiteral("[mp4 @ 0x5601] Read error at the muxer"),
                QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x556ce41a18c0] stream 1, offset 0x107a8: partial file"),
                QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x556ce41a18c0] stream 0, offset 0x10941: partial file"),
                QStringLiteral("frame=  115 fps=103 q=-1.0 Lsize=      61kB time=00:00:04.50 bitrate= 110.6kbits/s")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), 10.0, 0.0, 53000.0, {{StreamKind::Video}, {StreamKind::Audio}},
         {StreamKind::Video, StreamKind::Audio}, {StreamKind::Video, StreamKind::Audio}, 4.5, {},
         QStringLiteral("stream 1, offset 0x107a8: partial file")},
        {"the Matroska reader, before its section; a read error said of the input's path",
         lines({QStringLiteral("[matroska,webm @ 0x558a01f94880] File ended prematurely"),
                QStringLiteral("Input #0, matroska,webm, from '/v/a.mkv':"),
                QStringLiteral("  Duration: 00:00:10.02, start: 0.000000, bitrate: 52 kb/s")}),
         {QStringLiteral("/v/a.mkv"), {}}, QStringLiteral("matroska,webm"), 10.02, 0.0, 52000.0, {}, {}, {}, {}, {},
         QStringLiteral("File ended prematurely")},
        {"an I/O error said of the input's path",
         lines({kMp4Input, QStringLiteral("  Duration: 00:00:10.00, start: 0.000000, bitrate: 53 kb/s"),
                QStringLiteral("/v/a.mp4: Input/output error")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), 10.0, 0.0, 53000.0, {}, {}, {}, {}, {},
         QStringLiteral("Input/output error")},
        {"a timestamp jump in MPEG-TS: the container's span, corrupt packets that are no early end",
         lines({QStringLiteral("[mpegts @ 0x55a3b7186840] Packet corrupt (stream = 0, dts = 572400)."),
                QStringLiteral("[mpegts @ 0x55a3b7186840] DTS discontinuity in stream 0: packet 124 with DTS 572400, "
                               "packet 125 with DTS 9568800"),
                QStringLiteral("Input #0, mpegts, from '/v/j.ts':"),
                QStringLiteral("  Duration: 00:01:49.94, start: 1.456778, bitrate: 14 kb/s"),
                QStringLiteral("  Program 1 \n    Metadata:\n      service_name    : Service01"),
                QStringLiteral("  Stream #0:0[0x100]: Video: h264 (High) ([27][0][0][0] / 0x001B), yuv444p(progressive), "
                               "160x120, 25 fps, 25 tbr, 90k tbn"),
                QStringLiteral("  Stream #0:1[0x101]: Audio: aac (LC) ([15][0][0][0] / 0x000F), 44100 Hz, mono, fltp, 70 kb/s"),
                QStringLiteral("/v/j.ts: corrupt input packet in stream 0")}),
         {QStringLiteral("/v/j.ts"), {}}, QStringLiteral("mpegts"), 109.94, 1.456778, 14000.0,
         {{StreamKind::Video}, {StreamKind::Audio}}},
        {"a sound stream that receives nothing: 0 kB of sound written",
         lines({kMp4Input, kVideo, kAudio, kMapping, kOutput,
                QStringLiteral("frame=  250 fps=0.0 q=-1.0 Lsize=  41kB time=00:00:10.00 bitrate= 33kbits/s"),
                QStringLiteral("video:41kB audio:0kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 1%")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), {}, {}, {}, {{StreamKind::Video}, {StreamKind::Audio}},
         {StreamKind::Video, StreamKind::Audio}, {StreamKind::Video, StreamKind::Audio}, 10.0, 0.0},
        {"a newer FFmpeg: its input's reader named in#0, the final size line in KiB said by the output's muxer",
         lines({kMp4Input, kVideo, kAudio, kMapping, kOutput,
                QStringLiteral("[in#0/mov,mp4,m4a,3gp,3g2,mj2 @ 0x5581c2a3b000] Error during demuxing: Input/output error"),
                QStringLiteral("[out#0/mp4 @ 0x5581c2a3b4c0] video:41KiB audio:0KiB subtitle:0KiB other streams:0KiB "
                               "global headers:0KiB muxing overhead: 1.2%")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), {}, {}, {}, {{StreamKind::Video}, {StreamKind::Audio}},
         {StreamKind::Video, StreamKind::Audio}, {StreamKind::Video, StreamKind::Audio}, {}, 0.0,
         QStringLiteral("Error during demuxing: Input/output error")},
        {"a failed write of the output, named in the message",
         lines({kMp4Input, kOutput, QStringLiteral("frame= 50 time=00:00:00.50 bitrate=1"),
                QStringLiteral("[mp4 @ 0x55d0] Error writing trailer of /v/.a_QUBLO.part-0000abcd.mp4: No space left on device"),
                QStringLiteral("/v/.a_QUBLO.part-0000abcd.mp4: No space left on device")}),
         kPaths, QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), {}, {}, {}, {},
         {StreamKind::Video, StreamKind::Audio}, {}, 0.5, {}, {}, true},
        {"file names and tags that read like report lines change nothing",
         lines({QStringLiteral("Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/x"),
                QStringLiteral("  Duration: 09:00:00.00, start: 0.000000, bitrate: 9 kb/s"),
                QStringLiteral("  Stream #0:0: Audio: aac, partial file"),
                QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] partial file"),
                QStringLiteral("frame= 1 time=07:00:00.00 No space left on device.mp4':"),
                QStringLiteral("  Metadata:"),
                QStringLiteral("    title           : Duration: 00:09:00.00, frame=1 time=00:05:00.00"),
                QStringLiteral("    comment         : first line"),
                QStringLiteral("                    :   Stream #0:0: Audio: mp3, DURATION : 99:00:00"),
                QStringLiteral("  Duration: 00:00:03.00, start: 0.000000, bitrate: 250 kb/s"),
                QStringLiteral("  Stream #0:0(x): Audio: 1111x1111 (): Video: h264 (High), yuv420p, 320x240"),
                QStringLiteral("    Metadata:\n      handler_name    : Video: 1920x1080\n      title           : 00:00:01.0"),
                QStringLiteral("Output #0, mp4, to '/v/.x"),
                QStringLiteral("  Duration: 00:00:00.01, start: 0"),
                QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] partial file"),
                QStringLiteral("frame= 1 time=07:00:00.00 No space left on device.part-0000abcd.mp4':"),
                QStringLiteral("  Stream #0:0: Video: h264, yuv420p, 320x240"),
                QStringLiteral("/v/x"),
                QStringLiteral("  Duration: 09:00:00.00, start: 0.000000, bitrate: 9 kb/s"),
                QStringLiteral("  Stream #0:0: Audio: aac, partial file"),
                QStringLiteral("[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] partial file"),
                QStringLiteral("frame= 1 time=07:00:00.00 No space left on device.mp4: Invalid argument"),
                QStringLiteral("frame=   75 fps=0.0 q=-1.0 size=  43kB time=00:00:01.50 bitrate=1")}),
         {QStringLiteral("/v/x\n  Duration: 09:00:00.00, start: 0.000000, bitrate: 9 kb/s\n  Stream #0:0: Audio: aac, "
                         "partial file\r\n[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] partial file\rframe= 1 time=07:00:00.00 No "
                         "space left on device.mp4"),
          QStringLiteral("/v/.x\n  Duration: 00:00:00.01, start: 0\n[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] partial file\n"
                         "frame= 1 time=07:00:00.00 No space left on device.part-0000abcd.mp4")},
         QStringLiteral("mov,mp4,m4a,3gp,3g2,mj2"), 3.0, 0.0, 250000.0, {{StreamKind::Video}}, {StreamKind::Video}, {}, 1.5},
    };
    return table;
}

// Reduces streams to their kinds, in order, so that whole vectors compare with one EXPECT_EQ.
std::vector<StreamKind> kindsOf(const QList<Stream>& streams)
{
    std::vector<StreamKind> kinds;
    for (const Stream& s : streams)
        kinds.push_back(s.kind);
    return kinds;
}

}  // namespace

// Each row gets a fresh Reader, so nothing read for one row carries over to the next.
TEST(FfmpegReport, ReadsWhatFfmpegSaysAndNothingElse)
{
    for (const ReportCase& c : cases()) {
        SCOPED_TRACE(c.name);
        Reader reader(c.paths);
        // The whole excerpt is fed at once as a list of lines; the second test feeds single lines
        // and checks the kind each one returns.
        reader.feed(c.text.split(QLatin1Char('\n')));

        // The reader must find an input section exactly when the row names a format. An ASSERT
        // failure returns from the test body, so the rows after a failing one are not checked.
        ASSERT_EQ(reader.inputs().isEmpty(), c.inputFormat.isEmpty());
        if (!c.inputFormat.isEmpty()) {
            // Only the first input section is checked.
            const Section& input = reader.inputs().first();
            EXPECT_EQ(input.format, c.inputFormat);
            // Two std::optional values are equal when both are empty or both hold equal values, so
            // an excerpt with no Duration line must leave duration empty.
            EXPECT_EQ(input.duration, c.duration);
            ASSERT_EQ(input.start.has_value(), c.start.has_value());
            if (c.start) {
                EXPECT_NEAR(*input.start, *c.start, 1e-9);
            }
            EXPECT_EQ(input.bitrate, c.bitrate);
            // The counts are asserted first so that the indexed loop below stays inside both
            // lists.
            ASSERT_EQ(size_t(input.streams.size()), c.inputStreams.size());
            for (size_t k = 0; k < c.inputStreams.size(); ++k) {
                EXPECT_EQ(input.streams.at(qsizetype(k)).kind, c.inputStreams[k].kind) << "stream " << k;
                EXPECT_EQ(input.streams.at(qsizetype(k)).recordedEnd, c.inputStreams[k].recorded) << "stream " << k;
            }
        }
        // With no output section, the expected kinds must be empty.
        EXPECT_EQ(reader.outputs().isEmpty() ? std::vector<StreamKind>{} : kindsOf(reader.outputs().first().streams),
                  c.outputStreams);
        EXPECT_EQ(kindsOf(reader.keptInputStreams()), c.kept);
        EXPECT_EQ(reader.progressTime(), c.progressTime);
        // Presence is compared for every row; the audio figure is compared only when both sides
        // have one.
        EXPECT_EQ(reader.writtenSizes().has_value(), c.writtenAudioKiB.has_value());
        if (c.writtenAudioKiB && reader.writtenSizes()) {
            EXPECT_EQ(reader.writtenSizes()->audioKiB, *c.writtenAudioKiB);
        }
        // A default QString is empty, so rows without a complaint expect the reader to report an
        // empty string.
        EXPECT_EQ(reader.inputComplaint(), c.complaint);
        EXPECT_EQ(reader.writeErrorSeen(), c.writeError);
    }
}

// Each line is told apart: a tag's value and an echoed path are never read as FFmpeg's words.
TEST(FfmpegReport, SaysWhatEachLineWas)
{
    // The input path holds a newline, so FFmpeg's echo of it arrives split over two lines:
    // '...from '/v/a' and 'b.mp4':' in the header, and '/v/a' and 'b.mp4: ...' in a message. The
    // reader must class these pieces as Header, Echo and Diagnostic rather than as new report
    // lines.
    Reader reader({QStringLiteral("/v/a\nb.mp4"), {}});
    // Each row pairs one raw line with the kind feed must return for it.
    const struct {
        const char* line;
        LineKind kind;
    } rows[] = {
        {"[mov,mp4,m4a,3gp,3g2,mj2 @ 0x1] a message before the section", LineKind::Diagnostic},
        {"Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a", LineKind::Header},
        {"b.mp4':", LineKind::Echo},
        {"  Metadata:", LineKind::Report},
        {"    title           : frame= 1 time=00:00:01.00", LineKind::Tag},
        {"                    : a continued value", LineKind::Tag},
        {"  Duration: 00:00:03.00, start: 0.000000, bitrate: 250 kb/s", LineKind::Report},
        {"  Stream #0:0: Video: h264, yuv420p, 320x240", LineKind::Report},
        {"    Metadata:", LineKind::Report},
        {"      DURATION        : 00:00:03.000000000", LineKind::Tag},
        {"Stream mapping:", LineKind::Header},
        {"  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))", LineKind::Report},
        {"/v/a", LineKind::Echo},
        {"b.mp4: Invalid data found when processing input", LineKind::Diagnostic},
        {"frame=    1 fps=0.0 q=0.0 size=0kB time=N/A bitrate=N/A", LineKind::Progress},
        {"size=     160kB time=00:00:10.00 bitrate= 131.1kbits/s speed= 60x", LineKind::Progress},
    };
    // The rows go in order to one reader, so each line is read in the context the earlier lines
    // set up, such as the continued tag value after the title line.
    for (const auto& row : rows)
        EXPECT_EQ(reader.feed(QString::fromUtf8(row.line)), row.kind) << row.line;
    // Only the last line's 'time=00:00:10.00' counts, so 10.0 is expected. The title tag's
    // 'time=00:00:01.00' must not count, and the progress line with time=N/A comes before the last
    // one.
    EXPECT_EQ(reader.progressTime(), 10.0);
}
