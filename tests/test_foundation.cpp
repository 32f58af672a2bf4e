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
#include <QFileInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include <thread>
#include <vector>

namespace {

// Sets (or, for nullptr, unsets) an environment variable for the life of the object.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    bool m_had;
    QByteArray m_old;
};

}  // namespace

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
        EXPECT_EQ(getStartupLanguage(QString::fromUtf8(locale)), QString::fromLatin1(expected)) << locale;
}

#if defined(Q_OS_LINUX)
// The name comes from the environment as the C library reads it, not from Qt's adjusted locale
// (which turns ar_DE into ar_EG and fy_DE or en_RU into a country of the language's choosing).
TEST(StartupLanguage, LinuxReadsTheLocaleVariablesAsTheCLibraryDoes)
{
    struct Case {
        const char* lcAll;
        const char* lcMessages;
        const char* lang;
        const char* expected;
    };
    const std::vector<Case> cases{
        {nullptr, nullptr, "ru_UA.UTF-8", "RU"}, {nullptr, nullptr, "uk_UA.UTF-8", "UA"},
        {nullptr, nullptr, "tt_RU.UTF-8", "RU"}, {nullptr, nullptr, "ar_DE.UTF-8", "DE"},
        {nullptr, nullptr, "ar_SA.UTF-8", "AR"}, {nullptr, nullptr, "ca_ES.UTF-8", "ES"},
        {nullptr, nullptr, "ug_CN.UTF-8", "ZH"}, {nullptr, nullptr, "es_AR.UTF-8", "ES"},
        {nullptr, nullptr, "pt_BR.UTF-8", "PT"}, {nullptr, nullptr, "zh_TW.UTF-8", "ZH"},
        {nullptr, nullptr, "ko_KR.UTF-8", "KO"}, {nullptr, nullptr, "nl_NL.UTF-8", "EN"},
        {nullptr, nullptr, "sv_SE.UTF-8", "EN"}, {nullptr, nullptr, "tr_TR.UTF-8", "EN"},
        {nullptr, nullptr, "fy_DE.UTF-8", "DE"}, {nullptr, nullptr, "en_RU.UTF-8", "RU"},
        {nullptr, nullptr, "csb_PL.UTF-8", "PL"}, {nullptr, nullptr, "mhr_RU.UTF-8", "RU"},
        // Codeset and modifier removed: "valencia" would read as English, "KOI8-T" as Korean.
        {nullptr, nullptr, "ca_ES.UTF-8@valencia", "ES"}, {nullptr, nullptr, "tg_TJ.KOI8-T", "EN"},
        {nullptr, nullptr, "nl_NL@euro", "EN"},
        // A modifier with no codeset before it, in each variable: kept, it would be read as a language
        // ("valencia" as English, "devanagari" and "abegede" as German, "arabic" as Arabic).
        {nullptr, nullptr, "ca_ES@valencia", "ES"}, {nullptr, nullptr, "ks_IN@devanagari", "EN"},
        {nullptr, nullptr, "sd_IN@devanagari", "EN"}, {nullptr, nullptr, "gez_ER@abegede", "EN"},
        {nullptr, nullptr, "pa_PK@arabic", "EN"}, {nullptr, nullptr, "de_DE@euro", "DE"},
        {"ca_ES@valencia", nullptr, "de_DE.UTF-8", "ES"}, {nullptr, "ks_IN@devanagari", "ru_RU.UTF-8", "EN"},
        {nullptr, nullptr, "C", "EN"}, {nullptr, nullptr, "C.UTF-8", "EN"}, {nullptr, nullptr, "POSIX", "EN"},
        {nullptr, nullptr, "", "EN"}, {nullptr, nullptr, nullptr, "EN"},
        // LC_ALL, then LC_MESSAGES, then LANG; an empty variable counts as unset.
        {"fr_FR.UTF-8", "de_DE.UTF-8", "ru_RU.UTF-8", "FR"}, {"", "de_DE.UTF-8", "ru_RU.UTF-8", "DE"},
        {nullptr, "", "ko_KR.UTF-8", "KO"}, {"C", "de_DE.UTF-8", "ru_RU.UTF-8", "EN"},
    };
    for (const Case& c : cases) {
        const ScopedEnv all("LC_ALL", c.lcAll), messages("LC_MESSAGES", c.lcMessages), lang("LANG", c.lang);
        EXPECT_EQ(getStartupLanguage(), QString::fromLatin1(c.expected))
            << (c.lcAll ? c.lcAll : "-") << " " << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
}
#endif

TEST(AppContext, ResourcePathIgnoresWorkingFolder)
{
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(elsewhere.path()));
    const AppContext context = AppContext::forRunningProgram();
    QDir::setCurrent(before);
    EXPECT_EQ(context.resourcePath(QStringLiteral("settings.json")),
              QDir::toNativeSeparators(QCoreApplication::applicationDirPath()) + QDir::separator()
                  + QStringLiteral("settings.json"));
    EXPECT_EQ(context.workingDir, QDir(elsewhere.path()).canonicalPath());
}

TEST(Extensions, LowerCasedSuffixTest)
{
    EXPECT_EQ(supportedExtensions().size(), 16);
    EXPECT_EQ(supportedExtensions().first(), QStringLiteral(".mp4"));
    EXPECT_EQ(supportedExtensions().last(), QStringLiteral(".m2ts"));
    EXPECT_TRUE(hasSupportedExtension(QStringLiteral("clip.M2TS")));
    EXPECT_TRUE(hasSupportedExtension(QStringLiteral("a.b.MpEg")));
    EXPECT_FALSE(hasSupportedExtension(QStringLiteral("clip.mp4.txt")));
    EXPECT_FALSE(hasSupportedExtension(QStringLiteral("mp4")));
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
    // The trace follows its record, each line indented.
    EXPECT_EQ(lines[2], QStringLiteral("    frame one"));
    EXPECT_EQ(lines[3], QStringLiteral("    frame two"));
}

// Text from outside (a version from the update feed, a server's answer, a file name) may hold line
// breaks of any kind followed by something that looks like a record: it never starts a line.
TEST(Log, ALineBreakInAMessageNeverStartsALineThatReadsAsARecord)
{
    const QString forged = QStringLiteral("2026-03-07 09:05:41,027 [INFO] Update installed");
    const QString breaks[] = {
        QStringLiteral("\n"), QStringLiteral("\r\n"), QStringLiteral("\r"), QStringLiteral("\v"), QStringLiteral("\f"),
        QStringLiteral("\x1e"), QString(QChar(0x85)), QString(QChar(0x2028)), QString(QChar(0x2029)),
        QStringLiteral("\n\n"),
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qublo_compressor.log"));
    ASSERT_TRUE(applog::open(path));
    int records = 0;
    for (const QString& lineBreak : breaks) {
        log(QStringLiteral("Update check failed: invalid version number: \"1.4") + lineBreak + forged + QStringLiteral("\""));
        applog::error(QStringLiteral("Uncaught Exception:") + lineBreak + forged);
        records += 2;
    }
    applog::close();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    // Every line break a reader might honour ends a line here, so each piece is looked at.
    static const QRegularExpression anyBreak(QStringLiteral(R"(\r\n|[\n\r\x0b\f\x1c-\x1e\x{85}\x{2028}\x{2029}])"));
    QStringList lines = text.split(anyBreak);
    ASSERT_TRUE(lines.last().isEmpty());  // the last record's line ending
    lines.removeLast();
    int dated = 0;
    for (const QString& line : lines) {
        if (kRecord.match(line).hasMatch()) {
            ++dated;
            continue;
        }
        // A continuation: indented, the forged text kept after the indentation.
        EXPECT_TRUE(line.startsWith(QStringLiteral("    "))) << line.toStdString();
        if (line.contains(forged)) {
            EXPECT_TRUE(line.startsWith(QStringLiteral("    ") + forged)) << line.toStdString();
        }
    }
    EXPECT_EQ(dated, records);
    EXPECT_EQ(text.count(forged), records);  // nothing of the message is lost
}

// Text from servers (a version from the update feed, a mirror's reason phrase) may hold escape
// sequences and bare carriage returns: the file and standard output get them as visible escapes,
// and only the record's own line breaks break lines.
TEST(Log, ControlCharactersFromOutsideAreWrittenAsEscapes)
{
    const QString message = QStringLiteral("Update check failed: version \"1.4\x1b[2J\x1b]0;owned\x07\rFAKE\" from ")
                            + QStringLiteral("Bad\x7f") + QChar(0x9b) + QStringLiteral("Gateway\tend") + QChar(0x2028)
                            + QStringLiteral("x\nnext line\r\nlast");
    const QString written = QStringLiteral(
        "Update check failed: version \"1.4\\x1b[2J\\x1b]0;owned\\x07\\rFAKE\" from Bad\\x7f\\x9bGateway\\tend\\u2028x");
    // No byte that a terminal or an editor acts on, other than the line ends.
    const auto onlyLineEnds = [](const QByteArray& bytes) {
        for (qsizetype i = 0; i < bytes.size(); ++i) {
            const auto b = static_cast<unsigned char>(bytes[i]);
            if ((b < 0x20 && b != '\n' && !(b == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) || b == 0x7f)
                return false;
        }
        const QString text = QString::fromUtf8(bytes);
        return std::none_of(text.begin(), text.end(), [](QChar c) {
            return (c.unicode() >= 0x80 && c.unicode() <= 0x9f) || c.unicode() == 0x2028;
        });
    };

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("qublo_compressor.log"));
    const QString echoed = dir.filePath(QStringLiteral("stdout.txt"));
    ASSERT_TRUE(applog::open(path));
    std::fflush(stdout);
    const int savedStdout = dup(fileno(stdout));
    ASSERT_NE(std::freopen(echoed.toLocal8Bit().constData(), "w", stdout), nullptr);
    log(message);
    std::fflush(stdout);
    dup2(savedStdout, fileno(stdout));
    close(savedStdout);
    applog::close();

    const QStringList lines = readLines(path);
    ASSERT_EQ(lines.size(), 3);
    const QRegularExpressionMatch record = kRecord.match(lines[0]);
    ASSERT_TRUE(record.hasMatch()) << lines[0].toStdString();
    EXPECT_EQ(record.captured(2), written);
    EXPECT_EQ(lines[1], QStringLiteral("    next line"));
    EXPECT_EQ(lines[2], QStringLiteral("    last"));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(onlyLineEnds(file.readAll()));

    QFile out(echoed);
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray shown = out.readAll();
    EXPECT_EQ(QString::fromUtf8(shown), QStringLiteral("[LOG] ") + written + QStringLiteral("\n    next line\n    last\n"));
    EXPECT_TRUE(onlyLineEnds(shown));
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
    // Standard output goes to a file for the length of the test.
    QTemporaryDir dir;
    const QString captured = dir.filePath(QStringLiteral("stdout.txt"));
    std::fflush(stdout);
    const int saved = ::dup(STDOUT_FILENO);
    ASSERT_GE(saved, 0);
    const int target = ::open(QFile::encodeName(captured).constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(target, 0);
    ::dup2(target, STDOUT_FILENO);
    ::close(target);

    const bool opened = applog::open(dir.filePath(QStringLiteral("no-such-folder/qublo_compressor.log")));
    log(QStringLiteral("still works"));
    applog::close();

    std::fflush(stdout);
    ::dup2(saved, STDOUT_FILENO);
    ::close(saved);

    EXPECT_FALSE(opened);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("no-such-folder"))));
    const QStringList lines = readLines(captured);
    EXPECT_TRUE(lines.contains(QStringLiteral("[LOG] still works"))) << lines.join(QLatin1Char('|')).toStdString();
}
