#include "gui/qublo_application.h"

#include <QThread>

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
