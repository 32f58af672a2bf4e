#pragma once

#include "core/app_context.h"
#include "core/error_reporter.h"
#include "core/settings_keys.h"
#include "core/texts.h"
#include "core/update_check.h"
#include "core/user_choices.h"
#include "engine/batch_runner.h"

#include "build_config.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The parts of the window that live in their own classes.
class BatchController;     // gui/window/batch_controller.h: start, pause and stop, the status line and bar
class CompressionChoices;  // gui/window/compression_choices.h: the quality slider and the resolution limit
class FileOptionsPanel;    // gui/window/file_options_panel.h: files, suffix, output folder, the sound boxes
class HeaderBar;           // gui/window/header_bar.h: the logo, the name and the three header buttons
class OfferedEncoders;     // engine/encoders.h: the encoders this machine offers, and their detection
class QueueModel;          // queue/queue_model.h: the queued files and the output folder
class QueueEstimate;       // gui/window/queue_estimate.h: the queue title's size estimate
class QueueView;           // gui/queue/queue_view.h: intake, the drop zone, the paged list, thumbnails
class SplashScreen;        // gui/startup/splash_screen.h
class StartupSequence;     // gui/startup/startup_sequence.h
struct StartupHooks;

// The main window. It makes the models (the queue, the user's choices, the encoders offered) and the
// areas, places the areas' widgets and wires them together: each area builds the widgets it owns and
// exposes a small interface, and reads the models. Every widget that a test or a tool needs carries an
// object name, so that it is found with findChild<T*>("btn_start").
//
// The constructor only builds and wires: it runs no event loop and shows no box. The program's entry
// calls startUp() from the event loop once the window exists. The members are declared in the order
// they depend on each other, so they are built in that order and destroyed in the reverse one: nothing
// outlives what it uses, and the destructor resets nothing by hand (see gui/README.md).
class MainWindow : public QWidget {
    Q_OBJECT
public:
    struct Options {
        AppContext context;
        QString startupLang = QStringLiteral("EN");
        bool dndLibraryAvailable = true;
        UpdateCheckConfig updates = UpdateCheckConfig::forProgram();
        // The display adapters the encoder detection reads; empty: the platform's own.
        std::function<QStringList()> adapterDescriptions;
    };

    explicit MainWindow(const Options& options, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The start: the splash screen, and behind it FFmpeg made present, the encoders detected, the
    // update check and at last the window shown (gui/startup/startup_sequence.h). A start that fails
    // (FFmpeg missing and not to be had) ends the event loop with status 1 once its error box is
    // answered. Called once, from the event loop; a second call does nothing.
    void startUp();
    // The splash screen alone, for a start-up sequence of a test's own.
    void showSplash();

    const AppContext& context() const { return m_options.context; }
    QString resourcePath(const QString& relativePath) const { return context().resourcePath(relativePath); }
    // The texts of the language in force.
    texts::Table texts() const;

    // ---- shared state -------------------------------------------------------------------
    const QString appVersion = QString::fromLatin1(build_config::kAppVersion);  // the build's
    // Whether a theme was put in force (the saved one 100 ms after the start, or the user's).
    bool themeApplied() const { return m_themeApplied; }

    // ---- the areas and models -----------------------------------------------------------------
    // The queue: its files and the output folder (the page in view is the queue list's). The queue
    // list, the batch, the estimate and the start button read it; only the queue list's actions
    // change it.
    QueueModel& queueModel() { return *m_queue; }
    // The user's choices: the areas show them and write the user's changes into them; the batch, the
    // estimate and the settings file read them.
    UserChoices& userChoices() { return *m_userChoices; }
    // The encoders this machine offers (the choice among them is the user's choices').
    OfferedEncoders& offeredEncoders() { return *m_encoders; }
    // Intake, the paged list, rows, thumbnails and the output folder.
    QueueView& queueView() { return *m_queueView; }
    // The queue title's size estimate.
    QueueEstimate& estimate() { return *m_estimate; }
    // The batch, pause and stop, the start button.
    BatchController& batch() { return *m_batch; }
    // The splash screen while it shows, null before and after.
    SplashScreen* splash() const;
    // The open settings window, null when none is open.
    QWidget* settingsWindow() const { return m_settingsWindow.data(); }

    // ---- operations -------------------------------------------------------------------------
    // What the start-up sequence may do with the window.
    StartupHooks startupHooks();
    // The error-report dialog, which sends `error_details` as a message event (gui/window/main_window_errors.cpp).
    void showSmartErrorWindow(const QString& error_details);
    // Preferences, language and theme (gui/window/main_window_preferences.cpp).
    void saveSettings();
    void switchLanguage(const QString& languageName);
    void changeTheme(UserChoices::Theme theme);
    // The header's windows and the update check (gui/window/main_window_dialogs.cpp).
    void openSettings();
    void showUaWindow();
    void checkForUpdates(bool manual = false);
    void showUpdateDialog(const QString& new_version, const QString& url, const QString& changelog = {});

protected:
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // The constructor's building steps (gui/window/main_window_layout.cpp): the areas placed in three rows
    // (the header, the two columns, the status bar).
    void placeAreas();
    void followScreenChanges();
    void wireAreas();

    // Main window
    void onClosing();
    // The program is asked from outside to end (QubloApplication's termination handler).
    void endOnRequest();
    // The hook for an exception that escaped an event handler, a timer or a slot (called by
    // QubloApplication::notify inside its catch block; gui/window/main_window_errors.cpp).
    void reportCallbackException(const error_reporter::CaughtException& caught);
    void openWebsite();
    void openSupportWindow();
    // The window's size limits for the screen it is on: the minimum of 900 x 750 units shrinks to
    // what the screen's available area can hold (gui/window/main_window_layout.cpp).
    void fitToScreen();
    // Every text in the current language.
    void updateUiText();
    // The language chosen put in force: every text follows.
    void followLanguage();
    // Asks for an encoder detection; the encoders offered are refilled when it arrives.
    void requestEncoderDetection();

    // ---- members, in the order they depend on each other ----------------------------------------
    Options m_options;
    // The models: before everything that shows or reads them.
    std::unique_ptr<UserChoices> m_userChoices;
    std::unique_ptr<QueueModel> m_queue;
    std::unique_ptr<OfferedEncoders> m_encoders;
    // The areas, after the models they read and in the order they use each other.
    std::unique_ptr<HeaderBar> m_header;
    std::unique_ptr<FileOptionsPanel> m_fileOptions;
    std::unique_ptr<QueueView> m_queueView;
    std::unique_ptr<CompressionChoices> m_choices;
    std::unique_ptr<BatchController> m_batch;
    std::unique_ptr<QueueEstimate> m_estimate;
    // The start, which uses all of the above.
    QPointer<SplashScreen> m_splash;
    std::unique_ptr<StartupSequence> m_startup;
    QPointer<QWidget> m_settingsWindow;

    bool m_followsScreen = false;  // the window's screen changes are followed
    bool m_themeApplied = false;   // changeTheme has run
};
