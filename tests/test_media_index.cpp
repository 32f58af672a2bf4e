// Reading what a finished output holds from its own headers: MP4, MOV and M4A files and MP3 files made
// by the real FFmpeg, checked against what FFmpeg's own reader (ffprobe) says of the same file, the
// same files cut short or spoilt, and hand-made index boxes that lie about their sizes and counts.
#include "engine/media_index.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <optional>
#include <ostream>
#include <utility>
#include <vector>

// Lets gtest print a QString in a failed expectation as quoted text, rather than as the bytes of
// the object.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

using test_support::readAll;
using test_support::writeFile;
namespace {

using Kind = MediaTrack::Kind;

// ffprobe's durations may differ from the header's by a rounding of the last packet. For MP3 they are
// the frames' count too, and one frame lasts 0.026 s or more.
constexpr double kTolerance = 0.05;
// Narrower than one MP3 frame (0.026 s or more), so a frame count that is off by even one frame
// fails the comparison.
constexpr double kMp3Tolerance = 0.005;

// Spells a kind the way ffprobe's codec_type field does, so a track's kind can be compared with
// the reference's first field; any kind other than Video or Audio becomes "other".
const char* kindName(Kind kind)
{
    return kind == Kind::Video ? "video" : kind == Kind::Audio ? "audio" : "other";
}

// Runs FFmpeg quietly, overwriting `path`, which always goes last as the output; a failed
// assertion here ends only this helper, so the caller goes on and then fails on the missing or
// wrong file.
void encode(const QStringList& args, const QString& path)
{
    // Starts at -1, which is not 0, so the assertion below fails unless a real exit code of 0 is
    // stored.
    int code = -1;
    const QString out = test_support::runFfmpeg(
        QStringList{"-hide_banner", "-loglevel", "error", "-y"} + args + QStringList{path}, &code);
    ASSERT_EQ(code, 0) << out.toStdString();
}

QStringList picture(double seconds)
{
    // A generated test picture of 160x120 at 25 frames a second; `seconds` becomes the source's
    // duration, so a 3 gives a 3 s clip.
    return {"-f", "lavfi", "-i", QStringLiteral("testsrc=size=160x120:rate=25:duration=%1").arg(seconds)};
}

QStringList sound(double seconds)
{
    // A generated 440 Hz tone lasting `seconds`.
    return {"-f", "lavfi", "-i", QStringLiteral("sine=frequency=440:duration=%1").arg(seconds)};
}

// The fastest H.264 preset, with 4:2:0 pixels so that common players can read the picture.
const QStringList kH264{"-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"};
const QStringList kAac{"-c:a", "aac"};

// The streams FFmpeg's own reader finds in `path`, in the file's order: their kinds and their
// durations, with their start times added where `withStart` (an MP4 track's delay; an MP3 stream's
// start is the encoder's priming that the reader skips, not a delay).
std::vector<std::pair<QString, double>> ffprobeStreams(const QString& path, bool withStart)
{
    // ffprobe is looked up on the PATH; where it is not found, the usual Linux location is tried.
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    QProcess process;
    // With nk=0 the keys stay in the output and p=0 drops the section name, so each stream gives
    // one line such as "codec_type=audio,start_time=1.000000,duration=3.000000".
    process.start(ffprobe.isEmpty() ? QStringLiteral("/usr/bin/ffprobe") : ffprobe,
                  {"-v", "error", "-show_entries", "stream=codec_type,start_time,duration", "-of", "csv=p=0:nk=0",
                   path});
    // The process's result is not checked: if ffprobe fails, the output is empty, no streams come
    // back, and the size assertions in expectSameAsFfprobe report it.
    process.waitForFinished(60000);
    std::vector<std::pair<QString, double>> streams;
    // The empty piece after the last newline holds no codec_type and is dropped by the check on
    // `kind`.
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        QString kind;
        double end = 0.0;
        for (const QByteArray& field : line.trimmed().split(',')) {
            const qsizetype equals = field.indexOf('=');
            const QByteArray key = field.left(equals);
            // A field without '=' gives an index of -1 and so the whole field as its key, which
            // matches nothing; the start time is added to the duration, so a 3 s sound delayed by
            // 1 s ends at 4.
            if (key == "codec_type")
                kind = QString::fromLatin1(field.mid(equals + 1));
            else if ((key == "start_time" && withStart) || key == "duration")
                end += field.mid(equals + 1).toDouble();  // "N/A" counts 0
        }
        if (!kind.isEmpty())
            streams.emplace_back(kind, end);
    }
    return streams;
}

// For each stream of `path`, in the file's order, how long its last kLastFrames packets last by
// FFmpeg's own reader.
std::vector<double> ffprobeLastFrames(const QString& path)
{
    // Same lookup of ffprobe as in ffprobeStreams.
    const QString ffprobe = QStandardPaths::findExecutable("ffprobe");
    QProcess process;
    // One line per packet, "stream_index,duration_time", in the order the packets lie in the file.
    process.start(ffprobe.isEmpty() ? QStringLiteral("/usr/bin/ffprobe") : ffprobe,
                  {"-v", "error", "-show_entries", "packet=stream_index,duration_time", "-of", "csv=p=0", path});
    process.waitForFinished(60000);
    std::vector<std::vector<double>> durations;
    for (const QByteArray& line : process.readAllStandardOutput().split('\n')) {
        const QList<QByteArray> fields = line.trimmed().split(',');
        // Skips blank lines and lines that do not carry both fields.
        if (fields.size() < 2 || fields[0].isEmpty())
            continue;
        // The list grows to reach the packet's stream index; a stream with no packets keeps an
        // empty list and sums to 0.
        const size_t stream = size_t(fields[0].toInt());
        if (durations.size() <= stream)
            durations.resize(stream + 1);
        durations[stream].push_back(fields[1].toDouble());
    }
    std::vector<double> last;
    for (const std::vector<double>& packets : durations) {
        double sum = 0.0;
        // Starts kLastFrames packets before the end, or at the first packet when the stream has
        // fewer, so a short stream sums all of its packets.
        for (size_t k = packets.size() > size_t(kLastFrames) ? packets.size() - kLastFrames : 0; k < packets.size(); ++k)
            sum += packets[k];
        last.push_back(sum);
    }
    return last;
}

// The index's tracks, or the fault, as one line for a failure message.
std::string described(const std::optional<MediaIndex>& index, const QString& fault)
{
    // Without an index only the fault text can be shown.
    if (!index)
        return "fault: " + fault.toStdString();
    std::string text;
    // std::to_string gives six decimals, so a 3 s video track reads "video 3.000000; ", the form
    // the fragmented-file check expects.
    for (const MediaTrack& track : index->tracks)
        text += std::string(kindName(track.kind)) + " " + std::to_string(track.duration) + "; ";
    return text;
}

// Checks the reader's tracks in `path` against ffprobe's streams of the same file.
void expectSameAsFfprobe(const QString& path, const std::vector<Kind>& kinds, double tolerance = kTolerance,
                         bool withStart = true)
{
    // A non-empty start, so the check that follows proves that a successful read clears the fault
    // text.
    QString fault = "not cleared";
    const std::optional<MediaIndex> index = readMediaIndex(path, &fault);
    ASSERT_TRUE(index) << fault.toStdString();
    EXPECT_EQ(fault, QString());
    const auto reference = ffprobeStreams(path, withStart);
    // The sizes are asserted before the loop, which indexes all three lists by the same position
    // and would run past a shorter list otherwise.
    ASSERT_EQ(index->tracks.size(), qsizetype(kinds.size())) << described(index, fault);
    ASSERT_EQ(reference.size(), kinds.size());
    const std::vector<double> lastFrames = ffprobeLastFrames(path);
    ASSERT_EQ(lastFrames.size(), kinds.size());
    double longest = 0.0;
    for (size_t i = 0; i < kinds.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(index->tracks[qsizetype(i)].kind, kinds[i]);
        EXPECT_EQ(reference[i].first, kindName(kinds[i]));
        // The reader's duration is set against ffprobe's end of the stream, start time included
        // where `withStart`.
        EXPECT_NEAR(index->tracks[qsizetype(i)].duration, reference[i].second, tolerance);
        // FFmpeg's reader may give a sound's last packet a whole frame's duration where the index
        // trims it (by up to one AAC frame, 23 ms).
        EXPECT_NEAR(index->tracks[qsizetype(i)].lastFrames, lastFrames[i], 0.025);
        // The longest end among ffprobe's streams is what the file's own duration must match.
        longest = std::max(longest, reference[i].second);
    }
    EXPECT_NEAR(index->duration(), longest, tolerance);
    // Whether the expected kinds include `kind`; hasVideo and hasAudio must agree with it.
    const auto has = [&](Kind kind) { return std::find(kinds.begin(), kinds.end(), kind) != kinds.end(); };
    EXPECT_EQ(index->hasVideo(), has(Kind::Video));
    EXPECT_EQ(index->hasAudio(), has(Kind::Audio));
}

// Expects the read refused, with `part` anywhere within the fault text.
void expectFault(const QString& path, const char* part)
{
    QString fault;
    const std::optional<MediaIndex> index = readMediaIndex(path, &fault);
    EXPECT_FALSE(index) << described(index, fault);
    EXPECT_TRUE(fault.contains(QLatin1String(part))) << fault.toStdString();
}

// A file that the reader must refuse, and (a part of) the fault it gives.
struct Refused {
    const char* name;
    QByteArray bytes;
    const char* fault;
};

// Writes each file into `dir` and expects it refused.
void expectRefused(const QTemporaryDir& dir, const std::vector<Refused>& files)
{
    for (const Refused& file : files) {
        SCOPED_TRACE(file.name);
        // Each file is written under its own name and read back from disk.
        expectFault(writeFile(dir.filePath(file.name), file.bytes), file.fault);
    }
}

// ---- hand-made MP4 boxes ----

QByteArray be32(quint32 value)
{
    // Most significant byte first, so 0x00010000 becomes 00 01 00 00.
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

// High word first, then low word: big-endian across all eight bytes.
QByteArray be64(quint64 value) { return be32(quint32(value >> 32)) + be32(quint32(value)); }

// The size counts the 8-byte header of size and four-letter type, so an empty body gives a box of
// size 8.
QByteArray box(const char* type, const QByteArray& body) { return be32(quint32(8 + body.size())) + type + body; }

QByteArray fullBox(const char* type, int version, const QByteArray& body)
{
    // One version byte and three zero flag bytes precede the body.
    return box(type, QByteArray(1, char(version)) + QByteArray(3, '\0') + body);
}

// 'mvhd' or 'mdhd' of version 0: creation and change times, time scale, duration, then the rest.
QByteArray times(const char* type, quint32 scale, quint32 duration)
{
    // Sixteen bytes of times, scale and duration plus 80 zero bytes give a body of 96 bytes and a
    // box of 108.
    return fullBox(type, 0, be32(0) + be32(0) + be32(scale) + be32(duration) + QByteArray(80, '\0'));
}

QByteArray handler(const char* kind)
{
    // A zero pre-defined field, the four-letter handler type, 12 reserved zero bytes, then a name
    // whose closing NUL is kept by the explicit length of 5.
    return fullBox("hdlr", 0, be32(0) + kind + QByteArray(12, '\0') + QByteArray("name\0", 5));
}

// Each entry is a segment length in the movie's time scale, a media start (-1, an empty edit, is
// cast to all ones) and a rate of 1.0 in 16.16 fixed point; `count` lets the stated entry count
// differ from the entries written.
QByteArray editList(const std::vector<std::pair<quint32, qint32>>& edits, std::optional<quint32> count = {})
{
    QByteArray entries;
    for (const auto& [segment, mediaTime] : edits)
        entries += be32(segment) + be32(quint32(mediaTime)) + be32(0x00010000);
    return box("edts", fullBox("elst", 0, be32(count ? *count : quint32(edits.size())) + entries));
}

QByteArray trak(const QByteArray& edts, const QByteArray& mdhd, const QByteArray& hdlr)
{
    // The track has no 'minf', so no sample table: its length can only come from 'mdhd' or the
    // edit list.
    return box("trak", fullBox("tkhd", 0, QByteArray(80, '\0')) + edts + box("mdia", mdhd + hdlr));
}

// A track whose sample table lists runs of (samples, duration each).
QByteArray trakWithSamples(const QByteArray& mdhd, const std::vector<std::pair<quint32, quint32>>& runs,
                           std::optional<quint32> count = {})
{
    // A pair per run: how many samples, then the duration of each in the media's time scale.
    QByteArray entries;
    for (const auto& [samples, duration] : runs)
        entries += be32(samples) + be32(duration);
    // Like the edit list, `count` lets the stated number of runs disagree with those written.
    const QByteArray stts = fullBox("stts", 0, be32(count ? *count : quint32(runs.size())) + entries);
    return box("trak", fullBox("tkhd", 0, QByteArray(80, '\0')) +
                           box("mdia", mdhd + handler("vide") + box("minf", box("stbl", stts))));
}

QByteArray movie(const QByteArray& moovBody)
{
    // An 'ftyp', then a small 'mdat', with 'moov' always written last, as an encode without
    // faststart lays out its file.
    return box("ftyp", "isom\0\0\2\0isomiso2") + box("mdat", QByteArray(64, 'x')) + box("moov", moovBody);
}

}  // namespace

TEST(MediaIndex, Mp4TracksAndLengthsAgreeWithFfmpegsOwnReader)
{
    QTemporaryDir dir;
    struct Row {
        const char* name;
        QStringList args;
        std::vector<Kind> kinds;
        // Left empty where the layout of the encode does not decide the check.
        std::optional<bool> editList;  // whether the file must hold one, where it matters
    };
    const std::vector<Row> rows{
        {"picture-and-sound.mp4", picture(3) + sound(3) + kH264 + kAac, {Kind::Video, Kind::Audio}, true},
        {"faststart.mp4", picture(3) + sound(3) + kH264 + kAac + QStringList{"-movflags", "+faststart"},
         {Kind::Video, Kind::Audio}, true},
        {"no-edit-list.mp4", picture(3) + sound(3) + kH264 + kAac + QStringList{"-use_editlist", "0"},
         {Kind::Video, Kind::Audio}, false},
        {"picture-only.mp4", picture(3) + kH264, {Kind::Video}, std::nullopt},
        {"sound-outlasts-picture.mp4", picture(3) + sound(5) + kH264 + kAac, {Kind::Video, Kind::Audio}, true},
        {"sound-delayed-1s.mp4", picture(3) + QStringList{"-itsoffset", "1"} + sound(3) + kH264 + kAac,
         {Kind::Video, Kind::Audio}, true},
        {"picture-delayed-1s.mp4", QStringList{"-itsoffset", "1"} + picture(3) + sound(3) + kH264 + kAac,
         {Kind::Video, Kind::Audio}, true},
        {"picture-and-sound.mov", picture(3) + sound(3) + kH264 + kAac, {Kind::Video, Kind::Audio}, true},
        {"sound-only.m4a", sound(2.5) + kAac, {Kind::Audio}, true},
        // Frames only where the picture changes: the last four 2, 4, 5 and 0.5 s long.
        {"frames-far-apart.mp4",
         QStringList{"-f", "lavfi", "-i", "testsrc=size=160x120:rate=2:duration=14", "-vf",
                     "select='eq(n,0)+eq(n,2)+eq(n,3)+eq(n,7)+eq(n,15)+eq(n,25)'", "-fps_mode", "vfr"} + kH264,
         {Kind::Video}, std::nullopt},
        {"picture-only.m4v", picture(2) + kH264, {Kind::Video}, std::nullopt},
        {"fragments-after-a-full-index.mp4",
         picture(3) + sound(3) + kH264 + kAac + QStringList{"-movflags", "frag_keyframe"},
         {Kind::Video, Kind::Audio}, std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        encode(row.args, path);
        // A plain byte search for "elst" anywhere in the file, not a walk through its boxes.
        if (row.editList) {
            EXPECT_EQ(readAll(path).contains("elst"), *row.editList);
        }
        expectSameAsFfprobe(path, row.kinds);
    }

    // The sound that outlasts the picture sets the file's length.
    const auto longer = readMediaIndex(dir.filePath("sound-outlasts-picture.mp4"), nullptr);
    // A null fault pointer is passed, so only the index is checked here.
    ASSERT_TRUE(longer);
    EXPECT_NEAR(longer->duration(), 5.0, kTolerance);
    EXPECT_NEAR(longer->tracks[0].duration, 3.0, kTolerance);
    // A delay before the sound (an empty edit) counts toward where it ends.
    const auto delayed = readMediaIndex(dir.filePath("sound-delayed-1s.mp4"), nullptr);
    ASSERT_TRUE(delayed);
    // Track 1 is the sound: its 1 s delay plus 3 s of media ends at 4 s.
    EXPECT_NEAR(delayed->tracks[1].duration, 4.0, kTolerance);

    // All samples in fragments: the kinds are known, the length is not read (0).
    const QString fragmented = dir.filePath("all-in-fragments.mp4");
    // With empty_moov the index holds the tracks but none of their samples, which all lie in
    // fragments after it.
    encode(picture(3) + sound(3) + kH264 + kAac + QStringList{"-movflags", "frag_keyframe+empty_moov"}, fragmented);
    QString fault;
    const auto index = readMediaIndex(fragmented, &fault);
    ASSERT_TRUE(index) << fault.toStdString();
    EXPECT_EQ(described(index, fault), "video 0.000000; audio 0.000000; ");

    // The same files cut short, their index cut or gone, and other names.
    const QByteArray whole = readAll(dir.filePath("picture-and-sound.mp4"));
    const QByteArray faststart = readAll(dir.filePath("faststart.mp4"));
    // Four bytes before the last "moov" is where that box's size field begins; the assertion makes
    // sure the index sits in the second half, so each cut below lands where its name says.
    const qsizetype moovAt = whole.lastIndexOf("moov") - 4;
    ASSERT_GT(moovAt, whole.size() / 2);
    // Half the file ends inside 'mdat'; moovAt + 5 stops within the 8-byte header of 'moov';
    // moovAt drops 'moov' entirely; the last two keep whole bytes but a name without a known
    // extension.
    expectRefused(dir, {
        {"half.mp4", whole.left(whole.size() / 2), "the output is cut short (a box runs past its end)"},
        {"half-faststart.mp4", faststart.left(faststart.size() / 2), "the output is cut short (a box runs past its end)"},
        {"inside-the-index.mp4", whole.left(moovAt + 200), "the output is cut short (a box runs past its end)"},
        {"inside-a-box-header.mp4", whole.left(moovAt + 5), "the output ends inside a box header"},
        {"no-index.mp4", whole.left(moovAt), "the output is incomplete (it has no index, 'moov')"},
        {"empty.mp4", QByteArray(), "the output is empty"},
        {"picture-and-sound.mkv", whole, "the output's format is not known"},
        {"no-extension", whole, "the output's format is not known"},
    });
    // No file is written for this name.
    expectFault(dir.filePath("missing.mp4"), "the output is missing");
}

TEST(MediaIndex, Mp3LengthAgreesWithFfmpegsOwnReaderAndDamageIsFound)
{
    QTemporaryDir dir;
    struct Row {
        const char* name;
        QStringList options;
        bool xing;
        bool tag;
    };
    const std::vector<Row> rows{
        {"xing-and-tag.mp3", {}, true, true},
        {"frames-only.mp3", {"-write_xing", "0", "-id3v2_version", "0"}, false, false},
        {"xing-no-tag.mp3", {"-id3v2_version", "0"}, true, false},
        {"tag-no-xing.mp3", {"-write_xing", "0"}, false, true},
        {"mono-22050.mp3", {"-ac", "1", "-ar", "22050", "-b:a", "32k"}, true, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const QString path = dir.filePath(row.name);
        // Every row encodes the same 2.5 s tone to MP3, differing only in the Info/Xing frame and
        // the ID3 tag.
        encode(sound(2.5) + QStringList{"-c:a", "libmp3lame"} + row.options, path);
        const QByteArray bytes = readAll(path);
        // An ID3v2 tag opens with "ID3".
        EXPECT_EQ(bytes.startsWith("ID3"), row.tag);
        // The Info or Xing header lies in the first frame, well within the first 4096 bytes.
        EXPECT_EQ(bytes.left(4096).contains("Info") || bytes.left(4096).contains("Xing"), row.xing);
        // Start times are left out here: an MP3 stream's start is the encoder's priming, not a
        // delay.
        expectSameAsFfprobe(path, {Kind::Audio}, kMp3Tolerance, false);
    }

    const QByteArray xing = readAll(dir.filePath("xing-and-tag.mp3"));
    const QByteArray frames = readAll(dir.filePath("frames-only.mp3"));
    // The Info frame of a 2.5 s encode before the frames of a 1.5 s one: cut short at a frame's end.
    const QByteArray info = readAll(dir.filePath("xing-no-tag.mp3"));
    // Both files hold the same frames, so cutting `frames` off the end of `info` leaves only its
    // Info frame.
    ASSERT_TRUE(info.endsWith(frames));
    const QString shorter = dir.filePath("shorter.mp3");
    encode(sound(1.5) + QStringList{"-c:a", "libmp3lame", "-write_xing", "0", "-id3v2_version", "0"}, shorter);
    // That Info frame announces the frames of 2.5 s, yet only the 1.5 s encode's frames follow.
    const QByteArray headerOfLonger = info.left(info.size() - frames.size()) + readAll(shorter);
    // The same file less its last frame, cut where that frame begins (as FFmpeg's reader places it).
    QProcess packets;
    // Asks ffprobe where each packet begins in the file.
    packets.start(QStandardPaths::findExecutable("ffprobe"),
                  {"-v", "error", "-show_entries", "packet=pos", "-of", "csv=p=0", dir.filePath("xing-no-tag.mp3")});
    ASSERT_TRUE(packets.waitForFinished(60000));
    std::vector<qint64> positions;
    for (const QByteArray& line : packets.readAllStandardOutput().split('\n')) {
        bool ok = false;
        // Commas are removed so that each line parses as a plain byte offset; a line that does not
        // parse is skipped.
        const qint64 pos = line.trimmed().replace(",", "").toLongLong(&ok);
        if (ok)
            positions.push_back(pos);
    }
    ASSERT_GT(positions.size(), 10u);
    // The bytes before the last packet's start: the file less its last frame, cut on a frame
    // boundary.
    const QByteArray lastFrameGone = info.left(positions.back());
    // With 100 packets, for example, the fault must read "it holds 99 of the 100 frames its header
    // announces".
    const QByteArray oneFewer = QStringLiteral("it holds %1 of the %2 frames its header announces")
                                    .arg(positions.size() - 1)
                                    .arg(positions.size())
                                    .toUtf8();
    QByteArray spoilt = frames;
    // Same-length replacement: the size stays, and 600 bytes in the middle become 'x', breaking
    // the frames there.
    spoilt.replace(spoilt.size() / 2, 600, QByteArray(600, 'x'));
    // A 32-byte APE tag block: the "APETAGEX" preamble, three little-endian 4-byte fields, then
    // flag and reserved bytes; byte 23 is the flag byte that marks header or footer.
    QByteArray apeTag = QByteArray("APETAGEX") + QByteArray::fromHex("d0070000") + QByteArray::fromHex("20000000") +
                        QByteArray::fromHex("00000000") + QByteArray(12, '\0');
    QByteArray apeHeader = apeTag;
    // Both copies say the tag has a header; this one says it is that header.
    apeHeader[23] = char(0xA0);  // has a header; this is it
    apeTag[23] = char(0x80);     // has a header; this is the footer
    // An ID3v1 tag is always 128 bytes: "TAG" and 125 more.
    const QByteArray id3v1 = "TAG" + QByteArray(125, ' ');
    // The Info header without its byte count: every frame is read, the Info frame not counted.
    QByteArray noByteCount = xing;
    // The "Info" in the first frame marks the header that follows; its absence fails the
    // assertion.
    const qsizetype infoAt = noByteCount.indexOf("Info");
    ASSERT_GT(infoAt, 0);
    // Clears the bit of value 2 in the last of the four flag bytes after "Info", so the header no
    // longer claims a byte count.
    noByteCount[infoAt + 7] = char(noByteCount[infoAt + 7] & ~2);

    // Tags that may close a file: the length stays the frames'.
    const double length = readMediaIndex(dir.filePath("frames-only.mp3"), nullptr).value_or(MediaIndex{}).duration();
    // value_or lets a refused file give an empty index and fail this check instead of crashing on
    // the read.
    EXPECT_NEAR(length, 2.5, 0.1);
    // The ID3v2 headers state a synchsafe size of 6 bytes; the padded one adds 300 zero bytes past
    // that size, and the one with flag 0x10 carries a 10-byte "3DI" footer after its 6 bytes.
    const std::vector<std::pair<const char*, QByteArray>> closings{
        {"id3v1.mp3", frames + id3v1},
        {"ape.mp3", frames + apeHeader + apeTag},
        {"ape-and-id3v1.mp3", frames + apeHeader + apeTag + id3v1},
        {"xing-with-id3v1.mp3", xing + id3v1},
        {"xing-without-byte-count.mp3", noByteCount},
        // A tagger's zero bytes after the tag's stated size, before the first frame.
        {"tag-padded-with-zeros.mp3", QByteArray("ID3\4\0\0\0\0\0\x06", 10) + QByteArray(6 + 300, '\0') + frames},
        {"tag-with-footer.mp3", QByteArray("ID3\4\0\x10\0\0\0\x06", 10) + QByteArray(6, '\0') +
                                    QByteArray("3DI\4\0\x10\0\0\0\x06", 10) + frames},
    };
    // Every closing must be read with the same length as the bare frames.
    for (const auto& [name, bytes] : closings) {
        SCOPED_TRACE(name);
        QString fault;
        const auto index = readMediaIndex(writeFile(dir.filePath(name), bytes), &fault);
        ASSERT_TRUE(index) << fault.toStdString();
        EXPECT_NEAR(index->duration(), length, kMp3Tolerance);
        EXPECT_TRUE(index->hasAudio());
        EXPECT_FALSE(index->hasVideo());
    }

    // A synchsafe size of 7F 7F states 127 * 128 + 127 = 16383 bytes, far past the 64 that follow;
    // the tag-only file's 16 bytes are all its tag, so no frame is left.
    expectRefused(dir, {
        {"half-xing.mp3", xing.left(xing.size() / 2), "the output is cut short"},
        {"half-frames.mp3", frames.left(frames.size() / 2), "the output is cut short"},
        {"fewer-frames-than-announced.mp3", headerOfLonger, "frames its header announces)"},
        {"one-frame-fewer-than-announced.mp3", lastFrameGone, oneFewer.constData()},
        {"last-byte-gone.mp3", frames.left(frames.size() - 1), "the output is cut short (a frame runs past its end)"},
        {"garbage-inside.mp3", spoilt, "the output is cut short (it holds no MP3 frame at byte"},
        {"garbage-after.mp3", frames + "some text that is not a tag", "the output is cut short (it holds no MP3 frame"},
        {"text.mp3", "this is a text file, not sound\n", "the output does not begin like an MP3 file"},
        {"tag-then-text.mp3", QByteArray("ID3\4\0\0\0\0\0\0", 10) + "not a frame at all",
         "the output does not begin like an MP3 file"},
        {"tag-only.mp3", QByteArray("ID3\4\0\0\0\0\0\x10", 10) + QByteArray(16, '\0'), "the output holds no sound"},
        {"tag-past-the-end.mp3", QByteArray("ID3\4\0\0\0\0\x7F\x7F", 10) + QByteArray(64, '\0'),
         "the output is cut short (a tag runs past its end)"},
        {"zeros.mp3", QByteArray(4096, '\0'), "the output does not begin like an MP3 file"},
    });
}

TEST(MediaIndex, HandMadeIndexesThatLieAboutSizesAndCountsAreFaultsNotCrashes)
{
    QTemporaryDir dir;
    // 3500 in a scale of 1000: the movie lasts 3.5 s.
    const QByteArray mvhd = times("mvhd", 1000, 3500);
    // 270000 in a scale of 90000: the media lasts 3 s.
    const QByteArray mdhd = times("mdhd", 90000, 270000);
    const QByteArray vide = handler("vide");
    // Segments are in the movie's scale of 1000: 500 empty, then 3000 of media from its start,
    // ending at 3.5 s.
    const QByteArray edits = editList({{500, -1}, {3000, 0}});  // a half-second delay, then 3 s
    // Version 1 widens the times and the duration to 64 bits; 96000 at 48000 a second is 2 s,
    // followed by the four closing bytes.
    QByteArray mdhdV1 = fullBox("mdhd", 1, be64(0) + be64(0) + be32(48000) + be64(96000) + be32(0));
    // One version 1 entry: 1500 in the movie's scale of 1000 plays 1.5 s, beginning at media time
    // 1024.
    QByteArray elstV1 =
        box("edts", fullBox("elst", 1, be32(1) + be64(1500) + be64(1024) + be32(0x00010000)));
    QByteArray manyTracks;
    // 1025 empty track boxes; the reader must refuse them with "too many tracks".
    for (int i = 0; i < 1025; ++i)
        manyTracks += box("trak", {});

    struct Row {
        const char* name;
        QByteArray bytes;
        // Tested by its first character: an empty text means the file must be read.
        const char* fault;       // empty: read
        double duration = 0.0;   // where read
        double lastFrames = 0.0;
    };
    // In the sample table the last four samples are 1500, 1500, 9000 and 3000, so 15000 / 90000 s;
    // a run of 0 samples adds none; 2 * 4500 gives 0.1. A size of 0 runs a box to the end of its
    // container, and a size of 1 puts a 64-bit size after the type, which must cover the 16-byte
    // header.
    const std::vector<Row> rows{
        {"elst with a delay", movie(mvhd + trak(edits, mdhd, vide)), "", 3.5},
        {"no elst: the media's own length", movie(mvhd + trak({}, mdhd, vide)), "", 3.0},
        {"version 1 headers", movie(mvhd + trak(elstV1, mdhdV1, handler("soun"))), "", 1.5},
        {"version 1 mdhd, no elst", movie(mvhd + trak({}, mdhdV1, handler("soun"))), "", 2.0},
        {"index in a last box of size 0",
         box("ftyp", "isom") + be32(0) + "moov" + mvhd + trak({}, mdhd, vide), "", 3.0},
        // A duration of all ones says that the length is not known: the track holds nothing known.
        {"an mdhd duration of all ones", movie(mvhd + trak({}, times("mdhd", 90000, 0xFFFFFFFFu), vide)), "", 0.0},
        {"a version 1 mdhd duration of all ones",
         movie(mvhd + trak({}, fullBox("mdhd", 1, be64(0) + be64(0) + be32(48000) + be64(~0ull) + be32(0)), vide)), "",
         0.0},
        {"an mdhd duration of all ones, played by its edit list",
         movie(mvhd + trak(edits, times("mdhd", 90000, 0xFFFFFFFFu), vide)), "", 3.5},
        // The last four samples: two of 1500, one of 9000 and one of the 3000 before them (90 kHz).
        {"a sample table", movie(mvhd + trakWithSamples(mdhd, {{10, 3000}, {1, 9000}, {0, 90000}, {2, 1500}})), "", 3.0,
         15000.0 / 90000},
        {"a sample table of fewer than four samples", movie(mvhd + trakWithSamples(mdhd, {{2, 4500}})), "", 3.0, 0.1},
        {"a sample table's count of 2^31", movie(mvhd + trakWithSamples(mdhd, {{2, 1500}}, 0x80000000u)),
         "a sample table runs past its box"},
        {"a stated length in 'mehd' for fragments",
         movie(mvhd + trak({}, times("mdhd", 90000, 0), vide) + box("mvex", fullBox("mehd", 0, be32(4200)))), "",
         4.2},
        {"a track box of size 0 runs to the index's end", movie(mvhd + be32(0) + "trak"), "'mdhd'"},
        {"a first box of size 0 swallows the index", movie(be32(0) + "free" + mvhd + trak({}, mdhd, vide)),
         "no 'mvhd'"},
        {"a box of size 4", movie(mvhd + be32(4) + "trak" + trak({}, mdhd, vide)), "a box is shorter than its header"},
        {"a box of size 1 and a huge 64-bit size", movie(mvhd + be32(1) + "trak" + be64(~0ull >> 1)),
         "a box runs past its end"},
        {"a box of size 1 and a 64-bit size below its header", movie(mvhd + be32(1) + "trak" + be64(12)),
         "a box is shorter than its header"},
        {"a box larger than its parent", movie(mvhd + be32(0x7FFFFFF0) + "trak" + QByteArray(32, '\0')),
         "a box runs past its end"},
        {"a top-level box larger than the file", movie(mvhd).append(be32(0xFFFFFFFF) + "free"),
         "the output is cut short (a box runs past its end)"},
        {"an elst count of 2^31", movie(mvhd + trak(editList({{3000, 0}}, 0x80000000u), mdhd, vide)),
         "an edit list runs past its box"},
        {"an elst count of 2^32 - 1", movie(mvhd + trak(editList({}, 0xFFFFFFFFu), mdhd, vide)),
         "an edit list runs past its box"},
        {"an mdhd time scale of 0", movie(mvhd + trak({}, times("mdhd", 0, 270000), vide)), "a time scale of 0"},
        {"an mvhd time scale of 0", movie(times("mvhd", 0, 0) + trak(edits, mdhd, vide)), "a time scale of 0"},
        {"an mvhd of version 7", movie(fullBox("mvhd", 7, QByteArray(96, '\0')) + trak({}, mdhd, vide)),
         "unknown version"},
        {"an mdhd cut to 10 bytes", movie(mvhd + trak({}, fullBox("mdhd", 0, QByteArray(6, '\0')), vide)),
         "too short"},
        {"a track with no handler", movie(mvhd + trak({}, mdhd, {})), "no 'hdlr'"},
        {"an hdlr cut before its handler type", movie(mvhd + trak({}, mdhd, fullBox("hdlr", 0, be32(0)))),
         "a box is too short"},
        {"an elst cut before its count", movie(mvhd + trak(box("edts", fullBox("elst", 0, {})), mdhd, vide)),
         "a box is too short"},
        {"more tracks than any encode writes", movie(mvhd + manyTracks), "too many tracks"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // Every row writes to the same file name, each file replacing the one before it.
        const QString path = writeFile(dir.filePath("hand-made.mp4"), row.bytes);
        QString fault;
        const std::optional<MediaIndex> index = readMediaIndex(path, &fault);
        if (*row.fault == '\0') {
            ASSERT_TRUE(index) << fault.toStdString();
            // Each readable hand-made file holds exactly one track.
            ASSERT_EQ(index->tracks.size(), 1);
            // The hand-made values are exact, so almost no tolerance is allowed.
            EXPECT_NEAR(index->tracks[0].duration, row.duration, 1e-9);
            EXPECT_NEAR(index->tracks[0].lastFrames, row.lastFrames, 1e-9);
        } else {
            EXPECT_FALSE(index) << described(index, fault);
            EXPECT_TRUE(fault.contains(QLatin1String(row.fault))) << fault.toStdString();
        }
    }
}
