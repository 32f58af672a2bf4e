#include "core/report_privacy.h"

#include <QRegularExpression>

#include <algorithm>

namespace report_privacy {
namespace {

// Paths are matched with either separator: FFmpeg and the native dialogs may write '\' where
// Qt wrote '/'.
QString normalized(QString path)
{
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return path;
}

// A folder without its trailing separators; empty for a root ("/", "C:/") or nothing.
QString folderKey(const QString& folder)
{
    QString key = normalized(folder);
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    if (key.isEmpty() || (key.size() == 2 && key.at(1) == QLatin1Char(':')))
        return {};
    return key;
}

// Whether the character at `at` carries on the name that ends just before it (so that the name
// there is a longer one): a letter, a digit, '_', '-', or a '.' before one of those.
bool continuesName(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const QChar c = text.at(at);
    if (c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'))
        return true;
    return c == QLatin1Char('.') && at + 1 < text.size() && text.at(at + 1).isLetterOrNumber();
}

// The shortest name without its extension that is matched on its own: shorter ones say little
// and would turn up inside unrelated words.
constexpr qsizetype kMinStemLength = 3;

}  // namespace

void PathScrubber::setHome(const QString& home)
{
    const QString key = folderKey(home);
    if (key == m_home)
        return;
    if (!m_home.isEmpty() && m_kinds.value(m_home) == Kind::Home) {
        m_kinds.remove(m_home);
        m_sorted.erase(std::find(m_sorted.begin(), m_sorted.end(), m_home));
    }
    m_home = key;
    if (!key.isEmpty())
        add(key, Kind::Home);
    settle();
}

void PathScrubber::addFiles(const QStringList& files)
{
    for (const QString& file : files) {
        const QString path = normalized(file);
        if (path.isEmpty())
            continue;
        add(path, Kind::Path);
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        const QString name = path.mid(slash + 1);
        if (!name.isEmpty())
            add(name, Kind::Name);
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot >= kMinStemLength)
            add(name.left(dot), Kind::Stem);
        if (slash > 0) {
            if (const QString folder = folderKey(path.left(slash)); !folder.isEmpty())
                add(folder, Kind::Folder);
        }
    }
    settle();
}

void PathScrubber::addFolders(const QStringList& folders)
{
    for (const QString& folder : folders)
        if (const QString key = folderKey(folder); !key.isEmpty())
            add(key, Kind::Folder);
    settle();
}

void PathScrubber::add(const QString& key, Kind kind)
{
    const auto found = m_kinds.find(key);
    if (found != m_kinds.end()) {
        // One text, two roles (a file's name that is also another's stem): the stronger one holds.
        if (kind < found.value())
            found.value() = kind;
        return;
    }
    m_kinds.insert(key, kind);
    m_sorted.push_back(key);
    m_unsorted = true;
}

void PathScrubber::settle()
{
    if (m_unsorted)
        std::sort(m_sorted.begin(), m_sorted.end());
    m_unsorted = false;
}

bool PathScrubber::accepted(QStringView text, qsizetype at, qsizetype length, Kind kind) const
{
    switch (kind) {
    case Kind::Path:
    case Kind::Folder:
    case Kind::Home:
        // A whole path: not the front part of a longer name ("/videos" in "/videos2").
        return !continuesName(text, at + length);
    case Kind::Name:
        return true;
    case Kind::Stem: {
        // Only where a path's last part or a quoted name begins: "<folder>/.name_QUBLO.part-1.mp4".
        if (at == 0)
            return true;
        const QChar before = text.at(at - 1);
        if (before == QLatin1Char('/') || before == QLatin1Char('"') || before == QLatin1Char('\''))
            return true;
        return before == QLatin1Char('.') && (at == 1 || text.at(at - 2) == QLatin1Char('/'));
    }
    }
    return false;
}

const QString* PathScrubber::longestMatch(QStringView text, qsizetype at, Kind* kind) const
{
    // The keys that `text` continues at `at` are all at or before it in sort order; walk back from
    // the longest to the shorter ones, each step cutting the probe to what it shares with a key.
    QStringView probe = text.mid(at);
    while (!probe.isEmpty()) {
        const auto next = std::upper_bound(m_sorted.begin(), m_sorted.end(), probe,
                                           [](QStringView a, const QString& b) { return a < QStringView(b); });
        if (next == m_sorted.begin())
            return nullptr;
        const QString& candidate = *(next - 1);
        if (probe.startsWith(candidate)) {
            const Kind k = m_kinds.value(candidate);
            if (accepted(text, at, candidate.size(), k)) {
                *kind = k;
                return &candidate;
            }
            probe = probe.left(candidate.size() - 1);
            continue;
        }
        qsizetype shared = 0;
        while (shared < probe.size() && shared < candidate.size() && probe.at(shared) == candidate.at(shared))
            ++shared;
        probe = probe.left(shared);
    }
    return nullptr;
}

QString PathScrubber::scrub(const QString& text) const
{
    QString out;
    if (m_sorted.empty()) {
        out = text;
    } else {
        const QString matched = normalized(text);
        out.reserve(text.size());
        for (qsizetype i = 0; i < text.size();) {
            Kind kind = Kind::Path;
            if (const QString* key = longestMatch(matched, i, &kind)) {
                switch (kind) {
                case Kind::Folder:
                    out += QStringView(kFolderPlaceholder);
                    break;
                case Kind::Home:
                    out += QStringView(kHomePlaceholder);
                    break;
                default:
                    out += QStringView(kFilePlaceholder);
                    break;
                }
                i += key->size();
            } else {
                out += text.at(i);
                ++i;
            }
        }
    }
    // A stack trace's entries name modules by their file name: "<path>/<module>: <function>".
    static const QRegularExpression moduleLine(QStringLiteral(R"(^([ \t]*)(?:~|[A-Za-z]:)?[\\/](?:[^\n:]*[\\/])?([^\\/\n:]+): )"),
                                               QRegularExpression::MultilineOption);
    out.replace(moduleLine, QStringLiteral("\\1\\2: "));
    return out;
}

QString PathScrubber::fileNameOnly(const QString& path)
{
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace report_privacy
