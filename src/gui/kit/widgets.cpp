/*
 * Widgets that paint themselves from ColorPair roles, plus style sheets for the parts Qt draws
 * itself (the line edit, the choice box's popup list, scroll bars). Each widget repaints or
 * restyles when LookNotifier emits modeChanged, and reacts to kit::LookChange by repainting,
 * restyling or recomputing its size. Size hints and wrapped text extents are cached and cleared on
 * font, style, look or text changes, so a layout that asks many times measures once. Rounded boxes
 * and rings come from kit::paintBox. The slider also installs an accessibility factory once, so
 * assistive tools can read and set its value through setValue.
 */
#include "gui/kit/widgets.h"

#include <QAbstractItemView>
#include <QAccessible>
#include <QAccessibleWidget>
#include <QApplication>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollBar>
#include <QStyleOptionComboBox>
#include <QStylePainter>
#include <QTextLayout>

#include <algorithm>
#include <cmath>

using look::ColorPair;
using look::px;
using look::Role;

namespace kit {

// The pixel size is kept at 1 or more, because Qt ignores a pixel size below 1 and the font would
// keep its old size.
QFont font(const QString& family, double sizeUnits, bool bold)
{
    QFont f(family);
    f.setPixelSize(std::max(1, px(sizeUnits)));
    f.setBold(bold);
    return f;
}

QFont defaultFont() { return font(QStringLiteral("Roboto"), 13); }

// The sheet is rebuilt on each call, so it always carries the colours of the current mode. The
// handle radius w / 2 - 1 keeps the rounded ends inside the bar's thickness. Zero-sized add-line
// and sub-line remove the arrow buttons, and min-height/min-width keep a long list's handle
// grabbable.
QString scrollAreaSheet()
{
    const ColorPair handle(look::Role::ScrollHandle);
    const ColorPair hover(look::Role::ScrollHandleHover);
    const int w = px(12);
    return QStringLiteral(
               "QScrollArea { background: transparent; border: none; }"
               " QScrollBar:vertical { background: transparent; width: %1px; margin: 0; }"
               " QScrollBar:horizontal { background: transparent; height: %1px; margin: 0; }"
               " QScrollBar::handle { background: %2; border-radius: %3px; min-height: %4px; min-width: %4px; }"
               " QScrollBar::handle:hover { background: %5; }"
               " QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; border: none; background: none; }"
               " QScrollBar::add-page, QScrollBar::sub-page { background: none; }")
        .arg(w)
        .arg(handle.css())
        .arg(w / 2 - 1)
        .arg(px(20))
        .arg(hover.css());
}

void styleScrollBars(QAbstractScrollArea* area)
{
    // The sheet goes onto each scroll bar rather than the area. Connecting with `area` as the
    // context drops the connection when the area is destroyed.
    const auto apply = [area] {
        const QString sheet = scrollAreaSheet();
        area->verticalScrollBar()->setStyleSheet(sheet);
        area->horizontalScrollBar()->setStyleSheet(sheet);
    };
    apply();
    QObject::connect(LookNotifier::instance(), &LookNotifier::modeChanged, area, apply);
    area->verticalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
    area->horizontalScrollBar()->setContextMenuPolicy(Qt::NoContextMenu);
}

// Paints a rounded ring in `border` and a rounded inner box in `fill`. A fully transparent colour
// is skipped. An empty rect paints nothing.
void paintBox(QPainter& painter, const QRectF& rect, double radius, double borderWidth, const QColor& fill,
              const QColor& border)
{
    if (rect.isEmpty())
        return;
    painter.setPen(Qt::NoPen);
    // The radius is limited to half the shorter side: a 40 x 10 rect asked for radius 6 gets 5.
    const double r = std::min({radius, rect.width() / 2.0, rect.height() / 2.0});
    QPainterPath outer;
    outer.addRoundedRect(rect, r, r);
    if (borderWidth > 0) {
        // The inner radius follows the outer one less the border width: outer radius 5 with border
        // 2 gives 3. If the border uses up the whole rect, the inner path stays empty, so the ring
        // covers everything and the fill is skipped.
        const QRectF innerRect = rect.adjusted(borderWidth, borderWidth, -borderWidth, -borderWidth);
        QPainterPath inner;
        if (!innerRect.isEmpty()) {
            const double ir = std::max(0.0, std::min({r - borderWidth, innerRect.width() / 2.0, innerRect.height() / 2.0}));
            inner.addRoundedRect(innerRect, ir, ir);
        }
        if (border.alpha() > 0)
            painter.fillPath(outer.subtracted(inner), border);
        if (fill.alpha() > 0 && !inner.isEmpty())
            painter.fillPath(inner, fill);
    } else if (fill.alpha() > 0) {
        painter.fillPath(outer, fill);
    }
}

}  // namespace kit

namespace {

// Every kit widget redraws when the mode changes.
void followMode(QWidget* w)
{
    // `w` is the connection's context, so the connection ends when the widget is destroyed.
    QObject::connect(LookNotifier::instance(), &LookNotifier::modeChanged, w, [w] { w->update(); });
}

// Style sheets of the widgets that Qt draws itself (entry, choice box popup), built in one place.
QString entrySheet(const ColorPair& fg, const ColorPair& border, const ColorPair& text, int height, const QFont& f)
{
    // min-height and max-height are both the given height less the two borders, so the bordered
    // box is exactly `height` tall. A font sized in points reports pixelSize() -1, hence the
    // fallback size.
    return QStringLiteral("QLineEdit { background: %1; border: %2px solid %3; border-radius: %4px;"
                          " color: %5; padding: 0 %6px; min-height: %7px; max-height: %7px;"
                          " font-family: \"%8\"; font-size: %9px; }")
        .arg(fg.css())
        .arg(px(2))
        .arg(border.css())
        .arg(px(6))
        .arg(text.css())
        .arg(px(6))
        .arg(height - 2 * px(2))
        .arg(f.family())
        .arg(f.pixelSize() > 0 ? f.pixelSize() : px(13));
}

// selection-color equals the normal text colour, so only the background marks the hovered row.
QString popupSheet(const ColorPair& text)
{
    const ColorPair dropFg(look::Role::ListBackground);
    const ColorPair dropHover(look::Role::ListSelection);
    return QStringLiteral("QAbstractItemView { background: %1; color: %2; border: none; outline: 0;"
                          " selection-background-color: %3; selection-color: %2; }")
        .arg(dropFg.css(), text.css(), dropHover.css());
}

}  // namespace

// ---- ThemedButton ----------------------------------------------------------------------------

ThemedButton::ThemedButton(const QString& text, QWidget* parent)
    : Themed({.fg{Role::Primary}, .hover{Role::PrimaryHover}, .border{Role::ControlBorder}, .text{Role::ButtonText},
              .borderWidth = 0, .cornerRadius = 6},
             text, parent)
{
    // A fixed vertical policy keeps the button at its hint's height.
    setFont(kit::defaultFont());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followMode(this);
}

// Forgets the cached hint and tells the layout, since width units, height units, shape and font
// all feed sizeHint().
void ThemedButton::changed()
{
    m_hint = QSize();
    updateGeometry();
    update();
}

// The border, the corners and the font take part in the size hint.
void ThemedButton::onLookChanged(kit::LookChange change)
{
    if (change == kit::LookChange::Shape || change == kit::LookChange::Font)
        changed();
    else
        update();
}

void ThemedButton::setTextColorDisabled(const ColorPair& c) { m_textDisabled = c; update(); }
void ThemedButton::setWidthUnits(double units) { m_widthUnits = units; changed(); }
void ThemedButton::setHeightUnits(double units) { m_heightUnits = units; changed(); }

// The cached hint also depends on the text, which can change without a call to changed(), so the
// text it was built for is kept and compared. Width is the text's advance plus 2 *
// px(max(cornerRadius, 6)) of side room plus both borders. It is raised to px(m_widthUnits) when
// that is wider, and the height likewise.
QSize ThemedButton::sizeHint() const
{
    if (m_hint.isValid() && m_hintText == text())
        return m_hint;
    const QFontMetrics fm(font());
    const int textW = fm.horizontalAdvance(text()) + 2 * px(std::max(m_look.cornerRadius, 6.0)) + 2 * px(m_look.borderWidth);
    const int textH = fm.height() + px(4) + 2 * px(m_look.borderWidth);
    m_hintText = text();
    m_hint = {std::max(px(m_widthUnits), textW), std::max(px(m_heightUnits), textH)};
    return m_hint;
}

// The minimum equals the hint, so a layout never squeezes the text.
QSize ThemedButton::minimumSizeHint() const { return sizeHint(); }

// The cached hint is dropped before the base handler runs, so a font or style change measures
// again.
void ThemedButton::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_hint = QSize();
    QPushButton::changeEvent(event);
}

void ThemedButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The button shows its hover colour while the mouse is over it or while it is pressed, but
    // never when disabled.
    const bool hot = isEnabled() && (underMouse() || isDown());
    const QColor fill = hot ? m_look.hover.current() : m_look.fg.current();
    kit::paintBox(p, QRectF(rect()), px(m_look.cornerRadius), px(m_look.borderWidth), fill, m_look.border.current());
    // The icon is centred and the text is drawn afterwards, also centred, so text lies on top of
    // any icon.
    if (!icon().isNull()) {
        const QSize s = iconSize();
        const QRect target(QPoint((width() - s.width()) / 2, (height() - s.height()) / 2), s);
        icon().paint(&p, target);
    }
    p.setPen(isEnabled() ? m_look.text.current() : m_textDisabled.current());
    p.setFont(font());
    p.drawText(rect(), Qt::AlignCenter | Qt::TextSingleLine, text());
}

// ---- ThemedCheckBox --------------------------------------------------------------------------

ThemedCheckBox::ThemedCheckBox(const QString& text, QWidget* parent)
    : Themed({.fg{Role::Primary}, .hover{Role::CheckBoxHover}, .border{Role::ControlBorder}, .text{Role::Text},
              .borderWidth = 3, .cornerRadius = 6},
             text, parent)
{
    // As with the button, the height is fixed at the hint: the taller of the box and the font's
    // line.
    setFont(kit::defaultFont());
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    followMode(this);
}

void ThemedCheckBox::select() { setChecked(true); }
void ThemedCheckBox::deselect() { setChecked(false); }
void ThemedCheckBox::setCheckmarkColor(const ColorPair& c) { m_checkmark = c; update(); }
// The font takes part in the size hint.
void ThemedCheckBox::onLookChanged(kit::LookChange change)
{
    // Shape changes need only a repaint, because the box size comes from setBoxSize and not from
    // the border or corners.
    if (change == kit::LookChange::Font)
        changed();
    else
        update();
}
void ThemedCheckBox::changed()
{
    m_hint = QSize();
    updateGeometry();
    update();
}

void ThemedCheckBox::setBoxSize(double w, double h)
{
    m_boxW = w;
    m_boxH = h;
    changed();
}

QSize ThemedCheckBox::sizeHint() const
{
    if (m_hint.isValid() && m_hintText == text())
        return m_hint;
    const QFontMetrics fm(font());
    // Width is the box, plus the gap and the text's advance only when there is text, so an
    // unlabelled box is exactly the box wide.
    const int w = px(m_boxW) + (text().isEmpty() ? 0 : px(6) + fm.horizontalAdvance(text()));
    m_hintText = text();
    m_hint = {w, std::max(px(m_boxH), fm.height())};
    return m_hint;
}

QSize ThemedCheckBox::minimumSizeHint() const { return sizeHint(); }

// The whole widget, text and gap included, takes a click, not only the area the style would
// report.
bool ThemedCheckBox::hitButton(const QPoint& pos) const { return rect().contains(pos); }

void ThemedCheckBox::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_hint = QSize();
    QCheckBox::changeEvent(event);
}

// The box sits at the left, vertically centred. Checked, it is a solid box with a tick and no
// ring. Unchecked, it is a ring filled only on hover.
void ThemedCheckBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const int bw = px(m_boxW), bh = px(m_boxH);
    const QRectF box(0, (height() - bh) / 2.0, bw, bh);
    const bool hot = isEnabled() && underMouse();
    const double border = px(m_look.borderWidth);
    if (isChecked()) {
        const QColor c = hot ? m_look.hover.current() : m_look.fg.current();
        kit::paintBox(p, box, px(m_look.cornerRadius), 0, c, c);
        // The tick's stroke grows with the box (a ninth of its width) but is never thinner than
        // 1.5 pixels. Its three points are fractions of the box, so it scales with setBoxSize.
        QPen pen(m_checkmark.current(), std::max(1.5, bw / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        p.setPen(pen);
        QPainterPath tick;
        tick.moveTo(box.left() + bw * 0.25, box.top() + bh * 0.52);
        tick.lineTo(box.left() + bw * 0.43, box.top() + bh * 0.70);
        tick.lineTo(box.left() + bw * 0.76, box.top() + bh * 0.32);
        p.drawPath(tick);
    } else {
        const QColor fill = hot ? m_look.hover.current() : QColor(Qt::transparent);
        kit::paintBox(p, box, px(m_look.cornerRadius), border, fill, m_look.border.current());
    }
    if (!text().isEmpty()) {
        QColor c = m_look.text.current();
        if (!isEnabled())
            c = ColorPair(Role::DisabledText).current();
        p.setPen(c);
        p.setFont(font());
        // The text starts after the box and the same px(6) gap that sizeHint counts.
        const QRect textRect(bw + px(6), 0, width() - bw - px(6), height());
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text());
    }
}

// ---- ThemedFrame -----------------------------------------------------------------------------

ThemedFrame::ThemedFrame(QWidget* parent)
    : Themed({.fg{Role::FrameBackground}, .border{Role::FrameBorder}, .borderWidth = 0, .cornerRadius = 6}, parent)
{
    // QFrame draws no frame of its own; paintEvent paints the whole box.
    setFrameShape(QFrame::NoFrame);
    followMode(this);
}

void ThemedFrame::setHeightUnits(double units)
{
    // A positive height fixes it. Zero or less lifts both limits, so the layout decides again.
    if (units > 0)
        setFixedHeight(px(units));
    else {
        setMinimumHeight(0);
        setMaximumHeight(QWIDGETSIZE_MAX);
    }
}

void ThemedFrame::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    kit::paintBox(p, QRectF(rect()), px(m_look.cornerRadius), px(m_look.borderWidth), m_look.fg.current(), m_look.border.current());
}

// ---- ThemedLabel -----------------------------------------------------------------------------

ThemedLabel::ThemedLabel(const QString& text, QWidget* parent)
    : Themed({.fg{"transparent"}, .text{Role::Text}}, parent)
{
    // Plain text keeps markup in the text from being interpreted. restyle() puts the text colour
    // into the palette now and again on every mode change.
    setTextFormat(Qt::PlainText);
    setFont(kit::defaultFont());
    setText(text);
    restyle();
    connect(LookNotifier::instance(), &LookNotifier::modeChanged, this, &ThemedLabel::restyle);
}

void ThemedLabel::restyle()
{
    QPalette pal = palette();
    // Both roles are set, so the colour holds whichever role the label draws with.
    pal.setColor(QPalette::WindowText, m_look.text.current());
    pal.setColor(QPalette::Text, m_look.text.current());
    setPalette(pal);
    update();
}

// The text colour goes into the palette; the fill is painted; a new font needs nothing more.
void ThemedLabel::onLookChanged(kit::LookChange change)
{
    if (change == kit::LookChange::TextColour)
        restyle();
    else if (change == kit::LookChange::Colour)
        update();
}

// Only a minimum, so the label can still grow taller.
void ThemedLabel::setHeightUnits(double units) { setMinimumHeight(px(units)); }

// A length above 0 turns on this widget's own wrapping, a length of 0 or less turns it off. Cached
// extents belong to the old length and are cleared. Height-for-width is flagged only while
// wrapping, so layouts ask heightForWidth() just then.
void ThemedLabel::setWrapLengthUnits(double units)
{
    m_wrapUnits = units;
    m_wrapped.clear();
    // Qt's own word wrap is off: it never breaks a word, so a long one would be cut off.
    setWordWrap(false);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(units > 0);
    setSizePolicy(policy);
    updateGeometry();
    update();
}

// A label showing a pixmap never wraps.
bool ThemedLabel::wraps() const { return m_wrapUnits > 0 && pixmap().isNull(); }

namespace {

// `text` in lines at most `width` pixels wide: broken where a line may break (after a blank, a
// hyphen, a slash...), and inside a word only where the word alone is wider than a line. Line breaks
// in the text stay line breaks. Returns the widest line's width and the lines' height.
QSize layOutWrapped(QTextLayout& layout, const QString& text, const QFont& font, int width, Qt::Alignment alignment)
{
    // Every kind of line break becomes QChar::LineSeparator, a forced break inside one paragraph
    // that QTextLayout honours. "\r\n" is replaced first, so "a\r\nb" gives two lines and not
    // three.
    QString laidOut = text;
    laidOut.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
    laidOut.replace(QLatin1Char('\n'), QChar::LineSeparator);
    laidOut.replace(QLatin1Char('\r'), QChar::LineSeparator);
    layout.setText(laidOut);
    layout.setFont(font);
    // Only the horizontal alignment reaches the layout. Vertical placement is the caller's job.
    QTextOption option(alignment & Qt::AlignHorizontal_Mask);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // The caching keeps the laid-out lines for layout.draw() after endLayout().
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal height = 0, widest = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // The line width is at least 1, so a zero or negative width still lays out, a few
        // characters per line. Lines are stacked downwards. The reported width is the widest
        // line's natural width, which can be less than `width`.
        line.setLineWidth(std::max(1, width));
        line.setPosition(QPointF(0, height));
        height += line.height();
        widest = std::max(widest, line.naturalTextWidth());
    }
    layout.endLayout();
    return {int(std::ceil(widest)), int(std::ceil(height))};
}

}  // namespace

// The extents are cached per width and belong to one text. setText() does not clear them, so a
// change of text is detected here.
QSize ThemedLabel::wrappedExtent(int width) const
{
    if (m_wrappedText != text()) {
        m_wrapped.clear();
        m_wrappedText = text();
    }
    const auto known = m_wrapped.constFind(width);
    if (known != m_wrapped.cend())
        return *known;
    QTextLayout layout;
    const QSize extent = layOutWrapped(layout, text(), font(), width, alignment());
    // The cache is cleared once it holds more than 16 widths before adding, so it never holds more
    // than 17.
    if (m_wrapped.size() > 16)
        m_wrapped.clear();
    m_wrapped.insert(width, extent);
    return extent;
}

// A wrapping label is as wide as its longest line, at most the wrap length.
QSize ThemedLabel::sizeHint() const
{
    if (!wraps())
        return QLabel::sizeHint();
    // The text is laid out at the full wrap length. Contents margins and margin() on both sides
    // are added.
    const QSize extent = wrappedExtent(px(m_wrapUnits));
    const QMargins m = contentsMargins();
    return {extent.width() + m.left() + m.right() + 2 * margin() + 1,
            extent.height() + m.top() + m.bottom() + 2 * margin()};
}

bool ThemedLabel::hasHeightForWidth() const { return wraps() || QLabel::hasHeightForWidth(); }

int ThemedLabel::heightForWidth(int width) const
{
    if (!wraps())
        return QLabel::heightForWidth(width);
    const QMargins m = contentsMargins();
    // The width offered, less margins, capped at the wrap length and kept at 1 or more. With a
    // 300-pixel wrap length and no margins, a 200-pixel width breaks lines at 200, and a 500-pixel
    // width breaks them at 300.
    const int inner = std::min(px(m_wrapUnits), width - m.left() - m.right() - 2 * margin());
    return wrappedExtent(std::max(1, inner)).height() + m.top() + m.bottom() + 2 * margin();
}

// The font changes line breaks and extents, so the cache is cleared.
void ThemedLabel::changeEvent(QEvent* event)
{
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        m_wrapped.clear();
    QLabel::changeEvent(event);
}

QSize ThemedLabel::minimumSizeHint() const
{
    // A wrapping label's minimum is its full hint, not QLabel's own minimum.
    return wraps() ? sizeHint() : QLabel::minimumSizeHint();
}

void ThemedLabel::paintEvent(QPaintEvent* event)
{
    // The rounded background is painted only when the fill's colour name in the current mode is
    // not "transparent".
    if (m_look.fg.nameFor(look::mode()) != QLatin1String("transparent")) {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        kit::paintBox(p, QRectF(rect()), px(6), 0, m_look.fg.current(), m_look.fg.current());
    }
    if (!wraps()) {
        QLabel::paintEvent(event);
        return;
    }
    // The lines as wide as the label allows (at most the wrap length), placed by the alignment.
    const QRect area = contentsRect().adjusted(margin(), margin(), -margin(), -margin());
    const int width = std::max(1, std::min(px(m_wrapUnits), area.width()));
    QTextLayout layout;
    const QSize extent = layOutWrapped(layout, text(), font(), width, alignment());
    QPointF origin(area.left(), area.top());
    const Qt::Alignment a = alignment();
    if (a & Qt::AlignHCenter)
        origin.rx() += (area.width() - width) / 2.0;
    else if (a & Qt::AlignRight)
        origin.rx() += area.width() - width;
    if (a & Qt::AlignVCenter)
        origin.ry() += (area.height() - extent.height()) / 2.0;
    else if (a & Qt::AlignBottom)
        origin.ry() += area.height() - extent.height();
    QPainter p(this);
    // The colour comes from the palette, which restyle() sets, using the disabled group when the
    // label is disabled.
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    layout.draw(&p, origin);
}

// ---- ThemedProgressBar -----------------------------------------------------------------------

ThemedProgressBar::ThemedProgressBar(QWidget* parent) : Themed({.fg{Role::Track}}, parent)
{
    // The value holds the fraction in thousandths; painting uses m_fraction itself. The built-in
    // text is hidden.
    setRange(0, 1000);
    setValue(0);
    setTextVisible(false);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setFixedHeight(px(m_heightUnits));
    followMode(this);
}

void ThemedProgressBar::setFraction(double fraction)
{
    // Negative values and NaN become 0, and values above 1 become 1. 0.4567 becomes the value 457.
    if (!(fraction >= 0.0))  // also NaN
        fraction = 0.0;
    m_fraction = std::min(fraction, 1.0);
    setValue(static_cast<int>(std::lround(m_fraction * 1000.0)));
    update();
}

void ThemedProgressBar::setProgressColor(const ColorPair& c) { m_progress = c; update(); }

void ThemedProgressBar::setHeightUnits(double units)
{
    m_heightUnits = units;
    // The height is at least 1 pixel, even for units of 0.
    setFixedHeight(std::max(1, px(units)));
    updateGeometry();
}

QSize ThemedProgressBar::sizeHint() const { return {px(200), std::max(1, px(m_heightUnits))}; }
QSize ThemedProgressBar::minimumSizeHint() const { return {px(10), std::max(1, px(m_heightUnits))}; }

// The track is a pill with radius half its height. The done part has the same radius, and paintBox
// limits it to half its width, so a small fraction still shows as a small rounded piece.
void ThemedProgressBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double radius = r.height() / 2.0;
    kit::paintBox(p, r, radius, 0, m_look.fg.current(), m_look.fg.current());
    if (m_fraction > 0.0) {
        QRectF done = r;
        done.setWidth(r.width() * m_fraction);
        kit::paintBox(p, done, radius, 0, m_progress.current(), m_progress.current());
    }
}

// ---- ChoiceBox -------------------------------------------------------------------------------

ChoiceBox::ChoiceBox(QWidget* parent)
    : Themed({.fg{Role::FieldBackground}, .border{Role::FieldBorder}, .text{Role::Text}}, parent)
{
    // m_shown holds the text the box paints. It can differ from the current item, and it stays
    // when the text is not among the items. The list width holds at least 8 characters.
    setEditable(false);
    setFont(kit::defaultFont());
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(8);
    // activated is emitted only by the user's choice. The programmatic setters block signals, so
    // only this path emits picked.
    connect(this, qOverload<int>(&QComboBox::activated), this, [this](int index) {
        m_shown = itemText(index);
        update();
        emit picked(m_shown);
    });
    restylePopup();
    connect(LookNotifier::instance(), &LookNotifier::modeChanged, this, [this] {
        restylePopup();
        update();
    });
}

void ChoiceBox::setItems(const QStringList& newItems)
{
    // Blocking signals keeps clear() and addItems() from reporting index changes. The shown text
    // is kept, and the index becomes -1 when it is not among the new items.
    const QSignalBlocker block(this);
    clear();
    addItems(newItems);
    setCurrentIndex(newItems.indexOf(m_shown));
    update();
}

QStringList ChoiceBox::items() const
{
    QStringList list;
    for (int i = 0; i < count(); ++i)
        list << itemText(i);
    return list;
}

void ChoiceBox::set(const QString& text)
{
    // The text is shown even when no item matches exactly; the index is then -1.
    const QSignalBlocker block(this);
    m_shown = text;
    setCurrentIndex(findText(text, Qt::MatchExactly));
    update();
}

void ChoiceBox::setButtonColor(const ColorPair& c) { m_button = c; update(); }
// The text colour reaches the open list too; the list takes the font, and the size follows it.
void ChoiceBox::onLookChanged(kit::LookChange change)
{
    // For a text-colour change the popup is restyled and the box repainted (the else branch). A
    // font change goes to the list and the geometry. Anything else only repaints.
    if (change == kit::LookChange::TextColour)
        restylePopup();
    if (change == kit::LookChange::Font) {
        view()->setFont(font());
        updateGeometry();
    } else {
        update();
    }
}
void ChoiceBox::setHeightUnits(double units)
{
    m_heightUnits = units;
    updateGeometry();
}

// Wide enough for the widest of the shown text and every item, plus room for the inner padding and
// the arrow button, and never under px(140).
QSize ChoiceBox::sizeHint() const
{
    const QFontMetrics fm(font());
    int textW = fm.horizontalAdvance(m_shown);
    for (int i = 0; i < count(); ++i)
        textW = std::max(textW, fm.horizontalAdvance(itemText(i)));
    return {std::max(px(140), textW + px(10) + px(28)), std::max(px(m_heightUnits), fm.height() + px(4))};
}

QSize ChoiceBox::minimumSizeHint() const
{
    // It can shrink to px(60) wide, and the shown text is then elided.
    return {px(60), sizeHint().height()};
}

void ChoiceBox::restylePopup() { view()->setStyleSheet(popupSheet(m_look.text)); }

void ChoiceBox::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r(rect());
    const double radius = px(6);
    const double bw = px(2);
    kit::paintBox(p, r, radius, bw, m_look.fg.current(), m_look.border.current());
    // The arrow button at the right end, as wide as the box is high.
    const double buttonW = std::min(r.height(), r.width() / 3.0);
    const QRectF button(r.right() - buttonW, r.top(), buttonW, r.height());
    // The button is filled through a clip of the box's rounded outline, so the right-hand corners
    // stay round.
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    p.save();
    p.setClipPath(clip);
    p.fillRect(button, m_button.current());
    p.restore();
    const QPointF c = button.center();
    // a is the chevron's half-width, a seventh of the button and at least 3: a 28-wide button
    // gives 4.
    const double a = std::max(3.0, buttonW / 7.0);
    QPen pen(m_look.text.current(), std::max(1.5, a / 2.5), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.drawPolyline(QPolygonF{QPointF(c.x() - a, c.y() - a / 2), QPointF(c.x(), c.y() + a / 2),
                             QPointF(c.x() + a, c.y() - a / 2)});
    p.setPen(isEnabled() ? m_look.text.current() : ColorPair(Role::DisabledText).current());
    p.setFont(font());
    // The text runs from just inside the border to px(8) before the button and is elided to fit.
    const QRectF textRect(r.left() + bw + px(6), r.top(), button.left() - r.left() - bw - px(8), r.height());
    const QString shown = QFontMetrics(font()).elidedText(m_shown, Qt::ElideRight, static_cast<int>(textRect.width()));
    p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
}

// ---- ThemedEntry -----------------------------------------------------------------------------

ThemedEntry::ThemedEntry(QWidget* parent)
    : Themed({.fg{Role::FieldBackground}, .border{Role::FieldBorder}, .text{Role::Text}}, parent)
{
    setAcceptDrops(false);
    setFont(kit::defaultFont());
    // setHeightUnits also calls restyle(), so the style sheet is in place from construction.
    setHeightUnits(28);
    connect(LookNotifier::instance(), &LookNotifier::modeChanged, this, &ThemedEntry::restyle);
}

void ThemedEntry::setHeightUnits(double units)
{
    // The height is fixed first, because restyle() reads it back from maximumHeight().
    setFixedHeight(px(units));
    restyle();
}

// Every look property lives in the entry's style sheet.
void ThemedEntry::onLookChanged(kit::LookChange) { restyle(); }

void ThemedEntry::restyle()
{
    // A fixed height is passed on. Without one, the sheet uses px(28).
    setStyleSheet(entrySheet(m_look.fg, m_look.border, m_look.text, maximumHeight() < QWIDGETSIZE_MAX ? maximumHeight() : px(28),
                             font()));
    showPlaceholderColour();
}

// The style sheet has no word for the placeholder's colour: it goes into the palette, after every
// polish, since polishing by the style sheet gives the placeholder a colour of its own.
void ThemedEntry::showPlaceholderColour()
{
    QPalette pal = palette();
    pal.setColor(QPalette::PlaceholderText, m_placeholder.current());
    setPalette(pal);
}

bool ThemedEntry::event(QEvent* event)
{
    // The base handler runs first, since it applies the style sheet's polish. Only afterwards can
    // the placeholder colour be set.
    const bool handled = QLineEdit::event(event);
    if (event->type() == QEvent::Polish)
        showPlaceholderColour();
    return handled;
}

// ---- ThemedSlider ----------------------------------------------------------------------------

namespace {

// The slider as assistive tools see it: its value, which they may set, and a step up or down as
// actions. Every one of these goes through setValue(), so the slider's command runs.
class SliderAccessible : public QAccessibleWidget, public QAccessibleValueInterface {
public:
    // Exposed with the Slider role. interface_cast adds the value interface to what
    // QAccessibleWidget provides.
    explicit SliderAccessible(QWidget* w) : QAccessibleWidget(w, QAccessible::Slider) {}

    void* interface_cast(QAccessible::InterfaceType type) override
    {
        if (type == QAccessible::ValueInterface)
            return static_cast<QAccessibleValueInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Value ? QString::number(slider()->value()) : QAccessibleWidget::text(t);
    }

    QStringList actionNames() const override
    {
        return QAccessibleWidget::actionNames() << increaseAction() << decreaseAction();
    }
    // Actions on a disabled slider are ignored. A step is taken with triggerAction, which changes
    // the value and so emits moved.
    void doAction(const QString& name) override
    {
        if (!slider()->isEnabled())
            return;
        if (name == increaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (name == decreaseAction())
            slider()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        else
            QAccessibleWidget::doAction(name);
    }

    QVariant currentValue() const override { return slider()->value(); }
    // QAbstractSlider::setValue clamps to the range, so an out-of-range request lands on an end.
    void setCurrentValue(const QVariant& value) override
    {
        if (slider()->isEnabled())
            slider()->setValue(value.toInt());
    }
    QVariant maximumValue() const override { return slider()->maximum(); }
    QVariant minimumValue() const override { return slider()->minimum(); }
    QVariant minimumStepSize() const override { return slider()->singleStep(); }

private:
    // The widget is the ThemedSlider passed in by kitAccessible.
    QAbstractSlider* slider() const { return static_cast<QAbstractSlider*>(widget()); }
};

// Qt passes the object's class name. Returning null for any other class lets the other factories
// and Qt's default handling answer.
QAccessibleInterface* kitAccessible(const QString& className, QObject* object)
{
    if (className == QLatin1String("ThemedSlider") && object && object->isWidgetType())
        return new SliderAccessible(static_cast<QWidget*>(object));
    return nullptr;
}

}  // namespace

ThemedSlider::ThemedSlider(int steps, QWidget* parent) : QSlider(Qt::Horizontal, parent)
{
    // The static local runs its initializer once, so the factory is installed only once however
    // many sliders are built.
    static const bool accessibleInstalled = [] {
        QAccessible::installFactory(kitAccessible);
        return true;
    }();
    Q_UNUSED(accessibleInstalled);
    // Levels are 0 to `steps`. A page step of 1 makes page keys and clicks on the track move one
    // level, like the arrow keys.
    setRange(0, steps);
    setSingleStep(1);
    setPageStep(1);
    setAttribute(Qt::WA_Hover);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setHeightUnits(16);
    followMode(this);
    // Every change of the value is a move, however it came (mouse, keyboard, an accessibility
    // action, setValue); only setLevel, the program's own setting, is silent.
    connect(this, &QAbstractSlider::valueChanged, this, [this](int level) {
        update();
        emit moved(level);
    });
}

void ThemedSlider::setLevel(double v)
{
    // Infinities and NaN become the minimum, and other values are clamped and rounded to a level.
    // Signals are blocked, so valueChanged and thus moved are not emitted. The explicit update()
    // stands in for the one the blocked handler would have done.
    if (!std::isfinite(v))
        v = minimum();
    const double clamped = std::clamp(v, double(minimum()), double(maximum()));
    const QSignalBlocker block(this);
    setValue(static_cast<int>(std::nearbyint(clamped)));
    update();
}

void ThemedSlider::setHeightUnits(double units) { setFixedHeight(px(units)); }

// The knob is a circle as wide as the widget is high, and its centre runs from knob / 2 to width -
// knob / 2. x is mapped onto that span and rounded to a level. On a 216 x 16 slider with levels 0
// to 10, the span is 200, so x = 108 gives 5, and any x up to 8 gives 0.
int ThemedSlider::levelAt(double x) const
{
    const double knob = height();
    const double usable = std::max(1.0, width() - knob);
    const double t = std::clamp((x - knob / 2.0) / usable, 0.0, 1.0);
    return minimum() + static_cast<int>(std::nearbyint(t * (maximum() - minimum())));
}

// setValue emits valueChanged, so a user move reports moved.
void ThemedSlider::moveByUser(int level) { setValue(level); }

void ThemedSlider::mousePressEvent(QMouseEvent* event)
{
    // Other buttons, and any press on a disabled slider, go to QSlider. A left press jumps
    // straight to the clicked level and starts a drag.
    if (event->button() != Qt::LeftButton || !isEnabled())
        return QSlider::mousePressEvent(event);
    m_dragging = true;
    moveByUser(levelAt(event->position().x()));
    event->accept();
}

void ThemedSlider::mouseMoveEvent(QMouseEvent* event)
{
    if (m_dragging)
        moveByUser(levelAt(event->position().x()));
    // The event is accepted even when not dragging, so the move is not passed to the parent.
    event->accept();
}

void ThemedSlider::mouseReleaseEvent(QMouseEvent* event)
{
    m_dragging = false;
    event->accept();
}

void ThemedSlider::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double h = height();
    const double knob = h;
    const double trackH = std::max(2.0, h * 0.4);
    // The track is inset by half the knob at each end, matching levelAt, so the knob's centre is
    // where a click maps. It is 40% of the height and at least 2 pixels thick.
    const QRectF track(knob / 2.0, (h - trackH) / 2.0, std::max(0.0, width() - knob), trackH);
    kit::paintBox(p, track, trackH / 2.0, 0, m_track.current(), m_track.current());
    const double span = maximum() - minimum();
    // With an empty range (minimum equals maximum), the knob sits at the left and no done part is
    // drawn.
    const double t = span > 0 ? (value() - minimum()) / span : 0.0;
    QRectF done = track;
    done.setWidth(track.width() * t);
    if (done.width() > 0)
        kit::paintBox(p, done, trackH / 2.0, 0, m_progress.current(), m_progress.current());
    const QPointF centre(track.left() + track.width() * t, h / 2.0);
    // The hover colour also shows while dragging, since the pointer can leave the widget mid-drag;
    // a disabled slider never shows it.
    const QColor knobColor = (underMouse() || m_dragging) && isEnabled() ? m_knobHover.current() : m_knob.current();
    p.setPen(Qt::NoPen);
    p.setBrush(knobColor);
    p.drawEllipse(centre, knob / 2.0, knob / 2.0);
}
