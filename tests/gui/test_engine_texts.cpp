// The window's words for what the engine reports: sizes, the queue title of an estimate and the
// message for a refused suffix.
#include "engine/size_estimate.h"
#include "gui/kit/engine_texts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

TEST(EngineTexts, FormatBytes)
{
    const double tb = std::pow(1024.0, 4);
    const std::vector<std::pair<double, const char*>> cases{
        {0, "0.0 "},          {500, "500.0 "},         {1024, "1024.0 "},           {1025, "1.0 KB"},
        {1536000, "1.5 MB"},  {34710000, "33.1 MB"},   {1.25 * tb / 1024, "1.2 GB"},  // a tie rounds to even
        {tb * 1024, "1024.0 TB"}, {2 * tb * 1024, "2.0 "}, {1575000, "1.5 MB"},
        // Sizes the estimate predicts (tests/test_size_estimate.cpp, SizeEstimate.Model).
        {23460000, "22.4 MB"}, {14460000, "13.8 MB"}, {400000.0 * 480 / 1080 * 60 / 8, "1.3 MB"},
        {700000.0 * 60 / 8, "5.0 MB"}, {1600000.0 * 60 / 8, "11.4 MB"}, {800000, "781.2 KB"},
    };
    for (const auto& [size, text] : cases)
        EXPECT_EQ(formatBytes(size), QString::fromUtf8(text)) << size;
}

TEST(EngineTexts, QueueStatsText)
{
    const EstimateTotals totals{1536000, 34710000};
    EXPECT_EQ(queueStatsText(2, totals, texts::table(QStringLiteral("EN"))),
              QStringLiteral("Files: 2 | 1.5 MB ➝ ~ 33.1 MB"));
    EXPECT_EQ(queueStatsText(3, totals, texts::table(QStringLiteral("DE"))),
              QStringLiteral("Dateien: 3 | 1.5 MB ➝ ~ 33.1 MB"));
    // A table without the text shows its key.
    EXPECT_EQ(queueStatsText(2, totals, texts::Table()), QStringLiteral("queue_stats"));
}

TEST(EngineTexts, InvalidSuffixMessage)
{
    EXPECT_EQ(invalidSuffixMessage(),
              QStringLiteral("The file name suffix must not contain \"/\", \"\\\", line breaks or other control "
                             "characters, and must be short enough to fit in a file name. Please change the suffix."));
}
