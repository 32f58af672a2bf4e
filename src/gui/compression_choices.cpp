// The main window's compression choices: the encoder choice, the quality slider and its label, the
// resolution limit, the two audio boxes, and the queue title's size estimate that follows them.
#include "core/quality.h"
#include "core/settings_keys.h"
#include "engine/encoders.h"
#include "engine/size_estimate.h"
#include "gui/engine_texts.h"
#include "gui/main_window.h"
#include "gui/widgets.h"
#include "queue/queue_model.h"

#include <QTimer>

#include <cmath>

namespace {

// A request without the "calculating" text shows it only when the estimate takes longer than this,
// so a quick change (records already known) does not flicker.
constexpr int kSlowEstimateMs = 400;

}  // namespace

// Asks for a detection, its encoders named in the current language; the choice is refilled when it
// arrives, off the UI thread's time. Several requests in one pass of the event loop (construction,
// relabelling, the start-up sequence) make one detection.
void MainWindow::request_encoder_detection()
{
    m_encoderChoice->refresh(context().ffmpegPath(),
                             [t = texts()](const QString& encoder) { return encoder_display_name(encoder, t); });
}

int MainWindow::resolution_limit() const { return combo_res ? resolution_limit::fromText(combo_res->get()) : 0; }

void MainWindow::show_resolution_limit(int limit)
{
    combo_res->set(resolution_limit::text(limit, texts().text(QStringLiteral("res_original"), QStringLiteral("Original"))));
}

FileChoices MainWindow::file_choices() const
{
    FileChoices choices;
    choices.suffix = entry_suffix->text();
    choices.is_audio_only = chk_only_audio->value() == 1;
    choices.res_choice = resolution_limit();
    choices.is_mute = chk_mute->value() == 1;
    return choices;
}

void MainWindow::update_queue_stats(bool background)
{
    const texts::Table t = texts();
    const quint64 request = ++m_estimateRequests;
    if (m_queue->isEmpty()) {
        if (m_stats)
            m_stats->cancel();
        if (label_queue_title)
            label_queue_title->setText(t.format(QStringLiteral("files_found"), {{"count", QStringLiteral("0")}},
                                                QStringLiteral("Files: 0")));
        return;
    }
    if (background && label_queue_title)
        label_queue_title->setText(t.text(QStringLiteral("calculating"), QStringLiteral("⏳ Calculating size...")));
    if (!m_stats || !slider_quality || !combo_res)
        return;
    EstimateChoices choices;
    choices.is_mute = chk_mute && chk_mute->value() == 1;
    choices.is_audio_only = chk_only_audio && chk_only_audio->value() == 1;
    choices.quality_level = slider_quality->level();
    choices.res_limit = resolution_limit();
    m_stats->start(m_queue->files(), choices);
    if (!background) {
        // The title keeps its text while the estimate is quick; a slow one shows that it runs
        // rather than a figure for an earlier queue or choice.
        QTimer::singleShot(kSlowEstimateMs, m_stats.get(), [this, request, t] {
            if (request == m_estimateRequests && m_stats->busy() && label_queue_title)
                label_queue_title->setText(
                    t.text(QStringLiteral("calculating"), QStringLiteral("⏳ Calculating size...")));
        });
    }
}

void MainWindow::update_quality_label(double value)
{
    const texts::Table t = texts();
    const quality::Level* level = quality::find(static_cast<int>(std::nearbyint(value)));
    const QString descKey = level ? level->label_key.toString() : QString();
    const QString qualityDefault = t.text(QStringLiteral("quality_default"));
    const QString description = level && t.contains(descKey) ? t.text(descKey) : qualityDefault;
    const int colon = qualityDefault.indexOf(QLatin1Char(':'));
    const QString caption = colon >= 0 ? qualityDefault.left(colon) : qualityDefault;
    label_quality->setText(caption + QStringLiteral(": ") + description);
    update_queue_stats();
}

void MainWindow::toggle_audio_video_logic()
{
    if (chk_only_audio->value() == 1)
        chk_mute->deselect();
    update_queue_stats();
}

void MainWindow::toggle_mute_logic()
{
    if (chk_mute->value() == 1)
        chk_only_audio->deselect();
    update_queue_stats();
}
