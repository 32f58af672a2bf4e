#pragma once

#include <QStringView>

#include <algorithm>
#include <array>

// The quality levels, 0 (best picture) to 3 (smallest file), and everything a level sets, written
// once: the encode command takes the rate-control value of its encoder family, the size estimate
// the video bit rate, the window the text key of the slider's label; the settings file and the
// slider take the number of levels.
namespace quality {

struct Level {
    QStringView name;       // the level's name in the program's own table (never shown)
    int nvenc;              // "-cq"
    int x264;               // "-crf"
    int amf;                // "-qp_i"
    int qsv;                // "-global_quality"
    double videoBitrate;   // the size estimate's video bit rate in bit/s, before a resolution limit
    QStringView labelKey;  // the text of the slider's label
};

inline constexpr std::array<Level, 4> kLevels{{
    {u"Максимальное качество", 20, 18, 20, 20, 4500000.0, u"qual_0"},
    {u"Высокое качество", 27, 24, 27, 27, 1600000.0, u"qual_1"},
    {u"Баланс (Рекомендуется)", 34, 30, 34, 34, 700000.0, u"qual_2"},
    {u"Минимальный размер", 40, 38, 40, 40, 400000.0, u"qual_3"},
}};

// The number of levels; the highest one is kCount - 1.
inline constexpr int kCount = int(kLevels.size());

// The level `index`, or null when there is no such level.
inline const Level* find(int index) { return index >= 0 && index < kCount ? &kLevels[index] : nullptr; }

// The level `index`; an index outside is taken as the nearest level.
inline const Level& nearest(int index) { return kLevels[std::clamp(index, 0, kCount - 1)]; }

}  // namespace quality
