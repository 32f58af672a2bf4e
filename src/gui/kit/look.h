#pragma once

#include <QColor>
#include <QString>

class QApplication;

// The look shared by every window: scaling, colours as (light, dark) pairs, the Fusion palette.
namespace look {

// Every size, padding and font size is scaled by this factor; window positions are not.
inline constexpr double kScaling = 1.25;

// A size given in the layout's units, in pixels on screen.
inline int px(double units) { return static_cast<int>(units * kScaling + 0.5); }

enum class Mode { Light, Dark };

// The current appearance mode ("Dark" or "Light"), process-wide, UI thread only.
Mode mode();
void setMode(Mode mode);
QString modeName();                         // "Dark" or "Light"
Mode modeFromName(const QString& name);     // "Dark" gives Dark; anything else Light

// A colour by its name as the look's tables write it: "#RRGGBB", an X11 name such as "gray60"
// (Tk's meaning, not Qt's: gray is #BEBEBE), "white", or "transparent".
QColor color(const QString& name);

// One colour or a pair (light appearance, dark appearance).
struct ColorPair {
    QString light;
    QString dark;

    ColorPair() = default;
    ColorPair(const char* both) : light(QString::fromUtf8(both)), dark(light) {}
    ColorPair(const QString& both) : light(both), dark(both) {}
    ColorPair(const QString& l, const QString& d) : light(l), dark(d) {}
    ColorPair(const char* l, const char* d) : light(QString::fromUtf8(l)), dark(QString::fromUtf8(d)) {}

    QString nameFor(Mode m) const { return m == Mode::Dark ? dark : light; }
    QColor current() const { return color(nameFor(mode())); }
    // "#rrggbb" (or "transparent") for a style sheet, in the current mode.
    QString css() const;
};

// Fusion style with the palette of the current mode.
void applyPalette(QApplication& app);

}  // namespace look
