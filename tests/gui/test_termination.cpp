// A request from outside to end the program (SIGTERM at log-out or shutdown, SIGINT, SIGHUP): a
// running batch stops as with the stop button, FFmpeg ended and its unfinished output removed, and
// the program then ends as a closed window ends it, settings saved. Real signals, delivered to the
// process, through the installer that the program's main uses.
#include "core/settings_file.h"
#include "engine/batch_runner.h"
#include "gui/window/batch_controller.h"
#include "gui/window/main_window.h"
#include "support/find_widget.h"
#include "gui/startup/qublo_application.h"
#include "gui/kit/widgets.h"
#include "queue/queue_model.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cstring>
#include <functional>
#include <optional>
#include <ostream>

#include <signal.h>
#include <unistd.h>

// Readable QStrings in failure messages.
void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace {

QString readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The window saves its settings once on its own, when the event loop first applies the theme; from
// then on only closing the window saves them.
bool waitForTheStartSave(MainWindow& app)
{
    return test_support::waitUntil([&] { return app.themeApplied(); }, 30000);
}

QString savedSuffix(const QString& programDir)
{
    const settings_file::ReadResult r = settings_file::read(QDir(programDir).filePath(QStringLiteral("settings.json")), {});
    return r.found && r.error.isEmpty() ? r.values.suffix : QString();
}


#ifdef Q_OS_LINUX
// A copy of the built program in a folder of the test's own (its settings and log beside it), started
// offscreen; `ready()` waits for the save that every start makes, after which a signal can only end it.
struct StartedProgram {
    QTemporaryDir folder;
    QProcess process;
    QString logFile = folder.filePath(QStringLiteral("qublo_compressor.log"));
    static inline const QString kSaved = QStringLiteral("Settings saved to: ");

    explicit StartedProgram(std::function<void()> childSetUp = {})
    {
        const QString program = test_support::programCopy(QStringLiteral(QUBLO_PROGRAM), folder.path());
        if (program.isEmpty())
            return;
        process.setProcessEnvironment(test_support::programEnvironment());
        process.setWorkingDirectory(folder.path());
        process.setStandardOutputFile(QProcess::nullDevice());
        process.setStandardErrorFile(QProcess::nullDevice());
        if (childSetUp)
            process.setChildProcessModifier(childSetUp);
        process.start(program, {});
    }
    QString log() const { return readFile(logFile); }
    bool ready()
    {
        if (!process.waitForStarted(30000))
            return false;
        for (int waited = 0; waited < 60000 && process.state() == QProcess::Running; waited += 50) {
            if (log().count(kSaved) >= 1)
                return true;
            QThread::msleep(50);
        }
        return false;
    }
    void send(int signal) const { ASSERT_EQ(::kill(pid_t(process.processId()), signal), 0); }
    bool ended() { return test_support::endsByItself(process); }
};
#endif
}  // namespace

TEST(TerminationSignal, StopsTheRunningBatchRemovesItsPartFileAndEndsTheEventLoop)
{
    QTemporaryDir programDir, workDir, media;
    ASSERT_TRUE(programDir.isValid() && workDir.isValid() && media.isValid());
    const QString clip = media.filePath(QStringLiteral("long.mp4"));
    // Long enough at this size that the signal lands while FFmpeg still encodes it.
    test_support::makeClip(clip, {640, 480, 10.0, true});

    MainWindow::Options options{.context = AppContext{programDir.path(), workDir.path()}};
    auto app = std::make_unique<MainWindow>(options);
    QubloApplication::catchTerminationSignals();
    app->show();
    ASSERT_TRUE(waitForTheStartSave(*app));
    widget<ThemedEntry>(*app, "entry_suffix")->setText(QStringLiteral("_term"));
    app->queueModel().replace({clip});

    const QStringList partPattern{QStringLiteral(".long_term.part-*.mp4")};
    const auto partFiles = [&] { return QDir(media.path()).entryList(partPattern, QDir::Files | QDir::Hidden); };
    std::optional<BatchOutcome> ended;
    qint64 ffmpegPid = 0;
    QStringList partsAtSignal;
    QObject::connect(&app->batch(), &BatchController::batchEnded, [&](BatchOutcome outcome) {
        ended = outcome;
        if (ffmpegPid == 0)
            QCoreApplication::exit(98);  // the file ended before the signal could be sent
    });
    QObject::connect(&app->batch().runner(), &BatchRunner::fileProgress, [&](int, const QString&, double local, double) {
        FfmpegRunner* ffmpeg = app->batch().currentProcess();
        if (ffmpegPid != 0 || local <= 0 || local >= 0.9 || !ffmpeg)
            return;
        ffmpegPid = ffmpeg->processId();
        partsAtSignal = partFiles();
        ASSERT_EQ(::kill(::getpid(), SIGTERM), 0);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(120000);

    widget<ThemedButton>(*app, "btn_start")->click();
    const int status = QCoreApplication::exec();
    guard.stop();

    ASSERT_NE(status, 98) << "the file ended before a progress line came";
    ASSERT_NE(status, 99) << "the event loop did not end";
    EXPECT_EQ(status, 0);
    ASSERT_NE(ffmpegPid, 0);
    EXPECT_EQ(partsAtSignal.size(), 1) << "FFmpeg was not writing its temporary output";
    ASSERT_TRUE(ended.has_value());
    EXPECT_EQ(*ended, BatchOutcome::Stopped);
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/proc/%1").arg(ffmpegPid))) << "FFmpeg still runs";
    EXPECT_EQ(QDir(media.path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("long.mp4")});
    EXPECT_TRUE(app->isHidden());
    EXPECT_EQ(savedSuffix(programDir.path()), QStringLiteral("_term"));
    EXPECT_FALSE(app->batch().isRunning());
    // One signal is one request, acted on once, however long the batch takes to stop: the settings
    // are saved at start and once more at the end, no more.
    const QString log = readFile(QDir(workDir.path()).filePath(QStringLiteral("qublo_compressor.log")));
    EXPECT_EQ(log.count(QStringLiteral("Asked by the system to end (SIGTERM)")), 1) << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Settings saved to: ")), 2) << log.toStdString();
    app.reset();
}

TEST(TerminationSignal, WithoutABatchTheWindowClosesAndSavesItsSettings)
{
    QTemporaryDir programDir, workDir;
    MainWindow::Options options{.context = AppContext{programDir.path(), workDir.path()}};
    auto app = std::make_unique<MainWindow>(options);
    QubloApplication::catchTerminationSignals();
    app->show();
    ASSERT_TRUE(waitForTheStartSave(*app));
    widget<ThemedEntry>(*app, "entry_suffix")->setText(QStringLiteral("_kept"));
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    // Sent before the event loop runs: the request waits in the pipe and is acted on from the loop.
    ASSERT_EQ(::kill(::getpid(), SIGINT), 0);
    const int status = QCoreApplication::exec();
    guard.stop();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(app->isHidden());
    EXPECT_EQ(savedSuffix(programDir.path()), QStringLiteral("_kept"));
}

TEST(TerminationSignal, ARequestBeforeTheWindowIsBuiltEndsTheProgramOnceItIs)
{
    QubloApplication::catchTerminationSignals();
    ASSERT_EQ(::kill(::getpid(), SIGHUP), 0);
    // Read from the pipe with no window to act on it: the request waits for the window.
    test_support::waitUntil([] { return false; }, 200);
    QTemporaryDir programDir, workDir;
    MainWindow::Options options{.context = AppContext{programDir.path(), workDir.path()}};
    auto app = std::make_unique<MainWindow>(options);
    app->show();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    const int status = QCoreApplication::exec();
    guard.stop();
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(app->isHidden());
    EXPECT_TRUE(QFileInfo::exists(QDir(programDir.path()).filePath(QStringLiteral("settings.json"))));
}

TEST(TerminationSignal, TheProgramEndsNormallyOnEachSignalAndSavesItsSettings)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "signals of a Unix system";
#else
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(::strsignal(signal));
        StartedProgram program;
        // The start saves the settings once, when its event loop applies the theme: the signal is
        // sent after that, so a second save can only come from the end that the signal asked for.
        ASSERT_TRUE(program.ready()) << program.process.errorString().toStdString() << program.log().toStdString();
        program.send(signal);
        ASSERT_TRUE(program.ended()) << "the program did not end";
        EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself, not by the program";
        EXPECT_EQ(program.process.exitCode(), 0);
        EXPECT_EQ(program.log().count(StartedProgram::kSaved), 2) << program.log().toStdString();
    }
#endif
}

// A signal that the program was started with ignored (nohup ignores SIGHUP, so that a program
// outlives its terminal) stays ignored; the others still end it.
TEST(TerminationSignal, ASignalIgnoredAtStartStaysIgnored)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "signals of a Unix system";
#else
    // As nohup starts it: SIGHUP ignored, which the program inherits.
    StartedProgram program([] { ::signal(SIGHUP, SIG_IGN); });
    ASSERT_TRUE(program.ready()) << program.process.errorString().toStdString() << program.log().toStdString();

    // SIGHUP first, then SIGTERM: only the second may reach the program.
    program.send(SIGHUP);
    program.send(SIGTERM);
    ASSERT_TRUE(program.ended()) << "the program did not end";
    EXPECT_EQ(program.process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process.exitCode(), 0);
    const QString log = program.log();
    EXPECT_FALSE(log.contains(QStringLiteral("SIGHUP"))) << "the ignored signal was caught\n" << log.toStdString();
    EXPECT_EQ(log.count(QStringLiteral("Asked by the system to end (SIGTERM)")), 1) << log.toStdString();
    EXPECT_EQ(log.count(StartedProgram::kSaved), 2) << log.toStdString();
#endif
}
