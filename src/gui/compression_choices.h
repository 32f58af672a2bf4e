#pragma once

#include "core/texts.h"
#include "gui/widgets.h"

#include <functional>

// The row under the queue: the quality slider with its label, and the resolution limit. It
// answers what is chosen and tells when the user changes either; the window asks for a fresh
// estimate then.
class CompressionChoices : public ThemedFrame {
    Q_OBJECT
public:
    // Starts at the saved quality level and resolution limit (0: the source's size); `texts` gives
    // the current language's texts.
    CompressionChoices(int level, int resolutionLimit, std::function<texts::Table()> texts, QWidget* parent);

    // The quality level chosen now, 0 to 3.
    int quality_level() const;
    // The resolution limit chosen now (0: the source's size), and showing one.
    int resolution_limit() const;
    void show_resolution_limit(int limit);

    // The quality label for a slider value: "Quality: <the level's description>"; a value that is no
    // level gets the general description.
    void show_quality_label(double value);

    // Every text in the current language; a resolution limit stays chosen.
    void retranslate();

signals:
    // The user moved the slider to `level` (a drag, the keyboard, an assistive tool).
    void qualityMoved(int level);
    // The user picked a resolution limit.
    void resolutionPicked();

private:
    std::function<texts::Table()> m_texts;
    ThemedLabel* m_qualityLabel = nullptr;
    ThemedSlider* m_quality = nullptr;
    ThemedLabel* m_resolutionLabel = nullptr;
    ChoiceBox* m_resolution = nullptr;
};
