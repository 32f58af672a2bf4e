#pragma once

#include "gui/dialogs/secondary_window.h"

#include <memory>

class DialogHost;
class TextBox;
class ThemedButton;
class ThemedLabel;

// The new-version dialog: the version found by the update check and its changelog, with two
// answers. Download opens the download page in the browser (only an http or https address with a
// host) and closes; Later, like closing the window by its title bar, declines the version and saves
// the settings. Everything from the feed is shown as plain text; the title is held to two lines of the
// window's width, so that no version can push the buttons out of the fixed-size window.
class UpdateDialog : public SecondaryWindow {
    Q_OBJECT
public:
    UpdateDialog(std::shared_ptr<DialogHost> host, const QString& newVersion, const QString& url,
                 const QString& changelog);

    void openUrl();
    void ignoreThisVersion();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    ThemedLabel* lblTitle = nullptr;
    ThemedLabel* lblWhatsNew = nullptr;  // null without a changelog
    TextBox* changeBox = nullptr;         // null without a changelog
    ThemedButton* btnGet = nullptr;
    ThemedButton* btnLater = nullptr;

    std::shared_ptr<DialogHost> m_host;
    QString m_newVersion;
    QString m_url;
    bool m_answered = false;
};
