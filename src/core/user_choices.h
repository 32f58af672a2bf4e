#pragma once

#include "core/settings_keys.h"

#include <QObject>
#include <QString>

#include <optional>

namespace texts {
class Table;
}

// ---- the suffix rule -------------------------------------------------------------------------

// The longest suffix, in bytes of a name on this system (UTF-8 bytes; UTF-16 units on Windows): room is
// left for the extension, a " (2)" and at least a few characters of the source's name.
inline constexpr int kMaxSuffixLength = 200;

// The longest name a file may have on this system: 255 bytes of UTF-8 on Linux, 255 UTF-16 units on
// Windows.
inline constexpr int kMaxFileNameLength = 255;

// The length of a file name as the file system counts it (see kMaxFileNameLength).
int fileNameLength(const QString& name);

// False for a suffix that cannot be part of a file name: one that holds a path separator ("/" or "\")
// or a control character (a NUL, a line break, a tab, ...), or is longer than kMaxSuffixLength. The one
// rule for the suffix: the entry, the settings file, the batch and the encode command all ask it.
bool suffixIsValid(const QString& suffix);

// ---- the encoder's shown name ----------------------------------------------------------------

// The encoder is held by its FFmpeg name (libx264, h264_nvenc, ...). The name shown for it is made
// only where it is shown (the settings window's list) and where settings.json keeps it.

// The name shown for the FFmpeg encoder `ffmpegName` in the language of `t`: "Intel QSV (Hardware)",
// "AMD AMF (Hardware)", "NVIDIA NVENC (Hardware)", and "CPU (Software)" for any other name.
QString encoderLabel(const QString& ffmpegName, const texts::Table& t);

// The FFmpeg encoder that `label` names in any of the interface languages, or a null string when it
// names none (the old default "H.264 (CPU)", a text edited by hand).
QString encoderNamedBy(const QString& label);

// ---- the sound mode --------------------------------------------------------------------------

// What an output keeps of the sound, one choice of three: the sound kept beside the picture, the
// picture without sound (mute), or the sound alone (an MP3). A sound-only output has no picture, so
// the resolution limit does not apply to it.
enum class SoundMode { Kept, Mute, AudioOnly };

// ---- what the batch and the estimate read ----------------------------------------------------

// The user's choices that a file's encode reads just before it starts.
struct FileChoices {
    QString suffix;                      // as entered; empty gives the default suffix
    std::optional<QString> outputPath;  // the chosen output folder, or none: beside the source
    SoundMode sound = SoundMode::Kept;
    int resChoice = 0;                  // the resolution limit (widest output), 0: the source's size
};

// The choices an estimate is made for, read on the UI thread.
struct EstimateChoices {
    SoundMode sound = SoundMode::Kept;
    // A level of core/quality.h; one outside is estimated as the default level.
    int qualityLevel = settings_keys::kDefaultQualityIndex;
    int resLimit = 0;  // the resolution limit (see resolution_limit), 0 for none
};

// ---- the model -------------------------------------------------------------------------------

// The user's choices as they stand now: the file-name suffix, the sound mode, the quality level, the
// resolution limit, the encoder, the theme, the language and the update the user declined. It holds
// no widget: the window's areas show it and write the user's changes into it, the batch and the size
// estimate read it, and settings.json is read into it and written from it here. Every setter that
// changes a value emits changed() once; one that would store the value already held does nothing.
// UI thread only.
class UserChoices : public QObject {
    Q_OBJECT
public:
    enum class Field { Suffix, Sound, Quality, Resolution, Encoder, Theme, Language, IgnoredVersion };
    Q_ENUM(Field)

    // The two themes, kept in settings.json as "Dark" and "Light".
    enum class Theme { Dark, Light };
    Q_ENUM(Theme)

    explicit UserChoices(QObject* parent = nullptr);

    // The suffix as entered. Its last text that a batch would accept (the saved one to begin with) is
    // what the settings keep when the suffix now is one that a batch would refuse.
    QString suffix() const { return m_suffix; }
    void setSuffix(const QString& suffix);

    SoundMode sound() const { return m_sound; }
    void setSound(SoundMode sound);

    // A level of core/quality.h, 0 to 3.
    int qualityLevel() const { return m_qualityLevel; }
    void setQualityLevel(int level);

    // The widest output picture (see resolution_limit), 0 for the source's size.
    int resolutionLimit() const { return m_resolutionLimit; }
    // A size that settings.json held and that is none of the limits offered ("640x360"), as it was
    // written, or an empty text. It is shown and saved as it is, and limits the picture by the width
    // it holds (resolution_limit::fromText), until a limit is chosen.
    QString savedSize() const { return m_savedSize; }
    // Chooses the limit `limit` (a saved size no longer counts).
    void setResolutionLimit(int limit);

    // The chosen encoder's FFmpeg name (libx264, h264_nvenc, ...), or an empty text while none is
    // chosen: the saved name named no encoder, and the detection's refill then chooses the first
    // encoder it offers.
    QString encoder() const { return m_encoder; }
    void setEncoder(const QString& ffmpegName);

    // The theme in force (the dark one until the window applies another).
    Theme theme() const { return m_theme; }
    void setTheme(Theme theme);

    // The interface language's code ("EN", "DE", ...).
    QString language() const { return m_language; }
    void setLanguage(const QString& code);

    // The newer version the user declined, or none.
    std::optional<QString> ignoredVersion() const { return m_ignoredVersion; }
    void setIgnoredVersion(const std::optional<QString>& version);

    // What a file's encode reads (the output folder is the queue's, given here), and what the size
    // estimate reads.
    FileChoices fileChoices(const std::optional<QString>& outputFolder = std::nullopt) const;
    EstimateChoices estimateChoices() const;

    // ---- settings.json --------------------------------------------------------------------------
    // Reads the file at `path` into the choices. The language is `startupLang`'s when the file is
    // missing or unreadable (which the standard output says); a saved suffix that a batch would refuse
    // gives the default one (the log says so). The theme is not put in force here: it is returned,
    // for the window to apply.
    // A saved theme that is neither "Dark" nor "Light" (another spelling, a text edited by hand)
    // gives the dark one, the default (the log says so).
    Theme readSettings(const QString& path, const QString& startupLang);
    // Writes the choices to the file at `path`, the suffix as its last valid text, the theme as the
    // one in force and the encoder by its name in the language in force (a saved name that named no
    // encoder is written back as it was until an encoder is chosen); the log says where it went or why
    // it could not. Returns false on failure.
    bool writeSettings(const QString& path) const;

signals:
    void changed(UserChoices::Field field);

private:
    // Stores the limit and the saved size that names it (empty: none) and tells, unless both are held.
    void setResolution(int limit, const QString& savedSize);

    QString m_suffix = settings_keys::kDefaultSuffix.toString();
    QString m_lastValidSuffix = m_suffix;
    SoundMode m_sound = SoundMode::Kept;
    int m_qualityLevel = settings_keys::kDefaultQualityIndex;
    int m_resolutionLimit = 0;
    QString m_savedSize;
    QString m_encoder;  // the default's saved name names no encoder
    QString m_unnamedEncoder = settings_keys::kDefaultEncoder.toString();  // written while none is chosen
    Theme m_theme = Theme::Dark;
    QString m_language = settings_keys::kDefaultLanguage.toString();
    std::optional<QString> m_ignoredVersion;
};
