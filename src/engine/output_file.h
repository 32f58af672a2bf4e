#pragma once

#include "engine/encode_command.h"
#include "engine/ffmpeg_report.h"
#include "engine/media_index.h"
#include "platform/file_lock.h"

#include <QPair>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

// Keeping outputs whole or absent. FFmpeg writes each output under a hidden temporary name beside
// its final name; the file takes the final name only once it is known to be whole, and the
// temporary file is removed in every other case, also when the program dies (the next batch into the
// folder finds it unlocked). Nothing here runs FFmpeg.

// Files that a batch must not write to: its queued files and the outputs it has written. Each path is
// resolved once when added, so a look-up costs one resolution of the asked path, however long the
// queue. Two paths match when they resolve to the same place, or name one file (a hard link).
class TakenPaths {
public:
    void clear();
    void add(const QString& path);
    bool contains(const QString& path) const;

private:
    QSet<QString> m_keys;
    QSet<QPair<quint64, quint64>> m_files;  // device and file number, where the system has them
};

// The file FFmpeg writes until its output is known to be whole: hidden, beside the final name, holding
// the final name's stem, a random part and the final extension (FFmpeg picks its muxer by the
// extension), such as ".clip_QUBLO.part-3f9a0c1d.mp4". It is created exclusively, so nothing that
// exists is ever opened, and locked for as long as this object holds it. Destroying the object
// removes a file that was not moved to its final name.
class TemporaryOutput {
public:
    // Where the random part of each name comes from; the system's random numbers by default.
    using RandomPart = std::function<quint32()>;

    explicit TemporaryOutput(RandomPart randomPart = {});
    ~TemporaryOutput();
    TemporaryOutput(const TemporaryOutput&) = delete;
    TemporaryOutput& operator=(const TemporaryOutput&) = delete;

    // Creates the (empty) file for `final_path`. False when it cannot be made; `error` then says why.
    bool create(const QString& final_path, QString* error = nullptr);
    // The temporary file's path, native separators; empty when none is held.
    const QString& path() const { return m_path; }

    // Renames the file to `final_path`, replacing a file there in one step where the system allows.
    // On success the object holds nothing more; on failure it still holds the file.
    bool moveTo(const QString& final_path, QString* error = nullptr);
    // Removes the file. False, with the reason, when it is there and cannot be removed.
    bool remove(QString* error = nullptr);

private:
    RandomPart m_randomPart;
    QString m_path;
    platform::FileLock m_lock;
};

// Whether `file_name` has the form of a temporary output's name (".<stem>.part-<8 hex>.<ext>").
bool isTemporaryOutputName(const QString& file_name);

// Removes the temporary outputs in `folder` whose writer is gone (no process holds their lock) and
// returns their paths. A temporary output that a running batch (of this or another program) writes
// is never touched.
QStringList removeLeftoverOutputs(const QString& folder);

// Renames `from` to `to`, replacing a file at `to` in one step where the system allows.
bool moveReplacing(const QString& from, const QString& to, QString* error = nullptr);

// What a finished output must hold, from what the encode's report says of its source and of what it
// wrote. An output is refused only on evidence that content is missing:
// - a stream that the mode keeps and the source has is absent;
// - it holds less than FFmpeg reported writing, by more than its last frames' durations (FFmpeg's
//   last time is that of the last picture it handed on, which trails the end by the encoder's
//   reordering and the frame's own duration) and the tolerance;
// - FFmpeg's reader said the source ends early, and the output falls short of the source's length;
// - a kept stream's recorded length is longer than the output holds.
// An output longer than FFmpeg's last time is never evidence by itself, nor is the container's total
// duration: sound and picture of different lengths, timestamp jumps, longer streams that the encode
// does not keep, empty sound tracks, low frame rates, late starts and chapters past the end are all
// legitimate.
struct OutputExpectation {
    bool video = true;                     // the mode keeps the picture and the source has one
    bool audio = false;                    // the mode keeps the sound and the encode wrote some
    std::optional<double> writtenLength;   // seconds: FFmpeg's last reported time
    std::optional<double> sourceLength;    // seconds: the source's duration as its container gives it
    // Seconds: the longest recorded length of the kept streams, each its recorded end less the
    // source's start (where the output's clock begins).
    std::optional<double> recordedLength;
    // Whether the output's format keeps the streams' times. An MP3 holds none: a sound that starts late
    // in its source is written from its first sample, so the file is shorter than the end time FFmpeg
    // reports (and the source records) by that late start, which is not known. Such an output is not
    // held to those lengths.
    bool keepsTimeline = true;
    QString sourceComplaint;               // what FFmpeg's reader said about the source ending early
};

// The expectation for an encode whose report `report` read, keeping `kept` of its source.
OutputExpectation expectationFromReport(const ffmpeg_report::Reader& report, KeptStreams kept);

// Why a source whose report section is `source` gives nothing to compress when `kept` is kept
// ("it holds no sound to keep as MP3"), or empty when it holds something that is kept.
QString nothingToKeep(const ffmpeg_report::Section& source, KeptStreams kept);

// How far two lengths may differ: 0.5 s, or 2 % of a longer one.
double durationTolerance(double length);

// Why the finished output at `path` cannot be kept, or empty when it can: it cannot be read as a
// whole MP4 or MP3 (see readMediaIndex), or holds less than `expected` asks for.
QString finishedOutputFault(const QString& path, const OutputExpectation& expected);

// The same for an output already read.
QString outputContentFault(const MediaIndex& output, const OutputExpectation& expected);
