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

// Lets GoogleTest print a QString in failure messages as its text in double quotes.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::waitUntil;

using test_support::readAll;
using test_support::writeFile;
namespace {

// Builds one box of the layout the output check reads: a four-byte big-endian size, a four-byte
// type, then the body. declaredSize replaces the true size so a row can declare one that does not
// match its bytes. For example, box("mdat", 64 bytes) declares 8 + 64 = 72, and box("mdat", 64
// bytes, 4096) declares 4096 over 72 real bytes.
QByteArray box(const char* type, const QByteArray& body, std::optional<quint32> declaredSize = std::nullopt)
{
    // The size counts the eight header bytes as well as the body.
    const quint32 size = declaredSize ? *declaredSize : quint32(8 + body.size());
    QByteArray bytes;
    // Shifts of 24, 16, 8 and 0 write the most significant byte first.
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((size >> shift) & 0xFF);
    // QByteArray(type, 4) takes exactly four characters, so every type passed in must have at
    // least four.
    return bytes + QByteArray(type, 4) + body;
}

// Lists every entry of a folder in sorted order, so two listings compare equal whatever order the
// file system gives.
QStringList entries(const QString& folder)
{
    // QDir::Hidden is needed because temporary outputs are named with a leading dot and would
    // otherwise go unseen.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    names.sort();
    return names;
}

// One source clip shared by every test in this file. The static folder and path mean it is made on
// the first call and reused afterwards, and the folder outlives the tests that use it.
const QString& clip()
{
    static test_support::SuiteFolder dir;
    // The lambda runs only once. It opens the folder before it asks for a path in it.
    static const QString path = [] {
        dir.open();
        const QString p = dir.filePath("clip.mp4");
        test_support::makeClip(p, {160, 120, 1.0, true});
        return p;
    }();
    return path;
}

}  // namespace

// readMediaIndex must return an index for each whole file and none for each broken one, along with
// a fault text that names what is wrong.
TEST(OutputFiles, TheLookAtAFinishedFileTellsWholeFromBroken)
{
    QTemporaryDir dir;
    // The index rows build on three boxes: ftyp, a 64-byte mdat, and a moov that holds a 108-byte
    // mvhd.
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isomiso2");
    const QByteArray mdat = box("mdat", QByteArray(64, 'x'));
    const QByteArray moov = box("moov", box("mvhd", QByteArray(100, '\0')));
    struct Row {
        const char* name;
        QByteArray bytes;  // none: the file is not made
        const char* fault;  // empty: whole
    };
    // Rows declaring size 0 run to the end of the file and are accepted. A declared 4096 over 72
    // real bytes runs past the end. Two trailing bytes are fewer than an eight-byte header. 4096
    // zero bytes give no moov, so they report "no index".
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
        {"text.mp3", "this is a text file, not sound\n", "does not begin like an MP3 file"},
        {"zeros.mp3", QByteArray(64, '\0'), "does not begin like an MP3 file"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        // Only the missing row is left unwritten. The empty row writes zero bytes, so the two
        // faults stay apart.
        if (QString::fromLatin1(row.name) != "missing.mp4")
            writeFile(path, row.bytes);
        QString fault;
        const std::optional<MediaIndex> index = readMediaIndex(path, &fault);
        // An index is expected exactly when the row's fault is empty. In that case the fault text
        // must stay empty too. Otherwise it must contain the row's phrase.
        EXPECT_EQ(index.has_value(), *row.fault == '\0');
        if (*row.fault == '\0')
            EXPECT_EQ(fault, QString());
        else
            EXPECT_TRUE(fault.contains(row.fault)) << fault.toStdString();
    }
}

// What the encode's report makes an output answer for: what the mode keeps of what the source has,
// the sound it wrote, its length, the kept streams' recorded lengths on the source's clock, and the
// evidence of a damaged source.
TEST(OutputFiles, TheExpectationComesFromWhatTheEncodeReported)
{
    // A recording that starts at 5 s: its DURATION tags are the streams' end times.
    const QString input = "Input #0, matroska,webm, from '/v/a.mkv':\n"
                          "  Duration: 00:00:14.00, start: 5.000000, bitrate: 52 kb/s\n"
                          "  Stream #0:0: Video: h264 (High), yuv420p, 160x120, 25 fps\n"
                          "    Metadata:\n      DURATION        : 00:00:15.000000000\n"
                          "  Stream #0:1: Audio: aac (LC), 44100 Hz, mono, fltp\n"
                          "    Metadata:\n      DURATION        : 00:00:14.000000000\n"
                          "  Stream #0:2: Audio: aac (LC), 44100 Hz, mono, fltp\n"
                          "    Metadata:\n      DURATION        : 00:00:19.000000000\n";
    // A song whose only picture is its cover.
    const QString song = "Input #0, mov,mp4,m4a,3gp,3g2,mj2, from '/v/a.mkv':\n"
                         "  Duration: 00:00:14.00, start: 0.000000, bitrate: 52 kb/s\n"
                         "  Stream #0:0[0x1](und): Audio: aac (LC) (mp4a / 0x6134706D), 44100 Hz, mono, fltp (default)\n"
                         "  Stream #0:1[0x0]: Video: png, rgb24(pc), 64x64 [SAR 1:1 DAR 1:1], 90k tbr, 90k tbn "
                         "(attached pic)\n";
    // The mapping lines pick which input streams went into the output. Here they are the video and
    // the first sound.
    const QString mapBoth = "Stream mapping:\n  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n"
                            "  Stream #0:1 -> #0:1 (aac (native) -> aac (native))\n";
    const QString mapVideo = "Stream mapping:\n  Stream #0:0 -> #0:0 (h264 (native) -> h264 (libx264))\n";
    // Only the third input stream is kept. Its DURATION tag of 19 s less the 5 s start gives the
    // 14 s recorded length expected in its row.
    const QString mapSecondSound = "Stream mapping:\n  Stream #0:2 -> #0:0 (aac (native) -> mp3 (libmp3lame))\n";
    const QString mapSongSound = "Stream mapping:\n  Stream #0:0 -> #0:0 (aac (native) -> aac (native))\n";
    const QString outBoth = "Output #0, mp4, to '/v/.a.part-00000000.mp4':\n  Stream #0:0: Video: h264, yuv420p\n"
                            "  Stream #0:1: Audio: aac (LC), 44100 Hz, stereo, fltp, 128 kb/s\n";
    const QString outVideo = "Output #0, mp4, to '/v/.a.part-00000000.mp4':\n  Stream #0:0: Video: h264, yuv420p\n";
    const QString outSound = "Output #0, mp3, to '/v/.a.part-00000000.mp3':\n  Stream #0:0: Audio: mp3, 44100 Hz\n";
    const QString outAac = "Output #0, mp4, to '/v/.a.part-00000000.mp4':\n  Stream #0:0: Audio: aac (LC)\n";
    // The closing progress line gives time=10 s. Every row uses it, so the written length is
    // always 10.
    const QString end = "frame=  250 fps=0.0 q=-1.0 Lsize=  191kB time=00:00:10.00 bitrate= 156.8kbits/s\n";
    // The rows below imply that the first field keeps the picture and the second the sound: mute
    // drops the sound, and mp3 keeps sound only.
    const KeptStreams both{true, true}, mute{true, false}, mp3{false, true};
    struct Row {
        const char* name;
        QString report;
        KeptStreams kept;
        bool video;
        bool audio;
        std::optional<double> recorded;
        QString complaint;
        bool timeline = true;
    };
    const std::vector<Row> rows{
        {"sound written", input + mapBoth + outBoth + end + "video:41kB audio:142kB subtitle:0kB other streams:0kB\n",
         both, true, true, 10.0, {}},
        {"a sound stream that got nothing", input + mapBoth + outBoth + end + "video:41kB audio:0kB subtitle:0kB x\n",
         both, true, false, 10.0, {}},
        {"no sound kept", input + mapVideo + outVideo + end + "video:41kB audio:0kB subtitle:0kB x\n", mute, true,
         false, 10.0, {}},
        {"sound only, from the longer track", input + mapSecondSound + outSound + end + "video:0kB audio:90kB x\n", mp3,
         false, true, 14.0, {}, false},
        {"the input's reader complains", "[matroska,webm @ 0x1] File ended prematurely\n" + input + mapBoth + outBoth +
                                             "[mp4 @ 0x2] Read error\n" + end,
         both, true, true, 10.0, "File ended prematurely"},
        {"a cover is no picture to keep", song + mapSongSound + outAac + end + "video:0kB audio:90kB x\n", both, false,
         true, std::nullopt, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The two paths match those in the report's Input and Output lines.
        ffmpeg_report::Reader reader({"/v/a.mkv", "/v/.a.part-00000000.mp4"});
        // Splitting at '\n' leaves an empty last line, because each report text ends in a newline.
        reader.feed(row.report.split('\n'));
        const OutputExpectation e = expectationFromReport(reader, row.kept);
        EXPECT_EQ(e.video, row.video);
        EXPECT_EQ(e.audio, row.audio);
        // Written length comes from time=10 s and source length from the Duration line's 14 s.
        // Neither depends on the row.
        EXPECT_EQ(e.writtenLength, 10.0);
        EXPECT_EQ(e.sourceLength, 14.0);
        // For the mapped video, 15 s less the 5 s start gives 10 s, and the sound-only row's
        // stream gives 14 s. The song has no DURATION tags, so nothing is recorded.
        EXPECT_EQ(e.recordedLength, row.recorded);
        // In the complaint row, only the matroska reader's line counts. The mp4 "Read error" line
        // is not expected in the complaint.
        EXPECT_EQ(e.sourceComplaint, row.complaint);
        EXPECT_EQ(e.keepsTimeline, row.timeline) << "only the MP3 of sound only holds no timeline";
    }
}

// A source that holds nothing that the mode keeps is named for what it lacks; a cover picture is not
// the picture of a video.
TEST(OutputFiles, ASourceWithNothingTheModeKeepsSaysWhatItLacks)
{
    // Builds a report of one 3-second input with the given stream lines and returns that input's
    // parsed section.
    const auto section = [](const QStringList& streamLines) {
        ffmpeg_report::Reader reader;
        reader.feed(QStringList{"Input #0, matroska,webm, from 'a':", "  Duration: 00:00:03.00, start: 0.000000"} +
                    streamLines);
        return reader.inputs().first();
    };
    const QString picture = "  Stream #0:0: Video: h264 (High), yuv420p(progressive), 64x48, 25 fps, 1k tbn (default)";
    const QString sound = "  Stream #0:1: Audio: opus, 48000 Hz, mono, fltp (default)";
    const QString cover = "  Stream #0:2: Video: mjpeg (Baseline), yuvj420p(pc), 300x300, 90k tbn (attached pic)";
    // A cover followed by a further disposition still counts as only a cover.
    const QString coverThenMore = "  Stream #0:2: Video: png, rgb24, 64x64, 90k tbn (attached pic) (timed thumbnails)";
    const QString subtitle = "  Stream #0:3: Subtitle: subrip";
    const KeptStreams both{true, true}, mute{true, false}, mp3{false, true};
    struct Row {
        const char* name;
        QStringList streams;
        KeptStreams kept;
        const char* why;  // empty: something is kept
    };
    // An empty reason means the mode finds something to keep. A cover alone adds "(only a cover
    // picture)" to the reason.
    const std::vector<Row> rows{
        {"sound only, default mode", {sound}, both, ""},
        {"picture only, sound only asked", {picture}, mp3, "it holds no sound to keep as MP3"},
        {"sound only, without its sound", {sound}, mute, "it holds no picture to keep without its sound"},
        {"a song with a cover, without its sound", {sound, cover}, mute,
         "it holds no picture to keep without its sound (only a cover picture)"},
        {"a cover among later dispositions", {sound, coverThenMore}, mute,
         "it holds no picture to keep without its sound (only a cover picture)"},
        {"a song with a cover, default mode", {sound, cover}, both, ""},
        {"a video with a cover", {picture, cover}, mute, ""},
        {"subtitles alone", {subtitle}, both, "it holds neither a picture nor sound"},
        {"a cover alone", {cover}, both, "it holds neither a picture nor sound (only a cover picture)"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // nothingToKeep returns an empty text when the section holds something the mode keeps.
        EXPECT_EQ(nothingToKeep(section(row.streams), row.kept), QString::fromUtf8(row.why));
    }
}

// An output is refused for what it lacks, for holding less than FFmpeg reported writing, or for
// evidence that the source is damaged; never for lasting longer, nor for the source container's
// duration alone.
TEST(OutputFiles, TheCheckRefusesOnlyWhatIsMissingOrDamaged)
{
    using Kind = MediaTrack::Kind;
    // A MediaIndex from a list of tracks, each a kind, a length, and an optional third value. The
    // rows treat that third value as the duration of the track's last frames.
    const auto output = [](std::initializer_list<MediaTrack> tracks) { return MediaIndex{QList<MediaTrack>(tracks)}; };
    const MediaIndex both10 = output({{Kind::Video, 10.0}, {Kind::Audio, 10.02}});
    // Every expectation built here asks for a picture. The arguments set the sound, the written
    // and source lengths, the recorded length and the complaint.
    const auto expect = [](bool audio, std::optional<double> written, std::optional<double> source,
                           std::optional<double> recorded = {}, QString complaint = {}) {
        OutputExpectation e;
        e.video = true;
        e.audio = audio;
        e.writtenLength = written;
        e.sourceLength = source;
        e.recordedLength = recorded;
        e.sourceComplaint = complaint;
        return e;
    };
    // Clears the picture, for outputs that keep sound only.
    const auto soundOnly = [](OutputExpectation e) {
        e.video = false;
        return e;
    };
    // Sound only: an MP3, which keeps no timeline.
    const auto mp3 = [&expect, &soundOnly](double written, double source, double recorded) {
        // An MP3 keeps no timeline, so a sound that starts late may end before FFmpeg's written
        // end.
        OutputExpectation e = soundOnly(expect(true, written, source, recorded));
        e.keepsTimeline = false;
        return e;
    };
    struct Row {
        const char* name;
        MediaIndex output;
        OutputExpectation expected;
        const char* fault;  // empty: kept
    };
    // Worked bounds from the rows. 100 − 97.9 = 2.1 s is past 2 % of 100 s and is refused, while
    // 1.9 s is not. 26 s plus 8 s of last frames reaches 34 and is kept, while 25 + 8 = 33 is
    // refused. A chapter (Other) track counts neither its length nor its last frames. The source's
    // 110 s alone refuses nothing. A complaint refuses 4.5 s of 10 but not 9.7 s.
    const std::vector<Row> rows{
        {"as written", both10, expect(true, 10.0, 10.0), ""},
        {"0.4 s off what was written", both10, expect(true, 9.6, 10.0), ""},
        {"2 % of a long output", output({{Kind::Video, 98.1}}), expect(false, 100.0, 100.0), ""},
        {"past 2 % of a long output", output({{Kind::Video, 97.9}}), expect(false, 100.0, 100.0),
         "the output lasts 97.9 s, but FFmpeg reported writing 100.0 s"},
        // FFmpeg's last time trails the end of a low frame rate by its last frames: an output longer than
        // it is whole.
        {"5 fps: FFmpeg's time trails by three frames", output({{Kind::Video, 20.0, 0.8}}), expect(false, 19.4, 20.0),
         ""},
        {"0.5 fps: FFmpeg's time trails by three frames", output({{Kind::Video, 30.0, 8.0}}), expect(false, 24.0, 30.0),
         ""},
        // Shorter than written: the last frames' durations and the tolerance allowed, no more.
        {"short of what was written by its last frames", output({{Kind::Video, 26.0, 8.0}}), expect(false, 34.0, 34.0),
         ""},
        {"short of what was written by more than its last frames and the tolerance", output({{Kind::Video, 25.0, 8.0}}),
         expect(false, 34.0, 34.0), "the output lasts 25.0 s, but FFmpeg reported writing 34.0 s"},
        {"a chapter track's last frames count for nothing",
         output({{Kind::Video, 18.0, 0.0}, {Kind::Audio, 18.0, 0.1}, {Kind::Other, 20.0, 5.0}}),
         expect(true, 19.4, 20.0), "the output lasts 18.0 s"},
        {"longer than written", output({{Kind::Video, 10.6}}), expect(false, 10.0, 10.0), ""},
        {"chapters past the end", output({{Kind::Video, 8.0, 0.2}, {Kind::Other, 11.0}}), expect(false, 8.0, 8.0), ""},
        {"only chapters run as long as was written", output({{Kind::Video, 4.0, 0.2}, {Kind::Other, 8.0}}),
         expect(false, 8.0, 8.0), "the output lasts 4.0 s, but FFmpeg reported writing 8.0 s"},
        {"only a chapter track", output({{Kind::Other, 8.0}}), soundOnly(expect(false, 8.0, 8.0)),
         "holds nothing to play"},
        {"no length reported although the source has one", both10, expect(true, {}, 10.0),
         "FFmpeg reported no length for the output (the source lasts 10.0 s)"},
        {"no length reported, none known", both10, expect(true, {}, {}), ""},
        {"sound lost", output({{Kind::Video, 10.0}}), expect(true, 10.0, 10.0), "no sound stream"},
        {"no sound written, none asked", output({{Kind::Video, 10.0}}), expect(false, 10.0, 10.0), ""},
        {"an output of no length", output({{Kind::Video, 0.0}}), expect(false, 0.0, 10.0), "holds nothing to play"},
        {"picture lost", output({{Kind::Audio, 10.0}}), expect(true, 10.0, 10.0), "no video stream"},
        {"a timestamp jump: the container spans 110 s", both10, expect(true, 10.0, 110.0), ""},
        {"a longer track that was not kept", both10, expect(true, 10.0, 14.0, 10.02), ""},
        {"the reader says the source ends early, half of it held", output({{Kind::Video, 4.5}, {Kind::Audio, 4.5}}),
         expect(true, 4.5, 10.0, {}, "stream 1, offset 0x107a8: partial file"),
         "FFmpeg's reader says the source ends early: stream 1, offset 0x107a8: partial file (the output holds 4.5 s "
         "of its 10.0 s)"},
        {"the reader complains of the last moment only", output({{Kind::Video, 9.7}}),
         expect(false, 9.7, 10.0, {}, "partial file"), ""},
        {"the reader complains of the last frames of a slideshow", output({{Kind::Video, 26.0, 8.0}}),
         expect(false, 24.0, 30.0, {}, "partial file"), ""},
        {"the kept streams are recorded as twice as long", output({{Kind::Video, 5.0}}), expect(false, 5.0, 10.0, 10.02),
         "the source's streams are recorded as 10.0 s long, but the output holds 5.0 s"},
        {"recorded lengths within the tolerance", output({{Kind::Video, 9.6}}), expect(false, 9.6, 10.0, 10.02), ""},
        {"an MP3 of a sound that starts 1 s late: shorter than the written end", output({{Kind::Audio, 6.1}}),
         mp3(7.0, 7.0, 7.0), ""},
        {"an MP3 longer than was written", output({{Kind::Audio, 8.0}}), mp3(7.0, 7.0, 7.0), ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // outputContentFault returns an empty text when the output is kept.
        const QString fault = outputContentFault(row.output, row.expected);
        if (*row.fault == '\0')
            EXPECT_EQ(fault, QString());
        else
            EXPECT_TRUE(fault.contains(QString::fromUtf8(row.fault))) << fault.toStdString();
    }
}

// fitStem cuts the stem so that stem plus tail fits kMaxFileNameLength bytes of UTF-8, and it
// never splits a character.
TEST(OutputFiles, NamesGiveWayAWholeCharacterAtATime)
{
    // One character, four bytes in UTF-8 and two UTF-16 units.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");  // 4 bytes, a surrogate pair
    struct Row {
        QString stem;
        QString tail;
        QString fitted;
    };
    // "_QUBLO.mp4" is 10 bytes, so 245 ASCII letters fill the 255 allowed and a 246th is cut. The
    // CJK character is 3 bytes, and "_QUBLO (2).mp4" is 14 bytes. That leaves 241 bytes: 80 × 3 =
    // 240 fits, and 81 × 3 = 243 does not.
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
        const QString fitted = fitStem(row.stem, row.tail);
        EXPECT_EQ(fitted, row.fitted);
        // Each fitted name must fit the limit, not only match the expected stem.
        EXPECT_LE(fileNameLength(fitted + row.tail), kMaxFileNameLength);
        // Cutting between the two halves of a pair would leave a lone surrogate, which fails this
        // check.
        EXPECT_TRUE(QStringView(fitted).isValidUtf16());
    }

    // A temporary name keeps at most 100 bytes of the stem, never half a pair: "a" and 24 faces make
    // 97 bytes, and a 25th does not fit.
    QTemporaryDir dir;
    TemporaryOutput output;
    // The final name's stem is 1 + 60 × 4 = 241 bytes, far above the 100 a temporary name keeps.
    ASSERT_TRUE(output.create(dir.filePath("a" + emoji.repeated(60) + "_QUBLO.mp4")));
    const QString name = QFileInfo(output.path()).fileName();
    EXPECT_TRUE(QStringView(name).isValidUtf16()) << name.toStdString();
    EXPECT_TRUE(name.startsWith("." + QString("a") + emoji.repeated(24) + ".part-")) << name.toStdString();
}

TEST(OutputFiles, ABatchKeepsOnlyAnOutputThatIsWhole)
{
    // Stand-ins for FFmpeg that end in ways the real one does on a bad day; the file's row fails, the
    // older output stays as it was and no temporary file is left.
    QTemporaryDir base;
    const QByteArray ftyp = box("ftyp", "isom\0\0\2\0isomiso2");
    // An output with no moov box, which the check reports as "no index".
    const QString noIndex = writeFile(base.filePath("no-index.mp4"), ftyp + box("mdat", QByteArray(64, 'x')));
    // The mdat declares 1 MiB but holds 64 bytes, so it runs past the end of the file.
    const QString pastEnd = writeFile(base.filePath("past-end.mp4"),
                                      ftyp + box("moov", QByteArray(16, '\0')) + box("mdat", QByteArray(64, 'x'), 1 << 20));
    // How the log names the failure: FFmpeg's own, the output check's refusal, or the rename.
    const char* const ffmpegFailed = "FFmpeg failed on \"";
    const char* const checkRefused = "The output check refused the output of \"";
    const char* const notRenamed = "The output of \"";
    struct Row {
        const char* name;
        QByteArray script;  // the encode; `$out` is the file it writes, `$FINAL` the output's final name
        const char* failure;
        const char* logged;
    };
    const std::vector<Row> rows{
        {"a whole file, then a non-zero exit", "\"$ffmpeg\" \"$@\" >/dev/null 2>&1\nexit 255", ffmpegFailed,
         "(exit code 255)"},
        {"exit 0 without writing", "exit 0", checkRefused, "(FFmpeg exited 0): the output is empty"},
        {"exit 0 with an output without index", "cp " + test_support::shellQuoted(noIndex) + " \"$out\"; exit 0",
         checkRefused, "no index"},
        {"exit 0 with a box past the end", "cp " + test_support::shellQuoted(pastEnd) + " \"$out\"; exit 0",
         checkRefused, "a box runs past its end"},
        {"the final name taken by a folder while FFmpeg ran",
         "\"$ffmpeg\" \"$@\" >/dev/null 2>&1\nmkdir \"$FINAL\"; exit 0", notRenamed,
         "could not be renamed to its final name"},
        {"a whole file, then a write error reported before exit 0",
         "\"$ffmpeg\" \"$@\"\necho \"[mp4 @ 0x1] Error writing trailer of $out: No space left on device\" >&2; exit 0",
         ffmpegFailed, "reported an error writing the output"},
        {"a whole file whose length FFmpeg never reported",
         "\"$ffmpeg\" \"$@\" 2>&1 | tr '\\r' '\\n' | grep -v 'time=' >&2; exit 0", checkRefused,
         "FFmpeg reported no length for the output (the source lasts 1.0 s)"},
        {"a whole file shorter than FFmpeg reported writing",
         "\"$ffmpeg\" \"$@\"\necho \"frame=  225 fps=0.0 q=-1.0 Lsize=  99kB time=00:00:09.00 bitrate=1\" >&2; exit 0",
         checkRefused, "but FFmpeg reported writing 9.0 s"},
        {"thirty lines, then a failure",
         "i=0; while [ $i -lt 30 ]; do echo \"message line $i\"; i=$((i+1)); done; exit 1", ffmpegFailed,
         "message line 18"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder holding a copy of the clip, an output folder and the log,
        // so no row sees another's files.
        QTemporaryDir folder;
        const QString source = folder.filePath("clip.mp4");
        ASSERT_TRUE(QFile::copy(clip(), source));
        const QString out = folder.filePath("out");
        QDir().mkpath(out);
        // The name the runner gives the output of clip.mp4 in the output folder.
        const QString finalPath = QDir(out).filePath("clip_QUBLO.mp4");
        // The row's script runs with FINAL already set to the final path, so a script can take
        // that name before the runner renames to it.
        const QString ffmpeg = test_support::writeEncodeStandIn(
            folder.filePath("ffmpeg"), "FINAL=" + test_support::shellQuoted(finalPath) + "\n" + row.script);
        // The log is opened per row and closed once the batch has finished, before it is read
        // back.
        applog::open(folder.filePath("batch.log"));
        BatchRunner runner;
        std::optional<BatchOutcome> outcome;
        std::vector<bool> files;
        // Only finished sets the outcome, and waitUntil polls for it for up to 60000 ms.
        QObject::connect(&runner, &BatchRunner::finished, [&](BatchOutcome o, const QString&) { outcome = o; });
        QObject::connect(&runner, &BatchRunner::fileFinished,
                         [&](int, const QString&, const QString&, bool ok) { files.push_back(ok); });
        BatchJob job;
        job.ffmpegPath = ffmpeg;
        job.queue = {source};
        job.encoder = codecArguments(QStringLiteral("libx264"), 3);
        // The ultrafast preset keeps the rows that run the real FFmpeg short.
        job.encoder.presetCmd = {"-preset", "ultrafast"};
        BatchRunner::Hooks hooks;
        // The choices hook sends every output into the row's out folder.
        hooks.readChoices = [out] {
            FileChoices c;
            c.outputPath = out;
            return c;
        };
        ASSERT_TRUE(runner.start(job, hooks));
        ASSERT_TRUE(waitUntil([&] { return outcome.has_value(); }, 60000));
        applog::close();
        EXPECT_EQ(*outcome, BatchOutcome::FilesFailed);
        EXPECT_EQ(files, std::vector<bool>{false});
        EXPECT_TRUE(runner.writtenOutputs().isEmpty());
        const QStringList left = entries(out);
        // Only the folder made by the rename row may remain. The next check shows it is not a
        // file.
        EXPECT_TRUE(left.isEmpty() || left == QStringList{"clip_QUBLO.mp4"}) << left.join(", ").toStdString();
        EXPECT_FALSE(QFileInfo(finalPath).isFile());
        const QString log = QString::fromUtf8(readAll(folder.filePath("batch.log")));
        EXPECT_TRUE(log.contains(row.logged)) << log.toStdString();
        EXPECT_TRUE(log.contains(QString::fromUtf8(row.failure) + source + "\"")) << log.toStdString();
        // Only the FFmpeg and check prefixes are checked for absence. The rename prefix is not.
        for (const char* other : {ffmpegFailed, checkRefused}) {
            if (other != row.failure) {
                EXPECT_FALSE(log.contains(QString::fromUtf8(other))) << log.toStdString();
            }
        }
        // Only the thirty-line row checks how many of FFmpeg's lines the log kept.
        if (QString::fromLatin1(row.name).startsWith("thirty")) {
            for (int k = 18; k < 30; ++k)
                EXPECT_TRUE(log.contains(QStringLiteral("message line %1").arg(k))) << k;
            EXPECT_FALSE(log.contains("message line 17"));
        }
    }
}
