// Windows implementation of the platform layer. Built only for Windows targets.
#include "platform/platform.h"

#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QSessionManager>
#include <QSettings>
#include <QTimer>

#include <windows.h>
#include <dbghelp.h>
#include <shellscalingapi.h>

#include <stdexcept>
#include <string>
#include <typeinfo>

namespace platform {
namespace {

// How long the end of the session waits for a running batch to stop and remove its unfinished output.
constexpr int kSessionEndWaitMs = 3000;

// The job object that holds every child started through endChildWithProgram. Its one handle is
// never closed: the system closes it when the program ends, however it ends, and the job's limit
// then kills every process still in it. Null when the system refused to make one.
HANDLE killOnCloseJob()
{
    static const HANDLE job = [] {
        HANDLE made = CreateJobObjectW(nullptr, nullptr);
        if (!made)
            return HANDLE(nullptr);
        JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
        limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
        if (!SetInformationJobObject(made, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
            CloseHandle(made);
            return HANDLE(nullptr);
        }
        return made;
    }();
    return job;
}

// A path through GetShortPathNameW or GetLongPathNameW; empty when the call fails.
QString convertedPath(const std::wstring& path, DWORD(WINAPI* convert)(LPCWSTR, LPWSTR, DWORD))
{
    const DWORD needed = convert(path.c_str(), nullptr, 0);
    if (needed == 0)
        return {};
    std::wstring out(needed, L'\0');
    const DWORD written = convert(path.c_str(), out.data(), needed);
    if (written == 0 || written >= needed)
        return {};
    out.resize(written);
    return QString::fromStdWString(out);
}

class WindowsPlatform final : public Platform {
public:
    void setDpiAwareness() override
    {
        HMODULE shcore = LoadLibraryW(L"shcore.dll");
        if (!shcore)
            throw std::runtime_error("shcore.dll not available");
        using SetAwareness = HRESULT(WINAPI*)(int);
        // Through the generic function pointer type: GetProcAddress's own type has another signature.
        auto set = reinterpret_cast<SetAwareness>(
            reinterpret_cast<void (*)()>(GetProcAddress(shcore, "SetProcessDpiAwareness")));
        if (!set || FAILED(set(1 /* PROCESS_SYSTEM_DPI_AWARE */)))
            throw std::runtime_error("SetProcessDpiAwareness failed");
    }

    bool dragAndDropAvailable() const override { return true; }

    QString ffmpegExecutableName() const override { return QStringLiteral("ffmpeg.exe"); }

    QString ffmpegPath(const QString& programDir) const override
    {
        return QDir(programDir).filePath(ffmpegExecutableName());
    }

    bool ffmpegFromSystemPackage() const override { return false; }

    bool ffmpegPresent(const QString& programDir) const override
    {
        return QFileInfo::exists(ffmpegPath(programDir));
    }

    void hideConsole(QProcess& process, bool noWindowFlag) const override
    {
        process.setCreateProcessArgumentsModifier([noWindowFlag](QProcess::CreateProcessArguments* args) {
            args->startupInfo->dwFlags |= STARTF_USESHOWWINDOW;
            args->startupInfo->wShowWindow = SW_HIDE;
            if (noWindowFlag)
                args->flags |= CREATE_NO_WINDOW;
        });
    }

    void endChildWithProgram(QProcess& process) const override
    {
        // The child joins the job as soon as it runs (started() comes on the thread that called
        // start()). A child that cannot join runs on unbound: it is not refused for that.
        QObject::connect(&process, &QProcess::started, &process, [&process] {
            const HANDLE job = killOnCloseJob();
            const qint64 pid = process.processId();
            if (!job || pid <= 0)
                return;
            if (HANDLE child = OpenProcess(PROCESS_SET_QUOTA | PROCESS_TERMINATE, FALSE, DWORD(pid))) {
                AssignProcessToJobObject(job, child);
                CloseHandle(child);
            }
        });
    }

    QStringList graphicsAdapterDescriptions() const override
    {
        const QString classKey = QStringLiteral(
            "HKEY_LOCAL_MACHINE\\System\\CurrentControlSet\\Control\\Class\\"
            "{4d36e968-e325-11ce-bfc1-08002be10318}");
        QSettings adapters(classKey, QSettings::Registry64Format);
        if (adapters.status() != QSettings::NoError)
            throw std::runtime_error("display-adapter class key cannot be read");
        QStringList result;
        const QStringList subkeys = adapters.childGroups();
        for (const QString& subkey : subkeys) {
            const QVariant description = adapters.value(subkey + QStringLiteral("/DriverDesc"));
            if (description.typeId() == QMetaType::QString)
                result << description.toString().toLower();
        }
        return result;
    }

    AdapterSource graphicsAdapterSource() const override
    {
        return {QStringLiteral("Winreg"), QStringLiteral("Winreg API")};
    }

    void showInFileManager(const QString& filePath,
                           std::function<void(const QString& error)> onFailure) const override
    {
        wchar_t windowsDir[MAX_PATH];
        const UINT length = GetWindowsDirectoryW(windowsDir, MAX_PATH);
        if (length == 0 || length >= MAX_PATH) {
            if (onFailure)
                onFailure(QStringLiteral("Windows directory not found"));
            return;
        }
        const QString explorer = QDir(QString::fromWCharArray(windowsDir)).filePath(QStringLiteral("explorer.exe"));
        const QString native = QDir::toNativeSeparators(QFileInfo(filePath).absoluteFilePath());
        QProcess process;
        process.setProgram(explorer);
        process.setNativeArguments(QStringLiteral("/select,\"%1\"").arg(native));
        if (!process.startDetached() && onFailure)
            onFailure(QStringLiteral("explorer.exe could not be started"));
    }

    void playInformationSound() const override { MessageBeep(MB_ICONASTERISK); }

    QString stackTrace() const override
    {
        void* frames[62];
        const USHORT count = CaptureStackBackTrace(1, 62, frames, nullptr);
        QStringList lines;
        for (int i = count - 1; i >= 0; --i)
            lines << QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(frames[i]), 0, 16);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    QString currentExceptionStackTrace() const override { return stackTrace(); }

    // The resolved form, then the short (8.3) and long forms of what was given and of the resolved
    // form: "C:/Users/JANEDO~1/Videos" for "C:/Users/Jane Doe/Videos" and the other way round.
    QStringList otherSpellings(const QString& path) const override
    {
        QStringList forms;
        const auto keep = [&](const QString& form) {
            const QString clean = QDir::fromNativeSeparators(form);
            if (!clean.isEmpty() && clean.compare(QDir::cleanPath(path), Qt::CaseSensitive) != 0 && !forms.contains(clean))
                forms << clean;
        };
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (resolved.isEmpty())
            return {};
        keep(resolved);
        for (const QString& known : {path, resolved}) {
            const std::wstring native = QDir::toNativeSeparators(known).toStdWString();
            keep(convertedPath(native, &GetShortPathNameW));
            keep(convertedPath(native, &GetLongPathNameW));
        }
        return forms;
    }

    QString currentExceptionType() const override
    {
        try {
            throw;
        } catch (const std::exception& e) {
            return QString::fromLatin1(typeid(e).name()).remove(QStringLiteral("class "));
        } catch (...) {
            return QStringLiteral("unknown exception");
        }
    }

    QString userLocaleName() const override
    {
        wchar_t name[LOCALE_NAME_MAX_LENGTH];
        if (GetUserDefaultLocaleName(name, LOCALE_NAME_MAX_LENGTH) == 0)
            return {};
        return QString::fromWCharArray(name).replace(QLatin1Char('-'), QLatin1Char('_'));
    }

    TerminationNotifier* watchTerminationRequests(QObject* parent) const override
    {
        auto* notifier = new TerminationNotifier(parent);
        // Qt asks for the session's data when the session ends; the system ends the process once
        // this returns (any FFmpeg still running goes with it, through its job object). A running
        // batch gets a few seconds to stop; the wait ends at once when the program has already quit.
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(gui, &QGuiApplication::commitDataRequest, notifier, [notifier](QSessionManager&) {
                emit notifier->requested({});
                QEventLoop wait;
                // system time: the session ends on the system's time, and the clock lies above this layer
                QTimer::singleShot(kSessionEndWaitMs, &wait, &QEventLoop::quit);
                wait.exec();
            }, Qt::DirectConnection);
        }
        return notifier;
    }
};

}  // namespace

Platform& current()
{
    static WindowsPlatform instance;
    return instance;
}

}  // namespace platform
