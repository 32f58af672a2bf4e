#pragma once

#include "core/user_choices.h"  // EstimateChoices
#include "engine/probe.h"

#include <QList>

// The model of an output's size: what a file's encode is predicted to write, by its probe record and
// the user's choices. Pure logic; engine/stats_estimator.h runs it over the queue in the background.

struct EstimateTotals {
    double sourceBytes = 0.0;
    double predictedBytes = 0.0;
};

// One queued file as the model sees it: its size now (0 when unreadable) and its probe record.
struct EstimateFile {
    double sourceBytes = 0.0;
    ProbeRecord record;
};

// The predicted output size of one file, in bytes.
double predictedOutputBytes(const EstimateFile& file, const EstimateChoices& choices);

// Totals over the files.
EstimateTotals estimateTotals(const QList<EstimateFile>& files, const EstimateChoices& choices);
