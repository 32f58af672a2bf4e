#pragma once

#include "core/texts.h"
#include "gui/look.h"
#include "gui/widgets.h"

#include <functional>
#include <optional>

// The window's left column: the buttons that fill the queue (a file, a folder), the output group
// (the file-name suffix, the output-folder button and the label that names the folder) and the two
// sound choices, which exclude each other. It tells what was asked for and answers what is chosen;
// the window wires the rest.
class FileOptionsPanel : public ThemedFrame {
    Q_OBJECT
public:
    // Starts with the saved suffix; `texts` gives the current language's texts.
    FileOptionsPanel(const QString& suffix, std::function<texts::Table()> texts, QWidget* parent);

    // ---- the choices ------------------------------------------------------------------------
    QString suffix() const;
    // The last text of the suffix entry that a batch would accept (the saved one to begin with): what
    // the settings keep when the entry holds one that a batch would refuse.
    QString last_valid_suffix() const { return m_lastValidSuffix; }
    bool is_mute() const;
    bool is_audio_only() const;

    // The output folder's label in the current language: the chosen folder in green, or "beside
    // each source" in grey.
    void show_output_folder(const std::optional<QString>& folder);

    // The controls a running batch locks (the suffix and "audio only" stay as they are).
    void set_inputs_enabled(bool enabled);

    // Every text in the current language but the output folder's label (the window shows the
    // folder again).
    void retranslate();
    // The three blue buttons' colours for the current theme.
    void set_button_colors(const look::ColorPair& fg, const look::ColorPair& hover, const look::ColorPair& border);

signals:
    void fileRequested();
    void folderRequested();
    void outputFolderRequested();
    // One of the sound choices changed (the other one is already cleared where they clash).
    void soundChoiceChanged();

private:
    void show_suffix_menu(const QPoint& globalPos);

    std::function<texts::Table()> m_texts;
    ThemedButton* m_file = nullptr;
    ThemedButton* m_folder = nullptr;
    ThemedLabel* m_suffixLabel = nullptr;
    ThemedEntry* m_suffix = nullptr;
    ThemedButton* m_selectOutput = nullptr;
    ThemedLabel* m_outputLabel = nullptr;
    ThemedCheckBox* m_mute = nullptr;
    ThemedCheckBox* m_onlyAudio = nullptr;
    QString m_lastValidSuffix;
    // While one sound box unticks the other, the other's change is part of this one's.
    bool m_settlingSoundBoxes = false;
};
