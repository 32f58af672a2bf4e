#pragma once

// Two more widgets of the kit, used by the secondary windows: a segmented button and a read-only
// text box. They follow the appearance mode like the others (gui/kit/widgets.h).

#include "gui/kit/look.h"
#include "gui/kit/widgets.h"

#include <QList>
#include <QPlainTextEdit>
#include <QStringList>

// A row of segments of which one is selected. The user's pick of a segment that is not selected
// selects it and emits picked(value); a pick of the selected one does nothing. set() selects
// without emitting. Segments are buttons, so the keyboard reaches them too.
// Colours: frame and unselected segments SegmentBackground, unselected hover SegmentHover,
// selected Primary, selected hover PrimaryHover, text ButtonText; border width 3, corner radius 6.
class SegmentedButton : public ThemedFrame {
    Q_OBJECT
public:
    SegmentedButton(const QStringList& values, double widthUnits, double heightUnits, QWidget* parent = nullptr);

    void setFontSpec(const QString& family, double sizeUnits, bool bold = false);
    void set(const QString& value);
    QString get() const;
    QStringList values() const { return m_values; }
    ThemedButton* segment(int index) const { return m_buttons.value(index); }

signals:
    void picked(const QString& value);

private:
    void restyle();

    QStringList m_values;
    QList<ThemedButton*> m_buttons;
    int m_selected = -1;
};

// A read-only box of plain text that wraps at word boundaries and scrolls when the text is longer
// than the box. Colours: fill TextBoxBackground, text Text; corner radius 6.
class TextBox : public QPlainTextEdit {
    Q_OBJECT
public:
    TextBox(double widthUnits, double heightUnits, QWidget* parent = nullptr);

private:
    void restyle();
};
