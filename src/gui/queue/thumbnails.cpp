#include "gui/queue/thumbnails.h"

#include "core/clock.h"
#include "core/log.h"
#include "engine/ffmpeg_runner.h"
#include "engine/ffmpeg_report.h"

#include <QPainter>

#include <cmath>
#include <optional>
#include <stdexcept>
#include <vector>

namespace thumbnails {

namespace {

constexpr double kLanczosSupport = 3.0;

double sinc(double x)
{
    if (x == 0.0)
        return 1.0;
    x *= M_PI;
    return std::sin(x) / x;
}

double lanczos(double x)
{
    if (x <= -kLanczosSupport || x >= kLanczosSupport)
        return 0.0;
    return sinc(x) * sinc(x / kLanczosSupport);
}

// For each output position along one axis: the first source index and the normalised weights.
struct Taps {
    std::vector<int> first;
    std::vector<std::vector<double>> weights;
};

Taps computeTaps(int inSize, int outSize)
{
    Taps taps;
    taps.first.resize(outSize);
    taps.weights.resize(outSize);
    const double scale = double(inSize) / outSize;
    const double filterScale = std::max(scale, 1.0);
    const double support = kLanczosSupport * filterScale;
    for (int out = 0; out < outSize; ++out) {
        const double center = (out + 0.5) * scale;
        const int from = std::max(0, int(center - support + 0.5));
        const int to = std::min(inSize, int(center + support + 0.5));
        std::vector<double> w;
        double sum = 0.0;
        for (int x = from; x < to; ++x) {
            const double k = lanczos((x - center + 0.5) / filterScale);
            w.push_back(k);
            sum += k;
        }
        if (sum != 0.0) {
            for (double& k : w)
                k /= sum;
        }
        taps.first[out] = from;
        taps.weights[out] = std::move(w);
    }
    return taps;
}

inline int clampChannel(double v)
{
    const long r = std::lround(v);
    return r < 0 ? 0 : (r > 255 ? 255 : int(r));
}

bool cancelled(const CancelFlag& cancel) { return cancel && cancel->raised(); }

// Rests until `ms` have passed on the program's clock; false when cancelled first.
bool restUnlessCancelled(int ms, const CancelFlag& cancel)
{
    if (ms <= 0)
        return !cancelled(cancel);
    if (!cancel) {
        const StopFlag never;
        return Clock::current().rest(ms, never);
    }
    return Clock::current().rest(ms, *cancel);
}

}  // namespace

QStringList ffmpegArguments(const QString& path, double atSeconds)
{
    return {QStringLiteral("-ss"),     QString::number(atSeconds, 'f', 3), QStringLiteral("-i"),
            path,                      QStringLiteral("-vframes"),   QStringLiteral("1"),
            QStringLiteral("-vf"),     QStringLiteral("scale=150:-1"), QStringLiteral("-f"),
            QStringLiteral("image2pipe"), QStringLiteral("-vcodec"), QStringLiteral("mjpeg"),
            QStringLiteral("-")};
}

QImage lanczosResize(const QImage& source, int width, int height)
{
    if (source.isNull() || width <= 0 || height <= 0)
        return {};
    const QImage in = source.convertToFormat(QImage::Format_RGB32);
    const int inW = in.width();
    const int inH = in.height();

    // Horizontal pass into a floating-point buffer, then vertical pass into the result.
    const Taps horizontal = computeTaps(inW, width);
    std::vector<double> middle(size_t(width) * size_t(inH) * 3);
    for (int y = 0; y < inH; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(in.constScanLine(y));
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            const auto& w = horizontal.weights[x];
            const int first = horizontal.first[x];
            for (size_t i = 0; i < w.size(); ++i) {
                const QRgb p = row[first + int(i)];
                r += w[i] * qRed(p);
                g += w[i] * qGreen(p);
                b += w[i] * qBlue(p);
            }
            double* out = &middle[(size_t(y) * width + x) * 3];
            out[0] = clampChannel(r);
            out[1] = clampChannel(g);
            out[2] = clampChannel(b);
        }
    }

    const Taps vertical = computeTaps(inH, height);
    QImage result(width, height, QImage::Format_RGB32);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(result.scanLine(y));
        const auto& w = vertical.weights[y];
        const int first = vertical.first[y];
        for (int x = 0; x < width; ++x) {
            double r = 0, g = 0, b = 0;
            for (size_t i = 0; i < w.size(); ++i) {
                const double* p = &middle[(size_t(first + int(i)) * width + x) * 3];
                r += w[i] * p[0];
                g += w[i] * p[1];
                b += w[i] * p[2];
            }
            row[x] = qRgb(clampChannel(r), clampChannel(g), clampChannel(b));
        }
    }
    return result;
}

Fit fitInBox(int width, int height)
{
    Fit fit;
    if (width <= 0 || height <= 0)
        return fit;
    const double ratio = std::min(double(TARGET_W) / width, double(TARGET_H) / height);
    fit.width = int(width * ratio);
    fit.height = int(height * ratio);
    fit.x = (TARGET_W - fit.width) / 2;
    fit.y = (TARGET_H - fit.height) / 2;
    return fit;
}

QImage makeThumbnail(const QImage& picture)
{
    if (picture.isNull())
        throw std::runtime_error("cannot identify image file");
    const Fit fit = fitInBox(picture.width(), picture.height());
    if (fit.width <= 0 || fit.height <= 0) {
        throw std::runtime_error(QStringLiteral("picture of %1x%2 fits to nothing")
                                     .arg(picture.width())
                                     .arg(picture.height())
                                     .toStdString());
    }
    const QImage resized = lanczosResize(picture, fit.width, fit.height);
    QImage canvas(TARGET_W, TARGET_H, QImage::Format_RGB32);
    canvas.fill(Qt::black);  // content colour: the bars around a picture of another shape
    QPainter painter(&canvas);
    painter.drawImage(fit.x, fit.y, resized);
    painter.end();
    return canvas;
}

namespace {

// What one FFmpeg run for a frame gave: the JPEG on standard output, and what FFmpeg's report says
// of the input.
struct Grab {
    QByteArray jpeg;
    std::optional<double> duration;  // none when the report gives none
    bool hasVideo = false;
};

// One FFmpeg run for the frame at `atSeconds`.
Grab grabAt(const QString& ffmpeg, const QString& path, double atSeconds, const CancelFlag& cancel)
{
    FfmpegRunner::Options options;
    options.timeoutMs = FRAME_TIMEOUT_MS;
    options.keepOutputApart = true;
    // The report reader knows the path FFmpeg echoes, so only the input's own "Duration:" line counts.
    ffmpeg_report::Reader report(ffmpeg_report::EchoedPaths{path, QString()});
    const FfmpegResult result =
        FfmpegRunner::run(ffmpeg, ffmpegArguments(path, atSeconds), options, cancel ? cancel->flag() : nullptr,
                          [&report](const QString& line) { report.feed(line); });
    Grab grab;
    if (!report.inputs().isEmpty()) {
        grab.duration = report.inputs().first().duration;
        grab.hasVideo = report.inputs().first().has(ffmpeg_report::StreamKind::Video);
    }
    switch (result.ending) {
    case FfmpegResult::Ending::FailedToStart:
        throw std::runtime_error(result.errorString.toStdString());
    case FfmpegResult::Ending::TimedOut:
        throw std::runtime_error(
            QStringLiteral("FFmpeg gave no frame within %1 s").arg(FRAME_TIMEOUT_MS / 1000).toStdString());
    case FfmpegResult::Ending::Cancelled:
        return grab;
    default:
        grab.jpeg = result.output;  // the exit code is not looked at: the picture is what counts
        return grab;
    }
}

}  // namespace

QByteArray grabFrame(const QString& ffmpeg, const QString& path, const CancelFlag& cancel)
{
    const Grab first = grabAt(ffmpeg, path, FRAME_AT_SECONDS, cancel);
    if (!first.jpeg.isEmpty() || cancelled(cancel) || !first.hasVideo || !first.duration || *first.duration <= 0.0)
        return first.jpeg;
    // A video with no frame at the usual point: it ends there or before (its input may last longer,
    // its sound outlasting its picture), so the frame halfway through.
    return grabAt(ffmpeg, path, *first.duration / 2.0, cancel).jpeg;
}

void Targets::replace(QSet<QString> paths)
{
    QMutexLocker lock(&m_mutex);
    m_paths = std::move(paths);
}

void Targets::remove(const QString& path)
{
    QMutexLocker lock(&m_mutex);
    m_paths.remove(path);
}

void Targets::clear()
{
    QMutexLocker lock(&m_mutex);
    m_paths.clear();
}

bool Targets::contains(const QString& path) const
{
    QMutexLocker lock(&m_mutex);
    return m_paths.contains(path);
}

int runPass(const Pass& pass)
{
    int runs = 0;
    for (const QString& path : pass.snapshot) {
        if (cancelled(pass.cancel))
            break;
        if (!pass.targets || !pass.targets->contains(path))
            continue;  // left the queue, or not on the page shown: no pause, no run
        if (!restUnlessCancelled(pass.pauseMs, pass.cancel))
            break;
        try {
            ++runs;
            const QByteArray jpeg = grabFrame(pass.ffmpeg, path, pass.cancel);
            if (cancelled(pass.cancel))
                break;
            if (jpeg.isEmpty())
                continue;  // no picture (none in the file, or none FFmpeg could read): the placeholder stays
            const QImage picture = QImage::fromData(jpeg);
            const QImage thumbnail = makeThumbnail(picture);
            if (pass.deliver && pass.targets->contains(path))
                pass.deliver(path, thumbnail);
        } catch (const std::exception& e) {
            applog::echo(QStringLiteral("Thumb error: ") + QString::fromStdString(e.what()));
        }
    }
    return runs;
}

}  // namespace thumbnails
