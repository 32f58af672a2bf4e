/*
 * Resolves the program's paths from the two folders an AppContext holds. Resources and FFmpeg come
 * from beside the executable, and the log goes in the working folder.
 */
#include "core/app_context.h"

#include "platform/platform.h"

#include <QCoreApplication>
#include <QDir>

QString AppContext::resourcePath(const QString& relativePath) const
{
    return programDir + QDir::separator() + relativePath;
}

QString AppContext::ffmpegPath() const { return platform::current().ffmpegPath(programDir); }

QString AppContext::logFilePath() const
{
    return QDir(workingDir).filePath(QStringLiteral("qublo_compressor.log"));
}

AppContext AppContext::forRunningProgram()
{
    // Native separators, so the program folder matches the QDir::separator() that resourcePath
    // joins with.
    return AppContext{QDir::toNativeSeparators(QCoreApplication::applicationDirPath()), QDir::currentPath()};
}
