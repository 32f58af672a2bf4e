#pragma once

#include "core/texts.h"
#include "gui/kit/look.h"

#include <QWidget>

#include <functional>

class ThemedButton;
class ThemedFrame;
class ThemedLabel;

// The window's header: the logo, the program's name and its line, and the settings, support and
// website buttons, over a separator line along its bottom edge. It tells which button was pressed;
// the window decides what follows.
class HeaderBar : public QWidget {
    Q_OBJECT
public:
    // `logoPath` is the logo picture; a header whose logo cannot be read goes without it. `texts`
    // gives the current language's texts.
    HeaderBar(const QString& logoPath, std::function<texts::Table()> texts, QWidget* parent);

    // Every text in the current language.
    void retranslate();
    // The three buttons' colours for the current theme.
    void setButtonColors(const look::ColorPair& fg, const look::ColorPair& hover, const look::ColorPair& border);

signals:
    void settingsRequested();
    void supportRequested();
    void websiteRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    std::function<texts::Table()> m_texts;
    ThemedLabel* m_tagline = nullptr;
    ThemedButton* m_settings = nullptr;
    ThemedButton* m_support = nullptr;
    ThemedButton* m_web = nullptr;
    ThemedFrame* m_line = nullptr;
};
