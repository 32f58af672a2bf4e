#include "gui/update_dialog.h"

#include "core/links.h"
#include "gui/dialog_host.h"
#include "gui/dialog_widgets.h"
#include "gui/link_launcher.h"
#include "gui/pack_layout.h"
#include "gui/widgets.h"

#include <QCloseEvent>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {
const QString kArial = QStringLiteral("Arial");
}

UpdateDialog::UpdateDialog(std::shared_ptr<DialogHost> host, const QString& newVersion, const QString& url,
                           const QString& changelog)
    : SecondaryWindow(host->mainWindow(), host->texts().text(QStringLiteral("update_title"), QStringLiteral("Update")),
                      400, 500, host->iconPath()),
      m_host(std::move(host)), m_newVersion(newVersion), m_url(url)
{
    setObjectName(QStringLiteral("update_dialog"));
    const texts::Table t = m_host->texts();
    auto* column = new PackLayout(Qt::Vertical, this);

    auto* icon = new ThemedLabel(QStringLiteral("🎉"), this);
    icon->setFontSpec(kArial, 60);
    column->pack(icon, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(25, 10)});

    // The version exactly as the feed gave it, as plain text.
    QString title = t.text(QStringLiteral("update_available"), QStringLiteral("New version {v} available!"));
    title.replace(QStringLiteral("{v}"), newVersion);
    lbl_title = new ThemedLabel(title, this);
    lbl_title->setObjectName(QStringLiteral("lbl_title"));
    lbl_title->setObjectName(QStringLiteral("lbl_title"));
    lbl_title->setFontSpec(kArial, 18, true);
    column->pack(lbl_title, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(5)});

    if (!changelog.isEmpty()) {
        lbl_whats_new = new ThemedLabel(t.text(QStringLiteral("whats_new"), QStringLiteral("What's new:")), this);
        lbl_whats_new->setObjectName(QStringLiteral("lbl_whats_new"));
        lbl_whats_new->setFontSpec(kArial, 13, true);
        lbl_whats_new->setTextColor(ColorPair("gray"));
        column->pack(lbl_whats_new, Opt{Side::Start, PackLayout::FillNone, false, Pad(30), Pad(15, 0), Qt::AlignLeft});

        change_box = new TextBox(340, 120, this);
        change_box->setObjectName(QStringLiteral("change_box"));
        change_box->setObjectName(QStringLiteral("change_box"));
        change_box->setFont(kit::font(kArial, 12));
        change_box->setPlainText(changelog);
        // 30 units on each side; 29.5 so that the rounded pixels add up to the window's width.
        column->pack(change_box, Opt{Side::Start, PackLayout::FillNone, false, Pad(29.5), Pad(10)});
    }

    btn_get = new ThemedButton(t.text(QStringLiteral("btn_download"), QStringLiteral("Download")), this);
    btn_get->setObjectName(QStringLiteral("btn_get"));
    btn_get->setFontSpec(kArial, 14, true);
    btn_get->setFgColor(ColorPair("#27AE60"));
    btn_get->setHoverColor(ColorPair("#2ECC71"));
    btn_get->setHeightUnits(45);
    btn_get->setWidthUnits(280);
    column->pack(btn_get, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20, 10)});
    connect(btn_get, &QAbstractButton::clicked, this, &UpdateDialog::open_url);

    btn_later = new ThemedButton(t.text(QStringLiteral("btn_later"), QStringLiteral("Later")), this);
    btn_later->setObjectName(QStringLiteral("btn_later"));
    btn_later->setFontSpec(kArial, 12);
    btn_later->setFgColor(ColorPair("transparent"));
    btn_later->setBorderWidth(1);
    btn_later->setTextColor(ColorPair("gray"));
    btn_later->setHeightUnits(30);
    btn_later->setWidthUnits(150);
    column->pack(btn_later, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 20)});
    connect(btn_later, &QAbstractButton::clicked, this, &UpdateDialog::ignore_this_version);
}

void UpdateDialog::open_url()
{
    if (m_answered)
        return;
    m_answered = true;
    // Only a web page: never a file, a script or anything else the system might run.
    if (links::isWebPage(m_url))
        LinkLauncher::current().open(QUrl(m_url));
    close();
}

void UpdateDialog::ignore_this_version()
{
    if (m_answered)
        return;
    m_answered = true;
    m_host->declineVersion(m_newVersion);
    close();
}

void UpdateDialog::closeEvent(QCloseEvent* event)
{
    // The title bar's close button declines the version like Later.
    if (!m_answered)
        ignore_this_version();
    event->accept();
}
