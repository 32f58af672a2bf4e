#pragma once

#include "core/error_reporter.h"

#include <QApplication>

#include <functional>

// The program's application object. Its notify() is the one place where an exception that escapes
// an event handler, a timer or a slot of any window on the UI thread is caught; the main window
// registers itself as the handler (MainWindow::reportCallbackException). Without a handler, or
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

    // Makes the requests to end the program that come from outside it (SIGTERM, SIGINT and SIGHUP;
    // on Windows the end of the session) reach the termination handler, on the UI thread from its
    // event loop. A signal that the process ignored when it started (nohup) stays ignored; each
    // signal that asked is noted in the log. The platform layer catches the requests
    // (platform::Platform::watchTerminationRequests). Called once by main, before the main window
    // is built; later calls change nothing. Needs the application object.
    static void catchTerminationSignals();
    // The main window's way to end the program on such a request. A request that comes while no
    // handler is set waits for the next one that is set (it then runs from the event loop).
    // `owner` as for setExceptionHandler.
    using TerminationHandler = std::function<void()>;
    static void setTerminationHandler(const void* owner, TerminationHandler handler);

private:
    void handleCurrentException();
};
