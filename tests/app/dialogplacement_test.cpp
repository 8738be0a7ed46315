// Placing dialogs beside the main window and pulling stored positions back
// onto the desktop, with frame sizes a window manager would give.
#include "app/dialogplacement.h"

#include <gtest/gtest.h>

TEST(DialogPlacement, BesideTheMainWindowKeptOnTheDesktop)
{
    const QSize desktop(1280, 1024);
    const QSize dialog(200, 100);
    // Main window frame at (300, 200), 400 x 300, border 4, title bar 24.
    const QRect frame(300, 200, 400, 300);
    const QRect inner(304, 224, 392, 272);
    struct Case {
        int side;
        QPoint expected;
    };
    const Case cases[] = {
        {0, {300 - 200 - 8, 200}},  // left: the dialog's width and two borders to the left
        {1, {700, 200}},            // right: at the frame's right edge
        {2, {300, 200 - 100 - 48}}, // above: height and two title bars up
        {3, {300, 500}},            // below: at the frame's bottom edge
        {9, {300, 200}},            // any other side: the main window's corner
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogPlacement::beside(frame, inner, dialog, desktop, c.side), c.expected) << "side " << c.side;
}

TEST(DialogPlacement, DesktopEdges)
{
    const QSize desktop(1280, 1024);
    const QSize dialog(200, 100);
    // At the top-left corner: left and above land at 0.
    const QRect corner(0, 0, 400, 300), cornerInner(4, 24, 392, 272);
    EXPECT_EQ(DialogPlacement::beside(corner, cornerInner, dialog, desktop, 0), QPoint(0, 0));
    EXPECT_EQ(DialogPlacement::beside(corner, cornerInner, dialog, desktop, 2), QPoint(0, 0));
    // Right edge reached exactly (x + w == desktop width) counts as passing it.
    const QRect right(680, 100, 400, 300), rightInner(684, 124, 392, 272);
    EXPECT_EQ(DialogPlacement::beside(right, rightInner, dialog, desktop, 1), QPoint(1280 - 200 - 8, 100));
    const QRect bottom(100, 624, 400, 300), bottomInner(104, 648, 392, 272);
    EXPECT_EQ(DialogPlacement::beside(bottom, bottomInner, dialog, desktop, 3), QPoint(100, 1024 - 100 - 48));
    // One short of the edge stays.
    const QRect nearly(679, 100, 400, 300), nearlyInner(683, 124, 392, 272);
    EXPECT_EQ(DialogPlacement::beside(nearly, nearlyInner, QSize(200, 100), desktop, 1), QPoint(1079, 100));
}

TEST(DialogPlacement, StoredPositionsClamped)
{
    const QSize desktop(1280, 1024), dialog(300, 200);
    EXPECT_EQ(DialogPlacement::clamped({-10, -10}, dialog, desktop), QPoint(0, 0));
    EXPECT_EQ(DialogPlacement::clamped({1200, 900}, dialog, desktop), QPoint(980, 824));
    EXPECT_EQ(DialogPlacement::clamped({980, 824}, dialog, desktop), QPoint(980, 824));
    EXPECT_EQ(DialogPlacement::clamped({100, 50}, dialog, desktop), QPoint(100, 50));
}

TEST(DialogPlacement, MainWindowCentred)
{
    EXPECT_EQ(DialogPlacement::mainWindow({3200, 1200}), QPoint(544, 344)); // two screens side by side
    EXPECT_EQ(DialogPlacement::mainWindow({1280, 1024}), QPoint(384, 256));
}

TEST(DialogPlacement, TooLargeForItsSideTakesAFreeSideOrSparesTheMenus)
{
    const QSize desktop(1280, 1024);
    // Main window frame at (384, 232), 520 x 560, border 4, title bar 24;
    // its title and menu bar end 50 pixels down.
    const QRect frame(384, 232, 520, 560), inner(388, 256, 512, 532);
    const QRect menus(384, 232, 520, 50);
    struct Case {
        const char* what;
        QSize dialog;
        int side;
        QPoint expected;
    };
    const Case cases[] = {
        {"fits on its side", {300, 200}, 0, {76, 232}},
        {"fits on no side but below", {450, 200}, 0, {384, 792}},
        {"above and below too tight: the right", {300, 300}, 2, {904, 232}},
        // Left, moved under the menus: 224 x 428 of the window covered;
        // right 232 x 428, below 520 x 216, above 520 x 428.
        {"fits nowhere: least covered, menus spared", {600, 400}, 0, {0, 282}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(DialogPlacement::besideUncovered(frame, inner, c.dialog, desktop, c.side, menus), c.expected)
            << c.what;
    // Whatever the side, nothing that fits beside is moved.
    for (int side = 0; side < 4; ++side)
        EXPECT_EQ(DialogPlacement::besideUncovered(frame, inner, {100, 100}, desktop, side, menus),
                  DialogPlacement::beside(frame, inner, {100, 100}, desktop, side))
            << "side " << side;
}

// A dialog that would cover the main window on its side takes the opposite
// side, then another one; with room on no side it keeps its side above or
// below and gets the height there is room for, so that it never lies over
// the main window's menu bar.
TEST(DialogPlacement, SideWithRoomElseShorter)
{
    const QSize desktop(1280, 1024);
    // The main window where the start-up puts it: frame at (384, 256),
    // border 4, title bar 24.
    const QRect frame(384, 256, 512, 540), inner(388, 280, 504, 512);
    const QRect low(384, 500, 512, 500), lowInner(388, 524, 504, 472);
    const QRect left(100, 256, 512, 540), leftInner(104, 280, 504, 512);
    struct Case {
        const char* what;
        QRect frame, inner;
        QSize dialog;
        int side;
        QPoint at;
        int height, takenSide;
    } cases[] = {
        {"fits above", frame, inner, {200, 100}, 2, {384, 256 - 100 - 48}, 100, 2},
        {"manager of three stacks: no room anywhere", frame, inner, {625, 369}, 2, {384, 0}, 256 - 48, 2},
        {"manager above a lower main window", low, lowInner, {625, 369}, 2, {384, 500 - 369 - 48}, 369, 2},
        {"no room left: right", left, leftInner, {300, 200}, 0, {612, 256}, 200, 1},
        {"no room anywhere below: shorter", frame, inner, {900, 400}, 3, {1280 - 900 - 8, 796}, 1024 - 796 - 48, 3},
        {"no side: the main window's corner", frame, inner, {200, 100}, 9, {384, 256}, 100, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const DialogPlacement::Spot spot = DialogPlacement::besideWithRoom(c.frame, c.inner, c.dialog, desktop, c.side);
        EXPECT_EQ(spot.at, c.at);
        EXPECT_EQ(spot.height, c.height);
        EXPECT_EQ(spot.side, c.takenSide);
        if (spot.side == 2 || spot.side == 3) {
            // Its frame (two title bars tall, as beside() reckons) ends where the main window starts.
            const QRect placed(spot.at, QSize(c.dialog.width() + 8, spot.height + 48));
            EXPECT_FALSE(placed.intersects(c.frame));
        }
    }
}
