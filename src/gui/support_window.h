#pragma once

#include "core/texts.h"
#include "gui/secondary_window.h"
#include "gui/step_timer.h"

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

    // How long a copy is confirmed on the button.
    static constexpr int kConfirmationMs = 1500;
    // Runs `step` once `ms` have passed, unless the button is gone by then. By default a single-shot
    // timer on the button; tests put their own here to run the steps in an order of their choosing.
    // An empty one restores the default.
    using Scheduler = step_timer::Scheduler;
    static void setScheduler(Scheduler scheduler);

    void send_mail();
    void copy_mail();

private:
    ThemedLabel* lbl_mail = nullptr;
    ThemedButton* btn_write = nullptr;
    ThemedButton* btn_copy = nullptr;

    texts::Table m_texts;
    QString m_email;
};
