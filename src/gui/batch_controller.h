#pragma once

#include "core/texts.h"
#include "engine/batch_runner.h"

#include <QObject>

class QubloApp;

// The batch as the window shows it: ties the batch runner to the start button, the pause and stop
// buttons, the controls it locks while it runs, the queue list's row bars, the batch bar and the
// status line. Everything here runs on the UI thread; the runner never blocks it.
class BatchController : public QObject {
    Q_OBJECT
public:
    explicit BatchController(QubloApp& app);
    ~BatchController() override;

    // Whether a batch is running.
    bool is_running() const;

    // The window is closing during a batch: a running batch finishes its queue without the window, a
    // paused one ends after the file that is running (no further file starts); then the event loop
    // ends. With no batch running, the event loop ends at once.
    void quit_application_when_done();

    // The bodies of QubloApp::start_batch, toggle_pause and stop_processing.
    void start();
    void toggle_pause();
    void stop();

    // The running FFmpeg, or null.
    FfmpegRunner* current_process() const { return m_runner.current_process(); }
    BatchRunner& runner() { return m_runner; }

    // The row bar colours of a file that was compressed and of one that FFmpeg failed on.
    static const char* const kDoneColor;
    static const char* const kFailedColor;

signals:
    // A batch has ended and every control is back (after the final restore).
    void batchEnded(BatchOutcome outcome);
    // 100 ms after an error ended a batch, with the error's message: the error-report dialog
    // (show_smart_error_window) opens from here.
    void criticalError(const QString& message);

private:
    void set_up_controls();
    void restore_controls();
    FileChoices read_choices() const;
    bool turn_page(int index);
    void on_file_starting(int index, int total, const QString& input_path);
    void on_file_progress(int index, const QString& input_path, double percent_local, double percent_global);
    void on_file_finished(int index, const QString& input_path, const QString& output_file, bool succeeded);
    void on_finished(BatchOutcome outcome, const QString& error_message);
    QString status_text(int index, double fraction) const;

    QubloApp& m_app;
    BatchRunner m_runner;
    texts::Table m_T;  // the language the batch started in
    bool m_quitWhenDone = false;
};
