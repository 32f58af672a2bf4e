#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <deque>
#include <functional>
#include <vector>

// What an error report must not carry: the user's queued files, the folders they chose, the output
// folder, the home folder, and what a file says about itself (FFmpeg's listing of its tags). The log
// keeps everything; only what leaves the machine goes through here, when a report is built.
namespace report_privacy {

inline constexpr char16_t kFilePlaceholder[] = u"<file>";
inline constexpr char16_t kFolderPlaceholder[] = u"<folder>";
inline constexpr char16_t kHomePlaceholder[] = u"~";
inline constexpr char16_t kTagPlaceholder[] = u"<tag>";

// `text` without the lines indented by four or more blanks and without "Metadata:" headers: FFmpeg
// describes its input and output there (the streams, and every tag of the file: title, artist,
// comment, location, creation time, encoder...), while its diagnostics start at most two blanks in.
// Each run of lines left out becomes one line saying how many. A stream line that stays ("  Stream
// #0:0[0x1](<language>): Video: ...") has what the file names its stream by (its identifier and
// its language, which is free text) replaced by "(<tag>)".
QString withoutFileDescriptions(const QString& text);

// Whether the file system tells names apart by their letter case (not on Windows).
#ifdef Q_OS_WIN
inline constexpr bool kNamesCaseSensitive = false;
#else
inline constexpr bool kNamesCaseSensitive = true;
#endif

// The user's paths, as the program holds them when a report is built.
struct PrivatePaths {
    QString home;               // the home folder; empty or a root folder: none
    // Each list as the program held it at one time; a path may be in several.
    QList<QStringList> queues;   // the queued files
    QList<QStringList> files;    // files the user picked or dropped, queued or not
    QList<QStringList> folders;  // folders the user picked or dropped (videos or none), output folders
};

// The other spellings under which the file system knows an existing path (platform::otherSpellings:
// resolved through symbolic links; on Windows also its short and long forms).
using Spellings = std::function<QStringList(const QString& path)>;
QStringList systemSpellings(const QString& path);

// Replaces private paths in texts by placeholders: a file's full path and its name alone become
// "<file>" (its name without the extension too, where it begins a path's last part, as in an output
// or a temporary file made from it); a folder that holds a queued file, a picked or dropped folder and
// an output folder become "<folder>", and every path under one "<folder>/" followed by its parts, each
// part that names no queued file made "<file>"; the home folder becomes "~". A path is recognised
// whichever separator it is written with, with "//" or "/./" inside it, percent-encoded (as in a
// file:// address) or escaped as in a JSON string, and whatever quotes or colons its names hold: a
// path ends where the path ends, never where a quote inside a name happens to be. Names are replaced
// only where they begin and end as names: a queued "a.mp4" leaves "metadata.mp4" alone.
//
// Built for a set of paths when a report needs it, and read-only afterwards, so that any thread may
// use it. A queue as the intake makes it (sorted, each path as it compares) is looked up as it is,
// by binary search; only its files' names go into a table of their own. The file system is asked for
// the other spellings of the home and of each folder named or holding a queued or picked file: once
// per folder, never per file.
class PathScrubber {
public:
    explicit PathScrubber(const PrivatePaths& paths, bool caseSensitive = kNamesCaseSensitive,
                          const Spellings& spellings = systemSpellings);
    PathScrubber(const PathScrubber&) = delete;
    PathScrubber& operator=(const PathScrubber&) = delete;

    // `text` with every private path replaced, the longest match first (a file's path before its
    // folder, its folder before the home folder), and the folders of a stack-trace line's module left
    // out ("/usr/lib/libQt6Core.so.6: f" reads "libQt6Core.so.6: f").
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

    // What a key stands for; a text with two roles keeps the stronger (the smaller) one.
    enum class Kind : unsigned char { Path, Folder, Home, Name, Stem };

private:
    struct Key {
        QStringView text;
        Kind kind;
    };
    struct Match {
        qsizetype at = 0;      // in the view's characters
        qsizetype length = 0;  // in the view's characters
        Kind kind = Kind::Path;
    };

    // Views into `m_owned` or the given lists only.
    void add(QStringView path, Kind kind) { m_keys.push_back(Key{path, kind}); }
    void addName(QStringView name, Kind kind);
    // Adds the name and the stem of the compared `path`; returns its folder's key (empty: none).
    QStringView addNamesOf(QStringView path);
    // Adds `path` as QDir::cleanPath() writes it, where that differs: as a file's (`kind` Path) or
    // a folder's keys.
    void addCleanFormOf(const QString& path, Kind kind);
    // Adds the other spellings that the file system knows `folder` by.
    void addSpellingsOf(const QString& folder, Kind kind);
    // `text`, kept for as long as the keys are.
    const QString& own(QString text);
    QStringView compared(const QString& path);
    // Adds the keys of `file`: its path (unless `listed`: it is looked up in its sorted queue), its
    // names, its folder (unless that is `lastFolder`) and its clean form; its folder as written goes
    // into `spelled` (if given), to be asked for its other spellings. Returns its folder's key.
    QStringView addFile(const QString& file, bool listed, QStringView lastFolder, QSet<QString>* spelled);
    void addFolder(const QString& folder, Kind kind);

    bool accepted(QStringView text, qsizetype at, qsizetype length, Kind kind) const;
    bool longestMatch(const Folded& folded, qsizetype at, qsizetype end, Match* match) const;
    // Appends `original` from `from` to `to` to `out`, its private paths replaced (found in any of
    // its `views`).
    void scan(const std::vector<Folded>& views, const QString& original, qsizetype from, qsizetype to,
             QString& out) const;

    const bool m_caseSensitive;
    const Spellings m_spellings;
    PrivatePaths m_paths;                      // holds the texts that keys view
    std::deque<QString> m_owned;               // keys made here (folded, derived or resolved forms)
    std::vector<Key> m_keys;                   // paths, folders, home: sorted, each text once
    std::vector<const QStringList*> m_queues;  // queues that serve as sorted tables of paths themselves
    QHash<QStringView, Kind> m_names;          // names and stems of files
    qsizetype m_longestName = 0;
};

}  // namespace report_privacy
