#pragma once

#include "core/texts.h"

#include <QString>

struct EstimateTotals;

// The words for what the engine reports as numbers, states and names: the queue title of a size
// estimate, the shown names of encoders, the message for a refused suffix.

// A byte count as a short text: "1.5 MB", "500.0 " (one decimal, units of 1024).
QString formatBytes(double size);

// The queue title's text for `count` files with these totals.
QString queueStatsText(int count, const EstimateTotals& totals, const texts::Table& T);

// The shown name of the FFmpeg encoder `id` (h264_qsv, h264_amf, h264_nvenc; any other is the
// software encoder) in the language of `T`.
QString encoderDisplayName(const QString& id, const texts::Table& T);

// The message shown and logged when a suffix is refused (before a start or before a file).
QString invalidSuffixMessage();
