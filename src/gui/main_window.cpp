#include "gui/main_window.h"

#include "core/log.h"
#include "gui/link_launcher.h"
#include "gui/pack_layout.h"
#include "gui/splash_screen.h"
#include "gui/startup_sequence.h"
#include "gui/widgets.h"
#include "gui/batch_controller.h"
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
#include <QMenu>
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

    // Texts, title, size, state.
    const texts::Table t = texts();
    setWindowTitle(QStringLiteral("QUBLO - Professional Video Compressor"));
    fit_to_screen();  // 1100 x 750 units, at least 900 x 750, as far as the screen allows
    m_queue = std::make_unique<QueueModel>();
    m_stats = std::make_unique<StatsEstimator>(context().ffmpegPath());
    connect(m_stats.get(), &StatsEstimator::finished, this, [this](int count, const EstimateTotals& totals) {
        if (label_queue_title)
            label_queue_title->setText(queue_stats_text(count, totals, texts()));
    });

    // Three rows: header, the two columns (40:60 at every width), the bottom bar.
    new PackLayout(Qt::Vertical, this);

    // Header with its separator line, left column.
    build_header();
    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("columns"));
    auto* columns = new RatioColumnsLayout(body);
    static_cast<PackLayout*>(layout())->pack(body, PackLayout::Options{PackLayout::Side::Start, PackLayout::FillBoth, true});
    build_left_column();
    columns->addColumn(frame_left, 4, Pad(20), Pad(10));

    // Right column with the queue area and the paging bar.
    build_right_column();
    columns->addColumn(frame_right, 6, Pad(10), Pad(10));

    // Drag-and-drop: the queue view registers the window as a drop target itself.
    m_queueView = std::make_unique<QueueView>(
        *m_queue,
        QueueView::Widgets{{this, frame_drag_drop, frame_list_container, frame_batch_list, btn_clear_all,
                            frame_pagination, btn_prev_page, lbl_page_info, btn_next_page},
                           label_output_path},
        QueueView::Setup{[this] { return texts(); }, context().ffmpegPath(), dnd_library_available});
    if (!dnd_library_available) {
        QTimer::singleShot(100, this, [this, t] {
            label_dnd_text->setText(t.text(QStringLiteral("dnd_error"), QStringLiteral("DND not avail.")));
        });
    }

    // Quality and resolution with the saved choices.
    build_settings_row();

    // Start button, bottom bar, batch controls, status line and bar.
    build_start_and_bottom();
    static_cast<PackLayout*>(layout())->pack(
        frame_bottom, PackLayout::Options{PackLayout::Side::Start, PackLayout::FillX, false, Pad(20), Pad(0, 20)});
    BatchController::Setup batchSetup;
    batchSetup.texts = [this] { return texts(); };
    batchSetup.ffmpeg_path = context().ffmpegPath();
    batchSetup.encoder = [this] {
        return encoder_arguments(m_encoderChoice->get(), slider_quality->level(), m_encoderChoice->encoder_map());
    };
    batchSetup.read_choices = [this] { return file_choices(); };
    batchSetup.set_inputs_enabled = [this](bool enabled) { set_inputs_enabled(enabled); };
    m_batch = std::make_unique<BatchController>(
        *m_queue, *m_queueView,
        BatchController::Widgets{btn_start, frame_controls, btn_pause, btn_stop, label_progress, progress_file_bar},
        std::move(batchSetup));
    wire_areas();
    // A failed batch reports its error's text in the error-report dialog.
    connect(m_batch.get(), &BatchController::criticalError, this, &MainWindow::show_smart_error_window);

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

void MainWindow::set_inputs_enabled(bool enabled)
{
    btn_file->setEnabled(enabled);
    btn_folder->setEnabled(enabled);
    btn_select_output->setEnabled(enabled);
    chk_mute->setEnabled(enabled);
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

void MainWindow::show_context_menu(const QPoint& globalPos)
{
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("suffix_menu"));
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->setTearOffEnabled(false);
    menu->addAction(QStringLiteral("Paste"), entry_suffix, [this] { entry_suffix->paste(); });
    menu->popup(globalPos);
}

void MainWindow::open_website()
{
    LinkLauncher::current().open(QUrl(QString::fromUtf8(build_config::kWebsiteUrl)));
}
