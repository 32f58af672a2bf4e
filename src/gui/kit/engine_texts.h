#pragma once

#include "core/texts.h"

#include <QString>

struct EstimateTotals;

// The words for what the engine reports as numbers and states: the queue title of a size estimate
// and the message for a refused suffix. (The shown names of encoders are made in core/user_choices.h,
// which settings.json needs too.)

// A byte count as a short text: "1.5 MB", "500.0 " (one decimal, units of 1024).
QString formatBytes(double size);

// The queue title's text for `count` files with these totals.
QString queueStatsText(int count, const EstimateTotals& totals, const texts::Table& T);

// The message shown and logged when a suffix is refused (before a start or before a file).
QString invalidSuffixMessage();
