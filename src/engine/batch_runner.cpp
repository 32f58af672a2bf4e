/*
 * Runs a batch queue one file at a time on the event loop. start defers to nextFile, which ends
 * the batch, waits out a pause, or turns a page and then calls launch. launch reads the choices,
 * builds the FFmpeg command, writes to a temporary file beside the output name and starts an
 * FfmpegRunner. onFfmpegFinished judges the run through runFault, and finishFile then renames or
 * discards the output and moves on. endBatch emits finished once and bumps m_serial, so any
 * pending timer of an ended batch does nothing.
 */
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
    // A runner destroyed mid-file kills its FFmpeg and removes the temporary output, so no
    // half-written file is left behind.
    abandonRunningFile();
}

bool BatchRunner::start(const BatchJob& job, Hooks hooks)
{
    // A second start while running, an empty queue or a missing readChoices hook is refused with
    // false, and no state is touched.
    if (m_running || job.queue.isEmpty() || !hooks.readChoices)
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
    // Every source of the queue counts as taken from the start, so outputTaken never lets an
    // output name overwrite a file the batch still has to read.
    for (const QString& queued : m_job.queue)
        m_taken.add(queued);
    // Each deferred call carries the serial of its batch. For example, start gives 1, a stop's
    // endBatch makes 2 and a new start makes 3. A timer of the first batch then sees 1 ≠ 3 and
    // returns.
    const quint64 serial = ++m_serial;
    // Deferred by a zero timer, so start returns before the first file's signals are emitted.
    QTimer::singleShot(0, this, [this, serial] {
        if (serial == m_serial && m_running)
            nextFile();
    });
    return true;
}

void BatchRunner::requestStop()
{
    m_stopRequested = true;
    // A running FFmpeg is cancelled, and its finished handler then removes the temporary and ends
    // the batch as Stopped. Clearing the pause lets a paused batch reach nextFile, which sees the
    // stop.
    if (m_ffmpeg)
        m_ffmpeg->cancel();
    m_paused = false;
}

void BatchRunner::nextFile()
{
    // A stop is checked before the end of the queue and before a pause, so it always ends the
    // batch as Stopped.
    if (m_stopRequested || m_endAfterCurrent)
        return endBatch(BatchOutcome::Stopped);
    if (m_index >= m_job.queue.size())
        return endBatch(m_failed.isEmpty() ? BatchOutcome::Completed : BatchOutcome::FilesFailed);
    if (m_paused) {
        const quint64 serial = m_serial;
        // A pause is waited out by polling every pausePollMs. Each poll re-enters nextFile, which
        // sees a stop or the end of the pause.
        Clock::current().after(pausePollMs, this, [this, serial] {
            if (serial == m_serial && m_running)
                nextFile();
        });
        return;
    }

    const int index = m_index;
    bool turned = false;
    try {
        // turnPage is optional. A true answer delays launch by pageTurnDelayMs, and an exception
        // from the hook ends the batch as Error.
        turned = m_hooks.turnPage && m_hooks.turnPage(index);
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    if (!turned)
        return launch(index);
    const quint64 serial = m_serial;
    Clock::current().after(pageTurnDelayMs, this, [this, serial, index] {
        if (serial != m_serial || !m_running)
            return;
        // A stop asked for during the page-turn delay is honoured before FFmpeg starts.
        if (m_stopRequested || m_endAfterCurrent)
            return endBatch(BatchOutcome::Stopped);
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
        return endBatch(BatchOutcome::Stopped);

    EncodeCommand encode;
    FileChoices choices;
    try {
        // Choices are read just before each file, so a change made during the batch applies from
        // the next file on.
        choices = m_hooks.readChoices();
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }
    // A suffix changed during the batch into one that cannot name a file is the user's to mend.
    if (!suffixIsValid(choices.suffix))
        return endBatch(BatchOutcome::InvalidChoice);
    try {
        EncodeRequest request;
        request.ffmpegPath = m_job.ffmpegPath;
        request.inputPath = inputPath;
        request.encoder = m_job.encoder;
        request.choices = choices;
        QString refused;  // the first name found taken
        // Keeps only the first refused name, so the log names one clash per file.
        request.outputTaken = [this, &refused](const QString& path) {
            const bool taken = m_taken.contains(path);
            if (taken && refused.isEmpty())
                refused = path;
            return taken;
        };
        encode = buildEncodeCommand(request);
        if (!refused.isEmpty())
            log(QStringLiteral("\"%1\" is already a file of this batch; the output of \"%2\" is written to \"%3\".")
                    .arg(QDir::toNativeSeparators(refused), inputPath, encode.outputFile));
    } catch (const std::exception& e) {
        return fail(QString::fromUtf8(e.what()));
    }

    m_outputFile = encode.outputFile;
    // Kept for runFault, which judges the finished run against the streams these choices keep.
    m_kept = keptStreams(choices);
    if (encode.outputFolderMissing)
        log(QStringLiteral("The output folder \"%1\" is gone; the output of \"%2\" is written beside its source, to \"%3\".")
                .arg(QDir::toNativeSeparators(*choices.outputPath), inputPath, m_outputFile));
    // Leftovers of earlier runs in the output folder are removed before this run's temporary is
    // created there.
    sweepFolderOf(m_outputFile);
    QString why;
    if (!m_temporary.create(m_outputFile, &why)) {
        // Nothing can be written beside the output's name: the file fails, the batch goes on.
        m_failed << inputPath;
        log(QStringLiteral("Cannot write the output of \"%1\" to \"%2\": %3").arg(inputPath, m_outputFile, why));
        emit fileFinished(index, inputPath, m_outputFile, false);
        m_outputFile.clear();
        // A slot of fileFinished may have ended the batch.
        if (!m_running)
            return;
        ++m_index;
        return nextFile();
    }

    // FFmpeg writes only to the temporary path. The final name is given in finishFile after every
    // check has passed.
    const QStringList arguments = encode.argumentsWritingTo(m_temporary.path());
    // The tracker is given the paths FFmpeg echoes, so it can read the report and progress of this
    // file.
    m_tracker.emplace(index, total, ffmpeg_report::EchoedPaths{encode.inputPath, m_temporary.path()});

    // The runner's kept lines (the last ones and the error lines) make a failure's report.
    auto* ffmpeg = new FfmpegRunner(m_job.ffmpegPath, arguments, this);
    connect(ffmpeg, &FfmpegRunner::line, this, &BatchRunner::onLine);
    connect(ffmpeg, &FfmpegRunner::finished, this, &BatchRunner::onFfmpegFinished);
    // Set before start, so the sender checks in onLine and onFfmpegFinished accept this runner's
    // signals.
    m_ffmpeg = ffmpeg;
    ffmpeg->start();
}

void BatchRunner::onLine(const QString& line)
{
    // A stop cancels the run, after which the runner hands on no more of FFmpeg's lines.
    if (sender() != m_ffmpeg || !m_ffmpeg)
        return;
    // Progress is emitted only for lines from which the tracker derives figures.
    if (const auto figures = m_tracker ? m_tracker->feedLine(line) : std::nullopt)
        emit fileProgress(m_index, m_job.queue.at(m_index), figures->fractionLocal, figures->fractionGlobal);
}

BatchRunner::Fault BatchRunner::runFault(const FfmpegResult& result) const
{
    // The tracker has read every line of the run that just ended.
    const ffmpeg_report::Reader& report = m_tracker->report();
    // FFmpeg reports its input before it opens the output; with nothing of it kept, it stops there
    // ("Output file #0 does not contain any stream") and nothing is encoded.
    if (!report.inputs().isEmpty()) {
        // Checked before the exit status, so this case gets its own reason even when FFmpeg also
        // failed.
        const QString nothing = nothingToKeep(report.inputs().first(), m_kept);
        if (!nothing.isEmpty())
            return {Fault::Kind::NothingToKeep, nothing};
    }
    if (!result.exitedCleanly())
        return {Fault::Kind::Ffmpeg, result.describe()};
    // A clean exit still fails when a write error was reported during the run.
    if (m_tracker->writeErrorSeen())
        return {Fault::Kind::Ffmpeg, QStringLiteral("exit code 0, but FFmpeg reported an error writing the output")};
    const QString fault = finishedOutputFault(m_temporary.path(), expectationFromReport(report, m_kept));
    if (!fault.isEmpty())
        return {Fault::Kind::Check, fault};
    return {};
}

void BatchRunner::logFailure(const QString& inputPath, const Fault& fault, const FfmpegResult& result) const
{
    QString text;
    switch (fault.kind) {
    case Fault::Kind::NothingToKeep:
        return log(QStringLiteral("\"%1\" is not compressed: %2.").arg(inputPath, fault.why));
    case Fault::Kind::Rename:
        return log(QStringLiteral("The output of \"%1\" %2.").arg(inputPath, fault.why));
    case Fault::Kind::Check:
        text = QStringLiteral("The output check refused the output of \"%1\" (FFmpeg exited 0): %2.")
                   .arg(inputPath, fault.why);
        break;
    default:
        text = QStringLiteral("FFmpeg failed on \"%1\" (%2).").arg(inputPath, fault.why);
        break;
    }
    // The lines that say what went wrong, when the last lines (often the encoder's statistics) lack them.
    const QString whose = fault.kind == Fault::Kind::Check ? QStringLiteral("FFmpeg's") : QStringLiteral("Its");
    QStringList missing;
    // Error lines already among the last lines are left out, so no line is logged twice.
    for (const QString& line : result.errorLines)
        if (!result.lastLines.contains(line))
            missing << line;
    if (!missing.isEmpty())
        text += QLatin1Char(' ') + whose + QStringLiteral(" error lines:\n") + missing.join(QLatin1Char('\n')) + QLatin1Char('\n');
    text += QLatin1Char(' ') + whose + QStringLiteral(" last lines:\n") + result.lastLines.join(QLatin1Char('\n'));
    log(text);
}

void BatchRunner::onFfmpegFinished(const FfmpegResult& result)
{
    if (sender() != m_ffmpeg || !m_ffmpeg)
        return;
    // The runner is deleted later because this slot runs inside its signal.
    m_ffmpeg->deleteLater();
    m_ffmpeg = nullptr;
    m_encodeResult = result;

    // A FFmpeg that cannot start ends the whole batch as Error, naming the FFmpeg path.
    if (result.ending == FfmpegResult::Ending::FailedToStart) {
        removeTemporaryOutput();
        return fail(QStringLiteral("%1: %2").arg(m_job.ffmpegPath, result.errorString));
    }
    // After a stop, the output is discarded even if FFmpeg ended well.
    if (m_stopRequested) {
        removeTemporaryOutput();
        return endBatch(BatchOutcome::Stopped);
    }
    finishFile(runFault(result));
}

void BatchRunner::finishFile(Fault fault)
{
    const int index = m_index;
    const QString inputPath = m_job.queue.at(index);
    if (fault.kind == Fault::Kind::None) {
        QString why;
        // The rename comes only after every check, and a failed rename turns the file into a
        // Rename fault.
        if (!m_temporary.moveTo(m_outputFile, &why))
            fault = {Fault::Kind::Rename, QStringLiteral("could not be renamed to its final name \"%1\": %2")
                                              .arg(m_outputFile, why)};
    }
    const bool succeeded = fault.kind == Fault::Kind::None;
    if (succeeded) {
        m_written << m_outputFile;
        // A written output becomes taken, so a later file of the queue cannot overwrite it.
        m_taken.add(m_outputFile);
    } else {
        m_failed << inputPath;
        logFailure(inputPath, fault, m_encodeResult);
        removeTemporaryOutput();
    }
    m_encodeResult = FfmpegResult{};
    const QString outputFile = m_outputFile;
    m_outputFile.clear();
    emit fileFinished(index, inputPath, outputFile, succeeded);
    if (!m_running)
        return;
    ++m_index;
    nextFile();
}

void BatchRunner::removeTemporaryOutput()
{
    const QString path = m_temporary.path();
    QString why;
    if (!m_temporary.remove(&why))
        log(QStringLiteral("Could not remove the unfinished output \"%1\": %2").arg(path, why));
}

void BatchRunner::sweepFolderOf(const QString& outputFile)
{
    const QString folder = QFileInfo(outputFile).absolutePath();
    // Each folder is swept once per batch, since start clears m_sweptFolders.
    if (m_sweptFolders.contains(folder))
        return;
    m_sweptFolders.insert(folder);
    for (const QString& leftover : removeLeftoverOutputs(folder))
        log(QStringLiteral("Removed \"%1\", the unfinished output of a run that ended without cleaning up.")
                .arg(leftover));
}

void BatchRunner::fail(const QString& message)
{
    abandonRunningFile();
    endBatch(BatchOutcome::Error, message);
}

void BatchRunner::abandonRunningFile()
{
    if (m_ffmpeg) {
        // Disconnected first, so the deletion's finished signal never reaches onFfmpegFinished.
        m_ffmpeg->disconnect(this);
        delete m_ffmpeg.data();  // kills a running FFmpeg and waits for it
        m_ffmpeg = nullptr;
    }
    removeTemporaryOutput();
}

void BatchRunner::endBatch(BatchOutcome outcome, const QString& message)
{
    // Only the first call ends the batch and emits finished. Later calls from timers or handlers
    // return here.
    if (!m_running)
        return;
    m_running = false;
    m_tracker.reset();
    m_outputFile.clear();
    // Invalidates every pending timer of this batch.
    ++m_serial;
    emit finished(outcome, message);
}
