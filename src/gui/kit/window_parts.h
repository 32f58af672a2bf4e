#pragma once

// Small pieces that the main window's areas share when they build their widgets: the two font
// families, a frame without a colour of its own, the two packing directions and the looks that
// several areas give their buttons and groups.

#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"

#include <QString>

#include <initializer_list>

class QWidget;
class ThemedButton;
class ThemedFrame;

namespace window_parts {

inline const QString kRoboto = QStringLiteral("Roboto");
inline const QString kArial = QStringLiteral("Arial");

using Opt = PackLayout::Options;
using Side = PackLayout::Side;

// A frame that shows only what it holds.
ThemedFrame* transparentFrame(QWidget* parent);
// A new packing layout on `w`, top to bottom or left to right.
PackLayout* vpack(QWidget* w);
PackLayout* hpack(QWidget* w);
// The packing layout that `w` already has.
PackLayout* packOf(QWidget* w);

// The tall blue buttons of the left column.
void inputButtonLook(ThemedButton* b);
// A framed group of the left column.
void groupLook(ThemedFrame* f);
// The theme's colours on the buttons that follow it (the header's and the left column's).
void themeColors(std::initializer_list<ThemedButton*> buttons, const look::ColorPair& fg, const look::ColorPair& hover,
                 const look::ColorPair& border);

}  // namespace window_parts
