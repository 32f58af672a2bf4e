// The interface texts of all thirteen languages: complete, consistent with English where the
// program relies on it, and really translated.
#include "core/log.h"
#include "core/quality.h"
#include "core/texts.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <map>
#include <ostream>

// Readable parameter names in failure messages.
void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

namespace {

// The two language-list keys; every other key holds a single text, so these two are left out of
// textKeys() and out of the checks that a text differs from its key.
const QStringList kListKeys{QStringLiteral("lang_list"), QStringLiteral("lang_code_list")};

// Keys that hold a text (every key but the two language lists).
QStringList textKeys()
{
    QStringList out;
    for (const QString& key : texts::keys())
        if (!kListKeys.contains(key))
            out << key;
    return out;
}

// Collects the names written in braces, where a name has only lowercase letters and underscores;
// "{percent}% of {total}" gives {percent, total}. A set, so a name used twice counts once, and a
// brace around anything else ("{A}", "{1}", a lone "{") is not a placeholder.
QSet<QString> placeholders(const QString& text)
{
    // Static, so the pattern is compiled once for all keys and languages.
    static const QRegularExpression pattern(QStringLiteral("\\{([a-z_]+)\\}"));
    QSet<QString> names;
    for (auto it = pattern.globalMatch(text); it.hasNext();)
        names.insert(it.next().captured(1));
    return names;
}

// The raw compiled-in table, to see keys that the accessor would silently accept.
QJsonObject rawLanguages()
{
    // Must come before the open below; without it the resource may be absent, the open fails and
    // an empty object comes back.
    texts::table(QStringLiteral("EN"));  // registers the resources
    QFile file(QStringLiteral(":/i18n/translations.json"));
    // On failure the caller sees no stored keys at all, so the key comparison fails instead of
    // passing unnoticed.
    if (!file.open(QIODevice::ReadOnly))
        return {};
    // The table holds a "languages" object keyed by language code, each value an object from text
    // key to text.
    return QJsonDocument::fromJson(file.readAll()).object().value(QStringLiteral("languages")).toObject();
}

// Three texts for one language, as UTF-8 literals turned into QString with fromUtf8 when compared.
struct Fixed {
    const char* statusReady;
    const char* resOriginal;
    const char* qualityDefault;
};

// Texts the window compares or takes apart; they must stand exactly like this.
const std::map<QString, Fixed>& fixedTexts()
{
    // Built once; every language code must have an entry here, since at() below throws for a
    // missing one.
    static const std::map<QString, Fixed> table{
        {QStringLiteral("EN"), {"System ready", "Original", "Quality:"}},
        {QStringLiteral("DE"), {"System bereit", "Original", "Qualität:"}},
        {QStringLiteral("ES"), {"Sistema listo para operar", "Original", "Calidad:"}},
        {QStringLiteral("FR"), {"Système prêt", "Original", "Qualité:"}},
        {QStringLiteral("IT"), {"Sistema pronto", "Originale", "Qualità:"}},
        {QStringLiteral("PT"), {"Sistema pronto", "Original", "Qualidade:"}},
        {QStringLiteral("RU"), {"Система готова к работе", "Оригинал", "Качество:"}},
        {QStringLiteral("PL"), {"System gotowy do pracy", "Oryginał", "Jakość:"}},
        {QStringLiteral("UA"), {"Система готова до роботи", "Оригінал", "Якість:"}},
        {QStringLiteral("ZH"), {"系统准备就绪", "原始大小", "质量:"}},
        {QStringLiteral("JA"), {"準備完了", "オリジナル", "品質:"}},
        {QStringLiteral("KO"), {"시스템 준비됨", "원본", "품질:"}},
        {QStringLiteral("AR"), {"النظام جاهز", "أصلي", "الجودة:"}},
    };
    return table;
}

// Runs each test once per language code; t() is that language's table and en() the English one
// every check compares against.
class LanguageTexts : public ::testing::TestWithParam<QString> {
protected:
    QString code() const { return GetParam(); }
    const texts::Table& t() const { return texts::table(GetParam()); }
    const texts::Table& en() const { return texts::table(QStringLiteral("EN")); }
};

TEST_P(LanguageTexts, HoldsExactlyTheEnglishKeys)
{
    // An unknown code silently gives English: make sure this language really has its own table.
    ASSERT_EQ(t().code(), code());
    // The 80 interface texts, the Linux "FFmpeg was not found" box and the message for files skipped
    // because their names are not valid UTF-8.
    ASSERT_EQ(texts::keys().size(), 82);

    // A key the table lacks reads as the key itself.
    for (const QString& key : texts::keys()) {
        // List keys are only checked for presence; a text key must also read as something other
        // than itself, because a missing key reads as its own name.
        EXPECT_TRUE(t().contains(key)) << key.toStdString();
        if (!kListKeys.contains(key)) {
            EXPECT_NE(t().text(key), key) << key.toStdString();
        }
    }

    const QJsonObject raw = rawLanguages();
    // QJsonObject::keys() comes back sorted, which is why the expected list is sorted before the
    // comparison; the stored table must hold the text keys only, with no extra and no list key.
    const QStringList stored = raw.value(code()).toObject().keys();
    QStringList expected = textKeys();
    expected.sort();
    EXPECT_EQ(stored, expected) << "stored keys differ from the English set";
}

TEST_P(LanguageTexts, PlaceholdersMatchEnglishAndNoStrayBraces)
{
    // Placeholders compare as sets, so a translation may move them anywhere in the sentence but
    // may neither drop nor add one.
    for (const QString& key : textKeys()) {
        const QString text = t().text(key);
        const QSet<QString> names = placeholders(text);
        EXPECT_EQ(names, placeholders(en().text(key))) << key.toStdString() << ": " << text.toStdString();
        // Every brace belongs to a placeholder, each placeholder used once.
        EXPECT_EQ(text.count(QLatin1Char('{')), names.size()) << key.toStdString();
        EXPECT_EQ(text.count(QLatin1Char('}')), names.size()) << key.toStdString();
    }
}

TEST_P(LanguageTexts, FixedTextsStandExactly)
{
    // Throws, ending the test, if the language has no entry in fixedTexts().
    const Fixed& fixed = fixedTexts().at(code());
    EXPECT_EQ(t().text(QStringLiteral("status_ready")), QString::fromUtf8(fixed.statusReady));
    EXPECT_EQ(t().text(QStringLiteral("res_original")), QString::fromUtf8(fixed.resOriginal));
    EXPECT_EQ(t().text(QStringLiteral("quality_default")), QString::fromUtf8(fixed.qualityDefault));
    // The two theme texts are the same emoji in every language.
    EXPECT_EQ(t().text(QStringLiteral("theme_dark")), QStringLiteral("🌙"));
    EXPECT_EQ(t().text(QStringLiteral("theme_light")), QStringLiteral("☀️"));

    // The quality label splits at the first colon; resolution limits are told apart by digits.
    const QString quality = t().text(QStringLiteral("quality_default"));
    EXPECT_TRUE(quality.endsWith(QLatin1Char(':')));
    EXPECT_EQ(quality.count(QLatin1Char(':')), 1);
    const QString original = t().text(QStringLiteral("res_original"));
    // Besides digits, the pattern also rejects a lowercase x anywhere in the text.
    EXPECT_FALSE(original.contains(QRegularExpression(QStringLiteral("[0-9x]"))));

    const QString title = t().text(QStringLiteral("window_title"));
    EXPECT_TRUE(title.startsWith(QStringLiteral("QUBLO - "))) << title.toStdString();
    // The prefix "QUBLO - " is eight characters, so mid(8) is what follows it; at least two
    // characters must remain after trimming.
    EXPECT_GE(title.mid(8).trimmed().size(), 2) << "the title needs words after the prefix";
}

TEST_P(LanguageTexts, LanguageListsPairNamesWithCodes)
{
    const QStringList names = t().langList();
    const QStringList codes = t().langCodeList();
    // Thirteen names and codes in every language, paired by index.
    ASSERT_EQ(names.size(), 13);
    ASSERT_EQ(codes.size(), 13);
    // Index 8 is Ukrainian in every language's list.
    EXPECT_EQ(names.at(8), QStringLiteral("[UA] Українська"));
    EXPECT_EQ(codes.at(8), QStringLiteral("UA"));
    // Each table's lists equal the shared ones, so no language reorders or renames the entries.
    EXPECT_EQ(names, texts::langFlagsList());
    EXPECT_EQ(codes, texts::languageCodes());
    for (int i = 0; i < 13; ++i)
        EXPECT_TRUE(names.at(i).startsWith(QLatin1Char('[') + codes.at(i) + QLatin1Char(']'))) << i;
}

TEST_P(LanguageTexts, HeaderAndAgreementShape)
{
    const QString header = t().text(QStringLiteral("header"));
    // Exactly one line break: the header is two lines, and both must have visible text.
    EXPECT_EQ(header.count(QLatin1Char('\n')), 1) << header.toStdString();
    const QStringList headerLines = header.split(QLatin1Char('\n'));
    EXPECT_FALSE(headerLines.first().trimmed().isEmpty());
    EXPECT_FALSE(headerLines.last().trimmed().isEmpty());

    const QString agreement = t().text(QStringLiteral("ua_text"));
    // A trailing newline would make split() return a sixth, empty entry; this check names that
    // case directly.
    EXPECT_FALSE(agreement.endsWith(QLatin1Char('\n')));
    const QStringList lines = agreement.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 5) << agreement.toStdString();
    // Items are numbered "1. " to "5. " in order; items 2 and 5 need more than ten characters
    // after the number, while items 1, 3 and 4 must be the bare number and nothing else.
    for (int n = 1; n <= 5; ++n) {
        const QString prefix = QString::number(n) + QStringLiteral(". ");
        const QString& line = lines.at(n - 1);
        EXPECT_TRUE(line.startsWith(prefix)) << line.toStdString();
        if (n == 2 || n == 5)
            EXPECT_GT(line.size(), prefix.size() + 10) << "item " << n << " is empty";
        else
            EXPECT_EQ(line, prefix) << "item " << n << " must stay empty";
    }
    // Index 4 is item 5, which must name FFmpeg and its licence.
    EXPECT_TRUE(lines.at(4).contains(QStringLiteral("FFmpeg")));
    EXPECT_TRUE(lines.at(4).contains(QStringLiteral("GPLv3")));
}

TEST_P(LanguageTexts, FillingLeavesNoPlaceholderAndKeepsPercentSign)
{
    const QString status = t().text(QStringLiteral("prog_status"));
    // The percent sign must follow the placeholder directly in every language, so the filled text
    // reads "37%".
    EXPECT_TRUE(status.contains(QStringLiteral("{percent}%"))) << status.toStdString();

    const QString filled = t().format(QStringLiteral("prog_status"),
                                      {{"percent", QStringLiteral("37")}, {"total", QStringLiteral("9")},
                                       {"current", QStringLiteral("4")}});
    EXPECT_TRUE(filled.contains(QStringLiteral("37%"))) << filled.toStdString();
    // Only holds if {current} and {total} stand side by side around a slash, as
    // "{current}/{total}", in every language.
    EXPECT_TRUE(filled.contains(QStringLiteral("4/9"))) << filled.toStdString();
    EXPECT_FALSE(filled.contains(QLatin1Char('{')));

    const QString stats = t().format(QStringLiteral("queue_stats"),
                                     {{"size_dst", QStringLiteral("12 MB")}, {"count", QStringLiteral("6")},
                                      {"size_src", QStringLiteral("80 MB")}});
    // Only the words before the count may vary by language; the tail from the count onwards is
    // laid out identically everywhere.
    EXPECT_TRUE(stats.endsWith(QStringLiteral(" 6 | 80 MB ➝ ~ 12 MB"))) << stats.toStdString();
    EXPECT_FALSE(stats.startsWith(QLatin1Char(' ')));

    const QString found = t().format(QStringLiteral("files_found"), {{"count", QStringLiteral("3")}});
    EXPECT_TRUE(found.contains(QLatin1Char('3')));
    EXPECT_FALSE(found.contains(QLatin1Char('{')));

    const QString update = t().format(QStringLiteral("update_available"), {{"v", QStringLiteral("2.7.1")}});
    EXPECT_TRUE(update.contains(QStringLiteral("2.7.1")));
    EXPECT_FALSE(update.contains(QLatin1Char('{')));
}

TEST_P(LanguageTexts, LeadingEmojiKeptAsInEnglish)
{
    const QStringList marks{QStringLiteral("🎬"), QStringLiteral("📁"), QStringLiteral("🚀"),
                            QStringLiteral("⏳"), QStringLiteral("✅"), QStringLiteral("❌"),
                            QStringLiteral("⏹"), QStringLiteral("⏸"), QStringLiteral("▶"),
                            QStringLiteral("⛔")};
    // Counts every English text that opens with one of the marks; the expected 14 depends only on
    // English, so it is the same for every language.
    int seen = 0;
    for (const QString& key : textKeys()) {
        for (const QString& mark : marks) {
            if (en().text(key).startsWith(mark)) {
                ++seen;
                // The translation must open with the same mark followed by a space.
                EXPECT_TRUE(t().text(key).startsWith(mark + QLatin1Char(' ')))
                    << key.toStdString() << ": " << t().text(key).toStdString();
            }
        }
    }
    EXPECT_EQ(seen, 14);
}

// The twelve languages translated from English.
class Translation : public LanguageTexts {};

TEST_P(Translation, IsATranslationNotACopy)
{
    // Texts allowed to equal English, such as "Original" in German, are left out of the count.
    const QSet<QString> fixed{QStringLiteral("status_ready"), QStringLiteral("res_original"),
                              QStringLiteral("quality_default"), QStringLiteral("theme_dark"),
                              QStringLiteral("theme_light")};
    int free = 0;
    int differing = 0;
    for (const QString& key : textKeys()) {
        if (fixed.contains(key))
            continue;
        // With 82 keys in all, free ends at 80 text keys minus these five, that is 75.
        ++free;
        if (t().text(key) != en().text(key))
            ++differing;
    }
    // Brand names and a few international words may stay; nearly everything else is translated.
    EXPECT_GE(differing * 10, free * 8) << differing << " of " << free << " texts differ from English";
    // These six must always differ from English, whatever the overall share.
    for (const char* key : {"window_title", "header", "btn_start", "ua_text", "status_processing", "btn_yes"})
        EXPECT_NE(t().text(QLatin1String(key)), en().text(QLatin1String(key))) << key;
}

// Every key that the program's source names in a lookup (`.text("key")`, `.format("key", ...)`, with
// or without QStringLiteral), and the quality levels' label keys.
QSet<QString> keysNamedBySource()
{
    // Matches ".text(" or ".format(", optional spaces, an optional QStringLiteral( or
    // QLatin1String(, then a quoted key starting with a lowercase letter. A key passed through a
    // variable or built at run time is not found.
    static const QRegularExpression lookup(
        QStringLiteral("\\.(?:text|format)\\(\\s*(?:QStringLiteral\\(|QLatin1String\\()?\"([a-z][a-z0-9_]*)\""));
    QSet<QString> keys;
    // Walks every .cpp and .h file below the source directory the build passes in, subdirectories
    // included.
    QDirIterator it(QStringLiteral(QUBLO_SOURCE_DIR), {QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        // An unreadable file is passed over; the size floor in the test catches a scan that found
        // almost nothing.
        if (!file.open(QIODevice::ReadOnly))
            continue;
        const QString source = QString::fromUtf8(file.readAll());
        for (auto match = lookup.globalMatch(source); match.hasNext();)
            keys.insert(match.next().captured(1));
    }
    // The quality levels name their labels through a table, not a literal lookup, so their keys
    // are added by hand.
    for (const quality::Level& level : quality::kLevels)
        keys.insert(level.labelKey.toString());
    return keys;
}

TEST_P(LanguageTexts, HoldsEveryKeyTheProgramLooksUp)
{
    const QSet<QString> named = keysNamedBySource();
    // The window alone names some sixty keys: far fewer means the search above no longer finds them.
    ASSERT_GE(named.size(), 60) << "the source scan found too few lookups";
    for (const QString& key : named) {
        EXPECT_TRUE(texts::keys().contains(key)) << key.toStdString() << " is not a known key";
        EXPECT_TRUE(t().contains(key)) << key.toStdString();
        if (!kListKeys.contains(key)) {
            EXPECT_NE(t().text(key), key) << key.toStdString();
        }
    }
}

// Uses the language code as the test name suffix, so a failure names the language, as in .../DE.
std::string paramName(const ::testing::TestParamInfo<QString>& info) { return info.param.toStdString(); }

INSTANTIATE_TEST_SUITE_P(AllLanguages, LanguageTexts, ::testing::ValuesIn(texts::languageCodes()), paramName);
// Skips the first code, so this suite runs on the other twelve languages.
INSTANTIATE_TEST_SUITE_P(Translated, Translation, ::testing::ValuesIn(texts::languageCodes().mid(1)), paramName);

// No two languages share most of their texts (a table pasted under a second code).
TEST(Texts, LanguagesAreDistinct)
{
    const QStringList codes = texts::languageCodes();
    const QStringList keys = textKeys();
    // Starts at index 1, leaving the first language out, and checks every pair once, with a before
    // b.
    for (int a = 1; a < codes.size(); ++a) {
        for (int b = a + 1; b < codes.size(); ++b) {
            int same = 0;
            for (const QString& key : keys)
                same += texts::table(codes[a]).text(key) == texts::table(codes[b]).text(key) ? 1 : 0;
            // Fewer than half may match: with 80 text keys, two languages may share at most 39
            // texts.
            EXPECT_LT(same * 2, keys.size()) << codes[a].toStdString() << " vs " << codes[b].toStdString();
        }
    }
}

TEST(Texts, FillsByNameInAnyOrder)
{
    // Each placeholder is replaced wherever it appears, whatever order the values are given in.
    EXPECT_EQ(texts::fill(QStringLiteral("{b} / {a} / {b}"), {{"a", QStringLiteral("1")}, {"b", QStringLiteral("2")}}),
              QStringLiteral("2 / 1 / 2"));
    // Unknown names and lone braces stay as they are.
    EXPECT_EQ(texts::fill(QStringLiteral("{a} {c} {"), {{"a", QStringLiteral("x")}}), QStringLiteral("x {c} {"));
    // The English example: three videos in the queue.
    EXPECT_EQ(texts::table(QStringLiteral("EN")).format(QStringLiteral("files_found"), {{"count", QStringLiteral("3")}}),
              QStringLiteral("Videos in queue: 3"));
    // An unknown code reads English.
    EXPECT_EQ(texts::table(QStringLiteral("XX")).code(), QStringLiteral("EN"));
}

// A key that no table holds shows as itself (placeholders still filled), and its first lookup in
// each table leaves one error record in the log.
TEST(Texts, AMissingKeyShowsItselfAndIsLoggedOnce)
{
    QTemporaryDir dir;
    const QString logPath = dir.filePath(QStringLiteral("texts.log"));
    ASSERT_TRUE(applog::open(logPath));
    const texts::Table& en = texts::table(QStringLiteral("EN"));
    const texts::Table& de = texts::table(QStringLiteral("DE"));
    EXPECT_EQ(en.text(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    // The second lookup of the same missing key in the same table must not log again.
    EXPECT_EQ(en.text(QStringLiteral("no_such_key")), QStringLiteral("no_such_key"));
    EXPECT_EQ(de.format(QStringLiteral("no_such_key"), {{"count", QStringLiteral("3")}}), QStringLiteral("no_such_key"));
    // The missing key is returned with its own placeholders filled: "no_{count}_key" shows as
    // "no_3_key".
    EXPECT_EQ(en.format(QStringLiteral("no_{count}_key"), {{"count", QStringLiteral("3")}}), QStringLiteral("no_3_key"));
    // A key that exists logs nothing, so it adds no error record.
    EXPECT_EQ(en.text(QStringLiteral("status_ready")), QStringLiteral("System ready"));
    // Closing ends the log before its file is read back.
    applog::close();

    QFile file(logPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QStringList errors;
    for (const QString& line : lines)
        if (line.contains(QStringLiteral("[ERROR]")))
            errors << line.trimmed();
    // Three records in lookup order: EN once for the repeated key, DE once for the same key, and
    // EN for the key with a placeholder, logged under its unfilled name.
    ASSERT_EQ(errors.size(), 3) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(errors[0].endsWith(QStringLiteral("Interface text \"no_such_key\" is missing from the EN table")));
    EXPECT_TRUE(errors[1].endsWith(QStringLiteral("Interface text \"no_such_key\" is missing from the DE table")));
    EXPECT_TRUE(errors[2].endsWith(QStringLiteral("Interface text \"no_{count}_key\" is missing from the EN table")));
}

}  // namespace
