#pragma once

#include "gui/queue/thumbnails.h"

#include <QImage>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThreadPool>

#include <memory>

// The queue list's side of the row previews: the pool of worker threads that run the thumbnail
// passes (thumbnails.h), the rows a pass may still serve, and the hand-over of each finished
// picture to the UI thread. Lives on the UI thread, and so does every call.
class QueueThumbnails : public QObject {
    Q_OBJECT
public:
    explicit QueueThumbnails(QString ffmpegPath, QObject* parent = nullptr);
    ~QueueThumbnails() override;  // stop()

    // The rows a pass may serve: the paths on the page shown that are still queued.
    void setTargets(const QStringList& paths);
    void removeTarget(const QString& path);
    void clearTargets();

    // Starts a pass over `paths` (the page's files, in their order); nothing once stopped.
    void startPass(const QStringList& paths);
    // Passes started so far.
    int passesStarted() const { return m_passesStarted; }
    // Waits until every pass has ended.
    void wait();
    // Cancels the work in flight (FFmpeg is killed) and waits for it; no pass starts afterwards.
    void stop();

signals:
    // A picture for `path`'s row, on the UI thread. The row may be gone meanwhile.
    void thumbnailReady(const QString& path, const QImage& thumbnail);

private:
    QString m_ffmpeg;
    int m_passesStarted = 0;
    std::shared_ptr<thumbnails::Targets> m_targets = std::make_shared<thumbnails::Targets>();
    thumbnails::CancelFlag m_cancel = std::make_shared<StopFlag>();
    QThreadPool m_pool;
};
