/*
 * Builds the row of the quality slider and the resolution chooser and binds them both ways to the
 * user's choices. A change made with a control is written into the choices. Each `changed` signal
 * from the choices is shown back in the controls, and a check of whether the value differs keeps a
 * change from echoing back. The texts are fetched anew through `m_texts` on each refresh, so
 * `retranslate` only has to rebuild the label and the list.
 */
#include "gui/window/compression_choices.h"

#include "core/quality.h"
#include "core/settings_keys.h"
#include "core/user_choices.h"
#include "gui/kit/window_parts.h"

#include <QGridLayout>

#include <cmath>

using look::ColorPair;
using look::px;
using namespace window_parts;

namespace {

// The word for leaving the size as it is, from the given table; it heads the resolution list.
QString originalSize(const texts::Table& t) { return t.text(QStringLiteral("res_original")); }

}  // namespace

CompressionChoices::CompressionChoices(UserChoices& choices, std::function<texts::Table()> texts, QWidget* parent)
    : ThemedFrame(parent), m_choices(choices), m_texts(std::move(texts))
{
    // A single snapshot of the texts serves the whole construction.
    const texts::Table t = m_texts();
    setObjectName(QStringLiteral("frame_settings_row"));
    setFgColor(ColorPair("transparent"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setHorizontalSpacing(px(15));
    // Spare width is split 70 to 30. For example, 100 extra pixels give the quality column 70 and
    // the resolution column 30.
    grid->setColumnStretch(0, 70);
    grid->setColumnStretch(1, 30);

    auto* qualityFrame = transparentFrame(this);
    qualityFrame->setObjectName(QStringLiteral("frame_qual_container"));
    grid->addWidget(qualityFrame, 0, 0);
    auto* qual = vpack(qualityFrame);
    m_qualityLabel = new ThemedLabel(t.text(QStringLiteral("quality_default")), qualityFrame);
    m_qualityLabel->setObjectName(QStringLiteral("label_quality"));
    m_qualityLabel->setFontSpec(kArial, 12, true);
    qual->pack(m_qualityLabel, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 2), Qt::AlignLeft});
    m_quality = new ThemedSlider(quality::kCount - 1, qualityFrame);  // one step per level
    m_quality->setHeightUnits(20);
    m_quality->setObjectName(QStringLiteral("slider_quality"));
    m_quality->setLevel(m_choices.qualityLevel());  // runs no command
    m_qualityLabel->setBuddy(m_quality);  // a screen reader names the slider by its label
    qual->pack(m_quality, Opt{Side::Start, PackLayout::FillX, false, {}, Pad(5, 0)});
    // A drag writes the level. The `changed` signal that follows finds the slider already at that
    // level, so only the label is redrawn.
    connect(m_quality, &ThemedSlider::moved, &m_choices, &UserChoices::setQualityLevel);

    auto* resolutionFrame = transparentFrame(this);
    resolutionFrame->setObjectName(QStringLiteral("frame_res_container"));
    grid->addWidget(resolutionFrame, 0, 1);
    auto* res = vpack(resolutionFrame);
    m_resolutionLabel = new ThemedLabel(t.text(QStringLiteral("label_res")), resolutionFrame);
    m_resolutionLabel->setObjectName(QStringLiteral("label_res"));
    m_resolutionLabel->setFontSpec(kArial, 12, true);
    res->pack(m_resolutionLabel, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 2), Qt::AlignLeft});

    m_resolution = new ChoiceBox(resolutionFrame);
    m_resolution->setObjectName(QStringLiteral("combo_res"));
    m_resolution->setHeightUnits(28);
    m_resolution->setFontSpec(kArial, 12);
    res->pack(m_resolution, Opt{Side::Start, PackLayout::FillX});
    // Picking the entry for the saved size again leaves the choices alone. Only the other entries
    // go through `fromText`, so a saved size is never replaced by a limit parsed from its own
    // text.
    connect(m_resolution, &ChoiceBox::picked, this, [this](const QString& shown) {
        if (shown != m_choices.savedSize())
            m_choices.setResolutionLimit(resolution_limit::fromText(shown));
    });
    // The list is filled before the `changed` connection exists. Later fills come from that
    // handler and from `retranslate`.
    showResolutionLimit();

    // The choices' changes show here, however they come (the controls, the settings file, a test).
    connect(&m_choices, &UserChoices::changed, this, [this](UserChoices::Field field) {
        // Comparing first keeps the slider where it is when it was the source of the change, such
        // as during a drag.
        if (field == UserChoices::Field::Quality) {
            if (m_quality->level() != m_choices.qualityLevel())
                m_quality->setLevel(m_choices.qualityLevel());  // runs no command
            showQualityLabel();
        } else if (field == UserChoices::Field::Resolution) {
            showResolutionLimit();
        }
    });
}

void CompressionChoices::showResolutionLimit()
{
    // A saved size that is none of the limits is shown as it was saved, and listed while it is chosen.
    const QString originalWord = originalSize(m_texts());
    const QString savedSize = m_choices.savedSize();
    // The list runs from the original-size word to every limit and ends with the saved size, which
    // is listed only while there is one.
    QStringList items = QStringList{originalWord} + resolution_limit::texts();
    if (!savedSize.isEmpty())
        items << savedSize;
    m_resolution->setItems(items);
    // Without a saved size, the limit's text is shown, with `originalWord` standing for the
    // unchanged size. Otherwise the saved size itself is shown.
    m_resolution->set(savedSize.isEmpty() ? resolution_limit::text(m_choices.resolutionLimit(), originalWord) : savedSize);
}

void CompressionChoices::showQualityLabel()
{
    // `find` yields null for a level it does not know. The description then falls back to the
    // general quality text, as it also does when the table lacks the level's key.
    const texts::Table t = m_texts();
    const quality::Level* level = quality::find(m_choices.qualityLevel());
    const QString descKey = level ? level->labelKey.toString() : QString();
    const QString qualityDefault = t.text(QStringLiteral("quality_default"));
    const QString description = level && t.contains(descKey) ? t.text(descKey) : qualityDefault;
    // The caption is whatever comes before the first colon. For example, "Quality: balanced" gives
    // "Quality", and the label becomes "Quality: " followed by the description. Text with no colon
    // is used whole.
    const int colon = qualityDefault.indexOf(QLatin1Char(':'));
    const QString caption = colon >= 0 ? qualityDefault.left(colon) : qualityDefault;
    m_qualityLabel->setText(caption + QStringLiteral(": ") + description);
}

// Each piece fetches the table afresh, so all of them use the language now in force.
void CompressionChoices::retranslate()
{
    const texts::Table t = m_texts();
    m_resolutionLabel->setText(t.text(QStringLiteral("label_res")));
    // The word for the unchanged size follows the language; a size stays chosen.
    showResolutionLimit();
    showQualityLabel();
}
