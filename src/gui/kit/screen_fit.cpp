/*
 * Works out how large a top-level window's client area may be inside a screen's available area,
 * and reads a window's decoration as the gap on each side between its frame geometry and client
 * geometry.
 */
#include "gui/kit/screen_fit.h"

#include <QWidget>

#include <algorithm>

namespace screen_fit {

QSize room(const QRect& available, const QMargins& frame)
{
    return {std::max(1, available.width() - frame.left() - frame.right()),
            std::max(1, available.height() - frame.top() - frame.bottom())};
}

QMargins frameOf(const QWidget& window)
{
    const QRect outer = window.frameGeometry();
    const QRect inner = window.geometry();
    return {inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
            outer.bottom() - inner.bottom()};
}

}  // namespace screen_fit
