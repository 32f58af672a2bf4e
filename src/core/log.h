#pragma once

#include <QString>

// The process-wide log: one file in the working folder, rewritten at each start, one record per
// message ("2026-03-07 09:05:41,027 [INFO] App started"), each record flushed at once. A message
// that holds line breaks goes on over the following lines, each indented by four blanks, so that a
// line break inside a message (a file name, a server's answer) can never start a line that reads as
// a record of its own. Every other control character (a bare carriage return, an escape sequence)
// is written as an escape such as "\r" or "\x1b". Records and their lines end with the platform's
// line ending.
// Every function here may be called from any thread. Every record also goes to the error-tracking
// client as a breadcrumb, so it travels with later reports.
namespace applog {

// Opens (and empties) the log file. When it cannot be opened, records go to standard output only.
// Returns whether the file is open.
bool open(const QString& filePath);

// Closes the file; later records go to standard output only.
void close();

// Writes "[LOG] " + message to standard output (its further lines indented as in the file), then
// an INFO record to the file.
void log(const QString& message);

// Writes one line to standard output, escaped and indented as a record is in the file: for lines
// that hold text from outside (a server's answer) but are no record of the log.
void echo(const QString& line);

// Writes an ERROR record to the file (no echo on standard output).
void error(const QString& message);

// The record as written to the file, without the line ending: exposed for tests.
QString formatRecord(const QString& level, const QString& message);

}  // namespace applog

// The spelling the rest of the program uses.
inline void log(const QString& message) { applog::log(message); }
