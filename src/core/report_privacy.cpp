#include "core/report_privacy.h"

#include "platform/platform.h"

#include <QDir>
#include <QRegularExpression>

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
QString folderKey(QString key)
{
    while (key.endsWith(QLatin1Char('/')))
        key.chop(1);
    if (key.isEmpty() || (key.size() == 2 && key.at(1) == QLatin1Char(':')))
        return {};
    return key;
}

// Where a path that runs on at `from` ends: at the quote that opened it, else at a line's end, a
// double quote or ": " (as in "<path>: No such file or directory").
qsizetype pathEnd(QStringView text, qsizetype from, qsizetype to, QChar quote)
{
    for (qsizetype k = from; k < to; ++k) {
        const QChar c = text.at(k);
        if (c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            return k;
        if (!quote.isNull()) {
            if (c == quote)
                return k;
        } else if (c == QLatin1Char('"') || (c == QLatin1Char(':') && k + 1 < to && text.at(k + 1) == QLatin1Char(' '))) {
            return k;
        }
    }
    return to;
}

}  // namespace

QString withoutFileDescriptions(const QString& text)
{
    QString out;
    bool changed = false;
    int leftOut = 0;        // lines of the current run left out
    QStringView lastBreak;  // the line break after the last line left out
    const auto tell = [&](QStringView lineBreak) {
        out += QStringLiteral("  [%1 indented line(s) not sent]").arg(leftOut);
        out += lineBreak;
        leftOut = 0;
    };
    for (qsizetype begin = 0; begin < text.size();) {
        qsizetype end = begin;
        while (end < text.size() && text.at(end) != QLatin1Char('\n') && text.at(end) != QLatin1Char('\r'))
            ++end;
        qsizetype next = end;
        if (next < text.size() && text.at(next) == QLatin1Char('\r'))
            ++next;
        if (next < text.size() && text.at(next) == QLatin1Char('\n'))
            ++next;
        const QStringView line = QStringView(text).mid(begin, end - begin);
        const QStringView lineBreak = QStringView(text).mid(end, next - end);
        begin = next;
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
        out += line;
        out += lineBreak;
    }
    if (leftOut > 0)
        tell(lastBreak);
    return changed ? out : text;
}

QStringList withOtherSpellings(const QStringList& paths)
{
    QStringList all = paths;
    QSet<QString> seen(paths.begin(), paths.end());
    for (const QString& path : paths) {
        if (path.isEmpty())
            continue;
        for (const QString& other : platform::current().otherSpellings(path)) {
            if (!seen.contains(other)) {
                seen.insert(other);
                all << other;
            }
        }
    }
    return all;
}

QString PathScrubber::key(const QString& path) const
{
    return fold(path, false, m_caseSensitive).text;
}

void PathScrubber::setHome(const QStringList& spellings)
{
    for (const QString& old : std::as_const(m_homeKeys)) {
        if (m_kinds.value(old) != Kind::Home)
            continue;
        m_kinds.remove(old);
        m_sorted.erase(std::find(m_sorted.begin(), m_sorted.end(), old));
    }
    m_homeKeys.clear();
    for (const QString& home : spellings) {
        for (const QString& form : {home, QDir::cleanPath(home)}) {
            if (const QString k = folderKey(key(form)); !k.isEmpty()) {
                add(k, Kind::Home);
                m_homeKeys.insert(k);
            }
        }
    }
    settle();
}

void PathScrubber::addFiles(const QStringList& files)
{
    for (const QString& file : files) {
        if (file.isEmpty())
            continue;
        for (const QString& form : {file, QDir::cleanPath(file)}) {
            const QString path = key(form);
            if (path.isEmpty())
                continue;
            add(path, Kind::Path);
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            const QString name = path.mid(slash + 1);
            if (!name.isEmpty())
                add(name, Kind::Name);
            if (const qsizetype dot = name.lastIndexOf(QLatin1Char('.')); dot > 0)
                add(name.left(dot), Kind::Stem);
            if (slash > 0) {
                if (const QString folder = folderKey(path.left(slash)); !folder.isEmpty())
                    add(folder, Kind::Folder);
            }
        }
    }
    settle();
}

void PathScrubber::addFolders(const QStringList& folders)
{
    for (const QString& folder : folders) {
        if (folder.isEmpty())
            continue;
        for (const QString& form : {folder, QDir::cleanPath(folder)})
            if (const QString k = folderKey(key(form)); !k.isEmpty())
                add(k, Kind::Folder);
    }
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

const QString* PathScrubber::longestMatch(const Folded& folded, qsizetype at, qsizetype end, Kind* kind) const
{
    // The keys that the text continues at `at` are all at or before it in sort order; walk back from
    // the longest to the shorter ones, each step cutting the probe to what it shares with a key.
    QStringView probe = QStringView(folded.text).mid(at, end - at);
    while (!probe.isEmpty()) {
        const auto next = std::upper_bound(m_sorted.begin(), m_sorted.end(), probe,
                                           [](QStringView a, const QString& b) { return a < QStringView(b); });
        if (next == m_sorted.begin())
            return nullptr;
        const QString& candidate = *(next - 1);
        if (probe.startsWith(candidate)) {
            const Kind k = m_kinds.value(candidate);
            if (accepted(folded.text, at, candidate.size(), k)) {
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

int PathScrubber::scan(const std::vector<Folded>& views, const QString& original, qsizetype from, qsizetype to,
                       QString& out) const
{
    // Where each view's characters from `from` on begin, and where its characters before `to` end.
    std::vector<qsizetype> cursor, limit;
    for (const Folded& view : views) {
        cursor.push_back(std::lower_bound(view.start.begin(), view.start.end() - 1, from) - view.start.begin());
        limit.push_back(std::lower_bound(view.start.begin(), view.start.end() - 1, to) - view.start.begin());
    }
    int replaced = 0;
    for (qsizetype p = from; p < to;) {
        // The match that covers the most of the original text, in whichever view it is found.
        const Folded* best = nullptr;
        qsizetype bestAt = 0, bestLength = 0, bestEnd = p;
        Kind bestKind = Kind::Path;
        for (size_t v = 0; v < views.size(); ++v) {
            const Folded& view = views[v];
            while (cursor[v] < limit[v] && view.start[size_t(cursor[v])] < p)
                ++cursor[v];
            if (cursor[v] >= limit[v] || view.start[size_t(cursor[v])] != p)
                continue;
            Kind kind = Kind::Path;
            if (const QString* key = longestMatch(view, cursor[v], limit[v], &kind)) {
                const qsizetype end = view.start[size_t(cursor[v] + key->size())];
                if (end > bestEnd) {
                    best = &view;
                    bestAt = cursor[v];
                    bestLength = key->size();
                    bestEnd = end;
                    bestKind = kind;
                }
            }
        }
        if (!best) {
            out += original.at(p);
            ++p;
            continue;
        }
        ++replaced;
        out += QStringView(bestKind == Kind::Folder ? kFolderPlaceholder
                           : bestKind == Kind::Home ? kHomePlaceholder
                                                    : kFilePlaceholder);
        const QString& text = best->text;
        const auto at = [best](qsizetype index) { return best->start[size_t(index)]; };
        qsizetype next = bestAt + bestLength;
        const qsizetype viewEnd = std::lower_bound(best->start.begin(), best->start.end() - 1, to) - best->start.begin();
        if (bestKind == Kind::Folder && next < viewEnd && text.at(next) == QLatin1Char('/')) {
            // A path under a private folder: each part names a queued file or becomes "<file>".
            const QChar opening = bestAt > 0 ? text.at(bestAt - 1) : QChar();
            const QChar quote = opening == QLatin1Char('"') || opening == QLatin1Char('\'') ? opening : QChar();
            const qsizetype end = pathEnd(text, next, viewEnd, quote);
            while (next < end) {
                out += QLatin1Char('/');
                qsizetype partEnd = text.indexOf(QLatin1Char('/'), next + 1);
                if (partEnd < 0 || partEnd > end)
                    partEnd = end;
                QString part;
                if (scan(views, original, at(next + 1), at(partEnd), part) > 0)
                    out += part;
                else if (partEnd > next + 1)
                    out += QStringView(kFilePlaceholder);
                next = partEnd;
            }
        }
        p = at(next);
    }
    return replaced;
}

QString PathScrubber::scrub(const QString& text) const
{
    QString out = text;
    if (!m_sorted.empty()) {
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
    const qsizetype slash = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(slash + 1);
}

}  // namespace report_privacy
