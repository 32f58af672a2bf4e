// The main window's preferences: the settings file (through the user's choices), the language switch
// with the relabelling of every widget, and the theme switch.
#include "core/log.h"
#include "core/user_choices.h"
#include "gui/window/batch_controller.h"
#include "gui/window/compression_choices.h"
#include "gui/window/file_options_panel.h"
#include "gui/window/header_bar.h"
#include "gui/window/main_window.h"
#include "gui/window/queue_estimate.h"
#include "gui/queue/queue_view.h"
#include "queue/queue_model.h"

#include <QCoreApplication>

#include <exception>

// Looked up on every call from the language in the user's choices, so after a switch the next call
// returns the new table.
texts::Table MainWindow::texts() const { return texts::table(m_userChoices->language()); }

void MainWindow::saveSettings() { m_userChoices->writeSettings(resourcePath(QStringLiteral("settings.json"))); }

void MainWindow::switchLanguage(const QString& languageName)
{
    const texts::Table t = texts();
    // The display name is found in the current table's language list and its position picks the
    // code; e.g. the name at position 1 gives the code at position 1. An unknown name or a missing
    // code leaves the language as it is.
    const int index = t.langList().indexOf(languageName);
    if (index < 0)
        return;
    const QString code = t.langCodeList().value(index);
    if (code.isEmpty())
        return;
    m_userChoices->setLanguage(code);  // the window follows (followLanguage)
}

void MainWindow::followLanguage()
{
    updateUiText();
    log(QStringLiteral("Language switched to ") + m_userChoices->language());
}

void MainWindow::updateUiText()
{
    const texts::Table t = texts();

    setWindowTitle(t.text(QStringLiteral("window_title")));
    m_header->retranslate();
    m_fileOptions->retranslate();  // the output folder's label among them
    m_batch->retranslate();
    m_choices->retranslate();  // the quality label among them
    m_estimate->refresh();
    requestEncoderDetection();
    m_queueView->retranslate();  // the queue's title back to "Queue"
}

void MainWindow::changeTheme(UserChoices::Theme theme)
{
    m_userChoices->setTheme(theme);
    // Set before the restyling, so themeApplied() is true even if a later step throws.
    m_themeApplied = true;
    const look::Mode mode = theme == UserChoices::Theme::Light ? look::Mode::Light : look::Mode::Dark;
    look::setMode(mode);

    const look::ColorPair fg = look::inTheme(look::Role::ThemeAccent, mode);
    const look::ColorPair hover = look::inTheme(look::Role::ThemeAccentHover, mode);
    const look::ColorPair border = look::inTheme(look::Role::ThemeAccentBorder, mode);
    // Failures while restyling or saving are logged, not passed on; the theme and mode are already
    // in force.
    try {
        m_fileOptions->setButtonColors(fg, hover, border);
        m_header->setButtonColors(fg, hover, border);
        m_batch->setStartBorder(border);
        saveSettings();
        update();
        // The posted paint and layout requests are delivered now, so the new colours show without
        // waiting for the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("Error changing theme: ") + QString::fromUtf8(e.what()));
    }
}
