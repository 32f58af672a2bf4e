#pragma once

#include "engine/ffmpeg_report.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

// Following FFmpeg's output while it encodes: one file's share of the batch.
// Pure logic, no widgets; every function here may be called from any thread.
namespace progress {

// The status line's percentage: `fraction` × 100 cut to a whole number.
int wholePercent(double fraction);

// One file's progress figures for one progress line.
struct FileProgress {
    double fractionLocal = 0.0;   // the file's fraction done, 0 to 1
    double fractionGlobal = 0.0;  // the batch's fraction done, 0 to 1
};

// Follows one file of a batch through FFmpeg's lines: the file at `index` (from 0) of `total_files`.
// The lines are read by the report reader, so only FFmpeg's own report lines count: the duration is
// the one that the input's section reports, read once, and no file name or tag can change the progress.
class FileProgressTracker {
public:
    FileProgressTracker(int index, int total_files, ffmpeg_report::EchoedPaths paths = {});

    // Reads one line. The input's "Duration:" line sets the duration (1 s until then). Returns the
    // figures when the line is a progress line whose time parses and the duration is not 0.
    std::optional<FileProgress> feedLine(const QString& line);

    double duration() const;
    // Everything the run's report said so far.
    const ffmpeg_report::Reader& report() const { return m_report; }
    // Whether FFmpeg reported that writing or closing the output failed.
    bool writeErrorSeen() const { return m_report.writeErrorSeen(); }

private:
    int m_index;
    int m_total;
    ffmpeg_report::Reader m_report;
};

}  // namespace progress
