#pragma once

#include "core/texts.h"

#include <QObject>

#include <functional>
#include <memory>

class QueueModel;
class QueueView;
class StatsEstimator;
class UserChoices;

// The queue title's size estimate: the file count and, once the estimator has probed every queued
// file, the sources' total and the predicted output's. It owns the estimator, reads the queue and the
// user's choices, and asks for a fresh estimate when either changes; only the newest estimate's result
// reaches the title. UI thread only.
class QueueEstimate : public QObject {
    Q_OBJECT
public:
    QueueEstimate(QueueModel& queue, QueueView& view, const UserChoices& choices, const QString& ffmpegPath,
                  std::function<texts::Table()> texts, QObject* parent = nullptr);
    ~QueueEstimate() override;  // the estimator's work ends first

    // A fresh estimate for the queue and the choices as they are now. An empty queue shows the count
    // 0 at once. With `background` (a new selection of files) the title says that it calculates;
    // otherwise it keeps its text, however long the estimate takes, until the estimate's own text
    // replaces it.
    void refresh(bool background = false);
    // Waits until the estimator's work has ended; its result may still be on its way to the title.
    void wait();

private:
    QueueModel& m_queue;
    QueueView& m_view;
    const UserChoices& m_choices;
    std::function<texts::Table()> m_texts;
    std::unique_ptr<StatsEstimator> m_estimator;
};
