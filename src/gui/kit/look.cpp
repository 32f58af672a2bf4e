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
    app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    if (g_mode == Mode::Dark) {
        p.setColor(QPalette::Window, color(QStringLiteral("#242424")));
        p.setColor(QPalette::WindowText, color(QStringLiteral("#DCE4EE")));
        p.setColor(QPalette::Base, color(QStringLiteral("#343638")));
        p.setColor(QPalette::AlternateBase, color(QStringLiteral("#2B2B2B")));
        p.setColor(QPalette::Text, color(QStringLiteral("#DCE4EE")));
        p.setColor(QPalette::Button, color(QStringLiteral("#1F6AA5")));
        p.setColor(QPalette::ButtonText, color(QStringLiteral("#DCE4EE")));
        p.setColor(QPalette::Highlight, color(QStringLiteral("#1F6AA5")));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, color(QStringLiteral("#2B2B2B")));
        p.setColor(QPalette::ToolTipText, color(QStringLiteral("#DCE4EE")));
        p.setColor(QPalette::PlaceholderText, color(QStringLiteral("gray52")));
        p.setColor(QPalette::Disabled, QPalette::Text, color(QStringLiteral("gray50")));
        p.setColor(QPalette::Disabled, QPalette::WindowText, color(QStringLiteral("gray50")));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, color(QStringLiteral("gray50")));
    } else {
        p.setColor(QPalette::Window, color(QStringLiteral("#EBEBEB")));
        p.setColor(QPalette::WindowText, color(QStringLiteral("gray10")));
        p.setColor(QPalette::Base, color(QStringLiteral("#F9F9FA")));
        p.setColor(QPalette::AlternateBase, color(QStringLiteral("#DBDBDB")));
        p.setColor(QPalette::Text, color(QStringLiteral("gray10")));
        p.setColor(QPalette::Button, color(QStringLiteral("#3B8ED0")));
        p.setColor(QPalette::ButtonText, color(QStringLiteral("gray10")));
        p.setColor(QPalette::Highlight, color(QStringLiteral("#3B8ED0")));
        p.setColor(QPalette::HighlightedText, Qt::white);
        p.setColor(QPalette::ToolTipBase, color(QStringLiteral("#F9F9FA")));
        p.setColor(QPalette::ToolTipText, color(QStringLiteral("gray10")));
        p.setColor(QPalette::PlaceholderText, color(QStringLiteral("gray52")));
        p.setColor(QPalette::Disabled, QPalette::Text, color(QStringLiteral("gray60")));
        p.setColor(QPalette::Disabled, QPalette::WindowText, color(QStringLiteral("gray60")));
        p.setColor(QPalette::Disabled, QPalette::ButtonText, color(QStringLiteral("gray60")));
    }
    app.setPalette(p);
}

}  // namespace look
