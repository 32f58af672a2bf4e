/*
 * Shortens and cleans file names for display, counting in code points: each name becomes a UCS-4
 * list, is cut by index there and is rebuilt through fromCodePoints. rowName cleans the path's
 * last part with visibleCharacters before measuring it, so the replacement marks count toward the
 * limit.
 */
#include "gui/queue/display_names.h"

#include <QList>

#include <algorithm>

namespace display_names {

namespace {

bool isSeparator(QChar c)
{
#ifdef Q_OS_WIN
    return c == QLatin1Char('/') || c == QLatin1Char('\\');
#else
    return c == QLatin1Char('/');
#endif
}

bool isLineBreak(QChar c)
{
    switch (c.unicode()) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x85: case 0x2028: case 0x2029:
        return true;
    default:
        return false;
    }
}

QString fromCodePoints(const uint* codePoints, qsizetype count)
{
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(codePoints), count);
}

}  // namespace

QString visibleCharacters(const QString& name)
{
    QString shown;
    shown.reserve(name.size());
    for (qsizetype i = 0; i < name.size(); ++i) {
        const QChar c = name.at(i);
        if (isLineBreak(c)) {
            // The LF of a CR LF pair is skipped, so the pair gives one mark; a lone CR or LF gives
            // its own mark.
            if (c == QLatin1Char('\r') && i + 1 < name.size() && name.at(i + 1) == QLatin1Char('\n'))
                ++i;  // CR LF is one break
            shown += QChar(0x23CE);
        } else if (c.category() == QChar::Other_Control) {
            shown += QLatin1Char(' ');
        } else {
            shown += c;
        }
    }
    return shown;
}

QString rowName(const QString& path, int limit)
{
    qsizetype cut = path.size();
    // Stops just after the last separator; with none, the whole path is the name.
    while (cut > 0 && !isSeparator(path.at(cut - 1)))
        --cut;
    const QString whole = visibleCharacters(path.mid(cut));
    const QList<uint> name = whole.toUcs4();
    if (name.size() <= limit)
        return whole;

    // The extension runs from the last "." to the end, unless only dots stand before that dot.
    qsizetype dot = -1;
    for (qsizetype i = name.size() - 1; i >= 0; --i) {
        if (name[i] == '.') {
            dot = i;
            break;
        }
    }
    bool onlyDotsBefore = true;
    for (qsizetype i = 0; i < dot; ++i) {
        if (name[i] != '.') {
            onlyDotsBefore = false;
            break;
        }
    }
    // A name such as ".profile" or "..x" has no extension, so its stem is the whole name.
    const qsizetype stemLength = (dot < 0 || onlyDotsBefore) ? name.size() : dot;
    const qsizetype extensionLength = name.size() - stemLength;

    const QString dots = QStringLiteral("...");
    // Example: limit 10 and "abcdefghijkl.mp4" (16 characters) give extension ".mp4" of length 4
    // and keep = 3, so the result is "abc....mp4", 10 characters.
    const qsizetype keep = limit - extensionLength - 3;
    if (keep > 1)
        return fromCodePoints(name.constData(), keep) + dots + fromCodePoints(name.constData() + stemLength, extensionLength);
    const qsizetype head = std::max<qsizetype>(0, limit - 3);
    return fromCodePoints(name.constData(), head) + dots;
}

QString fitFilename(const QString& filename, int limit)
{
    const QList<uint> name = filename.toUcs4();
    if (name.size() <= limit)
        return filename;
    const qsizetype head = std::max(0, limit - 8);
    // Example: limit 35 and a 40-character name give the first 27 characters, "..." and the last
    // 4.
    const qsizetype tail = std::min<qsizetype>(4, name.size());
    return fromCodePoints(name.constData(), head) + QStringLiteral("...")
        + fromCodePoints(name.constData() + name.size() - tail, tail);
}

}  // namespace display_names
