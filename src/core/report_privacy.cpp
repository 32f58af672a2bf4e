#include "core/report_privacy.h"

#include "platform/platform.h"

#include <QDir>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>

namespace report_privacy {
namespace {

using Folded = PathScrubber::Folded;

// A letter, a digit, '_' or '-': what a name is made of on either side of a replaced one.
bool isNameChar(QChar c)
{
    return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-');
}

// Whether the character at `at` carries on the path that ends just before it (so that the path
// there is a longer one): a name's character, or a '.' before a letter or digit.
bool continuesPath(QStringView text, qsizetype at)
{
    if (at >= text.size())
        return false;
    const QChar c = text.at(at);
    if (isNameChar(c))
        return true;
    return c == QLatin1Char('.') && at + 1 < text.size() && text.at(at + 1).isLetterOrNumber();
}

int hexValue(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    return -1;
}

// The byte of "%XX" at `at`, or -1.
int percentByte(QStringView text, qsizetype at)
{
    if (at + 2 >= text.size() || text.at(at) != QLatin1Char('%'))
        return -1;
    const int high = hexValue(text.at(at + 1));
    const int low = hexValue(text.at(at + 2));
    return high < 0 || low < 0 ? -1 : high * 16 + low;
}

// Decodes the escape at `at` ("\uXXXX", "\/", "\\", "\"" as in JSON; "%XX" percent-encoding, a
// UTF-8 sequence at a time). Returns how many characters it spans (0: none there) and sets `out`.
qsizetype decodeEscape(QStringView text, qsizetype at, QString* out)
{
    const QChar c = text.at(at);
    if (c == QLatin1Char('\\') && at + 1 < text.size()) {
        const QChar next = text.at(at + 1);
        if (next == QLatin1Char('\\') || next == QLatin1Char('/') || next == QLatin1Char('"')) {
            *out = next;
            return 2;
        }
        if (next == QLatin1Char('u') && at + 5 < text.size()) {
            int value = 0;
            for (qsizetype k = at + 2; k < at + 6; ++k) {
                const int digit = hexValue(text.at(k));
                if (digit < 0)
                    return 0;
                value = value * 16 + digit;
            }
            *out = QChar(char16_t(value));
            return 6;
        }
        return 0;
    }
    const int lead = percentByte(text, at);
    if (lead < 0)
        return 0;
    const int length = lead < 0x80 ? 1 : lead >= 0xf0 ? 4 : lead >= 0xe0 ? 3 : lead >= 0xc0 ? 2 : 0;
    if (length == 0)
        return 0;
    QByteArray bytes;
    for (int k = 0; k < length; ++k) {
        const int byte = percentByte(text, at + 3 * k);
        if (byte < 0)
            return 0;
        bytes += char(byte);
    }
    const QString decoded = QString::fromUtf8(bytes);
    if (decoded.toUtf8() != bytes)
        return 0;
    *out = decoded;
    return 3 * length;
}

Folded fold(QStringView text, bool decode, bool caseSensitive)
{
    Folded folded;
    folded.text.reserve(text.size());
    folded.start.reserve(size_t(text.size()) + 1);
    const auto put = [&](QChar c, qsizetype from) {
        if (c == QLatin1Char('\\'))
            c = QLatin1Char('/');
        if (c == QLatin1Char('/') && folded.text.endsWith(QLatin1Char('/')))
            return;  // "//" reads as "/"
        if (!caseSensitive && !c.isSurrogate())
            c = QChar(char16_t(QChar::toCaseFolded(c.unicode())));
        folded.text += c;
        folded.start.push_back(from);
    };
    QString decoded;
    for (qsizetype i = 0; i < text.size();) {
        if (decode) {
            if (const qsizetype spans = decodeEscape(text, i, &decoded)) {
                for (const QChar c : std::as_const(decoded))
                    put(c, i);
                i += spans;
                continue;
            }
        }
        const QChar c = text.at(i);
        // "/./" reads as "/".
        if (c == QLatin1Char('.') && folded.text.endsWith(QLatin1Char('/')) && i + 1 < text.size()
            && (text.at(i + 1) == QLatin1Char('/') || text.at(i + 1) == QLatin1Char('\\'))) {
            ++i;
            continue;
        }
        put(c, i);
        ++i;
    }
    folded.start.push_back(text.size());
    return folded;
}

// A folder's key without its trailing separator; empty for a root ("/", "c:/") or nothing.
QStringView folderKey(QStringView key)
{
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    if (key.isEmpty() || (key.size() == 2 && key.at(1) == QLatin1Char(':')))
        return {};
    return key;
}

// Whether `path` compares as it is written in a case-sensitive system: no '\', no "//", no "/./".
bool comparesAsWritten(QStringView path)
{
    for (qsizetype i = 0; i < path.size(); ++i) {
        const QChar c = path.at(i);
        if (c == QLatin1Char('\\'))
            return false;
        if (c != QLatin1Char('/') || i + 1 >= path.size())
            continue;
        const QChar next = path.at(i + 1);
        if (next == QLatin1Char('/'))
            return false;
        if (next == QLatin1Char('.') && i + 2 < path.size() && path.at(i + 2) == QLatin1Char('/'))
            return false;
    }
    return true;
}

// Whether QDir::cleanPath() may write `path` otherwise: "." or ".." parts, a separator at its end.
bool mayCleanOtherwise(QStringView path)
{
    return path.contains(u"/.") || path.contains(u"\\.") || path.endsWith(QLatin1Char('/'))
        || path.endsWith(QLatin1Char('\\'));
}

// Where the last separator ('/' or '\\') in `path` is, or -1.
qsizetype lastSeparator(const QString& path)
{
    return std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
}

// The folder part of `path` as written (up to its last separator), or nothing.
QString folderOf(const QString& path)
{
    const qsizetype separator = lastSeparator(path);
    return separator > 0 ? path.left(separator) : QString();
}

// Whether the line holds `quote` after `at` (before `end`).
bool quoteLaterOnLine(QStringView text, qsizetype at, qsizetype end, QChar quote)
{
    for (qsizetype k = at; k < end; ++k) {
        const QChar c = text.at(k);
        if (c == quote)
            return true;
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return false;
    }
    return false;
}

// Whether the character at `at` ends a path that began at `from`, after `quote` (none: it is not
// quoted): a line's end; the closing quote, one that no name goes on after ("Dr's" holds none); or,
// unquoted, ": " (as in "<path>: No such file or directory") or a double quote that no name goes on
// after. A colon inside a name ("Befund 10:30") ends nothing. A quote that a blank follows may be one
// inside a name ("Rock 'n' Roll.txt", "Max "M" Brief.txt"): it ends nothing where the line holds a
// later one of its kind or where it closes one opened in the path. Better a few words too many
// replaced than the rest of a name sent.
bool endsPath(QStringView text, qsizetype from, qsizetype at, qsizetype end, QChar quote)
{
    const QChar c = text.at(at);
    if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
        return true;
    const QChar after = at + 1 < end ? text.at(at + 1) : QChar();
    if (quote.isNull() && c == QLatin1Char(':') && after == QLatin1Char(' '))
        return true;
    const QChar closing = quote.isNull() ? QChar(QLatin1Char('"')) : quote;
    if (c != closing || isNameChar(after))
        return false;
    if (after != QLatin1Char(' ') && after != QLatin1Char('\t'))
        return true;
    return !quoteLaterOnLine(text, at + 1, end, closing) && text.mid(from, at - from).count(closing) % 2 == 0;
}

QStringView placeholder(PathScrubber::Kind kind)
{
    switch (kind) {
    case PathScrubber::Kind::Folder:
        return kFolderPlaceholder;
    case PathScrubber::Kind::Home:
        return kHomePlaceholder;
    default:
        return kFilePlaceholder;
    }
}

// The first of the view's characters that begins at or after `position` in the original text.
qsizetype viewIndex(const Folded& view, qsizetype position)
{
    return std::lower_bound(view.start.begin(), view.start.end() - 1, position) - view.start.begin();
}

// A stream line's head: "  Stream #0:0" and what the file names the stream by ("[0x1]", "(eng)"), up
// to the kind of stream that FFmpeg names. The language is the file's own text and may hold anything:
// the last kind on the line counts, so that a language holding ": Video: " is taken whole.
const QRegularExpression& streamHead()
{
    static const QRegularExpression head(QStringLiteral(R"(^(\s*Stream #\d+:\d+)(\S.*)?: (?:Video|Audio|Data|Subtitle|Attachment|Unknown): )"));
    return head;
}

// A stream line whose name goes on past the line's end (a language holding a line break)...
const QRegularExpression& openStreamHead()
{
    static const QRegularExpression open(QStringLiteral(R"(^(\s*Stream #\d+:\d+)[\[(])"));
    return open;
}

// ...and the line where it ends, up to the kind of stream.
const QRegularExpression& streamHeadEnd()
{
    static const QRegularExpression end(QStringLiteral(R"(^(.*)[\])]: (?:Video|Audio|Data|Subtitle|Attachment|Unknown): )"));
    return end;
}

// The longest entry of the sorted `table` (by `textOf`) that `probe` begins with and that `take`
// accepts; whether there was one. The entries that `probe` continues are all at or before it in sort
// order: the search walks back from the longest to the shorter ones, each step cutting the probe to
// what it shares with an entry.
template <typename Table, typename TextOf, typename Take>
bool longestPrefix(const Table& table, TextOf textOf, QStringView probe, Take take)
{
    while (!probe.isEmpty()) {
        const auto next = std::upper_bound(table.begin(), table.end(), probe,
                                           [&](QStringView a, const auto& b) { return a < textOf(b); });
        if (next == table.begin())
            return false;
        const QStringView candidate = textOf(*(next - 1));
        if (probe.startsWith(candidate)) {
            if (take(*(next - 1)))
                return true;
            probe = probe.left(candidate.size() - 1);
            continue;
        }
        qsizetype shared = 0;
        while (shared < probe.size() && shared < candidate.size() && probe.at(shared) == candidate.at(shared))
            ++shared;
        probe = probe.left(shared);
    }
    return false;
}

}  // namespace

QString withoutFileDescriptions(const QString& text)
{
    QString out;
    bool changed = false;
    int leftOut = 0;           // lines of the current run left out
    QStringView lastBreak;     // the line break after the last line left out
    bool inStreamName = false; // the last line ended inside what the file names a stream by
    const auto tell = [&](QStringView lineBreak) {
        out += QStringLiteral("  [%1 indented line(s) not sent]").arg(leftOut);
        out += lineBreak;
        leftOut = 0;
    };
    const QString tag = QLatin1Char('(') + QString::fromUtf16(kTagPlaceholder) + QLatin1Char(')');
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = begin;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        qsizetype next = end;
        if (next < text.size() && text.at(next) == QLatin1Char('\r'))
            ++next;
        if (next < text.size() && text.at(next) == QLatin1Char('\n'))
            ++next;
        QStringView line = QStringView(text).mid(begin, end - begin);
        const QStringView lineBreak = QStringView(text).mid(end, next - end);
        begin = next;
        if (inStreamName) {
            // The rest of a stream's name that a line break cut, up to where FFmpeg's words go on;
            // lines without them are the name's too.
            changed = true;
            const QRegularExpressionMatch rest = streamHeadEnd().match(line.toString());
            if (!rest.hasMatch())
                continue;
            inStreamName = false;
            line = line.mid(rest.capturedEnd(1) + 1);
            out += line;
            out += lineBreak;
            continue;
        }
        int indent = 0;
        for (const QChar c : line) {
            if (c == QLatin1Char(' '))
                indent += 1;
            else if (c == QLatin1Char('\t'))
                indent += 4;
            else
                break;
        }
        if (indent >= 4 || line.trimmed() == QLatin1String("Metadata:")) {
            changed = true;
            ++leftOut;
            lastBreak = lineBreak;
            continue;
        }
        if (leftOut > 0)
            tell(u"\n");
        if (line.contains(u"Stream #")) {
            const QString whole = line.toString();
            if (const QRegularExpressionMatch head = streamHead().match(whole); head.hasMatch()) {
                if (head.capturedLength(2) > 0) {
                    changed = true;
                    out += head.capturedView(1);
                    out += tag;
                    out += line.mid(head.capturedEnd(2));
                    out += lineBreak;
                    continue;
                }
            } else if (const QRegularExpressionMatch open = openStreamHead().match(whole); open.hasMatch()) {
                changed = true;
                inStreamName = true;
                out += open.capturedView(1);
                out += tag;
                out += lineBreak;
                continue;
            }
        }
        out += line;
        out += lineBreak;
    }
    if (leftOut > 0)
        tell(lastBreak);
    return changed ? out : text;
}

QStringList systemSpellings(const QString& path)
{
    return path.isEmpty() ? QStringList() : platform::current().otherSpellings(path);
}

PathScrubber::PathScrubber(const PrivatePaths& paths, bool caseSensitive, const Spellings& spellings)
    : m_caseSensitive(caseSensitive), m_spellings(spellings), m_paths(paths)
{
    addFolder(m_paths.home, Kind::Home);
    addSpellingsOf(m_paths.home, Kind::Home);

    // The other spellings of the folders named or holding a picked or queued file are asked for
    // once per folder, when all are known: a list names a folder's files one after the other, and a
    // path may be in several lists.
    QSet<QString> folders;  // as written, for the file system
    for (const QStringList& list : std::as_const(m_paths.folders)) {
        for (const QString& folder : list) {
            addFolder(folder, Kind::Folder);
            if (!folder.isEmpty())
                folders.insert(folder);
        }
    }
    for (const QStringList& list : std::as_const(m_paths.files)) {
        QStringView lastFolder;
        for (const QString& file : list)
            lastFolder = addFile(file, false, lastFolder, &folders);
    }

    // Queued files by their written form. A queue as the intake makes it is sorted and compares as
    // written: it is searched as it is. Another is added path by path.
    for (const QStringList& queue : std::as_const(m_paths.queues)) {
        const bool asItIs = m_caseSensitive
            && std::all_of(queue.cbegin(), queue.cend(), [](const QString& path) { return comparesAsWritten(path); })
            && std::is_sorted(queue.cbegin(), queue.cend(),
                              [](const QString& a, const QString& b) { return QStringView(a) < QStringView(b); });
        if (asItIs)
            m_queues.push_back(&queue);
        QStringView lastFolder;
        for (const QString& file : queue)
            lastFolder = addFile(file, asItIs, lastFolder, &folders);
    }
    for (const QString& folder : std::as_const(folders))
        addSpellingsOf(folder, Kind::Folder);

    // Each text once, with its strongest role.
    std::sort(m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) {
        const int order = a.text.compare(b.text);
        return order < 0 || (order == 0 && a.kind < b.kind);
    });
    m_keys.erase(std::unique(m_keys.begin(), m_keys.end(), [](const Key& a, const Key& b) { return a.text == b.text; }),
                 m_keys.end());
}

void PathScrubber::addName(QStringView name, Kind kind)
{
    if (name.isEmpty())
        return;
    const auto found = m_names.find(name);
    if (found == m_names.end())
        m_names.insert(name, kind);
    else if (kind < found.value())
        found.value() = kind;
    m_longestName = std::max(m_longestName, name.size());
}

QStringView PathScrubber::addNamesOf(QStringView path)
{
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    const QStringView name = path.mid(slash + 1);
    addName(name, Kind::Name);
    if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
        addName(name.left(dot), Kind::Stem);
    return slash > 0 ? folderKey(path.left(slash)) : QStringView();
}

void PathScrubber::addCleanFormOf(const QString& path, Kind kind)
{
    if (!mayCleanOtherwise(path))
        return;
    if (QString clean = QDir::cleanPath(path); clean != path) {
        if (kind == Kind::Path)
            addFile(own(std::move(clean)), false, {}, nullptr);
        else
            addFolder(own(std::move(clean)), kind);
    }
}

void PathScrubber::addSpellingsOf(const QString& folder, Kind kind)
{
    if (!m_spellings || folder.isEmpty())
        return;
    for (const QString& other : m_spellings(folder))
        addFolder(own(other), kind);
}

const QString& PathScrubber::own(QString text)
{
    m_owned.push_back(std::move(text));
    return m_owned.back();
}

QStringView PathScrubber::compared(const QString& path)
{
    if (m_caseSensitive && comparesAsWritten(path))
        return path;  // a view of the given text: nothing is copied
    return own(fold(path, false, m_caseSensitive).text);
}

QStringView PathScrubber::addFile(const QString& file, bool listed, QStringView lastFolder, QSet<QString>* spelled)
{
    if (file.isEmpty())
        return lastFolder;
    const QStringView path = compared(file);
    if (!listed)
        add(path, Kind::Path);
    const QStringView folder = addNamesOf(path);
    if (!folder.isEmpty() && folder != lastFolder) {
        add(folder, Kind::Folder);
        if (spelled)
            spelled->insert(folderOf(file));
    }
    addCleanFormOf(file, Kind::Path);
    return folder;
}

void PathScrubber::addFolder(const QString& folder, Kind kind)
{
    if (folder.isEmpty())
        return;
    if (const QStringView key = folderKey(compared(folder)); !key.isEmpty())
        add(key, kind);
    addCleanFormOf(folder, kind);
}

bool PathScrubber::accepted(QStringView text, qsizetype at, qsizetype length, Kind kind) const
{
    const QChar before = at > 0 ? text.at(at - 1) : QChar();
    // Not the tail of a longer name or path ("metadata.mp4" holds "a.mp4", "/x/home/jane" "/home/jane").
    const bool beginsAsName = at == 0 || !(isNameChar(before) || before == QLatin1Char('.'));
    const QChar after = at + length < text.size() ? text.at(at + length) : QChar();
    switch (kind) {
    case Kind::Path:
    case Kind::Folder:
    case Kind::Home:
        // A whole path: not the front part of a longer name ("/videos" in "/videos2").
        return beginsAsName && !continuesPath(text, at + length);
    case Kind::Name:
        // A name, and what a program adds to it (".bak"), but not a longer name.
        return beginsAsName && !isNameChar(after);
    case Kind::Stem: {
        // Where a path's last part or a quoted name begins ("<folder>/.name_QUBLO.part-1.mp4"), up
        // to the end of a word: an output's suffix may follow, a longer name may not.
        if (after.isLetterOrNumber())
            return false;
        if (at == 0)
            return true;
        if (before == QLatin1Char('/') || before == QLatin1Char('"') || before == QLatin1Char('\''))
            return true;
        return before == QLatin1Char('.') && (at == 1 || text.at(at - 2) == QLatin1Char('/'));
    }
    }
    return false;
}

bool PathScrubber::longestMatch(const Folded& folded, qsizetype at, qsizetype end, Match* match) const
{
    const QString& text = folded.text;
    // Nothing private begins right after a name's character.
    if (at > 0 && isNameChar(text.at(at - 1)))
        return false;
    Match best;
    const QStringView probe = QStringView(text).mid(at, end - at);
    // Whether the search in a table is over: a match taken, or none longer than the best left.
    const auto take = [&](qsizetype length, Kind kind) {
        if (length <= best.length)
            return true;
        if (!accepted(text, at, length, kind))
            return false;
        best = Match{at, length, kind};
        return true;
    };
    longestPrefix(m_keys, [](const Key& key) { return key.text; }, probe,
                  [&](const Key& key) { return take(key.text.size(), key.kind); });
    for (const QStringList* queue : m_queues) {
        longestPrefix(*queue, [](const QString& path) { return QStringView(path); }, probe,
                      [&](const QString& path) { return take(path.size(), Kind::Path); });
    }
    // A name ends where no letter or digit follows.
    const qsizetype last = std::min(end, at + m_longestName);
    for (qsizetype stop = at + best.length + 1; stop <= last && !m_names.isEmpty(); ++stop) {
        if (stop < end && text.at(stop).isLetterOrNumber())
            continue;
        const auto found = m_names.constFind(QStringView(text).mid(at, stop - at));
        if (found != m_names.cend())
            take(stop - at, found.value());
    }
    if (best.length == 0)
        return false;
    *match = best;
    return true;
}

void PathScrubber::scan(const std::vector<Folded>& views, const QString& original, qsizetype from, qsizetype to,
                        QString& out) const
{
    // The match at `p` in the original text that covers the most of it, in whichever view it is found;
    // no key may end after `limit`.
    struct Found {
        const Folded* view = nullptr;
        Match match;
        qsizetype end = 0;  // in the original text
    };
    const auto matchAt = [&](qsizetype p, qsizetype limit, Found* best) {
        *best = Found{nullptr, {}, p};
        for (const Folded& view : views) {
            const qsizetype at = viewIndex(view, p);
            const qsizetype viewEnd = viewIndex(view, limit);
            Match match;
            if (at >= viewEnd || view.start[size_t(at)] != p || !longestMatch(view, at, viewEnd, &match))
                continue;
            if (const qsizetype end = view.start[size_t(at + match.length)]; end > best->end)
                *best = Found{&view, match, end};
        }
        return best->view != nullptr;
    };

    // Appends what replaces `found` to `into`: its placeholder and, for a folder, the path under it,
    // each part naming a queued file or made "<file>". The path ends where a part ends in its closing
    // quote (or a line's end...), looked for only after the private names that a part holds, which
    // may hold quotes themselves. Returns where the replaced text ends.
    const auto replace = [&](const Found& found, QString& into) {
        into += placeholder(found.match.kind);
        if (found.match.kind != Kind::Folder)
            return found.end;
        const Folded& view = *found.view;
        const QString& text = view.text;
        const auto at = [&view](qsizetype index) { return view.start[size_t(index)]; };
        const qsizetype viewEnd = viewIndex(view, to);
        const QChar opening = found.match.at > 0 ? text.at(found.match.at - 1) : QChar();
        const QChar quote = opening == QLatin1Char('"') || opening == QLatin1Char('\'') ? opening : QChar();
        qsizetype next = found.match.at + found.match.length;
        const qsizetype pathStart = next;
        bool ended = false;
        while (!ended && next < viewEnd && text.at(next) == QLatin1Char('/')) {
            QString part;
            bool named = false;
            qsizetype k = next + 1;
            while (k < viewEnd && text.at(k) != QLatin1Char('/')) {
                if (endsPath(text, pathStart, k, viewEnd, quote)) {
                    ended = true;
                    break;
                }
                Found inside;
                if (matchAt(at(k), to, &inside)) {
                    named = true;
                    part += placeholder(inside.match.kind);
                    k = viewIndex(view, inside.end);
                    continue;
                }
                part += QStringView(original).mid(at(k), at(k + 1) - at(k));
                ++k;
            }
            into += QLatin1Char('/');
            if (named)
                into += part;
            else if (k > next + 1)
                into += QStringView(kFilePlaceholder);
            next = k;
        }
        return at(next);
    };

    for (qsizetype p = from; p < to;) {
        Found found;
        if (!matchAt(p, to, &found)) {
            out += original.at(p);
            ++p;
            continue;
        }
        QString replaced;
        qsizetype end = replace(found, replaced);
        // A folder's name may go on after a blank: ".../Befund 10:30 Notizen/notes.txt" holds the
        // queued files' folder ".../Befund 10:30" at its front. Where a shorter private folder holds
        // the longer path, down into a folder of it, the path is taken from there.
        if (found.match.kind == Kind::Folder && end < to && original.at(end) == QLatin1Char(' ')) {
            Found shorter;
            if (matchAt(p, found.end - 1, &shorter) && shorter.match.kind == Kind::Folder) {
                QString walked;
                const qsizetype further = replace(shorter, walked);
                const QStringView more = QStringView(original).mid(end, std::max<qsizetype>(further - end, 0));
                if (more.contains(QLatin1Char('/')) || more.contains(QLatin1Char('\\'))) {
                    replaced = walked;
                    end = further;
                }
            }
        }
        out += replaced;
        p = end;
    }
}

QString PathScrubber::scrub(const QString& text) const
{
    QString out = text;
    if (!m_keys.empty() || !m_queues.empty() || !m_names.isEmpty()) {
        // The text as written and, where it may hold escapes, as decoded: at each place the longer
        // match wins, so a '%' or '\' of a path itself is never mistaken for an escape, nor the
        // reverse.
        std::vector<Folded> views{fold(text, false, m_caseSensitive)};
        if (text.contains(QLatin1Char('%')) || text.contains(QLatin1Char('\\')))
            views.push_back(fold(text, true, m_caseSensitive));
        out.clear();
        out.reserve(text.size());
        scan(views, text, 0, text.size(), out);
    }
    // A stack trace's entries name modules by their file name: "<path>/<module>: <function>".
    static const QRegularExpression moduleLine(QStringLiteral(R"(^([ \t]*)(?:~|[A-Za-z]:)?[\\/](?:[^\n:]*[\\/])?([^\\/\n:]+): )"),
                                               QRegularExpression::MultilineOption);
    out.replace(moduleLine, QStringLiteral("\\1\\2: "));
    return out;
}

QString PathScrubber::fileNameOnly(const QString& path)
{
    return path.mid(lastSeparator(path) + 1);
}

}  // namespace report_privacy
