// The built program itself, started as a user starts it: without FFmpeg anywhere it can find, it
// shows its error box and, once that box is answered, ends with status 1 instead of living on
// without a window. The program runs as a child process on the offscreen platform; a small
// preloaded library answers its message boxes and notes what they said.
#include "core/texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QProcessEnvironment>
#include <QTemporaryDir>

namespace {

struct Box {
    QString title;
    QString text;
};

QList<Box> recordedBoxes(const QString& path)
{
    QList<Box> boxes;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return boxes;
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.trimmed().isEmpty())
            continue;
        const QJsonObject o = QJsonDocument::fromJson(line).object();
        boxes.append({o.value(QStringLiteral("title")).toString(), o.value(QStringLiteral("text")).toString()});
    }
    return boxes;
}

}  // namespace

TEST(ProgramStart, WithoutFfmpegTheAnsweredBoxEndsTheProcessWithStatusOne)
{
#ifndef Q_OS_LINUX
    GTEST_SKIP() << "the message boxes are answered through LD_PRELOAD";
#else
    // The program looks for FFmpeg beside its own executable (the real path of the running file)
    // and then on PATH: a copy in an empty folder, with a PATH that holds no ffmpeg, finds none.
    QTemporaryDir programDir;
    QTemporaryDir emptyPath;
    ASSERT_TRUE(programDir.isValid() && emptyPath.isValid());
    const QString program = programDir.filePath(QStringLiteral("qublo_compressor"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(QUBLO_PROGRAM), program));
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    ASSERT_FALSE(QFile::exists(programDir.filePath(QStringLiteral("ffmpeg"))));
    const QString record = programDir.filePath(QStringLiteral("boxes.jsonl"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("PATH"), emptyPath.path());
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));  // English texts
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(QUBLO_BOX_ANSWERER));
    env.insert(QStringLiteral("QUBLO_TEST_BOX_RECORD"), record);

    QProcess process;
    process.setProcessEnvironment(env);
    process.setWorkingDirectory(programDir.path());  // its log file goes there
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(30000)) << process.errorString().toStdString();

    // A generous wait for the process to end by itself; a process that lives on is ended here.
    const bool ended = process.waitForFinished(60000);
    if (!ended) {
        process.kill();
        process.waitForFinished(10000);
    }
    const QString output = QString::fromLocal8Bit(process.readAll());
    const QList<Box> boxes = recordedBoxes(record);

    ASSERT_EQ(boxes.size(), 1) << output.toStdString();
    EXPECT_EQ(boxes[0].title, QStringLiteral("Error"));
    EXPECT_EQ(boxes[0].text, texts::table(QStringLiteral("EN")).text(QStringLiteral("ffmpeg_not_found")));
    ASSERT_TRUE(ended) << "the program lived on after its error box was answered\n" << output.toStdString();
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << output.toStdString();
    EXPECT_EQ(process.exitCode(), 1) << output.toStdString();
#endif
}
