#pragma once

#include "core/app_context.h"
#include "core/error_reporter.h"
#include "core/settings_keys.h"
#include "core/texts.h"
#include "core/update_check.h"
#include "engine/batch_runner.h"

#include "build_config.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>

class QLineEdit;
class QMenu;
class QScrollArea;
class QSlider;

// The look-aware widget kit (gui/widgets.h).
class ThemedButton;
class ThemedCheckBox;
class ThemedFrame;
class ThemedLabel;
class ThemedProgressBar;
class ChoiceBox;
class ThemedEntry;    // a QLineEdit
class ThemedSlider;   // a QSlider over whole levels

// The parts of the window that live in their own classes.
class BatchController;   // gui/batch_controller.h: the batch, pause and stop, the start button
class EncoderChoice;     // engine/encoders.h: the encoder holder (a plain model, never shown)
class LanguageChoice;    // core/language_choice.h: the language holder (a plain model, never shown)
class QueueModel;        // queue/queue_model.h: the queued files and the output folder
class QueueView;         // gui/queue_view.h: intake, the paged list, rows, thumbnails, output folder
class SplashScreen;      // gui/splash_screen.h
class StartupSequence;   // gui/startup_sequence.h
struct StartupHooks;
class StatsEstimator;    // engine/size_estimate.h: the output-size estimate

// The main window. It builds the widgets, the queue model and the areas, places them and wires
// them together: each area gets the widgets it owns and the few calls it needs, and reads the queue
// from the model. Its widgets are its own; each carries its field's name as its object name, so that
// tests and tools find one with findChild<T*>("btn_start").
class MainWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AppContext context;
        QString startupLang = QStringLiteral("EN");
        bool dndLibraryAvailable = true;
        bool runStartupSequence = true;  // tests build the window without the splash's sequence
        // The splash screen without the sequence, for tests that run a sequence of their own.
        bool splashWithoutSequence = false;
        UpdateCheckConfig updates = UpdateCheckConfig::forProgram();
    };

    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    const AppContext& context() const { return m_options.context; }
    QString resource_path(const QString& relativePath) const { return context().resource_path(relativePath); }
    texts::Table texts() const { return texts::table(current_lang); }

    // ---- shared state -------------------------------------------------------------------
    const QString app_version = QString::fromLatin1(build_config::kAppVersion);  // the build's
    std::optional<QString> ignored_version;
    QString current_lang = settings_keys::kDefaultLanguage.toString();
    QString current_theme;  // empty until change_theme ran
    const bool dnd_library_available;

    // ---- the areas and models -----------------------------------------------------------------
    // The queue: its files, the page shown and the output folder. The queue list, the batch, the
    // estimate and the start button read it; only the queue list's actions change it.
    QueueModel& queue_model() { return *m_queue; }
    // Intake, the paged list, rows, thumbnails and the output folder.
    QueueView& queue_view() { return *m_queueView; }
    // The batch, pause and stop, the start button.
    BatchController& batch() { return *m_batch; }
    // The language and encoder choices: plain models that the settings window shows.
    LanguageChoice& language_choice() { return *m_languageChoice; }
    EncoderChoice& encoder_choice() { return *m_encoderChoice; }
    // The splash screen while it shows, null before and after.
    SplashScreen* splash() const;
    // The open settings window, null when none is open.
    QWidget* settings_window() const { return m_settingsWindow.data(); }

    // ---- operations -------------------------------------------------------------------------
    // What the start-up sequence may do with the window.
    StartupHooks startup_hooks();
    // Whether the start failed behind the splash (FFmpeg missing, its error box answered): the
    // program then ends with status 1 without running its event loop.
    bool start_failed() const;
    // The error-report dialog, which sends `error_details` as a message event (gui/error_window.cpp).
    void show_smart_error_window(const QString& error_details);
    // Preferences, language and theme (gui/preferences.cpp).
    void save_settings();
    void switch_language(const QString& languageName);
    void change_theme(const QString& mode);
    // The header's windows and the update check (gui/dialogs.cpp).
    void open_settings();
    void show_ua_window();
    void check_for_updates(bool manual = false);
    void show_update_dialog(const QString& new_version, const QString& url, const QString& changelog = {});
    // The quality label for a slider level, and a fresh estimate for the queue title
    // (gui/compression_choices.cpp); the controls call them on every change of their value.
    void update_quality_label(double value);
    void update_queue_stats(bool background = false);

signals:
    // Emitted after the theme or the language changed, so every themed widget restyles itself.
    void lookChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's building steps (gui/main_window_layout.cpp).
    void build_header();
    void build_left_column();
    void build_right_column();
    void build_settings_row();
    void build_start_and_bottom();
    void build_holders();
    void follow_screen_changes();
    void wire_areas();

    // Main window
    void on_closing();
    // The program is asked from outside to end (QubloApplication's termination handler).
    void end_on_request();
    // The hook for an exception that escaped an event handler, a timer or a slot (called by
    // QubloApplication::notify inside its catch block; gui/error_window.cpp).
    void report_callback_exception(const error_reporter::CaughtException& caught);
    void show_context_menu(const QPoint& globalPos);
    void open_website();
    void open_support_window();
    // The window's size limits for the screen it is on: the minimum of 900 x 750 units shrinks to
    // what the screen's available area can hold (gui/main_window_layout.cpp).
    void fit_to_screen();
    // Preferences read at start, every text in the current language.
    void load_settings(const QString& startupLang);
    void update_ui_text();
    // Asks for an encoder detection; the encoder choice is refilled when it arrives.
    void request_encoder_detection();
    void toggle_audio_video_logic();
    void toggle_mute_logic();

    // The resolution limit chosen now (0: the source's size), and showing one.
    int resolution_limit() const;
    void show_resolution_limit(int limit);
    // The per-file choices that the batch reads (the output folder aside).
    FileChoices file_choices() const;
    // The controls a running batch locks.
    void set_inputs_enabled(bool enabled);

    // ---- widgets (built by the constructor, never rebuilt) ---------------------------------
    // Every widget below already sits in its place: frame_list_container, frame_pagination and
    // frame_controls are laid out but hidden at start; show() and hide() them (and the drop zone,
    // the start button) to switch views. A hidden widget takes no room, its padding included.
    // Header
    ThemedFrame* frame_top = nullptr;
    ThemedFrame* frame_header_left = nullptr;
    ThemedFrame* frame_header_texts = nullptr;
    ThemedLabel* label_logo = nullptr;  // stays null when logo.png could not be loaded
    ThemedLabel* label_qublo_large = nullptr;
    ThemedLabel* label_qublo_small = nullptr;
    ThemedButton* btn_settings = nullptr;
    ThemedButton* btn_support = nullptr;
    ThemedButton* btn_web = nullptr;
    ThemedFrame* separator_line = nullptr;
    // Left column
    ThemedFrame* frame_left = nullptr;
    ThemedFrame* frame_group_input = nullptr;
    ThemedButton* btn_file = nullptr;
    ThemedButton* btn_folder = nullptr;
    ThemedFrame* frame_group_output = nullptr;
    ThemedLabel* label_suffix = nullptr;
    ThemedEntry* entry_suffix = nullptr;
    ThemedButton* btn_select_output = nullptr;
    ThemedLabel* label_output_path = nullptr;
    ThemedFrame* frame_extras = nullptr;
    ThemedFrame* separator = nullptr;  // the line above the two check boxes
    ThemedCheckBox* chk_mute = nullptr;
    ThemedCheckBox* chk_only_audio = nullptr;
    // Right column: queue area
    ThemedFrame* frame_right = nullptr;
    ThemedFrame* frame_media_container = nullptr;
    ThemedFrame* frame_list_container = nullptr;
    ThemedFrame* frame_list_header = nullptr;
    ThemedLabel* label_queue_title = nullptr;
    ThemedButton* btn_clear_all = nullptr;
    // The scrollable frame's inner widget; rows are its children, added to its layout (a top-aligned
    // QVBoxLayout without margins or spacing).
    QWidget* frame_batch_list = nullptr;
    QScrollArea* frame_batch_scroll = nullptr;  // the scrolling part around frame_batch_list
    ThemedFrame* frame_pagination = nullptr;
    ThemedButton* btn_prev_page = nullptr;
    ThemedLabel* lbl_page_info = nullptr;
    ThemedButton* btn_next_page = nullptr;
    ThemedFrame* frame_drag_drop = nullptr;
    ThemedFrame* frame_dnd_center = nullptr;
    ThemedLabel* label_dnd_icon = nullptr;
    ThemedLabel* label_dnd_text = nullptr;
    // Right column: quality and resolution, start, batch controls
    ThemedFrame* frame_settings_row = nullptr;
    ThemedFrame* frame_qual_container = nullptr;
    ThemedLabel* label_quality = nullptr;
    ThemedSlider* slider_quality = nullptr;  // levels 0 to 3
    ThemedFrame* frame_res_container = nullptr;
    ThemedLabel* label_res = nullptr;
    ChoiceBox* combo_res = nullptr;
    ThemedButton* btn_start = nullptr;
    ThemedFrame* frame_controls = nullptr;
    ThemedButton* btn_pause = nullptr;
    ThemedButton* btn_stop = nullptr;
    // Bottom bar
    ThemedFrame* frame_bottom = nullptr;
    ThemedLabel* label_progress = nullptr;
    ThemedProgressBar* progress_file_bar = nullptr;

    // ---- the areas ----------------------------------------------------------------------------
    std::unique_ptr<LanguageChoice> m_languageChoice;
    std::unique_ptr<EncoderChoice> m_encoderChoice;
    std::unique_ptr<QueueView> m_queueView;
    std::unique_ptr<BatchController> m_batch;
    std::unique_ptr<StartupSequence> m_startup;
    QPointer<SplashScreen> m_splash;
    QPointer<QWidget> m_settingsWindow;

    bool m_followsScreen = false;  // the window's screen changes are followed
    bool m_themeApplied = false;  // change_theme has run (current_theme may be any text)

    // The preferences read at start.
    QString m_savedTheme = settings_keys::kDefaultTheme.toString();
    QString m_savedEncoder = settings_keys::kDefaultEncoder.toString();
    int m_savedQualityIndex = settings_keys::kDefaultQualityIndex;
    int m_savedResolution = 0;
    QString m_savedSuffix = settings_keys::kDefaultSuffix.toString();

    std::unique_ptr<QueueModel> m_queue;
    std::unique_ptr<StatsEstimator> m_stats;
    quint64 m_estimateRequests = 0;  // tells the newest estimate request from earlier ones

    Options m_options;
};
