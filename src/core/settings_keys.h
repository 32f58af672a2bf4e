#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>

// The preferences kept in settings.json: each key and its default, written once. The settings
// file, the window and the batch read them from here.
namespace settings_keys {

inline constexpr QStringView kLanguage = u"language";
inline constexpr QStringView kTheme = u"theme";
inline constexpr QStringView kEncoder = u"encoder";
inline constexpr QStringView kQualityIndex = u"quality_index";
inline constexpr QStringView kResolution = u"resolution";
inline constexpr QStringView kSuffix = u"suffix";
inline constexpr QStringView kIgnoredVersion = u"ignored_version";

inline constexpr QStringView kDefaultLanguage = u"EN";
inline constexpr QStringView kDefaultTheme = u"Dark";
inline constexpr QStringView kDefaultEncoder = u"H.264 (CPU)";
inline constexpr int kDefaultQualityIndex = 2;  // a level of core/quality.h
inline constexpr QStringView kDefaultResolution = u"Original";
inline constexpr QStringView kDefaultSuffix = u"_QUBLO";
// "ignored_version" when the file has no such member (null in the file means none).
inline constexpr QStringView kIgnoredVersionWhenMissing = u"1.0.0";

}  // namespace settings_keys

// The encoders by their FFmpeg names, written once: the detection offers them, the settings window
// shows them and settings.json keeps them by the names made from this table.
namespace encoder_names {

// A hardware encoder: FFmpeg's name, the brand shown before "(Hardware)" in the interface's language,
// and the words (lower case) of a display adapter's description that tell its vendor's card is there.
struct Hardware {
    const char* ffmpegName;
    const char* brand;
    std::array<const char*, 2> vendorWords;  // nullptr where the vendor has one word
};

// In the order they are offered: Intel, AMD, NVIDIA.
inline constexpr std::array<Hardware, 3> kHardware{{
    {"h264_qsv", "Intel QSV", {"intel", nullptr}},
    {"h264_amf", "AMD AMF", {"amd", "radeon"}},
    {"h264_nvenc", "NVIDIA NVENC", {"nvidia", nullptr}},
}};

// The software encoder, which every detection offers, shown as "CPU (Software)".
inline constexpr char kSoftware[] = "libx264";

}  // namespace encoder_names

// The resolution limit: the widest output picture, as a number (0 keeps the source's size). It
// becomes text only where it is shown or written to settings.json.
namespace resolution_limit {

struct Limit {
    int width;           // the limit itself
    int shortSide;      // the picture's short side at that limit (the size estimate's model)
    QStringView text;    // shown in the resolution choice and stored in settings.json
};

inline constexpr std::array<Limit, 3> kLimits{{
    {1920, 1080, u"1920x1080 (Full HD)"},
    {1280, 720, u"1280x720 (HD)"},
    {854, 480, u"854x480 (SD)"},
}};

// The limit of `width`, or null when `width` is not one of them (0 among others).
inline const Limit* find(int width)
{
    for (const Limit& l : kLimits)
        if (l.width == width)
            return &l;
    return nullptr;
}

// The text of `width`; 0 (or any width that is not one of the limits) gives `originalWord`, the
// current language's word for the unchanged size.
inline QString text(int width, const QString& originalWord)
{
    const Limit* l = find(width);
    return l ? l->text.toString() : originalWord;
}

// The limit that `shown` names by the width it holds, looked for widest first: a text that holds
// "1920" is the 1920 limit, and so on; any other text (the word for the unchanged size in any
// language, a size that is none of the limits such as "640x360") gives 0.
inline int fromText(QStringView shown)
{
    for (const Limit& l : kLimits)
        if (shown.contains(QString::number(l.width)))
            return l.width;
    return 0;
}

// Whether a text read from settings.json names a size ("x" or "SD" in it), which is shown and written
// back as it was, rather than the word for the unchanged size, which follows the language.
inline bool namesASize(QStringView saved)
{
    return saved.contains(u'x') || saved.contains(u"SD");
}

// The texts of the three limits, widest first.
inline QStringList texts()
{
    QStringList all;
    for (const Limit& l : kLimits)
        all << l.text.toString();
    return all;
}

// Whether `shown` is the text of one of the limits.
inline bool isOffered(QStringView shown) { return texts().contains(shown); }

// The short side of a picture at `width`, or 0 when `width` is not one of the limits.
inline int shortSide(int width)
{
    const Limit* l = find(width);
    return l ? l->shortSide : 0;
}

}  // namespace resolution_limit
