// Starts the error-tracking client against the DSN on its command line, then lets an exception
// escape: nothing catches it, so the process ends through std::terminate, where the client's own
// handler has to report the exception and send it before the process dies.
// Usage: uncaught_exception_probe DSN main|thread
//   main:   the exception escapes main();
//   thread: it escapes the body of a plain std::thread that nothing guards.
#include "core/error_reporter.h"

#include <QCoreApplication>

#include <cstdio>
#include <stdexcept>
#include <thread>

#ifdef __linux__
#include <sys/prctl.h>
#endif

int main(int argc, char** argv)
{
#ifdef __linux__
    // The abort that follows the report leaves no core file behind.
    prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() != 3 || (args.at(2) != QLatin1String("main") && args.at(2) != QLatin1String("thread"))) {
        std::fprintf(stderr, "usage: uncaught_exception_probe DSN main|thread\n");
        return 2;
    }
    error_reporter::init(args.at(1));
    if (!error_reporter::enabled()) {
        std::fprintf(stderr, "the DSN was not taken\n");
        return 3;
    }
    if (args.at(2) == QLatin1String("thread")) {
        std::thread escaping([] { throw std::runtime_error("escaped a thread"); });
        escaping.join();
        return 4;  // not reached: the thread's exception ends the process
    }
    throw std::runtime_error("escaped main");
}
