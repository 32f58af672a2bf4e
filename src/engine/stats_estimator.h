#pragma once

#include "core/user_choices.h"  // EstimateChoices
#include "engine/size_estimate.h"

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

// Estimates the queue's output size in the background. Owns the probe records of queued files
// (each file probed once while it stays queued). The UI thread starts estimates; only the newest
// one reports its totals, on the UI thread, through `finished`. An estimate that a newer one replaces stops
// waiting and frees what it holds; probes already running finish and fill the records.
class StatsEstimator : public QObject {
    Q_OBJECT
public:
    explicit StatsEstimator(const QString& ffmpegPath, QObject* parent = nullptr);
    ~StatsEstimator() override;  // cancels its work and returns promptly; no signal afterwards

    // Starts one estimate of `files` and returns at once; it replaces every earlier one. An empty
    // list starts nothing but still drops the earlier ones.
    void start(const QStringList& files, const EstimateChoices& choices);

    // Drops every estimate started so far: none of them reports, and the probes they queued are
    // skipped (those already running finish and fill the records).
    void cancel();

    // Whether the newest estimate has yet to report.
    bool busy() const { return m_busy; }

    // Waits until no estimate and no probe runs or waits to run. A result may still be on its way to
    // the UI thread (the events that this thread handles next).
    void wait();

    // How many FFmpeg probes this estimator has started.
    int probeCount() const;

    // Whether a probe record for `path` is held.
    bool hasRecord(const QString& path) const;

signals:
    // One estimate's result: `count` files (the list it was started with) and their totals.
    void finished(int count, const EstimateTotals& totals);

private:
    // Makes every estimate started so far stale: none of them reports.
    void dropRequests();
    void deliver(quint64 request, int count, const EstimateTotals& totals);

    bool m_busy = false;
    struct Shared;
    std::shared_ptr<Shared> m_shared;
    struct Pools;
    std::unique_ptr<Pools> m_pools;
};
