// The error-report dialog: what was sent, and whether the service took it.
#include "gui/dialogs/error_window.h"

#include "core/clock.h"
#include "core/log.h"
#include "gui/kit/look.h"
#include "gui/kit/pack_layout.h"
#include "gui/kit/widgets.h"

#include <QWindow>

#include <exception>

using look::px;

namespace {

// How far the running bar moves each ErrorWindow::kRunStepMs.
constexpr double kRunStep = 0.02;

}  // namespace

ErrorWindow::ErrorWindow(QWidget* mainWindow, const texts::Table& T, error_reporter::DeliveryPtr delivery)
    : QWidget(mainWindow, Qt::Dialog | Qt::WindowStaysOnTopHint), m_T(T), m_delivery(std::move(delivery))
{
    setObjectName(QStringLiteral("err_window"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(m_T.text(QStringLiteral("err_auto_title")));
    setFixedSize(px(420), px(220));  // also: not resizable

    auto* layout = new PackLayout(Qt::Vertical, this);
    lblTitle = new ThemedLabel(m_T.text(QStringLiteral("err_detected")), this);
    lblTitle->setObjectName(QStringLiteral("lbl_title"));
    lblTitle->setTextFormat(Qt::PlainText);
    lblTitle->setFontSpec(QStringLiteral("Arial"), 16, true);
    layout->pack(lblTitle, PackLayout::Options{PackLayout::Side::Start, PackLayout::FillNone, false, Pad(0), Pad(15, 5)});

    lblStatus = new ThemedLabel(m_T.text(QStringLiteral("err_sending")), this);
    lblStatus->setObjectName(QStringLiteral("lbl_status"));
    lblStatus->setTextFormat(Qt::PlainText);
    lblStatus->setFontSpec(QStringLiteral("Arial"), 14);
    layout->pack(lblStatus, PackLayout::Options{PackLayout::Side::Start, PackLayout::FillNone, false, Pad(0), Pad(5)});

    prog = new ThemedProgressBar(this);
    prog->setObjectName(QStringLiteral("prog"));
    prog->setFixedWidth(px(300));
    prog->setHeightUnits(10);
    layout->pack(prog, PackLayout::Options{PackLayout::Side::Start, PackLayout::FillNone, false, Pad(0), Pad(10)});

    // The bar starts at 0 and runs until the outcome shows.
    prog->setFraction(0);
    m_running = true;
    runBar();

    // Shown raised, on top, with the keyboard focus; no input grab.
    show();
    centreOn(mainWindow);
    raise();
    activateWindow();
    setFocus(Qt::ActiveWindowFocusReason);

    // The report's answer, whenever it comes; it shows from the outcome's time on. Queued from the
    // sending thread, and dropped with this window.
    if (m_delivery)
        connect(m_delivery.get(), &error_reporter::Delivery::settled, this, [this] { showOutcome(); });

    // The steps go by the program's clock, whose steps are precise (a coarse timer of these lengths
    // may fire 100 ms or more early), and belong to this window: closed early, it takes them along.
    Clock::current().after(kOutcomeMs, this, [this] { outcomeTime(); });
    Clock::current().after(kGiveUpMs, this, [this] { giveUp(); });
    Clock::current().after(kCloseMs, this, [this] { close(); });
}

bool ErrorWindow::running() const { return m_running; }

void ErrorWindow::runBar()
{
    Clock::current().after(kRunStepMs, this, [this] {
        if (!m_running)
            return;
        double next = prog->fraction() + kRunStep;
        if (next > 1.0)
            next -= 1.0;
        prog->setFraction(next);
        runBar();
    });
}

void ErrorWindow::centreOn(QWidget* mainWindow)
{
    ensurePolished();
    if (QLayout* l = layout())
        l->activate();
    const auto half = [](int n) { return n >= 0 ? n / 2 : -((-n + 1) / 2); };  // rounded down
    move(mainWindow->x() + half(mainWindow->width()) - half(width()),
         mainWindow->y() + half(mainWindow->height()) - half(height()));
}

void ErrorWindow::outcomeTime()
{
    m_outcomeTime = true;
    // No longer topmost, changed in place (setWindowFlags would hide the window).
    overrideWindowFlags(windowFlags() & ~Qt::WindowStaysOnTopHint);
    if (QWindow* window = windowHandle())
        window->setFlags(windowFlags());
    showOutcome();
}

void ErrorWindow::showOutcome()
{
    if (!m_outcomeTime)
        return;
    // No report at all (none could be built) counts as one that failed.
    const error_reporter::DeliveryState state =
        m_delivery ? m_delivery->state.load() : error_reporter::DeliveryState::Failed;
    switch (state) {
    case error_reporter::DeliveryState::Delivered:
        showSuccess();
        break;
    case error_reporter::DeliveryState::Failed:
        showFailure();
        break;
    case error_reporter::DeliveryState::Pending:
        break;  // the answer says so when it comes
    }
}

void ErrorWindow::giveUp()
{
    // Still no answer: the failure text, early enough to be read before the close. An acceptance
    // that still comes turns it to success.
    showFailure();
}

void ErrorWindow::showSuccess()
{
    if (m_shown == Shown::Success)
        return;
    m_shown = Shown::Success;
    stopBar();
    lblStatus->setText(m_T.text(QStringLiteral("err_sent_success")));
    lblStatus->setTextColor(look::Role::Success);
}

void ErrorWindow::showFailure()
{
    if (m_shown != Shown::Sending)
        return;
    m_shown = Shown::Failure;
    stopBar();
    lblStatus->setText(m_T.text(QStringLiteral("err_sent_failed")));
}

void ErrorWindow::stopBar()
{
    m_running = false;
    prog->setFraction(1.0);
}
