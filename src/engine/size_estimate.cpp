/*
 * Predicts an encode's output as bit rate × duration / 8 bytes, with the bit rate chosen from the
 * quality level, the resolution limit and the sound mode. It sums those predictions alongside the
 * source sizes.
 */
#include "engine/size_estimate.h"

#include "core/quality.h"
#include "core/settings_keys.h"

#include <algorithm>

namespace {

constexpr double kAacBitrate = 128000.0;
constexpr double kMp3Bitrate = 210000.0;
constexpr double kNoDurationRatio = 0.8;
constexpr double kAssumedShortSide = 1080.0;
constexpr double kSourceShare = 0.9;

double baseVideoBitrate(int level)
{
    const quality::Level* known = quality::find(level);
    // An unknown level falls back to the default quality's bit rate.
    return (known ? *known : quality::kLevels[settings_keys::kDefaultQualityIndex]).videoBitrate;
}

}  // namespace

double predictedOutputBytes(const EstimateFile& file, const EstimateChoices& choices)
{
    const ProbeRecord& r = file.record;
    // With no duration, the output is guessed at 80% of the source's size.
    if (r.duration <= 0.0)
        return file.sourceBytes * kNoDurationRatio;

    double bitrate = kMp3Bitrate;
    if (choices.sound != SoundMode::AudioOnly) {  // a picture, which the limit applies to
        const double shortSide = r.width > 0 && r.height > 0 ? std::min(r.width, r.height) : kAssumedShortSide;
        const int limitSide = resolution_limit::shortSide(choices.resLimit);
        const double target = limitSide > 0 ? double(limitSide) : shortSide;

        const double base = baseVideoBitrate(choices.qualityLevel);
        // Scaled only when the limit is below the source: a 720 limit on a 1080 source gives base
        // × 720 / 1080, two thirds. An unknown size is taken as 1080.
        double video = target < shortSide ? base * target / shortSide : base;
        if (r.bitrate > 0.0)
            video = std::min(video, r.bitrate * kSourceShare);
        bitrate = choices.sound == SoundMode::Mute ? video : video + kAacBitrate;
    }
    return bitrate * r.duration / 8.0;
}

EstimateTotals estimateTotals(const QList<EstimateFile>& files, const EstimateChoices& choices)
{
    EstimateTotals totals;
    for (const EstimateFile& file : files) {
        totals.sourceBytes += file.sourceBytes;
        totals.predictedBytes += predictedOutputBytes(file, choices);
    }
    return totals;
}
