#pragma once

#include "core/texts.h"
#include "engine/batch_runner.h"
#include "gui/kit/look.h"

#include <QObject>

#include <functional>

class FfmpegRunner;
class OfferedEncoders;
class QueueModel;
class QueueView;
class ThemedButton;
class ThemedFrame;
class ThemedLabel;
class ThemedProgressBar;
class QWidget;
class UserChoices;

// The batch as the window shows it: ties the batch runner to the start button, the pause and stop
// buttons, the status line and the batch bar (the widgets it builds and owns), and to the queue
// list's rows through the list's own interface. It reads the queue model (the files, copied when a batch
// starts; the output folder, read for each file) and keeps the start button's look in step with
// it; it reads the user's choices (the encoder and quality when a batch starts, the rest for each
// file). Everything here runs on the UI thread; the runner never blocks it.
class BatchController : public QObject {
    Q_OBJECT
public:
    // What the batch asks of the rest of the window.
    struct Setup {
        std::function<texts::Table()> texts;  // the current language's texts
        QString ffmpegPath;
        // The user's choices, and the encoders offered, among which the chosen one is looked for.
        const UserChoices* choices = nullptr;
        const OfferedEncoders* encoders = nullptr;
        // Enables or disables the controls that a running batch locks.
        std::function<void(bool enabled)> setInputsEnabled;
    };

    // The widgets are built with `parent` as their parent, for the window to place.
    BatchController(QueueModel& model, QueueView& view, QWidget* parent, Setup setup);
    ~BatchController() override;

    // ---- the widgets to place -------------------------------------------------------------------
    // The start button, and the pause and stop buttons that take its place while a batch runs.
    QWidget* startButton() const;
    QWidget* controls() const;
    // The status line over the batch bar.
    QWidget* statusBar() const { return m_statusBar; }

    // The button texts in the current language, and the status line's ready text when it is the
    // ready text of a language that spells it with "System" or "Система" (see retranslate()).
    void retranslate();
    // The start button's border for the current theme.
    void setStartBorder(const look::ColorPair& border);

    // Whether a batch is running.
    bool isRunning() const;
    // Whether the batch waits before its next file.
    bool isPaused() const { return m_runner.isPaused(); }

    // The window is closing during a batch: a running batch finishes its queue without the window, a
    // paused one ends after the file that is running (no further file starts); then the event loop
    // ends. With no batch running, the event loop ends at once.
    void quitApplicationWhenDone();

    // What the start, pause and stop buttons do.
    void start();
    void togglePause();
    void stop();

    // The start button's look for the queue as it is and the current mode: disabled and grey for
    // an empty queue, green (or teal in the light mode) otherwise.
    void updateStartButtonState();

    // The running FFmpeg, or null.
    FfmpegRunner* currentProcess() const { return m_runner.currentProcess(); }
    BatchRunner& runner() { return m_runner; }

    // The row bar colours of a file that was compressed and of one that FFmpeg failed on.
    static constexpr look::Role kDoneColor = look::Role::Success;
    static constexpr look::Role kFailedColor = look::Role::Failure;

signals:
    // A batch has ended and every control is back (after the final restore).
    void batchEnded(BatchOutcome outcome);
    // 100 ms after an error ended a batch, with the error's message: the error-report dialog
    // (showSmartErrorWindow) opens from here.
    void criticalError(const QString& message);

private:
    // The widgets the batch area owns.
    struct Widgets {
        ThemedButton* start = nullptr;
        ThemedFrame* controls = nullptr;  // holds pause and stop; takes the start button's place
        ThemedButton* pause = nullptr;
        ThemedButton* stop = nullptr;
        ThemedLabel* status = nullptr;
        ThemedProgressBar* totalBar = nullptr;
    };

    void buildWidgets(QWidget* parent);
    void setUpControls();
    void restoreControls();
    FileChoices readChoices() const;
    void onFileStarting(int index, int total, const QString& inputPath);
    void onFileProgress(int index, const QString& inputPath, double fractionLocal, double fractionGlobal);
    void onFileFinished(int index, const QString& inputPath, const QString& outputFile, bool succeeded);
    void onFinished(BatchOutcome outcome, const QString& error_message);
    QString statusText(int index, double fraction) const;

    QueueModel& m_model;
    QueueView& m_view;
    Widgets m_w;
    QWidget* m_statusBar = nullptr;
    Setup m_setup;
    BatchRunner m_runner;
    texts::Table m_T;  // the language the batch started in
    bool m_quitWhenDone = false;
};
