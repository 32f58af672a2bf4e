#pragma once

#include "gui/dialogs/secondary_window.h"

#include <memory>

class DialogHost;
class TextBox;
class ThemedButton;

// The user agreement of the current interface language in a read-only box, under a heading and
// above an OK button. Saves nothing; each request opens a new window.
class AgreementWindow : public SecondaryWindow {
    Q_OBJECT
public:
    explicit AgreementWindow(const DialogHost& host);

private:
    TextBox* textbox = nullptr;
    ThemedButton* btnOk = nullptr;
};
