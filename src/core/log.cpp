#include "core/log.h"

#include "core/error_reporter.h"

#include <QDateTime>
#include <QFile>

#include <cstdio>
#include <mutex>

namespace applog {
namespace {

std::mutex g_mutex;
QFile* g_file = nullptr;

#ifdef Q_OS_WIN
constexpr const char* kLineEnd = "\r\n";
#else
constexpr const char* kLineEnd = "\n";
#endif

// What every line after a record's first begins with, so that no text inside a message (a file
// name, a server's answer, a version from the update feed) can start a line that reads as a
// record of its own.
constexpr QLatin1String kContinuation("    ");

// What the reader of the log would take for a line break or a terminal command if it were written
// raw: the C0 and C1 control characters, DEL, and the line and paragraph separators.
bool needsEscape(char16_t c)
{
    return c < 0x20 || (c >= 0x7f && c <= 0x9f) || c == 0x2028 || c == 0x2029;
}

void appendEscaped(QString& out, char16_t c)
{
    switch (c) {
    case u'\r': out += QLatin1String("\\r"); return;
    case u'\t': out += QLatin1String("\\t"); return;
    default: break;
    }
    if (c < 0x100)
        out += QStringLiteral("\\x%1").arg(uint(c), 2, 16, QLatin1Char('0'));
    else
        out += QStringLiteral("\\u%1").arg(uint(c), 4, 16, QLatin1Char('0'));
}

// `message` as it is written: each line break ("\n" or CR LF) made `lineEnd` + kContinuation, every
// other control character written as an escape ("\r", "\x1b"), so that nothing a server or a file
// sent can move the cursor, recolour a terminal or begin a line of its own.
QString continued(const QString& message, QLatin1String lineEnd)
{
    QString out;
    out.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message.at(i).unicode();
        if (c == u'\r' && i + 1 < message.size() && message.at(i + 1) == QLatin1Char('\n'))
            continue;  // CR LF: one line break, written below
        if (c == u'\n') {
            out += lineEnd;
            out += kContinuation;
        } else if (needsEscape(c)) {
            appendEscaped(out, c);
        } else {
            out += QChar(c);
        }
    }
    return out;
}

void writeRecord(const QString& level, const QString& message)
{
    const QByteArray record = formatRecord(level, message).toUtf8() + kLineEnd;
    std::lock_guard lock(g_mutex);
    if (!g_file)
        return;
    g_file->write(record);
    g_file->flush();
}

}  // namespace

bool open(const QString& filePath)
{
    auto* file = new QFile(filePath);
    if (!file->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stdout, "Log file %s cannot be opened: %s\n", qUtf8Printable(filePath),
                     qUtf8Printable(file->errorString()));
        std::fflush(stdout);
        delete file;
        return false;
    }
    std::lock_guard lock(g_mutex);
    delete g_file;
    g_file = file;
    return true;
}

void close()
{
    std::lock_guard lock(g_mutex);
    delete g_file;
    g_file = nullptr;
}

QString formatRecord(const QString& level, const QString& message)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss,zzz"));
    return stamp + QStringLiteral(" [") + level + QStringLiteral("] ") + continued(message, QLatin1String(kLineEnd));
}

void echo(const QString& line)
{
    static std::mutex stdoutMutex;
    const QByteArray text = continued(line, QLatin1String("\n")).toUtf8();
    std::lock_guard lock(stdoutMutex);
    std::fprintf(stdout, "%s\n", text.constData());
    std::fflush(stdout);
}

void log(const QString& message)
{
    echo(QStringLiteral("[LOG] ") + message);
    writeRecord(QStringLiteral("INFO"), message);
    error_reporter::addBreadcrumb(QStringLiteral("info"), message);
}

void error(const QString& message)
{
    writeRecord(QStringLiteral("ERROR"), message);
    error_reporter::addBreadcrumb(QStringLiteral("error"), message);
}

}  // namespace applog
