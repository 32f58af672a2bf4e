#pragma once

#include "core/ffmpeg_downloader.h"
#include "core/texts.h"

#include <QObject>
#include <QPointer>

#include <functional>

class SplashScreen;

// What the sequence needs of the main window, and nothing more.
struct StartupHooks {
    std::function<SplashScreen*()> splash;       // the splash screen, or null once it is gone
    std::function<texts::Table()> texts;         // the interface texts in the current language
    std::function<void()> refreshEncoders;      // asks for the encoder detection (returns at once)
    std::function<void()> checkForUpdates;     // the automatic update check (returns at once)
    std::function<void()> showMainWindow;      // shows the main window maximised
    // Optional: work that showing the window and the update check would otherwise do on the spot
    // (style polish, layout, the TLS backend), done while the splash waits out its minimum time.
    std::function<void()> prepareMainWindow;
};

// What happens behind the splash screen once the main window is built: FFmpeg made present
// (downloaded when missing or when the one there does not run; a failed download, a downloaded FFmpeg
// that does not run, or no mirror that may be used, ends the program with status 1 after an error box), the encoder detection asked for (it refills the encoder choice when
// it arrives, on a worker thread's time; nothing waits for it), the splash kept up for at least two
// seconds, the update check started, the splash faded
// out and removed, the main window shown maximised. Runs on the event loop of the UI thread, on
// timers and network callbacks; nothing here blocks.
class StartupSequence : public QObject {
    Q_OBJECT
public:
    StartupSequence(StartupHooks hooks, FfmpegDownloadConfig download);
    ~StartupSequence() override;

    // Starts the sequence; returns at once unless its error box is up. Called from the event loop,
    // which the failure's exit ends (the program's entry starts it there, once the window exists).
    void start();

    // Whether the sequence has come to its end (the main window shown, or the program told to exit).
    bool isFinished() const { return m_finished; }
    // Whether the start failed: the error box has been answered and the event loop told to end with
    // status 1.
    bool hasFailed() const { return m_failed; }

signals:
    void finished();

private:
    static constexpr int kMinimumSplashMs = 2000;    // counted from start()
    static constexpr int kPrepareBeforeEndMs = 700;  // the window is prepared this long before the minimum is over
    static constexpr int kFadeStepMs = 30;           // eleven steps, opacity 1.0 down to 0.0

    static constexpr int kFfmpegCheckMs = 15000;     // the longest "ffmpeg -version" may take

    void status(double value, const QString& text);
    // Runs the FFmpeg that the program would use with -version; `done` gets whether it ran cleanly.
    void checkFfmpegRuns(std::function<void(bool)> done);
    void ffmpegFound();    // FFmpeg is there and runs
    void provide();        // FFmpeg is missing (or does not run): download it, where that is possible
    void downloadDone(bool ok);
    void fail(const QString& message);  // the error box, then the program ends with status 1
    void ready();          // FFmpeg is there and the encoder detection is asked for
    void afterMinimum();   // the minimum splash time is over
    void fadeStep();
    void showWindow();
    template <typename Fn> bool guarded(const char* step, Fn&& fn);
    qint64 now() const;
    // The time the sequence goes by: Clock::current(). A step put off is dropped once the sequence
    // is gone.
    void after(qint64 ms, std::function<void()> step);

    StartupHooks m_hooks;
    FfmpegDownloadConfig m_downloadConfig;
    texts::Table m_texts;
    qint64 m_startedAtMs = 0;
    QPointer<FfmpegDownloader> m_downloader;
    int m_alphaStep = 10;
    qint64 m_fadeStartedAtMs = 0;
    bool m_started = false;
    bool m_finished = false;
    bool m_failed = false;
};
