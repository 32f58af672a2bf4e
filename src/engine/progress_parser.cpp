/*
 * Splits FFmpeg's raw output into lines and turns progress lines into the file's and the batch's
 * fractions done. Between calls to feed, LineSplitter keeps an unfinished line's bytes and whether
 * the read ended on a CR; finish hands over the rest. FileProgressTracker gives every line to its
 * report reader and answers only for the lines that the reader classes as progress.
 */
#include "engine/progress_parser.h"


#include <algorithm>

namespace progress {

QStringList LineSplitter::feed(const QByteArray& bytes)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype pos = 0; pos < bytes.size(); ++pos) {
        const char c = bytes.at(pos);
        if (c != '\r' && c != '\n')
            continue;
        // The LF of a CR LF pair that was cut between two reads ends no further line.
        if (c == '\n' && pos == 0 && m_lastWasCr && m_pending.isEmpty()) {
            m_lastWasCr = false;
            start = pos + 1;
            continue;
        }
        m_pending.append(bytes.constData() + start, pos - start);
        lines << QString::fromUtf8(m_pending);
        m_pending.clear();
        m_lastWasCr = false;
        if (c == '\r') {
            if (pos + 1 < bytes.size() && bytes.at(pos + 1) == '\n')
                ++pos;
            else
                m_lastWasCr = pos + 1 == bytes.size();
        }
        start = pos + 1;
    }
    if (start < bytes.size()) {
        m_pending.append(bytes.constData() + start, bytes.size() - start);
        m_lastWasCr = false;
    }
    return lines;
}

QStringList LineSplitter::finish()
{
    QStringList lines;
    if (!m_pending.isEmpty())
        lines << QString::fromUtf8(m_pending);
    m_pending.clear();
    m_lastWasCr = false;
    return lines;
}

// Truncates: 0.999 gives 99.
int wholePercent(double fraction) { return static_cast<int>(fraction * 100); }

FileProgressTracker::FileProgressTracker(int index, int total_files, ffmpeg_report::EchoedPaths paths)
    : m_index(index), m_total(total_files), m_report(std::move(paths))
{
}

double FileProgressTracker::duration() const
{
    const auto& inputs = m_report.inputs();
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
    // Worked example: file index 2 of 4, at 30 s of 120 s, gives local 0.25 and global (2 + 0.25)
    // / 4 = 0.5625.
    figures.fractionGlobal = (m_index + figures.fractionLocal) / m_total;
    return figures;
}

}  // namespace progress
