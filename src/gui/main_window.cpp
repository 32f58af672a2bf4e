#include "gui/main_window.h"

#include "core/log.h"
#include "gui/link_launcher.h"
#include "gui/splash_screen.h"
#include "gui/startup_sequence.h"
#include "gui/widgets.h"
#include "gui/batch_controller.h"
#include "gui/compression_choices.h"
#include "gui/file_options_panel.h"
#include "gui/header_bar.h"
#include "gui/engine_texts.h"
#include "engine/encoders.h"
#include "engine/size_estimate.h"
#include "core/language_choice.h"
#include "gui/queue_view.h"
#include "gui/qublo_application.h"
#include "queue/queue_model.h"

#include "build_config.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QLayout>
#include <QTimer>
#include <QUrl>

using look::px;

MainWindow::MainWindow(const Options& options, QWidget* parent)
    : QWidget(parent), dnd_library_available(options.dndLibraryAvailable), m_options(options)
{
    // Dark appearance; the window stays hidden until the start-up sequence shows it.
    LookNotifier::setMode(look::Mode::Dark);
    hide();

    // Exceptions that escape any window's event handlers come here.
    QubloApplication::setExceptionHandler(
        this, [this](const error_reporter::CaughtException& caught) { report_callback_exception(caught); });

    // Version state, the log.
    ignored_version.reset();
    applog::open(m_options.context.logFilePath());
    log(QStringLiteral("App started"));

    // The window icon; a missing or unreadable icon keeps the default one.
    {
        const QString iconPath = resource_path(QStringLiteral("logo.ico"));
        QImageReader reader(iconPath);
        if (reader.canRead())
            setWindowIcon(QIcon(iconPath));
    }

    // The preferences, before any widget exists.
    load_settings(m_options.startupLang);

    // The splash screen shows while the rest is built.
    if (m_options.runStartupSequence || m_options.splashWithoutSequence) {
        m_splash = new SplashScreen(this, resource_path(QStringLiteral("splash_bg.png")));
        QCoreApplication::processEvents();
    }

    // Title, size, state.
    setWindowTitle(QStringLiteral("QUBLO - Professional Video Compressor"));
    fit_to_screen();  // 1100 x 750 units, at least 900 x 750, as far as the screen allows
    m_queue = std::make_unique<QueueModel>();
    m_stats = std::make_unique<StatsEstimator>(context().ffmpegPath());
    connect(m_stats.get(), &StatsEstimator::finished, this, [this](int count, const EstimateTotals& totals) {
        if (m_queueView)
            m_queueView->set_title(queue_stats_text(count, totals, texts()));
    });

    // The areas, each building its own widgets: the header, the left column, the queue (with
    // drag-and-drop: it makes the window the drop target itself), the quality and resolution row,
    // and the batch with the start button and the status line. Then they are placed and wired.
    const auto currentTexts = [this] { return texts(); };
    m_header = new HeaderBar(resource_path(QStringLiteral("logo.png")), currentTexts, this);
    m_fileOptions = new FileOptionsPanel(m_savedSuffix, currentTexts, this);
    m_queueView = std::make_unique<QueueView>(
        *m_queue, this, QueueView::Setup{currentTexts, context().ffmpegPath(), dnd_library_available});
    m_choices = new CompressionChoices(m_savedQualityIndex, m_savedResolution, currentTexts, this);
    BatchController::Setup batchSetup;
    batchSetup.texts = currentTexts;
    batchSetup.ffmpeg_path = context().ffmpegPath();
    batchSetup.encoder = [this] {
        return encoder_arguments(m_encoderChoice->get(), m_choices->quality_level(), m_encoderChoice->encoder_map());
    };
    batchSetup.read_choices = [this] { return file_choices(); };
    batchSetup.set_inputs_enabled = [this](bool enabled) { m_fileOptions->set_inputs_enabled(enabled); };
    m_batch = std::make_unique<BatchController>(*m_queue, *m_queueView, this, std::move(batchSetup));
    place_areas();
    wire_areas();

    // The holders that are never shown.
    build_holders();

    // The encoder choice, with the saved encoder selected. The detection runs once the event
    // loop does, off the UI thread; its refill keeps the saved encoder when it is offered.
    request_encoder_detection();
    if (!m_savedEncoder.isEmpty())
        m_encoderChoice->set(m_savedEncoder);

    // Every text in the current language.
    update_ui_text();

    // The saved theme, once the event loop runs.
    QTimer::singleShot(100, this, [this] { change_theme(m_savedTheme); });

    // Behind the splash: FFmpeg made present, the encoders detected, the update check, then the window.
    if (m_options.runStartupSequence) {
        m_startup = std::make_unique<StartupSequence>(startup_hooks(), FfmpegDownloadConfig::forProgram(context()));
        m_startup->start();
    }

    // A request from outside to end the program (SIGTERM, a log-out) comes here once all is built.
    QubloApplication::setTerminationHandler(this, [this] { end_on_request(); });
}

StartupHooks MainWindow::startup_hooks()
{
    StartupHooks hooks;
    hooks.splash = [this] { return m_splash.data(); };
    hooks.texts = [this] { return texts(); };
    hooks.refresh_encoders = [this] { request_encoder_detection(); };
    hooks.check_for_updates = [this] { check_for_updates(); };
    hooks.show_main_window = [this] { showMaximized(); };
    hooks.prepare_main_window = [this] {
        UpdateCheck::prepare_network();
        ensurePolished();
        if (layout())
            layout()->activate();
    };
    return hooks;
}

SplashScreen* MainWindow::splash() const { return m_splash.data(); }

bool MainWindow::start_failed() const { return m_startup && m_startup->hasFailed(); }

MainWindow::~MainWindow()
{
    QubloApplication::setExceptionHandler(this, {});
    QubloApplication::setTerminationHandler(this, {});
    m_startup.reset();
    m_batch.reset();
    m_queueView.reset();
    m_stats.reset();
    m_queue.reset();
}

void MainWindow::wire_areas()
{
    connect(m_header, &HeaderBar::settingsRequested, this, &MainWindow::open_settings);
    connect(m_header, &HeaderBar::supportRequested, this, &MainWindow::open_support_window);
    connect(m_header, &HeaderBar::websiteRequested, this, &MainWindow::open_website);

    connect(m_fileOptions, &FileOptionsPanel::fileRequested, m_queueView.get(), &QueueView::select_file);
    connect(m_fileOptions, &FileOptionsPanel::folderRequested, m_queueView.get(), &QueueView::select_folder);
    connect(m_fileOptions, &FileOptionsPanel::outputFolderRequested, m_queueView.get(),
            &QueueView::select_output_folder);
    connect(m_queue.get(), &QueueModel::outputFolderChanged, this,
            [this] { m_fileOptions->show_output_folder(m_queue->outputFolder()); });

    // Every change of a choice that the estimate reads asks for a fresh one.
    connect(m_fileOptions, &FileOptionsPanel::soundChoiceChanged, this, [this] { update_queue_stats(); });
    connect(m_choices, &CompressionChoices::qualityMoved, this, [this](int level) { update_quality_label(level); });
    connect(m_choices, &CompressionChoices::resolutionPicked, this, [this] { update_queue_stats(false); });
    // A failed batch reports its error's text in the error-report dialog.
    connect(m_batch.get(), &BatchController::criticalError, this, &MainWindow::show_smart_error_window);

    // The start button's look follows the queue (the batch connects that itself); the queue
    // title's estimate follows the list and the queue.
    connect(m_queueView.get(), &QueueView::listRebuilt, this, [this] { update_queue_stats(true); });
    connect(m_queue.get(), &QueueModel::fileRemoved, this, [this] {
        if (!m_queue->isEmpty())
            update_queue_stats(false);
    });
    connect(m_queue.get(), &QueueModel::filesChanged, this, [this] {
        if (m_queue->isEmpty())
            update_queue_stats();  // the count 0; an estimate still running is dropped
    });
    // Queued files and the output folder are never named in an error report.
    const auto keepPrivate = [this] {
        error_reporter::rememberPrivatePaths(m_queue->files(), QStringList(m_queue->outputFolder().value_or(QString())));
    };
    connect(m_queue.get(), &QueueModel::filesChanged, this, keepPrivate);
    connect(m_queue.get(), &QueueModel::outputFolderChanged, this, keepPrivate);
}

void MainWindow::on_closing()
{
    save_settings();
    hide();
    if (m_batch && m_batch->is_running())
        m_batch->quit_application_when_done();
    else
        QCoreApplication::quit();
}

void MainWindow::end_on_request()
{
    // A running batch stops as with the stop button (FFmpeg killed, its unfinished output removed);
    // then the window closes as the user closes it, and the program ends once the batch has ended.
    if (m_batch && m_batch->is_running())
        m_batch->stop();
    on_closing();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    on_closing();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    follow_screen_changes();
}

void MainWindow::open_website()
{
    LinkLauncher::current().open(QUrl(QString::fromUtf8(build_config::kWebsiteUrl)));
}

// ---- the encoder choice and the queue title's size estimate ------------------------------------

// Asks for a detection, its encoders named in the current language; the choice is refilled when it
// arrives, off the UI thread's time. Several requests in one pass of the event loop (construction,
// relabelling, the start-up sequence) make one detection.
void MainWindow::request_encoder_detection()
{
    m_encoderChoice->refresh(context().ffmpegPath(),
                             [t = texts()](const QString& encoder) { return encoder_display_name(encoder, t); });
}

FileChoices MainWindow::file_choices() const
{
    FileChoices choices;
    choices.suffix = m_fileOptions->suffix();
    choices.is_audio_only = m_fileOptions->is_audio_only();
    choices.res_choice = m_choices->resolution_limit();
    choices.is_mute = m_fileOptions->is_mute();
    return choices;
}

void MainWindow::update_queue_stats(bool background)
{
    const texts::Table t = texts();
    if (m_queue->isEmpty()) {
        m_stats->cancel();
        m_queueView->set_title(
            t.format(QStringLiteral("files_found"), {{"count", QStringLiteral("0")}}));
        return;
    }
    if (background)
        m_queueView->set_title(t.text(QStringLiteral("calculating")));
    EstimateChoices choices;
    choices.is_mute = m_fileOptions->is_mute();
    choices.is_audio_only = m_fileOptions->is_audio_only();
    choices.quality_level = m_choices->quality_level();
    choices.res_limit = m_choices->resolution_limit();
    // Without `background` (a change of a choice, a removal, a relabelling) the title keeps its text,
    // however long the estimate takes, until the estimate's own text replaces it.
    m_stats->start(m_queue->files(), choices);
}

void MainWindow::update_quality_label(double value)
{
    m_choices->show_quality_label(value);
    update_queue_stats();
}
