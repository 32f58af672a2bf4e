/*
 * Holds the process-wide appearance mode and the palette that gives each Role one colour name for
 * the light theme and one for the dark theme. A static_assert checks at compile time that kPalette
 * has one row per role, in Role's order, so ColorPair(Role) can index it directly. color() turns a
 * name into a QColor: X11 names are looked up in a table built once, and anything else goes to
 * QColor as it is. setMode stores the mode, reapplies the Fusion palette to the running
 * QApplication, and only then emits modeChanged, so widgets recolour once Qt's own palette already
 * matches.
 */
#include "gui/kit/look.h"

#include <QApplication>
#include <QHash>
#include <QPalette>
#include <QStyle>
#include <QStyleFactory>

#include <iterator>

namespace look {
namespace {

// Dark until setMode is called.
Mode g_mode = Mode::Dark;

// X11 colour names as Tk reads them. Qt's own names differ (Qt's "gray" is #808080).
const QHash<QString, QString>& x11Names()
{
    // Built on first use as a function-local static, so the 101 gray and grey levels are computed
    // once.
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
            // gray60 gives 153 here, so "gray60" and "grey60" both map to "#999999".
            const int value = static_cast<int>(percent * 2.55 + 0.5);  // X11 rgb.txt rounding: gray50 is 127
            // Keys are lower case, and color() lowers the name it looks up, so "Gray60" finds the
            // same entry.
            const QString hex = QColor(value, value, value).name().toUpper();
            n.insert(QStringLiteral("gray%1").arg(percent), hex);
            n.insert(QStringLiteral("grey%1").arg(percent), hex);
        }
        return n;
    }();
    return names;
}

// The palette: each role's colour in the light theme and in the dark theme, in the order of Role.
struct RoleColours {
    Role role;
    const char* light;
    const char* dark;
};

constexpr RoleColours kPalette[] = {
    {Role::WindowBackground, "#EBEBEB", "#242424"},
    {Role::Text, "gray10", "#DCE4EE"},
    {Role::FieldBackground, "#F9F9FA", "#343638"},
    {Role::AlternateRowBackground, "#DBDBDB", "#2B2B2B"},
    {Role::ToolTipBackground, "#F9F9FA", "#2B2B2B"},
    {Role::SelectedText, "white", "white"},
    {Role::StandardPlaceholderText, "gray52", "gray52"},
    {Role::StandardDisabledText, "gray60", "gray50"},

    {Role::Primary, "#3B8ED0", "#1F6AA5"},
    {Role::PrimaryHover, "#36719F", "#144870"},
    {Role::ButtonText, "#DCE4EE", "#DCE4EE"},
    {Role::ButtonTextDisabled, "gray74", "gray60"},
    {Role::ControlBorder, "#3E454A", "#949A9F"},
    {Role::CheckBoxHover, "#325882", "#14375E"},
    {Role::CheckMark, "#DCE4EE", "gray90"},
    {Role::DisabledText, "gray60", "gray45"},
    {Role::FrameBackground, "gray86", "gray17"},
    {Role::FrameBorder, "gray65", "gray28"},
    {Role::FieldBorder, "#979DA2", "#565B5E"},
    {Role::PlaceholderText, "gray52", "gray62"},
    {Role::Track, "#939BA2", "#4A4D50"},
    {Role::SliderFill, "gray40", "#AAB0B5"},
    {Role::ScrollHandle, "gray55", "gray41"},
    {Role::ScrollHandleHover, "gray40", "gray53"},
    {Role::ListBackground, "gray90", "gray20"},
    {Role::ListSelection, "gray75", "gray28"},
    {Role::SegmentBackground, "#979DA2", "gray29"},
    {Role::SegmentHover, "gray70", "gray41"},
    {Role::TextBoxBackground, "#F9F9FA", "#1D1E1E"},

    {Role::MutedText, "gray", "gray"},
    {Role::TextOnColour, "white", "white"},
    {Role::Success, "#27AE60", "#27AE60"},
    {Role::SuccessHover, "#2ECC71", "#2ECC71"},
    {Role::Failure, "#E74C3C", "#E74C3C"},
    {Role::DangerButton, "#C0392B", "#C0392B"},
    {Role::DangerButtonHover, "#922B21", "#922B21"},
    {Role::OutlineButton, "#2C3E50", "#BDC3C7"},
    {Role::OutlineButtonHover, "#D5D8DC", "#2E4053"},
    {Role::GroupBorder, "gray70", "gray40"},
    {Role::Separator, "gray80", "gray30"},

    {Role::HeaderButtonHover, "#EAECEE", "#2E4053"},
    {Role::HeaderSeparator, "#9E9E9E", "#2B2B2B"},
    {Role::Tagline, "gray50", "gray70"},
    {Role::InputButton, "#2980B9", "#2980B9"},
    {Role::InputButtonHover, "#3498DB", "#3498DB"},
    {Role::ThemeAccent, "#1F83A4", "#2E7D32"},
    {Role::ThemeAccentHover, "#1A666B", "#1B5E20"},
    {Role::ThemeAccentBorder, "#3BC4FF", "#4CAF50"},
    {Role::MuteBox, "#20A222", "#20A222"},
    {Role::MuteBoxHover, "#1BC41E", "#1BC41E"},
    {Role::AudioOnlyBox, "#3498DB", "#3498DB"},
    {Role::AudioOnlyBoxHover, "#2980B9", "#2980B9"},
    {Role::StartButtonFirst, "#00C853", "#00C853"},
    {Role::StartButtonFirstHover, "#00A845", "#00A845"},
    {Role::StartButton, "#1F9BA4", "#02A815"},
    {Role::StartButtonHover, "#1E767C", "#01943B"},
    {Role::StartButtonBorder, "#3BFFEB", "#00FF1A"},
    {Role::StartButtonDisabled, "#E5E7E9", "#2B2B2B"},
    {Role::StartButtonDisabledBorder, "#BDC3C7", "#455A64"},
    {Role::StartButtonDisabledText, "gray60", "gray50"},
    {Role::PauseButton, "#F39C12", "#F39C12"},
    {Role::PauseButtonHover, "#D68910", "#D68910"},
    {Role::PauseButtonBorder, "#F1C40F", "#F1C40F"},
    {Role::DropZoneBackground, "white", "#2B2B2B"},
    {Role::DropZoneBorder, "gray60", "gray40"},
    {Role::QueueRowBackground, "gray90", "gray20"},
    {Role::PreviewBackground, "black", "black"},
    {Role::RowProgress, "#2980B9", "#2980B9"},
    {Role::FolderButton, "#D6EAF8", "#34495E"},
    {Role::FolderButtonText, "black", "white"},
    {Role::FolderButtonHover, "#AED6F1", "#2C3E50"},

    {Role::MailButton, "#3498DB", "#3498DB"},
    {Role::MailButtonHover, "#2980B9", "#2980B9"},
    {Role::CopyButtonText, "gray10", "gray90"},
    {Role::CopyButtonHover, "gray80", "gray30"},
    {Role::SplashBackground, "#0F2027", "#0F2027"},
    {Role::SplashBarTrack, "#1A2A30", "#1A2A30"},
    {Role::SplashBar, "white", "white"},
};

// Every role has its row, in its place, with both colours.
constexpr bool paletteIsComplete()
{
    // The row count must equal Role::Count, row i must hold role i, and neither colour may be null
    // or empty; any miss fails the static_assert below.
    if (std::size(kPalette) != static_cast<size_t>(Role::Count))
        return false;
    for (size_t i = 0; i < std::size(kPalette); ++i) {
        if (kPalette[i].role != static_cast<Role>(i) || !kPalette[i].light || !kPalette[i].dark
            || !*kPalette[i].light || !*kPalette[i].dark)
            return false;
    }
    return true;
}
static_assert(paletteIsComplete(), "the palette needs one row for each role, in the order of Role, with both colours");

// The Fusion style, and the palette of the current mode.
void applyPalette(QApplication& app)
{
    struct Entry {
        QPalette::ColorGroup group;
        QPalette::ColorRole qtRole;
        Role role;
    };
    // Each of Qt's roles (in every colour group, or in the disabled one only) with the palette's role.
    static const Entry entries[] = {
        {QPalette::All, QPalette::Window, Role::WindowBackground},
        {QPalette::All, QPalette::WindowText, Role::Text},
        {QPalette::All, QPalette::Base, Role::FieldBackground},
        {QPalette::All, QPalette::AlternateBase, Role::AlternateRowBackground},
        {QPalette::All, QPalette::Text, Role::Text},
        {QPalette::All, QPalette::Button, Role::Primary},
        {QPalette::All, QPalette::ButtonText, Role::Text},
        {QPalette::All, QPalette::Highlight, Role::Primary},
        {QPalette::All, QPalette::HighlightedText, Role::SelectedText},
        {QPalette::All, QPalette::ToolTipBase, Role::ToolTipBackground},
        {QPalette::All, QPalette::ToolTipText, Role::Text},
        {QPalette::All, QPalette::PlaceholderText, Role::StandardPlaceholderText},
        {QPalette::Disabled, QPalette::Text, Role::StandardDisabledText},
        {QPalette::Disabled, QPalette::WindowText, Role::StandardDisabledText},
        {QPalette::Disabled, QPalette::ButtonText, Role::StandardDisabledText},
    };
    // The style is set once: setting it again would polish every widget anew for nothing.
    if (app.style()->name().compare(QLatin1String("Fusion"), Qt::CaseInsensitive) != 0)
        app.setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
    QPalette p;
    for (const Entry& e : entries)
        p.setColor(e.group, e.qtRole, color(ColorPair(e.role).nameFor(g_mode)));
    app.setPalette(p);
}

}  // namespace

Mode mode() { return g_mode; }

void setMode(Mode m)
{
    // The mode is stored first, so applyPalette and every handler of modeChanged read the new one.
    g_mode = m;
    // Without a QApplication, the palette step is skipped, but the signal is still emitted.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyPalette(*app);
    emit LookNotifier::instance()->modeChanged();
}

QColor color(const QString& name)
{
    if (name == QLatin1String("transparent"))
        return QColor(Qt::transparent);
    // Names not in the table, such as "#3B8ED0", pass unchanged to QColor.
    const auto it = x11Names().constFind(name.toLower());
    return QColor(it != x11Names().constEnd() ? *it : name);
}

ColorPair::ColorPair(Role role)
{
    const auto index = static_cast<size_t>(role);
    // Role::Count, or any value past it, leaves both names empty.
    if (index >= std::size(kPalette))
        return;  // Role::Count is no role: no colour
    const RoleColours& row = kPalette[index];
    light = QString::fromLatin1(row.light);
    dark = QString::fromLatin1(row.dark);
}

// The theme's name is put in both slots, so the colour stays fixed when the mode changes later.
ColorPair inTheme(Role role, Mode theme) { return ColorPair(ColorPair(role).nameFor(theme)); }

QString ColorPair::css() const
{
    const QString name = nameFor(mode());
    // Other names come out as QColor::name(), "#rrggbb" in lower case: "gray60" gives "#999999".
    if (name == QLatin1String("transparent"))
        return name;
    return color(name).name();
}

}  // namespace look

LookNotifier* LookNotifier::instance()
{
    // Created on first call, with no parent, and never deleted, so it lasts for the whole process.
    static LookNotifier* notifier = new LookNotifier;
    return notifier;
}
