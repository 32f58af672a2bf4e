// The main window's capture of errors raised in its callbacks: the report to the error-tracking
// service, the log's records, and the error-report dialog a moment later.
#include "core/clock.h"
#include "core/error_reporter.h"
#include "core/log.h"
#include "gui/dialogs/error_window.h"
#include "gui/window/main_window.h"

#include <exception>

void MainWindow::reportCallbackException(const error_reporter::CaughtException& caught)
{
    // The exception event.
    error_reporter::captureException(caught.type, caught.value, caught.stackTrace, caught.which);
    // The description that the dialog sends.
    const QString full_error =
        QStringLiteral("UI CRASH: ") + caught.value + QStringLiteral("\n\nTraceback:\n") + caught.stackTrace;
    // The log: an INFO record, then the ERROR record with the whole trace.
    log(QStringLiteral("Global UI Crash: ") + caught.value);
    applog::error(QStringLiteral("Uncaught Exception:\nTraceback (most recent call last):\n") + caught.stackTrace +
                  caught.type + QStringLiteral(": ") + caught.value);
    // The dialog, 100 ms later, with the text as it is now.
    Clock::current().after(100, this, [this, full_error] { showSmartErrorWindow(full_error); });
}

void MainWindow::showSmartErrorWindow(const QString& error_details)
{
    try {
        const texts::Table t = texts();
        error_reporter::DeliveryPtr delivery = error_reporter::captureMessage(error_details);
        new ErrorWindow(this, t, std::move(delivery));
    } catch (const std::exception& e) {
        applog::error(QStringLiteral("UI Error: ") + QString::fromUtf8(e.what()));
    } catch (...) {
        applog::error(QStringLiteral("UI Error: unknown error"));
    }
}
