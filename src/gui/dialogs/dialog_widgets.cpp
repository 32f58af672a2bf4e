/*
 * Implements the segmented button and the read-only text box. SegmentedButton builds one
 * ThemedButton per value in a row inset by the border. It keeps the selected index and recolours
 * every segment in restyle after a pick or a set(). TextBox fixes its size, wraps its text and
 * rebuilds its style sheet whenever the appearance mode changes.
 */
#include "gui/dialogs/dialog_widgets.h"

#include <QHBoxLayout>

using look::ColorPair;
using look::px;

namespace {
constexpr double kBorder = 3;
}

SegmentedButton::SegmentedButton(const QStringList& values, double widthUnits, double heightUnits, QWidget* parent)
    : ThemedFrame(parent), m_values(values)
{
    setFgColor(look::Role::SegmentBackground);
    setCornerRadius(6);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(px(kBorder), px(kBorder), px(kBorder), px(kBorder));
    row->setSpacing(px(1));
    // The border comes off both sides and the rest is split evenly: width 300 with 3 values gives
    // (300 - 6) / 3 = 98 units per segment. The max with 1 keeps an empty list from dividing by
    // zero.
    const double segmentWidth = (widthUnits - 2 * kBorder) / std::max<qsizetype>(1, values.size());
    for (int i = 0; i < values.size(); ++i) {
        auto* b = new ThemedButton(values[i], this);
        b->setWidthUnits(segmentWidth);
        b->setHeightUnits(heightUnits - 2 * kBorder);
        b->setCornerRadius(5);
        b->setTextColor(look::Role::ButtonText);
        b->setFixedWidth(px(segmentWidth));
        row->addWidget(b);
        m_buttons << b;
        // i is captured by value, so each segment reports its own index; a click on the segment
        // already selected emits nothing.
        connect(b, &QAbstractButton::clicked, this, [this, i] {
            if (i == m_selected)
                return;
            m_selected = i;
            restyle();
            emit picked(m_values[i]);
        });
    }
    setFixedSize(px(widthUnits), px(heightUnits));
    restyle();
}

void SegmentedButton::setFontSpec(const QString& family, double sizeUnits, bool bold)
{
    for (ThemedButton* b : std::as_const(m_buttons))
        b->setFontSpec(family, sizeUnits, bold);
}

void SegmentedButton::set(const QString& value)
{
    // A value not in the list gives -1: no segment is highlighted and get() returns an empty
    // string. With duplicate values, the first match is selected.
    m_selected = int(m_values.indexOf(value));
    restyle();
}

QString SegmentedButton::get() const { return m_values.value(m_selected); }

void SegmentedButton::restyle()
{
    for (int i = 0; i < m_buttons.size(); ++i) {
        const bool selected = i == m_selected;
        m_buttons[i]->setFgColor(selected ? look::Role::Primary : look::Role::SegmentBackground);
        m_buttons[i]->setHoverColor(selected ? look::Role::PrimaryHover : look::Role::SegmentHover);
    }
}

TextBox::TextBox(double widthUnits, double heightUnits, QWidget* parent) : QPlainTextEdit(parent)
{
    setReadOnly(true);
    setAcceptDrops(false);
    setContextMenuPolicy(Qt::NoContextMenu);  // Qt's own menu would speak English whatever the language
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    setFrameShape(QFrame::NoFrame);
    setFixedSize(px(widthUnits), px(heightUnits));
    kit::styleScrollBars(this);
    restyle();
    // The style sheet is built from roles when restyle runs, so it is rebuilt on each mode change
    // to keep the colours in step.
    connect(LookNotifier::instance(), &LookNotifier::modeChanged, this, &TextBox::restyle);
}

void TextBox::restyle()
{
    const ColorPair fill(look::Role::TextBoxBackground);
    const ColorPair text(look::Role::Text);
    // The corner radius (6) and the padding (3) go through px, like the widget's sizes.
    setStyleSheet(QStringLiteral("QPlainTextEdit { background: %1; color: %2; border: none; border-radius: %3px;"
                                 " padding: %4px; }")
                      .arg(fill.css(), text.css())
                      .arg(px(6))
                      .arg(px(3)));
}
