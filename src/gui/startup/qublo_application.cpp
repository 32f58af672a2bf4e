#include "gui/startup/qublo_application.h"

#include "core/log.h"
#include "platform/platform.h"

#include <QStringList>
#include <QThread>
#include <QTimer>

#include <cstdio>

namespace {

struct HandlerSlot {
    const void* owner = nullptr;
    QubloApplication::ExceptionHandler handler;
};

// UI thread only, like the handler's calls.
HandlerSlot& handlerSlot()
{
    static HandlerSlot slot;
    return slot;
}

struct TerminationSlot {
    const void* owner = nullptr;
    QubloApplication::TerminationHandler handler;
    bool pending = false;  // a request came while no handler was set
};

// UI thread only.
TerminationSlot& terminationSlot()
{
    static TerminationSlot slot;
    return slot;
}

// On the UI thread, from its event loop.
void deliverTermination()
{
    TerminationSlot& slot = terminationSlot();
    if (!slot.handler) {
        slot.pending = true;
        return;
    }
    // Copied: the handler may replace itself.
    const QubloApplication::TerminationHandler handler = slot.handler;
    handler();
}

// On the UI thread: notes in the log which signals asked, then acts on the request once.
void onTerminationRequested(const QStringList& signalNames)
{
    for (const QString& name : signalNames)
        applog::log(QStringLiteral("Asked by the system to end (%1)").arg(name));
    deliverTermination();
}

}  // namespace

QubloApplication::QubloApplication(int& argc, char** argv) : QApplication(argc, argv) {}

QubloApplication::~QubloApplication() = default;

void QubloApplication::setExceptionHandler(const void* owner, ExceptionHandler handler)
{
    HandlerSlot& slot = handlerSlot();
    if (handler) {
        slot.owner = owner;
        slot.handler = std::move(handler);
    } else if (slot.owner == owner) {
        slot = HandlerSlot{};
    }
}

void QubloApplication::setTerminationHandler(const void* owner, TerminationHandler handler)
{
    TerminationSlot& slot = terminationSlot();
    if (handler) {
        slot.owner = owner;
        slot.handler = std::move(handler);
        if (slot.pending && QCoreApplication::instance()) {
            slot.pending = false;
            QTimer::singleShot(0, QCoreApplication::instance(), [] { deliverTermination(); });
        }
    } else if (slot.owner == owner) {
        slot.owner = nullptr;
        slot.handler = {};
    }
}

void QubloApplication::catchTerminationSignals()
{
    static bool installed = false;
    QCoreApplication* application = QCoreApplication::instance();
    if (installed || !application)
        return;
    installed = true;
    // The operating system's side (signals, the session's end) is the platform layer's.
    if (platform::TerminationNotifier* notifier = platform::current().watchTerminationRequests(application))
        QObject::connect(notifier, &platform::TerminationNotifier::requested, application, &onTerminationRequested);
}

bool QubloApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        handleCurrentException();
        return false;
    }
}

void QubloApplication::handleCurrentException()
{
    // Runs inside the catch block of notify(); nothing may escape from here.
    try {
        const error_reporter::CaughtException caught = error_reporter::describeCurrentException();
        // Copied: the handler may replace itself.
        const ExceptionHandler handler = handlerSlot().handler;
        if (QThread::currentThread() == thread() && handler) {
            try {
                handler(caught);
                return;
            } catch (...) {
            }
        }
        std::fprintf(stderr, "Uncaught exception in an event handler: %s: %s\n", qUtf8Printable(caught.type),
                     qUtf8Printable(caught.value));
        error_reporter::captureException(caught.type, caught.value, caught.stackTrace, caught.which);
    } catch (...) {
    }
}
