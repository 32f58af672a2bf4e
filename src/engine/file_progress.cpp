/*
 * Turns FFmpeg's report lines into one file's and the whole batch's fraction done, taking the
 * duration from the first input the report reader saw.
 */
#include "engine/file_progress.h"

#include <algorithm>

namespace progress {

int wholePercent(double fraction) { return static_cast<int>(fraction * 100); }

FileProgressTracker::FileProgressTracker(int index, int total_files, ffmpeg_report::EchoedPaths paths)
    : m_index(index), m_total(total_files), m_report(std::move(paths))
{
}

double FileProgressTracker::duration() const
{
    const auto& inputs = m_report.inputs();
    // Without an input or a stated duration, the divisor is 1 s.
    return inputs.isEmpty() ? 1.0 : inputs.first().duration.value_or(1.0);
}

std::optional<FileProgress> FileProgressTracker::feedLine(const QString& line)
{
    if (m_report.feed(line) != ffmpeg_report::LineKind::Progress)
        return std::nullopt;
    const auto cur = ffmpeg_report::parseProgressTime(line);
    const double total = duration();
    if (!cur || total == 0.0 || m_total <= 0)
        return std::nullopt;
    FileProgress figures;
    figures.fractionLocal = std::min(*cur / total, 1.0);
    // Earlier files count as whole: file index 2 of 4 at 0.5 gives (2 + 0.5) / 4 = 0.625.
    figures.fractionGlobal = (m_index + figures.fractionLocal) / m_total;
    return figures;
}

}  // namespace progress
