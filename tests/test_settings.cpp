// settings.json: the exact bytes written, and what each kind of broken or unusual file gives.
#include "core/log.h"
#include "core/settings_file.h"
#include "core/texts.h"
#include "core/user_choices.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <utility>
#include <vector>
#include <ostream>

// Declared at global scope beside QString so gtest finds it and prints QString values in failure
// messages as UTF-8 text rather than as raw bytes.
void PrintTo(const QString& value, std::ostream* out) { *out << value.toStdString(); }

namespace {

#ifdef Q_OS_WIN
// The line break that a written settings.json is expected to contain on this platform: CR LF on
// Windows, LF elsewhere.
const char* const kNl = "\r\n";
#else
const char* const kNl = "\n";
#endif

// Joins the parts with kNl between them and no break after the last one. For example, {"{", "}"}
// gives "{\n}" (three bytes) off Windows and "{\r\n}" on Windows, so an expected file ends on its
// closing brace.
QByteArray lines(std::initializer_list<const char*> parts)
{
    QByteArray out;
    // Counts the parts already added, so that a separator goes before every part except the first.
    int i = 0;
    for (const char* p : parts) {
        if (i++ > 0)
            out += kNl;
        out += p;
    }
    return out;
}

// Replaces the file's contents with exactly these bytes, because WriteOnly truncates. ASSERT_TRUE
// is allowed here because the helper returns void; a failed open ends only this helper, and gtest
// records the failure against the running test.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // The QFile closes, and so flushes, when it leaves scope, which happens before the caller
    // reads the file.
    f.write(bytes);
}

// The fallback values that the read cases pass in. Only the language differs from a default-built
// Values, so an expected "FR" shows that the file's language was not taken, while "EN" could not
// tell the two apart.
settings_file::Values startupDefaults()
{
    settings_file::Values d;
    d.language = QStringLiteral("FR");  // the start-up language of these cases
    return d;
}

}  // namespace

TEST(SettingsFile, WritesTheKeysInOrderWithFourBlanksAndTextAsIs)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    settings_file::Values v;
    v.language = QStringLiteral("UA");
    v.theme = QStringLiteral("Light");
    v.encoder = QStringLiteral("CPU (Программный)");
    // Zero is the bottom of the range that reading clamps to, and it is written as a bare number,
    // not as text.
    v.qualityIndex = 0;
    v.resolution = QStringLiteral("854x480 (SD)");
    v.suffix = QStringLiteral("_\"压缩\"\\\t\x01");
    // No declined version is written as JSON null, not as an empty string.
    v.ignoredVersion.reset();

    QString error;
    ASSERT_TRUE(settings_file::write(path, v, &error)) << error.toStdString();
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray expected = lines({
        "{",
        "    \"language\": \"UA\",",
        "    \"theme\": \"Light\",",
        "    \"encoder\": \"CPU (\xD0\x9F\xD1\x80\xD0\xBE\xD0\xB3\xD1\x80\xD0\xB0\xD0\xBC\xD0\xBC\xD0\xBD\xD1\x8B\xD0\xB9)\",",
        "    \"quality_index\": 0,",
        "    \"resolution\": \"854x480 (SD)\",",
        "    \"suffix\": \"_\\\"\xE5\x8E\x8B\xE7\xBC\xA9\\\"\\\\\\t\\u0001\",",
        "    \"ignored_version\": null",
        "}",
    });
    // The comparison is of bytes, so the platform's line breaks and the missing final newline are
    // part of what is checked.
    EXPECT_EQ(f.readAll(), expected);

    // Read back, the same values.
    const settings_file::ReadResult r = settings_file::read(path, startupDefaults());
    // Reading back the file that was just written must report it as found and without an error.
    EXPECT_TRUE(r.found);
    EXPECT_TRUE(r.error.isEmpty());
    EXPECT_EQ(r.values.language, v.language);
    EXPECT_EQ(r.values.theme, v.theme);
    EXPECT_EQ(r.values.encoder, v.encoder);
    EXPECT_EQ(r.values.qualityIndex, 0);
    EXPECT_EQ(r.values.resolution, v.resolution);
    EXPECT_EQ(r.values.suffix, v.suffix);
    EXPECT_FALSE(r.values.ignoredVersion.has_value());

    // A declined version is written as text.
    v.ignoredVersion = QStringLiteral("1.4.0");
    ASSERT_TRUE(settings_file::write(path, v, &error));
    // A set version comes back from the file as the same text.
    EXPECT_EQ(settings_file::read(path, startupDefaults()).values.ignoredVersion, std::optional<QString>("1.4.0"));
}

// Writing into a folder that does not exist fails with a message and creates nothing, so write
// does not make parent folders.
TEST(SettingsFile, AFailedWriteReportsAndLeavesNoFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("missing-folder/settings.json"));
    QString error;
    EXPECT_FALSE(settings_file::write(path, settings_file::Values{}, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(QFile::exists(path));
}

TEST(SettingsFile, AnUnreadableFileIsKeptBesideBeforeItIsReplaced)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    const QString kept = dir.filePath(QStringLiteral("settings.json.bad"));
    // The kept copy sits beside the settings file under its name with ".bad" appended.
    ASSERT_EQ(settings_file::keptCopyPath(path), kept);
    const QString logPath = dir.filePath(QStringLiteral("app.log"));
    // The log is opened so that the test can count the "kept as" lines that write adds for each
    // copy it keeps.
    ASSERT_TRUE(applog::open(logPath));
    const auto logText = [&] {
        QFile f(logPath);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    };
    const auto fileBytes = [](const QString& p) {
        QFile f(p);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    settings_file::Values v;
    v.suffix = QStringLiteral("_small");
    QString error;

    // Each kind of file that cannot be read: kept byte for byte, one copy (the newest), logged.
    const std::vector<std::pair<const char*, QByteArray>> unreadable{
        {"a trailing comma", "{\"language\": \"DE\", \"suffix\": \"_mine\",}"},
        {"empty", ""},
        {"byte-order mark", "\xEF\xBB\xBF{\"language\": \"DE\"}"},
        {"not UTF-8", "{\"suffix\": \"\xFF\"}"},
        {"an array", "[1, 2]"},
    };
    // The log accumulates across loop passes, so the expected count of "kept as" lines grows by
    // one with each unreadable file.
    int keptLines = 0;
    for (const auto& [name, bytes] : unreadable) {
        SCOPED_TRACE(name);
        // Each pass puts a new unreadable file in place and then writes over it. The single .bad
        // copy must then hold that pass's bytes, replacing the previous pass's copy.
        writeBytes(path, bytes);
        ASSERT_TRUE(settings_file::write(path, v, &error)) << error.toStdString();
        EXPECT_EQ(fileBytes(kept), bytes);
        // serialize gives the same bytes that write puts on disk, so it can stand for the expected
        // file.
        EXPECT_EQ(fileBytes(path), settings_file::serialize(v));
        EXPECT_EQ(logText().count(QStringLiteral("kept as ") + kept), ++keptLines) << logText().toStdString();
    }
    // After five keeps, only the settings file and one .bad copy match the pattern; no numbered or
    // temporary files are left beside them.
    EXPECT_EQ(QDir(dir.path()).entryList({QStringLiteral("settings.json*")}, QDir::Files),
              (QStringList{QStringLiteral("settings.json"), QStringLiteral("settings.json.bad")}));

    // A readable file (its own, or one with values of the wrong kind) is replaced without a copy, and
    // the copy kept earlier stays as it was.
    for (const QByteArray& readable : {settings_file::serialize(v), QByteArray("{\"theme\": 5, \"extra\": []}")}) {
        // A file that parses as a JSON object counts as readable even when its values have the
        // wrong types. It is overwritten without a copy, so .bad still holds the last unreadable
        // input, the array.
        writeBytes(path, readable);
        ASSERT_TRUE(settings_file::write(path, v, &error)) << error.toStdString();
        EXPECT_EQ(fileBytes(kept), unreadable.back().second);
    }
    // No "kept as" line was added for the readable files.
    EXPECT_EQ(logText().count(QStringLiteral("kept as ")), keptLines);

    // No file at all: nothing to keep.
    QTemporaryDir fresh;
    const QString freshPath = fresh.filePath(QStringLiteral("settings.json"));
    ASSERT_TRUE(settings_file::write(freshPath, v, &error)) << error.toStdString();
    // With no earlier file there is nothing to keep, and no .bad path appears.
    EXPECT_FALSE(QFile::exists(settings_file::keptCopyPath(freshPath)));

    // Where the copy cannot be made (a folder stands at its name), the unreadable file is not replaced.
    const QByteArray broken("{\"suffix\": \"_mine\",}");
    writeBytes(freshPath, broken);
    // A folder at the .bad name makes the copy impossible. write must then fail, name the .bad
    // path in its error, and leave the broken file's bytes in place.
    ASSERT_TRUE(QDir().mkpath(settings_file::keptCopyPath(freshPath)));
    EXPECT_FALSE(settings_file::write(freshPath, v, &error));
    EXPECT_TRUE(error.contains(QStringLiteral(".bad"))) << error.toStdString();
    EXPECT_EQ(fileBytes(freshPath), broken);
    // Closes the log opened above, before the temporary folder is removed.
    applog::close();
}

// defaultLanguage accepts a known code in either case and returns it in upper case, for example
// "de" gives "DE". Unknown or empty input gives "EN". Contrast the language_lower_case case below,
// where "de" inside the file is not taken.
TEST(SettingsFile, DefaultLanguageIsTheStartupLanguageWhenKnown)
{
    EXPECT_EQ(settings_file::defaultLanguage(QStringLiteral("de")), QStringLiteral("DE"));
    EXPECT_EQ(settings_file::defaultLanguage(QStringLiteral("AR")), QStringLiteral("AR"));
    EXPECT_EQ(settings_file::defaultLanguage(QStringLiteral("xx")), QStringLiteral("EN"));
    EXPECT_EQ(settings_file::defaultLanguage(QString()), QStringLiteral("EN"));
}

// What each file gives. `content` null: no file at all.
struct ReadCase {
    // The case's test-name suffix, so it must be unique and made only of letters, digits and
    // underscores.
    const char* name;
    // Null means that no file is written at all; "" means that an empty file is written.
    const char* content;
    // True when read is expected to report an error, that is, when the file cannot be parsed as a
    // JSON object.
    bool error;
    const char* language;
    const char* theme;
    const char* encoder;
    // The expected qualityIndex after reading, which may be a clamped or default value rather than
    // the file's number.
    int quality;
    const char* resolution;
    const char* suffix;
    // The expected ignoredVersion, given as text, or null when none is expected.
    const char* ignored;  // null: none
};

// Prints only the case name, which keeps gtest's parameter descriptions short.
void PrintTo(const ReadCase& c, std::ostream* out) { *out << c.name; }

class SettingsRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(SettingsRead, GivesTheExpectedValues)
{
    const ReadCase& c = GetParam();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // Writes the file only when content is non-null, so the missing case reads a path that does
    // not exist.
    if (c.content)
        writeBytes(path, QByteArray(c.content));

    const settings_file::ReadResult r = settings_file::read(path, startupDefaults());
    // found tells whether a file existed, even a broken one, so only the missing case expects it
    // to be false.
    EXPECT_EQ(r.found, c.content != nullptr);
    // Streams read's error into the failure message, so a failing case shows what read reported.
    EXPECT_EQ(!r.error.isEmpty(), c.error) << r.error.toStdString();
    EXPECT_EQ(r.values.language, QString::fromUtf8(c.language));
    EXPECT_EQ(r.values.theme, QString::fromUtf8(c.theme));
    EXPECT_EQ(r.values.encoder, QString::fromUtf8(c.encoder));
    EXPECT_EQ(r.values.qualityIndex, c.quality);
    EXPECT_EQ(r.values.resolution, QString::fromUtf8(c.resolution));
    EXPECT_EQ(r.values.suffix, QString::fromUtf8(c.suffix));
    if (c.ignored)
        EXPECT_EQ(r.values.ignoredVersion, std::optional<QString>(QString::fromUtf8(c.ignored)));
    else
        EXPECT_FALSE(r.values.ignoredVersion.has_value());
}

// Each case name becomes the test name. The table shows several rules. An unreadable file gives
// every fallback value, including "FR" for the language. Each key falls back on its own when its
// type is wrong. quality_index is clamped, 7 to 3 and -1 to 0, but a fraction such as 1.6 falls
// back to 2 rather than being rounded. Theme and resolution keep any text. A file lacking
// ignored_version gives "1.0.0", while a missing file or an explicit null gives none.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    ::testing::Values(
        ReadCase{"missing", nullptr, false, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO", nullptr},
        ReadCase{"empty_file", "", true, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO", nullptr},
        ReadCase{"invalid_json", "{\"language\": \"DE\",", true, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO",
                 nullptr},
        ReadCase{"byte_order_mark", "\xEF\xBB\xBF{\"language\": \"DE\"}", true, "FR", "Dark", "H.264 (CPU)", 2,
                 "Original", "_QUBLO", nullptr},
        ReadCase{"not_utf8", "{\"suffix\": \"\xFF\xFE\"}", true, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO",
                 nullptr},
        ReadCase{"array_at_top", "[{\"language\": \"DE\"}]", true, "FR", "Dark", "H.264 (CPU)", 2, "Original",
                 "_QUBLO", nullptr},
        ReadCase{"empty_object", "{}", false, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO", "1.0.0"},
        ReadCase{"all_keys",
                 "{\"language\": \"JA\", \"theme\": \"Light\", \"encoder\": \"Intel QuickSync (Hardware)\","
                 " \"quality_index\": 1, \"resolution\": \"1280x720 (HD)\", \"suffix\": \"_small\","
                 " \"ignored_version\": \"1.5.0\", \"extra\": [1, 2]}",
                 false, "JA", "Light", "Intel QuickSync (Hardware)", 1, "1280x720 (HD)", "_small", "1.5.0"},
        ReadCase{"missing_keys_keep_defaults", "{\"language\": \"DE\", \"suffix\": \"\"}", false, "DE", "Dark",
                 "H.264 (CPU)", 2, "Original", "", "1.0.0"},
        ReadCase{"wrong_types_fall_back_one_by_one",
                 "{\"language\": [\"DE\"], \"theme\": 5, \"encoder\": null, \"quality_index\": \"1\","
                 " \"resolution\": [], \"suffix\": {\"a\": 1}, \"ignored_version\": 3}",
                 false, "FR", "Dark", "H.264 (CPU)", 2, "Original", "_QUBLO", "1.0.0"},
        ReadCase{"wrong_type_spoils_no_other_key",
                 "{\"language\": {\"x\": 1}, \"theme\": \"Light\", \"quality_index\": true, \"suffix\": \"_v\"}",
                 false, "FR", "Light", "H.264 (CPU)", 2, "Original", "_v", "1.0.0"},
        ReadCase{"quality_above_range", "{\"quality_index\": 7}", false, "FR", "Dark", "H.264 (CPU)", 3, "Original",
                 "_QUBLO", "1.0.0"},
        ReadCase{"quality_below_range", "{\"quality_index\": -1}", false, "FR", "Dark", "H.264 (CPU)", 0, "Original",
                 "_QUBLO", "1.0.0"},
        ReadCase{"quality_fraction", "{\"quality_index\": 1.6}", false, "FR", "Dark", "H.264 (CPU)", 2, "Original",
                 "_QUBLO", "1.0.0"},
        ReadCase{"language_lower_case", "{\"language\": \"de\"}", false, "FR", "Dark", "H.264 (CPU)", 2, "Original",
                 "_QUBLO", "1.0.0"},
        ReadCase{"language_unknown", "{\"language\": \"XX\", \"ignored_version\": null}", false, "FR", "Dark",
                 "H.264 (CPU)", 2, "Original", "_QUBLO", nullptr},
        ReadCase{"theme_any_text_kept", "{\"theme\": \"light\"}", false, "FR", "light", "H.264 (CPU)", 2, "Original",
                 "_QUBLO", "1.0.0"},
        ReadCase{"resolution_not_in_list_kept", "{\"resolution\": \"640x360\"}", false, "FR", "Dark", "H.264 (CPU)", 2,
                 "640x360", "_QUBLO", "1.0.0"}),
    [](const ::testing::TestParamInfo<ReadCase>& info) { return std::string(info.param.name); });

// The user's choices carry the file from one run to the next unchanged: read into the model and
// written from it, a file that the program wrote keeps its bytes, whatever the language's word for
// the unchanged size; a suffix that a batch would refuse is never written, the last valid one is.
TEST(UserChoicesSettings, ARoundTripKeepsTheFileByteForByte)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    // Five cases; cases[0] keeps every default value.
    std::vector<settings_file::Values> cases(5);
    cases[1].language = QStringLiteral("RU");
    // The resolution is the Russian table's text for the unchanged size, which must survive the
    // round trip as that language's word.
    cases[1].resolution = texts::table(QStringLiteral("RU")).text(QStringLiteral("res_original"));
    cases[1].suffix = QStringLiteral("_сжатый");
    cases[1].encoder = QStringLiteral("NVIDIA NVENC (Аппаратный)");
    cases[1].ignoredVersion = QStringLiteral("2.1.0");
    cases[2].language = QStringLiteral("DE");
    cases[2].theme = QStringLiteral("Light");
    // A label that names no encoder, which the round trip must still carry unchanged.
    cases[2].encoder = QStringLiteral("NVIDIA (NVENC)");
    cases[2].qualityIndex = 0;
    cases[2].resolution = QStringLiteral("854x480 (SD)");
    // An empty suffix must also come back empty rather than fall back to the default.
    cases[2].suffix = QString();
    cases[3].qualityIndex = 3;
    cases[3].resolution = QStringLiteral("1920x1080 (Full HD)");
    cases[4].language = QStringLiteral("ZH");
    cases[4].resolution = QStringLiteral("640x360");  // none of the limits
    for (const settings_file::Values& v : cases) {
        SCOPED_TRACE(v.language.toStdString() + " " + v.resolution.toStdString());
        const QByteArray bytes = settings_file::serialize(v);
        writeBytes(path, bytes);
        UserChoices choices;
        // The theme that readSettings returns is applied through setTheme, so the written file
        // carries it too.
        choices.setTheme(choices.readSettings(path, QStringLiteral("EN")));
        // The file is removed first, so the bytes compared below can come only from the choices.
        ASSERT_TRUE(QFile::remove(path));
        ASSERT_TRUE(choices.writeSettings(path));
        QFile written(path);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), bytes);
    }

    settings_file::Values refused;
    // The slash makes this suffix one that suffixIsValid refuses, so reading must fall back to the
    // default.
    refused.suffix = QStringLiteral("_a/b");
    writeBytes(path, settings_file::serialize(refused));
    UserChoices choices;
    choices.readSettings(path, QStringLiteral("EN"));
    EXPECT_EQ(choices.suffix(), QStringLiteral("_QUBLO")) << "a saved suffix that a batch would refuse";
    // "_kept" is valid, while the tab and the slash make the next two invalid. suffix() reports
    // the last value set even when it is invalid, but writeSettings writes "_kept", the last valid
    // one.
    choices.setSuffix(QStringLiteral("_kept"));
    choices.setSuffix(QStringLiteral("_a\tb"));
    choices.setSuffix(QStringLiteral("_new/x"));
    EXPECT_EQ(choices.suffix(), QStringLiteral("_new/x"));
    ASSERT_TRUE(choices.writeSettings(path));
    // Reads with default-built fallbacks; only the suffix matters here.
    EXPECT_EQ(settings_file::read(path, {}).values.suffix, QStringLiteral("_kept"));
}

// The encoder is held by its FFmpeg name and named only where it is shown or saved: each name in
// each language, and any language's name read back as the encoder it names.
TEST(EncoderLabels, EachLanguageNamesEachEncoderAndAnyNameIsReadBack)
{
    struct Case {
        const char* encoder;
        const char* english;
        const char* russian;
    };
    // Each encoder's FFmpeg name with its English and Russian labels.
    const std::vector<Case> cases{
        {"h264_qsv", "Intel QSV (Hardware)", "Intel QSV (Аппаратный)"},
        {"h264_amf", "AMD AMF (Hardware)", "AMD AMF (Аппаратный)"},
        {"h264_nvenc", "NVIDIA NVENC (Hardware)", "NVIDIA NVENC (Аппаратный)"},
        {"libx264", "CPU (Software)", "CPU (Программный)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoder);
        const QString encoder = QString::fromLatin1(c.encoder);
        EXPECT_EQ(encoderLabel(encoder, texts::table(QStringLiteral("EN"))), QString::fromUtf8(c.english));
        EXPECT_EQ(encoderLabel(encoder, texts::table(QStringLiteral("RU"))), QString::fromUtf8(c.russian));
        // The label in every language maps back to the same FFmpeg name, so the lookup covers
        // every language's table.
        for (const QString& code : texts::languageCodes())
            EXPECT_EQ(encoderNamedBy(encoderLabel(encoder, texts::table(code))), encoder) << code.toStdString();
    }
    // Names that no version of this program shows name no encoder.
    for (const char* label : {"H.264 (CPU)", "", "NVIDIA (NVENC)", "cpu (software)", "libx264", "CPU (Software) "})
        EXPECT_TRUE(encoderNamedBy(QString::fromUtf8(label)).isNull()) << label;
}

// settings.json keeps the encoder's shown name: the choices hold the encoder it names in any language,
// and write it back in the language in force; a name that names no encoder stays as it was until an
// encoder is chosen.
TEST(UserChoicesSettings, TheEncoderIsReadInAnyLanguageAndWrittenInTheLanguageInForce)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.json"));
    struct Case {
        const char* language;
        const char* saved;
        // The FFmpeg name that the choices should hold after reading the saved label; empty means
        // no known label matched.
        const char* encoder;  // the FFmpeg name held; empty: none chosen
        const char* written;
    };
    // The second case reads a Russian label under English and writes it back in English. The last
    // two hold no encoder and write their text back unchanged.
    const std::vector<Case> cases{
        {"RU", "NVIDIA NVENC (Аппаратный)", "h264_nvenc", "NVIDIA NVENC (Аппаратный)"},
        {"EN", "CPU (Программный)", "libx264", "CPU (Software)"},
        {"FR", "AMD AMF (Matériel)", "h264_amf", "AMD AMF (Matériel)"},
        {"EN", "H.264 (CPU)", "", "H.264 (CPU)"},
        {"DE", "No Such Encoder", "", "No Such Encoder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        settings_file::Values v;
        v.language = QString::fromLatin1(c.language);
        v.encoder = QString::fromUtf8(c.saved);
        writeBytes(path, settings_file::serialize(v));
        UserChoices choices;
        choices.readSettings(path, QStringLiteral("EN"));
        EXPECT_EQ(choices.encoder(), QString::fromLatin1(c.encoder));
        ASSERT_TRUE(choices.writeSettings(path));
        EXPECT_EQ(settings_file::read(path, {}).values.encoder, QString::fromUtf8(c.written));

        // Once an encoder is chosen, it is written by its name in the language in force.
        choices.setEncoder(QStringLiteral("h264_qsv"));
        choices.setLanguage(QStringLiteral("UA"));
        ASSERT_TRUE(choices.writeSettings(path));
        EXPECT_EQ(settings_file::read(path, {}).values.encoder,
                  encoderLabel(QStringLiteral("h264_qsv"), texts::table(QStringLiteral("UA"))));
    }
}

// The suffix rule refuses only what cannot be part of a file name: it measures a suffix as the file
// system does (bytes of UTF-8 here), up to the limit itself, and takes every other character.
TEST(UserChoices, TheSuffixRuleCountsAsTheFileSystemAndTakesEveryOtherCharacter)
{
    // Off Windows the limit is counted in UTF-8 bytes, so one Cyrillic letter uses two bytes of
    // it.
    const QString cyrillic = QStringLiteral("ж");                // 2 bytes
    // One sign takes 4 UTF-8 bytes but only 2 UTF-16 units, so counting QString length would let
    // too many through.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x8E\xAC");  // 4 bytes, 2 UTF-16 units
    struct Case {
        const char* name;
        QString suffix;
        bool valid;
    };
    // A limit-sized run of one-byte letters is valid, and one more is not. For the multi-byte
    // runs, L/2 two-byte letters use at most L bytes, and L/2+1 use more than L, whatever the
    // value of L.
    const std::vector<Case> cases{
        {"the limit in ASCII", QStringLiteral("s").repeated(kMaxSuffixLength), true},
        {"one past the limit", QStringLiteral("s").repeated(kMaxSuffixLength + 1), false},
#ifndef Q_OS_WIN
        {"two-byte letters up to the limit", cyrillic.repeated(kMaxSuffixLength / 2), true},
        {"two-byte letters one past it", cyrillic.repeated(kMaxSuffixLength / 2 + 1), false},
        {"four-byte signs up to the limit", emoji.repeated(kMaxSuffixLength / 4), true},
        {"four-byte signs one past it", emoji.repeated(kMaxSuffixLength / 4 + 1), false},
#endif
        {"letters of other scripts", QStringLiteral("_压缩_сжатый_مضغوط"), true},
        {"a joiner and a combining accent", QStringLiteral("_a\u200Db\u0301"), true},
        {"brackets, signs and spaces", QStringLiteral(" (a) [b] {c} #1 +~'&% "), true},
        {"a line separator", QStringLiteral("_a\u2028b"), false},
        {"a paragraph separator", QStringLiteral("_a\u2029b"), false},
        {"a delete character", QStringLiteral("_a\u007Fb"), false},
        {"a C1 control", QStringLiteral("_a\u0085b"), false},
        {"a NUL", QString(QStringLiteral("_a")) + QChar(0) + QStringLiteral("b"), false},
    };
    // Invisible joiners, combining accents, brackets and spaces are taken. Line and paragraph
    // separators, DEL, the C1 control U+0085 and NUL are refused.
    for (const Case& c : cases)
        EXPECT_EQ(suffixIsValid(c.suffix), c.valid) << c.name;
}
