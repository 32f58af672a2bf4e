#include "gui/dialogs/secondary_window.h"

#include "core/clock.h"
#include "gui/kit/look.h"
#include "gui/kit/screen_fit.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QScreen>

#include <algorithm>

SecondaryWindow::SecondaryWindow(QWidget* mainWindow, const QString& title, int widthUnits, int heightUnits,
                                 const QString& iconPath)
    : QWidget(mainWindow, Qt::Dialog), m_main(mainWindow), m_nominal(widthUnits, heightUnits)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
    setWindowModality(Qt::ApplicationModal);
    setAutoFillBackground(true);

    // The program's icon; a missing or unreadable file keeps the default one. The timer dies with
    // the window.
    Clock::current().after(200, this, [this, iconPath] {
        if (QImageReader(iconPath).canRead())
            setWindowIcon(QIcon(iconPath));
    });
}

QRect SecondaryWindow::fittedGeometry(const QRect& available, const QRect& main, QSize nominalUnits,
                                      const QMargins& frame)
{
    const QSize room = screen_fit::room(available, frame);
    const int w = std::min(look::px(nominalUnits.width()), room.width());
    const int h = std::min(look::px(nominalUnits.height()), room.height());

    // The main window's centre minus half the nominal size (whole numbers, fractions dropped).
    int x = main.x() + main.width() / 2 - nominalUnits.width() / 2;
    int y = main.y() + main.height() / 2 - nominalUnits.height() / 2;

    // Inside the available area, decoration included.
    x = std::clamp(x, available.left(), available.left() + std::max(0, room.width() - w));
    y = std::clamp(y, available.top(), available.top() + std::max(0, room.height() - h));
    return {x, y, w, h};
}

void SecondaryWindow::open()
{
    // The decoration as the main window has it (none before it has been shown); corrected once this
    // window has its own.
    m_frame = m_main && m_main->isVisible() ? screen_fit::frameOf(*m_main) : QMargins();
    fit(m_frame);
    show();
    raise();
    activateWindow();
    refit();
    Clock::current().after(150, this, [this] { refit(); });
}

void SecondaryWindow::fit(const QMargins& frame)
{
    QScreen* screen = m_main ? m_main->screen() : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect available = screen ? screen->availableGeometry() : QRect(0, 0, 1366, 768);
    const QRect main = m_main ? QRect(m_main->pos(), m_main->size()) : QRect();
    const QRect rect = fittedGeometry(available, main, m_nominal, frame);
    setFixedSize(rect.size());
    move(rect.topLeft());
}

void SecondaryWindow::refit()
{
    const QMargins frame = screen_fit::frameOf(*this);
    if (frame != m_frame) {
        m_frame = frame;
        fit(frame);
    }
}
