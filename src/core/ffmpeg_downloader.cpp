#include "core/ffmpeg_downloader.h"

#include "core/app_context.h"
#include "core/clock.h"
#include "core/http_client.h"
#include "core/log.h"
#include "platform/platform.h"

#include "build_config.h"

#include <QDir>
#include <QFile>
#include <QFutureWatcher>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>
#include <QUrl>
#include <QtConcurrent/QtConcurrentRun>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <iterator>
#include <limits>

namespace {

constexpr qint64 kPiece = 1048576;  // the unit of the progress text, and of its steps
// A timing request reads only its answer's head; of a body it would take no more than this.
constexpr qint64 kTimingBodyBytes = 64 * 1024;
const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0");

bool isSuccess(int status) { return status >= 200 && status <= 299; }

QString statusError(const http::Head& head)
{
    QString text = QStringLiteral("HTTP status %1").arg(head.status);
    if (!head.reason.isEmpty())
        text += QLatin1Char(' ') + QString::fromLatin1(head.reason);
    return text;
}

bool isHttpsUrl(const QString& url)
{
    const QUrl parsed(url, QUrl::StrictMode);
    return parsed.isValid() && parsed.scheme() == QLatin1String("https") && !parsed.host().isEmpty();
}

// A pin is 64 hex digits, either case.
QByteArray normalisedPin(const QString& pin)
{
    const QByteArray hex = pin.trimmed().toLatin1().toLower();
    if (hex.size() != 64)
        return {};
    for (const char c : hex) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return {};
    }
    return hex;
}

bool isUsable(const FfmpegMirror& mirror)
{
    return isHttpsUrl(mirror.url) && !normalisedPin(mirror.sha256).isEmpty();
}

}  // namespace

QList<FfmpegMirror> usableMirrors(const QList<FfmpegMirror>& mirrors)
{
    QList<FfmpegMirror> usable;
    std::copy_if(mirrors.begin(), mirrors.end(), std::back_inserter(usable), isUsable);
    return usable;
}

FfmpegDownloadConfig FfmpegDownloadConfig::forProgram(const AppContext& context)
{
    FfmpegDownloadConfig config;
    for (const auto& mirror : build_config::kMirrors)
        config.mirrors.append({QString::fromUtf8(mirror.url), QString::fromUtf8(mirror.sha256)});
    config.programDir = context.programDir;
    config.workingDir = context.workingDir;
    config.executableName = platform::current().ffmpegExecutableName();
    return config;
}

QStringList orderMirrors(const QList<MirrorTiming>& timingsInFinishOrder)
{
    QList<MirrorTiming> sorted = timingsInFinishOrder;
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const MirrorTiming& a, const MirrorTiming& b) { return a.seconds < b.seconds; });
    QStringList urls;
    for (const MirrorTiming& timing : sorted)
        urls << timing.url;
    return urls;
}

QString downloadProgressText(qint64 downloaded, qint64 total)
{
    const auto mb = [](qint64 bytes) { return QString::number(double(bytes) / double(kPiece), 'f', 1); };
    return QStringLiteral("Downloading: ") + mb(downloaded) + QStringLiteral(" / ") + mb(total)
        + QStringLiteral(" MB");
}

double downloadProgressValue(qint64 downloaded, qint64 total)
{
    return 0.2 + (double(downloaded) / double(total)) * 0.6;
}

// ---- unpacking ---------------------------------------------------------------------------------

namespace {

// Copies the first member of the archive at `archivePath` whose stored name ends in `executableName`
// to `installedPath`, through a temporary file that only takes the final name once it is complete.
// Runs on a worker: touches nothing but its arguments, and gives up between pieces once `stop` is
// set. Closes the archive before it returns, so that it can be removed. Empty on success, else the
// error.
QString unpackExecutable(const QString& archivePath, const QString& executableName, const QString& installedPath,
                         const std::atomic<bool>& stop)
{
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("cannot read the archive (ZIP error %1)").arg(zip.getZipError());

    bool found = false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getCurrentFileName().endsWith(executableName, Qt::CaseSensitive)) {
            found = true;
            break;
        }
    }
    if (!found && zip.getZipError() != 0) {
        const int code = zip.getZipError();
        zip.close();
        return QStringLiteral("cannot read the archive (ZIP error %1)").arg(code);
    }

    QString error;
    if (found) {
        QuaZipFile member(&zip);
        QSaveFile out(installedPath);
        if (!member.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1 in the archive (ZIP error %2)")
                        .arg(zip.getCurrentFileName())
                        .arg(member.getZipError());
        } else if (!out.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + installedPath + QStringLiteral(": ") + out.errorString();
        } else {
            QByteArray buffer(kPiece, Qt::Uninitialized);
            while (error.isEmpty()) {
                if (stop) {
                    error = QStringLiteral("unpacking stopped");
                    break;
                }
                const qint64 n = member.read(buffer.data(), buffer.size());
                if (n < 0) {
                    error = QStringLiteral("cannot unpack %1 (ZIP error %2)")
                                .arg(zip.getCurrentFileName())
                                .arg(member.getZipError());
                } else if (n == 0) {
                    break;
                } else if (out.write(buffer.constData(), n) != n) {
                    error = QStringLiteral("cannot write ") + installedPath + QStringLiteral(": ")
                        + out.errorString();
                }
            }
            member.close();
            if (error.isEmpty() && member.getZipError() != 0)
                error = QStringLiteral("%1 in the archive is damaged (ZIP error %2)")
                            .arg(zip.getCurrentFileName())
                            .arg(member.getZipError());
            if (error.isEmpty()) {
                out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                   | QFileDevice::ReadUser | QFileDevice::WriteUser | QFileDevice::ExeUser
                                   | QFileDevice::ReadGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
                                   | QFileDevice::ExeOther);
                if (!out.commit())
                    error = QStringLiteral("cannot write ") + installedPath + QStringLiteral(": ")
                        + out.errorString();
            }
        }
        if (!error.isEmpty())
            out.cancelWriting();
    }
    zip.close();
    if (!error.isEmpty())
        return error;
    if (!found)
        return QStringLiteral("the archive holds no file named ") + executableName;
    return {};
}

}  // namespace

// ---- the download ------------------------------------------------------------------------------

struct FfmpegDownloader::Timing {
    QString url;
    qint64 startedMs = 0;
    QPointer<http::Exchange> exchange;
    bool done = false;
};

struct FfmpegDownloader::Attempt {
    QString url;
    QByteArray pin;
    QPointer<http::Exchange> exchange;
    qint64 total = 0;       // the announced length; 0 when unknown
    qint64 stepsShown = 0;  // whole pieces shown on the bar
    bool transferred = false;  // the whole archive is in its file
};

FfmpegDownloader::FfmpegDownloader(FfmpegDownloadConfig config, StatusFn status, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_status(std::move(status))
{
    if (m_config.executableName.isEmpty())
        m_config.executableName = platform::current().ffmpegExecutableName();
    m_unpacking.setMaxThreadCount(1);
}

FfmpegDownloader::~FfmpegDownloader()
{
    // An unpacking under way stops at its next piece, leaving nothing under the executable's name;
    // the archive it read goes after it, as the attempt is closed.
    if (m_stopUnpacking) {
        *m_stopUnpacking = true;
        m_unpacking.waitForDone();
    }
    // The exchanges are children: destroying a running one cancels it and waits for its thread,
    // which removes the partial archive it was writing (the program is closing; it is of no use).
    for (const auto& timing : std::as_const(m_timings)) {
        if (timing->exchange)
            disconnect(timing->exchange, nullptr, this, nullptr);
    }
    if (m_attempt)
        closeAttempt();
}

QString FfmpegDownloader::installedPath() const
{
    return QDir(m_config.programDir).filePath(m_config.executableName);
}

QString FfmpegDownloader::tempArchivePath() const
{
    return QDir(m_config.workingDir).filePath(QString::fromLatin1(kFfmpegTempArchive));
}

void FfmpegDownloader::status(double value, const QString& text)
{
    if (m_status)
        m_status(value, text);
}

http::Request FfmpegDownloader::makeRequest(const QString& url, int timeoutMs, int deadlineMs) const
{
    http::Request request;
    request.url = url;
    request.userAgent = kUserAgent;
    request.httpsOnly = true;  // certificate and host name always checked; redirects stay on https
    request.maxRedirects = 10;
    request.extraCaCertificates = m_config.extraCaCertificates;
    request.connectTimeoutMs = timeoutMs;
    request.idleTimeoutMs = timeoutMs;
    request.deadlineMs = deadlineMs;
    return request;
}

void FfmpegDownloader::start()
{
    if (m_started)
        return;  // once per object
    m_started = true;

    // A mirror without a valid pin could never be used, so it is not even asked for the time.
    for (const FfmpegMirror& mirror : std::as_const(m_config.mirrors)) {
        if (!isUsable(mirror)) {
            applog::echo(QStringLiteral("Mirror skipped (") + mirror.url
                         + QStringLiteral("): no valid SHA-256 pin or not an https address"));
        }
    }
    m_config.mirrors = usableMirrors(m_config.mirrors);  // from here on every mirror is usable
    if (m_config.mirrors.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            m_done = true;
            emit finished(false);
        });
        return;
    }

    status(0.15, QStringLiteral("Finding fastest server..."));
    for (const FfmpegMirror& mirror : std::as_const(m_config.mirrors)) {
        auto timing = std::make_shared<Timing>();
        timing->url = mirror.url;
        m_timings.append(timing);
    }
    for (int i = 0; i < m_timings.size(); ++i)
        startTiming(i);
}

// Times the answer to one first request: only its status line and headers are waited for, and the
// exchange ends there, so nothing of its body is read.
void FfmpegDownloader::startTiming(int index)
{
    Timing& timing = *m_timings[index];
    timing.startedMs = Clock::current().nowMs();
    http::Request request = makeRequest(timing.url, m_config.testTimeoutMs, m_config.testDeadlineMs);
    request.maxBodyBytes = kTimingBodyBytes;
    request.keepBody = false;
    request.checkHead = [](const http::Head&) { return http::HeadVerdict{http::HeadVerdict::Stop, {}}; };
    auto* exchange = new http::Exchange(std::move(request), this);
    timing.exchange = exchange;
    connect(exchange, &http::Exchange::finished, this, [this, index](const http::Result& result) {
        timingDone(index, result.ok() && result.answered && isSuccess(result.head.status));
    });
    exchange->start();
}

void FfmpegDownloader::timingDone(int index, bool ok)
{
    Timing& timing = *m_timings[index];
    if (timing.done)
        return;
    timing.done = true;
    const double seconds =
        ok ? double(Clock::current().nowMs() - timing.startedMs) / 1000.0 : std::numeric_limits<double>::infinity();
    if (http::Exchange* exchange = timing.exchange)
        exchange->deleteLater();
    m_timingResults.append({seconds, timing.url});
    emit mirrorTimed(timing.url, seconds);
    if (m_timingResults.size() == m_timings.size()) {
        m_order = orderMirrors(m_timingResults);
        m_next = 0;
        QTimer::singleShot(0, this, [this] { startAttempt(); });
    }
}

void FfmpegDownloader::startAttempt()
{
    if (m_done)
        return;
    if (m_next >= m_order.size()) {
        m_done = true;
        emit finished(false);
        return;
    }
    m_attempt = std::make_unique<Attempt>();
    m_attempt->url = m_order[m_next++];
    for (const FfmpegMirror& mirror : std::as_const(m_config.mirrors)) {
        if (mirror.url == m_attempt->url) {
            m_attempt->pin = normalisedPin(mirror.sha256);
            break;
        }
    }

    status(0.2, QStringLiteral("Connecting to best server..."));
    // The idle time-out restarts with every byte; the deadline does not, so a server that drips its
    // answer cannot hold the start up for longer.
    http::Request request = makeRequest(m_attempt->url, m_config.downloadTimeoutMs, m_config.downloadDeadlineMs);
    request.maxBodyBytes = m_config.maxArchiveBytes;
    request.bodyFile = tempArchivePath();  // opened (emptied) only once the head below is accepted
    request.hashBody = true;
    request.progressStep = kPiece;
    // The answer's status, then its length, before anything is written.
    request.checkHead = [](const http::Head& head) {
        if (!isSuccess(head.status))
            return http::HeadVerdict{http::HeadVerdict::Reject, statusError(head)};
        const QByteArray length = head.header("content-length").trimmed();
        if (!length.isEmpty()) {
            bool ok = false;
            QString::fromLatin1(length).toLongLong(&ok, 10);
            if (!ok)
                return http::HeadVerdict{http::HeadVerdict::Reject,
                                         QStringLiteral("invalid Content-Length: ") + QString::fromLatin1(length)};
        }
        return http::HeadVerdict{};
    };
    auto* exchange = new http::Exchange(std::move(request), this);
    m_attempt->exchange = exchange;
    connect(exchange, &http::Exchange::headReceived, this, [this](const http::Head& head) {
        if (m_attempt)
            m_attempt->total = QString::fromLatin1(head.header("content-length").trimmed()).toLongLong();
    });
    connect(exchange, &http::Exchange::progress, this, &FfmpegDownloader::attemptProgress);
    connect(exchange, &http::Exchange::finished, this, &FfmpegDownloader::attemptFinished);
    exchange->start();
}

// The bar moves by whole pieces while the archive arrives (the last, shorter one when it has).
void FfmpegDownloader::attemptProgress(qint64 bytes)
{
    if (!m_attempt || m_attempt->total <= 0)
        return;
    while (m_attempt->stepsShown < bytes / kPiece) {
        const qint64 shown = ++m_attempt->stepsShown * kPiece;
        status(downloadProgressValue(shown, m_attempt->total), downloadProgressText(shown, m_attempt->total));
    }
}

void FfmpegDownloader::attemptFinished(const http::Result& result)
{
    if (!m_attempt)
        return;
    switch (result.failure) {
    case http::Failure::None: break;
    case http::Failure::TimedOut:
        if (result.deadlineReached)
            return failAttempt(QStringLiteral("no complete archive within %1 s")
                                   .arg(QString::number(m_config.downloadDeadlineMs / 1000.0)));
        return failAttempt(result.error);
    case http::Failure::BodyTooLarge: {
        bool announced = false;
        const qint64 length = result.head.header("content-length").trimmed().toLongLong(&announced);
        if (announced && length > m_config.maxArchiveBytes)
            return failAttempt(QStringLiteral("the archive is %1 bytes, more than the limit of %2 bytes")
                                   .arg(length)
                                   .arg(m_config.maxArchiveBytes));
        return failAttempt(QStringLiteral("the archive is larger than the limit of %1 bytes").arg(m_config.maxArchiveBytes));
    }
    default: return failAttempt(result.error);
    }
    m_attempt->transferred = true;
    attemptProgress(result.bodyBytes);
    if (m_attempt->total > 0 && result.bodyBytes % kPiece != 0)
        status(downloadProgressValue(result.bodyBytes, m_attempt->total),
               downloadProgressText(result.bodyBytes, m_attempt->total));

    status(0.85, QStringLiteral("Unpacking components..."));

    const QByteArray actual = result.sha256;
    if (actual != m_attempt->pin) {
        failAttempt(QStringLiteral("SHA-256 of the archive is %1, expected %2")
                        .arg(QString::fromLatin1(actual), QString::fromLatin1(m_attempt->pin)));
        return;
    }
    // Off the event loop's thread: the splash keeps answering while a large archive is unpacked.
    m_stopUnpacking = std::make_shared<std::atomic<bool>>(false);
    auto* watcher = new QFutureWatcher<QString>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        unpackDone(watcher->result());
    });
    const QFuture<QString> unpacking =
        QtConcurrent::run(&m_unpacking, [archive = tempArchivePath(), name = m_config.executableName,
                                         installed = installedPath(), starting = m_config.unpackStarting,
                                         stop = m_stopUnpacking] {
            if (starting)
                starting(*stop);
            return unpackExecutable(archive, name, installed, *stop);
        });
    watcher->setFuture(unpacking);
}

void FfmpegDownloader::unpackDone(const QString& error)
{
    m_stopUnpacking.reset();
    if (!error.isEmpty()) {
        failAttempt(error);
        return;
    }
    closeAttempt();
    m_done = true;
    emit finished(true);
}

void FfmpegDownloader::failAttempt(const QString& error)
{
    if (!m_attempt)
        return;
    const QString url = m_attempt->url;
    closeAttempt();

    // The error may carry a server's own words (a reason phrase): echoed with control characters escaped.
    applog::echo(QStringLiteral("Mirror failed (") + url + QStringLiteral("): ") + error);
    emit attemptFailed(url, error);

    QTimer::singleShot(0, this, [this] { startAttempt(); });
}

// Ends the running attempt: lets its exchange go (a running one is cancelled, which removes the
// archive it was writing; a failed one has removed it already) and removes the archive that a whole
// transfer left (an archive of an earlier run that this attempt never opened is left as it is).
void FfmpegDownloader::closeAttempt()
{
    const bool transferred = m_attempt->transferred;
    if (http::Exchange* exchange = m_attempt->exchange) {
        disconnect(exchange, nullptr, this, nullptr);
        exchange->deleteLater();
    }
    m_attempt.reset();
    if (transferred)
        QFile::remove(tempArchivePath());
}
