#include "gui/window/queue_estimate.h"

#include "core/user_choices.h"
#include "engine/stats_estimator.h"
#include "gui/kit/engine_texts.h"
#include "gui/queue/queue_view.h"
#include "queue/queue_model.h"

QueueEstimate::QueueEstimate(QueueModel& queue, QueueView& view, const UserChoices& choices, const QString& ffmpegPath,
                             std::function<texts::Table()> texts, QObject* parent)
    : QObject(parent),
      m_queue(queue),
      m_view(view),
      m_choices(choices),
      m_texts(std::move(texts)),
      m_estimator(std::make_unique<StatsEstimator>(ffmpegPath))
{
    connect(m_estimator.get(), &StatsEstimator::finished, this, [this](int count, const EstimateTotals& totals) {
        m_view.setTitle(queueStatsText(count, totals, m_texts()));
    });

    // Every change of a choice that the estimate reads asks for a fresh one.
    connect(&m_choices, &UserChoices::changed, this, [this](UserChoices::Field field) {
        if (field == UserChoices::Field::Sound || field == UserChoices::Field::Quality ||
            field == UserChoices::Field::Resolution)
            refresh();
    });
    // The list and the queue: a new page of files says that it calculates; a removal that leaves files
    // keeps the title until its estimate; an emptied queue shows the count 0 (an estimate still running
    // is dropped).
    connect(&m_view, &QueueView::listRebuilt, this, [this] { refresh(true); });
    connect(&m_queue, &QueueModel::fileRemoved, this, [this] {
        if (!m_queue.isEmpty())
            refresh(false);
    });
    connect(&m_queue, &QueueModel::filesChanged, this, [this] {
        if (m_queue.isEmpty())
            refresh();
    });
}

QueueEstimate::~QueueEstimate() = default;

void QueueEstimate::wait() { m_estimator->wait(); }

void QueueEstimate::refresh(bool background)
{
    const texts::Table t = m_texts();
    if (m_queue.isEmpty()) {
        m_estimator->cancel();
        m_view.setTitle(t.format(QStringLiteral("files_found"), {{"count", QStringLiteral("0")}}));
        return;
    }
    if (background)
        m_view.setTitle(t.text(QStringLiteral("calculating")));
    m_estimator->start(m_queue.files(), m_choices.estimateChoices());
}
