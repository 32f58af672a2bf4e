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
    return stamp + QStringLiteral(" [") + level + QStringLiteral("] ") + message;
}

void log(const QString& message)
{
    {
        static std::mutex stdoutMutex;
        std::lock_guard lock(stdoutMutex);
        std::fprintf(stdout, "[LOG] %s\n", qUtf8Printable(message));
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
