#pragma once

#include "core/settings_keys.h"

#include <QByteArray>
#include <QString>

#include <optional>

// settings.json: the seven preferences carried from one run to the next. Pure reading and
// writing; no widgets. The file is one JSON object with exactly these keys in this order:
// language, theme, encoder, quality_index, resolution, suffix, ignored_version.
namespace settings_file {

struct Values {
    QString language = settings_keys::kDefaultLanguage.toString();  // one of the thirteen language codes
    QString theme = settings_keys::kDefaultTheme.toString();
    QString encoder = settings_keys::kDefaultEncoder.toString();
    int qualityIndex = settings_keys::kDefaultQualityIndex;  // 0 to 3
    QString resolution = settings_keys::kDefaultResolution.toString();  // see resolution_limit
    QString suffix = settings_keys::kDefaultSuffix.toString();
    std::optional<QString> ignoredVersion;  // none: written as null
};

struct ReadResult {
    Values values;           // the defaults, overlaid with what the file holds
    bool found = false;      // a file exists at the path
    QString error;           // empty unless the file exists but could not be read as a whole
};

// The start-up language's code in upper case when it is one of the thirteen codes, else "EN".
QString defaultLanguage(const QString& startupLang);

// Reads the file at `path` over `defaults`. A missing file gives the defaults and no error. A file
// that cannot be read as a whole (unopenable, not UTF-8, begins with a byte-order mark, not JSON,
// top level not an object) gives the defaults and an error text. Otherwise each key is taken when
// it holds a value of its kind: "language" only when it is one of the thirteen codes; a missing
// "ignored_version" gives "1.0.0" and null gives none; "quality_index" is any number, rounded to
// the nearest level and brought into 0 to 3; texts must be JSON strings (an empty one counts).
// A value of another kind falls back to that key's default and spoils no other key. Members
// besides the seven keys are ignored.
ReadResult read(const QString& path, const Values& defaults);

// The file's bytes: "{", one line per key indented by four blanks, "}", no final line break;
// lines end in the platform's line ending; non-ASCII text is written as itself in UTF-8.
QByteArray serialize(const Values& values);

// A JSON string literal: quotation mark, backslash and control characters escaped, nothing else.
QString jsonString(const QString& text);

// Writes the file through a temporary file that takes its name when complete, so a failed write
// leaves the previous file as it was. Returns false with `error` set on failure. A file at `path`
// that cannot be read as a whole (see read) is first kept as keptCopyPath(path), which replaces an
// earlier kept copy, and the log says so; when it cannot be kept, nothing is written.
bool write(const QString& path, const Values& values, QString* error);

// Where an unreadable settings file is kept: `path` followed by ".bad".
QString keptCopyPath(const QString& path);

}  // namespace settings_file
