#include "platform/platform.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>

#include <execinfo.h>

#include <stdexcept>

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

    bool ffmpegPresent(const QString& programDir) const override
    {
        return QFileInfo::exists(QDir(programDir).filePath(ffmpegExecutableName()))
            || !QStandardPaths::findExecutable(ffmpegExecutableName()).isEmpty();
    }

    void hideConsole(QProcess&, bool) const override
    {
        // Child processes never get a console window here.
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
        call << QStringList{QUrl::fromLocalFile(absolute).toString()} << QString();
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
        void* frames[64];
        const int count = backtrace(frames, 64);
        char** symbols = backtrace_symbols(frames, count);
        QStringList lines;
        // Skip this function; list outermost first.
        for (int i = count - 1; i >= 1; --i)
            lines << QString::fromLocal8Bit(symbols ? symbols[i] : "?");
        free(symbols);
        return lines.join(QLatin1Char('\n')) + QLatin1Char('\n');
    }

    QString userLocaleName() const override { return QLocale::system().name(); }
};

}  // namespace

Platform& current()
{
    static LinuxPlatform instance;
    return instance;
}

}  // namespace platform
