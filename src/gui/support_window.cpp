/*
 * Builds the support window as one vertical column: an icon, the address in bold, and two buttons
 * wired to send_mail and copy_mail. Writing hands a mailto link for the address to the desktop and
 * closes the window. Copying puts the address on the clipboard and turns the copy button green
 * with a confirmation text. A step put off through Clock::current() by kConfirmationMs then gives
 * the button back its idle look.
 */
#include "gui/support_window.h"

#include "core/clock.h"
#include "core/links.h"
#include "gui/dialog_host.h"
#include "gui/pack_layout.h"
#include "gui/widgets.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QGuiApplication>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {
const QString kArial = QStringLiteral("Arial");
const ColorPair kCopyText("gray10", "gray90");
}  // namespace

// The window is 350 x 250 and titled in the host's language; the texts table is kept because
// copy_mail switches the copy button's text to the confirmation and back long after construction.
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

    lbl_mail = new ThemedLabel(email, this);
    lbl_mail->setObjectName(QStringLiteral("lbl_mail"));
    lbl_mail->setFontSpec(kArial, 16, true);
    column->pack(lbl_mail, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 20)});

    btn_write = new ThemedButton(m_texts.text(QStringLiteral("btn_write_email")), this);
    btn_write->setObjectName(QStringLiteral("btn_write"));
    btn_write->setFgColor(ColorPair("#3498DB"));
    btn_write->setHoverColor(ColorPair("#2980B9"));
    column->pack(btn_write, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5)});
    connect(btn_write, &QAbstractButton::clicked, this, &SupportWindow::send_mail);

    btn_copy = new ThemedButton(m_texts.text(QStringLiteral("btn_copy_email")), this);
    btn_copy->setObjectName(QStringLiteral("btn_copy"));
    // Transparent with a 1-unit border and kCopyText, the same three settings the end of copy_mail
    // restores, so the button returns exactly to this look after a confirmation.
    btn_copy->setFgColor(ColorPair("transparent"));
    btn_copy->setBorderWidth(1);
    btn_copy->setTextColor(kCopyText);
    btn_copy->setHoverColor(ColorPair("gray80", "gray30"));
    column->pack(btn_copy, Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(5)});
    connect(btn_copy, &QAbstractButton::clicked, this, &SupportWindow::copy_mail);
}

void SupportWindow::send_mail()
{
    // A URL for the mail program; whether one took it makes no difference.
    QDesktopServices::openUrl(links::mailto(m_email));
    // Only writing closes the window; copying leaves it open so the confirmation can be seen.
    close();
}

void SupportWindow::copy_mail()
{
    // With no clipboard the address is not copied, yet the button still shows the confirmation
    // below.
    if (QClipboard* clipboard = QGuiApplication::clipboard())
        clipboard->setText(m_email);
    btn_copy->setText(m_texts.text(QStringLiteral("email_copied_msg")));
    btn_copy->setFgColor(ColorPair("#27AE60"));
    btn_copy->setTextColor(ColorPair("white"));
    // Each press starts its own timer; the first one to fire ends the confirmation.
    auto end = [this] {
        btn_copy->setText(m_texts.text(QStringLiteral("btn_copy_email")));
        btn_copy->setFgColor(ColorPair("transparent"));
        btn_copy->setTextColor(kCopyText);
    };
    // Due kConfirmationMs (1500 ms) after the press, with the button passed as the step's owner.
    Clock::current().after(kConfirmationMs, btn_copy, std::move(end));
}
