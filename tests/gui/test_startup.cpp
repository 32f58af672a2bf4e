// The splash screen and what happens behind it at start: its layout, the bar and status line, the
// minimum splash time, the fade, the main window shown at the end, a failed FFmpeg download
// ending the program with status 1 after the error box, and an FFmpeg that does not run taken for a
// missing one, its archive unpacked while the splash keeps answering.
#include "gui/kit/look.h"
#include "gui/window/main_window.h"
#include "gui/startup/splash_screen.h"
#include "gui/startup/startup_sequence.h"
#include "core/texts.h"
#include "support/find_widget.h"
#include "support/stepped_time.h"
#include "support/test_support.h"
#include "support/tls_server.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProcess>
#include <QProgressBar>
#include <QScreen>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <optional>
#include <vector>

using look::px;
using test_support::waitUntil;

namespace {

struct Fixture {
    QTemporaryDir root;
    QString program = root.filePath(QStringLiteral("program"));
    QString work = root.filePath(QStringLiteral("work"));
    Fixture()
    {
        QDir().mkpath(program);
        QDir().mkpath(work);
    }

    MainWindow::Options options() const
    {
        MainWindow::Options o{.context = AppContext{program, work}};
        // The sequence's update check asks a loopback address where nothing listens.
        o.updates.feedUrl = tls_test::refusingUrl(QString::fromLatin1(kUpdateFeedPath));
        return o;
    }

    FfmpegDownloadConfig download() const
    {
        FfmpegDownloadConfig config;
        config.programDir = program;
        config.workingDir = work;
        return config;
    }
};

using Steps = std::vector<std::pair<double, QString>>;

void recordSteps(SplashScreen* splash, Steps& steps)
{
    QObject::connect(splash, &SplashScreen::statusUpdated,
                     [&steps](double value, const QString& text) { steps.emplace_back(value, text); });
}

// Answers every modal message box as it shows (polled every 20 ms), keeping the last one's title and
// text; `onBox` runs as each box shows.
struct ModalBoxWatcher {
    QString title;
    QString text;
    std::function<void()> onBox;
    QTimer timer;

    explicit ModalBoxWatcher(std::function<void()> whenShown = {}) : onBox(std::move(whenShown))
    {
        QObject::connect(&timer, &QTimer::timeout, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            title = box->windowTitle();
            text = box->text();
            if (onBox)
                onBox();
            box->accept();
        });
        timer.start(20);
    }
};

QImage solidPicture(const QString& path)
{
    QImage image(140, 90, QImage::Format_RGB32);
    image.fill(QColor("#336699"));
    image.save(path);
    return image;
}

}  // namespace

TEST(SplashScreen, LayoutBarAndStatusLine)
{
    Fixture f;
    const QString picture = QDir(f.program).filePath(QStringLiteral("splash_bg.png"));
    solidPicture(picture);
    QWidget owner;
    for (const bool withPicture : {true, false}) {
        SCOPED_TRACE(withPicture ? "with picture" : "without picture");
        SplashScreen splash(&owner, withPicture ? picture : QDir(f.program).filePath(QStringLiteral("missing.png")));
        EXPECT_TRUE(splash.isVisible());
        EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
        EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
        EXPECT_TRUE(splash.isWindow());

        const QSize size(px(700), px(450));
        EXPECT_EQ(splash.size(), size);
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        EXPECT_EQ(splash.pos(), QPoint(screen.x() + int(std::floor((screen.width() - size.width()) / 2.0)),
                                       screen.y() + int(std::floor((screen.height() - size.height()) / 2.0))));

        // The picture covers the window, stretched; without it the label is empty on the dark background.
        EXPECT_EQ(widget<QLabel>(splash, "bg_label")->geometry(), QRect(QPoint(0, 0), size));
        if (withPicture) {
            EXPECT_EQ(widget<QLabel>(splash, "bg_label")->pixmap().size(), size);
            EXPECT_EQ(widget<QLabel>(splash, "bg_label")->pixmap().toImage().pixelColor(size.width() / 2, size.height() / 2),
                      QColor("#336699"));
        } else {
            EXPECT_TRUE(widget<QLabel>(splash, "bg_label")->pixmap().isNull());
            EXPECT_EQ(splash.grab().toImage().pixelColor(size.width() / 2, size.height() / 3), QColor("#0F2027"));
        }

        // The bar: wider than the window by 5 units each side, on its bottom edge, empty at first.
        const QRect bar = widget<QProgressBar>(splash, "progress")->geometry();
        EXPECT_EQ(bar.size(), QSize(px(710), px(12)));
        EXPECT_EQ(bar.bottom(), size.height() - 1);
        EXPECT_NEAR(QRectF(bar).center().x(), size.width() / 2.0, 1.0);
        EXPECT_EQ(splash.value(), 0.0);
        EXPECT_FALSE(widget<QLabel>(splash, "lbl_status")->isVisible());

        splash.updateStatus(0.44, QStringLiteral("Downloading: 1.0 / 2.5 MB"));
        EXPECT_NEAR(splash.value(), 0.44, 1e-3);
        EXPECT_EQ(splash.statusText(), QStringLiteral("Downloading: 1.0 / 2.5 MB"));
        EXPECT_TRUE(widget<QLabel>(splash, "lbl_status")->isVisible());
        EXPECT_NEAR(QRectF(widget<QLabel>(splash, "lbl_status")->geometry()).center().y(), size.height() * 0.82, 1.0);
        EXPECT_NEAR(QRectF(widget<QLabel>(splash, "lbl_status")->geometry()).center().x(), size.width() / 2.0, 1.0);
        EXPECT_EQ(widget<QLabel>(splash, "lbl_status")->font().pixelSize(), px(14));
        EXPECT_TRUE(widget<QLabel>(splash, "lbl_status")->font().bold());
        // The bar's filled part is white up to 44 % of its width.
        const QImage drawn = widget<QProgressBar>(splash, "progress")->grab().toImage();
        EXPECT_EQ(drawn.pixelColor(int(bar.width() * 0.40), bar.height() / 2), QColor(Qt::white));
        EXPECT_EQ(drawn.pixelColor(int(bar.width() * 0.50), bar.height() / 2), QColor("#1a2a30"));

        splash.updateStatus(1.0, QString());
        EXPECT_EQ(splash.value(), 1.0);
        EXPECT_TRUE(splash.statusText().isEmpty());
        EXPECT_FALSE(widget<QLabel>(splash, "lbl_status")->isVisible());
    }
}

// Once on the test's clock, where each time can be looked at, and once on the default one that the
// program runs, where only the order of things is looked at.
TEST(StartupSequence, WithFfmpegPresentShowsWindowAfterMinimumTimeAndFade)
{
    for (const bool stepped : {true, false}) {
        SCOPED_TRACE(stepped ? "test's clock" : "default clock");
        // In the program's place before anything reads the time, and until all of it has gone.
        std::optional<test_support::SteppedTime> time;
        if (stepped)
            time.emplace();
        Fixture f;
        // The system's FFmpeg, beside the program.
        ASSERT_TRUE(QFile::link(test_support::ffmpegPath(), QDir(f.program).filePath(QStringLiteral("ffmpeg"))));

        MainWindow app(f.options());
        app.showSplash();
        Steps steps;
        recordSteps(app.splash(), steps);

        // The window is prepared once, while the splash still waits out its minimum.
        int preparations = 0;
        bool preparedBehindSplash = false;
        StartupHooks hooks = app.startupHooks();
        ASSERT_TRUE(hooks.prepareMainWindow) << "the window offers its preparation";
        hooks.prepareMainWindow = [&, prepare = hooks.prepareMainWindow] {
            ++preparations;
            preparedBehindSplash = !app.isVisible() && app.splash() && app.splash()->windowOpacity() == 1.0;
            prepare();
        };
        StartupSequence sequence(std::move(hooks), f.download());
        sequence.start();

        bool shownTooEarly = false;
        const auto lookAtWindow = [&] {
            if (!sequence.isFinished() && app.isVisible())
                shownTooEarly = true;
        };
        if (stepped) {
            // Started at 0: the saved theme at 100 ms (the window's own step), the time limit of the
            // run that sees FFmpeg work, and once it has run, the preparation 700 ms before the
            // minimum of 2 s, and nothing else before it.
            ASSERT_TRUE(waitUntil([&] { return time->delays().size() >= 4; }));
            EXPECT_EQ(time->delays(), (std::vector<int>{100, 15000, 1300, 2000}));
            time->advanceTo(1299);
            EXPECT_EQ(preparations, 0);
            time->advanceTo(1300);
            EXPECT_EQ(preparations, 1);
            time->advanceTo(1999);
            lookAtWindow();
            ASSERT_TRUE(app.splash());
            EXPECT_EQ(app.splash()->windowOpacity(), 1.0);

            // Then one step at a time: the fade from 1.0 down to 0.0 every 30 ms, and after the last
            // step the splash goes and the window shows.
            std::vector<std::pair<qint64, double>> fade;
            qint64 shownAt = -1;
            while (!sequence.isFinished()) {
                const std::optional<qint64> due = time->nextDue();
                ASSERT_TRUE(due) << "the sequence waits for nothing that comes";
                time->advanceTo(*due);
                lookAtWindow();
                if (app.splash())
                    fade.emplace_back(time->nowMs(), app.splash()->windowOpacity());
                else
                    shownAt = time->nowMs();
            }
            ASSERT_EQ(fade.size(), 11u);
            for (size_t i = 0; i < fade.size(); ++i) {
                EXPECT_EQ(fade[i].first, 2000 + 30 * qint64(i)) << i;
                EXPECT_NEAR(fade[i].second, (10 - int(i)) / 10.0, 0.01) << i;
            }
            EXPECT_EQ(shownAt, 2000 + 11 * 30);
        } else {
            ASSERT_TRUE(waitUntil(
                [&] {
                    lookAtWindow();
                    return sequence.isFinished();
                },
                60000));
        }

        EXPECT_EQ(steps, (Steps{{0.3, QString()}, {1.0, QString()}}));
        EXPECT_FALSE(sequence.hasFailed());
        EXPECT_FALSE(shownTooEarly);
        EXPECT_EQ(preparations, 1);
        EXPECT_TRUE(preparedBehindSplash);
        EXPECT_EQ(app.splash(), nullptr);
        EXPECT_TRUE(app.isVisible());
        EXPECT_TRUE(app.windowState() & Qt::WindowMaximized);
    }
}

TEST(StartupSequence, FailedDownloadShowsErrorAndExitsWithStatusOne)
{
    Fixture f;
    QTemporaryDir emptyPath;  // no ffmpeg beside the program nor on PATH
    const QByteArray path = qgetenv("PATH");

    MainWindow app(f.options());
    app.showSplash();
    Steps steps;
    recordSteps(app.splash(), steps);

    const QString refusing = tls_test::refusingUrl(QStringLiteral("/ffmpeg.zip"));
    FfmpegDownloadConfig config = f.download();
    config.mirrors = {{refusing, QString(64, QLatin1Char('a'))}};
    StartupSequence sequence(app.startupHooks(), config);

    bool splashGoneAtBox = false;
    const ModalBoxWatcher box([&] { splashGoneAtBox = app.splash() == nullptr; });

    QEventLoop loop;
    QTimer::singleShot(0, [&] {
        qputenv("PATH", emptyPath.path().toLocal8Bit());
        sequence.start();
        qputenv("PATH", path);
    });
    QTimer::singleShot(60000, &loop, [&] { loop.exit(99); });
    const int status = loop.exec();
    QGuiApplication::setQuitOnLastWindowClosed(true);

    EXPECT_EQ(status, 1);
    EXPECT_TRUE(sequence.hasFailed());
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, QStringLiteral("Failed to download FFmpeg components."));
    EXPECT_TRUE(splashGoneAtBox);
    EXPECT_FALSE(app.isVisible());
    ASSERT_GE(steps.size(), 2u);
    EXPECT_EQ(steps[0], (std::pair<double, QString>{0.1, QStringLiteral("Downloading and unpacking necessary files...")}));
    EXPECT_EQ(steps[1], (std::pair<double, QString>{0.15, QStringLiteral("Finding fastest server...")}));
    for (const auto& step : steps)
        EXPECT_NE(step.second, QStringLiteral("Installation complete"));
}

TEST(StartupSequence, NoUsableMirrorNamesTheDistributionPackageAtOnceAndContactsNoOne)
{
    Fixture f;
    QTemporaryDir emptyPath;  // no ffmpeg beside the program nor on PATH
    const QByteArray path = qgetenv("PATH");

    MainWindow::Options options = f.options();
    options.startupLang = QStringLiteral("DE");  // no settings file: the start-up language is used
    MainWindow app(options);
    app.showSplash();
    Steps steps;
    recordSteps(app.splash(), steps);

    // The default build's mirrors have no pins: a server that counts connections stands in for them.
    QTcpServer counter;
    ASSERT_TRUE(counter.listen(QHostAddress::LocalHost, 0));
    int connections = 0;
    QObject::connect(&counter, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* socket = counter.nextPendingConnection()) {
            ++connections;
            socket->deleteLater();
        }
    });
    const QString url = QStringLiteral("https://127.0.0.1:%1/ffmpeg.zip").arg(counter.serverPort());
    FfmpegDownloadConfig config = f.download();
    config.mirrors = {{url, QString()}, {url, QStringLiteral("0123")}, {url, QString()}};
    StartupSequence sequence(app.startupHooks(), config);

    // The box comes at once: while start() still runs, before anything could be asked of a network.
    bool inStart = false;
    std::optional<bool> boxInStart;
    const ModalBoxWatcher box([&] { boxInStart = inStart; });

    // The application's own loop: an earlier QCoreApplication::exit() keeps nested loops from
    // running until it starts again.
    QTimer::singleShot(0, [&] {
        qputenv("PATH", emptyPath.path().toLocal8Bit());
        inStart = true;
        sequence.start();
        inStart = false;
        qputenv("PATH", path);
    });
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(60000);
    const int status = QApplication::exec();
    QGuiApplication::setQuitOnLastWindowClosed(true);
    // Whatever the sequence started ends with its parts (an exchange joins its thread as it goes):
    // a connection made meanwhile then waits at the server, which takes it as the events are handled.
    qDeleteAll(sequence.findChildren<QObject*>(QString(), Qt::FindDirectChildrenOnly));
    QCoreApplication::processEvents();

    EXPECT_EQ(status, 1);
    EXPECT_TRUE(sequence.hasFailed());
    EXPECT_EQ(box.title, QStringLiteral("Error"));
    EXPECT_EQ(box.text, texts::table(QStringLiteral("DE")).text(QStringLiteral("ffmpeg_not_found")));
    EXPECT_TRUE(box.text.contains(QStringLiteral("ffmpeg"))) << "the package's name, in every language";
    EXPECT_EQ(boxInStart, std::optional<bool>(true));
    EXPECT_EQ(connections, 0);
    EXPECT_TRUE(steps.empty()) << "nothing is downloaded, so the splash says nothing of it";
    EXPECT_FALSE(app.isVisible());
}

// An FFmpeg beside the program that does not run is taken for a missing one and downloaded. The
// archive is unpacked off the UI thread: while it is, the splash keeps answering. One whose FFmpeg
// does not run either (a hostile archive) ends the start as a failed download does, never with a
// main window that cannot compress.
TEST(StartupSequence, AnFfmpegThatDoesNotRunIsDownloadedAndMustRunOnceUnpacked)
{
    struct Case {
        const char* name;
        QByteArray downloaded;
        bool runs;
    };
    const QByteArray realFfmpeg = test_support::readAll(test_support::ffmpegPath());
    ASSERT_FALSE(realFfmpeg.isEmpty());
    const Case cases[] = {
        {"the downloaded one runs", realFfmpeg, true},
        {"the downloaded one does not run either", QByteArray(4096, '\x7f'), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Fixture f;
        const QString installed = QDir(f.program).filePath(QStringLiteral("ffmpeg"));
        test_support::writeScript(installed, "echo damaged >&2\nexit 3\n");

        const QByteArray archive = test_support::makeZip({{QStringLiteral("bin/ffmpeg"), c.downloaded}});
        tls_test::HttpsServer mirror;
        mirror.routes.insert("/ffmpeg.zip", tls_test::Route{200, archive});
        FfmpegDownloadConfig config = f.download();
        config.mirrors = {{mirror.url(QStringLiteral("/ffmpeg.zip")),
                           QString::fromLatin1(test_support::sha256(archive))}};
        config.extraCaCertificates = {tls_test::pki().ca.toPem()};
        // The unpacking is held until the test has seen the splash answer meanwhile.
        test_support::HeldWorker unpacking;
        config.unpackStarting = unpacking.hook();

        MainWindow app(f.options());
        app.showSplash();
        Steps steps;
        recordSteps(app.splash(), steps);
        StartupSequence sequence(app.startupHooks(), config);
        const ModalBoxWatcher box;
        QEventLoop loop;
        QObject::connect(&sequence, &StartupSequence::finished, &loop, [&] {
            if (!sequence.hasFailed())
                loop.exit(0);
        });
        QTimer::singleShot(0, [&] { sequence.start(); });
        QTimer::singleShot(0, [&] {
            ASSERT_TRUE(unpacking.waitHeld());
            EXPECT_FALSE(unpacking.heldOnLoopThread());
            // While the archive is unpacked, the splash shows so and handles what comes.
            ASSERT_TRUE(app.splash());
            EXPECT_EQ(app.splash()->statusText(), QStringLiteral("Unpacking components..."));
            bool handled = false;
            QTimer::singleShot(0, app.splash(), [&] { handled = true; });
            EXPECT_TRUE(waitUntil([&] { return handled; }));
            unpacking.release();
        });
        QTimer::singleShot(120000, &loop, [&] { loop.exit(99); });
        const int status = loop.exec();
        QGuiApplication::setQuitOnLastWindowClosed(true);

        EXPECT_EQ(mirror.paths.size(), 2) << "the mirror's timing, then the archive";
        if (c.runs) {
            EXPECT_EQ(status, 0);
            EXPECT_FALSE(sequence.hasFailed());
            EXPECT_TRUE(app.isVisible());
            EXPECT_EQ(test_support::readAll(installed), c.downloaded);
            QProcess version;
            version.start(installed, {QStringLiteral("-version")});
            ASSERT_TRUE(version.waitForFinished(30000)) << version.errorString().toStdString();
            EXPECT_EQ(version.exitStatus(), QProcess::NormalExit);
            EXPECT_EQ(version.exitCode(), 0);
            EXPECT_TRUE(version.readAllStandardOutput().startsWith("ffmpeg version"));
            ASSERT_FALSE(steps.empty());
            EXPECT_EQ(steps.back(), (std::pair<double, QString>{1.0, QStringLiteral("Installation complete")}));
        } else {
            EXPECT_EQ(status, 1);
            EXPECT_TRUE(sequence.hasFailed());
            EXPECT_EQ(box.text, QStringLiteral("Failed to download FFmpeg components."));
            EXPECT_FALSE(app.isVisible());
        }
    }
}
