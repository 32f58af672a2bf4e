/*
 * Reads and orders dotted version numbers such as "2.10.1". parse cuts the text at each "." and
 * parsePart reads every piece as a signed decimal of any length, kept as a digit string. compare
 * then orders two part lists from the left, and isNewer applies compare to two texts.
 */
#include "core/version.h"

namespace version {

namespace {

// Trims blanks, takes one optional sign, and then requires digits only. Leading zeros are dropped
// but the last digit is kept, so " +007 " gives "7" and "000" gives "0". "-0" becomes a plain
// zero, so it equals "0". An empty text or a lone sign gives nothing.
std::optional<Part> parsePart(const QString& raw)
{
    const QString text = raw.trimmed();
    qsizetype i = 0;
    Part part;
    if (i < text.size() && (text[i] == QLatin1Char('+') || text[i] == QLatin1Char('-'))) {
        part.negative = text[i] == QLatin1Char('-');
        ++i;
    }
    if (i == text.size())
        return std::nullopt;
    for (qsizetype j = i; j < text.size(); ++j)
        if (text[j] < QLatin1Char('0') || text[j] > QLatin1Char('9'))
            return std::nullopt;
    while (i < text.size() - 1 && text[i] == QLatin1Char('0'))
        ++i;
    part.digits = text.mid(i);
    if (part.digits == QLatin1String("0"))
        part.negative = false;
    return part;
}

int compareMagnitude(const QString& a, const QString& b)
{
    // With no leading zeros, the longer digit string is the larger number ("10" > "9"). At equal
    // length, text order is numeric order.
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    return a.compare(b);  // same length, ASCII digits only
}

int comparePart(const Part& a, const Part& b)
{
    if (a.negative != b.negative)
        return a.negative ? -1 : 1;
    const int magnitude = compareMagnitude(a.digits, b.digits);
    // Between two negatives the larger magnitude is the smaller number: -10 < -3.
    return a.negative ? -magnitude : magnitude;
}

}  // namespace

std::optional<QList<Part>> parse(const QString& text)
{
    QList<Part> parts;
    // split keeps empty pieces, so "1..4" and "" each give an empty part, which parsePart refuses.
    for (const QString& raw : text.split(QLatin1Char('.'))) {
        const std::optional<Part> part = parsePart(raw);
        if (!part)
            return std::nullopt;
        parts.append(*part);
    }
    return parts;
}

int compare(const QList<Part>& a, const QList<Part>& b)
{
    // The result is normalised to -1, 0 or 1, whatever QString::compare returned.
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const int c = comparePart(a[i], b[i]);
        if (c != 0)
            return c < 0 ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

std::optional<bool> isNewer(const QString& candidate, const QString& current)
{
    const auto a = parse(candidate);
    const auto b = parse(current);
    if (!a || !b)
        return std::nullopt;
    return compare(*a, *b) > 0;
}

}  // namespace version
