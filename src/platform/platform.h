#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>

class QProcess;

namespace platform {

// Tells of the requests to end the program that come from outside it, on the thread that asked
// for it (the UI thread), from its event loop. Made by Platform::watchTerminationRequests.
class TerminationNotifier : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

signals:
    // The program is asked to end. `signalNames` are the signals that asked since the last time,
    // each once, in the order they first came ("SIGTERM", "SIGINT", "SIGHUP"); empty where the
    // request is no signal (the end of the Windows session). On Windows the receivers run before
    // the system may end the process: the session's end then waits a few seconds (a running
    // batch stops and removes its unfinished output) or until the event loop has ended.
    void requested(const QStringList& signalNames);
};

// What the program needs of the operating system. One implementation per system
// (platform_linux.cpp, platform_win.cpp); the build picks the one for its target.
class Platform {
public:
    virtual ~Platform() = default;

    // Declares the process system-DPI-aware. Throws std::runtime_error on failure; callers ignore it.
    virtual void setDpiAwareness() = 0;

    // Whether file drag-and-drop onto windows works in this session.
    virtual bool dragAndDropAvailable() const = 0;

    // The FFmpeg executable's file name on this system ("ffmpeg.exe" or "ffmpeg").
    virtual QString ffmpegExecutableName() const = 0;

    // The FFmpeg that every run uses: the one beside the program, else (where the system has a
    // package manager that provides it) the one on PATH. Returns the path beside the program when
    // neither exists, so a caller that runs it gets a clear "not found" failure.
    virtual QString ffmpegPath(const QString& programDir) const = 0;

    // Whether the system's package manager is where FFmpeg comes from (a Linux distribution's ffmpeg
    // package), so that a missing FFmpeg with nothing to download it from is reported as such.
    virtual bool ffmpegFromSystemPackage() const = 0;

    // Whether an FFmpeg is available without downloading one.
    virtual bool ffmpegPresent(const QString& programDir) const = 0;

    // Prepares a child process so that it opens no console window. `noWindowFlag` adds the
    // creation flag that suppresses the console entirely (used by the encoder listing).
    virtual void hideConsole(QProcess& process, bool noWindowFlag) const = 0;

    // Prepares a child process, before it starts, so that it never outlives this program, however
    // the program ends (a crash, a kill that nothing can catch): on Linux the child gets the
    // parent-death signal SIGKILL; on Windows it joins a job object that kills its members when the
    // program's last handle to it goes, which is when the program ends.
    //
    // Linux ties the signal to the THREAD that starts the child, not to the process: a caller must
    // wait for the child's end on the thread that started it, and that thread must outlive the child.
    virtual void endChildWithProgram(QProcess& process) const = 0;

    // Lower-case descriptions of the installed display adapters, such as "nvidia geforce rtx 3060".
    // Throws std::runtime_error when the system's adapter list cannot be read at all; adapters
    // that cannot be read one by one are skipped.
    virtual QStringList graphicsAdapterDescriptions() const = 0;

    // How the encoder detection's log lines name what graphicsAdapterDescriptions reads: `prefix`
    // begins its error line ("<prefix> hardware detection error: ..."), `via` ends its line for no
    // hardware encoder ("No hardware GPU detected via <via>.").
    struct AdapterSource {
        QString prefix;
        QString via;
    };
    virtual AdapterSource graphicsAdapterSource() const = 0;

    // Shows the file selected in the system's file manager, without waiting for it. Never runs or
    // opens the file itself. When nothing could show it, `onFailure` gets the reason (on the thread
    // that called, from its event loop, or at once).
    virtual void showInFileManager(const QString& filePath,
                                   std::function<void(const QString& error)> onFailure) const = 0;

    // Plays the system's information sound; failures are silent.
    virtual void playInformationSound() const = 0;

    // The calling thread's stack, outermost call first, one "file:line function" entry per line.
    virtual QString stackTrace() const = 0;

    // Inside a catch block: the stack at the point where the exception being handled was thrown,
    // in the same form as stackTrace(); the current stack when that point is not known.
    virtual QString currentExceptionStackTrace() const = 0;

    // Inside a catch block: the readable name of the exception's type, such as "std::runtime_error".
    virtual QString currentExceptionType() const = 0;

    // Other spellings under which the file system knows an existing file or folder, each with '/'
    // as its separator: its resolved form (symbolic links followed) and, on Windows, its short
    // (8.3) and long forms. Empty for a path that does not exist or has no other spelling.
    virtual QStringList otherSpellings(const QString& path) const = 0;

    // The user's default locale name, such as "de_DE"; empty when it cannot be read.
    virtual QString userLocaleName() const = 0;

    // Makes the requests to end the program that come from outside it reach the returned notifier,
    // a child of `parent`: on Linux SIGTERM, SIGINT and SIGHUP (a signal that the process ignored
    // when it started, as under nohup, stays ignored); on Windows the end of the session, as Qt's
    // application object reports it. Needs the application object; call it once, from the UI
    // thread. Null when the requests cannot be caught (the reason goes to standard error).
    virtual TerminationNotifier* watchTerminationRequests(QObject* parent) const = 0;
};

// The implementation for the system the program was built for.
Platform& current();

}  // namespace platform
