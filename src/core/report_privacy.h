#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>

#include <vector>

// What an error report must not carry: the user's queued files, their folders, the output folder
// and the home folder. The log keeps full paths; only what leaves the machine goes through here.
namespace report_privacy {

inline constexpr char16_t kFilePlaceholder[] = u"<file>";
inline constexpr char16_t kFolderPlaceholder[] = u"<folder>";
inline constexpr char16_t kHomePlaceholder[] = u"~";

// Replaces private paths in texts by placeholders. Queued files and folders are remembered for
// as long as the object lives, so a text written before the queue changed is still cleaned.
// Not thread-safe: the caller holds a lock.
class PathScrubber {
public:
    // The user's home folder; an empty text or a root folder means none.
    void setHome(const QString& home);
    // Each file's full path and its name alone become "<file>" (its name without the extension too,
    // where it begins a path's last part, as in an output or a temporary file made from it); the
    // folder that holds it becomes "<folder>".
    void addFiles(const QStringList& files);
    // Each folder becomes "<folder>".
    void addFolders(const QStringList& folders);

    // `text` with every remembered path replaced, the longest match first (a file's path before
    // its folder, its folder before the home folder), and the folders of a stack-trace line's
    // module left out ("/usr/lib/libQt6Core.so.6: f" reads "libQt6Core.so.6: f").
    QString scrub(const QString& text) const;

    // A module's or a source file's name without its folders.
    static QString fileNameOnly(const QString& path);

private:
    enum class Kind { Path, Folder, Home, Name, Stem };
    void add(const QString& key, Kind kind);
    void settle();  // sorts the keys after additions
    const QString* longestMatch(QStringView text, qsizetype at, Kind* kind) const;
    bool accepted(QStringView text, qsizetype at, qsizetype length, Kind kind) const;

    QHash<QString, Kind> m_kinds;       // keys with '\' written as '/'
    std::vector<QString> m_sorted;      // the keys of m_kinds, sorted (once settled)
    bool m_unsorted = false;
    QString m_home;
};

}  // namespace report_privacy
