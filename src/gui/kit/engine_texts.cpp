/*
 * Turns what the engine reports into shown text: byte counts in units of 1024 with one decimal,
 * the queue title filled from an estimate's totals through the "queue_stats" template, and the
 * fixed message for a refused suffix.
 */
#include "gui/kit/engine_texts.h"

#include "engine/size_estimate.h"

#include <charconv>
#include <cmath>

QString formatBytes(double size)
{
    static const char* const labels[] = {"", "KB", "MB", "GB", "TB"};
    int power = 0;
    // The loop divides only while the size is above 1024, so exactly 1024 shows as "1024.0 " with
    // no unit, and 1536 shows as "1.5 KB". A non-finite size is never divided. Past TB the unit is
    // left empty.
    while (size > 1024.0 && std::isfinite(size)) {
        size /= 1024.0;
        ++power;
    }
    char buffer[32];
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, size, std::chars_format::fixed, 1).ptr;
    return QString::fromLatin1(buffer, qsizetype(end - buffer)) + QLatin1Char(' ')
        + QLatin1String(power < 5 ? labels[power] : "");
}

QString queueStatsText(int count, const EstimateTotals& totals, const texts::Table& T)
{
    return T.format("queue_stats",
                    {{"count", QString::number(count)},
                     {"size_src", formatBytes(totals.sourceBytes)},
                     {"size_dst", formatBytes(totals.predictedBytes)}});
}

QString invalidSuffixMessage()
{
    return QStringLiteral("The file name suffix must not contain \"/\", \"\\\", line breaks or other control "
                          "characters, and must be short enough to fit in a file name. Please change the suffix.");
}
