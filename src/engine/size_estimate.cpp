#include "engine/size_estimate.h"

QString format_bytes(double size)
{
    return QString::number(size, 'f', 1) + QLatin1Char(' ');
}

double predicted_output_bytes(const EstimateFile&, const EstimateChoices&) { return 0.0; }

EstimateTotals estimate_totals(const QList<EstimateFile>&, const EstimateChoices&) { return {}; }

QString queue_stats_text(int count, const EstimateTotals& totals, const texts::Table& T)
{
    return T.format("queue_stats", {{"count", QString::number(count)}, {"size_src", format_bytes(totals.source_bytes)},
                                    {"size_dst", format_bytes(totals.predicted_bytes)}},
                    QStringLiteral("Files: {count} | {size_src} -> ~{size_dst}"));
}

struct StatsEstimator::Shared {};
struct StatsEstimator::Pools {};

StatsEstimator::StatsEstimator(const QString&, QObject* parent)
    : QObject(parent), m_shared(std::make_shared<Shared>()), m_pools(std::make_unique<Pools>())
{
}

StatsEstimator::~StatsEstimator() = default;

void StatsEstimator::start(const QStringList&, const EstimateChoices&, const texts::Table&) {}

int StatsEstimator::probe_count() const { return 0; }

bool StatsEstimator::has_record(const QString&) const { return false; }
