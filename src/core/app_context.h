#pragma once

#include <QString>

// Where the program finds its files. Passed in, so tests run the real code against temporary folders.
struct AppContext {
    QString programDir;  // the folder that holds the executable: pictures, settings.json, FFmpeg
    QString workingDir;  // the process's working folder: the log file, the download's temporary archive

    // The path of a file beside the program. Neither normalised nor checked.
    QString resourcePath(const QString& relativePath) const;

    // The FFmpeg that every run uses (beside the program, else on PATH where the system provides one).
    QString ffmpegPath() const;

    // The log file, in the working folder.
    QString logFilePath() const;

    // The context of the running program: the executable's folder and the current working folder.
    static AppContext forRunningProgram();
};
