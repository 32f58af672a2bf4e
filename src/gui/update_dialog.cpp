#include "gui/update_dialog.h"

#include "core/links.h"
#include "gui/dialog_host.h"
#include "gui/dialog_widgets.h"
#include "gui/pack_layout.h"
#include "gui/widgets.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFontMetrics>
#include <QRegularExpression>

using look::ColorPair;
using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {
const QString kArial = QStringLiteral("Arial");

// The title holds the version as the feed gave it. So that no version, however long or however
// many line breaks it holds, can push the buttons out of the fixed-size window, the title keeps at
// most this many lines, each cut to the window's width less a margin; what is cut off ends in "…".
constexpr int kTitleMaxLines = 2;
constexpr double kTitleWidthUnits = 360;

QString boundedTitle(const QString& title, const QFontMetrics& metrics, int width)
{
    static const QRegularExpression lineBreak(QStringLiteral("\\r\\n|[\\n\\r\\v\\f\\x{85}\\x{2028}\\x{2029}]"));
    QStringList lines = title.split(lineBreak);
    const bool cut = lines.size() > kTitleMaxLines;
    if (cut)
        lines.resize(kTitleMaxLines);
    for (qsizetype i = 0; i < lines.size(); ++i) {
        QString line = lines[i];
        if (cut && i == lines.size() - 1)
            line += QChar(0x2026);
        lines[i] = metrics.elidedText(line, Qt::ElideRight, width);
    }
    return lines.join(QLatin1Char('\n'));
}
}  // namespace

UpdateDialog::UpdateDialog(std::shared_ptr<DialogHost> host, const QString& newVersion, const QString& url,
                           const QString& changelog)
    : SecondaryWindow(host->mainWindow(), host->texts().text(QStringLiteral("update_title")),
                      400, 500, host->iconPath()),
      m_host(std::move(host)), m_newVersion(newVersion), m_url(url)
{
    setObjectName(QStringLiteral("update_dialog"));
    const texts::Table t = m_host->texts();
    auto* column = new PackLayout(Qt::Vertical, this);

    auto* icon = new ThemedLabel(QStringLiteral("🎉"), this);
    icon->setFontSpec(kArial, 60);
    column->pack(icon, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(25, 10)});

    // The version as the feed gave it, as plain text, within bounds.
    QString title = t.text(QStringLiteral("update_available"));
    title.replace(QStringLiteral("{v}"), newVersion);
    lbl_title = new ThemedLabel(QString(), this);
    lbl_title->setObjectName(QStringLiteral("lbl_title"));
    lbl_title->setFontSpec(kArial, 18, true);
    lbl_title->setText(boundedTitle(title, lbl_title->fontMetrics(), look::px(kTitleWidthUnits)));
    column->pack(lbl_title, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(5)});

    if (!changelog.isEmpty()) {
        lbl_whats_new = new ThemedLabel(t.text(QStringLiteral("whats_new")), this);
        lbl_whats_new->setObjectName(QStringLiteral("lbl_whats_new"));
        lbl_whats_new->setFontSpec(kArial, 13, true);
        lbl_whats_new->setTextColor(ColorPair("gray"));
        column->pack(lbl_whats_new, Opt{Side::Start, PackLayout::FillNone, false, Pad(30), Pad(15, 0), Qt::AlignLeft});

        change_box = new TextBox(340, 120, this);
        change_box->setObjectName(QStringLiteral("change_box"));
        change_box->setFont(kit::font(kArial, 12));
        change_box->setPlainText(changelog);
        // 30 units on each side; 29.5 so that the rounded pixels add up to the window's width.
        column->pack(change_box, Opt{Side::Start, PackLayout::FillNone, false, Pad(29.5), Pad(10)});
    }

    btn_get = new ThemedButton(t.text(QStringLiteral("btn_download")), this);
    btn_get->setObjectName(QStringLiteral("btn_get"));
    btn_get->setFontSpec(kArial, 14, true);
    btn_get->setFgColor(ColorPair("#27AE60"));
    btn_get->setHoverColor(ColorPair("#2ECC71"));
    btn_get->setHeightUnits(45);
    btn_get->setWidthUnits(280);
    column->pack(btn_get, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20, 10)});
    connect(btn_get, &QAbstractButton::clicked, this, &UpdateDialog::open_url);

    btn_later = new ThemedButton(t.text(QStringLiteral("btn_later")), this);
    btn_later->setObjectName(QStringLiteral("btn_later"));
    btn_later->setFontSpec(kArial, 12);
    btn_later->setFgColor(ColorPair("transparent"));
    btn_later->setBorderWidth(1);
    btn_later->setTextColor(ColorPair("gray"));
    btn_later->setHeightUnits(30);
    btn_later->setWidthUnits(150);
    column->pack(btn_later, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 20)});
    connect(btn_later, &QAbstractButton::clicked, this, &UpdateDialog::ignore_this_version);

    // The buttons show their texts as written, "&" included ("Download & Install"): they are no
    // mnemonics. So a screen reader reads the text as shown (a button's own name would drop the
    // "&"), and no key combination is bound (the "&" before a blank would take Alt+Space).
    for (ThemedButton* button : {btn_get, btn_later}) {
        button->setAccessibleName(button->text());
        button->setShortcut(QKeySequence());
    }
}

void UpdateDialog::open_url()
{
    if (m_answered)
        return;
    m_answered = true;
    // Only a web page: never a file, a script or anything else the system might run.
    if (links::isWebPage(m_url))
        QDesktopServices::openUrl(QUrl(m_url));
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
