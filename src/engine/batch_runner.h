#pragma once

#include "engine/encode_command.h"
#include "engine/ffmpeg_runner.h"
#include "engine/file_progress.h"
#include "engine/output_file.h"

#include <QObject>
#include <QSet>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <optional>

// What a batch is given when it starts and keeps to its end.
struct BatchJob {
    QString ffmpegPath;
    QStringList queue;  // the batch's own copy of the queue
    EncoderArguments encoder;
};

enum class BatchOutcome {
    Completed,    // every file was encoded
    Stopped,      // a stop ended the batch
    FilesFailed,  // the batch reached its end, but FFmpeg failed on one file or more
    InvalidChoice,  // a choice read for the next file is not valid (a refused suffix): the user's to mend
    Error,        // an error ended the batch (FFmpeg could not be started, ...)
};

// Compresses a queue file by file with one FFmpeg child per file, without widgets. Runs on the thread
// that owns it, driven by the FFmpeg runner's signals and timers, so that thread's event loop never
// waits on FFmpeg. Pause takes effect between files (polled every 0.5 s); stop kills the running FFmpeg.
//
// An output is whole or absent: FFmpeg writes to a temporary file beside the final name, which is
// renamed to the final name (replacing an older output) only when FFmpeg exited 0, reported no write
// or close error, and the output check finds the file whole, holding what the mode keeps of the source
// for as long as FFmpeg reported writing, with nothing showing the source to be damaged (see
// OutputExpectation). Otherwise, and on a stop, only the temporary file goes. A source that holds
// nothing the mode keeps (no sound for an MP3) fails without an output. The log tells the three
// apart: FFmpeg's own failure, the check's refusal, and a source with nothing to keep.
// Before its first file into a folder, a batch removes the temporary files there whose writer is gone.
class BatchRunner : public QObject {
    Q_OBJECT
public:
    static constexpr int pausePollMs = 500;
    static constexpr int pageTurnDelayMs = 500;

    struct Hooks {
        // The per-file choices, read once for each file just before it starts. Required.
        std::function<FileChoices()> readChoices;
        // Called before each file with its place in the queue; returns true when the queue list
        // turned its page for it, and the file then starts 0.5 s later. Optional.
        std::function<bool(int index)> turnPage;
    };

    explicit BatchRunner(QObject* parent = nullptr);
    // Kills a running FFmpeg and removes the output it was writing.
    ~BatchRunner() override;

    // Starts a batch. Returns false, and changes nothing, while a batch runs or when the queue is
    // empty. Clears the pause and stop flags. The first file starts from the event loop.
    bool start(const BatchJob& job, Hooks hooks);

    bool isRunning() const { return m_running; }

    // Pause: the batch waits before its next file while it is set; a running encode goes on.
    bool isPaused() const { return m_paused; }
    void setPaused(bool paused) { m_paused = paused; }

    // Lets the running file finish, then ends the batch (as stopped) before another file starts; a
    // batch waiting in a pause ends at its next look at the flags.
    void endAfterCurrentFile() { m_endAfterCurrent = true; }

    // Stop: sets the flag, kills the running FFmpeg (harmless when there is none or it has just
    // ended) and clears the pause, so a waiting batch wakes up and ends.
    void requestStop();
    bool stopRequested() const { return m_stopRequested; }

    // The number of files of the batch that runs or ran last.
    qsizetype queueSize() const { return m_job.queue.size(); }

    // The FFmpeg run of the file being encoded, or null.
    FfmpegRunner* currentProcess() const { return m_ffmpeg; }

    // Of the batch that runs or ran last: the outputs it wrote and the files FFmpeg failed on.
    const QStringList& writtenOutputs() const { return m_written; }
    const QStringList& failedFiles() const { return m_failed; }

signals:
    // A file is about to be encoded: the status line's moment for "Processing i+1/total".
    void fileStarting(int index, int total, const QString& inputPath);
    // A progress line of the running file.
    void fileProgress(int index, const QString& inputPath, double fractionLocal, double fractionGlobal);
    // A file's encode ended without a stop: `succeeded` when its output is in place under
    // `outputFile`.
    void fileFinished(int index, const QString& inputPath, const QString& outputFile, bool succeeded);
    // The batch has ended; `error_message` is set for BatchOutcome::Error. (InvalidChoice is a suffix
    // that suffixIsValid refuses; the window words it.)
    void finished(BatchOutcome outcome, const QString& error_message);

private:
    void nextFile();
    void launch(int index);
    void onLine(const QString& line);
    void onFfmpegFinished(const FfmpegResult& result);
    // Why a finished run's output is not kept.
    struct Fault {
        enum class Kind { None, Ffmpeg, Check, NothingToKeep, Rename };
        Kind kind = Kind::None;
        QString why;
    };
    // Ends the running file: moves its output to the final name when there is no fault, else fails it.
    void finishFile(Fault fault);
    void endBatch(BatchOutcome outcome, const QString& message = {});
    void fail(const QString& message);
    // Drops the FFmpeg run (killing it if it still runs) and removes the temporary output.
    void abandonRunningFile();
    void removeTemporaryOutput();
    // Why the finished run's output cannot be kept: a source with nothing that the mode keeps,
    // FFmpeg's ending or a write error it reported, or the output check's refusal.
    Fault runFault(const FfmpegResult& result) const;
    // Removes the leftovers of dead writers in the folder of `outputFile`, once per batch and folder.
    void sweepFolderOf(const QString& outputFile);
    void logFailure(const QString& inputPath, const Fault& fault, const FfmpegResult& result) const;

    BatchJob m_job;
    Hooks m_hooks;
    bool m_running = false;
    bool m_endAfterCurrent = false;
    bool m_paused = false;
    bool m_stopRequested = false;
    int m_index = 0;
    quint64 m_serial = 0;  // tells a timer of an earlier batch from one of this batch

    QPointer<FfmpegRunner> m_ffmpeg;
    std::optional<progress::FileProgressTracker> m_tracker;
    FfmpegResult m_encodeResult;     // the finished encode, for a failure's report
    KeptStreams m_kept;              // what the running file's mode keeps of its source
    QString m_outputFile;            // the final name of the running file's output
    TemporaryOutput m_temporary;     // what FFmpeg writes until the output is known to be whole
    QSet<QString> m_sweptFolders;

    QStringList m_written;
    QStringList m_failed;
    TakenPaths m_taken;
};
