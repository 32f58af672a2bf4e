#pragma once

#include "core/texts.h"
#include "core/user_choices.h"

#include <QString>
#include <QStringList>

class QWidget;

// What the secondary windows (settings, user agreement, support, new version) need of the main
// window. The main window provides it (gui/window/main_window_dialogs.cpp); the windows never reach into its widgets.
// UI thread only.
class DialogHost {
public:
    virtual ~DialogHost() = default;

    // The main window: every secondary window's parent, and the point they are centred on.
    virtual QWidget* mainWindow() const = 0;
    // The current language's texts.
    virtual texts::Table texts() const = 0;
    // logo.ico beside the program.
    virtual QString iconPath() const = 0;

    // The interface languages by their shown names, and the one in force.
    virtual QStringList languageItems() const = 0;
    virtual QString languageChoice() const = 0;
    // Makes the language with this shown name the interface language (relabelling the main window).
    virtual void switchLanguage(const QString& name) = 0;

    // The encoders offered and the one chosen (empty while none is), by their shown names in the
    // current language; setEncoderChoice chooses the encoder shown as `label` and runs nothing else.
    virtual QStringList encoderItems() const = 0;
    virtual QString encoderChoice() const = 0;
    virtual void setEncoderChoice(const QString& label) = 0;

    // Applies the theme and writes the settings file.
    virtual void changeTheme(UserChoices::Theme theme) = 0;
    // Starts an update check and returns at once.
    virtual void checkForUpdates(bool manual) = 0;
    // Opens (or focuses) the settings window; opens a user-agreement window.
    virtual void openSettings() = 0;
    virtual void showAgreement() = 0;
    // Remembers `version` as declined and writes the settings file.
    virtual void declineVersion(const QString& version) = 0;
};
