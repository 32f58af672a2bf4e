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

bool isLineBreak(char16_t c)
{
    switch (c) {
    case u'\n': case u'\r': case u'\v': case u'\f':
    case u'\x1c': case u'\x1d': case u'\x1e':        // separators that some readers break lines at
    case u'\x85': case u'\u2028': case u'\u2029':
        return true;
    default:
        return false;
    }
}

// `message` with each of its line breaks (CR LF counts as one) made `lineEnd` + kContinuation.
QString continued(const QString& message, QLatin1String lineEnd)
{
    QString out;
    out.reserve(message.size());
    for (qsizetype i = 0; i < message.size(); ++i) {
        const char16_t c = message.at(i).unicode();
        if (!isLineBreak(c)) {
            out += QChar(c);
            continue;
        }
        if (c == u'\r' && i + 1 < message.size() && message.at(i + 1) == QLatin1Char('\n'))
            ++i;
        out += lineEnd;
        out += kContinuation;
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

void log(const QString& message)
{
    {
        static std::mutex stdoutMutex;
        std::lock_guard lock(stdoutMutex);
        std::fprintf(stdout, "[LOG] %s\n", qUtf8Printable(continued(message, QLatin1String("\n"))));
        std::fflush(stdout);
    }
    writeRecord(QStringLiteral("INFO"), message);
    error_reporter::addBreadcrumb(QStringLiteral("info"), message);
}

void error(const QString& message)
{
    writeRecord(QStringLiteral("ERROR"), message);
    error_reporter::addBreadcrumb(QStringLiteral("error"), message);
}

}  // namespace applog
