/*
 * Reads and writes the settings file as JSON. `read` starts from the given defaults and notes
 * whether the file exists. It refuses a byte-order mark, invalid UTF-8, a parse error or a top
 * level that is not an object, each with an error text and all values left at their defaults;
 * otherwise each known key replaces its default only when it holds the expected type. `serialize`
 * writes the members by hand in a fixed order with the platform's line ending, escaping through
 * `jsonString`. `write` saves through QSaveFile and, before committing, keeps an existing
 * unreadable file as its ".bad" copy, committing nothing when that copy fails.
 */
#include "core/settings_file.h"

#include "core/log.h"
#include "core/quality.h"
#include "core/texts.h"

#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>
#include <cmath>

namespace settings_file {
namespace {

#ifdef Q_OS_WIN
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// A text value, or `fallback` (the key's default) when the key holds something else.
QString textOr(const QJsonObject& o, QStringView key, const QString& fallback)
{
    const QJsonValue v = o.value(key);
    // A missing key gives an undefined value, which is not a string, so it falls back too.
    return v.isString() ? v.toString() : fallback;
}

// Copies the file at `from` to `to`, replacing whatever file stood there; false with `why` set when
// that fails (the original is then untouched either way).
bool keepCopy(const QString& from, const QString& to, QString* why)
{
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly)) {
        *why = source.errorString();
        return false;
    }
    const QByteArray bytes = source.readAll();
    if (source.error() != QFileDevice::NoError) {
        *why = source.errorString();
        return false;
    }
    // QSaveFile writes to a temporary file and renames it on commit, so `to` keeps its old
    // contents unless the whole copy succeeds.
    QSaveFile copy(to);
    if (!copy.open(QIODevice::WriteOnly) || copy.write(bytes) != bytes.size()) {
        *why = copy.errorString();
        copy.cancelWriting();
        return false;
    }
    if (!copy.commit()) {
        *why = copy.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString defaultLanguage(const QString& startupLang)
{
    // The code is upper-cased before the lookup, so "de" and "DE" give the same result; any code
    // not listed in that form gives the default.
    const QString upper = startupLang.toUpper();
    return texts::languageCodes().contains(upper) ? upper : settings_keys::kDefaultLanguage.toString();
}

ReadResult read(const QString& path, const Values& defaults)
{
    ReadResult result;
    result.values = defaults;
    QFile file(path);
    // A missing file is no error: `found` stays false and the defaults come back unchanged.
    if (!file.exists())
        return result;
    result.found = true;

    if (!file.open(QIODevice::ReadOnly)) {
        result.error = QStringLiteral("cannot open %1: %2").arg(path, file.errorString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    // A UTF-8 byte-order mark is refused rather than skipped, which leaves every value at its
    // default.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        result.error = QStringLiteral("unexpected byte-order mark at the start of the file");
        return result;
    }
    QStringDecoder decoder(QStringDecoder::Utf8);
    // Decoded only to learn whether the bytes are valid UTF-8; the decoded text is dropped, and
    // the JSON parser reads the raw bytes.
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        result.error = QStringLiteral("the file is not valid UTF-8");
        return result;
    }
    Q_UNUSED(decoded);
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        result.error = QStringLiteral("%1 at offset %2").arg(parseError.errorString()).arg(parseError.offset);
        return result;
    }
    if (!doc.isObject()) {
        result.error = QStringLiteral("the top level is not a JSON object");
        return result;
    }
    const QJsonObject o = doc.object();
    Values& v = result.values;

    // ignored_version: missing gives "1.0.0", null gives none.
    const QJsonValue ignored = o.value(settings_keys::kIgnoredVersion);
    // Any other type, a number say, is taken as missing and gives the same version as an absent
    // key.
    if (ignored.isUndefined())
        v.ignoredVersion = settings_keys::kIgnoredVersionWhenMissing.toString();
    else if (ignored.isString())
        v.ignoredVersion = ignored.toString();
    else if (ignored.isNull())
        v.ignoredVersion.reset();
    else
        v.ignoredVersion = settings_keys::kIgnoredVersionWhenMissing.toString();

    const QJsonValue language = o.value(settings_keys::kLanguage);
    // A code not in the list leaves the default; unlike `defaultLanguage`, the value is not
    // upper-cased first.
    if (language.isString() && texts::languageCodes().contains(language.toString()))
        v.language = language.toString();

    v.theme = textOr(o, settings_keys::kTheme, v.theme);
    v.encoder = textOr(o, settings_keys::kEncoder, v.encoder);

    const QJsonValue quality = o.value(settings_keys::kQualityIndex);
    // Infinities and NaN are refused; a finite number is clamped to 0..kCount-1 and then rounded
    // in the current rounding mode, so 2.6 gives 3 and -5 gives 0.
    if (quality.isDouble() && std::isfinite(quality.toDouble()))
        v.qualityIndex = static_cast<int>(std::nearbyint(std::clamp(quality.toDouble(), 0.0, double(quality::kCount - 1))));

    v.resolution = textOr(o, settings_keys::kResolution, v.resolution);
    v.suffix = textOr(o, settings_keys::kSuffix, v.suffix);
    return result;
}

QString jsonString(const QString& text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QLatin1Char('"');
    for (const QChar c : text) {
        switch (c.unicode()) {
        case '"': out += QLatin1String("\\\""); break;
        case '\\': out += QLatin1String("\\\\"); break;
        case '\n': out += QLatin1String("\\n"); break;
        case '\r': out += QLatin1String("\\r"); break;
        case '\t': out += QLatin1String("\\t"); break;
        case '\b': out += QLatin1String("\\b"); break;
        case '\f': out += QLatin1String("\\f"); break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    out += QLatin1Char('"');
    return out;
}

QByteArray serialize(const Values& values)
{
    const QString nl = QString::fromLatin1(kLineEnd);
    // This order is the order in the file. A missing `ignoredVersion` is written as null, which
    // `read` turns back into none, whereas an absent key would read back as the missing-value
    // version.
    const QList<QPair<QString, QString>> members{
        {settings_keys::kLanguage.toString(), jsonString(values.language)},
        {settings_keys::kTheme.toString(), jsonString(values.theme)},
        {settings_keys::kEncoder.toString(), jsonString(values.encoder)},
        {settings_keys::kQualityIndex.toString(), QString::number(values.qualityIndex)},
        {settings_keys::kResolution.toString(), jsonString(values.resolution)},
        {settings_keys::kSuffix.toString(), jsonString(values.suffix)},
        {settings_keys::kIgnoredVersion.toString(),
         values.ignoredVersion ? jsonString(*values.ignoredVersion) : QStringLiteral("null")},
    };
    QString text = QStringLiteral("{") + nl;
    for (int i = 0; i < members.size(); ++i) {
        // Keys go through `jsonString` as well; every member but the last is followed by a comma.
        text += QStringLiteral("    ") + jsonString(members[i].first) + QStringLiteral(": ") + members[i].second;
        if (i + 1 < members.size())
            text += QLatin1Char(',');
        text += nl;
    }
    text += QLatin1Char('}');
    // Written as UTF-8 without a byte-order mark, which is what `read` requires.
    return text.toUtf8();
}

// For example, "settings.json" is kept as "settings.json.bad".
QString keptCopyPath(const QString& path) { return path + QStringLiteral(".bad"); }

bool write(const QString& path, const Values& values, QString* error)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        if (error)
            *error = QStringLiteral("cannot open %1 for writing: %2").arg(path, file.errorString());
        return false;
    }
    const QByteArray bytes = serialize(values);
    if (file.write(bytes) != bytes.size()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        file.cancelWriting();
        return false;
    }
    // A file that cannot be read (a hand edit gone wrong, say) is the user's last word on their
    // preferences: it is kept beside, replacing an earlier kept copy, before it is replaced here.
    // When it cannot be kept, it is not replaced either.
    if (const ReadResult existing = read(path, Values{}); existing.found && !existing.error.isEmpty()) {
        QString why;
        if (!keepCopy(path, keptCopyPath(path), &why)) {
            if (error)
                *error = QStringLiteral("%1 cannot be read (%2) and cannot be kept as %3: %4")
                             .arg(path, existing.error, keptCopyPath(path), why);
            // Cancelling leaves the unreadable file in place, so the user's edit is not lost.
            file.cancelWriting();
            return false;
        }
        log(QStringLiteral("The settings file could not be read (%1); it was kept as %2 before being replaced.")
                .arg(existing.error, keptCopyPath(path)));
    }
    // Only here does the new content replace the file at `path`.
    if (!file.commit()) {
        if (error)
            *error = QStringLiteral("cannot write %1: %2").arg(path, file.errorString());
        return false;
    }
    return true;
}

}  // namespace settings_file
