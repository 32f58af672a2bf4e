// The built program itself, started as a user starts it: with FFmpeg, the splash screen and then the
// maximised window, and an end with status 0 once it is asked to end; without FFmpeg anywhere it can
// find, its error box and, once that box is answered, an end with status 1 instead of a life without a
// window. The program runs as a child process on the offscreen platform; a small preloaded library
// answers its message boxes and notes what they said, notes its windows as they show, and refuses
// its name lookups (so its update check reaches no server).
#include "core/texts.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

#ifdef Q_OS_LINUX
#include <signal.h>
#endif

namespace {

// The objects noted in a file of one JSON object per line.
QList<QJsonObject> notes(const QString& path)
{
    QList<QJsonObject> objects;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return objects;
    for (const QByteArray& line : file.readAll().split('\n'))
        if (!line.trimmed().isEmpty())
            objects << QJsonDocument::fromJson(line).object();
    return objects;
}

struct Box {
    QString title;
    QString text;
};

QList<Box> recordedBoxes(const QString& path)
{
    QList<Box> boxes;
    for (const QJsonObject& o : notes(path))
        boxes.append({o.value(QStringLiteral("title")).toString(), o.value(QStringLiteral("text")).toString()});
    return boxes;
}

struct Window {
    QString className;
    bool maximized = false;
    QStringList shownWith;  // every top-level window shown at that moment, itself included
};

QList<Window> recordedWindows(const QString& path)
{
    QList<Window> windows;
    for (const QJsonObject& o : notes(path)) {
        QStringList shown;
        for (const QJsonValue& v : o.value(QStringLiteral("shown")).toArray())
            shown << v.toString();
        windows.append({o.value(QStringLiteral("window")).toString(), o.value(QStringLiteral("maximized")).toBool(), shown});
    }
    return windows;
}

#ifdef Q_OS_LINUX
// A copy of the built program in a folder of its own (its settings and log beside it), started with
// English texts; the preloaded library notes its message boxes in `boxes` (answering them unless
// `leaveBoxOpen`) and its windows in `windows`, and refuses its name lookups. Without `ffmpeg`, its
// PATH holds no ffmpeg, so it finds none.
struct StartedProgram {
    struct Setup {
        bool ffmpeg = true;
        bool leaveBoxOpen = false;
    };
    QTemporaryDir programDir;
    QTemporaryDir emptyPath;
    QString boxes = programDir.filePath(QStringLiteral("boxes.jsonl"));
    QString windows = programDir.filePath(QStringLiteral("windows.jsonl"));
    QProcess process;

    explicit StartedProgram(Setup setup)
    {
        const QString program = test_support::programCopy(QStringLiteral(QUBLO_PROGRAM), programDir.path());
        if (program.isEmpty())
            return;
        QProcessEnvironment env = test_support::programEnvironment();
        if (!setup.ffmpeg)
            env.insert(QStringLiteral("PATH"), emptyPath.path());
        env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUBLO_BOX_ANSWERER));
        env.insert(QStringLiteral("QUBLO_TEST_BOX_RECORD"), boxes);
        env.insert(QStringLiteral("QUBLO_TEST_WINDOW_RECORD"), windows);
        env.insert(QStringLiteral("QUBLO_TEST_REFUSE_NAMES"), QStringLiteral("1"));
        if (setup.leaveBoxOpen)
            env.insert(QStringLiteral("QUBLO_TEST_BOX_LEAVE_OPEN"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(programDir.path());  // its log file goes there
        process.setProcessChannelMode(QProcess::MergedChannels);
        process.start(program, {});
    }
    QString log() const
    {
        return QString::fromUtf8(test_support::readAll(programDir.filePath(QStringLiteral("qublo_compressor.log"))));
    }
    bool ended() { return test_support::endsByItself(process); }
};
#endif

}  // namespace

// What main does: the window is built, and the start runs from the event loop: the splash first,
// then the main window, maximised, once the splash is gone. Asked to end, the program saves its
// settings and ends with status 0, its window and all it holds taken down without a fault.
TEST(ProgramStart, WithFfmpegTheSplashGivesWayToTheMaximisedWindowAndTheEndIsClean)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the windows are noted through LD_PRELOAD";
#else
    StartedProgram run({});
    QProcess& process = run.process;
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    const auto windowShown = [&](const char* className) {
        for (const Window& w : recordedWindows(run.windows))
            if (w.className == QLatin1String(className))
                return true;
        return false;
    };
    // A generous wait: the splash alone stays up for two seconds.
    test_support::waitUntil([&] { return windowShown("MainWindow") || process.state() != QProcess::Running; }, 120000);
    ASSERT_TRUE(windowShown("MainWindow")) << QString::fromLocal8Bit(process.readAll()).toStdString();

    const QList<Window> windows = recordedWindows(run.windows);
    ASSERT_EQ(windows.size(), 2) << "the splash and the main window, nothing else";
    EXPECT_EQ(windows[0].className, QStringLiteral("SplashScreen"));
    EXPECT_EQ(windows[0].shownWith, QStringList{QStringLiteral("SplashScreen")}) << "the main window hides behind it";
    EXPECT_EQ(windows[1].className, QStringLiteral("MainWindow"));
    EXPECT_TRUE(windows[1].maximized);
    EXPECT_EQ(windows[1].shownWith, QStringList{QStringLiteral("MainWindow")}) << "the splash is gone";
    EXPECT_TRUE(recordedBoxes(run.boxes).isEmpty());

    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);
    const bool ended = run.ended();
    const QString output = QString::fromLocal8Bit(process.readAll());
    ASSERT_TRUE(ended) << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 0) << output.toStdString();
    // Saved at the start (the theme applied) and at the end, and nothing failed on the way.
    const QString log = run.log();
    EXPECT_EQ(log.count(QStringLiteral("Settings saved to: ")), 2) << log.toStdString();
    EXPECT_FALSE(log.contains(QStringLiteral("[ERROR]"))) << log.toStdString();
    EXPECT_TRUE(log.contains(QStringLiteral("Update check failed"))) << "the lookup refused, as asked";
#endif
}

TEST(ProgramStart, WithoutFfmpegTheAnsweredBoxEndsTheProcessWithStatusOne)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the message boxes are answered through LD_PRELOAD";
#else
    // The program looks for FFmpeg beside its own executable (the real path of the running file)
    // and then on PATH: a copy in an empty folder, with a PATH that holds no ffmpeg, finds none.
    StartedProgram run({.ffmpeg = false});
    QProcess& process = run.process;
    ASSERT_FALSE(QFile::exists(run.programDir.filePath(QStringLiteral("ffmpeg"))));
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();
    const bool ended = run.ended();
    const QString output = QString::fromLocal8Bit(process.readAll());
    const QList<Box> boxes = recordedBoxes(run.boxes);

    ASSERT_EQ(boxes.size(), 1) << output.toStdString();
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].text, texts::table(QStringLiteral("EN")).text(QStringLiteral("ffmpeg_not_found")));
    ASSERT_TRUE(ended) << "the program lived on after its error box was answered\n" << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
    for (const Window& w : recordedWindows(run.windows))
        EXPECT_NE(w.className, QStringLiteral("MainWindow")) << "a start that failed showed the window";
#endif
}

TEST(ProgramStart, ATerminationSignalWhileTheBoxIsOpenEndsTheProcess)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the message boxes are noted through LD_PRELOAD";
#else
    // As above, but the box is left open, as by a user who is away: a SIGTERM (a log-out, a
    // shutdown) must end the program there too.
    StartedProgram run({.ffmpeg = false, .leaveBoxOpen = true});
    QProcess& process = run.process;
    const QString& record = run.boxes;
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();

    // The box is up (a generous wait for it); the process is then asked to end.
    const auto boxUp = [&] { return recordedBoxes(record).size() == 1; };
    test_support::waitUntil([&] { return boxUp() || process.state() != QProcess::Running; }, 60000);
    const bool boxShown = boxUp();
    ASSERT_TRUE(boxShown) << QString::fromLocal8Bit(process.readAll()).toStdString();
    ASSERT_EQ(process.state(), QProcess::Running) << "the box was answered";
    ASSERT_EQ(::kill(pid_t(process.processId()), SIGTERM), 0);

    const bool ended = run.ended();
    const QString output = QString::fromLocal8Bit(process.readAll());
    ASSERT_TRUE(ended) << "the program lived on after SIGTERM\n" << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << "ended by the signal itself, not by the program";
    EXPECT_EQ(process.exitCode(), 1) << "the start failed all the same\n" << output.toStdString();
    const QList<Box> boxes = recordedBoxes(record);
    ASSERT_EQ(boxes.size(), 1);
    EXPECT_EQ(boxes[0].text, texts::table(QStringLiteral("EN")).text(QStringLiteral("ffmpeg_not_found")));
#endif
}
