#include "engine/probe.h"

#include "engine/ffmpeg_runner.h"
#include "engine/progress_parser.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <charconv>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace {

// A probe that FFmpeg has not answered within this time is given up (an input that never ends,
// such as a pipe).
constexpr int kProbeTimeoutMs = 60000;

void writeStdout(const QString& line)
{
    static std::mutex mutex;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

int leadingSpaces(const QString& line)
{
    int n = 0;
    while (n < line.size() && (line.at(n) == QLatin1Char(' ') || line.at(n) == QLatin1Char('\t')))
        ++n;
    return n;
}

// FFmpeg's report lines about the input, without the values of its "Metadata:" blocks (whose text
// comes from the file and may look like anything).
QStringList reportLines(const QString& report)
{
    QStringList lines;
    int metadataIndent = -1;
    for (QString line : report.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        const int indent = leadingSpaces(line);
        if (metadataIndent >= 0 && indent > metadataIndent)
            continue;
        metadataIndent = -1;
        if (line.mid(indent) == QLatin1String("Metadata:"))
            metadataIndent = indent;
        lines << line;
    }
    return lines;
}

// The part of a stream line after its media type when that type is video, else a null string.
// The stream's language, shown in parentheses before the type, comes from the file, so the type is
// the last one named on the line.
QString videoStreamDetails(const QString& line)
{
    static const QRegularExpression streamLine(QStringLiteral("^\\s*Stream #\\d+:\\d+"));
    if (!streamLine.match(line).hasMatch())
        return {};
    static const QRegularExpression type(QStringLiteral(": (Video|Audio|Subtitle|Data|Attachment): "));
    QRegularExpressionMatch last;
    for (auto it = type.globalMatch(line); it.hasNext();)
        last = it.next();
    if (!last.hasMatch() || last.captured(1) != QLatin1String("Video"))
        return {};
    return line.mid(last.capturedEnd());
}

}  // namespace

bool operator==(const ProbeRecord& a, const ProbeRecord& b)
{
    return a.width == b.width && a.height == b.height && a.duration == b.duration && a.bitrate == b.bitrate;
}

QString format_decimal(double value)
{
    char buffer[64];
    // The shortest digits that read back as the same number, then laid out in plain or exponent form.
    const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(sci.ptr - buffer));
    const auto e = text.find('e');
    int exponent = 0;
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    if (exponent < -4 || exponent >= 16)
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString result = QString::fromLatin1(buffer, qsizetype(fixed.ptr - buffer));
    if (!result.contains(QLatin1Char('.')))
        result += QStringLiteral(".0");
    return result;
}

QString format_probe_record(const ProbeRecord& r)
{
    return QStringLiteral("{'width': %1, 'height': %2, 'duration': %3, 'bitrate': %4}")
        .arg(r.width)
        .arg(r.height)
        .arg(format_decimal(r.duration), format_decimal(r.bitrate));
}

ProbeRecord parse_probe_report(const QString& report, const std::function<qint64()>& fileSize,
                               const std::function<void(const QString&)>& writeLine)
{
    const auto write = writeLine ? writeLine : std::function<void(const QString&)>(writeStdout);
    ProbeRecord record;
    try {
        const QStringList lines = reportLines(report);

        for (const QString& line : lines) {
            const QString details = videoStreamDetails(line);
            if (details.isNull())
                continue;
            static const QRegularExpression size(QStringLiteral("(\\d{3,4})x(\\d{3,4})"));
            const QRegularExpressionMatch m = size.match(details);
            if (m.hasMatch()) {
                record.width = m.captured(1).toInt();
                record.height = m.captured(2).toInt();
                write(QStringLiteral("✅ FOUND RES: %1x%2").arg(record.width).arg(record.height));
            }
            break;
        }

        // The input's own "Duration:" line (outside the metadata blocks, and read by the one parser of
        // that line, which also wants it near the left edge) gives the duration and the bit rate.
        for (const QString& line : lines) {
            const QString rest = line.trimmed();
            if (!rest.startsWith(QLatin1String("Duration:")))
                continue;
            if (const std::optional<double> seconds = progress::parse_duration_line(line)) {
                record.duration = *seconds;
                write(QStringLiteral("✅ FOUND DUR: ") + format_decimal(record.duration) + QStringLiteral(" sec"));
            }
            static const QRegularExpression bitrate(QStringLiteral(", bitrate: (\\d+) kb/s"));
            const QRegularExpressionMatch b = bitrate.match(rest);
            if (b.hasMatch()) {
                record.bitrate = b.captured(1).toDouble() * 1000.0;
                write(QStringLiteral("✅ FOUND BITRATE: ") + format_decimal(record.bitrate / 1000.0) + QStringLiteral(" kbps"));
            }
            break;
        }

        if (record.bitrate == 0.0 && record.duration > 0.0) {
            record.bitrate = double(fileSize()) * 8.0 / record.duration;
            write(QStringLiteral("⚠️ CALC BITRATE: ") + format_decimal(record.bitrate / 1000.0)
                  + QStringLiteral(" kbps (from size)"));
        }
    } catch (const std::exception& e) {
        write(QStringLiteral("❌ ERROR: ") + QString::fromUtf8(e.what()));
    }
    write(QStringLiteral("RESULT: ") + format_probe_record(record));
    return record;
}

ProbeRecord get_video_metadata(const QString& ffmpegPath, const QString& filePath, const std::atomic<bool>* cancel,
                               const std::function<void(const QString&)>& writeLine)
{
    const auto write = writeLine ? writeLine : std::function<void(const QString&)>(writeStdout);
    write(QStringLiteral("\n--- ANALYZING: ") + QFileInfo(filePath).fileName() + QStringLiteral(" ---"));

    const QString inputPath = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    FfmpegRunner::Options options;
    options.timeoutMs = kProbeTimeoutMs;
    options.keepOutputApart = true;  // the report is on standard error; standard output is empty
    QStringList reportLines;
    const FfmpegResult result =
        FfmpegRunner::run(ffmpegPath, {QStringLiteral("-i"), inputPath, QStringLiteral("-hide_banner")}, options,
                          cancel, [&](const QString& line) { reportLines << line; });
    QString failure;
    switch (result.ending) {
    case FfmpegResult::Ending::FailedToStart:
        failure = result.errorString;
        break;
    case FfmpegResult::Ending::Cancelled:
        failure = QStringLiteral("probe cancelled");
        break;
    case FfmpegResult::Ending::TimedOut:
        failure = QStringLiteral("FFmpeg did not finish reading the file in time");
        break;
    default:
        break;  // FFmpeg ends with status 1 here (no output named): its report is what counts
    }
    if (!failure.isNull()) {
        write(QStringLiteral("❌ ERROR: ") + failure);
        const ProbeRecord record;
        write(QStringLiteral("RESULT: ") + format_probe_record(record));
        return record;
    }
    // Undecodable bytes are dropped rather than replaced.
    QString report = reportLines.join(QLatin1Char('\n'));
    report.remove(QChar(QChar::ReplacementCharacter));

    // The input's path is ours, not FFmpeg's: keep its text out of the report's lines. The report
    // came in lines split at CR and LF, so its copy of the path is split the same way.
    progress::LineSplitter pathSplitter;
    QStringList pathLines = pathSplitter.feed(inputPath.toUtf8());
    pathLines += pathSplitter.finish();
    report.replace(pathLines.join(QLatin1Char('\n')), QStringLiteral("<input>"));
    return parse_probe_report(report, [&] {
        const QFileInfo info(filePath);
        if (!info.exists())
            throw std::runtime_error("cannot read the size of " + filePath.toStdString());
        return info.size();
    }, write);
}
