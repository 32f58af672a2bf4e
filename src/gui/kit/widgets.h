#pragma once

// The look-aware widget kit: buttons, check boxes, frames, labels, progress bars and a choice box
// that take their colours as look::ColorPair (light, dark), given by the palette's roles
// (look::Role), and redraw themselves when the appearance mode changes. Sizes are given in layout
// units and scaled with look::px; fonts likewise.
//
// Every widget paints itself from its colour pairs in the current mode, so a mode switch needs no
// re-configuration by the caller: look::setMode() switches the mode, applies the palette and tells
// every kit widget to redraw. Colours that a caller never set keep the kit's defaults.
//
// Commands bind to user actions: connect to QAbstractButton::clicked (buttons, check boxes), to
// QSlider::valueChanged with the slider's own guard (see ThemedSlider) and to ChoiceBox::picked.
// Programmatic changes (ThemedCheckBox::select/deselect, ChoiceBox::set, ThemedSlider::setLevel)
// never run a command.

#include "gui/kit/look.h"

#include <QAbstractScrollArea>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>

#include <utility>

namespace kit {

// A font by family and size in layout units (a pixel size of look::px(sizeUnits)).
QFont font(const QString& family, double sizeUnits, bool bold = false);

// The default font of the kit's widgets: "Roboto", 13 units.
QFont defaultFont();

// The style sheet of a scroll area in the current mode: transparent, with a slim rounded scroll bar
// (handle ScrollHandle, hover ScrollHandleHover). Re-apply it when the mode changes.
QString scrollAreaSheet();

// Gives the scroll bars of `area` the slim rounded look of scrollAreaSheet(), now and after every
// mode change. The sheet goes on the bars alone: on the area it would reach every widget inside
// it, and each of those would then be styled through the sheet machinery (slow for long lists).
// The bars have no right-click menu (Qt's own scrolling menu is in English only).
void styleScrollBars(QAbstractScrollArea* area);

// A rounded rectangle with a border, as every kit widget draws it. `fill` may be transparent.
void paintBox(class QPainter& painter, const QRectF& rect, double radius, double borderWidth,
              const QColor& fill, const QColor& border);

// The look properties that the kit's widgets share; each widget starts from defaults of its own
// and uses those of them that it draws.
struct Look {
    look::ColorPair fg;      // the fill (a progress bar's track)
    look::ColorPair hover;   // the fill under the mouse
    look::ColorPair border;
    look::ColorPair text;
    double borderWidth = 0;  // units
    double cornerRadius = 6; // units
};

// What a change of a look property asks of the widget.
enum class LookChange {
    Colour,      // the fill, hover or border colour
    TextColour,
    Shape,       // the border width or corner radius (a setter that changes nothing calls nothing)
    Font,        // called after the new font is set
};

// The colour, border and font setters and getters that the kit's widgets share, on top of the Qt
// widget class `Base`. Each setter stores its value in m_look and calls onLookChanged(), which
// repaints unless the widget overrides it (to measure again or to restyle). They are protected: a
// widget makes public, with `using`, those that it draws.
template <class Base>
class Themed : public Base {
public:
    template <class... Args>
    explicit Themed(const Look& defaults, Args&&... args) : Base(std::forward<Args>(args)...), m_look(defaults)
    {
    }

protected:
    void setFgColor(const look::ColorPair& c) { m_look.fg = c; onLookChanged(LookChange::Colour); }
    void setHoverColor(const look::ColorPair& c) { m_look.hover = c; onLookChanged(LookChange::Colour); }
    void setBorderColor(const look::ColorPair& c) { m_look.border = c; onLookChanged(LookChange::Colour); }
    void setTextColor(const look::ColorPair& c) { m_look.text = c; onLookChanged(LookChange::TextColour); }
    void setBorderWidth(double units) { setShape(m_look.borderWidth, units); }
    void setCornerRadius(double units) { setShape(m_look.cornerRadius, units); }
    void setFontSpec(const QString& family, double sizeUnits, bool bold = false)
    {
        this->setFont(kit::font(family, sizeUnits, bold));
        onLookChanged(LookChange::Font);
    }

    look::ColorPair fgColor() const { return m_look.fg; }
    look::ColorPair hoverColor() const { return m_look.hover; }
    look::ColorPair borderColor() const { return m_look.border; }
    look::ColorPair textColor() const { return m_look.text; }
    double borderWidth() const { return m_look.borderWidth; }
    double cornerRadius() const { return m_look.cornerRadius; }

    virtual void onLookChanged(LookChange) { this->update(); }

    Look m_look;

private:
    void setShape(double& property, double units)
    {
        if (units == property)
            return;
        property = units;
        onLookChanged(LookChange::Shape);
    }
};

}  // namespace kit

// A push button drawn as a rounded box: fill, hover fill, border and text colour pairs.
// Defaults (the palette's roles): fill Primary, hover PrimaryHover, border ControlBorder, border
// width 0, corner radius 6, text ButtonText, disabled text ButtonTextDisabled, width 140 and height
// 28 units, font "Roboto" 13.
// Width is the requested width (the button is at least that wide and grows with its text or with a
// layout that stretches it); height is fixed (the button grows only when its font needs more).
class ThemedButton : public kit::Themed<QPushButton> {
    Q_OBJECT
public:
    explicit ThemedButton(const QString& text = {}, QWidget* parent = nullptr);

    using Themed::setFgColor;
    using Themed::setHoverColor;
    using Themed::setBorderColor;
    using Themed::setTextColor;
    void setTextColorDisabled(const look::ColorPair& c);
    using Themed::setBorderWidth;  // both take part in the size hint
    using Themed::setCornerRadius;
    void setWidthUnits(double units);
    void setHeightUnits(double units);
    using Themed::setFontSpec;

    using Themed::fgColor;
    using Themed::hoverColor;
    using Themed::borderColor;
    using Themed::textColor;
    look::ColorPair textColorDisabled() const { return m_textDisabled; }
    using Themed::borderWidth;
    using Themed::cornerRadius;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void onLookChanged(kit::LookChange change) override;

private:
    void changed();

    // The size hint as last measured, and the text it was measured for: measuring a text (a colour
    // emoji above all) is slow, and a layout pass asks many times.
    mutable QSize m_hint;
    mutable QString m_hintText;

    look::ColorPair m_textDisabled{look::Role::ButtonTextDisabled};
    double m_widthUnits = 140;
    double m_heightUnits = 28;
};

// A check box: a rounded box with a check mark, then its text; a click on the text ticks it too.
// value() is 1 when ticked, else 0. select()/deselect() change it without emitting clicked();
// toggled() follows every change, however it came.
// Defaults: fill when ticked Primary, hover CheckBoxHover, border ControlBorder, check mark
// CheckMark, text Text (DisabledText while disabled), box 24 by 24 units, border width 3, corner
// radius 6, font "Roboto" 13.
class ThemedCheckBox : public kit::Themed<QCheckBox> {
    Q_OBJECT
public:
    explicit ThemedCheckBox(const QString& text = {}, QWidget* parent = nullptr);

    int value() const { return isChecked() ? 1 : 0; }
    void select();
    void deselect();

    using Themed::setFgColor;
    using Themed::setHoverColor;
    using Themed::setBorderColor;
    void setCheckmarkColor(const look::ColorPair& c);
    using Themed::setTextColor;
    void setBoxSize(double widthUnits, double heightUnits);
    using Themed::setBorderWidth;
    using Themed::setCornerRadius;
    using Themed::setFontSpec;

    using Themed::fgColor;
    using Themed::hoverColor;
    using Themed::borderColor;
    using Themed::textColor;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;
    void changeEvent(QEvent* event) override;
    void onLookChanged(kit::LookChange change) override;

private:
    void changed();

    mutable QSize m_hint;  // as for ThemedButton
    mutable QString m_hintText;

    look::ColorPair m_checkmark{look::Role::CheckMark};
    double m_boxW = 24;
    double m_boxH = 24;
};

// A frame drawn as a rounded box. Its children are laid out by the caller's layout; the frame
// only paints. Defaults: fill FrameBackground, border FrameBorder, border width 0, corner radius 6.
// Use "transparent" for a frame that only groups.
class ThemedFrame : public kit::Themed<QFrame> {
    Q_OBJECT
public:
    explicit ThemedFrame(QWidget* parent = nullptr);

    using Themed::setFgColor;
    using Themed::setBorderColor;
    using Themed::setBorderWidth;
    using Themed::setCornerRadius;
    // A fixed height in units (the separator lines); 0 lets the layout decide.
    void setHeightUnits(double units);

    using Themed::fgColor;
    using Themed::borderColor;
    using Themed::borderWidth;
    using Themed::cornerRadius;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A label that always shows plain text (never rich text), in its text colour of the current mode.
// It may hold a picture instead (QLabel::setPixmap). Defaults: text Text, fill "transparent",
// font "Roboto" 13.
class ThemedLabel : public kit::Themed<QLabel> {
    Q_OBJECT
public:
    explicit ThemedLabel(const QString& text = {}, QWidget* parent = nullptr);

    using Themed::setTextColor;
    using Themed::setFgColor;
    using Themed::setFontSpec;
    // The least height in units; a larger font makes it taller.
    void setHeightUnits(double units);
    // Wraps the text at this width in units, or at the label's own width where that is less: at
    // blanks and other places where a line may break, and anywhere inside a word that is too long
    // for a line by itself, so that no part of the text is ever cut off.
    void setWrapLengthUnits(double units);

    using Themed::textColor;
    using Themed::fgColor;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void onLookChanged(kit::LookChange change) override;

private:
    void restyle();
    bool wraps() const;
    // The wrapped text's extent when its lines are at most `width` pixels wide.
    QSize wrappedExtent(int width) const;
    double m_wrapUnits = 0;
    // The wrapped text's extents by line width, as measured for this text (a change of the font
    // forgets them too).
    mutable QHash<int, QSize> m_wrapped;
    mutable QString m_wrappedText;
};

// A progress bar from 0 to 1, drawn as a rounded track with a rounded fill; no text.
// Defaults: track Track, progress Primary, height 8 units, fully rounded ends. Heights down to
// 1 unit are honoured.
class ThemedProgressBar : public kit::Themed<QProgressBar> {
    Q_OBJECT
public:
    explicit ThemedProgressBar(QWidget* parent = nullptr);

    // Clamped to 0..1; QProgressBar::value() follows in thousandths.
    void setFraction(double fraction);
    double fraction() const { return m_fraction; }

    void setProgressColor(const look::ColorPair& c);
    using Themed::setFgColor;  // the track
    void setHeightUnits(double units);

    look::ColorPair progressColor() const { return m_progress; }
    using Themed::fgColor;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    look::ColorPair m_progress{look::Role::Primary};
    double m_fraction = 0.0;
    double m_heightUnits = 8;
};

// A read-only choice box that shows any text, also one that is not among its items.
// setItems() replaces the items and keeps the shown text; set() shows a text without emitting
// picked(); get() gives the shown text. picked(text) is emitted only when the user chooses an item.
// Defaults: fill FieldBackground, border and arrow button FieldBorder, text Text (DisabledText
// while disabled), open list ListBackground with ListSelection, border width 2, corner radius 6,
// height 28 units, font "Roboto" 13.
class ChoiceBox : public kit::Themed<QComboBox> {
    Q_OBJECT
public:
    explicit ChoiceBox(QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    QStringList items() const;
    void set(const QString& text);
    QString get() const { return m_shown; }

    using Themed::setFgColor;
    using Themed::setBorderColor;
    void setButtonColor(const look::ColorPair& c);
    using Themed::setTextColor;
    void setHeightUnits(double units);
    using Themed::setFontSpec;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void picked(const QString& text);

protected:
    void paintEvent(QPaintEvent* event) override;
    void onLookChanged(kit::LookChange change) override;

private:
    void restylePopup();

    QString m_shown;
    look::ColorPair m_button{look::Role::FieldBorder};
    double m_heightUnits = 28;
};

// A one-line entry with the kit's colours. It takes no drops (a dropped file goes to the window),
// and shows its placeholder in grey while empty. Defaults: fill FieldBackground, border
// FieldBorder, text Text, placeholder PlaceholderText, border width 2, corner radius 6, height 28
// units, font "Roboto" 13.
class ThemedEntry : public kit::Themed<QLineEdit> {
    Q_OBJECT
public:
    explicit ThemedEntry(QWidget* parent = nullptr);

    void setHeightUnits(double units);
    using Themed::setFgColor;
    using Themed::setBorderColor;
    using Themed::setTextColor;

protected:
    bool event(QEvent* event) override;
    void onLookChanged(kit::LookChange change) override;

private:
    void restyle();
    void showPlaceholderColour();

    look::ColorPair m_placeholder{look::Role::PlaceholderText};
};

// A horizontal slider over whole levels from 0 to `steps`, drawn with the kit's colours.
// setLevel() moves it (clamped, rounded to the nearest level) without emitting moved(int);
// moved(level) is emitted once for every other change of the level: a drag or click, a key, an
// accessibility action or setValue().
// Colours: track Track, progress SliderFill, knob Primary, knob hover PrimaryHover; height 16
// units.
class ThemedSlider : public QSlider {
    Q_OBJECT
public:
    explicit ThemedSlider(int steps, QWidget* parent = nullptr);

    void setLevel(double value);
    int level() const { return value(); }
    void setHeightUnits(double units);

signals:
    void moved(int level);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    int levelAt(double x) const;
    void moveByUser(int level);

    look::ColorPair m_track{look::Role::Track};
    look::ColorPair m_progress{look::Role::SliderFill};
    look::ColorPair m_knob{look::Role::Primary};
    look::ColorPair m_knobHover{look::Role::PrimaryHover};
    bool m_dragging = false;
};
