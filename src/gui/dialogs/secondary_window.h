#pragma once

#include <QMargins>
#include <QRect>
#include <QSize>
#include <QWidget>

// The frame shared by the settings, user-agreement, support and new-version windows: a top-level
// window over the main window, transient for it, with a fixed size that cannot be changed, holding
// the application's input while it is open (other windows take no input), centred on the main
// window and given the program's icon 200 ms after it opens. It deletes itself when it closes.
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

    // Shows the window at its place.
    void open();

private:
    // Places the window for the decoration `frame`.
    void fit(const QMargins& frame);
    // Fits again once the system has decorated the window and its real frame is known.
    void refit();

    QWidget* m_main;
    QSize m_nominal;
    QMargins m_frame;  // the decoration the window was last fitted for
};
