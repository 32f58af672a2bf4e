#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// What an error report must not carry: the user's queued files, the folders they chose, the output
// folder, the home folder, and what a file says about itself (FFmpeg's listing of its tags). The log
// keeps everything; only what leaves the machine goes through here.
namespace report_privacy {

inline constexpr char16_t kFilePlaceholder[] = u"<file>";
inline constexpr char16_t kFolderPlaceholder[] = u"<folder>";
inline constexpr char16_t kHomePlaceholder[] = u"~";

// `text` without the lines indented by four or more blanks and without "Metadata:" headers: FFmpeg
// describes its input and output there (the streams, and every tag of the file: title, artist,
// comment, location, creation time, encoder...), while its diagnostics start at most two blanks in.
// Each run of lines left out becomes one line saying how many.
QString withoutFileDescriptions(const QString& text);

// `paths` followed by the other spellings under which the file system knows them (resolved through
// symbolic links; on Windows also their short and long forms). Reads the file system.
QStringList withOtherSpellings(const QStringList& paths);

// Whether the file system tells names apart by their letter case (not on Windows).
#ifdef Q_OS_WIN
inline constexpr bool kNamesCaseSensitive = false;
#else
inline constexpr bool kNamesCaseSensitive = true;
#endif

// Replaces private paths in texts by placeholders. Queued files and folders are remembered for
// as long as the object lives, so a text written before the queue changed is still cleaned.
// A path is recognised whichever separator it is written with, with "//" or "/./" inside it,
// percent-encoded (as in a file:// address) or escaped as in a JSON string. Names are replaced
// only where they begin and end as names: a queued "a.mp4" leaves "metadata.mp4" alone.
// Not thread-safe: the caller holds a lock.
class PathScrubber {
public:
    explicit PathScrubber(bool caseSensitive = kNamesCaseSensitive) : m_caseSensitive(caseSensitive) {}

    // The user's home folder, in each of its spellings (see withOtherSpellings); replaces the
    // earlier ones. An empty text or a root folder means none.
    void setHome(const QStringList& spellings);
    // Each file's full path and its name alone become "<file>" (its name without the extension too,
    // where it begins a path's last part, as in an output or a temporary file made from it); the
    // folder that holds it becomes "<folder>".
    void addFiles(const QStringList& files);
    // Each folder becomes "<folder>", and every path under it "<folder>/" followed by its parts, each
    // part that names no queued file made "<file>".
    void addFolders(const QStringList& folders);

    // `text` with every remembered path replaced, the longest match first (a file's path before
    // its folder, its folder before the home folder), and the folders of a stack-trace line's
    // module left out ("/usr/lib/libQt6Core.so.6: f" reads "libQt6Core.so.6: f").
    QString scrub(const QString& text) const;

    // A module's or a source file's name without its folders.
    static QString fileNameOnly(const QString& path);

    // A text as it is compared: separators as '/', "//" and "/./" as '/', escapes decoded where
    // `decode` is set, letters folded unless the names are case-sensitive. `start` holds, for each
    // character, where it begins in the original text, and one more entry: the original's length.
    struct Folded {
        QString text;
        std::vector<qsizetype> start;
    };

private:
    enum class Kind { Path, Folder, Home, Name, Stem };
    void add(const QString& key, Kind kind);
    void addPath(const QString& path, Kind kind);
    void settle();  // sorts the keys after additions
    QString key(const QString& path) const;
    const QString* longestMatch(const Folded& folded, qsizetype at, qsizetype end, Kind* kind) const;
    bool accepted(QStringView text, qsizetype at, qsizetype length, Kind kind) const;
    // Appends `original` from `from` to `to` to `out`, its private paths replaced (found in any of
    // its `views`); returns how many were.
    int scan(const std::vector<Folded>& views, const QString& original, qsizetype from, qsizetype to,
             QString& out) const;

    const bool m_caseSensitive;
    QHash<QString, Kind> m_kinds;       // keys in their folded form
    std::vector<QString> m_sorted;      // the keys of m_kinds, sorted (once settled)
    bool m_unsorted = false;
    QSet<QString> m_homeKeys;
};

}  // namespace report_privacy
