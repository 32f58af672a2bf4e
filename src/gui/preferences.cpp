// The main window's preferences: the settings file, the language switch with the relabelling of
// every widget, and the theme switch.
#include "core/log.h"
#include "core/language_choice.h"
#include "core/settings_file.h"
#include "core/settings_keys.h"
#include "engine/encode_command.h"
#include "engine/encoders.h"
#include "gui/batch_controller.h"
#include "gui/main_window.h"
#include "gui/queue_view.h"
#include "gui/widgets.h"

#include <QCoreApplication>

#include <cstdio>

void MainWindow::load_settings(const QString& startupLang)
{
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
    const int index = t.langList().indexOf(m_languageChoice ? m_languageChoice->get() : QString());
    const QStringList codes = t.langCodeList();
    v.language = index >= 0 && index < codes.size() ? codes[index] : current_lang;
    v.theme = m_themeApplied ? current_theme : settings_keys::kDefaultTheme.toString();
    v.encoder = m_encoderChoice->get();
    v.quality_index = slider_quality->level();
    v.resolution = resolution_limit::text(resolution_limit(), t.text(QStringLiteral("res_original"), QStringLiteral("Original")));
    // A suffix that a batch would refuse is not kept: the last valid one (the one loaded) is saved.
    if (suffix_is_valid(entry_suffix->text()))
        m_savedSuffix = entry_suffix->text();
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
    label_qublo_small->setText(t.text(QStringLiteral("header")));
    btn_file->setText(t.text(QStringLiteral("btn_select_file")));
    btn_folder->setText(t.text(QStringLiteral("btn_select_folder")));
    btn_select_output->setText(t.text(QStringLiteral("btn_select_output"), QStringLiteral("Output Folder")));
    btn_start->setText(t.text(QStringLiteral("btn_start")));
    label_res->setText(t.text(QStringLiteral("label_res"), QStringLiteral("Max Resolution:")));

    // The resolution choices in the new language; a size limit stays chosen, the word for the
    // unchanged size follows the language.
    const int limit = resolution_limit();
    combo_res->setItems(QStringList{t.text(QStringLiteral("res_original"), QStringLiteral("Original"))}
                        + resolution_limit::texts());
    show_resolution_limit(limit);

    label_dnd_text->setText(dnd_library_available ? t.text(QStringLiteral("dnd_text"))
                                                   : t.text(QStringLiteral("dnd_error"), QStringLiteral("DnD Error")));
    btn_stop->setText(t.text(QStringLiteral("btn_stop"), QStringLiteral("STOP")));
    btn_pause->setText(m_batch->is_paused() ? t.text(QStringLiteral("btn_resume"), QStringLiteral("RESUME"))
                                 : t.text(QStringLiteral("btn_pause"), QStringLiteral("PAUSE")));
    label_suffix->setText(t.text(QStringLiteral("label_suffix")));
    m_queueView->relabel_output_folder();

    // The "ready" status line follows the language; any other status keeps the language it was
    // written in.
    const QString status = label_progress->text();
    if (status.contains(QStringLiteral("System")) || status.contains(QStringLiteral("Система")))
        label_progress->setText(t.text(QStringLiteral("status_ready")));

    update_quality_label(slider_quality->value());
    request_encoder_detection();
    label_queue_title->setText(t.text(QStringLiteral("queue_title"), QStringLiteral("Queue")));
    btn_clear_all->setText(t.text(QStringLiteral("btn_clear_all"), QStringLiteral("Clear All")));
    chk_mute->setText(t.text(QStringLiteral("chk_mute"), QStringLiteral("Video Only (No Audio)")));
    chk_only_audio->setText(t.text(QStringLiteral("chk_only_audio"), QStringLiteral("Audio Only (Extract MP3)")));
    emit lookChanged();
}

void MainWindow::change_theme(const QString& mode)
{
    current_theme = mode;
    m_themeApplied = true;
    LookNotifier::setMode(look::modeFromName(mode));

    const bool light = mode == QLatin1String("Light");
    const look::ColorPair fg(light ? "#1F83A4" : "#2E7D32");
    const look::ColorPair hover(light ? "#1A666B" : "#1B5E20");
    const look::ColorPair border(light ? "#3BC4FF" : "#4CAF50");
    try {
        for (ThemedButton* b : {btn_file, btn_folder, btn_select_output, btn_settings, btn_support, btn_web}) {
            b->setFgColor(fg);
            b->setHoverColor(hover);
            b->setBorderColor(border);
        }
        btn_start->setBorderColor(border);
        if (m_batch)
            m_batch->update_start_button_state();
        save_settings();
        update();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    } catch (const std::exception& e) {
        std::printf("Error changing theme: %s\n", e.what());
        std::fflush(stdout);
    }
    emit lookChanged();
}
