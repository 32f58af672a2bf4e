#include "gui/dialogs/secondary_window.h"

#include "core/clock.h"
#include "gui/kit/look.h"
#include "gui/kit/screen_fit.h"

#include <QApplication>
#include <QGuiApplication>
#include <QIcon>
#include <QImageReader>
#include <QPointer>
#include <QScreen>
#include <QWindow>

#include <algorithm>

namespace {

// The secondary windows opened so far, oldest first (a closed one stays until it is deleted, hidden).
QList<QPointer<SecondaryWindow>>& openedWindows()
{
    static QList<QPointer<SecondaryWindow>> windows;
    return windows;
}

// The input that the holder keeps from the other windows: what begins or carries on an input. The
// ends (a button's or a key's release, a touch's end) go through, so that an input begun before the
// holder opened ends where it began (a slider ends its drag, a pressed label lets go).
bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::Enter:
    case QEvent::HoverEnter:
    case QEvent::HoverMove:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
        return true;
    default:
        return false;
    }
}

// The top-level window that an event for `receiver` reaches: the widget's own window, or the one
// behind a system window; an open list (a popup) counts as the window it opened from.
QWidget* windowOf(QObject* receiver)
{
    QWidget* window = nullptr;
    if (receiver->isWidgetType()) {
        window = static_cast<QWidget*>(receiver)->window();
    } else if (receiver->isWindowType()) {
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top->windowHandle() == receiver)
                window = top;
    }
    while (window && window->windowType() == Qt::Popup && window->parentWidget())
        window = window->parentWidget()->window();
    return window;
}

// Refuses input to the windows that the holder keeps from it, for the whole application while a
// secondary window is open.
class InputGrab : public QObject {
public:
    static void install()
    {
        static InputGrab* grab = nullptr;
        if (!grab) {
            grab = new InputGrab;
            QCoreApplication::instance()->installEventFilter(grab);
        }
    }

protected:
    bool eventFilter(QObject* receiver, QEvent* event) override
    {
        if (!isInput(event->type()))
            return false;
        SecondaryWindow* holder = SecondaryWindow::inputHolder();
        if (!holder)
            return false;
        QWidget* window = windowOf(receiver);
        if (!window || window == holder || !refused(window, holder))
            return false;
        if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::KeyPress) {
            holder->raise();
            holder->activateWindow();
        }
        return true;
    }

private:
    // The main window and the secondary windows opened before the holder.
    static bool refused(QWidget* window, SecondaryWindow* holder)
    {
        if (window == holder->parentWidget())
            return true;
        for (const QPointer<SecondaryWindow>& opened : openedWindows())
            if (opened == window)
                return true;
        return false;
    }
};

}  // namespace

SecondaryWindow::SecondaryWindow(QWidget* mainWindow, const QString& title, int widthUnits, int heightUnits,
                                 const QString& iconPath)
    : QWidget(mainWindow, Qt::Dialog), m_main(mainWindow), m_nominal(widthUnits, heightUnits)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(title);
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

SecondaryWindow* SecondaryWindow::inputHolder()
{
    QList<QPointer<SecondaryWindow>>& windows = openedWindows();
    windows.removeAll(nullptr);
    for (auto it = windows.crbegin(); it != windows.crend(); ++it)
        if ((*it)->isVisible())
            return *it;
    return nullptr;
}

void SecondaryWindow::open()
{
    openedWindows().removeAll(this);
    openedWindows().append(this);
    InputGrab::install();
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
