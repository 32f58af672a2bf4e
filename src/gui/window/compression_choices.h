#pragma once

#include "core/texts.h"
#include "gui/kit/widgets.h"

#include <functional>

class UserChoices;

// The row under the queue: the quality slider with its label, and the resolution limit. They show
// the user's choices and write the user's changes into them; the label names the level chosen.
class CompressionChoices : public ThemedFrame {
    Q_OBJECT
public:
    // Shows `choices` and follows them; `texts` gives the current language's texts.
    CompressionChoices(UserChoices& choices, std::function<texts::Table()> texts, QWidget* parent);

    // Every text in the current language; a resolution limit stays chosen.
    void retranslate();

private:
    // The resolution limit chosen (or the saved size), in the current language's words for the
    // unchanged size.
    void showResolutionLimit();
    // The quality label for the level chosen: "Quality: <the level's description>"; a level that is
    // none of the four gets the general description.
    void showQualityLabel();

    UserChoices& m_choices;
    std::function<texts::Table()> m_texts;
    ThemedLabel* m_qualityLabel = nullptr;
    ThemedSlider* m_quality = nullptr;
    ThemedLabel* m_resolutionLabel = nullptr;
    ChoiceBox* m_resolution = nullptr;
};
