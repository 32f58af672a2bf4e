#include "engine/stats_estimator.h"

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
#include <deque>
#include <optional>
#include <utility>

// What the estimates share. Probe tasks and estimates hold it, so it outlives the estimator while
// they end; it owns no thread. Every member but the atomics is guarded by the mutex.
struct StatsEstimator::Shared {
    QString ffmpegPath;
    QMutex mutex;
    // Counts what a waiting estimate waits for: a probe stored its record, a newer request came, the
    // estimator went. Moved on and announced without the lock, so the UI thread never waits for it.
    std::atomic<quint64> changes{0};
    QHash<QString, ProbeRecord> cache;      // path as queued -> record
    QSet<QString> inflight;                 // probes queued or running
    // The probes to run, in the queue's order, and the pool's tasks that take them one by one: a task
    // per core rather than a task per file, which for a long queue is a great many allocations.
    std::deque<QString> pending;
    int takers = 0;
    QSet<QString> wanted;                   // the newest estimate's files: a probe of another is skipped
    QSet<QString> awaited;                  // of those, the ones the newest estimate still waits for
    // The set made of the last list asked for, with that list: a page turn or a changed choice asks
    // again for the very same list, whose set is then shared instead of made again.
    QStringList lastFiles;
    QSet<QString> lastQueued;
    std::atomic<quint64> newest{0};         // the serial of the newest request
    std::atomic<int> probes{0};
    std::atomic<bool> cancelled{false};

    // Whether the estimator went, or a newer request replaced `request`.
    bool replaced(quint64 request) const { return cancelled.load() || newest.load() != request; }
    // Wakes the waiting estimates to look again; after the change itself.
    void announce()
    {
        ++changes;
        changes.notify_all();
    }
    // The first step of an estimate: keeps only the records of `files`, notes the missing ones as
    // awaited and gives those that no one probes yet in `toProbe` (marked as in flight). False when
    // the request was replaced.
    bool claimRecords(const QStringList& files, quint64 request, QStringList* toProbe);
    // Adds `paths` to the probes to run and says how many more tasks of the pool, at most `most` in
    // all, are to take them.
    int addProbes(const QStringList& paths, int most);
    // A task of the probe pool: runs the probes to run until there are none or the estimator went.
    void takeProbes();
    // Probes `path` and stores its record, unless no estimate waits for it any more.
    void probe(const QString& path);
    // Waits until every awaited record is in. False when the request was replaced meanwhile.
    bool waitForRecords(quint64 request);
    // The totals over `files` from their records and their sizes now, or none when the request was
    // replaced meanwhile.
    std::optional<EstimateTotals> addUpTotals(const QStringList& files, const EstimateChoices& choices,
                                              quint64 request);
};

struct StatsEstimator::Pools {
    QThreadPool probes;     // FFmpeg runs: at most one per core
    QThreadPool estimates;  // estimates; a replaced one ends at its next look at the serial
};

namespace {

// Files taken under the lock at a time while the totals are added up.
constexpr qsizetype kChunk = 512;

}  // namespace

StatsEstimator::StatsEstimator(const QString& ffmpegPath, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_pools(std::make_unique<Pools>())
{
    m_shared->ffmpegPath = ffmpegPath;
    m_pools->probes.setMaxThreadCount(std::max(1, QThread::idealThreadCount()));
    m_pools->estimates.setMaxThreadCount(4);
}

StatsEstimator::~StatsEstimator()
{
    // Queued probes are dropped and running ones killed, so the estimates waiting for them end at
    // once; none of them reports a result any more.
    m_shared->cancelled = true;
    m_shared->announce();
    m_pools->probes.clear();
    m_pools->estimates.clear();
    m_pools->estimates.waitForDone();
    m_pools->probes.waitForDone();
}

void StatsEstimator::wait()
{
    // Only estimates start probes: once they are over, no probe is added.
    m_pools->estimates.waitForDone();
    m_pools->probes.waitForDone();
}

int StatsEstimator::probeCount() const { return m_shared->probes.load(); }

bool StatsEstimator::hasRecord(const QString& path) const
{
    QMutexLocker lock(&m_shared->mutex);
    return m_shared->cache.contains(path);
}

void StatsEstimator::dropRequests()
{
    ++m_shared->newest;
    m_shared->announce();
    m_busy = false;
}

void StatsEstimator::cancel()
{
    dropRequests();
    // No estimate waits for a probe any more: the queued ones are skipped. (A new estimate names the
    // files it wants itself, without the UI thread waiting for the lock.)
    QStringList lastFiles;
    QSet<QString> lastQueued;
    QMutexLocker lock(&m_shared->mutex);
    m_shared->wanted.clear();
    // Nor does the queue the last set was made of: it goes once the lock is free.
    std::swap(lastFiles, m_shared->lastFiles);
    std::swap(lastQueued, m_shared->lastQueued);
}

void StatsEstimator::deliver(quint64 request, int count, const EstimateTotals& totals)
{
    if (request != m_shared->newest.load())
        return;  // a newer estimate was asked for after this one finished
    m_busy = false;
    emit finished(count, totals);
}

void StatsEstimator::start(const QStringList& files, const EstimateChoices& choices)
{
    dropRequests();
    if (files.isEmpty())
        return;
    m_busy = true;
    const quint64 request = m_shared->newest.load();
    const std::shared_ptr<Shared> shared = m_shared;
    QThreadPool* probePool = &m_pools->probes;

    m_pools->estimates.start([this, shared, probePool, request, files, choices] {
        try {
            QStringList toProbe;
            if (!shared->claimRecords(files, request, &toProbe))
                return;
            for (int n = shared->addProbes(toProbe, probePool->maxThreadCount()); n > 0; --n)
                probePool->start([shared] { shared->takeProbes(); });
            toProbe = QStringList();
            if (!shared->waitForRecords(request))
                return;
            const std::optional<EstimateTotals> totals = shared->addUpTotals(files, choices, request);
            if (!totals || shared->replaced(request))
                return;
            // The estimator is alive here (its destructor waits for this task); the call is dropped
            // when it is destroyed before the UI thread runs it.
            QMetaObject::invokeMethod(
                this, [this, request, count = int(files.size()), totals = *totals] { deliver(request, count, totals); },
                Qt::QueuedConnection);
        } catch (...) {
            // Escaped the estimate: reported as an unhandled error of this thread.
            error_reporter::captureCurrentException();
        }
    });
}

bool StatsEstimator::Shared::claimRecords(const QStringList& files, quint64 request, QStringList* toProbe)
{
    if (replaced(request))
        return false;
    // Built before taking the lock, unless the list is the one asked for last: with a long queue this
    // is the slow part, and each set of it is several megabytes.
    const auto sameList = [&] { return lastFiles.constData() == files.constData() && lastFiles.size() == files.size(); };
    QSet<QString> queued;
    bool known = false;
    {
        QMutexLocker lock(&mutex);
        if (sameList()) {
            queued = lastQueued;
            known = true;
        }
    }
    if (!known) {
        if (replaced(request))
            return false;
        queued = QSet<QString>(files.cbegin(), files.cend());
    }
    QMutexLocker lock(&mutex);
    // Kept even when a newer request came meanwhile: it most often asks for the same list.
    if (!known) {
        lastFiles = files;
        lastQueued = queued;
    }
    if (replaced(request))
        return false;
    // Keep only the records of queued files; note the missing ones, start the probes that no one
    // has started.
    for (auto it = cache.begin(); it != cache.end();)
        it = queued.contains(it.key()) ? std::next(it) : cache.erase(it);
    QSet<QString> missing;
    for (const QString& path : std::as_const(queued)) {
        if (cache.contains(path))
            continue;
        missing.insert(path);
        if (!inflight.contains(path)) {
            inflight.insert(path);
            toProbe->append(path);
        }
    }
    wanted = std::move(queued);
    awaited = std::move(missing);
    return true;
}

int StatsEstimator::Shared::addProbes(const QStringList& paths, int most)
{
    QMutexLocker lock(&mutex);
    pending.insert(pending.end(), paths.cbegin(), paths.cend());
    const int more = int(std::min<qsizetype>(most - takers, qsizetype(pending.size())));
    if (more <= 0)
        return 0;
    takers += more;
    return more;
}

void StatsEstimator::Shared::takeProbes()
{
    while (true) {
        QString path;
        {
            QMutexLocker lock(&mutex);
            if (cancelled || pending.empty()) {
                --takers;
                return;
            }
            path = std::move(pending.front());
            pending.pop_front();
        }
        try {
            probe(path);
        } catch (...) {
            // Escaped one probe: reported as an unhandled error of this thread; the task goes on
            // with the next, so the probes still waiting keep a task that takes them.
            error_reporter::captureCurrentException();
        }
    }
}

void StatsEstimator::Shared::probe(const QString& path)
{
    {
        QMutexLocker lock(&mutex);
        if (cancelled || !wanted.contains(path)) {
            // No estimate waits for it any more.
            inflight.remove(path);
            return;
        }
    }
    ProbeRecord record;
    try {
        ++probes;
        record = getVideoMetadata(ffmpegPath, path, &cancelled);
    } catch (...) {
        // Out of memory: the record keeps its defaults.
    }
    {
        QMutexLocker lock(&mutex);
        if (!cancelled)
            cache.insert(path, record);
        inflight.remove(path);
        awaited.remove(path);
    }
    announce();
}

bool StatsEstimator::Shared::waitForRecords(quint64 request)
{
    while (true) {
        // Read before looking: a change made after the look ends the wait below at once.
        const quint64 seen = changes.load();
        {
            QMutexLocker lock(&mutex);
            if (replaced(request))
                return false;
            if (awaited.isEmpty()) {
                wanted = QSet<QString>();  // every record is in: later probes serve no one
                return true;
            }
        }
        changes.wait(seen);
    }
}

std::optional<EstimateTotals> StatsEstimator::Shared::addUpTotals(const QStringList& files,
                                                                  const EstimateChoices& choices, quint64 request)
{
    EstimateTotals totals;
    QList<EstimateFile> chunk;
    chunk.reserve(kChunk);
    for (qsizetype from = 0; from < files.size(); from += kChunk) {
        if (replaced(request))
            return std::nullopt;
        const qsizetype to = std::min(files.size(), from + kChunk);
        chunk.clear();
        {
            QMutexLocker lock(&mutex);
            for (qsizetype i = from; i < to; ++i)
                chunk.append({0.0, cache.value(files[i])});
        }
        // The sizes now, outside the lock.
        for (qsizetype i = from; i < to; ++i) {
            const QFileInfo info(files[i]);
            chunk[i - from].sourceBytes = info.exists() ? double(info.size()) : 0.0;
        }
        const EstimateTotals part = estimateTotals(chunk, choices);
        totals.sourceBytes += part.sourceBytes;
        totals.predictedBytes += part.predictedBytes;
    }
    return totals;
}
