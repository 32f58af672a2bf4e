// Encoder detection (adapters x FFmpeg's encoder list, the test encodes, failures and their log
// lines, the time limit), the encoder choice's refill and background refresh, and the quality table.
#include "core/log.h"
#include "engine/encode_command.h"
#include "engine/encoders.h"
#include "engine/ffmpeg_runner.h"
#include "platform/platform.h"
#include "support/stepped_time.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>
#include <cerrno>
#include <signal.h>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// The detection's two lines name what the platform reads for its adapter list.
const QString kNoGpu = QStringLiteral("No hardware GPU detected via ") + platform::current().graphicsAdapterSource().via
                       + QLatin1Char('.');
const QString kErrorPrefix = platform::current().graphicsAdapterSource().prefix + QStringLiteral(" hardware detection error: ");

// A time limit for FFmpeg runs that no run here comes near: where the limit is not what a test is
// about, a slow machine must not reach it, and a stand-in that hangs then hangs the detection too.
constexpr int kNeverReached = 24 * 3600 * 1000;

// How long a test waits for something that the right behaviour brings about, however busy the machine.
constexpr int kEventWaitMs = 120000;

class Detection : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
    }
    void TearDown() override { applog::close(); }

    // The messages logged so far.
    QStringList logged() const
    {
        QFile file(dir.filePath(QStringLiteral("test.log")));
        EXPECT_TRUE(file.open(QIODevice::ReadOnly));
        QStringList messages;
        static const QRegularExpression record(QStringLiteral("^\\S+ \\S+ \\[INFO\\] (.*)$"));
        for (const QString& line : QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const auto m = record.match(line);
            if (m.hasMatch())
                messages << m.captured(1);
        }
        return messages;
    }

    // A stand-in FFmpeg: a script that runs `body`.
    QString script(const char* name, const QByteArray& body)
    {
        return test_support::writeScript(dir.filePath(QString::fromLatin1(name)), body);
    }

    // A stand-in FFmpeg that lists libx264, h264_qsv and h264_nvenc and answers each test encode by
    // the `case` branches in `testEncodes` (exit 0 when none matches).
    QString standIn(const QByteArray& testEncodes)
    {
        static int count = 0;
        const QByteArray name = "ffmpeg-stand-in-" + QByteArray::number(++count);
        return script(name.constData(),
                      "case \"$*\" in\n"
                      "*-encoders*) echo ' V....D libx264              libx264 H.264 / AVC'\n"
                      "  echo ' V....D h264_nvenc           NVIDIA NVENC H.264 encoder'\n"
                      "  echo ' V..... h264_qsv             H.264 (Intel Quick Sync Video acceleration)';;\n"
                      + testEncodes + "\nesac\nexit 0");
    }

    // A stand-in's line that records its process id in `file`, one line per run.
    static QByteArray recordPid(const QString& file) { return "echo $$ >> " + test_support::shellQuoted(file) + "\n"; }

    // The process ids recorded in `file`.
    static QList<qint64> recordedPids(const QString& file)
    {
        QFile f(file);
        QList<qint64> pids;
        if (f.open(QIODevice::ReadOnly))
            for (const QByteArray& line : f.readAll().split('\n'))
                if (!line.trimmed().isEmpty())
                    pids << line.trimmed().toLongLong();
        return pids;
    }

    // Runs `detect` on a thread of its own while this thread moves `time`: it stands still until a
    // process id is recorded in `pids`; from then on, each time the detection has read the time as
    // it stands, it moves on by `stepMs`. So only a run that hangs sees the time pass, however long
    // the others take.
    static QStringList detectWhileTimeMoves(test_support::SteppedTime& time, const QString& pids, qint64 stepMs,
                                            const std::function<QStringList()>& detect)
    {
        QStringList found;
        std::atomic<bool> done{false};
        std::thread worker([&] {
            found = detect();
            done = true;
        });
        qint64 now = time.readings().empty() ? 0 : time.readings().back();
        while (!done) {
            const std::vector<qint64> read = time.readings();
            if (!read.empty() && read.back() == now && !recordedPids(pids).isEmpty()) {
                now += stepMs;
                time.advanceTo(now);
            }
            QThread::msleep(1);
        }
        worker.join();
        return found;
    }

    // Whether the process `pid` has ended and been reaped (a stand-in that was stopped, not left running).
    static bool gone(qint64 pid) { return ::kill(pid_t(pid), 0) == -1 && errno == ESRCH; }

    static std::function<QStringList()> adapters(QStringList list)
    {
        return [list] { return list; };
    }

    static QStringList platformAdapters()
    {
        try {
            return platform::current().graphicsAdapterDescriptions();
        } catch (const std::exception&) {
            return {};
        }
    }

    QTemporaryDir dir;
    const QString qsv = QStringLiteral("h264_qsv");
    const QString amf = QStringLiteral("h264_amf");
    const QString nvenc = QStringLiteral("h264_nvenc");
    const QString cpu = QStringLiteral("libx264");
};

}  // namespace

// Adapters against FFmpeg's encoder list, with a stand-in FFmpeg whose test encodes all succeed.
TEST_F(Detection, AdaptersMatchedWithTheEncoderList)
{
    const QString ffmpeg = standIn("");
    struct Case {
        const char* name;
        QStringList adapters;
        QStringList expected;
        bool noGpuLine;
    };
    const std::vector<Case> cases{
        {"intel and nvidia, in adding order", {QStringLiteral("NVIDIA GeForce RTX 3060"), QStringLiteral("Intel(R) UHD Graphics 770")},
         {qsv, nvenc, cpu}, false},
        {"adapter whose encoder the build lacks", {QStringLiteral("AMD Radeon RX 6600")}, {cpu}, true},
        {"no known adapter", {QStringLiteral("Microsoft Basic Display Adapter")}, {cpu}, true},
        {"no adapter", {}, {cpu}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
        EXPECT_EQ(detectHardware(ffmpeg, adapters(c.adapters), kNeverReached), c.expected);
        EXPECT_EQ(logged(), c.noGpuLine ? QStringList{kNoGpu} : QStringList{});
    }
}

// A hardware encoder is offered only when its test encode succeeds; one that fails or hangs is left
// out, and the log says why. The hanging test encode never ends by itself: only the detection's time
// limit ends it, and a detection that waited for it would never return. The test's clock stands
// still until that stand-in runs, then moves a second on after each reading: only the hanging run
// reaches the limit, however long the others take.
TEST_F(Detection, TestEncodeDecidesWhatIsOffered)
{
    const QStringList both{QStringLiteral("Intel(R) UHD Graphics 770"), QStringLiteral("NVIDIA GeForce RTX 3060")};
    const QString hangingPids = dir.filePath(QStringLiteral("hanging-pids"));
    test_support::SteppedTime time;
    struct Case {
        const char* name;
        QByteArray testEncodes;  // the stand-in's answer to a test encode
        QStringList expected;
        QStringList log;  // the lines logged, as patterns
    };
    const QByteArray qsvFails = "*h264_qsv*) echo '[h264_qsv @ 0x5] Error initializing an internal MFX session: "
                                "unsupported (-3)' >&2; exit 1;;";
    const std::vector<Case> cases{
        {"qsv fails, nvenc works", qsvFails, {nvenc, cpu},
         {QStringLiteral("^Hardware encoder h264_qsv left out: its test encode failed \\(exit code 1: .*MFX session: "
                         "unsupported \\(-3\\)\\)$")}},
        {"both fail", qsvFails + "\n*h264_nvenc*) echo 'Cannot load libcuda.so.1' >&2; exit 1;;", {cpu},
         {QStringLiteral("^Hardware encoder h264_qsv left out: .*MFX session"),
          QStringLiteral("^Hardware encoder h264_nvenc left out: .*exit code 1: Cannot load libcuda\\.so\\.1\\)$"),
          QRegularExpression::escape(kNoGpu)}},
        {"exit 0 with an error line", "*h264_qsv*) echo 'Error while opening encoder' >&2; exit 0;;", {nvenc, cpu},
         {QStringLiteral("^Hardware encoder h264_qsv left out: .*exit code 0: Error while opening encoder\\)$")}},
        // Last: from its hanging run on, the clock moves.
        {"nvenc hangs", "*h264_nvenc*) " + recordPid(hangingPids) + "exec sleep 100000;;", {qsv, cpu},
         {QStringLiteral("^Hardware encoder h264_nvenc left out: its test encode failed \\(timed out\\)$")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
        const QString ffmpeg = standIn(c.testEncodes);
        EXPECT_EQ(detectWhileTimeMoves(time, hangingPids, 1000,
                                       [&] { return detectHardware(ffmpeg, adapters(both), 1000); }),
                  c.expected);
        const QStringList lines = logged();
        ASSERT_EQ(lines.size(), c.log.size()) << lines.join(QLatin1Char('\n')).toStdString();
        for (int i = 0; i < lines.size(); ++i)
            EXPECT_TRUE(QRegularExpression(c.log.at(i)).match(lines.at(i)).hasMatch()) << lines.at(i).toStdString();
    }
    // The hanging test encode was stopped, not left running.
    const QList<qint64> hung = recordedPids(hangingPids);
    ASSERT_EQ(hung.size(), 1);
    EXPECT_TRUE(gone(hung.first()));
}

// Debian's FFmpeg lists h264_qsv and h264_nvenc, which cannot work on a machine without their
// hardware: with an Intel and an NVIDIA adapter claimed, the test encodes of the real FFmpeg leave
// both out, and the CPU encoder stays the first and only entry.
TEST_F(Detection, RealFfmpegLeavesOutUnusableHardwareEncoders)
{
    if (!platformAdapters().isEmpty())
        GTEST_SKIP() << "this machine has a display adapter; its hardware encoders may work";
    const QStringList offered =
        detectHardware(test_support::ffmpegPath(),
                        adapters({QStringLiteral("Intel(R) UHD Graphics 770"), QStringLiteral("NVIDIA GeForce")}), kNeverReached);
    EXPECT_EQ(offered, QStringList{cpu});
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines.at(0).startsWith(QStringLiteral("Hardware encoder h264_qsv left out: its test encode failed (exit code ")));
    EXPECT_TRUE(lines.at(1).startsWith(QStringLiteral("Hardware encoder h264_nvenc left out: its test encode failed (exit code ")));
    EXPECT_EQ(lines.at(2), kNoGpu);

    // The test encode itself is a short run that the real FFmpeg accepts with the software encoder.
    FfmpegRunner::Options options;
    options.timeoutMs = kNeverReached;
    const FfmpegResult result = FfmpegRunner::run(test_support::ffmpegPath(), testEncodeArguments(cpu), options);
    EXPECT_TRUE(result.exitedCleanly()) << result.describe().toStdString() << result.lastLines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(result.errorLines.isEmpty());
}

TEST_F(Detection, RadeonWithoutAmdAndUpperCase)
{
    const QString ffmpeg = script("ffmpeg-amf", "echo ' V..... H264_AMF             AMD AMF H.264 Encoder (codec h264)'\n"
                                                "echo ' V..... h264_nvenc           NVIDIA NVENC H.264 encoder'");
    EXPECT_EQ(detectHardware(ffmpeg, adapters({QStringLiteral("RADEON RX 580 Series")}), kNeverReached),
              (QStringList{amf, cpu}));
    EXPECT_EQ(detectHardware(ffmpeg, adapters({QStringLiteral("AMD FirePro W5100")}), kNeverReached).size(), 2);
    // The list names nvenc but no NVIDIA adapter is installed.
    EXPECT_EQ(detectHardware(ffmpeg, adapters({QStringLiteral("Intel HD")}), kNeverReached), QStringList{cpu});
    EXPECT_EQ(logged(), QStringList{kNoGpu});
}

TEST_F(Detection, FailuresLogTheErrorThenTheNoGpuLine)
{
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString ffmpeg = script("ffmpeg-marker", "touch '" + marker.toUtf8() + "'\necho h264_nvenc");

    // The adapter list cannot be read: FFmpeg is not run.
    const auto failing = []() -> QStringList { throw std::runtime_error("adapter list unreadable"); };
    EXPECT_EQ(detectHardware(ffmpeg, failing, kNeverReached), QStringList{cpu});
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(logged(), (QStringList{kErrorPrefix + QStringLiteral("adapter list unreadable"), kNoGpu}));

    // FFmpeg missing, whatever the adapters.
    ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
    EXPECT_EQ(
        detectHardware(dir.filePath(QStringLiteral("missing-ffmpeg")), adapters({QStringLiteral("nvidia")}), kNeverReached),
        QStringList{cpu});
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(kErrorPrefix));
    EXPECT_GT(lines.at(0).size(), kErrorPrefix.size());
    EXPECT_EQ(lines.at(1), kNoGpu);

    // FFmpeg runs but lists nothing.
    ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
    EXPECT_EQ(detectHardware(script("ffmpeg-empty", "exit 1"), adapters({QStringLiteral("nvidia")}), kNeverReached).size(), 1);
    EXPECT_EQ(logged(), QStringList{kNoGpu});
}

// A listing that never ends is stopped at the time limit, and not before: a detection that waited
// for it would never return. The test's clock stands still until the stand-in runs, then moves
// 100 ms on after each reading.
TEST_F(Detection, HangingFfmpegIsStopped)
{
    const QString pids = dir.filePath(QStringLiteral("pids"));
    const QString ffmpeg = script("ffmpeg-hang", "echo h264_nvenc\n" + recordPid(pids) + "exec sleep 100000");
    test_support::SteppedTime time;
    EXPECT_EQ(detectWhileTimeMoves(time, pids, 100,
                                   [&] { return detectHardware(ffmpeg, adapters({QStringLiteral("nvidia")}), 800); }),
              QStringList{cpu});
    // The first reading is taken at the listing's start, the last where it was stopped.
    const std::vector<qint64> readings = time.readings();
    ASSERT_GE(readings.size(), 2u);
    EXPECT_EQ(readings.back() - readings.front(), 800);
    const QList<qint64> hung = recordedPids(pids);
    ASSERT_EQ(hung.size(), 1);
    EXPECT_TRUE(gone(hung.first()));
    EXPECT_EQ(logged(),
              (QStringList{kErrorPrefix + QStringLiteral("FFmpeg did not list its encoders within 0.8 s and was stopped"), kNoGpu}));
}

// This machine, through the platform's adapter list: the software encoder alone, and the log names
// what was read (the registry on Windows only).
TEST_F(Detection, ThisMachine)
{
    const QStringList found = platformAdapters();
    if (!found.isEmpty())
        GTEST_SKIP() << "this machine has a display adapter: " << found.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(detectHardware(test_support::ffmpegPath(), {}, kNeverReached), QStringList{cpu});
    const QString expected =
#ifdef Q_OS_WIN
        QStringLiteral("No hardware GPU detected via Winreg API.");
#else
        QStringLiteral("No hardware GPU detected via the DRM device list (/sys/class/drm).");
#endif
    EXPECT_EQ(logged(), QStringList{expected});
}

// A refill keeps the chosen encoder when the new list offers it, and otherwise chooses the first one
// offered; a batch runs the chosen encoder only when it is offered, else the software encoder, and
// the log says so.
TEST_F(Detection, OfferedEncodersKeepTheChoiceAndABatchFallsBackToTheCpuInTheLog)
{
    OfferedEncoders offered;
    EXPECT_EQ(offered.names(), QStringList{cpu}) << "before any detection: the software encoder alone";

    offered.refill({qsv, nvenc, cpu});
    EXPECT_EQ(offered.names(), (QStringList{qsv, nvenc, cpu}));
    EXPECT_EQ(offered.keptChoice(nvenc), nvenc);
    EXPECT_EQ(offered.keptChoice(amf), qsv) << "an encoder whose adapter was removed";
    EXPECT_EQ(offered.keptChoice(QString()), qsv) << "a saved name that named no encoder";
    EXPECT_EQ(offered.encoderFor(nvenc), nvenc);
    EXPECT_EQ(offered.encoderFor(cpu), cpu);
    EXPECT_TRUE(logged().isEmpty());

    offered.refill({});
    EXPECT_EQ(offered.names(), QStringList{cpu});
    EXPECT_EQ(offered.keptChoice(nvenc), cpu);
    EXPECT_EQ(offered.encoderFor(nvenc), cpu);
    EXPECT_EQ(offered.encoderFor(QString()), cpu);
    EXPECT_EQ(logged(),
              (QStringList{QStringLiteral("The chosen encoder h264_nvenc is not offered on this machine; the batch uses "
                                          "the CPU encoder libx264."),
                           QStringLiteral("No encoder is chosen yet; the batch uses the CPU encoder libx264.")}));
}

// Refreshing runs the detection off the UI thread: requests made together make one detection, a
// request while one runs supersedes it, and an encoder that no longer passes its test is no longer
// offered. While the file "slow" exists the listing never ends and no time limit is reached: a
// detection that is not stopped would keep the newer request, or the destructor, waiting for ever.
TEST_F(Detection, OfferedEncodersRefreshInTheBackground)
{
    const QString calls = dir.filePath(QStringLiteral("calls"));
    const QString slow = dir.filePath(QStringLiteral("slow"));
    const QString hangingPids = dir.filePath(QStringLiteral("hanging-pids"));
    const QString broken = dir.filePath(QStringLiteral("nvenc-broken"));
    const QString ffmpeg = script("ffmpeg-recording",
                                  "echo \"$*\" >> '" + calls.toUtf8() + "'\n"
                                  "case \"$*\" in\n"
                                  "*-encoders*) [ -e '" + slow.toUtf8() + "' ] && { " + recordPid(hangingPids).trimmed()
                                      + "; exec sleep 100000; }\n"
                                  "  echo ' V....D h264_nvenc           NVIDIA NVENC H.264 encoder';;\n"
                                  "*h264_nvenc*) [ -e '" + broken.toUtf8() + "' ] && { echo 'Cannot load libcuda.so.1' >&2; exit 1; };;\n"
                                  "esac\nexit 0");
    const auto listings = [&] {
        QFile f(calls);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).count(QStringLiteral("-encoders")) : 0;
    };
    const auto touch = [](const QString& path) { QFile f(path); return f.open(QIODevice::WriteOnly); };

    OfferedEncoders offered(adapters({QStringLiteral("NVIDIA GeForce")}));
    int refills = 0;
    QObject::connect(&offered, &OfferedEncoders::refilled, [&] { ++refills; });

    // Construction, relabelling and the start-up sequence ask in one go: one detection, nothing
    // run before the event loop.
    offered.refresh(ffmpeg, kNeverReached);
    offered.refresh(ffmpeg, kNeverReached);
    EXPECT_TRUE(offered.refreshing());
    EXPECT_EQ(listings(), 0);
    ASSERT_TRUE(test_support::waitUntil([&] { return refills == 1; }, kEventWaitMs));
    EXPECT_FALSE(offered.refreshing());
    EXPECT_EQ(listings(), 1);
    EXPECT_EQ(offered.names(), (QStringList{nvenc, cpu}));

    // A request while a (hanging) detection runs stops it, and only the newer one refills.
    ASSERT_TRUE(touch(slow));
    offered.refresh(ffmpeg, kNeverReached);
    ASSERT_TRUE(test_support::waitUntil([&] { return recordedPids(hangingPids).size() == 1; }, kEventWaitMs));
    QFile::remove(slow);
    offered.refresh(ffmpeg, kNeverReached);
    ASSERT_TRUE(test_support::waitUntil([&] { return !offered.refreshing(); }, kEventWaitMs));
    EXPECT_TRUE(gone(recordedPids(hangingPids).first()));
    test_support::waitUntil([] { return false; }, 200);  // a late result of the stopped one would come now
    EXPECT_EQ(refills, 2);
    EXPECT_EQ(listings(), 3);
    EXPECT_EQ(offered.names(), (QStringList{nvenc, cpu}));

    // The hardware encoder no longer passes its test encode: the CPU alone.
    ASSERT_TRUE(touch(broken));
    offered.refresh(ffmpeg, kNeverReached);
    ASSERT_TRUE(test_support::waitUntil([&] { return refills == 3; }, kEventWaitMs));
    EXPECT_EQ(offered.names(), QStringList{cpu});

    // Destroyed while a detection hangs: it is stopped, not waited for.
    ASSERT_TRUE(touch(slow));
    {
        OfferedEncoders leaving(adapters({QStringLiteral("nvidia")}));
        leaving.refresh(ffmpeg, kNeverReached);
        ASSERT_TRUE(test_support::waitUntil([&] { return recordedPids(hangingPids).size() == 2; }, kEventWaitMs));
    }
    EXPECT_EQ(listings(), 5);
    EXPECT_TRUE(gone(recordedPids(hangingPids).at(1)));
}

// The rate-control value of every encoder family at every quality level, as the batch passes it.
TEST(QualityTable, EveryFamilyAtEveryLevel)
{
    struct Family {
        const char* encoder;
        const char* flag;
        int values[4];  // levels 0 (best picture) to 3 (smallest file)
    };
    const Family families[] = {
        {"h264_nvenc", "-cq", {20, 27, 34, 40}},
        {"libx264", "-crf", {18, 24, 30, 38}},
        {"h264_amf", "-qp_i", {20, 27, 34, 40}},
        {"h264_qsv", "-global_quality", {20, 27, 34, 40}},
    };
    for (const Family& f : families) {
        for (int level = 0; level < 4; ++level) {
            SCOPED_TRACE(std::string(f.encoder) + " level " + std::to_string(level));
            const EncoderArguments args = codecArguments(QString::fromLatin1(f.encoder), level);
            EXPECT_EQ(args.codecName, QLatin1String(f.encoder));
            EXPECT_EQ(args.vFlag, QLatin1String(f.flag));
            EXPECT_EQ(args.vVal, f.values[level]);
        }
    }
}
