// The main window's preferences: the settings file, the language switch with the relabelling of
// every widget, and the theme switch.
#include "core/log.h"
#include "core/language_choice.h"
#include "core/settings_file.h"
#include "core/settings_keys.h"
#include "engine/encode_command.h"
#include "engine/encoders.h"
#include "gui/batch_controller.h"
#include "gui/compression_choices.h"
#include "gui/file_options_panel.h"
#include "gui/header_bar.h"
#include "gui/main_window.h"
#include "gui/queue_view.h"
#include "queue/queue_model.h"

#include <QCoreApplication>

#include <cstdio>

void MainWindow::load_settings(const QString& startupLang)
{
    // The startup language seeds the defaults that read() falls back to.
    current_lang = settings_file::defaultLanguage(startupLang);
    settings_file::Values defaults;
    defaults.language = current_lang;
    defaults.ignored_version = ignored_version;
    const settings_file::ReadResult r = settings_file::read(resource_path(QStringLiteral("settings.json")), defaults);
    if (!r.error.isEmpty()) {
        std::printf("Error loading settings: %s\n", r.error.toUtf8().constData());
        std::fflush(stdout);
    }
    // Without a readable file the values are the defaults.
    const settings_file::Values& v = r.found && r.error.isEmpty() ? r.values : defaults;
    // Only a file that was found and read without error overrides the language and the ignored
    // version. The remaining fields come from v either way.
    if (r.found && r.error.isEmpty()) {
        ignored_version = v.ignored_version;
        current_lang = v.language;
    }
    m_savedTheme = v.theme;
    m_savedEncoder = v.encoder;
    m_savedQualityIndex = v.quality_index;
    m_savedResolution = resolution_limit::fromText(v.resolution);
    m_savedSuffix = v.suffix;
    if (!suffix_is_valid(m_savedSuffix)) {
        // A hand-edited file may hold a line break or a NUL: such a suffix is neither used nor saved.
        log(QStringLiteral("The saved file name suffix cannot be part of a file name; the default is used."));
        m_savedSuffix = settings_keys::kDefaultSuffix.toString();
    }
}

void MainWindow::save_settings()
{
    const texts::Table t = texts();
    settings_file::Values v;
    // Maps the chosen name back to its code. If the choice holder is missing or the name is
    // unknown, current_lang is kept.
    const int index = t.langList().indexOf(m_languageChoice ? m_languageChoice->get() : QString());
    const QStringList codes = t.langCodeList();
    v.language = index >= 0 && index < codes.size() ? codes[index] : current_lang;
    // The theme is saved only once change_theme has run; until then the default is written.
    v.theme = m_themeApplied ? current_theme : settings_keys::kDefaultTheme.toString();
    // m_encoderChoice is dereferenced without a check, so build_holders must have run first.
    v.encoder = m_encoderChoice->get();
    v.quality_index = m_choices->quality_level();
    v.resolution = resolution_limit::text(m_choices->resolution_limit(),
                                          t.text(QStringLiteral("res_original")));
    // A suffix that a batch would refuse is not kept: the last valid text the entry held is saved.
    m_savedSuffix = m_fileOptions->last_valid_suffix();
    v.suffix = m_savedSuffix;
    v.ignored_version = ignored_version;

    const QString path = resource_path(QStringLiteral("settings.json"));
    QString error;
    if (settings_file::write(path, v, &error))
        log(QStringLiteral("Settings saved to: ") + path);
    else
        log(QStringLiteral("Error saving settings: ") + error);
}

void MainWindow::switch_language(const QString& languageName)
{
    const texts::Table t = texts();
    const int index = t.langList().indexOf(languageName);
    // An unknown name, an empty code or the language already in use all return without relabelling
    // or logging.
    if (index < 0)
        return;
    const QString code = t.langCodeList().value(index);
    if (code.isEmpty() || code == current_lang)
        return;
    current_lang = code;
    update_ui_text();
    log(QStringLiteral("Language switched to ") + code);
}

void MainWindow::update_ui_text()
{
    const texts::Table t = texts();

    setWindowTitle(t.text(QStringLiteral("window_title")));
    m_header->retranslate();
    m_fileOptions->retranslate();
    m_fileOptions->show_output_folder(m_queue->outputFolder());
    m_batch->retranslate();
    m_choices->retranslate();  // the quality label among them
    update_queue_stats();
    request_encoder_detection();
    m_queueView->retranslate();  // the queue's title back to "Queue"
    // lookChanged is emitted after every part has its new text.
    emit lookChanged();
}

void MainWindow::change_theme(const QString& mode)
{
    current_theme = mode;
    m_themeApplied = true;
    // The mode is set first, so the widgets recoloured below already see the new look.
    LookNotifier::setMode(look::modeFromName(mode));

    // Only the exact name "Light" picks the light palette. Any other name gets the dark colours.
    const bool light = mode == QLatin1String("Light");
    const look::ColorPair fg(light ? "#1F83A4" : "#2E7D32");
    const look::ColorPair hover(light ? "#1A666B" : "#1B5E20");
    const look::ColorPair border(light ? "#3BC4FF" : "#4CAF50");
    try {
        m_fileOptions->set_button_colors(fg, hover, border);
        m_header->set_button_colors(fg, hover, border);
        m_batch->set_start_border(border);
        // Saving here records the new theme, since m_themeApplied is already true.
        save_settings();
        update();
        // Delivers pending repaint and layout requests at once, so the new colours appear without
        // waiting for the event loop.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } catch (const std::exception& e) {
        std::printf("Error changing theme: %s\n", e.what());
        std::fflush(stdout);
    }
    // Emitted even when recolouring or saving threw, so listeners still follow the new mode.
    emit lookChanged();
}
