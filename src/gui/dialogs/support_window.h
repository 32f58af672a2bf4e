#pragma once

#include "core/texts.h"
#include "gui/dialogs/secondary_window.h"

class DialogHost;
class ThemedButton;
class ThemedLabel;

// The support address with two actions: write an e-mail (a mailto: link handed to the mail
// program, then the window closes) and copy it to the clipboard (confirmed on the button for
// 1500 ms). Saves nothing; each request opens a new window.
class SupportWindow : public SecondaryWindow {
    Q_OBJECT
public:
    SupportWindow(const DialogHost& host, const QString& email);

    // How long a copy is confirmed on the button (on Clock::current()).
    static constexpr int kConfirmationMs = 1500;

    void sendMail();
    void copyMail();

private:
    ThemedLabel* lblMail = nullptr;
    ThemedButton* btnWrite = nullptr;
    ThemedButton* btnCopy = nullptr;

    texts::Table m_texts;
    QString m_email;
};
