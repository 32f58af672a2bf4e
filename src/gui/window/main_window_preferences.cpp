// The main window's preferences: the settings file (through the user's choices), the language switch
// with the relabelling of every widget, and the theme switch.
#include "core/log.h"
#include "core/language_choice.h"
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

#include <cstdio>

texts::Table MainWindow::texts() const { return texts::table(m_userChoices->language()); }

void MainWindow::saveSettings() { m_userChoices->writeSettings(resourcePath(QStringLiteral("settings.json"))); }

void MainWindow::switchLanguage(const QString& languageName)
{
    const texts::Table t = texts();
    const int index = t.langList().indexOf(languageName);
    if (index < 0)
        return;
    const QString code = t.langCodeList().value(index);
    if (code.isEmpty())
        return;
    m_userChoices->setLanguage(code);  // the window follows (followLanguage)
}

void MainWindow::showChosenLanguage()
{
    const texts::Table t = texts();
    const int index = t.langCodeList().indexOf(m_userChoices->language());
    if (index >= 0 && index < t.langList().size())
        m_languageChoice->set(t.langList()[index]);
}

void MainWindow::followLanguage()
{
    showChosenLanguage();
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

void MainWindow::changeTheme(const QString& mode)
{
    m_userChoices->setTheme(mode);
    m_themeApplied = true;
    LookNotifier::setMode(look::modeFromName(mode));

    const bool light = mode == QLatin1String("Light");
    const look::ColorPair fg(light ? "#1F83A4" : "#2E7D32");
    const look::ColorPair hover(light ? "#1A666B" : "#1B5E20");
    const look::ColorPair border(light ? "#3BC4FF" : "#4CAF50");
    try {
        m_fileOptions->setButtonColors(fg, hover, border);
        m_header->setButtonColors(fg, hover, border);
        m_batch->setStartBorder(border);
        saveSettings();
        update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } catch (const std::exception& e) {
        std::printf("Error changing theme: %s\n", e.what());
        std::fflush(stdout);
    }
}
