#include "gui/window/main_window.h"

#include "core/clock.h"
#include "core/log.h"
#include "gui/startup/splash_screen.h"
#include "gui/startup/startup_sequence.h"
#include "gui/kit/widgets.h"
#include "gui/window/batch_controller.h"
#include "gui/window/compression_choices.h"
#include "gui/window/file_options_panel.h"
#include "gui/window/header_bar.h"
#include "engine/encoders.h"
#include "core/user_choices.h"
#include "gui/window/queue_estimate.h"
#include "gui/queue/queue_view.h"
#include "gui/startup/qublo_application.h"
#include "queue/queue_model.h"

#include "build_config.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QCoreApplication>
#include <QIcon>
#include <QImageReader>
#include <QLayout>
#include <QUrl>

using look::px;

MainWindow::MainWindow(const Options& options, QWidget* parent)
    : QWidget(parent),
      m_options(options),
      m_userChoices(std::make_unique<UserChoices>()),
      m_queue(std::make_unique<QueueModel>()),
      m_encoders(std::make_unique<OfferedEncoders>(m_options.adapterDescriptions))
{
    // Dark appearance; the window stays hidden until the start-up sequence shows it.
    look::setMode(look::Mode::Dark);
    hide();

    // Exceptions that escape any window's event handlers come here.
    QubloApplication::setExceptionHandler(
        this, [this](const error_reporter::CaughtException& caught) { reportCallbackException(caught); });

    // The log.
    applog::open(m_options.context.logFilePath());
    log(QStringLiteral("App started"));

    // The window icon; a missing or unreadable icon keeps the default one.
    {
        const QString iconPath = resourcePath(QStringLiteral("logo.ico"));
        QImageReader reader(iconPath);
        if (reader.canRead())
            setWindowIcon(QIcon(iconPath));
    }

    // The user's choices as the settings file keeps them, before any widget exists. The saved theme
    // is put in force once the event loop runs.
    const UserChoices::Theme savedTheme =
        m_userChoices->readSettings(resourcePath(QStringLiteral("settings.json")), m_options.startupLang);

    // Title, size, state.
    setWindowTitle(QStringLiteral("QUBLO - Professional Video Compressor"));
    fitToScreen();  // 1100 x 750 units, at least 900 x 750, as far as the screen allows

    // The areas, each building its own widgets: the header, the left column, the queue (with
    // drag-and-drop: it makes the window the drop target itself), the quality and resolution row,
    // the batch with the start button and the status line, and the queue title's estimate. Then the
    // areas are placed and wired.
    const auto currentTexts = [this] { return texts(); };
    m_header = std::make_unique<HeaderBar>(resourcePath(QStringLiteral("logo.png")), currentTexts, this);
    m_fileOptions = std::make_unique<FileOptionsPanel>(*m_userChoices, *m_queue, currentTexts, this);
    m_queueView = std::make_unique<QueueView>(
        *m_queue, this, QueueView::Setup{currentTexts, context().ffmpegPath(), m_options.dndLibraryAvailable});
    m_choices = std::make_unique<CompressionChoices>(*m_userChoices, currentTexts, this);
    BatchController::Setup batchSetup;
    batchSetup.texts = currentTexts;
    batchSetup.ffmpegPath = context().ffmpegPath();
    batchSetup.choices = m_userChoices.get();
    batchSetup.encoders = m_encoders.get();
    batchSetup.setInputsEnabled = [this](bool enabled) { m_fileOptions->setInputsEnabled(enabled); };
    m_batch = std::make_unique<BatchController>(*m_queue, *m_queueView, this, std::move(batchSetup));
    m_estimate = std::make_unique<QueueEstimate>(*m_queue, *m_queueView, *m_userChoices, context().ffmpegPath(),
                                                 currentTexts);
    placeAreas();
    wireAreas();

    // Every text in the current language, and the encoders offered: the detection runs once the event
    // loop does, off the UI thread, and its refill keeps the saved encoder chosen when it is offered.
    updateUiText();

    // The saved theme, once the event loop runs.
    Clock::current().after(100, this, [this, savedTheme] { changeTheme(savedTheme); });

    // A request from outside to end the program (SIGTERM, a log-out) comes here once all is built.
    QubloApplication::setTerminationHandler(this, [this] { endOnRequest(); });
}

void MainWindow::startUp()
{
    if (m_startup)
        return;
    // Behind the splash: FFmpeg made present, the encoders detected, the update check, then the window.
    showSplash();
    m_startup = std::make_unique<StartupSequence>(startupHooks(), FfmpegDownloadConfig::forProgram(context()));
    m_startup->start();
}

void MainWindow::showSplash()
{
    if (!m_splash)
        m_splash = new SplashScreen(this, resourcePath(QStringLiteral("splash_bg.png")));
}

StartupHooks MainWindow::startupHooks()
{
    StartupHooks hooks;
    hooks.splash = [this] { return m_splash.data(); };
    hooks.texts = [this] { return texts(); };
    hooks.refreshEncoders = [this] { requestEncoderDetection(); };
    hooks.checkForUpdates = [this] { checkForUpdates(); };
    hooks.showMainWindow = [this] { showMaximized(); };
    hooks.prepareMainWindow = [this] {
        UpdateCheck::prepareNetwork();
        ensurePolished();
        if (layout())
            layout()->activate();
    };
    return hooks;
}

SplashScreen* MainWindow::splash() const { return m_splash.data(); }

MainWindow::~MainWindow()
{
    QubloApplication::setExceptionHandler(this, {});
    QubloApplication::setTerminationHandler(this, {});
}

void MainWindow::wireAreas()
{
    connect(m_header.get(), &HeaderBar::settingsRequested, this, &MainWindow::openSettings);
    connect(m_header.get(), &HeaderBar::supportRequested, this, &MainWindow::openSupportWindow);
    connect(m_header.get(), &HeaderBar::websiteRequested, this, &MainWindow::openWebsite);

    connect(m_fileOptions.get(), &FileOptionsPanel::fileRequested, m_queueView.get(), &QueueView::selectFile);
    connect(m_fileOptions.get(), &FileOptionsPanel::folderRequested, m_queueView.get(), &QueueView::selectFolder);
    connect(m_fileOptions.get(), &FileOptionsPanel::outputFolderRequested, m_queueView.get(),
            &QueueView::selectOutputFolder);

    // The language in force follows the choice. A detection's refill keeps the chosen encoder when
    // it offers it, and otherwise chooses the first encoder it offers.
    connect(m_userChoices.get(), &UserChoices::changed, this, [this](UserChoices::Field field) {
        if (field == UserChoices::Field::Language)
            followLanguage();
    });
    connect(m_encoders.get(), &OfferedEncoders::refilled, this,
            [this] { m_userChoices->setEncoder(m_encoders->keptChoice(m_userChoices->encoder())); });

    // A failed batch reports its error's text in the error-report dialog.
    connect(m_batch.get(), &BatchController::criticalError, this, &MainWindow::showSmartErrorWindow);

    // Queued files, what they were picked from and the output folder are never named in an error
    // report. The reporter gets the model's own lists (shared, not copied) and looks at them only when
    // it builds a report; a removal leaves it the list from before, which still holds the file.
    const auto keepPrivate = [this] {
        error_reporter::setUserPaths({m_queue->files(), m_queue->chosenFiles(), m_queue->chosenFolders(),
                                      m_queue->outputFolder().value_or(QString())});
    };
    connect(m_queue.get(), &QueueModel::filesReplaced, this, keepPrivate);
    connect(m_queue.get(), &QueueModel::chosenChanged, this, keepPrivate);
    connect(m_queue.get(), &QueueModel::outputFolderChanged, this, keepPrivate);
}

void MainWindow::onClosing()
{
    saveSettings();
    // The windows over this one (the settings, support, agreement and new-version windows, a box) go
    // with it, as they are: closing them would run their own close handling (the new-version dialog's
    // declines the version).
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (child->isWindow() && child->isVisible()) {
            child->hide();
            child->deleteLater();
        }
    }
    hide();
    if (m_batch && m_batch->isRunning())
        m_batch->quitApplicationWhenDone();
    else
        QCoreApplication::quit();
}

void MainWindow::endOnRequest()
{
    // A running batch stops as with the stop button (FFmpeg killed, its unfinished output removed);
    // then the window closes as the user closes it, and the program ends once the batch has ended.
    if (m_batch && m_batch->isRunning())
        m_batch->stop();
    onClosing();
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    event->ignore();
    onClosing();
}

void MainWindow::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    followScreenChanges();
}

void MainWindow::openWebsite()
{
    QDesktopServices::openUrl(QUrl(QString::fromUtf8(build_config::kWebsiteUrl)));
}

// ---- the encoders offered ------------------------------------------------------------------------

// Asks for a detection; the encoders offered are refilled when it arrives, off the UI thread's time.
// The requests of one pass of the event loop make one detection. Construction asks (through the texts
// it sets), and so does each change of language; the start-up sequence asks again once its
// asynchronous `ffmpeg -version` check has answered, in a later pass, and that request stops the
// construction's detection if it still runs: its result is the one that refills the list.
void MainWindow::requestEncoderDetection() { m_encoders->refresh(context().ffmpegPath()); }
