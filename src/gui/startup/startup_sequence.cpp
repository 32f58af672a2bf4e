#include "gui/startup/startup_sequence.h"

#include "core/clock.h"
#include "core/error_reporter.h"
#include "core/log.h"
#include "engine/ffmpeg_runner.h"
#include "gui/startup/qublo_application.h"
#include "gui/startup/splash_screen.h"
#include "platform/platform.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QMessageBox>

#include <algorithm>
#include <exception>

StartupSequence::StartupSequence(StartupHooks hooks, FfmpegDownloadConfig download)
    : m_hooks(std::move(hooks)), m_downloadConfig(std::move(download))
{
}

StartupSequence::~StartupSequence() = default;

// Runs one step; a step that throws is recorded and the sequence goes on, so the program never stays
// behind the splash with its window hidden.
template <typename Fn>
bool StartupSequence::guarded(const char* step, Fn&& fn)
{
    QString what;
    try {
        fn();
        return true;
    } catch (const std::exception& e) {
        what = QString::fromUtf8(e.what());
    } catch (...) {
        what = QStringLiteral("unknown exception");
    }
    const QString message = QStringLiteral("Start-up step \"%1\" failed: %2").arg(QString::fromUtf8(step), what);
    applog::error(message);
    error_reporter::captureException(QStringLiteral("StartupError"), message, platform::current().stackTrace());
    return false;
}

qint64 StartupSequence::now() const { return Clock::current().nowMs(); }

void StartupSequence::after(qint64 ms, std::function<void()> step)
{
    Clock::current().after(int(std::max<qint64>(0, ms)), this, std::move(step));
}

void StartupSequence::status(double value, const QString& text)
{
    guarded("splash status", [&] {
        if (SplashScreen* splash = m_hooks.splash())
            splash->updateStatus(value, text);
    });
}

void StartupSequence::start()
{
    if (m_started)
        return;
    m_started = true;
    m_startedAtMs = now();
    m_texts = m_hooks.texts();

    bool present = true;
    guarded("FFmpeg check", [&] { present = platform::current().ffmpegPresent(m_downloadConfig.programDir); });
    if (!present) {
        provide();
        return;
    }
    // One that is there but does not run (damaged, not executable, for another system) is as good as
    // missing.
    checkFfmpegRuns([this](bool runs) {
        if (runs)
            ffmpegFound();
        else
            provide();
    });
}

void StartupSequence::checkFfmpegRuns(std::function<void(bool)> done)
{
    QString program;
    guarded("FFmpeg check", [&] { program = platform::current().ffmpegPath(m_downloadConfig.programDir); });
    FfmpegRunner::Options options;
    options.timeoutMs = kFfmpegCheckMs;
    auto* runner = new FfmpegRunner(program, {QStringLiteral("-version")}, options, this);
    connect(runner, &FfmpegRunner::finished, this, [runner, program, done = std::move(done)](const FfmpegResult& result) {
        runner->deleteLater();
        if (!result.exitedCleanly())
            applog::log(QStringLiteral("FFmpeg does not run (") + program + QStringLiteral("): ") + result.describe());
        done(result.exitedCleanly());
    });
    runner->start();
}

void StartupSequence::ffmpegFound()
{
    status(0.3, QString());
    guarded("encoder list", [&] { m_hooks.refreshEncoders(); });
    status(1.0, QString());
    ready();
}

void StartupSequence::provide()
{
    // Nothing may be downloaded: say so at once, without a word to the network. Where the system's
    // packages provide FFmpeg, the user is told to install it from there.
    if (usableMirrors(m_downloadConfig.mirrors).isEmpty()) {
        bool fromPackage = false;
        guarded("FFmpeg source", [&] { fromPackage = platform::current().ffmpegFromSystemPackage(); });
        fail(fromPackage ? m_texts.text(QStringLiteral("ffmpeg_not_found"))
                         : QStringLiteral("Failed to download FFmpeg components."));
        return;
    }

    status(0.1, m_texts.text(QStringLiteral("status")));
    const bool started = guarded("FFmpeg download", [&] {
        m_downloader = new FfmpegDownloader(
            m_downloadConfig, [this](double value, const QString& text) { status(value, text); }, this);
        connect(m_downloader, &FfmpegDownloader::finished, this, &StartupSequence::downloadDone);
        m_downloader->start();
    });
    if (!started)
        downloadDone(false);
}

void StartupSequence::downloadDone(bool ok)
{
    if (m_downloader)
        m_downloader->deleteLater();
    if (!ok) {
        fail(QStringLiteral("Failed to download FFmpeg components."));
        return;
    }
    // What was installed must run too: the program cannot work without it.
    checkFfmpegRuns([this](bool runs) {
        if (!runs) {
            fail(QStringLiteral("Failed to download FFmpeg components."));
            return;
        }
        status(1.0, QStringLiteral("Installation complete"));
        guarded("encoder list", [&] { m_hooks.refreshEncoders(); });
        ready();
    });
}

void StartupSequence::fail(const QString& message)
{
    // The program ends here, with status 1 and nothing else ending it first: exit() ends the event
    // loop that the sequence runs from.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    delete m_hooks.splash();
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Error"), message, QMessageBox::Ok);
    // A request from outside to end the program (SIGTERM, the end of the session) closes the box as
    // its answer would, and the program ends the same way.
    QubloApplication::setTerminationHandler(this, [&box] { box.done(QMessageBox::Ok); });
    box.exec();
    QubloApplication::setTerminationHandler(this, {});
    m_failed = true;
    m_finished = true;
    emit finished();
    QCoreApplication::exit(1);
}

void StartupSequence::ready()
{
    const qint64 remaining = kMinimumSplashMs - (now() - m_startedAtMs);
    if (m_hooks.prepareMainWindow) {
        after(remaining - kPrepareBeforeEndMs,
              [this] { guarded("window preparation", [&] { m_hooks.prepareMainWindow(); }); });
    }
    after(remaining, [this] { afterMinimum(); });
}

void StartupSequence::afterMinimum()
{
    guarded("update check", [&] { m_hooks.checkForUpdates(); });
    m_alphaStep = 10;
    m_fadeStartedAtMs = now();
    fadeStep();
}

// Opacity 1.0, 0.9, ... 0.0, one step every kFadeStepMs; after the last step the splash goes. Each step
// is timed from the start of the fade, so the time a step takes does not add up over the eleven.
void StartupSequence::fadeStep()
{
    SplashScreen* splash = m_hooks.splash();
    if (m_alphaStep < 0 || !splash) {
        showWindow();
        return;
    }
    const bool ok = guarded("fade", [&] { splash->setWindowOpacity(m_alphaStep / 10.0); });
    if (!ok) {
        showWindow();
        return;
    }
    --m_alphaStep;
    const qint64 due = qint64(10 - m_alphaStep) * kFadeStepMs;
    after(due - (now() - m_fadeStartedAtMs), [this] { fadeStep(); });
}

void StartupSequence::showWindow()
{
    guarded("splash removal", [&] { delete m_hooks.splash(); });
    guarded("main window", [&] { m_hooks.showMainWindow(); });
    m_finished = true;
    emit finished();
}
