#include "engine/size_estimate.h"

#include "core/error_reporter.h"

#include <QFileInfo>
#include <QHash>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSet>
#include <QThread>
#include <QThreadPool>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <future>

namespace {

constexpr double kAacBitrate = 128000.0;
constexpr double kMp3Bitrate = 210000.0;
constexpr double kDefaultVideoBitrate = 700000.0;
constexpr double kNoDurationRatio = 0.8;
constexpr double kAssumedShortSide = 1080.0;
constexpr double kSourceShare = 0.9;

double baseVideoBitrate(int level)
{
    static constexpr double rates[] = {4500000.0, 1600000.0, 700000.0, 400000.0};
    return level >= 0 && level < 4 ? rates[level] : kDefaultVideoBitrate;
}

}  // namespace

QString format_bytes(double size)
{
    static const char* const labels[] = {"", "KB", "MB", "GB", "TB"};
    int power = 0;
    while (size > 1024.0 && std::isfinite(size)) {
        size /= 1024.0;
        ++power;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, size, std::chars_format::fixed, 1).ptr;
    return QString::fromLatin1(buffer, qsizetype(end - buffer)) + QLatin1Char(' ')
        + QLatin1String(power < 5 ? labels[power] : "");
}

double predicted_output_bytes(const EstimateFile& file, const EstimateChoices& choices)
{
    const ProbeRecord& r = file.record;
    if (r.duration <= 0.0)
        return file.source_bytes * kNoDurationRatio;

    double bitrate = kMp3Bitrate;
    if (!choices.is_audio_only) {
        const double shortSide = r.width > 0 && r.height > 0 ? std::min(r.width, r.height) : kAssumedShortSide;
        double target = shortSide;
        if (choices.resolution_text.contains(QLatin1String("1080")))
            target = 1080.0;
        else if (choices.resolution_text.contains(QLatin1String("720")))
            target = 720.0;
        else if (choices.resolution_text.contains(QLatin1String("480")))
            target = 480.0;

        const double base = baseVideoBitrate(choices.quality_level);
        double video = target < shortSide ? base * target / shortSide : base;
        if (r.bitrate > 0.0)
            video = std::min(video, r.bitrate * kSourceShare);
        bitrate = choices.is_mute ? video : video + kAacBitrate;
    }
    return bitrate * r.duration / 8.0;
}

EstimateTotals estimate_totals(const QList<EstimateFile>& files, const EstimateChoices& choices)
{
    EstimateTotals totals;
    for (const EstimateFile& file : files) {
        totals.source_bytes += file.source_bytes;
        totals.predicted_bytes += predicted_output_bytes(file, choices);
    }
    return totals;
}

QString queue_stats_text(int count, const EstimateTotals& totals, const texts::Table& T)
{
    return T.format("queue_stats",
                    {{"count", QString::number(count)},
                     {"size_src", format_bytes(totals.source_bytes)},
                     {"size_dst", format_bytes(totals.predicted_bytes)}},
                    QStringLiteral("Files: {count} | {size_src} -> ~{size_dst}"));
}

// ---- the estimator --------------------------------------------------------------------------

// What the estimates share. Probe tasks and estimates hold it, so it outlives the estimator while
// they end; it owns no thread.
struct StatsEstimator::Shared {
    QString ffmpegPath;
    QMutex mutex;
    QHash<QString, ProbeRecord> cache;                                  // path as queued -> record
    QHash<QString, std::shared_future<ProbeRecord>> inflight;           // probes not yet stored
    std::atomic<int> probes{0};
    std::atomic<bool> cancelled{false};
};

struct StatsEstimator::Pools {
    QThreadPool probes;     // FFmpeg runs: at most one per core
    QThreadPool estimates;  // estimates, each waiting for the probes it needs
};

StatsEstimator::StatsEstimator(const QString& ffmpegPath, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_pools(std::make_unique<Pools>())
{
    m_shared->ffmpegPath = ffmpegPath;
    m_pools->probes.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_pools->estimates.setMaxThreadCount(64);
}

StatsEstimator::~StatsEstimator()
{
    // Queued probes are dropped and running ones killed, so the estimates waiting for them end at
    // once; none of them reports a result any more.
    m_shared->cancelled = true;
    m_pools->probes.clear();
    m_pools->estimates.clear();
    m_pools->estimates.waitForDone();
    m_pools->probes.waitForDone();
}

int StatsEstimator::probe_count() const { return m_shared->probes.load(); }

bool StatsEstimator::has_record(const QString& path) const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->cache.contains(path);
}

void StatsEstimator::start(const QStringList& files, const EstimateChoices& choices, const texts::Table& T)
{
    if (files.isEmpty())
        return;
    const std::shared_ptr<Shared> shared = m_shared;
    QThreadPool* probePool = &m_pools->probes;

    m_pools->estimates.start([this, shared, probePool, files, choices, T] {
        try {
            // Keep only the records of queued files; note the known ones and the probes to wait for.
            QHash<QString, ProbeRecord> known;
            QHash<QString, std::shared_future<ProbeRecord>> pending;
            QList<std::pair<QString, std::shared_ptr<std::promise<ProbeRecord>>>> toProbe;
            if (shared->cancelled)
                return;
            // Built before taking the lock: with a long queue this is the slow part.
            const QSet<QString> queued(files.cbegin(), files.cend());
            {
                QMutexLocker lock(&shared->mutex);
                if (shared->cancelled)
                    return;
                for (auto it = shared->cache.begin(); it != shared->cache.end();)
                    it = queued.contains(it.key()) ? std::next(it) : shared->cache.erase(it);
                for (const QString& path : files) {
                    if (known.contains(path) || pending.contains(path))
                        continue;
                    if (const auto cached = shared->cache.constFind(path); cached != shared->cache.cend()) {
                        known.insert(path, *cached);
                    } else if (const auto running = shared->inflight.constFind(path);
                               running != shared->inflight.cend()) {
                        pending.insert(path, *running);
                    } else {
                        auto promise = std::make_shared<std::promise<ProbeRecord>>();
                        const std::shared_future<ProbeRecord> future = promise->get_future().share();
                        shared->inflight.insert(path, future);
                        pending.insert(path, future);
                        toProbe.append({path, promise});
                    }
                }
            }

            for (const auto& [path, promise] : toProbe) {
                probePool->start([shared, path = path, promise = promise] {
                    ProbeRecord record;
                    try {
                        if (!shared->cancelled) {
                            ++shared->probes;
                            record = get_video_metadata(shared->ffmpegPath, path, &shared->cancelled);
                        }
                    } catch (...) {
                        // Out of memory: the record keeps its defaults.
                    }
                    {
                        QMutexLocker lock(&shared->mutex);
                        if (!shared->cancelled)
                            shared->cache.insert(path, record);
                        shared->inflight.remove(path);
                    }
                    promise->set_value(record);
                });
            }
            // Only the queued probes hold their promises now: a probe dropped by the destructor
            // breaks its promise, so the wait below ends instead of hanging.
            toProbe.clear();

            for (auto it = pending.cbegin(); it != pending.cend(); ++it)
                known.insert(it.key(), it.value().get());  // a dropped probe throws: the estimate ends
            if (shared->cancelled)
                return;

            QList<EstimateFile> model;
            model.reserve(files.size());
            for (const QString& path : files) {
                const QFileInfo info(path);
                model.append({info.exists() ? double(info.size()) : 0.0, known.value(path)});
            }
            const QString text = queue_stats_text(int(files.size()), estimate_totals(model, choices), T);

            if (shared->cancelled)
                return;
            // The estimator is alive here (its destructor waits for this task); the call is dropped
            // when it is destroyed before the UI thread runs it.
            QMetaObject::invokeMethod(this, [this, text] { emit finished(text); }, Qt::QueuedConnection);
        } catch (const std::future_error&) {
            // The estimator is being destroyed and dropped the probe this estimate waited for.
        } catch (...) {
            // Escaped the estimate: reported as an unhandled error of this thread.
            error_reporter::captureCurrentException();
        }
    });
}
