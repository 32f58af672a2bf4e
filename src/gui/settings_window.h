#pragma once

#include "gui/secondary_window.h"

#include <memory>

class ChoiceBox;
class DialogHost;
class SegmentedButton;
class ThemedButton;
class ThemedFrame;
class ThemedLabel;

// The settings window: theme, interface language and encoder, the user agreement and a manual
// update check. It keeps no choice of its own: the language and the encoder are the main window's
// holders, shown here and written with the user's pick; a theme pick goes straight to the main
// window. Texts are those of the language current when it opens.
class SettingsWindow : public SecondaryWindow {
    Q_OBJECT
public:
    explicit SettingsWindow(std::shared_ptr<DialogHost> host);

private:
    ThemedFrame* frame_theme = nullptr;
    SegmentedButton* seg_theme = nullptr;
    ThemedFrame* frame_lang = nullptr;
    ChoiceBox* combo_lang_settings = nullptr;
    ThemedFrame* frame_codec = nullptr;
    ChoiceBox* combo_codec_settings = nullptr;
    ThemedLabel* ua_link = nullptr;
    ThemedFrame* frame_upd = nullptr;
    ThemedButton* btn_check = nullptr;

    void on_theme_change(const QString& value);
    void change_lang_from_settings(const QString& choice);

    std::shared_ptr<DialogHost> m_host;
    QString m_valDark;
};
