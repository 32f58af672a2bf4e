#pragma once

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

// Row previews: one frame 3 s into each video of the page shown, grabbed by FFmpeg on a worker
// thread and fitted onto a black 80x50 picture. Everything here runs off the UI thread and makes
// QImage only.
namespace thumbnails {

inline constexpr int TARGET_W = 80;
inline constexpr int TARGET_H = 50;

// FFmpeg's arguments for one frame of `path` as a JPEG on standard output.
QStringList ffmpeg_arguments(const QString& path);

// Resizes with a Lanczos (a = 3) filter, widened when shrinking so that every source pixel counts.
// The result is RGB32; a size of 0 in either direction gives a null image.
QImage lanczos_resize(const QImage& source, int width, int height);

// Where and how large a picture of `width` x `height` lies in the 80x50 box: scaled by the smaller
// of 80/width and 50/height (sizes truncated), centred with integer halves.
struct Fit {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Fit fit_in_box(int width, int height);

// The 80x50 thumbnail of `picture`: black, with the picture fitted in. Throws std::runtime_error
// when the picture is empty or fits to nothing.
QImage make_thumbnail(const QImage& picture);

// Cancels work in flight: checked between files, during the pause and while FFmpeg runs.
using CancelFlag = std::shared_ptr<std::atomic_bool>;

// Runs FFmpeg for one frame of `path` and returns its standard output (empty when FFmpeg wrote
// nothing, for instance for a clip shorter than 3 s). Standard error is discarded and the exit code
// is not looked at. Throws std::runtime_error when FFmpeg cannot be started. Kills FFmpeg and
// returns empty when `cancel` is raised.
QByteArray grab_frame(const QString& ffmpeg, const QString& path, const CancelFlag& cancel);

// The paths whose rows are on the page shown and still queued: written by the UI thread at every
// rebuild, removal and reset; read by the passes. Thread-safe.
class Targets {
public:
    void replace(QSet<QString> paths);
    void remove(const QString& path);
    void clear();
    bool contains(const QString& path) const;

private:
    mutable QMutex m_mutex;
    QSet<QString> m_paths;
};

struct Pass {
    QString ffmpeg;
    QStringList snapshot;                 // the queue when the pass started, walked in order
    std::shared_ptr<const Targets> targets;
    CancelFlag cancel;
    int pauseMs = 100;                    // rest before each grab, to keep the processor load down
    // Hands a finished thumbnail over; called on the pass's thread, must not touch widgets.
    std::function<void(const QString& path, const QImage& thumbnail)> deliver;
};

// One pass: for each path of the snapshot that is still a target, pause, grab, fit and deliver.
// Failures write "Thumb error: " and the reason on standard output and go on with the next path.
// Returns the number of FFmpeg runs.
int run_pass(const Pass& pass);

}  // namespace thumbnails
