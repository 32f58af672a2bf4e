// The output-size model: the bit rates it predicts by quality level, resolution limit and sound, and
// its totals. The estimator that runs it over the queue is tested in tests/test_stats_estimator.cpp;
// the queue title's words for the results are the window's (tests/gui/test_engine_texts.cpp).
#include "engine/probe.h"
#include "engine/size_estimate.h"

#include <gtest/gtest.h>

#include <vector>

TEST(SizeEstimate, Model)
{
    const ProbeRecord hd{1920, 1080, 60.0, 8000000.0};
    struct Case {
        const char* name;
        EstimateFile file;
        EstimateChoices choices;
        double bytes;
    };
    const std::vector<Case> cases{
        {"level 0 original with sound", {0, hd}, {SoundMode::Kept, 0, 0}, 34710000.0},
        {"720 limit", {0, hd}, {SoundMode::Kept, 0, 1280}, 23460000.0},
        {"720 limit, portrait", {0, {1080, 1920, 60.0, 8000000.0}}, {SoundMode::Kept, 0, 1280}, 23460000.0},
        {"capped by 0.9 of the source", {0, {1920, 1080, 60.0, 2000000.0}}, {SoundMode::Kept, 0, 0}, 14460000.0},
        {"audio only", {0, hd}, {SoundMode::AudioOnly, 3, 854}, 1575000.0},
        {"level 3, 480, muted", {0, hd}, {SoundMode::Mute, 3, 854}, 400000.0 * 480 / 1080 * 60 / 8},
        {"level outside 0..3", {0, hd}, {SoundMode::Mute, 9, 0}, 700000.0 * 60 / 8},
        {"no picture size: short side 1080", {0, {0, 0, 60.0, 8000000.0}}, {SoundMode::Kept, 0, 1280},
         23460000.0},
        {"never above the base", {0, {640, 360, 60.0, 8000000.0}}, {SoundMode::Mute, 1, 1920},
         1600000.0 * 60 / 8},
        {"no source bit rate", {0, {1920, 1080, 60.0, 0.0}}, {SoundMode::Mute, 2, 0}, 700000.0 * 60 / 8},
        {"no duration", {1000000, {1920, 1080, 0.0, 0.0}}, {SoundMode::Kept, 0, 0}, 800000.0},
        {"no duration, audio only", {1000000, {}}, {SoundMode::AudioOnly, 0, 0}, 800000.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const double bytes = predictedOutputBytes(c.file, c.choices);
        EXPECT_NEAR(bytes, c.bytes, 1e-6);
    }

    // Totals add source sizes and predictions; a file whose size is unknown counts 0 of source.
    const EstimateTotals totals =
        estimateTotals({{5000000, hd}, {0, hd}, {1000000, {}}}, {SoundMode::Kept, 0, 0});
    EXPECT_DOUBLE_EQ(totals.sourceBytes, 6000000.0);
    EXPECT_DOUBLE_EQ(totals.predictedBytes, 2 * 34710000.0 + 800000.0);
}
