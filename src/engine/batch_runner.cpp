#include "engine/batch_runner.h"

#include "core/clock.h"
#include "core/log.h"

#include <QDir>
#include <QFileInfo>
#include <QTimer>

#include <exception>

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
    m_sweptFolders.clear();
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
        Clock::current().after(pause_poll_ms, this, [this, serial] {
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
    Clock::current().after(page_turn_delay_ms, this, [this, serial, index] {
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
    FileChoices choices;
    try {
        choices = m_hooks.read_choices().normalised();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // A suffix changed during the batch into one that cannot name a file is the user's to mend.
    if (!suffix_is_valid(choices.suffix))
        return end_batch(BatchOutcome::InvalidChoice);
    try {
        EncodeRequest request;
        request.ffmpeg_path = m_job.ffmpeg_path;
        request.input_path = inputPath;
        request.encoder = m_job.encoder;
        request.choices = choices;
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
    m_keepsPicture = !choices.is_audio_only;
    if (encode.output_folder_missing)
        log(QStringLiteral("The output folder \"%1\" is gone; the output of \"%2\" is written beside its source, to \"%3\".")
                .arg(QDir::toNativeSeparators(*choices.output_path), inputPath, m_outputFile));
    sweep_folder_of(m_outputFile);
    QString why;
    if (!m_temporary.create(m_outputFile, &why)) {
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

    const QStringList arguments = encode.argumentsWritingTo(m_temporary.path());
    m_tracker.emplace(index, total, ffmpeg_report::EchoedPaths{encode.input_path, m_temporary.path()});

    // The runner's kept lines (the last ones and the error lines) make a failure's report.
    auto* ffmpeg = new FfmpegRunner(m_job.ffmpeg_path, arguments, this);
    connect(ffmpeg, &FfmpegRunner::line, this, &BatchRunner::on_line);
    connect(ffmpeg, &FfmpegRunner::finished, this, &BatchRunner::on_ffmpeg_finished);
    m_ffmpeg = ffmpeg;
    ffmpeg->start();
}

void BatchRunner::on_line(const QString& line)
{
    // A stop cancels the run, after which the runner hands on no more of FFmpeg's lines.
    if (sender() != m_ffmpeg || !m_ffmpeg)
        return;
    if (const auto figures = m_tracker ? m_tracker->feed_line(line) : std::nullopt)
        emit fileProgress(m_index, m_job.queue.at(m_index), figures->fraction_local, figures->fraction_global);
}

QString BatchRunner::run_fault(const FfmpegResult& result) const
{
    if (!result.exitedCleanly())
        return result.describe();
    if (m_tracker && m_tracker->write_error_seen())
        return QStringLiteral("exit code 0, but FFmpeg reported an error writing the output");
    OutputExpectation expected;
    expected.video = m_keepsPicture;
    if (m_tracker)
        expected = expectationFromReport(m_tracker->report(), m_keepsPicture);
    const QString fault = finishedOutputFault(m_temporary.path(), expected);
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
    m_encodeResult = result;

    if (result.ending == FfmpegResult::Ending::FailedToStart) {
        remove_temporary_output();
        return fail(QStringLiteral("%1: %2").arg(m_job.ffmpeg_path, result.errorString));
    }
    if (m_stopRequested) {
        remove_temporary_output();
        return end_batch(BatchOutcome::Stopped);
    }
    finish_file(run_fault(result));
}

void BatchRunner::finish_file(QString fault)
{
    const int index = m_index;
    const QString inputPath = m_job.queue.at(index);
    if (fault.isEmpty()) {
        QString why;
        if (!m_temporary.moveTo(m_outputFile, &why))
            fault = QStringLiteral("the finished output could not be renamed to its final name: %1").arg(why);
    }
    const bool succeeded = fault.isEmpty();
    if (succeeded) {
        m_written << m_outputFile;
        m_taken.add(m_outputFile);
    } else {
        m_failed << inputPath;
        log_failure(inputPath, fault, m_encodeResult);
        remove_temporary_output();
    }
    m_encodeResult = FfmpegResult{};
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
    const QString path = m_temporary.path();
    QString why;
    if (!m_temporary.remove(&why))
        log(QStringLiteral("Could not remove the unfinished output \"%1\": %2").arg(path, why));
}

void BatchRunner::sweep_folder_of(const QString& output_file)
{
    const QString folder = QFileInfo(output_file).absolutePath();
    if (m_sweptFolders.contains(folder))
        return;
    m_sweptFolders.insert(folder);
    for (const QString& leftover : remove_leftover_outputs(folder))
        log(QStringLiteral("Removed \"%1\", the unfinished output of a run that ended without cleaning up.")
                .arg(leftover));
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
