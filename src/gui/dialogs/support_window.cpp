/*
 * Builds the support window: an icon, the address and two buttons in one vertical PackLayout, with
 * texts taken from the host's table when it opens. sendMail hands a mailto: URL to the desktop and
 * closes the window. copyMail puts the address on the clipboard and turns btnCopy into a
 * confirmation, then sets a timer on Clock::current() that restores the button's resting look
 * after kConfirmationMs.
 */
#include "gui/dialogs/support_window.h"

#include "core/clock.h"
#include "core/links.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/widgets.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {
const QString kArial = QStringLiteral("Arial");
// The copy button's resting text colour, used both here and by the restore in copyMail, so both
// give the same colour.
const ColorPair kCopyText(look::Role::CopyButtonText);
}  // namespace

// The host is only a reference here, so the window keeps its own text table for copyMail's later
// texts.
SupportWindow::SupportWindow(const DialogHost& host, const QString& email)
    : SecondaryWindow(host.mainWindow(), host.texts().text(QStringLiteral("support_title")),
                      350, 250, host.iconPath()),
      m_texts(host.texts()), m_email(email)
{
    setObjectName(QStringLiteral("support_window"));
    auto* column = new PackLayout(Qt::Vertical, this);

    auto* icon = new ThemedLabel(QStringLiteral("📧"), this);
    icon->setFontSpec(kArial, 50);
    column->pack(icon, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20, 10)});

    lblMail = new ThemedLabel(email, this);
    lblMail->setObjectName(QStringLiteral("lbl_mail"));
    lblMail->setFontSpec(kArial, 16, true);
    column->pack(lblMail, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 20)});

    btnWrite = new ThemedButton(m_texts.text(QStringLiteral("btn_write_email")), this);
    btnWrite->setObjectName(QStringLiteral("btn_write"));
    btnWrite->setFgColor(look::Role::MailButton);
    btnWrite->setHoverColor(look::Role::MailButtonHover);
    column->pack(btnWrite, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5)});
    connect(btnWrite, &QAbstractButton::clicked, this, &SupportWindow::sendMail);

    // Its resting look (transparent fill, kCopyText) must match what copyMail's restore puts back.
    btnCopy = new ThemedButton(m_texts.text(QStringLiteral("btn_copy_email")), this);
    btnCopy->setObjectName(QStringLiteral("btn_copy"));
    btnCopy->setFgColor(ColorPair("transparent"));
    btnCopy->setBorderWidth(1);
    btnCopy->setTextColor(kCopyText);
    btnCopy->setHoverColor(look::Role::CopyButtonHover);
    column->pack(btnCopy, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5)});
    connect(btnCopy, &QAbstractButton::clicked, this, &SupportWindow::copyMail);
}

void SupportWindow::sendMail()
{
    // A URL for the mail program; whether one took it makes no difference.
    QDesktopServices::openUrl(links::mailto(m_email));
    // The window deletes itself on close, so nothing may touch members after this.
    close();
}

void SupportWindow::copyMail()
{
    // Without a clipboard nothing is copied, but the confirmation still shows.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_email);
    btnCopy->setText(m_texts.text(QStringLiteral("email_copied_msg")));
    btnCopy->setFgColor(look::Role::Success);
    btnCopy->setTextColor(look::Role::TextOnColour);
    // Each press starts its own timer; the first one to fire ends the confirmation.
    auto end = [this] {
        btnCopy->setText(m_texts.text(QStringLiteral("btn_copy_email")));
        btnCopy->setFgColor(ColorPair("transparent"));
        btnCopy->setTextColor(kCopyText);
    };
    // The timer is tied to btnCopy, the way SecondaryWindow ties its timers to the window.
    Clock::current().after(kConfirmationMs, btnCopy, std::move(end));
}
