#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

class QProcess;
class QTemporaryDir;
class QThread;

namespace test_support {

// The FFmpeg the tests run (Debian's, found on PATH).
QString ffmpegPath();

struct ClipSpec {
    int width = 320;
    int height = 240;
    double seconds = 2.0;
    bool withAudio = true;
};

// Makes a short test clip at `path` with FFmpeg's test sources; fails the test when FFmpeg fails.
void makeClip(const QString& path, const ClipSpec& spec = {});

// Runs FFmpeg with `args` and returns its merged output; `exitCode` receives its exit status.
QString runFfmpeg(const QStringList& args, int* exitCode = nullptr);

// Writes a shell script running `body` to `path` and makes it executable (a stand-in FFmpeg, for
// faults the real one cannot produce); fails the test when it cannot. Returns `path`.
QString writeScript(const QString& path, const QByteArray& body);

// `text` as one word of a shell script: in single quotes, any single quote in it kept.
QByteArray shellQuoted(const QString& text);

// A stand-in FFmpeg whose encodes end as `encode` says: a run whose arguments name a video or sound
// codec runs `encode`, in which `$in` is the input file (after "-i"), `$out` the output file (the last
// argument) and `$ffmpeg` the real FFmpeg; every other run (a probe, a read-back) is the real FFmpeg's.
// Written as writeScript does; returns `path`.
QString writeEncodeStandIn(const QString& path, const QByteArray& encode);

// The whole content of the file at `path`; empty when it cannot be read.
QByteArray readAll(const QString& path);
// Writes `bytes` as the whole file at `path` (a test failure when it cannot be opened); returns `path`.
QString writeFile(const QString& path, const QByteArray& bytes);

// A ZIP archive with the given members (name, content), in this order, stored uncompressed.
QByteArray makeZip(const QList<std::pair<QString, QByteArray>>& members);
// The SHA-256 of `data` in lower-case hex, as a download pins an archive.
QByteArray sha256(const QByteArray& data);

// A temporary folder that a whole test suite shares, for clips that take a while to make. open()
// makes a fresh, empty folder (in SetUpTestSuite, or on first use); close() removes it with
// everything in it (in TearDownTestSuite), as the destructor does for one still open.
class SuiteFolder {
public:
    SuiteFolder();
    ~SuiteFolder();
    SuiteFolder(const SuiteFolder&) = delete;
    SuiteFolder& operator=(const SuiteFolder&) = delete;

    void open();
    void close();
    QString path() const;
    QString filePath(const QString& name) const;

private:
    std::unique_ptr<QTemporaryDir> m_dir;
};

// Raises `flag` after `delayMs` on a thread of its own, which the returned object joins when it goes.
std::jthread raiseLater(std::atomic<bool>& flag, int delayMs);

// Spins the Qt event loop until `done` holds or `timeoutMs` passes; returns whether it holds.
bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000);

// Holds a worker where it calls hook() until release(), or until the worker is told to stop: the
// test sees what the event loop does meanwhile. The hold is bounded (a minute), so that a call made
// on the event loop's own thread fails the test instead of hanging it.
class HeldWorker {
public:
    HeldWorker();
    std::function<void(const std::atomic<bool>& stop)> hook();
    // Spins the event loop until the worker is held; false when it never came.
    bool waitHeld(int timeoutMs = 60000);
    // Whether hook() was called on the thread that made this object (the event loop's).
    bool heldOnLoopThread() const { return m_onLoopThread; }
    void release() { m_released = true; }

private:
    QThread* const m_loopThread;
    std::atomic<bool> m_held{false};
    std::atomic<bool> m_onLoopThread{false};
    std::atomic<bool> m_released{false};
};

// Whether `process` ends by itself within a generous wait (a minute); one that lives on is killed
// (and waited for) here.
bool endsByItself(QProcess& process);

// A copy of the built program `built` in `folder`, where its settings and log file go when it is
// started there; empty when it cannot be made.
QString programCopy(const QString& built, const QString& folder);
// The environment of a program that a test starts: this one's, offscreen, with English texts.
QProcessEnvironment programEnvironment();

// The names of this process's threads now, sorted (Linux: read from /proc/self/task).
QStringList threadNames();
// The threads now that `before` (threadNames() before a part of the program started) does not
// account for: what the part left running once it has ended. A thread that a pool has joined may
// still be listed for a moment (Qt lets it go just before it ends): wait for this to be empty.
QStringList threadsBeyond(const QStringList& before);

// A port on 127.0.0.1 where nothing listens, for addresses that refuse connections: it stays held by
// this process without listening, so that no other process can take it meanwhile.
quint16 unusedLocalPort();

// One HTTP/1.1 request as the test servers receive it.
struct HttpRequest {
    QByteArray method;
    QByteArray path;
    QHash<QByteArray, QByteArray> headers;  // names in lower case
    QByteArray body;                        // Content-Length bytes
};

// Takes the first complete request (head and body) off the front of `received`; nothing while it is
// still incomplete.
std::optional<HttpRequest> takeHttpRequest(QByteArray& received);

}  // namespace test_support
