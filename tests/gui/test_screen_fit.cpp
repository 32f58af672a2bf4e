// The rule that keeps windows on the screen: a client area plus the decoration the system draws
// around it stays inside the screen's available area, on every side, and before the system has
// framed the main window its first size leaves room for a title bar.
#include "gui/window/main_window.h"
#include "gui/kit/screen_fit.h"
#include "gui/dialogs/secondary_window.h"
#include "gui/kit/look.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <ostream>
#include <vector>

using look::px;
using test_support::waitUntil;

// Readable sizes and margins in failure messages.
void PrintTo(const QSize& s, std::ostream* os) { *os << s.width() << "x" << s.height(); }
void PrintTo(const QMargins& m, std::ostream* os)
{
    *os << "left " << m.left() << ", top " << m.top() << ", right " << m.right() << ", bottom " << m.bottom();
}

TEST(ScreenFit, RoomIsTheAvailableAreaLessEachEdgeOfTheFrame)
{
    struct Case {
        const char* name;
        QRect available;
        QMargins frame;
        QSize expected;
    };
    const QRect laptop(0, 0, 1366, 728);
    const std::vector<Case> cases{
        {"no frame", laptop, {}, {1366, 728}},
        {"left edge", laptop, {7, 0, 0, 0}, {1359, 728}},
        {"right edge", laptop, {0, 0, 9, 0}, {1357, 728}},
        {"title bar", laptop, {0, 31, 0, 0}, {1366, 697}},
        {"bottom edge", laptop, {0, 0, 0, 5}, {1366, 723}},
        {"every edge, each its own", laptop, {3, 29, 11, 6}, {1352, 693}},
        {"an area that does not start at the origin", QRect(1920, 40, 1280, 984), {4, 30, 8, 4}, {1268, 950}},
        {"a frame larger than the area", QRect(0, 0, 20, 20), {15, 15, 15, 15}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(screen_fit::room(c.available, c.frame), c.expected);
    }
}

// The decoration is read from the window as the system placed it; the offscreen platform draws a frame
// of a few pixels on each side of a top-level window once it is shown.
TEST(ScreenFit, FrameOfAWindowIsWhatTheSystemDrawsAroundIt)
{
    QWidget window;
    window.resize(300, 200);
    EXPECT_TRUE(screen_fit::frameOf(window).isNull()) << "no decoration before the window is shown";
    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && !window.windowHandle()->frameMargins().isNull(); }));
    const QMargins drawn = window.windowHandle()->frameMargins();
    ASSERT_GT(drawn.left(), 0);
    ASSERT_GT(drawn.right(), 0);
    EXPECT_EQ(screen_fit::frameOf(window), drawn);
}

// A settings, agreement, support or new-version window on a screen narrower or shorter than it: it
// shrinks so that its frame, right edge and title bar included, stays on the screen.
TEST(ScreenFit, ASecondaryWindowKeepsEveryEdgeOfItsFrameOnASmallScreen)
{
    struct Case {
        const char* name;
        QRect available;
        QRect main;
        QSize nominal;
        QMargins frame;
    };
    const QMargins frame(4, 30, 12, 6);
    const std::vector<Case> cases{
        {"narrow screen", QRect(0, 0, 600, 1000), QRect(0, 0, 600, 900), {500, 600}, frame},
        {"short screen", QRect(0, 0, 1366, 500), QRect(0, 0, 1366, 500), {500, 600}, frame},
        {"small screen beside another", QRect(1920, 0, 560, 480), QRect(1920, 0, 560, 480), {500, 450}, frame},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect r = SecondaryWindow::fittedGeometry(c.available, c.main, c.nominal, c.frame);
        // The position is the frame's corner and the size the client area's, as Qt places windows.
        const QRect framed(r.topLeft(), r.size().grownBy(c.frame));
        EXPECT_TRUE(c.available.contains(framed)) << "framed at " << framed.x() << "," << framed.y() << " "
                                                  << framed.width() << "x" << framed.height();
        // It gives up only what the screen lacks.
        EXPECT_EQ(r.width(), std::min(px(c.nominal.width()), c.available.width() - c.frame.left() - c.frame.right()));
        EXPECT_EQ(r.height(), std::min(px(c.nominal.height()), c.available.height() - c.frame.top() - c.frame.bottom()));
    }
}

// The main window on a screen smaller than its minimum (the offscreen platform's screen): before the
// system has framed it, its first size leaves room for a title bar; once framed, its minimum plus the
// real frame fits the screen on every side.
TEST(ScreenFit, TheMainWindowFitsTheScreenBeforeAndAfterItIsFramed)
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_NE(screen, nullptr);
    const QRect available = screen->availableGeometry();
    ASSERT_LT(available.width(), px(900)) << "the screen must be smaller than the window's minimum";
    ASSERT_LT(available.height(), px(750)) << "the screen must be smaller than the window's minimum";

    QTemporaryDir program;
    QTemporaryDir work;
    MainWindow window(MainWindow::Options{.context = AppContext{program.path(), work.path()}});

    // Not framed yet: a title bar as tall as common ones (30 px) above the first size stays on the screen.
    EXPECT_TRUE(screen_fit::frameOf(window).isNull());
    EXPECT_LE(window.height() + 30, available.height());
    EXPECT_LE(window.minimumHeight() + 30, available.height());
    EXPECT_LE(window.width(), available.width());

    window.show();
    ASSERT_TRUE(waitUntil([&] { return window.windowHandle() && !window.windowHandle()->frameMargins().isNull(); }));
    const QMargins drawn = window.windowHandle()->frameMargins();
    ASSERT_GT(drawn.right(), 0);
    ASSERT_GT(drawn.top(), 0);
    const auto fits = [&] {
        return window.minimumWidth() + drawn.left() + drawn.right() <= available.width()
            && window.minimumHeight() + drawn.top() + drawn.bottom() <= available.height();
    };
    // The window refits a moment after it is shown, when the system has reported the frame.
    EXPECT_TRUE(waitUntil(fits, 10000)) << "minimum " << window.minimumWidth() << "x" << window.minimumHeight()
                                        << " with a frame of " << drawn.left() << "+" << drawn.right() << " by "
                                        << drawn.top() << "+" << drawn.bottom() << " on " << available.width()
                                        << "x" << available.height();
    // It yields no more than the frame takes.
    EXPECT_EQ(window.minimumWidth(), available.width() - drawn.left() - drawn.right());
    EXPECT_EQ(window.minimumHeight(), available.height() - drawn.top() - drawn.bottom());
}
