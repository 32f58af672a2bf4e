#include "engine/output_file.h"

#include "engine/encode_command.h"
#include "engine/progress_parser.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace {

// How many bytes (UTF-8) of the final name's stem a temporary name keeps: file names are limited to
// 255 bytes, and a stem of wide characters takes up to three bytes for each.
constexpr int kTemporaryStemBytes = 100;

std::filesystem::path fsPath(const QString& path)
{
#ifdef Q_OS_WIN
    return std::filesystem::path(path.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(path).toStdString());
#endif
}

// The MP4/MOV check: top-level boxes from the start to exactly the file's end, one of them 'moov'.
QString mp4Fault(QFile& file)
{
    const qint64 size = file.size();
    qint64 pos = 0;
    bool moov = false;
    while (pos < size) {
        if (size - pos < 8 || !file.seek(pos))
            return QStringLiteral("the output ends inside a box header");
        uchar header[16];
        if (file.read(reinterpret_cast<char*>(header), 8) != 8)
            return QStringLiteral("the output cannot be read");
        quint64 boxSize = qFromBigEndian<quint32>(header);
        qint64 headerSize = 8;
        if (boxSize == 1) {
            if (size - pos < 16 || file.read(reinterpret_cast<char*>(header) + 8, 8) != 8)
                return QStringLiteral("the output ends inside a box header");
            boxSize = qFromBigEndian<quint64>(header + 8);
            headerSize = 16;
        } else if (boxSize == 0) {
            boxSize = quint64(size - pos);  // the last box runs to the end of the file
        }
        if (boxSize < quint64(headerSize) || boxSize > quint64(size - pos))
            return QStringLiteral("the output is cut short (a box runs past its end)");
        if (std::memcmp(header + 4, "moov", 4) == 0)
            moov = true;
        pos += qint64(boxSize);
    }
    return moov ? QString() : QStringLiteral("the output is incomplete (it has no index, 'moov')");
}

QString mp3Fault(QFile& file)
{
    const QByteArray start = file.read(3);
    const bool tag = start.startsWith("ID3");
    const bool frame = start.size() >= 2 && uchar(start[0]) == 0xFF && (uchar(start[1]) & 0xE0) == 0xE0;
    return tag || frame ? QString() : QStringLiteral("the output does not begin like an MP3 file");
}

// The stem that a temporary name keeps of the final name's stem: at most kTemporaryStemBytes bytes,
// never half of a surrogate pair.
QString temporaryStem(QString stem)
{
    stem.truncate(kTemporaryStemBytes);  // a UTF-16 unit takes one byte at least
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
    m_keys.insert(resolved_path_key(path));
    if (const auto number = file_identity(path))
        m_files.insert(*number);
}

bool TakenPaths::contains(const QString& path) const
{
    if (m_keys.contains(resolved_path_key(path)))
        return true;
    const auto number = file_identity(path);
    return number && m_files.contains(*number);
}

TemporaryOutput::~TemporaryOutput() { remove(); }

bool TemporaryOutput::create(const QString& final_path, QString* error)
{
    remove();
    const QFileInfo info(final_path);
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    const QString stem = temporaryStem(dot > 0 ? fileName.left(dot) : fileName);
    const QDir folder(info.absolutePath());
    QString why;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.part-%2%3")
                                 .arg(stem)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(extension);
        const QString path = folder.filePath(name);
        QFile file(path);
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
    if (!move_replacing(m_path, final_path, error))
        return false;
    m_lock.unlock();
    m_path.clear();
    return true;
}

bool TemporaryOutput::remove(QString* error)
{
    if (m_path.isEmpty())
        return true;
    QFile file(m_path);
    const bool removed = !QFileInfo::exists(m_path) || file.remove();
    if (!removed && error)
        *error = file.errorString();
    m_lock.unlock();
    m_path.clear();
    return removed;
}

bool is_temporary_output_name(const QString& file_name)
{
    static const QRegularExpression form(QStringLiteral("^\\..*\\.part-[0-9a-f]{8}(\\.[^.]*)?$"),
                                         QRegularExpression::DotMatchesEverythingOption);
    return form.match(file_name).hasMatch();
}

QStringList remove_leftover_outputs(const QString& folder)
{
    QStringList removed;
    const QDir dir(folder);
    const QStringList names = dir.entryList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        if (!is_temporary_output_name(name))
            continue;
        const QString path = dir.filePath(name);
        if (platform::removeIfUnlocked(path))
            removed << QDir::toNativeSeparators(path);
    }
    return removed;
}

bool move_replacing(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    std::filesystem::rename(fsPath(from), fsPath(to), code);
    if (code && error)
        *error = QString::fromLocal8Bit(code.message().c_str());
    return !code;
}

QString output_fault(const QString& path)
{
    QFile file(path);
    if (!QFileInfo(path).isFile())
        return QStringLiteral("the output is missing");
    if (file.size() == 0)
        return QStringLiteral("the output is empty");
    if (!file.open(QIODevice::ReadOnly))
        return QStringLiteral("the output cannot be read: %1").arg(file.errorString());
    const QString extension = QFileInfo(path).suffix().toLower();
    if (extension == QLatin1String("mp4") || extension == QLatin1String("mov") || extension == QLatin1String("m4a"))
        return mp4Fault(file);
    if (extension == QLatin1String("mp3"))
        return mp3Fault(file);
    return {};
}

double duration_tolerance(double source_duration) { return std::max(0.5, 0.02 * source_duration); }

QString output_content_fault(const QStringList& report_lines, const QString& output_path,
                             const OutputExpectation& expected)
{
    const int echoedBreaks = progress::line_breaks_in(output_path);

    bool inInput = false;
    int skip = 0;
    bool video = false;
    bool audio = false;
    std::optional<double> duration;
    for (const QString& line : report_lines) {
        if (skip > 0) {
            --skip;
            continue;
        }
        if (line.startsWith(QLatin1String("Output #")))
            break;
        if (line.startsWith(QLatin1String("Input #"))) {
            if (inInput)
                break;  // only the first input is the output asked about
            inInput = true;
            skip = echoedBreaks;
            continue;
        }
        if (!inInput || !line.startsWith(QLatin1Char(' ')))
            continue;  // the input's report lines are indented; a demuxer's message is not
        if (!duration)
            duration = progress::parse_duration_line(line);
        switch (progress::parse_stream_line(line)) {
        case progress::StreamKind::Video: video = true; break;
        case progress::StreamKind::Audio: audio = true; break;
        default: break;
        }
    }

    if (!inInput)
        return QStringLiteral("FFmpeg cannot read the output");
    if (expected.video && !video)
        return QStringLiteral("the output holds no video stream");
    if (expected.audio && !audio)
        return QStringLiteral("the output holds no sound stream");
    if (expected.source_duration && *expected.source_duration > 0) {
        const double source = *expected.source_duration;
        if (!duration)
            return QStringLiteral("the output's length cannot be read (the source lasts %1 s)")
                .arg(source, 0, 'f', 1);
        if (std::abs(*duration - source) > duration_tolerance(source))
            return QStringLiteral("the output lasts %1 s of the source's %2 s; the source may be damaged")
                .arg(*duration, 0, 'f', 1)
                .arg(source, 0, 'f', 1);
    }
    return {};
}
