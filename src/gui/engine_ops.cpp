// The main window's engine-side operations: the encoder choice, the size-estimate request, the
// quality label, the two audio boxes and the start button's look.
#include "gui/qublo_app.h"
#include "gui/widgets.h"
#include "engine/encoders.h"
#include "engine/size_estimate.h"

#include <cmath>

// Asks detect_hardware for the encoders usable with the configured ffmpeg path, given the current
// texts, and replaces the encoder box's entries with its answer.
void QubloApp::populate_encoders()
{
    combo_encoder->refill(detect_hardware(context().ffmpegPath(), T()));
}

void QubloApp::update_queue_stats(bool background)
{
    const texts::Table t = T();
    // An empty queue only resets the title to zero files and starts no estimate, whatever
    // `background` says.
    if (files_to_process.isEmpty()) {
        if (label_queue_title)
            label_queue_title->setText(t.format(QStringLiteral("files_found"), {{"count", QStringLiteral("0")}},
                                                QStringLiteral("Files: 0")));
        return;
    }
    // Only a background request switches the title to the calculating notice before the estimate
    // starts.
    if (background && label_queue_title)
        label_queue_title->setText(t.text(QStringLiteral("calculating"), QStringLiteral("⏳ Calculating size...")));
    // Until the estimator, the quality slider and the resolution box exist, nothing is estimated;
    // the title handling above still runs.
    if (!stats || !slider_quality || !combo_res)
        return;
    EstimateChoices choices;
    // A box that does not exist yet counts as unticked.
    choices.is_mute = chk_mute && chk_mute->value() == 1;
    choices.is_audio_only = chk_only_audio && chk_only_audio->value() == 1;
    choices.quality_level = slider_quality->level();
    choices.resolution_text = combo_res->get();
    stats->start(files_to_process, choices, t);
}

void QubloApp::update_quality_label(double value)
{
    const texts::Table t = T();
    // The slider's value is rounded to the nearest level: 3.6 gives 4 and the key "qual_4"; a
    // level without its key shows the whole quality_default text.
    const int level = static_cast<int>(std::nearbyint(value));
    const QString descKey = QStringLiteral("qual_%1").arg(level);
    const QString qualityDefault = t.text(QStringLiteral("quality_default"));
    const QString description = t.contains(descKey) ? t.text(descKey) : qualityDefault;
    // The caption is the part of quality_default before its first colon: "Quality: medium" gives
    // "Quality: " followed by the level's description. With no colon, the whole text is the
    // caption.
    const int colon = qualityDefault.indexOf(QLatin1Char(':'));
    const QString caption = colon >= 0 ? qualityDefault.left(colon) : qualityDefault;
    label_quality->setText(caption + QStringLiteral(": ") + description);
    // The quality changes the predicted size, so the estimate is run again.
    update_queue_stats();
}

void QubloApp::toggle_audio_video_logic()
{
    // The two boxes exclude each other: ticking audio only clears mute, and toggle_mute_logic does
    // the reverse.
    if (chk_only_audio->value() == 1)
        chk_mute->deselect();
    update_queue_stats();
}

void QubloApp::toggle_mute_logic()
{
    if (chk_mute->value() == 1)
        chk_only_audio->deselect();
    update_queue_stats();
}

void QubloApp::update_start_button_state()
{
    if (!btn_start)
        return;
    const bool dark = look::mode() == look::Mode::Dark;
    const look::ColorPair white("white");
    if (files_to_process.isEmpty()) {
        btn_start->setEnabled(false);
        btn_start->setFgColor(look::ColorPair(dark ? "#2B2B2B" : "#E5E7E9"));
        btn_start->setBorderColor(look::ColorPair(dark ? "#455A64" : "#BDC3C7"));
        const look::ColorPair text(dark ? "gray50" : "gray60");
        btn_start->setTextColor(text);
        // Both text colours are set the same, so the disabled button shows the greyed text
        // whatever colour the enabled state had.
        btn_start->setTextColorDisabled(text);
    } else {
        btn_start->setEnabled(true);
        btn_start->setFgColor(look::ColorPair(dark ? "#02A815" : "#1F9BA4"));
        btn_start->setHoverColor(look::ColorPair(dark ? "#01943B" : "#1E767C"));
        btn_start->setBorderColor(look::ColorPair(dark ? "#00FF1A" : "#3BFFEB"));
        btn_start->setTextColor(white);
    }
}
