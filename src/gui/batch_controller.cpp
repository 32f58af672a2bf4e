/*
 * Runs the window's side of a batch. start() checks the queue and the suffix, locks the controls
 * and hands a job and two hooks to the runner. The runner's four signals then update the status
 * line, the batch bar and the row bars, and on_finished shows the outcome, restores the controls
 * and emits batchEnded. The runner holds pointers to the app's pause and stop flags, which
 * toggle_pause, stop and quit_application_when_done act on. m_T is set once a batch starts, so the
 * status texts of one batch stay in one language.
 */
#include "gui/batch_controller.h"

#include "core/log.h"
#include "gui/qublo_app.h"
#include "gui/widgets.h"
#include "engine/encoders.h"
#include "platform/platform.h"
#include "gui/queue_view.h"

#include <QCoreApplication>
#include <QTimer>

#include <exception>

const char* const BatchController::kDoneColor = "#27AE60";
const char* const BatchController::kFailedColor = "#E74C3C";

BatchController::BatchController(QubloApp& app)
    : m_app(app), m_runner(&app.is_paused, &app.stop_requested)
{
    // Each runner signal has one handler here, and the destructor removes all of them at once.
    connect(&m_runner, &BatchRunner::fileStarting, this, &BatchController::on_file_starting);
    connect(&m_runner, &BatchRunner::fileProgress, this, &BatchController::on_file_progress);
    connect(&m_runner, &BatchRunner::fileFinished, this, &BatchController::on_file_finished);
    connect(&m_runner, &BatchRunner::finished, this, &BatchController::on_finished);
}

BatchController::~BatchController()
{
    // The runner goes with this object: no signal of it may reach the window any more.
    m_runner.disconnect(this);
}

bool BatchController::is_running() const { return m_runner.is_running(); }

void BatchController::quit_application_when_done()
{
    if (!m_runner.is_running()) {
        QCoreApplication::quit();
        return;
    }
    // on_finished reads and clears this flag and then ends the event loop.
    m_quitWhenDone = true;
    // Nobody is left to resume a paused batch.
    if (m_app.is_paused)
        m_runner.end_after_current_file();
}

void BatchController::start()
{
    // One press, one batch: the start button is hidden while a batch runs, and a press that still
    // arrives (queued, or from a shortcut) is refused here.
    if (m_runner.is_running())
        return;
    // T is read first but stored in m_T only after the checks pass, so a refused press leaves the
    // running batch's language untouched.
    const texts::Table T = m_app.T();
    const QStringList queue = m_app.files_to_process;  // the batch's own copy
    if (queue.isEmpty())
        return;
    // An invalid suffix is logged and shown and starts nothing; the controls were never locked, so
    // nothing needs restoring.
    if (!suffix_is_valid(m_app.entry_suffix->text())) {
        log(invalid_suffix_message());
        m_app.label_progress->setText(invalid_suffix_message());
        return;
    }
    m_T = T;
    // The controls are locked before the encoder arguments are built, so a throw below goes
    // through on_finished, whose restore_controls unlocks them again.
    set_up_controls();

    BatchJob job;
    job.queue = queue;
    // A throw from either call ends the batch as BatchOutcome::Error with the exception's text,
    // and the runner is never started.
    try {
        const int quality_index = m_app.slider_quality->value();
        job.encoder = encoder_arguments(m_app.combo_encoder->get(), quality_index, m_app.combo_encoder->encoder_map());
        job.ffmpeg_path = m_app.context().ffmpegPath();
    } catch (const std::exception& e) {
        on_finished(BatchOutcome::Error, QString::fromUtf8(e.what()));
        return;
    }

    // The runner reads the widgets' choices and asks for page turns only through these hooks, so
    // the window's widgets are only touched on this side.
    BatchRunner::Hooks hooks;
    hooks.read_choices = [this] { return read_choices(); };
    hooks.turn_page = [this](int index) { return turn_page(index); };
    m_runner.start(job, std::move(hooks));
}

// The pause button gets its unpaused text and colour back, because a previous batch may have ended
// while it showed RESUME.
void BatchController::set_up_controls()
{
    m_app.btn_start->hide();
    m_app.frame_controls->show();
    m_app.frame_controls->update();

    m_app.btn_pause->setText(m_T.text(QStringLiteral("btn_pause"), QStringLiteral("PAUSE")));
    m_app.btn_pause->setFgColor(look::ColorPair("#F39C12"));
    m_app.btn_stop->setText(m_T.text(QStringLiteral("btn_stop"), QStringLiteral("STOP")));

    m_app.btn_file->setEnabled(false);
    m_app.btn_folder->setEnabled(false);
    m_app.btn_select_output->setEnabled(false);
    m_app.chk_mute->setEnabled(false);
    m_app.queue_view->set_list_buttons_state(false);

    m_app.progress_file_bar->setFraction(0);
    m_app.label_progress->setText(m_T.text(QStringLiteral("status_processing")));
}

void BatchController::restore_controls()
{
    m_app.frame_controls->hide();
    m_app.btn_start->show();
    m_app.btn_start->setEnabled(true);
    m_app.btn_start->setText(m_T.text(QStringLiteral("btn_start")));

    m_app.btn_file->setEnabled(true);
    m_app.btn_folder->setEnabled(true);
    m_app.btn_select_output->setEnabled(true);
    m_app.chk_mute->setEnabled(true);
    m_app.queue_view->set_list_buttons_state(true);

    // The enabled state set above is provisional: 100 ms later update_start_button_state decides
    // it. With &m_app as context, the call is dropped if the window is gone.
    QTimer::singleShot(100, &m_app, [app = &m_app] { app->update_start_button_state(); });
}

FileChoices BatchController::read_choices() const
{
    FileChoices choices;
    choices.suffix = m_app.entry_suffix->text();
    choices.output_path = m_app.output_path;
    choices.is_audio_only = m_app.chk_only_audio->value() == 1;
    // With audio-only on, res_choice and is_mute keep FileChoices' defaults, so the mute box and
    // the resolution are ignored.
    if (!choices.is_audio_only) {
        choices.res_choice = m_app.combo_res->get();
        choices.is_mute = m_app.chk_mute->value() == 1;
    }
    return choices;
}

bool BatchController::turn_page(int index)
{
    // Example: with items_per_page 50, index 120 lands on page 2; if page 2 is already shown, this
    // returns false and nothing is rebuilt.
    const int needed_page = index / m_app.items_per_page;
    if (needed_page == m_app.current_page)
        return false;
    m_app.current_page = needed_page;
    // The rebuild waits for the event loop, so it runs after the runner's call has returned.
    QTimer::singleShot(0, &m_app, [app = &m_app] { app->rebuild_file_list(); });
    return true;
}

QString BatchController::status_text(int index, double fraction) const
{
    const int total = int(m_runner.queue_size());  // the batch's own queue, not the list shown now
    // Example: index 2 of a 5-file queue gives current 3 and total 5; the percent comes from
    // progress::whole_percent of the fraction.
    return m_T.format(QStringLiteral("prog_status"),
                      {{"current", QString::number(index + 1)},
                       {"total", QString::number(total)},
                       {"percent", QString::number(progress::whole_percent(fraction))}},
                      QStringLiteral("Processing {current}/{total} (Total: {percent}%)"));
}

void BatchController::on_file_starting(int index, int total, const QString&)
{
    // The batch fraction at a file's start is index / total; for example, the third of four files
    // (index 2) gives 0.5.
    m_app.label_progress->setText(status_text(index, static_cast<double>(index) / total));
}

void BatchController::on_file_progress(int index, const QString& input_path, double percent_local,
                                       double percent_global)
{
    m_app.progress_file_bar->setFraction(percent_global);
    // A row bar exists only when the queue view returns one for this path; otherwise only the
    // batch bar moves.
    if (ThemedProgressBar* bar = m_app.queue_view->row_progress_bar(input_path))
        bar->setFraction(percent_local);
    // While paused, the status line keeps its PAUSED text instead of being overwritten by
    // progress.
    if (!m_app.is_paused)
        m_app.label_progress->setText(status_text(index, percent_global));
}

void BatchController::on_file_finished(int, const QString& input_path, const QString&, bool succeeded)
{
    if (ThemedProgressBar* bar = m_app.queue_view->row_progress_bar(input_path)) {
        bar->setFraction(1.0);
        bar->setProgressColor(look::ColorPair(succeeded ? kDoneColor : kFailedColor));
    }
}

void BatchController::on_finished(BatchOutcome outcome, const QString& error_message)
{
    switch (outcome) {
    case BatchOutcome::Stopped:
        m_app.label_progress->setText(m_T.text(QStringLiteral("status_stopped"), QStringLiteral("STOPPED")));
        m_app.progress_file_bar->setFraction(0);
        break;
    case BatchOutcome::Completed:
        m_app.progress_file_bar->setFraction(1);
        m_app.label_progress->setText(m_T.text(QStringLiteral("status_done"), QStringLiteral("Done!")));
        platform::current().playInformationSound();
        break;
    case BatchOutcome::FilesFailed:
        // Every file was tried; the failed ones are red in the list and logged with FFmpeg's words.
        m_app.progress_file_bar->setFraction(1);
        m_app.label_progress->setText(m_T.text(QStringLiteral("status_failed"), QStringLiteral("Error")));
        break;
    case BatchOutcome::Error:
        log(QStringLiteral("Critical Error: ") + error_message);
        m_app.label_progress->setText(m_T.text(QStringLiteral("status_failed"), QStringLiteral("Error")));
        // The 100 ms timer belongs to this object, so the signal comes after restore_controls and
        // batchEnded below, and is dropped if the controller is destroyed first.
        QTimer::singleShot(100, this, [this, error_message] { emit criticalError(error_message); });
        break;
    }
    // Every outcome, including an Error from start(), restores the controls before batchEnded is
    // emitted.
    restore_controls();
    emit batchEnded(outcome);
    if (m_quitWhenDone) {
        // The flag is cleared before quitting, so a later batch does not inherit it.
        m_quitWhenDone = false;
        QCoreApplication::quit();
    }
}

void BatchController::toggle_pause()
{
    // This uses the current table, not m_T, so the pause texts follow a language switch made
    // during the batch.
    const texts::Table T = m_app.T();
    // The runner holds a pointer to this flag, so flipping it is what actually pauses or resumes
    // the work.
    m_app.is_paused = !m_app.is_paused;
    if (m_app.is_paused) {
        m_app.btn_pause->setText(T.text(QStringLiteral("btn_resume"), QStringLiteral("RESUME")));
        m_app.btn_pause->setFgColor(look::ColorPair("#27AE60"));
        m_app.btn_pause->setHoverColor(look::ColorPair("#2ECC71"));
        m_app.btn_pause->setBorderColor(look::ColorPair("#2ECC71"));
        m_app.label_progress->setText(T.text(QStringLiteral("status_paused"), QStringLiteral("PAUSED")));
    } else {
        m_app.btn_pause->setText(T.text(QStringLiteral("btn_pause"), QStringLiteral("PAUSE")));
        m_app.btn_pause->setFgColor(look::ColorPair("#F39C12"));
        m_app.btn_pause->setHoverColor(look::ColorPair("#D68910"));
        m_app.btn_pause->setBorderColor(look::ColorPair("#F1C40F"));
        m_app.label_progress->setText(T.text(QStringLiteral("status_processing")));
    }
    // The new look shows before the handler returns.
    m_app.btn_pause->repaint();
    m_app.label_progress->repaint();
}

// This only asks the runner to stop; the controls come back when its finished signal reaches
// on_finished.
void BatchController::stop() { m_runner.request_stop(); }

// QubloApp's three batch slots are defined here, each one forwarding to the controller held in
// batch.
void QubloApp::start_batch() { batch->start(); }
void QubloApp::toggle_pause() { batch->toggle_pause(); }
void QubloApp::stop_processing() { batch->stop(); }
