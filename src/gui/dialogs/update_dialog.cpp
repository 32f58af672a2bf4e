#include "gui/dialogs/update_dialog.h"

#include "core/links.h"
#include "gui/dialogs/dialog_host.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/widgets.h"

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
    lblTitle = new ThemedLabel(QString(), this);
    lblTitle->setObjectName(QStringLiteral("lbl_title"));
    lblTitle->setFontSpec(kArial, 18, true);
    lblTitle->setText(boundedTitle(title, lblTitle->fontMetrics(), look::px(kTitleWidthUnits)));
    column->pack(lblTitle, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(5)});

    if (!changelog.isEmpty()) {
        lblWhatsNew = new ThemedLabel(t.text(QStringLiteral("whats_new")), this);
        lblWhatsNew->setObjectName(QStringLiteral("lbl_whats_new"));
        lblWhatsNew->setFontSpec(kArial, 13, true);
        lblWhatsNew->setTextColor(look::Role::MutedText);
        column->pack(lblWhatsNew, Opt{Side::Start, PackLayout::FillNone, false, Pad(30), Pad(15, 0), Qt::AlignLeft});

        changeBox = new TextBox(340, 120, this);
        changeBox->setObjectName(QStringLiteral("change_box"));
        changeBox->setFont(kit::font(kArial, 12));
        changeBox->setPlainText(changelog);
        // 30 units on each side; 29.5 so that the rounded pixels add up to the window's width.
        column->pack(changeBox, Opt{Side::Start, PackLayout::FillNone, false, Pad(29.5), Pad(10)});
    }

    btnGet = new ThemedButton(t.text(QStringLiteral("btn_download")), this);
    btnGet->setObjectName(QStringLiteral("btn_get"));
    btnGet->setFontSpec(kArial, 14, true);
    btnGet->setFgColor(look::Role::Success);
    btnGet->setHoverColor(look::Role::SuccessHover);
    btnGet->setHeightUnits(45);
    btnGet->setWidthUnits(280);
    column->pack(btnGet, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20, 10)});
    connect(btnGet, &QAbstractButton::clicked, this, &UpdateDialog::openUrl);

    btnLater = new ThemedButton(t.text(QStringLiteral("btn_later")), this);
    btnLater->setObjectName(QStringLiteral("btn_later"));
    btnLater->setFontSpec(kArial, 12);
    btnLater->setFgColor(ColorPair("transparent"));
    btnLater->setBorderWidth(1);
    btnLater->setTextColor(look::Role::MutedText);
    btnLater->setHeightUnits(30);
    btnLater->setWidthUnits(150);
    column->pack(btnLater, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(0, 20)});
    connect(btnLater, &QAbstractButton::clicked, this, &UpdateDialog::ignoreThisVersion);

    // The buttons show their texts as written, "&" included ("Download & Install"): they are no
    // mnemonics. So a screen reader reads the text as shown (a button's own name would drop the
    // "&"), and no key combination is bound (the "&" before a blank would take Alt+Space).
    for (ThemedButton* button : {btnGet, btnLater}) {
        button->setAccessibleName(button->text());
        button->setShortcut(QKeySequence());
    }
}

void UpdateDialog::openUrl()
{
    if (m_answered)
        return;
    m_answered = true;
    // Only a web page: never a file, a script or anything else the system might run.
    if (links::isWebPage(m_url))
        QDesktopServices::openUrl(QUrl(m_url));
    close();
}

void UpdateDialog::ignoreThisVersion()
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
        ignoreThisVersion();
    event->accept();
}
