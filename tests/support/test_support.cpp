/*
 * Helpers shared by the tests. They drive the system FFmpeg to make clips, and write shell scripts
 * that stand in for it. They build ZIP archives and hashes in memory, hold temporary folders,
 * threads and workers for timing tests, start copies of the built program, list this process's
 * threads and hold loopback ports. takeHttpRequest parses requests for the test servers. Most
 * helpers report trouble through Google Test assertions, so they belong inside a running test.
 * waitUntil and HeldWorker::waitHeld spin the Qt event loop, so they need the application object
 * that the test main makes.
 */
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>
#include <quazip/quazipnewinfo.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace test_support {

QString ffmpegPath()
{
    const QString found = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    return found.isEmpty() ? QStringLiteral("/usr/bin/ffmpeg") : found;
}

QString runFfmpeg(const QStringList& args, int* exitCode)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(ffmpegPath(), args);
    process.waitForFinished(120000);
    // An abnormal end (a crash or a kill) reports -1, since its exit code means nothing.
    if (exitCode)
        *exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    return QString::fromUtf8(process.readAll());
}

void makeClip(const QString& path, const ClipSpec& spec)
{
    // With the defaults the video input reads testsrc=size=320x240:rate=25:duration=2, because the
    // double prints in its shortest form.
    QStringList args{QStringLiteral("-hide_banner"), QStringLiteral("-loglevel"), QStringLiteral("error"),
                     QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                     QStringLiteral("testsrc=size=%1x%2:rate=25:duration=%3")
                         .arg(spec.width)
                         .arg(spec.height)
                         .arg(spec.seconds)};
    if (spec.withAudio) {
        args << QStringLiteral("-f") << QStringLiteral("lavfi") << QStringLiteral("-i")
             << QStringLiteral("sine=frequency=440:duration=%1").arg(spec.seconds);
    }
    args << QStringLiteral("-c:v") << QStringLiteral("libx264") << QStringLiteral("-preset")
         << QStringLiteral("ultrafast") << QStringLiteral("-pix_fmt") << QStringLiteral("yuv420p");
    if (spec.withAudio)
        args << QStringLiteral("-c:a") << QStringLiteral("aac") << QStringLiteral("-shortest");
    args << path;
    int code = -1;
    const QString out = runFfmpeg(args, &code);
    // A failed ASSERT returns only from this helper; the calling test goes on unless it checks,
    // for instance with ASSERT_NO_FATAL_FAILURE.
    ASSERT_EQ(code, 0) << out.toStdString();
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QString writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(bytes);
    return path;
}

QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& members)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.zip"));
    {
        QuaZip zip(path);
        EXPECT_TRUE(zip.open(QuaZip::mdCreate));
        for (const auto& [name, content] : members) {
            QuaZipFile file(&zip);
            // Method 0 with level 0 stores the member uncompressed and without a password; members
            // keep the list's order.
            EXPECT_TRUE(file.open(QIODevice::WriteOnly, QuaZipNewInfo(name), nullptr, 0, 0));
            file.write(content);
            file.close();
        }
        zip.close();
    }
    return readAll(path);
}

QByteArray sha256(const QByteArray& data)
{
    return QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex();
}

QString writeScript(const QString& path, const QByteArray& body)
{
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write("#!/bin/sh\n" + body + "\n");
    f.close();
    EXPECT_TRUE(f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    return path;
}

QByteArray shellQuoted(const QString& text)
{
    QByteArray quoted = text.toUtf8();
    // Each ' becomes '\'' (close the quote, an escaped quote, reopen): it's gives 'it'\''s'.
    quoted.replace('\'', "'\\''");
    return '\'' + quoted + '\'';
}

QString writeEncodeStandIn(const QString& path, const QByteArray& encode)
{
    // The loop keeps the argument after the last -i in $in and the last argument in $out. For
    // example, -i a.mp4 -c:v libx264 b.mp4 gives in=a.mp4 and out=b.mp4, and runs `encode` since
    // -c:v occurs.
    return writeScript(path, "ffmpeg=" + shellQuoted(ffmpegPath()) + "\n"
                             "in=; prev=; for a; do [ \"$prev\" = -i ] && in=\"$a\"; prev=\"$a\"; out=\"$a\"; done\n"
                             "case \"$*\" in *-c:v*|*-c:a*) ;; *) exec \"$ffmpeg\" \"$@\";; esac\n"
                             + encode);
}

SuiteFolder::SuiteFolder() = default;
SuiteFolder::~SuiteFolder() = default;

void SuiteFolder::open()
{
    m_dir = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_dir->isValid()) << "no temporary folder: " << m_dir->errorString().toStdString();
}

void SuiteFolder::close() { m_dir.reset(); }

QString SuiteFolder::path() const { return m_dir ? m_dir->path() : QString(); }

QString SuiteFolder::filePath(const QString& name) const { return m_dir ? m_dir->filePath(name) : QString(); }

std::jthread raiseLater(std::atomic<bool>& flag, int delayMs)
{
    // `flag` is held by reference and must outlive the returned thread; declaring it first lets
    // the jthread join before the flag goes.
    return std::jthread([&flag, delayMs] {
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        flag = true;
    });
}

bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    // The condition is tested before the deadline, so one that already holds gives true even with
    // a zero timeout.
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        // Events run for up to 20 ms per pass; the 2 ms sleep keeps an idle wait from spinning.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

HeldWorker::HeldWorker() : m_loopThread(QThread::currentThread()) {}

std::function<void(const std::atomic<bool>& stop)> HeldWorker::hook()
{
    // The hook captures this, so the object must outlive its calls. m_onLoopThread is set before
    // m_held, so a test that sees the hold reads the thread flag already set.
    return [this](const std::atomic<bool>& stop) {
        m_onLoopThread = QThread::currentThread() == m_loopThread;
        m_held = true;
        // 30000 steps of 2 ms bound the hold at about a minute.
        for (int i = 0; i < 30000 && !m_released && !stop; ++i)
            QThread::msleep(2);
    };
}

bool HeldWorker::waitHeld(int timeoutMs)
{
    return waitUntil([this] { return m_held.load(); }, timeoutMs);
}

QString programCopy(const QString& built, const QString& folder)
{
    const QString program = folder + QStringLiteral("/qublo_compressor");
    // QFile::copy does not overwrite, so an existing file at that place also gives an empty
    // result.
    if (!QFile::copy(built, program) || !QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner))
        return {};
    return program;
}

QProcessEnvironment programEnvironment()
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
    return env;
}

bool endsByItself(QProcess& process)
{
    if (process.waitForFinished(60000))
        return true;
    process.kill();
    process.waitForFinished(10000);
    return false;
}

QStringList threadNames()
{
    QStringList names;
    const QDir tasks(QStringLiteral("/proc/self/task"));
    for (const QString& task : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(task + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly))
            names << QString::fromLocal8Bit(comm.readAll()).trimmed();
    }
    names.sort();
    return names;
}

QStringList threadsBeyond(const QStringList& before)
{
    QStringList beyond = threadNames();
    // removeOne drops one occurrence per earlier name: two threads of one name before and three
    // now leave one.
    for (const QString& name : before)
        beyond.removeOne(name);
    return beyond;
}

quint16 unusedLocalPort()
{
    // Bound, never listening and never shared, until the process ends. A port that is only free a
    // moment ago goes to the next listener that asks the system for any port, and tests run side by
    // side: another test's loopback server could then take what this one sends to nobody.
    const int held = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Port zero lets the system choose; getsockname then reads the chosen port back.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    const bool bound = held >= 0 && ::bind(held, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0
                    && ::getsockname(held, reinterpret_cast<sockaddr*>(&address), &length) == 0;
    EXPECT_TRUE(bound) << "no port to hold";
    return bound ? ntohs(address.sin_port) : 0;
}

std::optional<HttpRequest> takeHttpRequest(QByteArray& received)
{
    const qsizetype headEnd = received.indexOf("\r\n\r\n");
    if (headEnd < 0)
        return std::nullopt;
    // Splitting on \n leaves a \r on each line, which trimming removes. Lines with no colon, or
    // with one at the start, are skipped.
    const QList<QByteArray> lines = received.left(headEnd).split('\n');
    HttpRequest request;
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.path = first.value(1);
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon > 0)
            request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
    }
    const qsizetype length = request.headers.value("content-length", "0").toLongLong();
    // A head ending at offset 30 with Content-Length 5 needs 39 bytes; with fewer, nothing is
    // taken and `received` stays whole. A missing or unparsable length counts as 0.
    if (received.size() < headEnd + 4 + length)
        return std::nullopt;
    request.body = received.mid(headEnd + 4, length);
    // Only this request is removed, so a pipelined next one stays for the next call.
    received.remove(0, headEnd + 4 + length);
    return request;
}

}  // namespace test_support
