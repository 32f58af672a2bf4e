// The Linux platform layer: where a caught exception was thrown, and showing a file in the
// desktop's file manager over D-Bus.
#include "platform/platform.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <stdexcept>

namespace {

// Stands in for the desktop's file manager on a private session bus.
class FakeFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    QStringList shown;
public slots:
    Q_SCRIPTABLE void ShowItems(const QStringList& uris, const QString&) { shown += uris; }
};

class FileManagerBus : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (QStandardPaths::findExecutable(QStringLiteral("dbus-daemon")).isEmpty())
            GTEST_SKIP() << "dbus-daemon is not installed";
        // Its socket goes in a folder of the test's own, not in the system's /tmp, and goes with it.
        ASSERT_TRUE(m_socketDir.isValid());
        m_daemon.start(QStringLiteral("dbus-daemon"),
                       {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address"),
                        QStringLiteral("--address=unix:dir=") + addressValue(m_socketDir.path())});
        ASSERT_TRUE(m_daemon.waitForReadyRead(5000));
        const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
        ASSERT_FALSE(address.isEmpty());
        // The platform layer talks to "the" session bus; point it at ours before its first use.
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
        m_service = QDBusConnection::connectToBus(address, QStringLiteral("fake-file-manager"));
        ASSERT_TRUE(m_service.isConnected());
        ASSERT_TRUE(m_service.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), &m_fileManager,
                                             QDBusConnection::ExportScriptableSlots));
        ASSERT_TRUE(m_service.registerService(QStringLiteral("org.freedesktop.FileManager1")));
    }

    void TearDown() override
    {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-manager"));
        // Asked to end, the daemon removes its socket; one that does not is killed, and the folder goes.
        if (m_daemon.state() != QProcess::NotRunning) {
            m_daemon.terminate();
            if (!m_daemon.waitForFinished(10000)) {
                m_daemon.kill();
                m_daemon.waitForFinished(10000);
            }
        }
    }

    // A value in a D-Bus address: bytes other than these are written as %XX.
    static QString addressValue(const QString& text)
    {
        QString value;
        for (const char c : text.toUtf8()) {
            if (QByteArray("-_/.*").contains(c) || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z')
                || (c >= 'A' && c <= 'Z'))
                value += QLatin1Char(c);
            else
                value += QLatin1Char('%') + QString::number(uchar(c), 16).rightJustified(2, QLatin1Char('0'));
        }
        return value;
    }

    QTemporaryDir m_socketDir;
    QProcess m_daemon;
    QDBusConnection m_service{QString()};
    FakeFileManager m_fileManager;
};

}  // namespace

// Outside the anonymous namespace, so that the stack trace can name them.
[[noreturn]] __attribute__((noinline)) void throwFromFirst();
[[noreturn]] __attribute__((noinline)) void throwFromSecond();
void throwFromFirst() { throw std::runtime_error("first"); }
void throwFromSecond() { throw std::runtime_error("second"); }

namespace {

// The innermost entry of the trace of the exception being handled.
QString thrower()
{
    return platform::current().currentExceptionStackTrace().trimmed().section(QLatin1Char('\n'), -1);
}

}  // namespace

TEST(ExceptionTrace, NamesWhereTheExceptionBeingHandledWasThrown)
{
    // Exceptions of one type follow each other, so each is usually allocated where the last one was:
    // every handler still sees its own throw.
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(round);
        const bool first = round % 2 == 0;
        try {
            first ? throwFromFirst() : throwFromSecond();
        } catch (const std::exception&) {
            EXPECT_TRUE(thrower().contains(first ? "throwFromFirst" : "throwFromSecond")) << thrower().toStdString();
        }
    }
    // A handler that caught and handled another exception inside it still sees its own.
    try {
        throwFromFirst();
    } catch (const std::exception&) {
        try {
            throwFromSecond();
        } catch (const std::exception&) {
            EXPECT_TRUE(thrower().contains("throwFromSecond")) << thrower().toStdString();
        }
        EXPECT_TRUE(thrower().contains("throwFromFirst")) << thrower().toStdString();
    }
}

TEST_F(FileManagerBus, ShowsTheFileSelectedWithoutOpeningIt)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Ünïcödé дир 🎬"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QString file = QDir(folder).filePath(QStringLiteral("-Видео clip with blanks #1 100%.MP4"));
    QFile(file).open(QIODevice::WriteOnly);

    QStringList failures;
    platform::current().showInFileManager(file, [&](const QString& error) { failures << error; });
    ASSERT_TRUE(test_support::waitUntil([&] { return !m_fileManager.shown.isEmpty() || !failures.isEmpty(); }, 5000));
    EXPECT_TRUE(failures.isEmpty());
    ASSERT_EQ(m_fileManager.shown.size(), 1);
    const QString uri = m_fileManager.shown.first();
    // A URI: ASCII only, nothing that a URI may not hold raw.
    for (const QChar c : uri) {
        EXPECT_LT(c.unicode(), 0x80) << uri.toStdString();
        EXPECT_NE(c, QLatin1Char(' ')) << uri.toStdString();
    }
    EXPECT_FALSE(uri.contains(QLatin1Char('#'))) << uri.toStdString();
    const QUrl url = QUrl::fromEncoded(uri.toLatin1(), QUrl::StrictMode);
    ASSERT_TRUE(url.isValid()) << uri.toStdString();
    EXPECT_EQ(url.scheme(), QStringLiteral("file"));
    EXPECT_EQ(url.toLocalFile(), file);
}

#include "test_platform.moc"
