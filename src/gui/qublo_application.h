#pragma once

#include "core/error_reporter.h"

#include <QApplication>

#include <functional>

// The program's application object. Its notify() is the one place where an exception that escapes
// an event handler, a timer or a slot of any window on the UI thread is caught; the main window
// registers itself as the handler (QubloApp::report_callback_exception). Without a handler, or
// when the handler fails, the exception is reported to the error-tracking client as unhandled and
// the event loop goes on.
class QubloApplication : public QApplication {
    Q_OBJECT
public:
    QubloApplication(int& argc, char** argv);
    ~QubloApplication() override;

    bool notify(QObject* receiver, QEvent* event) override;

    using ExceptionHandler = std::function<void(const error_reporter::CaughtException&)>;
    // Sets the handler; `owner` identifies it so that only its owner clears it (with an empty one).
    static void setExceptionHandler(const void* owner, ExceptionHandler handler);

private:
    void handleCurrentException();
};
