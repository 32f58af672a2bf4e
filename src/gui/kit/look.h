#pragma once

#include <QColor>
#include <QObject>
#include <QString>

// The look shared by every window: scaling, colours as (light, dark) pairs, the Fusion palette.
namespace look {

// Every size, padding and font size is scaled by this factor; window positions are not.
inline constexpr double kScaling = 1.25;

// A size given in the layout's units, in pixels on screen.
inline int px(double units) { return static_cast<int>(units * kScaling + 0.5); }

enum class Mode { Light, Dark };

// The current appearance mode, process-wide, UI thread only. setMode() is the one way to change it:
// it applies the Fusion style with the palette of the mode to the application (when there is one) and
// emits LookNotifier::modeChanged(), after which every kit widget shows the colours of the new mode.
Mode mode();
void setMode(Mode mode);

// A colour by its name as the palette writes it: "#RRGGBB", an X11 name such as "gray60" (Tk's
// meaning, not Qt's: gray is #BEBEBE), "white", or "transparent".
QColor color(const QString& name);

// What a colour is for. The palette (look.cpp) gives every role one colour in the light theme and
// one in the dark theme (the same one where the role does not change with the theme), and every
// widget takes its colours by role, so a colour is written in one place only.
enum class Role {
    // The window, and what Qt draws in its own style: message boxes, menus, file dialogs, tool tips.
    WindowBackground,
    Text,  // also the kit's labels, check boxes, entries and choice boxes
    FieldBackground,  // also the kit's entries and choice boxes
    AlternateRowBackground,
    ToolTipBackground,
    SelectedText,
    StandardPlaceholderText,
    StandardDisabledText,

    // The kit's widgets as they come, before a caller gives them colours of their own.
    Primary,  // a button, a ticked box, a progress bar's fill, a slider's knob, a selection
    PrimaryHover,
    ButtonText,
    ButtonTextDisabled,
    ControlBorder,  // a button's or a check box's border
    CheckBoxHover,
    CheckMark,
    DisabledText,  // a disabled check box's or choice box's text
    FrameBackground,
    FrameBorder,
    FieldBorder,  // an entry's or a choice box's border, and the choice box's arrow button
    PlaceholderText,
    Track,  // the empty part of a progress bar or a slider
    SliderFill,
    ScrollHandle,
    ScrollHandleHover,
    ListBackground,  // a choice box's open list
    ListSelection,
    SegmentBackground,  // a segmented button's frame and its unselected segments
    SegmentHover,
    TextBoxBackground,

    // What several windows share.
    MutedText,  // captions, the status line, secondary links and buttons
    TextOnColour,  // text on a strongly coloured button, the preview box or the splash screen
    Success,  // done, chosen, sent, copied, resumed; a drop that will be taken
    SuccessHover,
    Failure,  // a file whose encode failed
    DangerButton,  // stop, clear, remove
    DangerButtonHover,
    OutlineButton,  // the border, and the text where it has some, of a button without a fill
    OutlineButtonHover,
    GroupBorder,
    Separator,

    // The main window.
    HeaderButtonHover,
    HeaderSeparator,
    Tagline,
    InputButton,  // the tall buttons of the left column, until the theme gives them its accent
    InputButtonHover,
    ThemeAccent,  // the buttons that take the theme's accent colours
    ThemeAccentHover,
    ThemeAccentBorder,
    MuteBox,
    MuteBoxHover,
    AudioOnlyBox,
    AudioOnlyBoxHover,
    StartButtonFirst,  // the start button until the saved theme is applied
    StartButtonFirstHover,
    StartButton,
    StartButtonHover,
    StartButtonBorder,
    StartButtonDisabled,
    StartButtonDisabledBorder,
    StartButtonDisabledText,
    PauseButton,
    PauseButtonHover,
    PauseButtonBorder,
    DropZoneBackground,
    DropZoneBorder,
    QueueRowBackground,
    PreviewBackground,
    RowProgress,
    FolderButton,
    FolderButtonText,
    FolderButtonHover,

    // The support window and the splash screen.
    MailButton,
    MailButtonHover,
    CopyButtonText,
    CopyButtonHover,
    SplashBackground,
    SplashBarTrack,
    SplashBar,

    Count  // not a role: the number of roles
};

// One colour or a pair (light appearance, dark appearance).
struct ColorPair {
    QString light;
    QString dark;

    ColorPair() = default;
    // The role's colours from the palette.
    ColorPair(Role role);
    ColorPair(const char* both) : light(QString::fromUtf8(both)), dark(light) {}
    ColorPair(const QString& both) : light(both), dark(both) {}
    ColorPair(const QString& l, const QString& d) : light(l), dark(d) {}
    ColorPair(const char* l, const char* d) : light(QString::fromUtf8(l)), dark(QString::fromUtf8(d)) {}

    QString nameFor(Mode m) const { return m == Mode::Dark ? dark : light; }
    QColor current() const { return color(nameFor(mode())); }
    // "#rrggbb" (or "transparent") for a style sheet, in the current mode.
    QString css() const;
};

// The colour that `role` has in `theme`, as a pair that keeps it in both modes: for the few buttons
// that the program colours by the theme it applies, whatever the mode in force.
ColorPair inTheme(Role role, Mode theme);

}  // namespace look

// The notice of a change of the appearance mode (look::setMode). UI thread only.
class LookNotifier : public QObject {
    Q_OBJECT
public:
    static LookNotifier* instance();

signals:
    void modeChanged();

private:
    LookNotifier() = default;
};
