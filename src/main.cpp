// The program's entry: process-wide set-up, then the one main window and the event loop.
#include "core/error_reporter.h"
#include "gui/window/main_window.h"
#include "gui/startup/qublo_application.h"
#include "core/startup_language.h"
#include "core/texts.h"
#include "platform/platform.h"

#include "build_config.h"

#include <cstdio>
#include <exception>
#include <memory>

int main(int argc, char** argv)
{
    QubloApplication application(argc, argv);
    // The window's close handler decides when the program ends (a running batch finishes first).
    QApplication::setQuitOnLastWindowClosed(false);
    // SIGTERM, SIGINT, SIGHUP (the end of the session on Windows) stop a batch and close the window.
    QubloApplication::catchTerminationSignals();
    std::unique_ptr<MainWindow> window;
    try {
        // The error-tracking client comes first, so every later failure of the start reaches it.
        error_reporter::init(QString::fromUtf8(build_config::kSentryDsn));

        // Whether files can be dropped on the window.
        const bool dndLibraryAvailable = platform::current().dragAndDropAvailable();

        // The interface texts (built once; a missing table fails the start).
        texts::table(QStringLiteral("EN"));

        // The start-up language from the system locale.
        const QString startupLang = getStartupLanguage();

        // DPI awareness; any failure is ignored.
        try {
            platform::current().setDpiAwareness();
        } catch (...) {
        }

        // The one main window.
        window = std::make_unique<MainWindow>(MainWindow::Options{.context = AppContext::forRunningProgram(),
                                                                  .startupLang = startupLang,
                                                                  .dndLibraryAvailable = dndLibraryAvailable});
    } catch (...) {
        // Reported as an unhandled error; the process ends with status 1.
        const error_reporter::CaughtException caught = error_reporter::describeCurrentException();
        std::fprintf(stderr, "Start failed: %s: %s\n", qUtf8Printable(caught.type), qUtf8Printable(caught.value));
        error_reporter::captureException(caught.type, caught.value, caught.stackTrace, caught.which);
        error_reporter::shutdown(2000);
        return 1;
    }

    // The start behind the splash screen runs from the event loop, once the window exists; a start
    // that fails there (its error box answered) ends the loop with status 1.
    QMetaObject::invokeMethod(window.get(), &MainWindow::startUp, Qt::QueuedConnection);
    // The event loop, until the main window is closed.
    const int status = application.exec();

    // Wind-down.
    window.reset();
    // Unsent reports get at most 2 s.
    error_reporter::shutdown(2000);
    return status;
}
