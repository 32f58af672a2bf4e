// The FFmpeg command for one file: encoder arguments per family and level, the argument lists,
// the output's name and folder, and real encodes of built commands.
#include "engine/encode_command.h"
#include "engine/probe.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <string>
#include <vector>

namespace {

// The filter argument chosen for a limit. Its text is the code's own: what it does to a picture is
// checked by real encodes (EncodeCommandRun below and the source-size table of the batch tests).
QStringList filter(int limit)
{
    // Tests build their expected lists from the same videoFilter text as the code, so they check
    // where the filter sits and when it appears, not what it says. A limit of 0 still yields a
    // "-vf" pair, as the first case of ArgumentListsByCase expects.
    return {QStringLiteral("-vf"), videoFilter(limit)};
}

// Splits on single spaces and drops empty parts, so "-preset p4" becomes two arguments and a
// doubled space adds no empty argument.
QStringList split(const char* words)
{
    return QString::fromUtf8(words).split(QLatin1Char(' '), Qt::SkipEmptyParts);
}

}  // namespace

// Each row ties an encoder name and level to its quality flag, number and preset. For x264 the
// levels 0..3 give crf 18, 24, 30 and 38, while nvenc gives cq 20 at level 0 and 34 at level 2.
TEST(EncoderArguments, FamiliesAndLevels)
{
    struct Case {
        const char* encoder;  // the FFmpeg name
        int level;
        // The quality option's name; value is its number, and preset is space-separated text split
        // into the expected presetCmd list.
        const char* flag;
        int value;
        const char* preset;
    };
    const std::vector<Case> cases{
        {"h264_nvenc", 2, "-cq", 34, "-preset p4"},
        {"h264_nvenc", 0, "-cq", 20, "-preset p4"},
        {"h264_amf", 1, "-qp_i", 27, "-quality balanced"},
        {"h264_qsv", 3, "-global_quality", 40, "-preset medium"},
        {"libx264", 0, "-crf", 18, "-preset medium"},
        {"libx264", 1, "-crf", 24, "-preset medium"},
        {"libx264", 2, "-crf", 30, "-preset medium"},
        {"libx264", 3, "-crf", 38, "-preset medium"},
        // An encoder of no known family keeps its name, with the x264 family's arguments.
        {"my_encoder", 1, "-crf", 24, "-preset medium"},
        // A level outside 0..3 is taken as the nearest level.
        {"libx264", 7, "-crf", 38, "-preset medium"},
        {"libx264", -1, "-crf", 18, "-preset medium"},
    };
    for (const Case& c : cases) {
        const EncoderArguments args = codecArguments(QString::fromUtf8(c.encoder), c.level);
        // Labels any failure inside this loop with the encoder and level, since all cases share
        // one test.
        SCOPED_TRACE(std::string(c.encoder) + " level " + std::to_string(c.level));
        // The name passes through unchanged, even for the unknown "my_encoder".
        EXPECT_EQ(args.codecName, QLatin1String(c.encoder));
        EXPECT_EQ(args.vFlag, QLatin1String(c.flag));
        EXPECT_EQ(args.vVal, c.value);
        EXPECT_EQ(args.presetCmd, split(c.preset));
    }
}

// Compares whole argument lists, so order matters. The order is program, "-y", "-i", source,
// stream maps, filter, codec, "-fps_mode vfr", sound arguments, then the output last.
TEST(EncodeCommand, ArgumentListsByCase)
{
    QTemporaryDir dir;
    // The space in the name checks that a path stays one argument and is never split.
    const QString source = dir.filePath(QStringLiteral("my clip.mov"));
    const QString out = dir.filePath(QStringLiteral("my clip_QUBLO.mp4"));
    // Sound-only output swaps .mp4 for .mp3; with no suffix set, "_QUBLO" is added to the base
    // name.
    const QString outMp3 = dir.filePath(QStringLiteral("my clip_QUBLO.mp3"));

    struct Case {
        const char* name;
        const char* encoder;
        int level;
        SoundMode sound;
        int res;  // the resolution limit, 0 for none
        QStringList expectedMiddle;  // between "-i source" and the output
        QString expectedOutput;
    };
    // The sound arguments when sound is kept: AAC, two channels, 128k.
    const QStringList aac = split("-c:a aac -ac 2 -b:a 128k");
    // The first picture that is not a cover and the first sound, each where the source has one; each
    // frame keeps its own time.
    const QStringList both = split("-map 0:V:0? -map 0:a:0?");
    const QStringList vfr = split("-fps_mode vfr");
    // In the sound-only case, the nvenc encoder and the 1280 limit leave no trace. There is no
    // filter and no video codec, only "-vn" with libmp3lame "-q:a 2".
    const std::vector<Case> cases{
        {"x264 original with sound", "libx264", 0, SoundMode::Kept, 0,
         both + filter(0) + split("-c:v libx264 -crf 18 -preset medium") + vfr + aac, out},
        {"nvenc 1280 with sound", "h264_nvenc", 2, SoundMode::Kept, 1280,
         both + filter(1280) + split("-c:v h264_nvenc -cq 34 -preset p4") + vfr + aac, out},
        {"qsv no limit muted", "h264_qsv", 3, SoundMode::Mute, 0,
         both + filter(0) + split("-c:v h264_qsv -global_quality 40 -preset medium") + vfr + split("-an"), out},
        {"amf 854", "h264_amf", 1, SoundMode::Kept, 854,
         both + filter(854) + split("-c:v h264_amf -qp_i 27 -quality balanced") + vfr + aac, out},
        {"x264 1920 muted", "libx264", 2, SoundMode::Mute, 1920,
         both + filter(1920) + split("-c:v libx264 -crf 30 -preset medium") + vfr + split("-an"), out},
        {"audio only ignores limit and encoder", "h264_nvenc", 0, SoundMode::AudioOnly, 1280,
         both + split("-vn -c:a libmp3lame -q:a 2"), outMp3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EncodeRequest request;
        // The program path is copied as the first element exactly as given; nothing here runs or
        // checks it.
        request.ffmpegPath = QStringLiteral("/opt/ff/ffmpeg");
        request.inputPath = source;
        request.encoder = codecArguments(QString::fromUtf8(c.encoder), c.level);
        request.choices.sound = c.sound;
        request.choices.resChoice = c.res;
        const EncodeCommand cmd = buildEncodeCommand(request);
        const QStringList expected = QStringList{QStringLiteral("/opt/ff/ffmpeg"), QStringLiteral("-y"),
                                                 QStringLiteral("-i"), source}
            + c.expectedMiddle + QStringList{c.expectedOutput};
        EXPECT_EQ(cmd.command, expected);
        EXPECT_EQ(cmd.outputFile, c.expectedOutput);
    }
}

// Each sound mode keeps its own streams. Sound only keeps the sound and has no picture to limit: its
// command is the same whatever the limit.
TEST(FileChoices, EachSoundModeKeepsItsStreamsAndSoundOnlyIgnoresTheLimit)
{
    // The streams keptStreams is expected to report for each mode.
    struct Case {
        SoundMode sound;
        bool picture;
        bool soundKept;
    };
    const std::vector<Case> cases{
        {SoundMode::Kept, true, true},
        {SoundMode::Mute, true, false},
        {SoundMode::AudioOnly, false, true},
    };
    for (const Case& c : cases) {
        std::optional<QStringList> unlimited;  // the command without a limit
        // The limits start at 0, so the first pass stores the unlimited command that later passes
        // are compared with.
        for (int res : {0, 854, 1920}) {
            SCOPED_TRACE("mode " + std::to_string(int(c.sound)) + ", limit " + std::to_string(res));
            EncodeRequest request;
            request.ffmpegPath = QStringLiteral("ffmpeg");
            request.inputPath = QStringLiteral("/v/clip.mp4");
            request.encoder = codecArguments(QStringLiteral("libx264"), 2);
            // Aggregate order is suffix, output folder, sound mode, resolution limit.
            request.choices = FileChoices{QStringLiteral("_s"), QStringLiteral("/out"), c.sound, res};
            const KeptStreams kept = keptStreams(request.choices);
            EXPECT_EQ(kept.picture, c.picture);
            EXPECT_EQ(kept.sound, c.soundKept);

            const QStringList command = buildEncodeCommand(request).command;
            // "-vn" appears exactly when the picture is dropped, and "-an" exactly when the sound
            // is dropped.
            EXPECT_EQ(command.contains(QStringLiteral("-vn")), !c.picture);
            EXPECT_EQ(command.contains(QStringLiteral("-an")), !c.soundKept);
            // The filter's text appears only when a picture is kept. For sound only, even
            // filter(0) must be absent.
            EXPECT_EQ(command.join(QLatin1Char(' ')).contains(filter(res).join(QLatin1Char(' '))), c.picture);
            if (!unlimited)
                unlimited = command;
            // With a picture kept, a nonzero limit must change the command; for example Kept at
            // 854 carries filter(854) instead of filter(0). Without a picture, every limit gives
            // the same list.
            EXPECT_EQ(command == *unlimited, !c.picture || res == 0);
        }
    }
}

// Derives output names from the source name, suffix, sound mode and folder choice, and picks
// another name when the default would point at the source.
TEST(EncodeCommand, OutputNames)
{
    QTemporaryDir dir;
    const QString chosen = dir.filePath(QStringLiteral("chosen"));
    // Only "chosen" exists as a folder; "deleted" is never created and "plain.txt" is a regular
    // file, so both must fall back to the source's folder.
    ASSERT_TRUE(QDir().mkpath(chosen));
    const QString deleted = dir.filePath(QStringLiteral("deleted"));
    const QString aFile = dir.filePath(QStringLiteral("plain.txt"));
    {
        // The inner block closes both files before the link is made; "linked.mkv" is the source
        // that the link below points at.
        QFile f(aFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        QFile source(dir.filePath(QStringLiteral("linked.mkv")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
    }
    // Places a symbolic link named like linked.mkv's default output, pointing back at the source,
    // in the chosen folder.
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("linked.mkv")), QDir(chosen).filePath(QStringLiteral("linked_QUBLO.mp4"))));

    struct Case {
        const char* file;
        const char* suffix;
        std::optional<QString> outputFolder;
        SoundMode sound;
        QString expected;
    };
    // Only the last extension is removed ("my.holiday.mov" becomes "my.holiday"), and a name
    // beginning with a dot keeps it (".hidden"). An empty suffix becomes "_QUBLO", while a single
    // space is kept as given.
    const std::vector<Case> cases{
        {"movie.mp4", "", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral("movie_QUBLO.mp4"))},
        {"movie.mp4", " ", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral("movie .mp4"))},
        {"movie.mp4", "_small", std::nullopt, SoundMode::AudioOnly, dir.filePath(QStringLiteral("movie_small.mp3"))},
        {"my.holiday.mov", "_s", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral("my.holiday_s.mp4"))},
        {".hidden", "_s", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral(".hidden_s.mp4"))},
        {"..clip.avi", "_s", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral("..clip_s.mp4"))},
        {"noext", "_s", std::nullopt, SoundMode::Kept, dir.filePath(QStringLiteral("noext_s.mp4"))},
        {"movie.mkv", "", chosen, SoundMode::Kept, QDir(chosen).filePath(QStringLiteral("movie_QUBLO.mp4"))},
        {"movie.mkv", "", QString(), SoundMode::Kept, dir.filePath(QStringLiteral("movie_QUBLO.mp4"))},
        {"movie.mkv", "", deleted, SoundMode::Kept, dir.filePath(QStringLiteral("movie_QUBLO.mp4"))},
        {"movie.mkv", "", aFile, SoundMode::Kept, dir.filePath(QStringLiteral("movie_QUBLO.mp4"))},
        // In the chosen folder the output's name is a link to the source itself: another name is chosen.
        {"linked.mkv", "", chosen, SoundMode::Kept, QDir(chosen).filePath(QStringLiteral("linked_QUBLO (2).mp4"))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + " '" + c.suffix + "'");
        EncodeRequest request;
        request.ffmpegPath = QStringLiteral("ffmpeg");
        request.inputPath = dir.filePath(QString::fromUtf8(c.file));
        request.encoder = codecArguments(QStringLiteral("libx264"), 2);
        request.choices.suffix = QString::fromUtf8(c.suffix);
        request.choices.outputPath = c.outputFolder;
        request.choices.sound = c.sound;
        const EncodeCommand cmd = buildEncodeCommand(request);
        EXPECT_EQ(cmd.outputFile, c.expected);
        // The output path is also the command's final argument.
        EXPECT_EQ(cmd.command.last(), c.expected);
    }
}

// Moves the output to a numbered name when the default name is a symbolic or hard link to the
// source, or when the caller reserves it.
TEST(EncodeCommand, NeverWritesOverItsSource)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("x.mp4"));
    {
        QFile f(source);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Content is written so the source is a real, non-empty file that a hard link can share.
        f.write("source");
    }
    EncodeRequest request;
    request.ffmpegPath = QStringLiteral("ffmpeg");
    request.inputPath = source;
    request.encoder = codecArguments(QStringLiteral("libx264"), 2);

    // The output's name is a symbolic link to the source, then a hard link: writing there would
    // destroy the source.
    const QString output = dir.filePath(QStringLiteral("x_QUBLO.mp4"));
    ASSERT_TRUE(QFile::link(source, output));
    // The symbolic link makes the default name unusable, so numbering starts at "(2)".
    EXPECT_EQ(buildEncodeCommand(request).outputFile, dir.filePath(QStringLiteral("x_QUBLO (2).mp4")));
    ASSERT_TRUE(QFile::remove(output));
    // A POSIX hard link, which returns 0 on success; the two names then share one file, with no
    // link for the path to resolve.
    ASSERT_EQ(::link(QFile::encodeName(source).constData(), QFile::encodeName(output).constData()), 0);
    EXPECT_EQ(buildEncodeCommand(request).outputFile, dir.filePath(QStringLiteral("x_QUBLO (2).mp4")));
    ASSERT_TRUE(QFile::remove(output));
    // Once the link is removed, the default name is free and is used again.
    EXPECT_EQ(buildEncodeCommand(request).outputFile, output);

    // Names the caller reserves (other queued files, earlier outputs of the batch) are passed over too.
    request.outputTaken = [&](const QString& path) {
        return path == output || path == dir.filePath(QStringLiteral("x_QUBLO (2).mp4"));
    };
    EXPECT_EQ(buildEncodeCommand(request).outputFile, dir.filePath(QStringLiteral("x_QUBLO (3).mp4")));
}

// Numbering starts at "(2)" and counts past taken names ("a.mp4" and "a (2).mp4" taken give "a
// (3).mp4"). The number goes before the last extension only. A leading dot or a dot in the folder
// name is not an extension, so "/d.x/noext" becomes "noext (2)".
TEST(EncodeCommand, DistinctOutputPath)
{
    const QStringList taken{QStringLiteral("/d/a.mp4"), QStringLiteral("/d/a (2).mp4"), QStringLiteral("/d/.hidden"),
                            QStringLiteral("/d.x/noext"), QStringLiteral("/d/b.c.mp3")};
    const auto isTaken = [&](const QString& p) { return taken.contains(p); };
    const std::vector<std::pair<const char*, const char*>> cases{
        {"/d/free.mp4", "/d/free.mp4"},
        {"/d/a.mp4", "/d/a (3).mp4"},
        {"/d/.hidden", "/d/.hidden (2)"},
        {"/d.x/noext", "/d.x/noext (2)"},
        {"/d/b.c.mp3", "/d/b.c (2).mp3"},
    };
    for (const auto& [candidate, expected] : cases)
        EXPECT_EQ(distinctOutputPath(QString::fromUtf8(candidate), isTaken), QString::fromUtf8(expected)) << candidate;
}

// Any "/" or "\" in the suffix makes it invalid, and buildEncodeCommand throws InvalidSuffix.
// Dots, a leading dash and a lone space are allowed.
TEST(EncodeCommand, SuffixWithPathSeparatorIsRefused)
{
    EncodeRequest request;
    request.ffmpegPath = QStringLiteral("ffmpeg");
    request.inputPath = QStringLiteral("/tmp/a.mp4");
    for (const char* suffix : {"/x", "..\\up", "a/b", "\\"}) {
        request.choices.suffix = QString::fromUtf8(suffix);
        EXPECT_FALSE(suffixIsValid(request.choices.suffix)) << suffix;
        EXPECT_THROW(buildEncodeCommand(request), InvalidSuffix) << suffix;
    }
    for (const char* suffix : {"", " ", "_small", "..", "-x", ".v2"})
        EXPECT_TRUE(suffixIsValid(QString::fromUtf8(suffix))) << suffix;
}

// A relative input whose name begins with "-" must reach FFmpeg as an absolute path, so FFmpeg
// cannot read it as an option.
TEST(EncodeCommand, PathsReachFfmpegAbsolute)
{
    QTemporaryDir dir;
    // A name beginning with "-", given relative to the working folder.
    const QString absolute = dir.filePath(QStringLiteral("-dash.mp4"));
    EncodeRequest request;
    request.ffmpegPath = QStringLiteral("ffmpeg");
    request.inputPath = QDir::current().relativeFilePath(absolute);
    request.encoder = codecArguments(QStringLiteral("libx264"), 2);
    ASSERT_FALSE(QFileInfo(request.inputPath).isAbsolute());
    const EncodeCommand cmd = buildEncodeCommand(request);
    // Index 3 is the input, after the program, "-y" and "-i"; it now starts with the folder path
    // rather than "-dash".
    EXPECT_EQ(cmd.command.at(3), absolute);
    EXPECT_EQ(cmd.outputFile, dir.filePath(QStringLiteral("-dash_QUBLO.mp4")));
    // Neither the input nor the output appears in bare form anywhere in the list.
    for (const QString& arg : cmd.command)
        EXPECT_FALSE(arg.startsWith(QLatin1String("-dash"))) << arg.toStdString();

    // The command says where its input and output stand: the batch writes elsewhere by asking it, and
    // an input named like the output is left as it is.
    EXPECT_EQ(cmd.inputPath, absolute);
    const QString elsewhere = dir.filePath(QStringLiteral(".-dash_QUBLO.part-00000000.mp4"));
    // argumentsWritingTo returns the list without the program, with the single output argument
    // replaced by the given path.
    QStringList expected = cmd.command.mid(1);
    ASSERT_EQ(expected.count(cmd.outputFile), 1);
    expected.replace(expected.indexOf(cmd.outputFile), elsewhere);
    EXPECT_EQ(cmd.argumentsWritingTo(elsewhere), expected);
    // The input is now named the way a default output would be, and no name is reserved.
    request.inputPath = dir.filePath(QStringLiteral("-dash_QUBLO.mp4"));
    request.outputTaken = [](const QString&) { return false; };
    const EncodeCommand named = buildEncodeCommand(request);
    const QStringList writing = named.argumentsWritingTo(elsewhere);
    // Only the output argument is swapped: the input path still appears once, and the new path
    // appears once.
    EXPECT_EQ(writing.count(named.inputPath), 1);
    EXPECT_EQ(writing.count(elsewhere), 1);
}

// ---- real encodes with libx264 ---------------------------------------------------------------

namespace {

// The probe's record of an encoded file, plus which stream kinds FFmpeg's report lists.
struct Encoded {
    ProbeRecord record;
    bool hasAudio = false;
    bool hasVideo = false;
};

// Runs the built command, with output and errors merged so a non-zero exit prints FFmpeg's log,
// and waits up to 60 seconds. It then probes the output and scans FFmpeg's "-i" report for ":
// Audio: " and ": Video: " stream lines.
Encoded runAndInspect(const EncodeCommand& cmd)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(cmd.command.first(), cmd.command.mid(1));
    EXPECT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAll().toStdString();
    EXPECT_TRUE(QFileInfo::exists(cmd.outputFile)) << cmd.outputFile.toStdString();
    Encoded result;
    result.record = getVideoMetadata(test_support::ffmpegPath(), cmd.outputFile, nullptr, [](const QString&) {});
    const QString report = test_support::runFfmpeg({QStringLiteral("-hide_banner"), QStringLiteral("-i"), cmd.outputFile});
    result.hasAudio = report.contains(QLatin1String(": Audio: "));
    result.hasVideo = report.contains(QLatin1String(": Video: "));
    return result;
}

}  // namespace

// Encodes real clips and checks the output's size and whether it has sound.
TEST(EncodeCommandRun, PictureWithinLimitAndSound)
{
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("wide clip.mp4"));
    const QString tall = dir.filePath(QStringLiteral("tall.mp4"));
    const QString small = dir.filePath(QStringLiteral("small.mp4"));
    // The last field decides whether the clip gets a sound track, as the audio column below shows
    // for "tall".
    test_support::makeClip(wide, {1000, 562, 1.0, true});
    test_support::makeClip(tall, {562, 1000, 1.0, false});
    test_support::makeClip(small, {322, 242, 1.0, true});

    struct Case {
        QString source;
        int res;
        SoundMode sound;
        int width;
        int height;
        bool audio;
    };
    // 1000x562 limited to 854 gives 854 wide and 562*854/1000 = 479.9, rounded to the even 480;
    // the tall clip mirrors this. Clips under the limit, or with no limit, keep their size. Mute
    // drops the sound even though "small" has one.
    const std::vector<Case> cases{
        // The longer side is capped, the other follows and is even.
        {wide, 854, SoundMode::Kept, 854, 480, true},
        {tall, 854, SoundMode::Kept, 480, 854, false},
        // Within the limit: never enlarged.
        {small, 1280, SoundMode::Mute, 322, 242, false},
        {wide, 0, SoundMode::Kept, 1000, 562, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.toStdString() + " " + std::to_string(c.res));
        EncodeRequest request;
        request.ffmpegPath = test_support::ffmpegPath();
        request.inputPath = c.source;
        request.encoder = codecArguments(QStringLiteral("libx264"), 3);
        request.encoder.presetCmd = {QStringLiteral("-preset"), QStringLiteral("ultrafast")};  // keep the test quick
        // The case index ("_0", "_1", ...) gives each output its own predictable name, because
        // "wide" is encoded twice in one folder.
        request.choices.suffix = QStringLiteral("_%1").arg(&c - cases.data());
        request.choices.resChoice = c.res;
        request.choices.sound = c.sound;
        const Encoded out = runAndInspect(buildEncodeCommand(request));
        EXPECT_EQ(out.record.width, c.width);
        EXPECT_EQ(out.record.height, c.height);
        EXPECT_EQ(out.hasAudio, c.audio);
        // Checks the encode covered most of the clip rather than stopping early.
        EXPECT_GT(out.record.duration, 0.5);
    }
}

// Sound-only mode ignores the 854 limit, writes an .mp3, and the file has audio but no video
// stream.
TEST(EncodeCommandRun, AudioOnlyGivesMp3)
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("voice.mp4"));
    test_support::makeClip(source, {320, 240, 1.0, true});
    EncodeRequest request;
    request.ffmpegPath = test_support::ffmpegPath();
    request.inputPath = source;
    request.encoder = codecArguments(QStringLiteral("libx264"), 2);
    request.choices.sound = SoundMode::AudioOnly;
    request.choices.resChoice = 854;
    const EncodeCommand cmd = buildEncodeCommand(request);
    ASSERT_TRUE(cmd.outputFile.endsWith(QLatin1String("voice_QUBLO.mp3")));
    const Encoded out = runAndInspect(cmd);
    EXPECT_TRUE(out.hasAudio);
    EXPECT_FALSE(out.hasVideo);
    EXPECT_GT(out.record.duration, 0.5);
}
