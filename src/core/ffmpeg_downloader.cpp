#include "core/ffmpeg_downloader.h"

#include "core/app_context.h"
#include "platform/platform.h"

#include "build_config.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSaveFile>
#include <QTimer>

#include <quazip/quazip.h>
#include <quazip/quazipfile.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

constexpr qint64 kPiece = 1048576;  // size of each read, and the unit of the progress text
// What Qt may hold of an answer that has not been read yet: a few pieces of an archive, and next to
// nothing of a timing answer, whose body is never read.
constexpr qint64 kDownloadBuffer = 4 * kPiece;
constexpr qint64 kTimingBuffer = 64 * 1024;
const QByteArray kUserAgent = QByteArrayLiteral("Mozilla/5.0");

bool isSuccess(int status) { return status >= 200 && status <= 299; }
bool isRedirect(int status) { return status >= 300 && status <= 399; }

int httpStatus(const QNetworkReply* reply)
{
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? status.toInt() : 0;
}

QString statusError(const QNetworkReply* reply)
{
    const QString reason = reply->attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString();
    QString text = QStringLiteral("HTTP status %1").arg(httpStatus(reply));
    if (!reason.isEmpty())
        text += QLatin1Char(' ') + reason;
    return text;
}

// Stops listening to a reply and lets it go; destroying a running reply aborts it. (Aborting it from
// inside one of its own signals would make it report a second error.)
void discard(QObject* receiver, QNetworkReply* reply)
{
    QObject::disconnect(reply, nullptr, receiver, nullptr);
    reply->deleteLater();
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

// ---- the download ------------------------------------------------------------------------------

struct FfmpegDownloader::Timing {
    QString url;
    qint64 startedNs = 0;
    QPointer<QNetworkReply> reply;
    bool done = false;
};

struct FfmpegDownloader::Attempt {
    QString url;
    QByteArray pin;
    QPointer<QNetworkReply> reply;
    bool begun = false;  // a successful answer's headers were taken and the archive file is open
    qint64 total = 0;
    qint64 downloaded = 0;
    QFile file;
    QCryptographicHash hash{QCryptographicHash::Sha256};
};

FfmpegDownloader::FfmpegDownloader(FfmpegDownloadConfig config, StatusFn status, QObject* parent)
    : QObject(parent), m_config(std::move(config)), m_status(std::move(status))
{
    if (m_config.executableName.isEmpty())
        m_config.executableName = platform::current().ffmpegExecutableName();
    m_deadline = new QTimer(this);
    m_deadline->setSingleShot(true);
    connect(m_deadline, &QTimer::timeout, this, [this] {
        failAttempt(QStringLiteral("no complete archive within %1 s")
                        .arg(QString::number(m_config.downloadDeadlineMs / 1000.0)));
    });
}

FfmpegDownloader::~FfmpegDownloader()
{
    // Replies belong to the manager, which goes with this object; make sure none calls back meanwhile.
    if (m_network)
        disconnect(m_network, nullptr, this, nullptr);
    for (const auto& timing : std::as_const(m_timings)) {
        if (timing->reply)
            disconnect(timing->reply, nullptr, this, nullptr);
    }
    if (m_attempt && m_attempt->reply)
        disconnect(m_attempt->reply, nullptr, this, nullptr);
    // Stopped half-way (the program is closing): the partial archive is of no use to anyone.
    if (m_attempt && m_attempt->begun) {
        m_attempt->file.close();
        QFile::remove(tempArchivePath());
    }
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

qint64 FfmpegDownloader::now() const
{
    if (m_config.clock)
        return m_config.clock();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

QNetworkRequest FfmpegDownloader::makeRequest(const QString& url, int timeoutMs) const
{
    QNetworkRequest request{QUrl(url)};
    request.setSslConfiguration(m_tls);
    request.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    request.setTransferTimeout(timeoutMs);
    // Over HTTP/1.1 the reply's read buffer size holds back the connection, so a server cannot make
    // Qt buffer more than that; stay on it rather than rely on HTTP/2 flow control for the same bound.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    return request;
}

void FfmpegDownloader::start()
{
    if (m_network)
        return;  // once per object
    m_network = new QNetworkAccessManager(this);
    m_tls = QSslConfiguration::defaultConfiguration();
    m_tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!m_config.extraCaCertificates.isEmpty())
        m_tls.setCaCertificates(QSslConfiguration::systemCaCertificates() + m_config.extraCaCertificates);

    // A mirror without a valid pin could never be used, so it is not even asked for the time.
    for (const FfmpegMirror& mirror : std::as_const(m_config.mirrors)) {
        if (!isUsable(mirror)) {
            const QByteArray line = (QStringLiteral("Mirror skipped (") + mirror.url
                                     + QStringLiteral("): no valid SHA-256 pin or not an https address"))
                                        .toUtf8();
            std::fprintf(stdout, "%s\n", line.constData());
            std::fflush(stdout);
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

// Times the answer to one first request: only its status line and headers are waited for.
void FfmpegDownloader::startTiming(int index)
{
    Timing& timing = *m_timings[index];
    timing.startedNs = now();
    QNetworkReply* reply = m_network->get(makeRequest(timing.url, m_config.testTimeoutMs));
    reply->setReadBufferSize(kTimingBuffer);
    timing.reply = reply;
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, index, reply] {
        const int code = httpStatus(reply);
        if (code == 0 || isRedirect(code))
            return;  // no answer yet, or a redirect that is being followed
        timingDone(index, isSuccess(code));
    });
    connect(reply, &QNetworkReply::finished, this, [this, index, reply] {
        timingDone(index, reply->error() == QNetworkReply::NoError && isSuccess(httpStatus(reply)));
    });
}

void FfmpegDownloader::timingDone(int index, bool ok)
{
    Timing& timing = *m_timings[index];
    if (timing.done)
        return;
    timing.done = true;
    const double seconds =
        ok ? double(now() - timing.startedNs) / 1e9 : std::numeric_limits<double>::infinity();
    if (QNetworkReply* reply = timing.reply)
        discard(this, reply);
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
    QNetworkReply* reply = m_network->get(makeRequest(m_attempt->url, m_config.downloadTimeoutMs));
    reply->setReadBufferSize(kDownloadBuffer);
    m_attempt->reply = reply;
    // The idle time-out restarts with every byte; this one does not, so a server that drips its answer
    // cannot hold the start up for longer.
    m_deadline->start(m_config.downloadDeadlineMs);
    connect(reply, &QNetworkReply::metaDataChanged, this, &FfmpegDownloader::attemptHeaders);
    connect(reply, &QNetworkReply::readyRead, this, [this] { attemptRead(false); });
    connect(reply, &QNetworkReply::finished, this, &FfmpegDownloader::attemptFinished);
}

// The answer's headers: its status, its length, then the archive file is opened (emptied).
void FfmpegDownloader::attemptHeaders()
{
    if (!m_attempt || m_attempt->begun || !m_attempt->reply)
        return;
    QNetworkReply* reply = m_attempt->reply;
    const int code = httpStatus(reply);
    if (code == 0 || (isRedirect(code) && reply->isRunning()))
        return;
    if (!isSuccess(code)) {
        failAttempt(statusError(reply));
        return;
    }

    qint64 total = 0;
    const QByteArray length = reply->rawHeader("Content-Length").trimmed();
    if (!length.isEmpty()) {
        bool ok = false;
        total = QString::fromLatin1(length).toLongLong(&ok, 10);
        if (!ok) {
            failAttempt(QStringLiteral("invalid Content-Length: ") + QString::fromLatin1(length));
            return;
        }
    }
    if (total > m_config.maxArchiveBytes) {
        failAttempt(QStringLiteral("the archive is %1 bytes, more than the limit of %2 bytes")
                        .arg(total)
                        .arg(m_config.maxArchiveBytes));
        return;
    }
    m_attempt->total = total;

    m_attempt->file.setFileName(tempArchivePath());
    if (!m_attempt->file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        failAttempt(QStringLiteral("cannot write ") + tempArchivePath() + QStringLiteral(": ")
                    + m_attempt->file.errorString());
        return;
    }
    m_attempt->begun = true;
}

// Moves the received bytes to the archive file in whole pieces; `toEnd` also takes the last, shorter one.
void FfmpegDownloader::attemptRead(bool toEnd)
{
    if (!m_attempt || !m_attempt->reply)
        return;
    if (!m_attempt->begun) {
        attemptHeaders();
        if (!m_attempt || !m_attempt->begun)
            return;
    }
    Attempt& attempt = *m_attempt;
    QNetworkReply* reply = attempt.reply;
    if (attempt.downloaded + reply->bytesAvailable() > m_config.maxArchiveBytes) {
        failAttempt(QStringLiteral("the archive is larger than the limit of %1 bytes").arg(m_config.maxArchiveBytes));
        return;
    }
    while (reply->bytesAvailable() >= kPiece || (toEnd && reply->bytesAvailable() > 0)) {
        const QByteArray piece = reply->read(kPiece);
        if (piece.isEmpty())
            break;
        if (attempt.file.write(piece) != piece.size()) {
            failAttempt(QStringLiteral("cannot write ") + tempArchivePath() + QStringLiteral(": ")
                        + attempt.file.errorString());
            return;
        }
        attempt.hash.addData(piece);
        attempt.downloaded += piece.size();
        if (attempt.total > 0)
            status(downloadProgressValue(attempt.downloaded, attempt.total),
                   downloadProgressText(attempt.downloaded, attempt.total));
    }
}

void FfmpegDownloader::attemptFinished()
{
    if (!m_attempt || !m_attempt->reply)
        return;
    QNetworkReply* reply = m_attempt->reply;
    if (reply->error() != QNetworkReply::NoError) {
        failAttempt(reply->errorString());
        return;
    }
    m_deadline->stop();  // the transfer is over; what follows runs without returning to the event loop
    attemptRead(true);
    if (!m_attempt)
        return;
    if (!m_attempt->begun) {
        failAttempt(statusError(reply));
        return;
    }
    Attempt& attempt = *m_attempt;
    if (!attempt.file.flush()) {
        failAttempt(QStringLiteral("cannot write ") + tempArchivePath() + QStringLiteral(": ")
                    + attempt.file.errorString());
        return;
    }
    attempt.file.close();
    discard(this, reply);
    attempt.reply = nullptr;

    status(0.85, QStringLiteral("Unpacking components..."));

    const QByteArray actual = attempt.hash.result().toHex();
    if (actual != attempt.pin) {
        failAttempt(QStringLiteral("SHA-256 of the archive is %1, expected %2")
                        .arg(QString::fromLatin1(actual), QString::fromLatin1(attempt.pin)));
        return;
    }
    const QString error = unpack();
    if (!error.isEmpty()) {
        failAttempt(error);
        return;
    }
    closeAttempt();
    m_done = true;
    emit finished(true);
}

// Copies the first member whose stored name ends in the executable's name next to the program, through
// a temporary file that only takes the final name once it is complete. Closes the archive before it
// returns, so that it can be removed.
QString FfmpegDownloader::unpack()
{
    const QString archivePath = tempArchivePath();
    QuaZip zip(archivePath);
    if (!zip.open(QuaZip::mdUnzip))
        return QStringLiteral("cannot read the archive (ZIP error %1)").arg(zip.getZipError());

    bool found = false;
    for (bool more = zip.goToFirstFile(); more; more = zip.goToNextFile()) {
        if (zip.getCurrentFileName().endsWith(m_config.executableName, Qt::CaseSensitive)) {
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
        QSaveFile out(installedPath());
        if (!member.open(QIODevice::ReadOnly)) {
            error = QStringLiteral("cannot read %1 in the archive (ZIP error %2)")
                        .arg(zip.getCurrentFileName())
                        .arg(member.getZipError());
        } else if (!out.open(QIODevice::WriteOnly)) {
            error = QStringLiteral("cannot write ") + installedPath() + QStringLiteral(": ") + out.errorString();
        } else {
            QByteArray buffer(kPiece, Qt::Uninitialized);
            while (error.isEmpty()) {
                const qint64 n = member.read(buffer.data(), buffer.size());
                if (n < 0) {
                    error = QStringLiteral("cannot unpack %1 (ZIP error %2)")
                                .arg(zip.getCurrentFileName())
                                .arg(member.getZipError());
                } else if (n == 0) {
                    break;
                } else if (out.write(buffer.constData(), n) != n) {
                    error = QStringLiteral("cannot write ") + installedPath() + QStringLiteral(": ")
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
                    error = QStringLiteral("cannot write ") + installedPath() + QStringLiteral(": ")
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
        return QStringLiteral("the archive holds no file named ") + m_config.executableName;
    return {};
}

void FfmpegDownloader::failAttempt(const QString& error)
{
    if (!m_attempt)
        return;
    const QString url = m_attempt->url;
    closeAttempt();

    const QByteArray line = (QStringLiteral("Mirror failed (") + url + QStringLiteral("): ") + error).toUtf8();
    std::fprintf(stdout, "%s\n", line.constData());
    std::fflush(stdout);
    emit attemptFailed(url, error);

    QTimer::singleShot(0, this, [this] { startAttempt(); });
}

// Ends the running attempt: stops its deadline, lets its reply go and removes the archive it wrote (an
// archive of an earlier run that this attempt never opened is left as it is).
void FfmpegDownloader::closeAttempt()
{
    m_deadline->stop();
    if (QNetworkReply* reply = m_attempt->reply)
        discard(this, reply);
    const bool wroteArchive = m_attempt->begun;
    m_attempt.reset();  // closes the archive file
    if (wroteArchive)
        QFile::remove(tempArchivePath());
}
