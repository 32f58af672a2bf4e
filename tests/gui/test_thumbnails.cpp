// Row previews: FFmpeg's frame at 3 s (halfway through a clip that has none there), fitted onto the
// black 80x50 picture, and the pass that walks the queue on a worker thread.
#include "gui/queue/thumbnails.h"

#include "support/stepped_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QScopeGuard>

#include <mutex>
#include <thread>

using thumbnails::Fit;

namespace {

bool isBlack(QRgb p) { return qRed(p) == 0 && qGreen(p) == 0 && qBlue(p) == 0; }

// Every pixel outside `fit` is pure black, and each edge of `fit` holds some picture, so the
// picture fills exactly that rectangle.
void expectPictureExactlyAt(const QImage& thumb, const Fit& fit, const std::string& what)
{
    ASSERT_EQ(thumb.size(), QSize(80, 50)) << what;
    int outside = 0;
    bool top = false, bottom = false, left = false, right = false;
    for (int y = 0; y < 50; ++y) {
        for (int x = 0; x < 80; ++x) {
            const bool inside = x >= fit.x && x < fit.x + fit.width && y >= fit.y && y < fit.y + fit.height;
            const QRgb p = thumb.pixel(x, y);
            if (!inside) {
                outside += isBlack(p) ? 0 : 1;
                continue;
            }
            if (isBlack(p))
                continue;
            top |= y == fit.y;
            bottom |= y == fit.y + fit.height - 1;
            left |= x == fit.x;
            right |= x == fit.x + fit.width - 1;
        }
    }
    EXPECT_EQ(outside, 0) << what << ": picture outside its place";
    EXPECT_TRUE(top && bottom && left && right) << what << ": picture does not reach an edge of its place";
}

struct Grabbed {
    QByteArray jpeg;
    QImage picture;
};

class ThumbnailClips : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_dir.open();
        // 4:3 with sound, 16:9 and square without, portrait, one shorter than 3 s, and a short one
        // with sound only.
        test_support::makeClip(clip("wide43.mp4"), {320, 240, 4.0, true});
        test_support::makeClip(clip("wide169.mkv"), {320, 180, 4.0, false});
        test_support::makeClip(clip("square.mov"), {240, 240, 4.0, false});
        test_support::makeClip(clip("portrait.mp4"), {144, 256, 4.0, false});
        test_support::makeClip(clip("short.mp4"), {160, 120, 2.0, true});
        // Clips with no frame at 3 s whose input is not shorter: one of exactly 3 s (its sound ends
        // a little later), and one whose sound goes on for a second after its picture.
        test_support::makeClip(clip("three.mp4"), {160, 120, 3.0, true});
        int status = -1;
        test_support::runFfmpeg({QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("testsrc=size=160x120:rate=25:duration=2.5"), QStringLiteral("-f"),
                                 QStringLiteral("lavfi"), QStringLiteral("-i"), QStringLiteral("sine=frequency=440:duration=3.5"),
                                 QStringLiteral("-c:v"), QStringLiteral("libx264"), QStringLiteral("-pix_fmt"),
                                 QStringLiteral("yuv420p"), QStringLiteral("-c:a"), QStringLiteral("aac"), clip("longsound.mp4")},
                                &status);
        ASSERT_EQ(status, 0);
        test_support::runFfmpeg({QStringLiteral("-y"), QStringLiteral("-f"), QStringLiteral("lavfi"), QStringLiteral("-i"),
                                 QStringLiteral("sine=frequency=440:duration=2"), QStringLiteral("-c:a"), QStringLiteral("aac"),
                                 clip("voice.m4a")},
                                &status);
        ASSERT_EQ(status, 0);
        QFile notVideo(clip("letter.mp4"));
        ASSERT_TRUE(notVideo.open(QIODevice::WriteOnly));
        notVideo.write("Dear reader, this is no video.\n");
    }
    static void TearDownTestSuite() { s_dir.close(); }
    static QString clip(const char* name) { return s_dir.filePath(QString::fromLatin1(name)); }

    // A pass over the wide 4:3 clip, then the square one, both made `targets` (on the page shown).
    static thumbnails::Pass passOverTwo(const std::shared_ptr<thumbnails::Targets>& targets, int pauseMs)
    {
        thumbnails::Pass pass;
        pass.ffmpeg = test_support::ffmpegPath();
        pass.snapshot = {clip("wide43.mp4"), clip("square.mov")};
        targets->replace({clip("wide43.mp4"), clip("square.mov")});
        pass.targets = targets;
        pass.pauseMs = pauseMs;
        return pass;
    }

    static inline test_support::SuiteFolder s_dir;
};

}  // namespace

TEST(ThumbnailFit, WorkedSizes)
{
    struct Case {
        int w, h;
        Fit expected;
    };
    const std::vector<Case> cases{
        {150, 84, {0, 3, 80, 44}},  {150, 113, {7, 0, 66, 50}}, {150, 267, {26, 0, 28, 50}},
        {150, 150, {15, 0, 50, 50}}, {80, 50, {0, 0, 80, 50}},   {150, 94, {0, 0, 79, 50}},
        {40, 10, {0, 15, 80, 20}},   {600, 1, {0, 25, 80, 0}},
    };
    for (const Case& c : cases) {
        const Fit fit = thumbnails::fitInBox(c.w, c.h);
        const std::string what = std::to_string(c.w) + "x" + std::to_string(c.h);
        EXPECT_EQ(fit.x, c.expected.x) << what;
        EXPECT_EQ(fit.y, c.expected.y) << what;
        EXPECT_EQ(fit.width, c.expected.width) << what;
        EXPECT_EQ(fit.height, c.expected.height) << what;
        if (fit.height == 0) {
            QImage flat(c.w, c.h, QImage::Format_RGB32);
            flat.fill(Qt::white);
            EXPECT_THROW(thumbnails::makeThumbnail(flat), std::runtime_error) << what;
            continue;
        }
        // A plain picture lands exactly in its place, keeping its colour through the resampling.
        QImage plain(c.w, c.h, QImage::Format_RGB32);
        plain.fill(QColor(200, 120, 40));
        const QImage thumb = thumbnails::makeThumbnail(plain);
        expectPictureExactlyAt(thumb, fit, what);
        const QRgb middle = thumb.pixel(fit.x + fit.width / 2, fit.y + fit.height / 2);
        EXPECT_EQ(QColor(middle), QColor(200, 120, 40)) << what;
    }
    EXPECT_THROW(thumbnails::makeThumbnail(QImage()), std::runtime_error);
}

TEST(ThumbnailFit, LanczosKeepsDetailAndRange)
{
    // Fine black and white stripes shrink to grey; a sharp edge keeps its two sides.
    QImage stripes(150, 10, QImage::Format_RGB32);
    for (int x = 0; x < 150; ++x)
        for (int y = 0; y < 10; ++y)
            stripes.setPixel(x, y, (x % 2) ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    const QImage grey = thumbnails::lanczosResize(stripes, 50, 10);
    ASSERT_EQ(grey.size(), QSize(50, 10));
    EXPECT_NEAR(qGray(grey.pixel(25, 5)), 128, 20);

    QImage edge(100, 20, QImage::Format_RGB32);
    for (int x = 0; x < 100; ++x)
        for (int y = 0; y < 20; ++y)
            edge.setPixel(x, y, x < 50 ? qRgb(0, 0, 255) : qRgb(255, 255, 0));
    const QImage small = thumbnails::lanczosResize(edge, 40, 8);
    EXPECT_EQ(small.pixel(2, 4), qRgb(0, 0, 255));
    EXPECT_EQ(small.pixel(37, 4), qRgb(255, 255, 0));
    EXPECT_TRUE(thumbnails::lanczosResize(edge, 0, 8).isNull());
}

TEST_F(ThumbnailClips, FrameFitsItsBox)
{
    struct Case {
        const char* name;
        int height;  // of FFmpeg's 150-wide frame
        Fit expected;
    };
    const std::vector<Case> cases{
        {"wide43.mp4", 113, {7, 0, 66, 50}},
        {"wide169.mkv", 84, {0, 3, 80, 44}},
        {"square.mov", 150, {15, 0, 50, 50}},
        {"portrait.mp4", 0, {26, 0, 28, 50}},  // 266 or 267 rows, both give 28x50
        {"short.mp4", 113, {7, 0, 66, 50}},    // 2 s long: its frame at 1 s
        // No frame at 3 s, though the input lasts that long: the frame halfway through.
        {"three.mp4", 113, {7, 0, 66, 50}},
        {"longsound.mp4", 113, {7, 0, 66, 50}},
    };
    for (const Case& c : cases) {
        const QByteArray jpeg = thumbnails::grabFrame(test_support::ffmpegPath(), clip(c.name), nullptr);
        ASSERT_TRUE(jpeg.startsWith("\xFF\xD8")) << c.name << ": not a JPEG";
        const QImage picture = QImage::fromData(jpeg);
        ASSERT_FALSE(picture.isNull()) << c.name;
        EXPECT_EQ(picture.width(), 150) << c.name;
        if (c.height) {
            EXPECT_EQ(picture.height(), c.height) << c.name;
        }
        expectPictureExactlyAt(thumbnails::makeThumbnail(picture), c.expected, c.name);
    }
}

TEST_F(ThumbnailClips, PassDeliversTargetsOnlyAndReportsFailures)
{
    auto targets = std::make_shared<thumbnails::Targets>();
    targets->replace({clip("wide43.mp4"), clip("short.mp4"), clip("voice.m4a"), clip("letter.mp4")});

    std::mutex mutex;
    QStringList delivered;
    thumbnails::Pass pass;
    pass.ffmpeg = test_support::ffmpegPath();
    // square.mov is queued but not on the page shown: passed over without a run.
    pass.snapshot = {clip("wide43.mp4"), clip("square.mov"), clip("short.mp4"), clip("voice.m4a"), clip("letter.mp4")};
    pass.targets = targets;
    pass.pauseMs = 0;
    pass.deliver = [&](const QString& path, const QImage& thumb) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(thumb.size(), QSize(80, 50));
        delivered << path;
    };

    testing::internal::CaptureStdout();
    const int runs = thumbnails::runPass(pass);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(delivered, (QStringList{clip("wide43.mp4"), clip("short.mp4")}));
    // A file without a picture and a file FFmpeg cannot read give no picture and no message.
    EXPECT_EQ(out.find("Thumb error"), std::string::npos) << out;

    // Without an FFmpeg every target gives one "Thumb error: " line and no picture.
    pass.ffmpeg = s_dir.filePath(QStringLiteral("no-ffmpeg-here"));
    delivered.clear();
    testing::internal::CaptureStdout();
    EXPECT_EQ(thumbnails::runPass(pass), 4);
    const std::string missing = testing::internal::GetCapturedStdout();
    EXPECT_TRUE(delivered.isEmpty());
    size_t lines = 0;
    for (size_t at = missing.find("Thumb error: "); at != std::string::npos; at = missing.find("Thumb error: ", at + 1))
        ++lines;
    EXPECT_EQ(lines, 4u) << missing;
}

TEST_F(ThumbnailClips, RemovedTargetIsDroppedAndCancelEndsPromptly)
{
    const auto targets = std::make_shared<thumbnails::Targets>();
    thumbnails::Pass pass = passOverTwo(targets, 0);
    QStringList delivered;
    // A row removed before the pass comes to it is passed over; the other is still served.
    pass.deliver = [&](const QString& path, const QImage&) { delivered << path; };
    targets->remove(clip("wide43.mp4"));
    thumbnails::runPass(pass);
    EXPECT_EQ(delivered, QStringList{clip("square.mov")});

    // A rest before the next grab that the clock does not end: raising the flag during it ends the
    // pass at once, with no further FFmpeg run.
    constexpr int kLongRestMs = 60 * 60 * 1000;
    test_support::SteppedTime time;
    pass.cancel = std::make_shared<StopFlag>();
    pass.pauseMs = 0;
    targets->replace({clip("wide43.mp4"), clip("square.mov")});
    delivered.clear();
    pass.deliver = [&](const QString& path, const QImage&) {
        delivered << path;
        // Called on the pass's thread, between its grabs: the next rest lasts an hour of a clock that stands still.
        pass.pauseMs = kLongRestMs;
    };
    int runs = -1;
    std::thread worker([&] { runs = thumbnails::runPass(pass); });
    const bool rested = test_support::waitUntil([&] { return !time.restsUntil().empty(); }, 60000);
    pass.cancel->raise();
    const bool endedByTheFlag = test_support::waitUntil([&] { return time.restsUntil().empty(); }, 60000);
    time.advanceTo(kLongRestMs);  // ends a rest deaf to the flag, so that the test ends
    worker.join();
    ASSERT_TRUE(rested) << "the pass did not rest before its second grab";
    EXPECT_TRUE(endedByTheFlag);
    EXPECT_EQ(runs, 1);
    EXPECT_EQ(delivered, QStringList{clip("wide43.mp4")});
}

// The rest before each grab goes by the program's clock: a rest far longer than the test would wait
// ends when the clock has moved on by it, and not a millisecond before; the next one counts from the
// end of the grab before it.
TEST_F(ThumbnailClips, TheRestBeforeEachGrabGoesByTheProgramsClock)
{
    constexpr qint64 kRestMs = 10 * 60 * 1000;
    test_support::SteppedTime time;
    thumbnails::Pass pass = passOverTwo(std::make_shared<thumbnails::Targets>(), int(kRestMs));
    pass.cancel = std::make_shared<StopFlag>();
    std::mutex mutex;
    QStringList delivered;
    pass.deliver = [&](const QString& path, const QImage&) {
        const std::lock_guard<std::mutex> lock(mutex);
        delivered << path;
    };
    const auto deliveredNow = [&] {
        const std::lock_guard<std::mutex> lock(mutex);
        return delivered;
    };
    // Until the pass rests, on the clock, until `until`.
    const auto restsUntil = [&](qint64 until) {
        return test_support::waitUntil([&] { return time.restsUntil() == std::vector<qint64>{until}; }, 60000);
    };
    std::thread worker([&] { thumbnails::runPass(pass); });
    const auto ended = qScopeGuard([&] {
        pass.cancel->raise();
        worker.join();
    });

    ASSERT_TRUE(restsUntil(kRestMs));
    time.advanceTo(kRestMs - 1);
    EXPECT_EQ(time.restsUntil(), std::vector<qint64>{kRestMs}) << "the rest ended early";
    EXPECT_TRUE(deliveredNow().isEmpty());
    time.advanceTo(kRestMs);
    // The first grab, then the second rest, from the time the grab ended (the clock stood still).
    ASSERT_TRUE(restsUntil(2 * kRestMs));
    EXPECT_EQ(deliveredNow(), QStringList{clip("wide43.mp4")});
    time.advanceTo(2 * kRestMs - 1);
    EXPECT_EQ(time.restsUntil(), std::vector<qint64>{2 * kRestMs}) << "the rest ended early";
    time.advanceTo(2 * kRestMs);
    ASSERT_TRUE(test_support::waitUntil([&] { return deliveredNow().size() == 2; }, 60000));
    EXPECT_EQ(deliveredNow(), (QStringList{clip("wide43.mp4"), clip("square.mov")}));
}
