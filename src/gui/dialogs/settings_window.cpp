#include "gui/dialogs/settings_window.h"

#include "gui/dialogs/dialog_host.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/widgets.h"

#include <QKeyEvent>
#include <QMouseEvent>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {

const QString kArial = QStringLiteral("Arial");

// A label that acts on a click of the first mouse button (and on Enter or Space when it has the
// keyboard focus).
class LinkLabel : public ThemedLabel {
public:
    LinkLabel(const QString& text, QWidget* parent, std::function<void()> onClick)
        : ThemedLabel(text, parent), m_onClick(std::move(onClick))
    {
        setCursor(Qt::PointingHandCursor);
        setFocusPolicy(Qt::TabFocus);
    }

protected:
    void mousePressEvent(QMouseEvent* e) override
    {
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

void packRight(ThemedFrame* frame, QWidget* control)
{
    static_cast<PackLayout*>(frame->layout())->pack(control, Opt{Side::End, PackLayout::FillNone, false, Pad(10), Pad(10)});
}

// A row with a list to choose from on its right, `widthUnits` wide.
ChoiceBox* choiceRow(QWidget* window, PackLayout* column, const QString& caption, const QString& frameName,
                     const QString& boxName, const QStringList& items, int widthUnits)
{
    ThemedFrame* frame = row(window, column, caption);
    frame->setObjectName(frameName);
    auto* box = new ChoiceBox(frame);
    box->setObjectName(boxName);
    box->setItems(items);
    box->setFixedWidth(look::px(widthUnits));
    packRight(frame, box);
    return box;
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
    auto* frameTheme = row(this, column, t.text(QStringLiteral("theme_label")));
    frameTheme->setObjectName(QStringLiteral("frame_theme"));
    m_valDark = t.text(QStringLiteral("theme_dark"));
    const QString valLight = t.text(QStringLiteral("theme_light"));
    auto* segTheme = new SegmentedButton({m_valDark, valLight}, 150, 40, frameTheme);
    segTheme->setObjectName(QStringLiteral("seg_theme"));
    segTheme->setFontSpec(QStringLiteral("Segoe UI Emoji"), 20);
    packRight(frameTheme, segTheme);
    connect(segTheme, &SegmentedButton::picked, this, &SettingsWindow::onThemeChange);

    // Language
    ChoiceBox* comboLangSettings =
        choiceRow(this, column, t.text(QStringLiteral("lang_label")), QStringLiteral("frame_lang"),
                  QStringLiteral("combo_lang_settings"), m_host->languageItems(), 150);
    connect(comboLangSettings, &ChoiceBox::picked, this, &SettingsWindow::changeLangFromSettings);

    // Encoder: the pick is the encoder chosen from now on; the file learns of it at the next save.
    ChoiceBox* comboCodecSettings =
        choiceRow(this, column, t.text(QStringLiteral("codec_label")), QStringLiteral("frame_codec"),
                  QStringLiteral("combo_codec_settings"), m_host->encoderItems(), 200);
    connect(comboCodecSettings, &ChoiceBox::picked, this,
            [this](const QString& name) { m_host->setEncoderChoice(name); });

    // The user-agreement link at the bottom edge; the window stays open.
    auto* uaLink = new LinkLabel(t.text(QStringLiteral("user_agreement_title")), this,
                            [this] { m_host->showAgreement(); });
    uaLink->setObjectName(QStringLiteral("ua_link"));
    uaLink->setTextColor(look::Role::MutedText);
    column->pack(uaLink, Opt{Side::End, PackLayout::FillNone, false, {}, Pad(20)});

    // The manual update check; the window stays open.
    auto* frameUpd = new ThemedFrame(this);
    frameUpd->setObjectName(QStringLiteral("frame_upd"));
    frameUpd->setFgColor(ColorPair("transparent"));
    column->pack(frameUpd, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(10)});
    auto* upd = new PackLayout(Qt::Vertical, frameUpd);
    auto* btnCheck = new ThemedButton(t.text(QStringLiteral("btn_check_update")), frameUpd);
    btnCheck->setObjectName(QStringLiteral("btn_check"));
    btnCheck->setHeightUnits(35);
    btnCheck->setFgColor(ColorPair("transparent"));
    btnCheck->setTextColor(look::Role::OutlineButton);
    btnCheck->setBorderColor(look::Role::OutlineButton);
    btnCheck->setBorderWidth(1);
    btnCheck->setHoverColor(look::Role::OutlineButtonHover);
    upd->pack(btnCheck, Opt{Side::Start, PackLayout::FillX, false, Pad(10), {}});
    connect(btnCheck, &QAbstractButton::clicked, this, [this] { m_host->checkForUpdates(true); });

    // The selections: the appearance mode in force, the language and the encoder chosen.
    segTheme->set(look::mode() == look::Mode::Dark ? m_valDark : valLight);
    comboLangSettings->set(m_host->languageChoice());
    comboCodecSettings->set(m_host->encoderChoice());
}

void SettingsWindow::onThemeChange(const QString& value)
{
    m_host->changeTheme(value == m_valDark ? UserChoices::Theme::Dark : UserChoices::Theme::Light);
    close();
}

void SettingsWindow::changeLangFromSettings(const QString& choice)
{
    // The window closes and a new one opens at once with the texts of the language now in force.
    const std::shared_ptr<DialogHost> host = m_host;
    host->switchLanguage(choice);
    close();
    host->openSettings();
}
