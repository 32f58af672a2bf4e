/*
 * Makes each encode's output either a whole file under its final name or nothing. A temporary file
 * is created exclusively beside the final name and locked while held, then either renamed over the
 * final name or removed, also by the destructor. Leftovers are found by the form of their name and
 * removed only when no writer holds their lock. The final check compares what readMediaIndex reads
 * from the finished file with an expectation drawn from FFmpeg's report, refusing only where the
 * output falls short beyond its last frames and the tolerance.
 */
#include "engine/output_file.h"

#include "engine/encode_command.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace {

// How many bytes (UTF-8) of the final name's stem a temporary name keeps: file names are limited to
// 255 bytes, and a stem of wide characters takes up to three bytes for each.
constexpr int kTemporaryStemBytes = 100;

// On Windows the name goes in as wide characters; elsewhere QFile::encodeName gives the bytes the
// file system uses, so names outside ASCII reach rename as Qt opens them.
std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The stem that a temporary name keeps of the final name's stem: at most kTemporaryStemBytes bytes,
// never half of a surrogate pair.
QString temporaryStem(QString stem)
{
    // Cutting to 100 UTF-16 units first bounds the loop: a stem of 60 CJK characters (180 bytes)
    // stays 60 units, and the loop then chops to 33 characters, 99 bytes.
    stem.truncate(kTemporaryStemBytes);  // a UTF-16 unit takes one byte at least
    // A trailing high surrogate is dropped as well, so a cut after the first half of an emoji
    // never leaves an invalid name.
    while (stem.toUtf8().size() > kTemporaryStemBytes || (!stem.isEmpty() && stem.back().isHighSurrogate()))
        stem.chop(1);
    return stem;
}

}  // namespace

void TakenPaths::clear()
{
    m_keys.clear();
    m_files.clear();
}

void TakenPaths::add(const QString& path)
{
    // The resolved key is stored once here, so contains resolves only the asked path.
    m_keys.insert(resolvedPathKey(path));
    // The device and file number are kept only where fileIdentity yields them.
    if (const auto number = fileIdentity(path))
        m_files.insert(*number);
}

bool TakenPaths::contains(const QString& path) const
{
    if (m_keys.contains(resolvedPathKey(path)))
        return true;
    // The identity catches a hard link or another name of the same file whose resolved key
    // differs.
    const auto number = fileIdentity(path);
    return number && m_files.contains(*number);
}

TemporaryOutput::TemporaryOutput(RandomPart randomPart) : m_randomPart(std::move(randomPart)) {}

TemporaryOutput::~TemporaryOutput() { remove(); }

bool TemporaryOutput::create(const QString& final_path, QString* error)
{
    // Drops a file held from an earlier create, so one object holds at most one temporary file.
    remove();
    const QFileInfo info(final_path);
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    // dot > 0 keeps a name such as ".mp4" whole as the stem; "clip.mp4" gives stem "clip",
    // extension ".mp4", and with random part 42 the name ".clip.part-0000002a.mp4".
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    const QString stem = temporaryStem(dot > 0 ? fileName.left(dot) : fileName);
    const QDir folder(info.absolutePath());
    QString why;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.part-%2%3")
                                 .arg(stem)
                                 .arg(m_randomPart ? m_randomPart() : QRandomGenerator::global()->generate(), 8, 16,
                                      QLatin1Char('0'))
                                 .arg(extension);
        const QString path = folder.filePath(name);
        QFile file(path);
        // NewOnly makes the open fail when the name exists, so a clash only costs another draw of
        // the random part.
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
            file.close();
            // A sweep of another program may remove a file between its creation and its lock; the
            // lock then fails and another name is tried.
            if (m_lock.lock(path)) {
                m_path = QDir::toNativeSeparators(path);
                return true;
            }
            why = QStringLiteral("the temporary file was removed as soon as it was made");
            continue;
        }
        why = file.errorString();
        // A missing folder fails every name alike, so trying the rest is pointless; other errors
        // try a new name.
        if (!folder.exists())
            break;
    }
    if (error)
        *error = why;
    return false;
}

bool TemporaryOutput::moveTo(const QString& final_path, QString* error)
{
    if (m_path.isEmpty()) {
        if (error)
            *error = QStringLiteral("no temporary file is held");
        return false;
    }
    // On failure the path and lock stay, so remove or the destructor still deletes the file.
    if (!moveReplacing(m_path, final_path, error))
        return false;
    // The lock is kept until the rename has succeeded, so a sweep cannot take the file during the
    // move.
    m_lock.unlock();
    m_path.clear();
    return true;
}

bool TemporaryOutput::remove(QString* error)
{
    if (m_path.isEmpty())
        return true;
    QFile file(m_path);
    // A file already gone counts as removed.
    const bool removed = !QFileInfo::exists(m_path) || file.remove();
    if (!removed && error)
        *error = file.errorString();
    // Even when removal fails the object lets go; the unlocked file is then a leftover that
    // removeLeftoverOutputs may clear.
    m_lock.unlock();
    m_path.clear();
    return removed;
}

bool isTemporaryOutputName(const QString& file_name)
{
    // Dot, any stem (newlines included), ".part-", eight lower-case hex digits, optional dot-free
    // extension: ".clip.part-3f9a0c1d.mp4" matches, "clip.part-3f9a0c1d.mp4" does not.
    static const QRegularExpression form(QStringLiteral("^\\..*\\.part-[0-9a-f]{8}(\\.[^.]*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    return form.match(file_name).hasMatch();
}

QStringList removeLeftoverOutputs(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    // Hidden is needed because every temporary name starts with a dot; symbolic links are not
    // listed.
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!isTemporaryOutputName(name))
            continue;
        const QString path = dir.filePath(name);
        if (platform::removeIfUnlocked(path))
            removed << QDir::toNativeSeparators(path);
    }
    return removed;
}

bool moveReplacing(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    // The error_code form reports failure instead of throwing.
    std::filesystem::rename(fsPath(from), fsPath(to), code);
    if (code && error)
        *error = QString::fromLocal8Bit(code.message().c_str());
    return !code;
}

// A 10 s length gets 0.5 s, a 60 s length 1.2 s; the 2 % wins above 25 s.
double durationTolerance(double length) { return std::max(0.5, 0.02 * length); }

OutputExpectation expectationFromReport(const ffmpeg_report::Reader& report, KeptStreams kept)
{
    OutputExpectation expected;
    // Only the first input counts as the source.
    const ffmpeg_report::Section* source = report.inputs().isEmpty() ? nullptr : &report.inputs().first();
    expected.video = kept.picture && source && source->hasPicture();
    // A source's sound track that holds nothing gives an output with no sound to keep.
    const auto written = report.writtenSizes();
    expected.audio = kept.sound && source && source->has(ffmpeg_report::StreamKind::Audio) &&
                     (!written || written->audioKiB > 0.0);
    expected.writtenLength = report.progressTime();
    // Only an output whose first format is "mp3" drops the timeline; no outputs keeps it.
    expected.keepsTimeline = report.outputs().isEmpty() || report.outputs().first().format != QLatin1String("mp3");
    if (!source)
        return expected;
    expected.sourceLength = source->duration;
    const double start = source->start.value_or(0.0);
    for (const ffmpeg_report::Stream& stream : report.keptInputStreams()) {
        if (!stream.recordedEnd)
            continue;
        // A stream ending at 12.5 s in a source starting at 1.5 s gives 11.0 s; the longest kept
        // stream wins.
        const double length = *stream.recordedEnd - start;
        if (!expected.recordedLength || length > *expected.recordedLength)
            expected.recordedLength = length;
    }
    expected.sourceComplaint = report.inputComplaint();
    return expected;
}

QString nothingToKeep(const ffmpeg_report::Section& source, KeptStreams kept)
{
    const bool picture = source.hasPicture();
    const bool sound = source.has(ffmpeg_report::StreamKind::Audio);
    // Something kept and present means nothing to report.
    if ((kept.picture && picture) || (kept.sound && sound))
        return {};
    // Without the picture kept the mode keeps sound alone, which only sound can fail.
    if (!kept.picture)
        return QStringLiteral("it holds no sound to keep as MP3");
    // A cover picture is never compressed as the video.
    const QString cover = source.has(ffmpeg_report::StreamKind::Video) ? QStringLiteral(" (only a cover picture)")
                                                                       : QString();
    if (!kept.sound)
        return QStringLiteral("it holds no picture to keep without its sound") + cover;
    return QStringLiteral("it holds neither a picture nor sound") + cover;
}

QString outputContentFault(const MediaIndex& output, const OutputExpectation& expected)
{
    if (expected.video && !output.hasVideo())
        return QStringLiteral("the output holds no video stream");
    if (expected.audio && !output.hasAudio())
        return QStringLiteral("the output holds no sound stream");

    const double length = output.duration();
    if (length <= 0.0)
        return QStringLiteral("the output holds nothing to play");
    const auto seconds = [](double value) { return QString::number(value, 'f', 1); };
    // Whether the output holds less than `promised`, beyond what its last frames and the tolerance
    // allow.
    const auto fallsShortOf = [&](double promised) {
        // Promised 60 s, held 58.5 s, last frames 0.2 s: the 1.5 s gap exceeds 0.2 + 1.2, so it
        // falls short.
        return promised - length > output.lastFrames() + durationTolerance(promised);
    };
    // A report without a written time is refused when the source has a length, as the output
    // cannot be checked against it.
    if (expected.writtenLength) {
        if (expected.keepsTimeline && fallsShortOf(*expected.writtenLength))
            return QStringLiteral("the output lasts %1 s, but FFmpeg reported writing %2 s")
                .arg(seconds(length), seconds(*expected.writtenLength));
    } else if (expected.sourceLength && *expected.sourceLength > 0.0) {
        return QStringLiteral("FFmpeg reported no length for the output (the source lasts %1 s)")
            .arg(seconds(*expected.sourceLength));
    }

    // Evidence that the source is damaged: what it promised and the output does not hold.
    if (!expected.sourceComplaint.isEmpty() && expected.sourceLength && fallsShortOf(*expected.sourceLength))
        return QStringLiteral("FFmpeg's reader says the source ends early: %1 (the output holds %2 s of its %3 s)")
            .arg(expected.sourceComplaint, seconds(length), seconds(*expected.sourceLength));
    // Recorded lengths are checked last, after the source's own complaint.
    if (expected.keepsTimeline && expected.recordedLength && fallsShortOf(*expected.recordedLength))
        return QStringLiteral("the source's streams are recorded as %1 s long, but the output holds %2 s; "
                              "the source may be damaged")
            .arg(seconds(*expected.recordedLength), seconds(length));
    return {};
}

QString finishedOutputFault(const QString& path, const OutputExpectation& expected)
{
    QString fault;
    const std::optional<MediaIndex> output = readMediaIndex(path, &fault);
    // readMediaIndex has set fault to its reason.
    if (!output)
        return fault;
    return outputContentFault(*output, expected);
}
