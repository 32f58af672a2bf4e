#include "gui/queue/queue_thumbnails.h"

#include "core/error_reporter.h"

#include <QCoreApplication>
#include <QSet>

QueueThumbnails::QueueThumbnails(QString ffmpegPath, QObject* parent)
    : QObject(parent), m_ffmpeg(std::move(ffmpegPath))
{
    // Passes mostly wait for FFmpeg; a few may run side by side, later ones queue up.
    m_pool.setMaxThreadCount(4);
    m_pool.setExpiryTimeout(5000);
    if (QCoreApplication::instance())
        connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, this, &QueueThumbnails::stop);
}

QueueThumbnails::~QueueThumbnails() { stop(); }

void QueueThumbnails::stop()
{
    m_cancel->raise();
    m_pool.clear();
    m_pool.waitForDone();
}

void QueueThumbnails::wait() { m_pool.waitForDone(); }

void QueueThumbnails::setTargets(const QStringList& paths)
{
    m_targets->replace(QSet<QString>(paths.begin(), paths.end()));
}

void QueueThumbnails::removeTarget(const QString& path) { m_targets->remove(path); }

void QueueThumbnails::clearTargets() { m_targets->clear(); }

void QueueThumbnails::startPass(const QStringList& paths)
{
    if (m_cancel->raised())
        return;
    ++m_passesStarted;
    thumbnails::Pass pass;
    pass.ffmpeg = m_ffmpeg;
    pass.snapshot = paths;
    pass.targets = m_targets;
    pass.cancel = m_cancel;
    pass.deliver = [this](const QString& path, const QImage& thumbnail) {
        // This object outlives every pass: its destructor waits for the pool.
        QMetaObject::invokeMethod(
            this, [this, path, thumbnail] { emit thumbnailReady(path, thumbnail); }, Qt::QueuedConnection);
    };
    // An exception that escapes the pass is reported as an unhandled error of its thread.
    m_pool.start([pass] { error_reporter::runGuarded([&pass] { thumbnails::runPass(pass); }); });
}
