/*
 * Learns a video's picture size, duration and bit rate from FFmpeg's report about its input,
 * either by running FFmpeg with only an input named or by reading a report already captured. Both
 * ways feed each line to an ffmpeg_report::Reader, then hand the reader to recordFrom. recordFrom
 * reads the first input's section, writes one diagnostic line per value found and derives a
 * missing bit rate from the file's size. Every way ends with a "RESULT: " line holding the record,
 * zeroed on failure. Lines go to the caller's writer, or else to standard output.
 */
#include "engine/probe.h"

#include "engine/ffmpeg_runner.h"
#include "engine/ffmpeg_report.h"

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

// The function-wide mutex keeps lines from probes on several threads from interleaving. The flush
// pushes each line out at once rather than when the buffer fills.
void writeStdout(const QString& line)
{
    static std::mutex mutex;
    const QByteArray bytes = line.toUtf8() + '\n';
    std::lock_guard lock(mutex);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    std::fflush(stdout);
}

// What the first input's section says, written as the diagnostic lines go. `fileSize` is asked only
// when the section has a duration but no bit rate.
ProbeRecord recordFrom(const ffmpeg_report::Reader& report, const std::function<qint64()>& fileSize,
                       const std::function<void(const QString&)>& write)
{
    // Starts all zero, so a report with no input section returns zeros and writes no diagnostic
    // line.
    ProbeRecord record;
    try {
        if (report.inputs().isEmpty())
            return record;
        const ffmpeg_report::Section& input = report.inputs().first();
        // Only the first video stream counts. The break stops there whether or not its size
        // matched, so a later video stream never supplies the size.
        for (const ffmpeg_report::Stream& stream : input.streams) {
            if (stream.kind != ffmpeg_report::StreamKind::Video)
                continue;
            // Three or four digits on each side of the x: 1920x1080 and 640x480 match, while a
            // hexadecimal tag such as 0x31637661 does not.
            static const QRegularExpression size(QStringLiteral("(\\d{3,4})x(\\d{3,4})"));
            const QRegularExpressionMatch m = size.match(stream.details);
            if (m.hasMatch()) {
                record.width = m.captured(1).toInt();
                record.height = m.captured(2).toInt();
                write(QStringLiteral("✅ FOUND RES: %1x%2").arg(record.width).arg(record.height));
            }
            break;
        }
        if (input.duration) {
            record.duration = *input.duration;
            write(QStringLiteral("✅ FOUND DUR: ") + formatDecimal(record.duration) + QStringLiteral(" sec"));
        }
        if (input.bitrate) {
            record.bitrate = *input.bitrate;
            // Shown in kbps: 1500000 bit/s is written as "1500.0 kbps".
            write(QStringLiteral("✅ FOUND BITRATE: ") + formatDecimal(record.bitrate / 1000.0) + QStringLiteral(" kbps"));
        }
        // Worked example: 12,000,000 bytes over 60 s gives 12,000,000 × 8 / 60 = 1,600,000 bit/s,
        // written as 1600.0 kbps. The duration test also keeps the division off zero.
        if (record.bitrate == 0.0 && record.duration > 0.0) {
            record.bitrate = double(fileSize()) * 8.0 / record.duration;
            write(QStringLiteral("⚠️ CALC BITRATE: ") + formatDecimal(record.bitrate / 1000.0)
                  + QStringLiteral(" kbps (from size)"));
        }
    } catch (const std::exception& e) {
        // `fileSize` may throw. The values found before it stay in the record, which is still
        // returned after this line.
        write(QStringLiteral("❌ ERROR: ") + QString::fromUtf8(e.what()));
    }
    return record;
}

}  // namespace

// Exact comparison of all four fields, the doubles included.
bool operator==(const ProbeRecord& a, const ProbeRecord& b)
{
    return a.width == b.width && a.height == b.height && a.duration == b.duration && a.bitrate == b.bitrate;
}

QString formatDecimal(double value)
{
    char buffer[64];
    // The shortest digits that read back as the same number, then laid out in plain or exponent form.
    const auto sci = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
    const std::string_view text(buffer, size_t(sci.ptr - buffer));
    const auto e = text.find('e');
    int exponent = 0;
    // Skips the exponent's '+', because std::from_chars does not accept a leading plus sign. For
    // 1500000 the scientific text is "1.5e+06", giving exponent 6.
    std::from_chars(text.data() + e + 1 + (text[e + 1] == '+' ? 1 : 0), text.data() + text.size(), exponent);
    // Below 1e-4 or from 1e16 up, the scientific text is kept as it is: 0.00001 gives "1e-05" and
    // 1e16 gives "1e+16".
    if (exponent < -4 || exponent >= 16)
        return QString::fromLatin1(text.data(), qsizetype(text.size()));
    const auto fixed = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString result = QString::fromLatin1(buffer, qsizetype(fixed.ptr - buffer));
    // Fixed form of a whole value has no point: 1500000 gives "1500000", which becomes
    // "1500000.0", and 0 becomes "0.0".
    if (!result.contains(QLatin1Char('.')))
        result += QStringLiteral(".0");
    return result;
}

QString formatProbeRecord(const ProbeRecord& r)
{
    return QStringLiteral("{'width': %1, 'height': %2, 'duration': %3, 'bitrate': %4}")
        .arg(r.width)
        .arg(r.height)
        .arg(formatDecimal(r.duration), formatDecimal(r.bitrate));
}

// Strips a trailing CR from each line, so a report saved with CR LF line ends reads the same as
// one with LF.
ProbeRecord parseProbeReport(const QString& report, const std::function<qint64()>& fileSize,
                               const std::function<void(const QString&)>& writeLine)
{
    // An empty writer falls back to standard output, as in getVideoMetadata.
    const auto write = writeLine ? writeLine : std::function<void(const QString&)>(writeStdout);
    ffmpeg_report::Reader reader;
    for (QString line : report.split(QLatin1Char('\n'))) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        reader.feed(line);
    }
    const ProbeRecord record = recordFrom(reader, fileSize, write);
    write(QStringLiteral("RESULT: ") + formatProbeRecord(record));
    return record;
}

ProbeRecord getVideoMetadata(const QString& ffmpegPath, const QString& filePath, const std::atomic<bool>* cancel,
                               const std::function<void(const QString&)>& writeLine)
{
    const auto write = writeLine ? writeLine : std::function<void(const QString&)>(writeStdout);
    write(QStringLiteral("\n--- ANALYZING: ") + QFileInfo(filePath).fileName() + QStringLiteral(" ---"));

    // The same absolute, cleaned, native-separator string goes to FFmpeg and to the reader, so the
    // path FFmpeg echoes matches the one the reader knows exactly.
    const QString inputPath = QDir::toNativeSeparators(QDir::cleanPath(QFileInfo(filePath).absoluteFilePath()));
    FfmpegRunner::Options options;
    options.timeoutMs = kProbeTimeoutMs;
    options.keepOutputApart = true;  // the report is on standard error; standard output is empty
    // FFmpeg echoes the input's path in its report; the reader knows it, so no file name can pass for
    // a report line.
    ffmpeg_report::Reader reader(ffmpeg_report::EchoedPaths{inputPath, QString()});
    // Each line of the report is fed to the reader as it arrives, so the record is built from the
    // reader once FFmpeg has ended.
    const FfmpegResult result =
        FfmpegRunner::run(ffmpegPath, {QStringLiteral("-i"), inputPath, QStringLiteral("-hide_banner")}, options,
                          cancel, [&](const QString& line) { reader.feed(line); });
    QString failure;
    // Only a failed start, a cancel or a timeout counts as failure. Any other ending still has a
    // report worth reading.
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
    // On failure the output keeps its usual shape: an error line, then a zeroed "RESULT: " line.
    if (!failure.isNull()) {
        write(QStringLiteral("❌ ERROR: ") + failure);
        const ProbeRecord record;
        write(QStringLiteral("RESULT: ") + formatProbeRecord(record));
        return record;
    }
    // The size is read only if recordFrom asks for it. When the file has vanished the lambda
    // throws, and recordFrom turns that into an error line.
    const ProbeRecord record = recordFrom(reader, [&] {
        const QFileInfo info(filePath);
        if (!info.exists())
            throw std::runtime_error("cannot read the size of " + filePath.toStdString());
        return info.size();
    }, write);
    write(QStringLiteral("RESULT: ") + formatProbeRecord(record));
    return record;
}
