/*
 * Drives a batch from the window. start() copies the queue, checks the output suffix, swaps the
 * start button for pause and stop, and hands a job and hooks to the BatchRunner member. The
 * runner's signals come back to onFileStarting, onFileProgress, onFileFinished and onFinished,
 * which update the status line, the batch bar and the row bars. onFinished restores the controls,
 * emits batchEnded and, when quitApplicationWhenDone asked for it, ends the event loop. Status
 * texts of a batch come from m_T, the texts taken at its start, and the start button's look
 * follows the model through filesChanged.
 */
#include "gui/window/batch_controller.h"

#include "core/clock.h"
#include "core/log.h"
#include "core/user_choices.h"
#include "engine/encoders.h"
#include "gui/kit/engine_texts.h"
#include "gui/queue/queue_view.h"
#include "gui/kit/widgets.h"
#include "gui/kit/window_parts.h"
#include "platform/platform.h"
#include "queue/queue_model.h"

#include <QCoreApplication>

#include <exception>

// The widgets are built before the connections, which need the button pointers in m_w.
BatchController::BatchController(QueueModel& model, QueueView& view, QWidget* parent, Setup setup)
    : m_model(model), m_view(view), m_setup(std::move(setup))
{
    buildWidgets(parent);
    connect(m_w.start, &QAbstractButton::clicked, this, &BatchController::start);
    connect(m_w.pause, &QAbstractButton::clicked, this, &BatchController::togglePause);
    connect(m_w.stop, &QAbstractButton::clicked, this, &BatchController::stop);
    connect(&m_model, &QueueModel::filesChanged, this, &BatchController::updateStartButtonState);
    connect(&m_runner, &BatchRunner::fileStarting, this, &BatchController::onFileStarting);
    connect(&m_runner, &BatchRunner::fileProgress, this, &BatchController::onFileProgress);
    connect(&m_runner, &BatchRunner::fileFinished, this, &BatchController::onFileFinished);
    connect(&m_runner, &BatchRunner::finished, this, &BatchController::onFinished);
}

BatchController::~BatchController()
{
    // The runner goes with this object: no signal of it may reach the window any more.
    m_runner.disconnect(this);
}

namespace {

// The shared look of pause and stop: bold 16-point text in the text-on-colour role, 65 units high
// like the start button, with the given fill and hover roles.
void batchButtonLook(ThemedButton* b, look::Role fg, look::Role hover)
{
    b->setTextColor(look::Role::TextOnColour);
    b->setFontSpec(window_parts::kArial, 16, true);
    b->setHeightUnits(65);
    b->setFgColor(fg);
    b->setHoverColor(hover);
}

}  // namespace

// The pause and stop buttons get literal texts here; setUpControls and retranslate replace them
// from the texts table.
void BatchController::buildWidgets(QWidget* parent)
{
    using namespace window_parts;
    const texts::Table t = m_setup.texts();
    m_w.start = new ThemedButton(t.text(QStringLiteral("btn_start")), parent);
    m_w.start->setObjectName(QStringLiteral("btn_start"));
    m_w.start->setHeightUnits(65);
    m_w.start->setFontSpec(kArial, 20, true);
    m_w.start->setFgColor(look::Role::StartButtonFirst);
    m_w.start->setHoverColor(look::Role::StartButtonFirstHover);
    m_w.start->setBorderWidth(4);

    // The batch controls take the start button's place while a batch runs.
    m_w.controls = transparentFrame(parent);
    m_w.controls->setObjectName(QStringLiteral("frame_controls"));
    m_w.controls->hide();
    auto* controls = hpack(m_w.controls);
    m_w.pause = new ThemedButton(QStringLiteral("PAUSE"), m_w.controls);
    m_w.pause->setObjectName(QStringLiteral("btn_pause"));
    batchButtonLook(m_w.pause, look::Role::PauseButton, look::Role::PauseButtonHover);
    // Both buttons expand, so they split the controls row between them.
    controls->pack(m_w.pause, Opt{Side::Start, PackLayout::FillX, true, Pad(0, 10), {}});
    m_w.stop = new ThemedButton(QStringLiteral("STOP"), m_w.controls);
    m_w.stop->setObjectName(QStringLiteral("btn_stop"));
    batchButtonLook(m_w.stop, look::Role::DangerButton, look::Role::DangerButtonHover);
    controls->pack(m_w.stop, Opt{Side::Start, PackLayout::FillX, true});

    // The status line over the batch bar.
    auto* bottom = transparentFrame(parent);
    bottom->setObjectName(QStringLiteral("frame_bottom"));
    // Kept so that statusBar() can hand the whole frame, label and bar together, to the window.
    m_statusBar = bottom;
    auto* bottomPack = vpack(bottom);
    m_w.status = new ThemedLabel(QString(), bottom);
    m_w.status->setObjectName(QStringLiteral("label_progress"));
    m_w.status->setFontSpec(kArial, 14, true);
    m_w.status->setTextColor(look::Role::MutedText);
    m_w.status->setAlignment(Qt::AlignCenter);
    bottomPack->pack(m_w.status, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 5)});
    m_w.totalBar = new ThemedProgressBar(bottom);
    m_w.totalBar->setObjectName(QStringLiteral("progress_file_bar"));
    m_w.totalBar->setHeightUnits(6);
    bottomPack->pack(m_w.totalBar, Opt{Side::Start, PackLayout::FillX});
    m_w.totalBar->setFraction(0.0);
}

QWidget* BatchController::startButton() const { return m_w.start; }
QWidget* BatchController::controls() const { return m_w.controls; }

void BatchController::retranslate()
{
    const texts::Table t = m_setup.texts();
    m_w.start->setText(t.text(QStringLiteral("btn_start")));
    m_w.stop->setText(t.text(QStringLiteral("btn_stop")));
    // Follows the runner's state, so a language switch during a pause keeps the resume text, as
    // togglePause set it.
    m_w.pause->setText(isPaused() ? t.text(QStringLiteral("btn_resume"))
                                   : t.text(QStringLiteral("btn_pause")));
    // The status line is relabelled only while it holds a ready text with "System" or "Система" in
    // it, which is the ready text of English, German, Polish, Russian and Ukrainian. In the other
    // eight languages the ready line, like every other status, keeps the language it was written in.
    const QString status = m_w.status->text();
    if (status.contains(QStringLiteral("System")) || status.contains(QStringLiteral("Система")))
        m_w.status->setText(t.text(QStringLiteral("status_ready")));
}

void BatchController::setStartBorder(const look::ColorPair& border)
{
    m_w.start->setBorderColor(border);
    updateStartButtonState();
}

bool BatchController::isRunning() const { return m_runner.isRunning(); }

// With no batch running the loop ends now; otherwise m_quitWhenDone lets onFinished quit once the
// outcome has been shown.
void BatchController::quitApplicationWhenDone()
{
    if (!m_runner.isRunning()) {
        QCoreApplication::quit();
        return;
    }
    m_quitWhenDone = true;
    // Nobody is left to resume a paused batch.
    if (m_runner.isPaused())
        m_runner.endAfterCurrentFile();
}

void BatchController::start()
{
    // One press, one batch: the start button is hidden while a batch runs, and a press that still
    // arrives (queued, or from a shortcut) is refused here.
    if (m_runner.isRunning())
        return;
    const texts::Table T = m_setup.texts();
    const QStringList queue = m_model.files();  // the batch's own copy
    // An empty queue starts nothing and leaves every control as it was.
    if (queue.isEmpty())
        return;
    // An invalid suffix is logged and shown before any control changes, so the start button stays
    // in place and the user can mend it and press again.
    if (!suffixIsValid(m_setup.choices->suffix())) {
        const QString message = invalidSuffixMessage();
        log(message);
        m_w.status->setText(message);
        return;
    }
    // Every status text of this batch comes from m_T, so a language switch mid-batch leaves those
    // lines in the language the batch started in.
    m_T = T;
    setUpControls();

    BatchJob job;
    job.queue = queue;
    // Encoder and quality are fixed once per batch; the remaining choices are read per file
    // through the readChoices hook.
    job.encoder = codecArguments(m_setup.encoders->encoderFor(m_setup.choices->encoder()), m_setup.choices->qualityLevel());
    job.ffmpegPath = m_setup.ffmpegPath;

    BatchRunner::Hooks hooks;
    hooks.readChoices = [this] { return readChoices(); };
    // The lambda keeps its own copy of the queue, so later edits of the model do not change which
    // file a page turn shows; QList::value gives an empty path for an index outside the copy.
    hooks.turnPage = [this, queue](int index) { return m_view.showFile(queue.value(index), index); };
    m_runner.start(job, std::move(hooks));
}

void BatchController::setUpControls()
{
    m_w.start->hide();
    m_w.controls->show();
    m_w.controls->update();

    m_w.pause->setText(m_T.text(QStringLiteral("btn_pause")));
    m_w.pause->setFgColor(look::Role::PauseButton);
    m_w.stop->setText(m_T.text(QStringLiteral("btn_stop")));

    // Inputs and list buttons are locked so that the choices and the queue cannot be changed while
    // the batch runs.
    m_setup.setInputsEnabled(false);
    m_view.setListButtonsState(false);

    m_w.totalBar->setFraction(0);
    m_w.status->setText(m_T.text(QStringLiteral("status_processing")));
}

void BatchController::restoreControls()
{
    m_w.controls->hide();
    m_w.start->show();
    m_w.start->setEnabled(true);
    m_w.start->setText(m_T.text(QStringLiteral("btn_start")));

    m_setup.setInputsEnabled(true);
    m_view.setListButtonsState(true);

    // The start button was just enabled unconditionally; 100 ms later its look is reapplied, which
    // disables it again if the queue has been emptied.
    Clock::current().after(100, this, [this] { updateStartButtonState(); });
}

void BatchController::updateStartButtonState()
{
    ThemedButton* start = m_w.start;
    // Nothing to style before the start button exists.
    if (!start)
        return;
    const look::Mode mode = look::mode();
    // Disabled look with the same text colour set for both the enabled and disabled state, so the
    // label's colour does not change when the button is disabled.
    if (m_model.isEmpty()) {
        start->setEnabled(false);
        start->setFgColor(look::inTheme(look::Role::StartButtonDisabled, mode));
        start->setBorderColor(look::inTheme(look::Role::StartButtonDisabledBorder, mode));
        const look::ColorPair text = look::inTheme(look::Role::StartButtonDisabledText, mode);
        start->setTextColor(text);
        start->setTextColorDisabled(text);
    } else {
        start->setEnabled(true);
        start->setFgColor(look::inTheme(look::Role::StartButton, mode));
        start->setHoverColor(look::inTheme(look::Role::StartButtonHover, mode));
        start->setBorderColor(look::inTheme(look::Role::StartButtonBorder, mode));
        start->setTextColor(look::Role::TextOnColour);
    }
}

// Called through the runner's hook for each file, so each file gets the model's output folder as
// it is at that moment.
FileChoices BatchController::readChoices() const { return m_setup.choices->fileChoices(m_model.outputFolder()); }

// Example: index 2 in a 5-file batch at fraction 0.5 fills current with 3, total with 5 and
// percent with progress::wholePercent(0.5).
QString BatchController::statusText(int index, double fraction) const
{
    const int total = int(m_runner.queueSize());  // the batch's own queue, not the list shown now
    return m_T.format(QStringLiteral("prog_status"),
                      {{"current", QString::number(index + 1)},
                       {"total", QString::number(total)},
                       {"percent", QString::number(progress::wholePercent(fraction))}});
}

void BatchController::onFileStarting(int index, int total, const QString&)
{
    // Before any progress for the file, the overall fraction is files done over total: the third
    // of four files (index 2) shows 2/4 = 0.5.
    m_w.status->setText(statusText(index, static_cast<double>(index) / total));
}

void BatchController::onFileProgress(int index, const QString& inputPath, double fractionLocal,
                                       double fractionGlobal)
{
    m_w.totalBar->setFraction(fractionGlobal);
    m_view.setRowBar(inputPath, fractionLocal);
    // While paused, the status line keeps the paused text from togglePause; the bars still move
    // for the file that is running.
    if (!m_runner.isPaused())
        m_w.status->setText(statusText(index, fractionGlobal));
}

void BatchController::onFileFinished(int, const QString& inputPath, const QString&, bool succeeded)
{
    // The row bar is filled and coloured by the outcome: kDoneColor on success, kFailedColor on
    // failure.
    m_view.setRowBar(inputPath, 1.0, look::ColorPair(succeeded ? kDoneColor : kFailedColor));
}

void BatchController::onFinished(BatchOutcome outcome, const QString& error_message)
{
    switch (outcome) {
    case BatchOutcome::Stopped:
        m_w.status->setText(m_T.text(QStringLiteral("status_stopped")));
        // A stopped batch empties the batch bar; completed and failed batches fill it.
        m_w.totalBar->setFraction(0);
        break;
    case BatchOutcome::Completed:
        m_w.totalBar->setFraction(1);
        m_w.status->setText(m_T.text(QStringLiteral("status_done")));
        platform::current().playInformationSound();
        break;
    case BatchOutcome::FilesFailed:
        // Every file was tried; the failed ones are red in the list and logged with FFmpeg's words.
        m_w.totalBar->setFraction(1);
        m_w.status->setText(m_T.text(QStringLiteral("status_failed")));
        break;
    case BatchOutcome::InvalidChoice: {
        // The user's to mend, as before a start: the status line says what, and nothing is reported.
        const QString message = invalidSuffixMessage();
        log(message);
        m_w.status->setText(message);
        break;
    }
    case BatchOutcome::Error:
        log(QStringLiteral("Critical Error: ") + error_message);
        m_w.status->setText(m_T.text(QStringLiteral("status_failed")));
        // The report is emitted 100 ms later, after restoreControls and batchEnded below have run,
        // so the window is back in its idle state when the dialog opens.
        Clock::current().after(100, this, [this, error_message] { emit criticalError(error_message); });
        break;
    }
    // Runs for every outcome, so the start button and the inputs come back however the batch
    // ended.
    restoreControls();
    emit batchEnded(outcome);
    // Quitting comes after batchEnded, so listeners still see the outcome; the flag is cleared so
    // a later batch does not quit.
    if (m_quitWhenDone) {
        m_quitWhenDone = false;
        QCoreApplication::quit();
    }
}

void BatchController::togglePause()
{
    // Reads the current texts, not m_T, so the pause button and status line follow a language
    // switch made during the batch.
    const texts::Table T = m_setup.texts();
    // The runner is flipped first and then read back, so the look below matches the runner's
    // actual state.
    m_runner.setPaused(!m_runner.isPaused());
    ThemedButton* pause = m_w.pause;
    if (m_runner.isPaused()) {
        pause->setText(T.text(QStringLiteral("btn_resume")));
        pause->setFgColor(look::Role::Success);
        pause->setHoverColor(look::Role::SuccessHover);
        pause->setBorderColor(look::Role::SuccessHover);
        m_w.status->setText(T.text(QStringLiteral("status_paused")));
    } else {
        pause->setText(T.text(QStringLiteral("btn_pause")));
        pause->setFgColor(look::Role::PauseButton);
        pause->setHoverColor(look::Role::PauseButtonHover);
        pause->setBorderColor(look::Role::PauseButtonBorder);
        m_w.status->setText(T.text(QStringLiteral("status_processing")));
    }
    // The new look shows before the handler returns.
    pause->repaint();
    m_w.status->repaint();
}

// Only asks the runner to stop; the controls come back when its finished signal reaches
// onFinished.
void BatchController::stop() { m_runner.requestStop(); }
