/*
 * Builds the user-agreement window as one column, top to bottom: a heading with the title, a
 * fixed-size read-only box holding the agreement text in the current language, and an OK button.
 * Every text is read from the host's table once, when the window is built.
 */
#include "gui/dialogs/agreement_window.h"

#include "gui/dialogs/dialog_host.h"
#include "gui/dialogs/dialog_widgets.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/widgets.h"

using Opt = PackLayout::Options;
using Side = PackLayout::Side;

namespace {
const QString kArial = QStringLiteral("Arial");
}

AgreementWindow::AgreementWindow(const DialogHost& host)
    : SecondaryWindow(host.mainWindow(),
                      host.texts().text(QStringLiteral("user_agreement_title")), 500,
                      450, host.iconPath())
{
    setObjectName(QStringLiteral("agreement_window"));
    const texts::Table t = host.texts();
    auto* column = new PackLayout(Qt::Vertical, this);

    auto* heading = new ThemedLabel(
        QStringLiteral("⚖️ ") + t.text(QStringLiteral("user_agreement_title")), this);
    heading->setObjectName(QStringLiteral("heading"));
    heading->setFontSpec(kArial, 18, true);
    column->pack(heading, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20, 10)});

    // The box is read-only and scrolls, so an agreement longer than 440 by 300 units stays
    // readable.
    textbox = new TextBox(440, 300, this);
    textbox->setObjectName(QStringLiteral("textbox"));
    textbox->setFont(kit::font(kArial, 12));
    textbox->setPlainText(t.text(QStringLiteral("ua_text")));
    column->pack(textbox, Opt{Side::Start, PackLayout::FillNone, false, Pad(20), Pad(10)});

    btnOk = new ThemedButton(QStringLiteral("OK"), this);
    btnOk->setObjectName(QStringLiteral("btn_ok"));
    btnOk->setWidthUnits(100);
    column->pack(btnOk, Opt{Side::Start, PackLayout::FillNone, false, {}, Pad(20)});
    // OK only closes the window; nothing is recorded, so closing from the title bar has the same
    // effect.
    connect(btnOk, &QAbstractButton::clicked, this, &QWidget::close);
}
