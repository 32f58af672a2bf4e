/*
 * Builds the main window hidden and names it. It opens the log file in the context's working
 * folder and records the start there. Closing passes straight to QWidget.
 */
#include "app/qublo_app.h"

#include "app/log.h"
#include "app/splash_screen.h"
#include "app/startup_sequence.h"
#include "app/widgets.h"
#include "engine/batch_controller.h"
#include "engine/encoders.h"
#include "engine/size_estimate.h"
#include "prefs/language_choice.h"
#include "queue/queue_view.h"

#include <QCloseEvent>

QubloApp::QubloApp(const Options& options, QWidget* parent)
    : QWidget(parent), dnd_library_available(options.dndLibraryAvailable), m_options(options)
{
    hide();
    // Opened before the first log() call below, so the start message has a file to go to.
    applog::open(m_options.context.logFilePath());
    log(QStringLiteral("App started"));
    setWindowTitle(QStringLiteral("QUBLO - Professional Video Compressor"));
}

QubloApp::~QubloApp() = default;

void QubloApp::closeEvent(QCloseEvent* event) { QWidget::closeEvent(event); }
