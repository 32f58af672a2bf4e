#pragma once

#include "core/texts.h"
#include "gui/kit/look.h"
#include "gui/kit/widgets.h"

#include <functional>

class QueueModel;
class UserChoices;

// The window's left column: the buttons that fill the queue (a file, a folder), the output group
// (the file-name suffix, the output-folder button and the label that names the folder) and the two
// sound choices, which exclude each other. The suffix and the sound boxes show the user's choices and
// write the user's changes into them; the label follows the queue's output folder. It tells which
// button was pressed; the window wires the rest.
class FileOptionsPanel : public ThemedFrame {
    Q_OBJECT
public:
    // Shows `choices` and follows them; `texts` gives the current language's texts.
    FileOptionsPanel(UserChoices& choices, const QueueModel& queue, std::function<texts::Table()> texts, QWidget* parent);

    // The controls a running batch locks (the suffix and "audio only" stay as they are).
    void setInputsEnabled(bool enabled);

    // Every text in the current language.
    void retranslate();
    // The three blue buttons' colours for the current theme.
    void setButtonColors(const look::ColorPair& fg, const look::ColorPair& hover, const look::ColorPair& border);

signals:
    void fileRequested();
    void folderRequested();
    void outputFolderRequested();

private:
    void showSuffixMenu(const QPoint& globalPos);
    // The sound boxes as the choices say.
    void showSound();
    // The output folder's label in the current language: the chosen folder in green, or "beside
    // each source" in grey.
    void showOutputFolder();

    UserChoices& m_choices;
    const QueueModel& m_queue;
    std::function<texts::Table()> m_texts;
    ThemedButton* m_file = nullptr;
    ThemedButton* m_folder = nullptr;
    ThemedLabel* m_suffixLabel = nullptr;
    ThemedEntry* m_suffix = nullptr;
    ThemedButton* m_selectOutput = nullptr;
    ThemedLabel* m_outputLabel = nullptr;
    ThemedCheckBox* m_mute = nullptr;
    ThemedCheckBox* m_onlyAudio = nullptr;
    // While one sound box unticks the other, the other's change is part of this one's.
    bool m_settlingSoundBoxes = false;
};
