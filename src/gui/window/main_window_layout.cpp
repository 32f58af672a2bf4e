// The main window's layout: the areas placed in three rows (the header, the two columns 40:60 at
// every width, the status bar) and the window's size on its screen.
#include "core/clock.h"
#include "gui/window/batch_controller.h"
#include "gui/window/compression_choices.h"
#include "gui/window/file_options_panel.h"
#include "gui/window/header_bar.h"
#include "gui/window/main_window.h"
#include "gui/queue/queue_view.h"
#include "gui/kit/screen_fit.h"
#include "gui/kit/window_parts.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>

using look::px;
using namespace window_parts;

void MainWindow::placeAreas()
{
    auto* rows = vpack(this);
    rows->pack(m_header.get(), Opt{Side::Start, PackLayout::FillX});

    auto* body = new QWidget(this);
    body->setObjectName(QStringLiteral("columns"));
    auto* columns = new RatioColumnsLayout(body);
    rows->pack(body, Opt{Side::Start, PackLayout::FillBoth, true});
    columns->addColumn(m_fileOptions.get(), 4, Pad(20), Pad(10));

    // The right column: the queue (drop zone or list), the paging bar, the quality and resolution
    // row; the start button, or the batch controls in its place, along its bottom edge.
    auto* right = transparentFrame(this);
    right->setObjectName(QStringLiteral("frame_right"));
    auto* col = vpack(right);
    col->pack(m_queueView->mediaArea(), Opt{Side::Start, PackLayout::FillBoth, true, {}, Pad(10, 10)});
    col->pack(m_queueView->pagingBar(), Opt{Side::Start, PackLayout::FillX, false, {}, Pad(5, 10)});
    col->pack(m_choices.get(), Opt{Side::Start, PackLayout::FillX, false, Pad(40), Pad(0, 20)});
    col->pack(m_batch->startButton(), Opt{Side::End, PackLayout::FillX, false, Pad(40), Pad(10)});
    col->pack(m_batch->controls(), Opt{Side::End, PackLayout::FillX, false, Pad(40), Pad(10)});
    columns->addColumn(right, 6, Pad(10), Pad(10));

    rows->pack(m_batch->statusBar(), Opt{Side::Start, PackLayout::FillX, false, Pad(20), Pad(0, 20)});
}

// The window's size on the screen it opens on. Where the screen's available area (less the window
// frame) is smaller than the minimum of 900 x 750 units, the minimum shrinks to that area, and so does
// the first size of 1100 x 750 units; the layouts then give up height, the queue area first. On a
// screen large enough nothing changes.
void MainWindow::fitToScreen()
{
    const QScreen* onScreen = screen() ? screen() : QGuiApplication::primaryScreen();
    if (!onScreen) {
        setMinimumSize(px(900), px(750));
        return;
    }
    const QRect area = onScreen->availableGeometry();
    // The frame is known once the window manager has framed the window; until then room is kept
    // for a title bar.
    QMargins frame = screen_fit::frameOf(*this);
    if (frame.isNull())
        frame = QMargins(0, 40, 0, 0);
    const QSize room = screen_fit::room(area, frame);
    setMinimumSize(QSize(px(900), px(750)).boundedTo(room));
    if (!isVisible()) {
        const QSize first = QSize(px(1100), px(750)).boundedTo(room);
        resize(first);
        if (first != QSize(px(1100), px(750)))
            move(area.topLeft());
    }
}

void MainWindow::followScreenChanges()
{
    fitToScreen();
    // The window manager reports the frame a moment after the window is shown.
    Clock::current().after(150, this, [this] { fitToScreen(); });
    if (m_followsScreen || !windowHandle())
        return;
    m_followsScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { fitToScreen(); });
}
