#include "gui/qublo_application.h"

#include "core/log.h"

#include <QList>
#include <QThread>
#include <QTimer>

#include <cstdio>

#ifdef Q_OS_WIN
#include <QEventLoop>
#include <QSessionManager>
#else
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>
#endif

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

#ifdef Q_OS_WIN
// How long the end of the session waits for a running batch to stop and remove its unfinished output.
constexpr int kSessionEndWaitMs = 3000;
#else
// The signal handler's way to the event loop: it writes one byte, a notifier on the UI thread reads.
int g_terminationPipe[2] = {-1, -1};

// The byte written is the signal's number.
extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    // A full pipe already holds a request that has not been read: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

// On the UI thread: takes every request out of the pipe (it stays readable until it is empty), notes
// in the log which signals asked, and acts on them once.
void readTerminationRequests()
{
    QList<int> asked;
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(g_terminationPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (!asked.contains(int(bytes[i])))
                asked.append(int(bytes[i]));
        }
    }
    if (asked.isEmpty())
        return;
    for (const int signal : std::as_const(asked))
        applog::log(QStringLiteral("Asked by the system to end (%1)").arg(signalName(signal)));
    deliverTermination();
}
#endif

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
#ifdef Q_OS_WIN
    // Qt asks for the session's data when the session ends; the system ends the process once this
    // returns (any FFmpeg still running goes with it, through its job object). A running batch gets
    // a few seconds to stop; the wait ends at once when the program has already quit.
    if (auto* gui = qobject_cast<QGuiApplication*>(application)) {
        QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager&) {
            deliverTermination();
            QEventLoop wait;
            QTimer::singleShot(kSessionEndWaitMs, &wait, &QEventLoop::quit);
            wait.exec();
        }, Qt::DirectConnection);
    }
#else
    if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        std::perror("termination signals are not caught: pipe2");
        return;
    }
    auto* notifier = new QSocketNotifier(qintptr(g_terminationPipe[0]), QSocketNotifier::Read, application);
    QObject::connect(notifier, &QSocketNotifier::activated, application, [] { readTerminationRequests(); });
    for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
        struct sigaction previous {};
        if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = onTerminationSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(signal, &action, nullptr);
    }
#endif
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
