#pragma once

#include <QList>
#include <QString>

#include <optional>

// What a finished output holds, read from its own headers without FFmpeg: for MP4, MOV, M4A and M4V
// files the tracks of the index ('moov'), for MP3 files the one sound track of the frames. The reader
// trusts nothing of the file: every size is checked against the box or file that holds it, and no
// count read from the file decides how much memory is taken.

// How many of a track's last frames lastFrames covers.
inline constexpr int kLastFrames = 4;

struct MediaTrack {
    enum class Kind { Video, Audio, Other };  // Other: chapters, subtitles, timecode, data
    Kind kind = Kind::Other;
    double duration = 0.0;  // seconds as played: the edit list applied where there is one
    // Seconds that its last kLastFrames frames (or all, when it has fewer) last; 0 where the file does
    // not say (an MP4 whose samples are all in fragments).
    double lastFrames = 0.0;
};

struct MediaIndex {
    QList<MediaTrack> tracks;
    bool hasVideo() const;
    bool hasAudio() const;
    // How long it plays: its longest picture or sound track's duration, 0 without one. Chapter, text,
    // data and timecode tracks may run past the media and do not count.
    double duration() const;
    // The longest lastFrames of its picture and sound tracks.
    double lastFrames() const;
};

// Reads the output at `path`, its kind chosen by the extension (mp4, mov, m4a, m4v; mp3). None when
// the file is missing, empty, cut short, damaged or of another kind; `fault` (when given) then says
// why in a short English phrase, such as "the output is cut short (a box runs past its end)".
std::optional<MediaIndex> readMediaIndex(const QString& path, QString* fault = nullptr);
