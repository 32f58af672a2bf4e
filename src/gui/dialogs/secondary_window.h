#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

// The frame shared by the settings, user-agreement, support and new-version windows: a top-level
// window over the main window, transient for it, with a fixed size that cannot be changed, centred on
// the main window and given the program's icon 200 ms after it opens. It deletes itself when it closes.
//
// The newest one open holds the application's input: the main window and the secondary windows opened
// before it take no mouse, keyboard or dropped input (a click or a key there brings the holder to the
// front); a press begun before the holder opened still gets its release. It is not a
// modal window, which would also keep the system from closing the main window: closing the main window
// works as it does without a secondary window open, and the secondary windows go with it.
//
// Placement: the top-left corner lies at the main window's centre minus half the window's nominal
// size in layout units (not the scaled size). The window then fits the screen's available area: it
// shrinks to it where it is larger, and moves inside it where it would stand over an edge.
class SecondaryWindow : public QWidget {
    Q_OBJECT
public:
    // `widthUnits` by `heightUnits` is the nominal size, scaled with look::px on screen.
    SecondaryWindow(QWidget* mainWindow, const QString& title, int widthUnits, int heightUnits,
                    const QString& iconPath);

    // The window's rectangle (position and client size): `available` is the screen's available area,
    // `main` the main window's position and client size, `frame` the decoration the system adds
    // around a window.
    static QRect fittedGeometry(const QRect& available, const QRect& main, QSize nominalUnits,
                                const QMargins& frame);

    // Shows the window at its place; it holds the input from now on.
    void open();

    // The secondary window that holds the input, or null when none is open.
    static SecondaryWindow* inputHolder();

private:
    // Places the window for the decoration `frame`.
    void fit(const QMargins& frame);
    // Fits again once the system has decorated the window and its real frame is known.
    void refit();

    QWidget* m_main;
    QSize m_nominal;
    QMargins m_frame;  // the decoration the window was last fitted for
};
