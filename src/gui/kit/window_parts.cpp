/*
 * Gives the main window's areas their shared pieces: frames with a transparent foreground,
 * vertical or horizontal packing layouts, and fixed looks for input buttons, groups and sets of
 * themed buttons. Each helper only calls setters on the widget it is given.
 */
#include "gui/kit/window_parts.h"

#include "gui/kit/widgets.h"

using look::ColorPair;

namespace window_parts {

ThemedFrame* transparentFrame(QWidget* parent)
{
    auto* f = new ThemedFrame(parent);
    f->setFgColor(ColorPair("transparent"));
    return f;
}

PackLayout* vpack(QWidget* w) { return new PackLayout(Qt::Vertical, w); }
PackLayout* hpack(QWidget* w) { return new PackLayout(Qt::Horizontal, w); }
// Precondition: `w` must already hold a PackLayout, because the static cast does not check the
// layout's type.
PackLayout* packOf(QWidget* w) { return static_cast<PackLayout*>(w->layout()); }

void inputButtonLook(ThemedButton* b)
{
    b->setHeightUnits(55);
    b->setFontSpec(kArial, 14, true);
    b->setFgColor(look::Role::InputButton);
    b->setHoverColor(look::Role::InputButtonHover);
    b->setBorderWidth(3);
}

void groupLook(ThemedFrame* f)
{
    f->setFgColor(ColorPair("transparent"));
    f->setBorderWidth(2);
    f->setBorderColor(look::Role::GroupBorder);
}

void themeColors(std::initializer_list<ThemedButton*> buttons, const look::ColorPair& fg, const look::ColorPair& hover,
                 const look::ColorPair& border)
{
    // Every listed button gets the same three colours, and an empty list changes nothing.
    for (ThemedButton* b : buttons) {
        b->setFgColor(fg);
        b->setHoverColor(hover);
        b->setBorderColor(border);
    }
}

}  // namespace window_parts
