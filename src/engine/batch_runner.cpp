#include "engine/batch_runner.h"

#include "core/log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QTimer>
#include <QtEndian>

#include <cstring>
#include <exception>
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

}  // namespace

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

QString create_temporary_output(const QString& final_path, QString* error)
{
    const QFileInfo info(final_path);
    const QString fileName = info.fileName();
    const qsizetype dot = fileName.lastIndexOf(QLatin1Char('.'));
    const QString extension = dot > 0 ? fileName.mid(dot) : QString();
    QString stem = dot > 0 ? fileName.left(dot) : fileName;
    stem.truncate(kTemporaryStemBytes);  // a UTF-16 unit takes one byte at least
    while (stem.toUtf8().size() > kTemporaryStemBytes)
        stem.chop(1);
    if (!stem.isEmpty() && stem.back().isHighSurrogate())
        stem.chop(1);
    const QDir folder(info.absolutePath());
    QString why;
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString name = QStringLiteral(".%1.part-%2%3")
                                 .arg(stem)
                                 .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'))
                                 .arg(extension);
        const QString path = folder.filePath(name);
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::NewOnly))
            return QDir::toNativeSeparators(path);
        why = file.errorString();
        if (!folder.exists())
            break;
    }
    if (error)
        *error = why;
    return {};
}

bool move_replacing(const QString& from, const QString& to, QString* error)
{
    std::error_code code;
    std::filesystem::rename(fsPath(from), fsPath(to), code);
    if (code && error)
        *error = QString::fromLocal8Bit(code.message().c_str());
    return !code;
}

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

BatchRunner::BatchRunner(QObject* parent) : QObject(parent) {}

BatchRunner::~BatchRunner()
{
    abandon_running_file();
}

bool BatchRunner::start(const BatchJob& job, Hooks hooks)
{
    if (m_running || job.queue.isEmpty() || !hooks.read_choices)
        return false;
    m_job = job;
    m_hooks = std::move(hooks);
    m_running = true;
    m_paused = false;
    m_stopRequested = false;
    m_index = 0;
    m_endAfterCurrent = false;
    m_written.clear();
    m_failed.clear();
    m_taken.clear();
    for (const QString& queued : m_job.queue)
        m_taken.add(queued);
    const quint64 serial = ++m_serial;
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_serial && m_running)
            next_file();
    });
    return true;
}

void BatchRunner::request_stop()
{
    m_stopRequested = true;
    if (m_ffmpeg)
        m_ffmpeg->cancel();
    m_paused = false;
}

void BatchRunner::next_file()
{
    if (m_stopRequested || m_endAfterCurrent)
        return end_batch(BatchOutcome::Stopped);
    if (m_index >= m_job.queue.size())
        return end_batch(m_failed.isEmpty() ? BatchOutcome::Completed : BatchOutcome::FilesFailed);
    if (m_paused) {
        const quint64 serial = m_serial;
        QTimer::singleShot(pause_poll_ms, this, [this, serial] {
            if (serial == m_serial && m_running)
                next_file();
        });
        return;
    }

    const int index = m_index;
    bool turned = false;
    try {
        turned = m_hooks.turn_page && m_hooks.turn_page(index);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!turned)
        return launch(index);
    const quint64 serial = m_serial;
    QTimer::singleShot(page_turn_delay_ms, this, [this, serial, index] {
        if (serial != m_serial || !m_running)
            return;
        if (m_stopRequested || m_endAfterCurrent)
            return end_batch(BatchOutcome::Stopped);
        launch(index);
    });
}

void BatchRunner::launch(int index)
{
    const QString inputPath = m_job.queue.at(index);
    const int total = int(m_job.queue.size());
    emit fileStarting(index, total, inputPath);
    if (!m_running)  // a slot of fileStarting may have ended the batch
        return;
    if (m_stopRequested || m_endAfterCurrent)  // or asked for a stop: no FFmpeg is started only to be killed
        return end_batch(BatchOutcome::Stopped);

    EncodeCommand encode;
    try {
        const FileChoices choices = m_hooks.read_choices();
        EncodeRequest request;
        request.ffmpeg_path = m_job.ffmpeg_path;
        request.input_path = inputPath;
        request.encoder = m_job.encoder;
        request.suffix = choices.suffix;
        request.output_path = choices.output_path;
        request.is_audio_only = choices.is_audio_only;
        if (!choices.is_audio_only) {
            request.res_choice = choices.res_choice;
            request.is_mute = choices.is_mute;
        }
        QString refused;  // the first name found taken
        request.output_taken = [this, &refused](const QString& path) {
            const bool taken = m_taken.contains(path);
            if (taken && refused.isEmpty())
                refused = path;
            return taken;
        };
        encode = build_encode_command(request);
        if (!refused.isEmpty())
            log(QStringLiteral("\"%1\" is already a file of this batch; the output of \"%2\" is written to \"%3\".")
                    .arg(QDir::toNativeSeparators(refused), inputPath, encode.output_file));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }

    m_outputFile = encode.output_file;
    QString why;
    m_temporaryFile = create_temporary_output(m_outputFile, &why);
    if (m_temporaryFile.isEmpty()) {
        // Nothing can be written beside the output's name: the file fails, the batch goes on.
        m_failed << inputPath;
        log(QStringLiteral("Cannot write the output of \"%1\" to \"%2\": %3").arg(inputPath, m_outputFile, why));
        emit fileFinished(index, inputPath, m_outputFile, false);
        m_outputFile.clear();
        if (!m_running)
            return;
        ++m_index;
        return next_file();
    }

    QStringList arguments = encode.command.mid(1);
    arguments.last() = m_temporaryFile;
    const qsizetype input = arguments.indexOf(QStringLiteral("-i")) + 1;
    m_tracker.emplace(index, total, progress::EchoedPaths{arguments.value(input), m_temporaryFile});

    // The runner's kept lines (the last ones and the error lines) make a failure's report.
    auto* ffmpeg = new FfmpegRunner(encode.command.first(), arguments, this);
    connect(ffmpeg, &FfmpegRunner::line, this, &BatchRunner::on_line);
    connect(ffmpeg, &FfmpegRunner::finished, this, &BatchRunner::on_ffmpeg_finished);
    m_ffmpeg = ffmpeg;
    ffmpeg->start();
}

void BatchRunner::on_line(const QString& line)
{
    if (sender() != m_ffmpeg || !m_ffmpeg)
        return;
    if (const auto figures = m_tracker ? m_tracker->feed_line(line) : std::nullopt)
        emit fileProgress(m_index, m_job.queue.at(m_index), figures->percent_local, figures->percent_global);
}

QString BatchRunner::run_fault(const FfmpegResult& result) const
{
    if (!result.exitedCleanly())
        return result.describe();
    if (m_tracker && m_tracker->write_error_seen())
        return QStringLiteral("exit code 0, but FFmpeg reported an error writing the output");
    const QString fault = output_fault(m_temporaryFile);
    return fault.isEmpty() ? QString() : QStringLiteral("exit code 0, but %1").arg(fault);
}

void BatchRunner::log_failure(const QString& input_path, const QString& reason, const FfmpegResult& result) const
{
    QString text = QStringLiteral("FFmpeg failed on \"%1\" (%2).").arg(input_path, reason);
    // The lines that say what went wrong, when the last lines (often the encoder's statistics) lack them.
    QStringList missing;
    for (const QString& line : result.errorLines)
        if (!result.lastLines.contains(line))
            missing << line;
    if (!missing.isEmpty())
        text += QStringLiteral(" Its error lines:\n") + missing.join(QLatin1Char('\n')) + QLatin1Char('\n');
    text += QStringLiteral(" Its last lines:\n") + result.lastLines.join(QLatin1Char('\n'));
    log(text);
}

void BatchRunner::on_ffmpeg_finished(const FfmpegResult& result)
{
    if (sender() != m_ffmpeg || !m_ffmpeg)
        return;
    m_ffmpeg->deleteLater();
    m_ffmpeg = nullptr;

    if (result.ending == FfmpegResult::Ending::FailedToStart) {
        remove_temporary_output();
        return fail(QStringLiteral("%1: %2").arg(m_job.ffmpeg_path, result.errorString));
    }
    if (m_stopRequested) {
        remove_temporary_output();
        return end_batch(BatchOutcome::Stopped);
    }

    const int index = m_index;
    const QString inputPath = m_job.queue.at(index);
    QString fault = run_fault(result);
    if (fault.isEmpty()) {
        QString why;
        if (!move_replacing(m_temporaryFile, m_outputFile, &why))
            fault = QStringLiteral("the finished output could not be renamed to its final name: %1").arg(why);
    }
    const bool succeeded = fault.isEmpty();
    if (succeeded) {
        m_temporaryFile.clear();
        m_written << m_outputFile;
        m_taken.add(m_outputFile);
    } else {
        m_failed << inputPath;
        log_failure(inputPath, fault, result);
        remove_temporary_output();
    }
    const QString outputFile = m_outputFile;
    m_outputFile.clear();
    emit fileFinished(index, inputPath, outputFile, succeeded);
    if (!m_running)
        return;
    ++m_index;
    next_file();
}

void BatchRunner::remove_temporary_output()
{
    if (m_temporaryFile.isEmpty())
        return;
    if (QFile::exists(m_temporaryFile) && !QFile::remove(m_temporaryFile))
        log(QStringLiteral("Could not remove the unfinished output \"%1\".").arg(m_temporaryFile));
    m_temporaryFile.clear();
}

void BatchRunner::fail(const QString& message)
{
    abandon_running_file();
    end_batch(BatchOutcome::Error, message);
}

void BatchRunner::abandon_running_file()
{
    if (m_ffmpeg) {
        m_ffmpeg->disconnect(this);
        delete m_ffmpeg.data();  // kills a running FFmpeg and waits for it
        m_ffmpeg = nullptr;
    }
    remove_temporary_output();
}

void BatchRunner::end_batch(BatchOutcome outcome, const QString& message)
{
    if (!m_running)
        return;
    m_running = false;
    m_tracker.reset();
    m_outputFile.clear();
    ++m_serial;
    emit finished(outcome, message);
}
