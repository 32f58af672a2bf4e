#pragma once

#include <QString>

// The error-tracking client: initialised first at start, before any window exists. Sending is
// asynchronous; nothing here blocks the caller. Until a DSN is configured nothing is sent.
namespace error_reporter {

// Starts the client with the project's DSN. An empty or malformed DSN turns reporting off with
// one line on standard output; it never stops the start.
void init(const QString& dsn, double tracesSampleRate = 1.0);

// Whether events are being sent.
bool enabled();

// An exception event (kind, text, stack trace outermost first).
void captureException(const QString& type, const QString& value, const QString& stackTrace);

// A message event at level info.
void captureMessage(const QString& text);

// Waits up to `timeoutMs` for unsent events (called once at exit).
void flush(int timeoutMs = 2000);

}  // namespace error_reporter
