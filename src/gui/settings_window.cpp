/*
 * Builds the settings window's controls and routes each user pick to the shared DialogHost, which
 * holds the language and encoder choices and acts on theme changes, the agreement and update
 * checks. The constructor lays out a vertical PackLayout of captioned rows (theme, language,
 * encoder), then the agreement link at the bottom and the update button. The controls are wired to
 * their handlers before they are set to the current values. A theme pick closes the window. A
 * language pick closes it and asks the host to open a new one, so all texts are rebuilt in the new
 * language.
 */
#include "gui/settings_window.h"

#include "gui/dialog_host.h"
#include "gui/dialog_widgets.h"
#include "gui/pack_layout.h"
#include "gui/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {

// Font family for row captions; the theme buttons use their own emoji-capable font instead.
const QString kArial = QStringLiteral("Arial");

// A label that acts on a click of the first mouse button (and on Enter or Space when it has the
// keyboard focus).
class LinkLabel : public ThemedLabel {
public:
    // onClick runs for each left press and each Enter, keypad Enter or Space press; the label
    // keeps no state besides it.
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : ThemedLabel(text, parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        // TabFocus lets the keyboard reach the link, which is what makes keyPressEvent usable at
        // all.
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
        // Other buttons go to the base class, so only the first button triggers the action.
        if (e->button() == Qt::LeftButton)
            m_onClick();
        else
            ThemedLabel::mousePressEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter || e->key() == Qt::Key_Space)
            m_onClick();
        else
            ThemedLabel::keyPressEvent(e);
    }

private:
    std::function<void()> m_onClick;
};

// One row: a frame across the window with the caption on the left.
ThemedFrame* row(QWidget* window, PackLayout* column, const QString& caption)
{
    auto* frame = new ThemedFrame(window);
    column->pack(frame, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(10)});
    auto* layout = new PackLayout(Qt::Horizontal, frame);
    auto* label = new ThemedLabel(caption, frame);
    label->setFontSpec(kArial, 14, true);
    layout->pack(label, Opt{Side::Start, PackLayout::FillNone, false, Pad(10), Pad(10)});
    return frame;
}

// Packs from the end, so the control sits at the right edge opposite the caption. The static_cast
// holds only for frames made by row(), whose layout is a PackLayout.
void packRight(ThemedFrame* frame, QWidget* control)
{
    static_cast<PackLayout*>(frame->layout())->pack(control, Opt{Side::End, PackLayout::FillNone, false, Pad(10), Pad(10)});
}

}  // namespace

SettingsWindow::SettingsWindow(std::shared_ptr<DialogHost> host)
    : SecondaryWindow(host->mainWindow(), host->texts().text(QStringLiteral("settings_title")),
                      500, 600, host->iconPath()),
      m_host(std::move(host))
{
    setObjectName(QStringLiteral("settings_window"));
    const texts::Table t = m_host->texts();
    auto* column = new PackLayout(Qt::Vertical, this);

    // Theme
    frame_theme = row(this, column, t.text(QStringLiteral("theme_label")));
    frame_theme->setObjectName(QStringLiteral("frame_theme"));
    // Kept as a member because on_theme_change compares the picked label against it; the light
    // label is needed only here.
    m_valDark = t.text(QStringLiteral("theme_dark"));
    const QString valLight = t.text(QStringLiteral("theme_light"));
    seg_theme = new SegmentedButton({m_valDark, valLight}, 150, 40, frame_theme);
    seg_theme->setObjectName(QStringLiteral("seg_theme"));
    seg_theme->setFontSpec(QStringLiteral("Segoe UI Emoji"), 20);
    packRight(frame_theme, seg_theme);
    connect(seg_theme, &SegmentedButton::picked, this, &SettingsWindow::on_theme_change);

    // Language
    frame_lang = row(this, column, t.text(QStringLiteral("lang_label")));
    frame_lang->setObjectName(QStringLiteral("frame_lang"));
    combo_lang_settings = new ChoiceBox(frame_lang);
    combo_lang_settings->setObjectName(QStringLiteral("combo_lang_settings"));
    combo_lang_settings->setItems(m_host->languageItems());
    combo_lang_settings->setFixedWidth(look::px(150));
    packRight(frame_lang, combo_lang_settings);
    connect(combo_lang_settings, &ChoiceBox::picked, this, &SettingsWindow::change_lang_from_settings);

    // Encoder: the pick waits in the holder until the settings are next saved.
    frame_codec = row(this, column, t.text(QStringLiteral("codec_label")));
    frame_codec->setObjectName(QStringLiteral("frame_codec"));
    combo_codec_settings = new ChoiceBox(frame_codec);
    combo_codec_settings->setObjectName(QStringLiteral("combo_codec_settings"));
    combo_codec_settings->setItems(m_host->encoderItems());
    combo_codec_settings->setFixedWidth(look::px(200));
    packRight(frame_codec, combo_codec_settings);
    connect(combo_codec_settings, &ChoiceBox::picked, this,
            [this](const QString& name) { m_host->setEncoderChoice(name); });

    // The user-agreement link at the bottom edge; the window stays open.
    ua_link = new LinkLabel(t.text(QStringLiteral("user_agreement_title")), this,
                            [this] { m_host->showAgreement(); });
    ua_link->setObjectName(QStringLiteral("ua_link"));
    ua_link->setTextColor(ColorPair("gray"));
    column->pack(ua_link, Opt{Side::End, PackLayout::FillNone, false, {}, Pad(20)});

    // The manual update check; the window stays open.
    frame_upd = new ThemedFrame(this);
    frame_upd->setObjectName(QStringLiteral("frame_upd"));
    frame_upd->setFgColor(ColorPair("transparent"));
    column->pack(frame_upd, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(10)});
    auto* upd = new PackLayout(Qt::Vertical, frame_upd);
    btn_check = new ThemedButton(t.text(QStringLiteral("btn_check_update")), frame_upd);
    btn_check->setObjectName(QStringLiteral("btn_check"));
    btn_check->setHeightUnits(35);
    btn_check->setFgColor(ColorPair("transparent"));
    btn_check->setTextColor(ColorPair("#2C3E50", "#BDC3C7"));
    btn_check->setBorderColor(ColorPair("#2C3E50", "#BDC3C7"));
    btn_check->setBorderWidth(1);
    btn_check->setHoverColor(ColorPair("#D5D8DC", "#2E4053"));
    upd->pack(btn_check, Opt{Side::Start, PackLayout::FillX, false, Pad(10), {}});
    connect(btn_check, &QAbstractButton::clicked, this, [this] { m_host->checkForUpdates(true); });

    // The selections: the appearance mode in force, and the holders' values.
    seg_theme->set(look::mode() == look::Mode::Dark ? m_valDark : valLight);
    combo_lang_settings->set(m_host->languageChoice());
    combo_codec_settings->set(m_host->encoderChoice());
}

void SettingsWindow::on_theme_change(const QString& value)
{
    // Maps the translated label back to the mode name: only an exact match of the dark label gives
    // "Dark", and anything else, including an unexpected string, gives "Light".
    m_host->changeTheme(value == m_valDark ? QStringLiteral("Dark") : QStringLiteral("Light"));
    close();
}

void SettingsWindow::change_lang_from_settings(const QString& choice)
{
    // The window closes and a new one opens at once with the texts of the language now in force.
    const std::shared_ptr<DialogHost> host = m_host;
    host->setLanguageChoice(choice);
    host->switchLanguage(choice);
    close();
    host->openSettings();
}
