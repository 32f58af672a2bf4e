#include "engine/batch_runner.h"

#include "core/log.h"
#include "platform/platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include <exception>

namespace {

// How many of FFmpeg's last lines a failure report keeps.
constexpr int kKeptLines = 12;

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

BatchRunner::BatchRunner(std::atomic<bool>* paused, std::atomic<bool>* stop, QObject* parent)
    : QObject(parent), m_paused(paused ? paused : &m_ownPaused), m_stopRequested(stop ? stop : &m_ownStop)
{
}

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
    *m_paused = false;
    *m_stopRequested = false;
    m_index = 0;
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
    *m_stopRequested = true;
    if (m_process && m_process->state() != QProcess::NotRunning)
        m_process->kill();
    *m_paused = false;
}

void BatchRunner::next_file()
{
    if (*m_stopRequested)
        return end_batch(BatchOutcome::Stopped);
    if (m_index >= m_job.queue.size())
        return end_batch(m_failed.isEmpty() ? BatchOutcome::Completed : BatchOutcome::FilesFailed);
    if (*m_paused) {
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
        if (*m_stopRequested)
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
    if (*m_stopRequested)  // or asked for a stop: no FFmpeg is started only to be killed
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
    m_outputBefore = file_state(m_outputFile);
    m_splitter = progress::LineSplitter();
    m_tracker.emplace(index, total);
    m_lastLines.clear();

    auto* process = new QProcess(this);
    process->setProcessChannelMode(QProcess::MergedChannels);
    platform::current().hideConsole(*process, false);
    connect(process, &QProcess::readyReadStandardOutput, this, &BatchRunner::on_output);
    connect(process, &QProcess::errorOccurred, this, &BatchRunner::on_process_error, Qt::QueuedConnection);
    connect(process, &QProcess::finished, this, &BatchRunner::on_process_finished);
    m_process = process;
    process->start(encode.command.first(), encode.command.mid(1), QIODevice::ReadOnly);
}

void BatchRunner::on_output()
{
    QProcess* process = qobject_cast<QProcess*>(sender());
    if (!process || process != m_process)
        return;
    handle_lines(m_splitter.feed(process->readAllStandardOutput()));
}

void BatchRunner::handle_lines(const QStringList& lines)
{
    for (const QString& line : lines) {
        if (*m_stopRequested) {
            if (m_process && m_process->state() != QProcess::NotRunning)
                m_process->kill();
            return;
        }
        if (!line.trimmed().isEmpty()) {
            m_lastLines << line;
            if (m_lastLines.size() > kKeptLines)
                m_lastLines.removeFirst();
        }
        if (const auto figures = m_tracker ? m_tracker->feed_line(line) : std::nullopt)
            emit fileProgress(m_index, m_job.queue.at(m_index), figures->percent_local, figures->percent_global);
        if (!m_running)
            return;
    }
}

void BatchRunner::on_process_error(QProcess::ProcessError error)
{
    QProcess* process = qobject_cast<QProcess*>(sender());
    if (!process || process != m_process || error != QProcess::FailedToStart)
        return;  // a crash or a kill also ends in finished()
    fail(QStringLiteral("%1: %2").arg(m_job.ffmpeg_path, process->errorString()));
}

void BatchRunner::on_process_finished(int exitCode, QProcess::ExitStatus exitStatus)
{
    QProcess* process = qobject_cast<QProcess*>(sender());
    if (!process || process != m_process)
        return;
    handle_lines(m_splitter.feed(process->readAllStandardOutput()));
    if (!*m_stopRequested)
        handle_lines(m_splitter.finish());
    if (!m_running)
        return;
    discard_process();

    const int index = m_index;
    const QString inputPath = m_job.queue.at(index);
    if (*m_stopRequested) {
        remove_partial_output();
        return end_batch(BatchOutcome::Stopped);
    }

    const bool succeeded = exitStatus == QProcess::NormalExit && exitCode == 0;
    if (succeeded) {
        m_written << m_outputFile;
        m_taken.add(m_outputFile);
    } else {
        m_failed << inputPath;
        const QString how = exitStatus == QProcess::NormalExit
                                ? QStringLiteral("exit code %1").arg(exitCode)
                                : QStringLiteral("FFmpeg ended abnormally");
        log(QStringLiteral("FFmpeg failed on \"%1\" (%2). Its last lines:\n%3")
                .arg(inputPath, how, m_lastLines.join(QLatin1Char('\n'))));
        remove_partial_output();
    }
    emit fileFinished(index, inputPath, m_outputFile, succeeded);
    if (!m_running)
        return;
    ++m_index;
    next_file();
}

void BatchRunner::discard_process()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    m_process->deleteLater();
    m_process = nullptr;
}

BatchRunner::FileState BatchRunner::file_state(const QString& path)
{
    const QFileInfo info(path);
    FileState state;
    state.existed = info.exists();
    if (state.existed) {
        state.size = info.size();
        state.modified = info.lastModified();
    }
    return state;
}

void BatchRunner::remove_partial_output()
{
    if (m_outputFile.isEmpty())
        return;
    const FileState now = file_state(m_outputFile);
    const bool touched = now.existed && (!m_outputBefore.existed || now.size != m_outputBefore.size ||
                                         now.modified != m_outputBefore.modified);
    if (touched && QFile::remove(m_outputFile))
        log(QStringLiteral("Removed the unfinished output \"%1\".").arg(m_outputFile));
    m_outputFile.clear();
}

void BatchRunner::fail(const QString& message)
{
    abandon_running_file();
    discard_process();
    end_batch(BatchOutcome::Error, message);
}

void BatchRunner::abandon_running_file()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
    remove_partial_output();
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
