#include "engine/ffmpeg_runner.h"

#include "core/clock.h"
#include "platform/platform.h"

#include <QRegularExpression>

namespace {

// How long start-up may take before a blocking run counts FFmpeg as not started.
constexpr int kStartTimeoutMs = 30000;
// How often a blocking run looks at its cancel flag, its time limit and its messages.
constexpr int kPollMs = 50;
// How long a killed FFmpeg may take to end.
constexpr int kKilledEndMs = 5000;

// Kills FFmpeg and waits for its end, which comes at once unless the system is stuck.
void killAndReap(QProcess& process)
{
    process.kill();
    // system time: the end of a killed process, which a test's stepped clock must not hold back
    process.waitForFinished(kKilledEndMs);
}

void keepLast(QStringList& list, const QString& line, int limit)
{
    if (limit <= 0)
        return;
    list << line;
    while (list.size() > limit)
        list.removeFirst();
}

}  // namespace

bool isErrorLine(const QString& line)
{
    static const QRegularExpression error(
        QStringLiteral("Error|error|failed|No space|No such file|Permission|Invalid"));
    return error.match(line).hasMatch();
}

QString FfmpegResult::describe() const
{
    switch (ending) {
    case Ending::NotRun:
        return QStringLiteral("not run");
    case Ending::Finished:
        return QStringLiteral("exit code %1").arg(exitCode);
    case Ending::FailedToStart:
        return QStringLiteral("could not be started: %1").arg(errorString);
    case Ending::Crashed:
        return QStringLiteral("FFmpeg ended abnormally");
    case Ending::TimedOut:
        return QStringLiteral("timed out");
    case Ending::Cancelled:
        return QStringLiteral("cancelled");
    }
    return {};
}

FfmpegRunner::FfmpegRunner(const QString& program, const QStringList& arguments, const Options& options,
                           QObject* parent)
    : QObject(parent), m_program(program), m_arguments(arguments), m_options(options)
{
    static const int registered = qRegisterMetaType<FfmpegResult>();
    Q_UNUSED(registered);
}

FfmpegRunner::FfmpegRunner(const QString& program, const QStringList& arguments, QObject* parent)
    : FfmpegRunner(program, arguments, Options{}, parent)
{
}

FfmpegRunner::~FfmpegRunner()
{
    if (!m_process)
        return;
    m_process->disconnect(this);
    if (m_process->state() != QProcess::NotRunning)
        killAndReap(*m_process);
    delete m_process;
}

void FfmpegRunner::prepare(QProcess& process, const Options& options)
{
    process.setProcessChannelMode(options.keepOutputApart ? QProcess::SeparateChannels
                                                          : QProcess::MergedChannels);
    process.setStandardInputFile(QProcess::nullDevice());
    platform::current().hideConsole(process, options.noWindowFlag);
    // FFmpeg ends with the program, however the program ends. On Linux that is bound to the thread
    // that starts FFmpeg, which is why both forms wait for FFmpeg's end on the thread that started
    // it: the blocking run() returns only once FFmpeg has ended (on the pool threads that use it),
    // and an asynchronous run (the batch, on the UI thread) is owned by an object of that thread,
    // whose destructor kills FFmpeg and waits for it.
    platform::current().endChildWithProgram(process);
}

QByteArray FfmpegRunner::readMessageBytes(QProcess& process, const Options& options)
{
    return options.keepOutputApart ? process.readAllStandardError() : process.readAllStandardOutput();
}

void FfmpegRunner::keepLines(const QStringList& lines, const Options& options, FfmpegResult& result,
                             const std::function<void(const QString&)>& deliver)
{
    for (const QString& text : lines) {
        if (!text.trimmed().isEmpty()) {
            keepLast(result.lastLines, text, options.keptLines);
            if (isErrorLine(text))
                keepLast(result.errorLines, text, options.keptErrorLines);
        }
        if (deliver)
            deliver(text);
    }
}

bool FfmpegRunner::isRunning() const
{
    return m_process && m_process->state() != QProcess::NotRunning;
}

void FfmpegRunner::start()
{
    if (m_process)
        return;
    m_result = FfmpegResult{};
    m_splitter = ffmpeg_report::LineSplitter();
    m_killedAs = FfmpegResult::Ending::NotRun;
    m_process = new QProcess(this);
    prepare(*m_process, m_options);
    QProcess* process = m_process;
    if (m_options.keepOutputApart) {
        connect(process, &QProcess::readyReadStandardError, this, &FfmpegRunner::readMessages);
        connect(process, &QProcess::readyReadStandardOutput, this,
                [this, process] { m_result.output += process->readAllStandardOutput(); });
    } else {
        connect(process, &QProcess::readyReadStandardOutput, this, &FfmpegRunner::readMessages);
    }
    connect(process, &QProcess::finished, this, &FfmpegRunner::onFinished);
    // Queued: a failure to start is reported from the event loop, never from inside start().
    connect(process, &QProcess::errorOccurred, this, &FfmpegRunner::onError, Qt::QueuedConnection);
    const int run = ++m_runs;
    if (m_options.timeoutMs > 0) {
        Clock::current().after(m_options.timeoutMs, this, [this, run] {
            if (run != m_runs || !isRunning())
                return;
            m_killedAs = FfmpegResult::Ending::TimedOut;
            m_process->kill();
        });
    }
    process->start(m_program, m_arguments, QIODevice::ReadOnly);
}

void FfmpegRunner::cancel()
{
    if (!isRunning())
        return;
    m_killedAs = FfmpegResult::Ending::Cancelled;
    m_process->kill();
}

void FfmpegRunner::takeLines(const QStringList& lines)
{
    keepLines(lines, m_options, m_result, [this](const QString& text) {
        // Lines FFmpeg wrote before a cancel may still be read; they reach nobody.
        if (m_killedAs != FfmpegResult::Ending::Cancelled)
            emit line(text);
    });
}

void FfmpegRunner::readMessages()
{
    if (!m_process)
        return;
    takeLines(m_splitter.feed(readMessageBytes(*m_process, m_options)));
}

void FfmpegRunner::onFinished(int exitCode, QProcess::ExitStatus status)
{
    if (!m_process)
        return;
    if (m_options.keepOutputApart)
        m_result.output += m_process->readAllStandardOutput();
    readMessages();
    takeLines(m_splitter.finish());
    FfmpegResult::Ending ending = m_killedAs;
    if (ending == FfmpegResult::Ending::NotRun)
        ending = status == QProcess::NormalExit ? FfmpegResult::Ending::Finished : FfmpegResult::Ending::Crashed;
    end(ending, status == QProcess::NormalExit ? exitCode : -1);
}

void FfmpegRunner::onError(QProcess::ProcessError error)
{
    // A crash or a kill also ends in finished(); only a failed start ends here.
    if (!m_process || error != QProcess::FailedToStart || m_result.ending != FfmpegResult::Ending::NotRun)
        return;
    m_result.errorString = m_process->errorString();
    end(FfmpegResult::Ending::FailedToStart);
}

void FfmpegRunner::end(FfmpegResult::Ending ending, int exitCode)
{
    if (m_result.ending != FfmpegResult::Ending::NotRun)
        return;
    m_result.ending = ending;
    m_result.exitCode = exitCode;
    if (m_process) {
        m_process->disconnect(this);
        m_process->deleteLater();
        m_process = nullptr;
    }
    emit finished(m_result);
}

FfmpegResult FfmpegRunner::run(const QString& program, const QStringList& arguments, const Options& options,
                               const std::atomic<bool>* cancelled,
                               const std::function<void(const QString&)>& onLine)
{
    FfmpegResult result;
    ffmpeg_report::LineSplitter splitter;
    QProcess process;
    prepare(process, options);

    const auto readAll = [&] {
        if (options.keepOutputApart)
            result.output += process.readAllStandardOutput();
        keepLines(splitter.feed(readMessageBytes(process, options)), options, result, onLine);
    };
    const auto finish = [&](FfmpegResult::Ending ending, int exitCode) {
        readAll();
        keepLines(splitter.finish(), options, result, onLine);
        result.ending = ending;
        result.exitCode = exitCode;
        return result;
    };

    process.start(program, arguments, QIODevice::ReadOnly);
    // system time: bounds the start of a real process
    if (!process.waitForStarted(kStartTimeoutMs)) {
        result.errorString = process.errorString();
        killAndReap(process);
        return finish(FfmpegResult::Ending::FailedToStart, -1);
    }

    // The time limit counts from FFmpeg's start.
    const qint64 startedAt = Clock::current().nowMs();
    while (true) {
        FfmpegResult::Ending killedAs = FfmpegResult::Ending::NotRun;
        if (cancelled && cancelled->load())
            killedAs = FfmpegResult::Ending::Cancelled;
        else if (options.timeoutMs > 0 && Clock::current().nowMs() - startedAt >= options.timeoutMs)
            killedAs = FfmpegResult::Ending::TimedOut;
        if (killedAs != FfmpegResult::Ending::NotRun) {
            killAndReap(process);
            return finish(killedAs, -1);
        }
        // system time: one slice of the wait on the real process; its time limit is read above
        if (process.waitForFinished(kPollMs) || process.state() == QProcess::NotRunning)
            break;
        readAll();
    }
    if (process.exitStatus() != QProcess::NormalExit)
        return finish(FfmpegResult::Ending::Crashed, -1);
    return finish(FfmpegResult::Ending::Finished, process.exitCode());
}
