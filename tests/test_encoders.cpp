// Encoder detection (adapters x FFmpeg's encoder list, failures and their log lines, the time
// limit) and the encoder choice's refill.
#include "core/log.h"
#include "core/texts.h"
#include "engine/encoders.h"
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <stdexcept>
#include <vector>

void PrintTo(const EncoderEntry& e, std::ostream* os)
{
    *os << "(" << e.ffmpegName.toStdString() << ", " << e.displayName.toStdString() << ")";
}

namespace {

const QString kNoGpu = QStringLiteral("No hardware GPU detected via Winreg API.");
const QString kErrorPrefix = QStringLiteral("Winreg hardware detection error: ");

EncoderEntry entry(const char* name, const char* display)
{
    return {QString::fromLatin1(name), QString::fromUtf8(display)};
}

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
        const QString path = dir.filePath(QString::fromLatin1(name));
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\n" + body + "\n");
        f.close();
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }

    static std::function<QStringList()> adapters(QStringList list)
    {
        return [list] { return list; };
    }

    QTemporaryDir dir;
    const texts::Table& en = texts::table(QStringLiteral("EN"));
};

}  // namespace

// The installed FFmpeg lists h264_qsv and h264_nvenc (not h264_amf).
TEST_F(Detection, AdaptersMatchedWithTheInstalledFfmpeg)
{
    const QString ffmpeg = test_support::ffmpegPath();
    struct Case {
        const char* name;
        QStringList adapters;
        QList<EncoderEntry> expected;
        bool noGpuLine;
    };
    const EncoderEntry qsv = entry("h264_qsv", "Intel QSV (Hardware)");
    const EncoderEntry nvenc = entry("h264_nvenc", "NVIDIA NVENC (Hardware)");
    const EncoderEntry cpu = entry("libx264", "CPU (Software)");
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
        EXPECT_EQ(detect_hardware(ffmpeg, en, adapters(c.adapters)), c.expected);
        EXPECT_EQ(logged(), c.noGpuLine ? QStringList{kNoGpu} : QStringList{});
    }
}

TEST_F(Detection, RadeonWithoutAmdAndUpperCase)
{
    const QString ffmpeg = script("ffmpeg-amf", "echo ' V..... H264_AMF             AMD AMF H.264 Encoder (codec h264)'\n"
                                                "echo ' V..... h264_nvenc           NVIDIA NVENC H.264 encoder'");
    EXPECT_EQ(detect_hardware(ffmpeg, en, adapters({QStringLiteral("RADEON RX 580 Series")})),
              (QList<EncoderEntry>{entry("h264_amf", "AMD AMF (Hardware)"), entry("libx264", "CPU (Software)")}));
    EXPECT_EQ(detect_hardware(ffmpeg, en, adapters({QStringLiteral("AMD FirePro W5100")})).size(), 2);
    // The list names nvenc but no NVIDIA adapter is installed.
    EXPECT_EQ(detect_hardware(ffmpeg, en, adapters({QStringLiteral("Intel HD")})),
              (QList<EncoderEntry>{entry("libx264", "CPU (Software)")}));
    EXPECT_EQ(logged(), QStringList{kNoGpu});
}

TEST_F(Detection, FailuresLogTheErrorThenTheNoGpuLine)
{
    const QString marker = dir.filePath(QStringLiteral("ran"));
    const QString ffmpeg = script("ffmpeg-marker", "touch '" + marker.toUtf8() + "'\necho h264_nvenc");

    // The adapter list cannot be read: FFmpeg is not run.
    const auto failing = []() -> QStringList { throw std::runtime_error("adapter list unreadable"); };
    EXPECT_EQ(detect_hardware(ffmpeg, en, failing), (QList<EncoderEntry>{entry("libx264", "CPU (Software)")}));
    EXPECT_FALSE(QFile::exists(marker));
    EXPECT_EQ(logged(), (QStringList{kErrorPrefix + QStringLiteral("adapter list unreadable"), kNoGpu}));

    // FFmpeg missing, whatever the adapters.
    ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
    EXPECT_EQ(detect_hardware(dir.filePath(QStringLiteral("missing-ffmpeg")), en, adapters({QStringLiteral("nvidia")})),
              (QList<EncoderEntry>{entry("libx264", "CPU (Software)")}));
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(kErrorPrefix));
    EXPECT_GT(lines.at(0).size(), kErrorPrefix.size());
    EXPECT_EQ(lines.at(1), kNoGpu);

    // FFmpeg runs but lists nothing.
    ASSERT_TRUE(applog::open(dir.filePath(QStringLiteral("test.log"))));
    EXPECT_EQ(detect_hardware(script("ffmpeg-empty", "exit 1"), en, adapters({QStringLiteral("nvidia")})).size(), 1);
    EXPECT_EQ(logged(), QStringList{kNoGpu});
}

TEST_F(Detection, HangingFfmpegIsStopped)
{
    const QString ffmpeg = script("ffmpeg-hang", "echo h264_nvenc\nexec sleep 30");
    QElapsedTimer timer;
    timer.start();
    EXPECT_EQ(detect_hardware(ffmpeg, en, adapters({QStringLiteral("nvidia")}), 800),
              (QList<EncoderEntry>{entry("libx264", "CPU (Software)")}));
    EXPECT_GE(timer.elapsed(), 700);
    EXPECT_LT(timer.elapsed(), 5000);
    const QStringList lines = logged();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines.at(0).startsWith(kErrorPrefix));
    EXPECT_EQ(lines.at(1), kNoGpu);
}

TEST_F(Detection, NamesFollowTheLanguage)
{
    const texts::Table& ru = texts::table(QStringLiteral("RU"));
    EXPECT_EQ(detect_hardware(test_support::ffmpegPath(), ru, adapters({QStringLiteral("nvidia")})),
              (QList<EncoderEntry>{entry("h264_nvenc", "NVIDIA NVENC (Аппаратный)"), entry("libx264", "CPU (Программный)")}));
}

// This machine, through the platform's adapter list: the software encoder alone.
TEST_F(Detection, ThisMachine)
{
    QStringList adapters;
    try {
        adapters = platform::current().graphicsAdapterDescriptions();
    } catch (const std::exception&) {
    }
    if (!adapters.isEmpty())
        GTEST_SKIP() << "this machine has a display adapter: " << adapters.join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(detect_hardware(test_support::ffmpegPath(), en), (QList<EncoderEntry>{entry("libx264", "CPU (Software)")}));
    ASSERT_FALSE(logged().isEmpty());
    EXPECT_EQ(logged().last(), kNoGpu);
}

TEST(EncoderChoice, Refill)
{
    const QList<EncoderEntry> english{entry("h264_qsv", "Intel QSV (Hardware)"),
                                      entry("h264_nvenc", "NVIDIA NVENC (Hardware)"), entry("libx264", "CPU (Software)")};
    const QList<EncoderEntry> russian{entry("h264_qsv", "Intel QSV (Аппаратный)"),
                                      entry("h264_nvenc", "NVIDIA NVENC (Аппаратный)"), entry("libx264", "CPU (Программный)")};
    const QList<EncoderEntry> cpuOnly{entry("libx264", "CPU (Software)")};

    EncoderChoice choice;
    EXPECT_EQ(choice.items(), QStringList{QStringLiteral("CPU")});
    EXPECT_EQ(choice.get(), QStringLiteral("CPU"));
    EXPECT_TRUE(choice.encoders().isEmpty());
    EXPECT_TRUE(choice.encoder_map().isEmpty());

    // First refill: the placeholder is in no list, so the first entry (a hardware one) is chosen.
    choice.refill(english);
    EXPECT_EQ(choice.items(), (QStringList{QStringLiteral("Intel QSV (Hardware)"), QStringLiteral("NVIDIA NVENC (Hardware)"),
                                           QStringLiteral("CPU (Software)")}));
    EXPECT_EQ(choice.get(), QStringLiteral("Intel QSV (Hardware)"));
    EXPECT_EQ(choice.encoders(), english);
    EXPECT_EQ(choice.encoder_map().value(QStringLiteral("NVIDIA NVENC (Hardware)")), QStringLiteral("h264_nvenc"));
    EXPECT_EQ(choice.encoder_map().size(), 3);

    // A language switch keeps the encoder under its new name.
    choice.set(QStringLiteral("NVIDIA NVENC (Hardware)"));
    choice.refill(russian);
    EXPECT_EQ(choice.get(), QStringLiteral("NVIDIA NVENC (Аппаратный)"));
    EXPECT_FALSE(choice.encoder_map().contains(QStringLiteral("NVIDIA NVENC (Hardware)")));
    choice.refill(english);
    EXPECT_EQ(choice.get(), QStringLiteral("NVIDIA NVENC (Hardware)"));

    // A saved name that no entry has, and an encoder whose adapter was removed: the first entry.
    choice.set(QStringLiteral("H.264 (CPU)"));
    EXPECT_EQ(choice.get(), QStringLiteral("H.264 (CPU)"));
    choice.refill(english);
    EXPECT_EQ(choice.get(), QStringLiteral("Intel QSV (Hardware)"));
    choice.refill(cpuOnly);
    EXPECT_EQ(choice.get(), QStringLiteral("CPU (Software)"));

    // A name put in before the table knows it is kept by its text.
    EncoderChoice fresh;
    fresh.set(QStringLiteral("NVIDIA NVENC (Hardware)"));
    fresh.refill(english);
    EXPECT_EQ(fresh.get(), QStringLiteral("NVIDIA NVENC (Hardware)"));
    fresh.refill(russian);
    EXPECT_EQ(fresh.get(), QStringLiteral("NVIDIA NVENC (Аппаратный)"));
}
