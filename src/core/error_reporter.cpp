#include "core/error_reporter.h"

#include <cstdio>

namespace error_reporter {
namespace {
bool g_enabled = false;
}

void init(const QString& dsn, double)
{
    // The envelope transport is not part of this build yet: reporting stays off.
    g_enabled = false;
    std::fprintf(stdout, "%s\n",
                 dsn.isEmpty() ? "Error reporting is off: no DSN configured."
                               : "Error reporting is off: this build does not send reports.");
    std::fflush(stdout);
}

bool enabled() { return g_enabled; }
void captureException(const QString&, const QString&, const QString&) {}
void captureMessage(const QString&) {}
void flush(int) {}

}  // namespace error_reporter
