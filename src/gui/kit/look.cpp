#include "gui/kit/look.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QStyleFactory>

namespace look {
namespace {

Mode g_mode = Mode::Dark;

// X11 colour names as Tk reads them. Qt's own names differ (Qt's "gray" is #808080).
const QHash<QString, QString>& x11Names()
{
    static const QHash<QString, QString> names = [] {
        QHash<QString, QString> n{
            {QStringLiteral("white"), QStringLiteral("#FFFFFF")},
            {QStringLiteral("black"), QStringLiteral("#000000")},
            {QStringLiteral("gray"), QStringLiteral("#BEBEBE")},
            {QStringLiteral("grey"), QStringLiteral("#BEBEBE")},
            {QStringLiteral("red"), QStringLiteral("#FF0000")},
            {QStringLiteral("green"), QStringLiteral("#00FF00")},
            {QStringLiteral("blue"), QStringLiteral("#0000FF")},
        };
        // grayN: N percent of white, rounded as X11 does.
        for (int percent = 0; percent <= 100; ++percent) {
            const int value = static_cast<int>(percent * 2.55 + 0.5);  // X11 rgb.txt rounding: gray50 is 127
            const QString hex = QColor(value, value, value).name().toUpper();
            n.insert(QStringLiteral("gray%1").arg(percent), hex);
            n.insert(QStringLiteral("grey%1").arg(percent), hex);
        }
        return n;
    }();
    return names;
}

}  // namespace

Mode mode() { return g_mode; }
void setMode(Mode m) { g_mode = m; }
QString modeName() { return g_mode == Mode::Dark ? QStringLiteral("Dark") : QStringLiteral("Light"); }
Mode modeFromName(const QString& name) { return name == QLatin1String("Dark") ? Mode::Dark : Mode::Light; }

QColor color(const QString& name)
{
    if (name == QLatin1String("transparent"))
        return QColor(Qt::transparent);
    const auto it = x11Names().constFind(name.toLower());
    return QColor(it != x11Names().constEnd() ? *it : name);
}

QString ColorPair::css() const
{
    const QString name = nameFor(mode());
    if (name == QLatin1String("transparent"))
        return name;
    return color(name).name();
}

void applyPalette(QApplication& app)
{
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole role;
        ColorPair color;
    };
    // Each role (in every colour group, or in the disabled one only) with its (light, dark) colour.
    static const Entry entries[] = {
        {QPalette::All, QPalette::Window, {"#EBEBEB", "#242424"}},
        {QPalette::All, QPalette::WindowText, {"gray10", "#DCE4EE"}},
        {QPalette::All, QPalette::Base, {"#F9F9FA", "#343638"}},
        {QPalette::All, QPalette::AlternateBase, {"#DBDBDB", "#2B2B2B"}},
        {QPalette::All, QPalette::Text, {"gray10", "#DCE4EE"}},
        {QPalette::All, QPalette::Button, {"#3B8ED0", "#1F6AA5"}},
        {QPalette::All, QPalette::ButtonText, {"gray10", "#DCE4EE"}},
        {QPalette::All, QPalette::Highlight, {"#3B8ED0", "#1F6AA5"}},
        {QPalette::All, QPalette::HighlightedText, "white"},
        {QPalette::All, QPalette::ToolTipBase, {"#F9F9FA", "#2B2B2B"}},
        {QPalette::All, QPalette::ToolTipText, {"gray10", "#DCE4EE"}},
        {QPalette::All, QPalette::PlaceholderText, "gray52"},
        {QPalette::Disabled, QPalette::Text, {"gray60", "gray50"}},
        {QPalette::Disabled, QPalette::WindowText, {"gray60", "gray50"}},
        {QPalette::Disabled, QPalette::ButtonText, {"gray60", "gray50"}},
    };
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    for (const Entry& e : entries)
        p.setColor(e.group, e.role, color(e.color.nameFor(g_mode)));
    app.setPalette(p);
}

}  // namespace look
