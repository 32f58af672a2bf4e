#pragma once

#include "core/clock.h"

#include <QByteArray>
#include <QImage>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

// Row previews: one frame 3 s into each video of the page shown (halfway through one that has no
// frame there), grabbed by FFmpeg on a worker thread and fitted onto a black 80x50 picture.
// Everything here runs off the UI thread and makes QImage only.
namespace thumbnails {

inline constexpr int TARGET_W = 80;
inline constexpr int TARGET_H = 50;
// Where the preview frame is taken, unless the clip is shorter.
inline constexpr double FRAME_AT_SECONDS = 3.0;
// How long one FFmpeg run for a frame may take before it is stopped.
inline constexpr int FRAME_TIMEOUT_MS = 30000;

// FFmpeg's arguments for the frame of `path` at `atSeconds` as a JPEG on standard output.
QStringList ffmpegArguments(const QString& path, double atSeconds = FRAME_AT_SECONDS);

// Resizes with a Lanczos (a = 3) filter, widened when shrinking so that every source pixel counts.
// The result is RGB32; a size of 0 in either direction gives a null image.
QImage lanczosResize(const QImage& source, int width, int height);

// Where and how large a picture of `width` x `height` lies in the 80x50 box: scaled by the smaller
// of 80/width and 50/height (sizes truncated), centred with integer halves.
struct Fit {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};
Fit fitInBox(int width, int height);

// The 80x50 thumbnail of `picture`: black, with the picture fitted in. Throws std::runtime_error
// when the picture is empty or fits to nothing.
QImage makeThumbnail(const QImage& picture);

// Cancels work in flight: checked between files and while FFmpeg runs; it ends a pause at once.
using CancelFlag = std::shared_ptr<StopFlag>;

// Runs FFmpeg for one frame of `path` at 3 s and returns its standard output; when that is empty and
// FFmpeg's report gives the input a video stream and a duration, runs it once more for the frame
// halfway through (a clip of 3 s or less, or one whose sound outlasts its picture past 3 s). Empty
// when FFmpeg wrote no picture (a file without one, or one it cannot read). The exit code is not
// looked at. Each run has a time limit (FRAME_TIMEOUT_MS). Throws std::runtime_error when FFmpeg
// cannot be started or runs out of time. Kills FFmpeg and returns empty when `cancel` is raised.
QByteArray grabFrame(const QString& ffmpeg, const QString& path, const CancelFlag& cancel);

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
    QStringList snapshot;                 // the files of the page when the pass started, walked in order
    std::shared_ptr<const Targets> targets;
    CancelFlag cancel;
    int pauseMs = 100;                    // rest before each grab (on the program's clock), to keep the processor load down
    // Hands a finished thumbnail over; called on the pass's thread, must not touch widgets.
    std::function<void(const QString& path, const QImage& thumbnail)> deliver;
};

// One pass: for each path of the snapshot that is still a target, pause, grab, fit and deliver.
// Failures write "Thumb error: " and the reason on standard output and go on with the next path.
// Returns the number of paths grabbed (those for which FFmpeg ran).
int runPass(const Pass& pass);

}  // namespace thumbnails
