#pragma once

#include <QString>

// Names shortened for display. Lengths are counted in characters (code points), so a character
// outside the Basic Multilingual Plane is never cut in half.
namespace display_names {

// The name shown in a queue row: the last part of `path` (after the last separator of this system:
// "/" on Linux, where "\" is an ordinary character of a name; "/" or "\" on Windows), its control
// characters made visible (see visibleCharacters), shortened to at most `limit` characters by
// cutting the stem and keeping the extension.
QString rowName(const QString& path, int limit = 45);

// `name` on one line: each line break (LF, CR, CR LF, vertical tab, form feed, next line, line or
// paragraph separator) shows as "⏎", every other control character (a tab, an escape) as a blank.
QString visibleCharacters(const QString& name);

// A general shortening: names up to `limit` characters come back unchanged, longer ones as their
// first `limit` - 8 characters, "..." and their last 4 characters.
QString fitFilename(const QString& filename, int limit = 35);

}  // namespace display_names
