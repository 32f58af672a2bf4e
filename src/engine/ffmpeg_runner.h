#pragma once

#include "engine/ffmpeg_report.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>

// How one FFmpeg run ended.
struct FfmpegResult {
    enum class Ending {
        NotRun,         // the run has not ended yet
        Finished,       // FFmpeg ended by itself; exitCode holds its status
        FailedToStart,  // the program could not be started (missing, not executable)
        Crashed,        // FFmpeg ended abnormally (a signal, or killed from outside)
        TimedOut,       // the run's time limit passed and it was killed
        Cancelled,      // the caller cancelled it and it was killed
    };
    Ending ending = Ending::NotRun;
    int exitCode = -1;
    QString errorString;     // the system's words when FFmpeg could not be started
    QStringList lastLines;   // FFmpeg's last non-empty message lines, oldest first
    QStringList errorLines;  // message lines that name an error (see isErrorLine), oldest first
    QByteArray output;       // standard output, when the run keeps it apart from the messages

    // FFmpeg ended by itself with status 0 (the output may still need checking).
    bool exitedCleanly() const { return ending == Ending::Finished && exitCode == 0; }
    // A short description of the ending for the log: "exit code 1", "timed out", ...
    QString describe() const;
};

// Whether one of FFmpeg's message lines reports a fault: it names an error, a failure, a full disk, a
// refused permission, a missing file or folder, or invalid data.
bool isErrorLine(const QString& line);

// One FFmpeg child process. Every run of FFmpeg in the program goes through this class: arguments
// as a list (never a shell), an optional time limit, cancellation, no console window on Windows, the
// messages split into lines at LF, CR LF and a lone CR, the last lines and the error lines kept, and
// the ending examined. FFmpeg never outlives the program: it is ended when the program ends in any
// way, a kill included (see platform::Platform::endChildWithProgram).
//
// Two ways to use it:
//  - asynchronously on a thread with an event loop: construct, connect, start(); line() comes for each
//    message line, finished() once at the end. The thread must outlive the run (on Linux FFmpeg is
//    killed when the thread that started it ends); destroying the runner kills FFmpeg and waits;
//  - blocking on a worker thread: FfmpegRunner::run() returns when the run ends.
// Both measure the time limit on Clock::current().
class FfmpegRunner : public QObject {
    Q_OBJECT
public:
    struct Options {
        int timeoutMs = 0;          // 0: no time limit
        int keptLines = 12;         // how many of the last message lines to keep
        int keptErrorLines = 20;    // how many error lines to keep (the latest)
        bool keepOutputApart = false;  // standard output into FfmpegResult::output, stderr as messages
        bool noWindowFlag = false;  // Windows: suppress the console entirely (short listing runs)
    };

    FfmpegRunner(const QString& program, const QStringList& arguments, const Options& options,
                 QObject* parent = nullptr);
    FfmpegRunner(const QString& program, const QStringList& arguments, QObject* parent = nullptr);
    // Kills a running FFmpeg and waits for it; emits nothing.
    ~FfmpegRunner() override;

    // Starts FFmpeg. finished() follows once, also when it cannot be started.
    void start();
    // Kills FFmpeg; finished() follows with Ending::Cancelled. Harmless when nothing runs.
    void cancel();
    bool isRunning() const;
    // The running FFmpeg's process id, or 0.
    qint64 processId() const { return isRunning() ? m_process->processId() : 0; }

    const QString& program() const { return m_program; }
    const QStringList& arguments() const { return m_arguments; }
    // The result so far; complete once finished() came.
    const FfmpegResult& result() const { return m_result; }

    // Runs FFmpeg to its end on the calling thread (which needs no event loop). `cancelled` is polled
    // while it runs; `onLine` gets each message line as it comes.
    static FfmpegResult run(const QString& program, const QStringList& arguments, const Options& options,
                            const std::atomic<bool>* cancelled = nullptr,
                            const std::function<void(const QString&)>& onLine = {});

signals:
    void line(const QString& line);
    void finished(const FfmpegResult& result);

private:
    // What both forms share: how FFmpeg is started, where its messages are read from, and how each
    // message line is kept in `result` before it goes on to `deliver` (when set).
    static void prepare(QProcess& process, const Options& options);
    static QByteArray readMessageBytes(QProcess& process, const Options& options);
    static void keepLines(const QStringList& lines, const Options& options, FfmpegResult& result,
                          const std::function<void(const QString&)>& deliver);

    void takeLines(const QStringList& lines);
    void readMessages();
    void onFinished(int exitCode, QProcess::ExitStatus status);
    void onError(QProcess::ProcessError error);
    void end(FfmpegResult::Ending ending, int exitCode = -1);

    QString m_program;
    QStringList m_arguments;
    Options m_options;
    QPointer<QProcess> m_process;
    int m_runs = 0;  // counts start(): a time limit applies to the run it was set for only
    ffmpeg_report::LineSplitter m_splitter;
    FfmpegResult m_result;
    FfmpegResult::Ending m_killedAs = FfmpegResult::Ending::NotRun;
};

Q_DECLARE_METATYPE(FfmpegResult)
