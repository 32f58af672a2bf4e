// Start-up rules: the locale table, the program's own folder, the accepted extensions, the log.
#include "core/app_context.h"
#include "core/extensions.h"
#include "core/log.h"
#include "core/startup_language.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <thread>
#include <vector>

TEST(StartupLanguage, LocaleTable)
{
    const std::vector<std::pair<const char*, const char*>> cases{
        {"ru_UA", "RU"}, {"uk_UA", "UA"}, {"tt_RU", "RU"}, {"ar_DE", "DE"}, {"ar_SA", "AR"},
        {"ca_ES", "ES"}, {"ug_CN", "ZH"}, {"es_AR", "ES"}, {"pt_BR", "PT"}, {"zh_TW", "ZH"},
        {"ko_KR", "KO"}, {"nl_NL", "EN"}, {"sv_SE", "EN"}, {"tr_TR", "EN"}, {"", "EN"},
        {"de_AT", "DE"}, {"ja_JP", "JA"}, {"it_IT", "IT"}, {"fr_CA", "FR"}, {"pl_PL", "PL"},
        {"EN_us", "EN"},
    };
    for (const auto& [locale, expected] : cases)
        EXPECT_EQ(get_startup_language(QString::fromUtf8(locale)), QString::fromLatin1(expected)) << locale;
}

TEST(AppContext, ResourcePathIgnoresWorkingFolder)
{
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const AppContext context = AppContext::forRunningProgram();
    QDir::setCurrent(before);
    EXPECT_EQ(context.resource_path(QStringLiteral("settings.json")),
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
                  + QStringLiteral("settings.json"));
    EXPECT_EQ(context.workingDir, QDir(elsewhere.path()).canonicalPath());
}

TEST(Extensions, LowerCasedSuffixTest)
{
    EXPECT_EQ(supported_extensions().size(), 16);
    EXPECT_EQ(supported_extensions().first(), QStringLiteral(".mp4"));
    EXPECT_EQ(supported_extensions().last(), QStringLiteral(".m2ts"));
    EXPECT_TRUE(has_supported_extension(QStringLiteral("clip.M2TS")));
    EXPECT_TRUE(has_supported_extension(QStringLiteral("a.b.MpEg")));
    EXPECT_FALSE(has_supported_extension(QStringLiteral("clip.mp4.txt")));
    EXPECT_FALSE(has_supported_extension(QStringLiteral("mp4")));
}

namespace {
QStringList readLines(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QString text = QString::fromUtf8(file.readAll());
    if (text.endsWith(QLatin1Char('\n')))
        text.chop(1);
    return text.split(QLatin1Char('\n'));
}
const QRegularExpression kRecord(
    QStringLiteral(R"(^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2},\d{3} \[(INFO|ERROR)\] (.*)$)"));
}  // namespace

TEST(Log, RecordsTruncationAndMultilineMessages)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qublo_compressor.log"));
    ASSERT_TRUE(applog::open(path));
    log(QStringLiteral("App started"));
    applog::close();
    ASSERT_TRUE(applog::open(path));  // a new start empties the file
    log(QStringLiteral("Größe ✅"));
    applog::error(QStringLiteral("Uncaught Exception:\nframe one\nframe two"));
    applog::close();

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 4);
    const auto first = kRecord.match(lines[0]);
    ASSERT_TRUE(first.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(first.captured(1), QStringLiteral("INFO"));
    EXPECT_EQ(first.captured(2), QStringLiteral("Größe ✅"));
    const auto second = kRecord.match(lines[1]);
    ASSERT_TRUE(second.hasMatch());
    EXPECT_EQ(second.captured(1), QStringLiteral("ERROR"));
    EXPECT_EQ(second.captured(2), QStringLiteral("Uncaught Exception:"));
    EXPECT_EQ(lines[2], QStringLiteral("frame one"));
    EXPECT_EQ(lines[3], QStringLiteral("frame two"));
}

TEST(Log, ConcurrentWritersNeverTearALine)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qublo_compressor.log"));
    ASSERT_TRUE(applog::open(path));
    constexpr int kThreads = 8;
    constexpr int kRecords = 300;
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t) {
        writers.emplace_back([t] {
            for (int i = 0; i < kRecords; ++i)
                applog::error(QStringLiteral("thread %1 record %2 %3").arg(t).arg(i).arg(QString(40, QLatin1Char('x'))));
        });
    }
    for (auto& writer : writers)
        writer.join();
    applog::close();

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), kThreads * kRecords);
    const QRegularExpression body(QStringLiteral(R"(^thread \d record \d+ x{40}$)"));
    for (const QString& line : lines) {
        const auto match = kRecord.match(line);
        ASSERT_TRUE(match.hasMatch()) << line.toStdString();
        ASSERT_TRUE(body.match(match.captured(2)).hasMatch()) << line.toStdString();
    }
}

TEST(Log, UnopenableFileLeavesStandardOutputOnly)
{
    EXPECT_FALSE(applog::open(QStringLiteral("/nonexistent-folder/qublo_compressor.log")));
    log(QStringLiteral("still works"));  // must not crash
}
