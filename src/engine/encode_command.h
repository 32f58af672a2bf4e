#pragma once

#include <QHash>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <array>
#include <functional>
#include <optional>

// One quality level: its name and the rate-control value of each encoder family.
struct QualityLevel {
    QStringView name;
    int nvenc;  // "-cq"
    int x264;   // "-crf"
    int amf;    // "-qp_i"
    int qsv;    // "-global_quality"
};

// The four quality levels, 0 (best picture) to 3 (smallest file).
inline constexpr std::array<QualityLevel, 4> QUALITY_MAP{{
    {u"Максимальное качество", 20, 18, 20, 20},
    {u"Высокое качество", 27, 24, 27, 27},
    {u"Баланс (Рекомендуется)", 34, 30, 34, 34},
    {u"Минимальный размер", 40, 38, 40, 40},
}};

// The encoder and its rate-control arguments, fixed for a whole batch.
struct EncoderArguments {
    QString codec_name;
    QString v_flag;
    int v_val = 0;
    QStringList preset_cmd;
};

// The arguments for the encoder shown as `displayName` (looked up in `encoder_map`; libx264 when it is
// not there) at `quality_index` (0 to 3; a value outside is taken as the nearest level).
EncoderArguments encoder_arguments(const QString& displayName, int quality_index,
                                   const QHash<QString, QString>& encoder_map);

// What one file's encode needs to know.
struct EncodeRequest {
    QString ffmpeg_path;
    QString input_path;
    EncoderArguments encoder;
    QString suffix;                      // as entered; empty gives the default suffix
    std::optional<QString> output_path;  // the chosen output folder, or none: beside the source
    bool is_audio_only = false;
    int res_choice = 0;                  // the resolution limit (widest output), 0: the source's size
    bool is_mute = false;
    // Optional: paths that the output must not take (other queued files, earlier outputs of the same
    // batch). The source itself is never taken, whether or not this is set.
    std::function<bool(const QString&)> output_taken;
};

struct EncodeCommand {
    QStringList command;  // command[0] is the executable
    QString output_file;
};

// The FFmpeg arguments and the output path of one file. Paths in the command are absolute. The output's
// name fits the file system's limit for a name (its stem is shortened where needed), and a name at
// which something other than a file stands (a folder) counts as taken.
// Throws std::invalid_argument (with a message for the user) for a suffix that suffix_is_valid refuses.
EncodeCommand build_encode_command(const EncodeRequest& request);

// The video filter ("-vf") of every video output under `limit` (0: no limit): even sides never above
// the source's or the limit, 8-bit 4:2:0 pixels.
QString video_filter(int limit);

// The longest suffix, in bytes of a name on this system (UTF-8 bytes; UTF-16 units on Windows): room is
// left for the extension, a " (2)" and at least a few characters of the source's name.
inline constexpr int kMaxSuffixLength = 200;

// False for a suffix that cannot be part of a file name: one that holds a path separator ("/" or "\")
// or a control character (a NUL, a line break, a tab, ...), or is longer than kMaxSuffixLength.
bool suffix_is_valid(const QString& suffix);

// The message shown when a suffix is refused.
QString invalid_suffix_message();

// The longest name a file may have on this system: 255 bytes of UTF-8 on Linux, 255 UTF-16 units on
// Windows.
inline constexpr int kMaxFileNameLength = 255;

// The length of a file name as the file system counts it (see kMaxFileNameLength).
int file_name_length(const QString& name);

// `stem` shortened, one whole character at a time from its end, until `stem + tail` fits
// kMaxFileNameLength; unchanged when it fits already.
QString fit_stem(QString stem, const QString& tail);

// The first of candidate, "stem (2).ext", "stem (3).ext", ... for which isTaken is false; each name's
// stem is shortened where the name would not fit the file system's limit.
QString distinct_output_path(const QString& candidate, const std::function<bool(const QString&)>& isTaken);

// Whether two paths name the same file (absolute and resolved where they exist), hard links included.
bool same_file_path(const QString& a, const QString& b);

// What two names of one place share: the path resolved as far as it exists, letter case folded
// where the file system ignores it.
QString resolved_path_key(const QString& path);

// The device and file number of an existing file (hard links share them), where the system has them.
std::optional<QPair<quint64, quint64>> file_identity(const QString& path);
