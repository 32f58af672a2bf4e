#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>

class QWidget;

// The rule that the main window and every dialog follow on the screen: the client area, with the
// decoration the system draws around it, stays inside the screen's available area.
namespace screen_fit {

// The largest client area that fits `available` with the decoration `frame` around it; at least 1 x 1.
QSize room(const QRect& available, const QMargins& frame);

// The decoration the system draws around the top-level `window` now (none before it is shown and framed).
QMargins frameOf(const QWidget& window);

}  // namespace screen_fit
