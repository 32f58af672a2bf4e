#pragma once

#include "core/quality.h"
#include "core/user_choices.h"  // FileChoices and the suffix rule

#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <functional>
#include <optional>
#include <stdexcept>

// The encoder and its rate-control arguments, fixed for a whole batch.
struct EncoderArguments {
    QString codecName;
    QString vFlag;
    int vVal = 0;
    QStringList presetCmd;
};

// The arguments for the FFmpeg encoder `codecName` (libx264, h264_nvenc, h264_amf, h264_qsv; any
// other name gets libx264's rate control) at `quality_index` (a level of core/quality.h; a value
// outside is taken as the nearest level).
EncoderArguments codecArguments(const QString& codecName, int qualityIndex);

// A suffix that suffixIsValid refuses: the user's to mend; the window says so in its words.
class InvalidSuffix : public std::invalid_argument {
public:
    InvalidSuffix() : std::invalid_argument("the file name suffix cannot be part of a file name") {}
};

// What an encode keeps of its source, by the user's sound choice: the picture (the first video stream
// that is not an attached picture such as a song's cover) unless only the sound is kept, the sound
// (the first sound stream) unless it is muted. Each is taken where the source has it, so a source
// without a picture gives a sound-only MP4; a source with neither that the mode keeps is nothing to
// compress.
struct KeptStreams {
    bool picture = true;
    bool sound = true;
};
KeptStreams keptStreams(const FileChoices& choices);

// What one file's encode needs to know.
struct EncodeRequest {
    QString ffmpegPath;
    QString inputPath;
    EncoderArguments encoder;
    FileChoices choices;
    // Optional: paths that the output must not take (other queued files, earlier outputs of the same
    // batch). The source itself is never taken, whether or not this is set.
    std::function<bool(const QString&)> outputTaken;
};

struct EncodeCommand {
    QStringList command;   // command[0] is the executable
    QString inputPath;    // the input as the command gives it to FFmpeg
    QString outputFile;   // the output as the command gives it to FFmpeg
    // The chosen output folder is gone, so the output goes beside its source.
    bool outputFolderMissing = false;

    // The arguments (without the executable) with the output written to `path` instead.
    QStringList argumentsWritingTo(const QString& path) const;

private:
    friend EncodeCommand buildEncodeCommand(const EncodeRequest& request);
    qsizetype m_outputArgument = -1;  // where the output stands in `command`
};

// The FFmpeg arguments and the output path of one file. Paths in the command are absolute. The output's
// name fits the file system's limit for a name (its stem is shortened where needed), and a name at
// which something other than a file stands (a folder) counts as taken.
// Throws InvalidSuffix for a suffix that suffixIsValid refuses.
EncodeCommand buildEncodeCommand(const EncodeRequest& request);

// The video filter ("-vf") of every video output under `limit` (0: no limit): even sides never above
// the source's or the limit, 8-bit 4:2:0 pixels.
QString videoFilter(int limit);

// `stem` shortened, one whole character at a time from its end, until `stem + tail` fits
// kMaxFileNameLength; unchanged when it fits already.
QString fitStem(QString stem, const QString& tail);

// The first of candidate, "stem (2).ext", "stem (3).ext", ... for which isTaken is false; each name's
// stem is shortened where the name would not fit the file system's limit.
QString distinctOutputPath(const QString& candidate, const std::function<bool(const QString&)>& isTaken);

// Whether two paths name the same file (absolute and resolved where they exist), hard links included.
bool sameFilePath(const QString& a, const QString& b);

// What two names of one place share: the path resolved as far as it exists, letter case folded
// where the file system ignores it.
QString resolvedPathKey(const QString& path);

// The device and file number of an existing file (hard links share them), where the system has them.
std::optional<QPair<quint64, quint64>> fileIdentity(const QString& path);
