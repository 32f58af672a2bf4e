#pragma once

#include "gui/dialogs/secondary_window.h"

#include <memory>

class DialogHost;

// The settings window: theme, interface language and encoder, the user agreement and a manual
// update check. It keeps no choice of its own: the language and the encoder are the user's choices,
// shown here by their names and written with the user's pick; a theme pick goes straight to the main
// window. Texts are those of the language current when it opens.
class SettingsWindow : public SecondaryWindow {
    Q_OBJECT
public:
    explicit SettingsWindow(std::shared_ptr<DialogHost> host);

private:
    void onThemeChange(const QString& value);
    void changeLangFromSettings(const QString& choice);

    std::shared_ptr<DialogHost> m_host;
    QString m_valDark;
};
