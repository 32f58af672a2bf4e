// FFmpeg never outlives the program: a program that runs FFmpeg through FfmpegRunner is killed
// with SIGKILL (nothing in it can react), and its FFmpeg must end all the same.
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QThread>

#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef QUBLO_FFMPEG_LIFETIME_PROBE
#error "QUBLO_FFMPEG_LIFETIME_PROBE must name the probe program"
#endif

namespace {

// The processes whose parent is `parent`, read from /proc.
QList<pid_t> childrenOf(pid_t parent)
{
    QList<pid_t> children;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& entry : entries) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid ...": the name may hold spaces and parentheses, so read after the last ')'.
        const QByteArray text = stat.readAll();
        const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
        if (fields.size() > 1 && fields.at(1).toInt() == parent)
            children << pid;
    }
    return children;
}

QString commandName(pid_t pid)
{
    QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
    return comm.open(QIODevice::ReadOnly) ? QString::fromUtf8(comm.readAll()).trimmed() : QString();
}

}  // namespace

TEST(FfmpegLifetime, FfmpegEndsWhenTheProgramRunningItIsKilled)
{
    // Orphans are handed to this test instead of the system's first process, so that the test can
    // see how FFmpeg ended and reap it.
    ASSERT_EQ(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);

    for (const char* mode : {"async", "blocking"}) {
        SCOPED_TRACE(mode);
        QProcess probe;
        probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        probe.start(QStringLiteral(QUBLO_FFMPEG_LIFETIME_PROBE), {QString::fromLatin1(mode), test_support::ffmpegPath()});
        ASSERT_TRUE(probe.waitForStarted(30000));
        while (!probe.canReadLine() && probe.state() == QProcess::Running)
            probe.waitForReadyRead(60000);
        ASSERT_EQ(probe.readLine().trimmed(), QByteArray("running")) << "FFmpeg did not start";

        const QList<pid_t> children = childrenOf(pid_t(probe.processId()));
        ASSERT_EQ(children.size(), 1);
        const pid_t ffmpeg = children.first();
        EXPECT_EQ(commandName(ffmpeg), QStringLiteral("ffmpeg"));

        ::kill(pid_t(probe.processId()), SIGKILL);
        ASSERT_TRUE(probe.waitForFinished(30000));

        // The orphan comes to this test: wait (generously) for it to end and reap it.
        int status = 0;
        pid_t reaped = 0;
        for (int waited = 0; waited < 30000 && reaped == 0; waited += 20) {
            reaped = ::waitpid(ffmpeg, &status, WNOHANG);
            if (reaped == 0)
                QThread::msleep(20);
        }
        if (reaped == 0) {
            ::kill(ffmpeg, SIGKILL);  // leave nothing running behind the test
            ::waitpid(ffmpeg, &status, 0);
            ADD_FAILURE() << "FFmpeg ran on after the program that started it was killed";
            continue;
        }
        ASSERT_EQ(reaped, ffmpeg);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;
    }
    prctl(PR_SET_CHILD_SUBREAPER, 0);
}
