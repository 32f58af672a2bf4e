#include "engine/progress_parser.h"

#include <QRegularExpression>

#include <cmath>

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

std::optional<double> parse_clock(const QString& text)
{
    const QStringList fields = text.split(QLatin1Char(':'));
    if (fields.size() != 3)
        return std::nullopt;
    double parts[3];
    for (int k = 0; k < 3; ++k) {
        bool ok = false;
        parts[k] = fields[k].trimmed().toDouble(&ok);
        if (!ok || !std::isfinite(parts[k]))
            return std::nullopt;
    }
    return parts[0] * 3600 + parts[1] * 60 + parts[2];
}

std::optional<double> parse_duration_line(const QString& line)
{
    static const QLatin1String key("Duration:");
    qsizetype indent = 0;
    while (indent < line.size() && line.at(indent).isSpace())
        ++indent;
    if (indent > 3 || !QStringView(line).mid(indent).startsWith(key))
        return std::nullopt;
    QString value = line.mid(indent + key.size());
    const qsizetype comma = value.indexOf(QLatin1Char(','));
    if (comma >= 0)
        value.truncate(comma);
    return parse_clock(value.trimmed());
}

StreamKind parse_stream_line(const QString& line)
{
    if (!line.startsWith(QLatin1String("  Stream #")))
        return StreamKind::None;
    static const QRegularExpression kind(QStringLiteral("^  Stream #\\d+:\\d+[^:]*: (\\w+):"));
    const QRegularExpressionMatch match = kind.match(line);
    if (!match.hasMatch())
        return StreamKind::None;
    const QString name = match.captured(1);
    if (name == QLatin1String("Video"))
        return StreamKind::Video;
    if (name == QLatin1String("Audio"))
        return StreamKind::Audio;
    return StreamKind::Other;
}

std::optional<double> parse_progress_time(const QString& line)
{
    if (!line.startsWith(QLatin1String("frame=")) && !line.startsWith(QLatin1String("size=")) &&
        !line.startsWith(QLatin1String("Lsize=")))
        return std::nullopt;
    // The first "time=" field of the line; the word after it, blanks before it skipped.
    static const QRegularExpression field(QStringLiteral("(?:^|\\s)time=\\s*(\\S*)"));
    const QRegularExpressionMatch match = field.match(line);
    if (!match.hasMatch())
        return std::nullopt;
    return parse_clock(match.captured(1));
}

int whole_percent(double fraction) { return static_cast<int>(fraction * 100); }

int line_breaks_in(const QString& text)
{
    LineSplitter splitter;
    return int(splitter.feed(text.toUtf8()).size());
}

bool is_write_error_line(const QString& line)
{
    if (line.isEmpty() || line.at(0).isSpace())  // indented: a tag or a stream description
        return false;
    static const QRegularExpression fault(QStringLiteral(
        "Error writing|Error closing file|Error muxing|av_interleaved_write_frame\\(\\)|No space left on device|"
        "Disk quota exceeded|File too large|Input/output error"));
    return fault.match(line).hasMatch();
}

FileProgressTracker::FileProgressTracker(int index, int total_files, EchoedPaths paths)
    : m_index(index), m_total(total_files), m_paths(std::move(paths)),
      m_inputBreaks(line_breaks_in(m_paths.input)), m_outputBreaks(line_breaks_in(m_paths.output))
{
}

std::optional<FileProgress> FileProgressTracker::feed_line(const QString& line)
{
    if (m_skip > 0) {
        --m_skip;
        return std::nullopt;
    }
    if (line.startsWith(QLatin1String("Input #"))) {
        m_section = Section::Input;
        m_skip = m_inputBreaks;
        return std::nullopt;
    }
    if (line.startsWith(QLatin1String("Output #"))) {
        m_section = Section::Output;
        m_skip = m_outputBreaks;
        return std::nullopt;
    }
    if (m_section == Section::Output && !m_writeError) {
        QString own = line;
        if (!m_paths.output.isEmpty())
            own.remove(m_paths.output);
        if (!m_paths.input.isEmpty())
            own.remove(m_paths.input);
        m_writeError = is_write_error_line(own);
    }
    if (m_section == Section::Input && parse_stream_line(line) == StreamKind::Audio)
        m_inputAudio = true;
    if (m_section == Section::Input && !m_durationRead) {
        if (const auto duration = parse_duration_line(line)) {
            m_duration = *duration;
            m_durationRead = true;
        }
    }
    const auto cur = parse_progress_time(line);
    if (!cur || m_duration == 0.0 || m_total <= 0)
        return std::nullopt;
    FileProgress figures;
    figures.fraction_local = std::min(*cur / m_duration, 1.0);
    figures.fraction_global = (m_index + figures.fraction_local) / m_total;
    return figures;
}

}  // namespace progress
