#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include "build_config.h"

#include <atomic>
#include <functional>
#include <memory>

struct AppContext;
namespace http {
class Exchange;
struct Request;
struct Result;
}

// One place FFmpeg can be fetched from: a ZIP archive and the SHA-256 it must have.
struct FfmpegMirror {
    QString url;
    QString sha256;  // hex; empty means the mirror is never used
};

// Everything the download depends on, so tests can point it at loopback servers and temporary folders.
struct FfmpegDownloadConfig {
    QList<FfmpegMirror> mirrors;
    int testTimeoutMs = 3000;       // connect and idle time-out of the first (timing) request
    int testDeadlineMs = 5000;      // the whole timing request, however slowly its head comes
    int downloadTimeoutMs = 10000;  // connect and idle time-out of a download
    // Whole time one mirror may take to deliver its archive, however steadily it sends.
    int downloadDeadlineMs = 30 * 60 * 1000;
    // A larger archive fails its attempt; one announced larger fails before its body is read.
    qint64 maxArchiveBytes = build_config::kFfmpegMaxArchiveBytes;
    QList<QByteArray> extraCaCertificates;  // PEM, trusted on top of the system's store
    QString programDir;       // where the executable is installed
    QString workingDir;       // where the temporary archive is written
    QString executableName;   // the archive member searched ("...ffmpeg" here, "...ffmpeg.exe" on Windows)
    // When set, called on the thread that unpacks, before the archive is opened, with the flag that
    // tells the unpacking to stop: it runs on a worker, and a test holds it there to see the event
    // loop go on meanwhile.
    std::function<void(const std::atomic<bool>& stop)> unpackStarting;

    // The program's own settings: the built-in mirrors and pins, the platform's executable name.
    static FfmpegDownloadConfig forProgram(const AppContext& context);
};

// The mirrors that may be contacted at all: an https address with a host and a valid pin (64 hex
// digits). The others are never contacted, not even for timing.
QList<FfmpegMirror> usableMirrors(const QList<FfmpegMirror>& mirrors);

// Name of the temporary archive in the working folder.
inline constexpr const char* kFfmpegTempArchive = "ffmpeg_temp.zip";

// Result of the timing request of one mirror; `seconds` is +infinity when it failed.
struct MirrorTiming {
    double seconds;
    QString url;
};

// The order in which the mirrors are tried: fastest first; equal times (failures included) keep the
// order of `timingsInFinishOrder`. No mirror is dropped.
QStringList orderMirrors(const QList<MirrorTiming>& timingsInFinishOrder);

// "Downloading: 1.0 / 2.5 MB" and the bar value for `downloaded` of `total` bytes (total > 0).
QString downloadProgressText(qint64 downloaded, qint64 total);
double downloadProgressValue(qint64 downloaded, qint64 total);

// Fetches FFmpeg when it is missing, through the program's HTTP client (off the UI thread): times one
// request to every usable mirror at once (only its head is read, within 64 KiB and testDeadlineMs), then tries them
// fastest first until one delivers an archive with the pinned hash that holds the executable, which is
// then written beside the program, on a worker thread (a large archive takes a while). Mirrors that are not usable (see usableMirrors) are left out before
// anything goes over the network; with none left, `finished(false)` comes at once. Each attempt is
// bounded in size (maxArchiveBytes) and in time (downloadDeadlineMs), the archive goes to disk as it
// arrives, and the temporary archive it wrote is removed whether it succeeds or fails, and when this
// object is destroyed during the download. Reports on the event loop of the thread it lives on;
// `finished` is emitted once. Each failed attempt writes "Mirror failed (<url>): <error>" on standard
// output (a mirror that took too long: "timed out: ...").
class FfmpegDownloader : public QObject {
    Q_OBJECT
public:
    using StatusFn = std::function<void(double value, const QString& text)>;

    FfmpegDownloader(FfmpegDownloadConfig config, StatusFn status, QObject* parent = nullptr);
    ~FfmpegDownloader() override;

    // Starts the work; returns at once.
    void start();

    // Where the executable goes and where the archive is kept while it is checked.
    QString installedPath() const;
    QString tempArchivePath() const;

signals:
    // A mirror's first request has ended: how long its answer took (by Clock::current()), or +infinity
    // when it failed. Comes once per usable mirror, in the order the requests end, before any
    // download starts.
    void mirrorTimed(const QString& url, double seconds);
    void attemptFailed(const QString& url, const QString& error);
    void finished(bool success);

private:
    struct Timing;
    struct Attempt;

    http::Request makeRequest(const QString& url, int timeoutMs, int deadlineMs) const;
    void startTiming(int index);
    void timingDone(int index, bool ok);
    void startAttempt();
    void attemptProgress(qint64 bytes);
    void attemptFinished(const http::Result& result);
    void unpackDone(const QString& error);
    void failAttempt(const QString& error);
    void closeAttempt();
    void status(double value, const QString& text);

    FfmpegDownloadConfig m_config;
    StatusFn m_status;
    bool m_started = false;

    QList<std::shared_ptr<Timing>> m_timings;
    QList<MirrorTiming> m_timingResults;  // in finish order
    QStringList m_order;
    int m_next = 0;  // next index into m_order

    std::unique_ptr<Attempt> m_attempt;
    // The unpacking's own worker, and what tells an unpacking under way to stop.
    QThreadPool m_unpacking;
    std::shared_ptr<std::atomic<bool>> m_stopUnpacking;
    bool m_done = false;
};
