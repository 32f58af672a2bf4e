#include "platform/platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QProcess>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <QUrl>

#include <cxxabi.h>
#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>

#include <array>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <typeinfo>

namespace {

constexpr int kMaxFrames = 64;

// The stack of each recent throw on this thread, keyed by the thrown object, so that a handler can
// tell where an exception arose and not only where it was caught. Filled by the __cxa_throw
// wrapper below; a few slots are enough, since a handler asks right after the throw it caught.
struct ThrowRecord {
    void* object = nullptr;
    int count = 0;
    void* frames[kMaxFrames]{};  // all zero, so the records need no set-up when a thread starts
};
thread_local std::array<ThrowRecord, 4> t_throws;
thread_local unsigned t_nextThrow = 0;

using CxaThrow = void (*)(void*, std::type_info*, void (*)(void*));

QString demangle(const char* name)
{
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    const QString result = QString::fromUtf8(status == 0 && readable ? readable : name);
    std::free(readable);
    return result;
}

// One "module: function" entry per frame, outermost first (`frames` is innermost first).
QString describeFrames(void* const* frames, int count)
{
    QString out;
    for (int i = count - 1; i >= 0; --i) {
        Dl_info info{};
        // A return address points after the call: look up the byte before it.
        const auto address = reinterpret_cast<char*>(frames[i]) - 1;
        QString module = QStringLiteral("?");
        QString function;
        if (dladdr(address, &info) != 0) {
            if (info.dli_fname && *info.dli_fname)
                module = QString::fromLocal8Bit(info.dli_fname);
            if (info.dli_sname)
                function = demangle(info.dli_sname);
            else if (info.dli_fbase)
                function = QStringLiteral("0x%1").arg(quintptr(address - static_cast<char*>(info.dli_fbase)), 0, 16);
        }
        if (function.isEmpty())
            function = QStringLiteral("0x%1").arg(quintptr(address), 0, 16);
        out += module + QStringLiteral(": ") + function + QLatin1Char('\n');
    }
    return out;
}

QString thrownStackTrace()
{
    // libstdc++'s exception_ptr is the thrown object's address and nothing else.
    static_assert(sizeof(std::exception_ptr) == sizeof(void*));
    const std::exception_ptr current = std::current_exception();
    if (!current)
        return {};
    void* object = nullptr;
    std::memcpy(&object, &current, sizeof object);
    // Newest first: an exception object is often allocated where an earlier, finished one was, so
    // only the latest throw at this address is the one being handled.
    for (unsigned age = 1; age <= t_throws.size(); ++age) {
        const ThrowRecord& record = t_throws[(t_nextThrow - age) % t_throws.size()];
        if (record.object == object && record.count > 0)
            return describeFrames(record.frames + 1, record.count - 1);  // without the wrapper's frame
    }
    return {};
}

}  // namespace

// Every C++ throw in the process passes here first: note the stack, then throw as usual.
namespace __cxxabiv1 {
extern "C" void __cxa_throw(void* object, std::type_info* type, void (*destructor)(void*))
{
    static const CxaThrow realThrow = reinterpret_cast<CxaThrow>(dlsym(RTLD_NEXT, "__cxa_throw"));
    ThrowRecord& record = t_throws[t_nextThrow++ % t_throws.size()];
    record.object = object;
    record.count = backtrace(record.frames, kMaxFrames);
    realThrow(object, type, destructor);
    std::abort();  // not reached: the real function does not return
}
}  // namespace __cxxabiv1

namespace platform {
namespace {

// PCI vendor identifiers of the three graphics vendors that have H.264 hardware encoders.
QString vendorName(const QString& vendorId)
{
    const QString id = vendorId.trimmed().toLower();
    if (id == QLatin1String("0x8086"))
        return QStringLiteral("intel");
    if (id == QLatin1String("0x1002") || id == QLatin1String("0x1022"))
        return QStringLiteral("amd radeon");
    if (id == QLatin1String("0x10de"))
        return QStringLiteral("nvidia");
    return QStringLiteral("unknown vendor ") + id;
}

// The signal handler's way to the event loop: it writes one byte, a notifier on the UI thread reads.
int g_terminationPipe[2] = {-1, -1};

// The byte written is the signal's number.
extern "C" void onTerminationSignal(int signal)
{
    const int savedErrno = errno;
    const char byte = char(signal);
    // A full pipe already holds a request that has not been read: nothing is lost.
    [[maybe_unused]] const ssize_t written = ::write(g_terminationPipe[1], &byte, 1);
    errno = savedErrno;
}

QString signalName(int signal)
{
    switch (signal) {
    case SIGTERM: return QStringLiteral("SIGTERM");
    case SIGINT: return QStringLiteral("SIGINT");
    case SIGHUP: return QStringLiteral("SIGHUP");
    default: return QStringLiteral("signal %1").arg(signal);
    }
}

// On the UI thread: takes every request out of the pipe (it stays readable until it is empty) and
// tells of them once, naming each signal that asked.
void readTerminationRequests(TerminationNotifier& notifier)
{
    QList<int> asked;
    char bytes[64];
    ssize_t count = 0;
    while ((count = ::read(g_terminationPipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < count; ++i) {
            if (!asked.contains(int(bytes[i])))
                asked.append(int(bytes[i]));
        }
    }
    if (asked.isEmpty())
        return;
    QStringList names;
    for (const int signal : std::as_const(asked))
        names << signalName(signal);
    emit notifier.requested(names);
}

class LinuxPlatform final : public Platform {
public:
    void setDpiAwareness() override
    {
        // Qt scales by the screen's device pixel ratio itself; there is nothing to declare.
    }

    bool dragAndDropAvailable() const override { return true; }

    QString ffmpegExecutableName() const override { return QStringLiteral("ffmpeg"); }

    QString ffmpegPath(const QString& programDir) const override
    {
        const QString beside = QDir(programDir).filePath(ffmpegExecutableName());
        if (QFileInfo(beside).isExecutable())
            return beside;
        const QString onPath = QStandardPaths::findExecutable(ffmpegExecutableName());
        return onPath.isEmpty() ? beside : onPath;
    }

    bool ffmpegFromSystemPackage() const override { return true; }

    bool ffmpegPresent(const QString& programDir) const override
    {
        return QFileInfo::exists(QDir(programDir).filePath(ffmpegExecutableName()))
            || !QStandardPaths::findExecutable(ffmpegExecutableName()).isEmpty();
    }

    void hideConsole(QProcess&, bool) const override
    {
        // Child processes never get a console window here.
    }

    void endChildWithProgram(QProcess& process) const override
    {
        const pid_t parent = getpid();
        // Runs in the child between fork and exec: system calls only. The kernel sends the signal
        // when the thread that forked ends, with the whole program or on its own.
        process.setChildProcessModifier([parent] {
            if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0)
                _exit(127);
            // The program may have ended before the line above ran; the child then belongs to
            // another parent already and must not start at all.
            if (getppid() != parent)
                _exit(127);
        });
    }

    QStringList graphicsAdapterDescriptions() const override
    {
        // A machine without any DRM device (a headless server) simply has no display adapter.
        const QDir drm(QStringLiteral("/sys/class/drm"));
        if (!drm.exists())
            return {};
        QStringList result;
        const QStringList cards = drm.entryList({QStringLiteral("card*")}, QDir::Dirs | QDir::System);
        for (const QString& card : cards) {
            if (card.contains(QLatin1Char('-')))
                continue;  // connectors such as card0-HDMI-A-1 belong to a card listed already
            QFile vendor(drm.filePath(card + QStringLiteral("/device/vendor")));
            if (!vendor.open(QIODevice::ReadOnly))
                continue;
            result << vendorName(QString::fromLatin1(vendor.readAll()));
        }
        return result;
    }

    AdapterSource graphicsAdapterSource() const override
    {
        return {QStringLiteral("DRM"), QStringLiteral("the DRM device list (/sys/class/drm)")};
    }

    void showInFileManager(const QString& filePath,
                           std::function<void(const QString& error)> onFailure) const override
    {
        const QString absolute = QFileInfo(filePath).absoluteFilePath();
        // No file manager answered: open the containing folder (never the file).
        auto openFolder = [absolute, onFailure] {
            const QUrl folder = QUrl::fromLocalFile(QFileInfo(absolute).absolutePath());
            if (!QDesktopServices::openUrl(folder) && onFailure)
                onFailure(QStringLiteral("no file manager could open ") + folder.toLocalFile());
        };
        QDBusConnection bus = QDBusConnection::sessionBus();
        if (!bus.isConnected()) {
            openFolder();
            return;
        }
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        // The interface takes URIs: percent-encoded, so blanks and non-ASCII names arrive intact.
        call << QStringList{QString::fromLatin1(QUrl::fromLocalFile(absolute).toEncoded())} << QString();
        // system time: D-Bus's own time limit on a real service; the clock lies above this layer
        auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                         [openFolder](QDBusPendingCallWatcher* w) {
                             if (w->isError())
                                 openFolder();
                             w->deleteLater();
                         });
    }

    // The desktop's sound theme through libcanberra's player where it is installed; silent elsewhere.
    void playInformationSound() const override
    {
        const QString player = QStandardPaths::findExecutable(QStringLiteral("canberra-gtk-play"));
        if (!player.isEmpty())
            QProcess::startDetached(player, {QStringLiteral("--id=dialog-information")});
    }

    QString stackTrace() const override
    {
        void* frames[kMaxFrames];
        const int count = backtrace(frames, kMaxFrames);
        // Skip this function.
        return describeFrames(frames + 1, count - 1);
    }

    QString currentExceptionStackTrace() const override
    {
        if (const QString trace = thrownStackTrace(); !trace.isEmpty())
            return trace;
        return stackTrace();
    }

    QStringList otherSpellings(const QString& path) const override
    {
        const QString resolved = QFileInfo(path).canonicalFilePath();
        if (resolved.isEmpty() || resolved == QDir::cleanPath(path))
            return {};
        return {resolved};
    }

    QString currentExceptionType() const override
    {
        const std::type_info* type = abi::__cxa_current_exception_type();
        return type ? demangle(type->name()) : QStringLiteral("unknown exception");
    }

    // The locale of messages as the C library resolves it (LC_ALL, then LC_MESSAGES, then LANG; the
    // first that is set and not empty wins), not Qt's adjusted name: Qt replaces a language-country
    // pair it does not know, such as ar_DE, by the language's default country.
    QString userLocaleName() const override
    {
        QByteArray name;
        for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
            name = qgetenv(variable);
            if (!name.isEmpty())
                break;
        }
        // "de_DE.UTF-8@euro" -> "de_DE": the codeset and the modifier say nothing of the language.
        const qsizetype cut = name.indexOf('@');
        if (cut >= 0)
            name.truncate(cut);
        const qsizetype dot = name.indexOf('.');
        if (dot >= 0)
            name.truncate(dot);
        // The C library's own locale names stand for no language at all.
        if (name == "C" || name == "POSIX")
            return {};
        return QString::fromLocal8Bit(name);
    }

    TerminationNotifier* watchTerminationRequests(QObject* parent) const override
    {
        if (::pipe2(g_terminationPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
            std::perror("termination signals are not caught: pipe2");
            return nullptr;
        }
        auto* notifier = new TerminationNotifier(parent);
        auto* reader = new QSocketNotifier(qintptr(g_terminationPipe[0]), QSocketNotifier::Read, notifier);
        QObject::connect(reader, &QSocketNotifier::activated, notifier,
                         [notifier] { readTerminationRequests(*notifier); });
        for (const int signal : {SIGTERM, SIGINT, SIGHUP}) {
            struct sigaction previous {};
            if (::sigaction(signal, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN)
                continue;
            struct sigaction action {};
            action.sa_handler = onTerminationSignal;
            sigemptyset(&action.sa_mask);
            action.sa_flags = SA_RESTART;
            ::sigaction(signal, &action, nullptr);
        }
        return notifier;
    }
};

}  // namespace

Platform& current()
{
    static LinuxPlatform instance;
    return instance;
}

}  // namespace platform
