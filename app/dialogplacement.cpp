/*
 * Works out dialog positions from plain rectangles, with the desktop's corner taken as 0, 0.
 * beside gives the place for one side after pulling it back to the desktop, which can push it over
 * the window. besideUncovered and besideWithRoom therefore try several sides through it and test
 * each result for overlap. desktopSize and laidOutSize ask the screen and the widget for sizes
 * such as this arithmetic takes.
 */
#include "app/dialogplacement.h"

#include <QGuiApplication>
#include <QList>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint DialogPlacement::beside(const QRect& frame, const QRect& inner, const QSize& dialog, const QSize& desktop,
                               int side)
{
    const int mx = frame.x(), my = frame.y();
    // The main window's borders stand in for the dialog's. With the frame at 100, 100 and the
    // inside at 104, 130, bx is 4 and by is 30; a dialog 200 wide on the left gets 100 - 200 - 8 =
    // -108, which becomes 0 below.
    const int bx = inner.x() - mx; // left frame border
    const int by = inner.y() - my; // title bar and top border
    const int w = dialog.width(), h = dialog.height();
    int x = mx, y = my;
    switch (side) {
    case 0: x = mx - w - 2 * bx; break;
    case 1: x = mx + frame.width(); break;
    case 2: y = my - h - 2 * by; break;
    case 3: y = my + frame.height(); break;
    default: break;
    }
    if (x < 0)
        x = 0;
    if (y < 0)
        y = 0;
    if (x + w >= desktop.width())
        x = desktop.width() - w - 2 * bx;
    if (y + h >= desktop.height())
        y = desktop.height() - h - 2 * by;
    return {x, y};
}

QPoint DialogPlacement::besideUncovered(const QRect& frame, const QRect& inner, const QSize& dialog,
                                        const QSize& desktop, int side, const QRect& keepClear)
{
    // The dialog's frame takes the same borders as the window's.
    const int bx = inner.x() - frame.x(), by = inner.y() - frame.y();
    // The bottom border is taken to be as thick as a side border, hence by + bx.
    const QSize framed(dialog.width() + 2 * bx, dialog.height() + by + bx);
    const int opposite[4] = {1, 0, 3, 2};
    QList<int> sides;
    // Side 0 is tried as 0, 1, 3, 2. A side outside 0 to 3 has no opposite and gives 3, 2, 1, 0.
    if (side >= 0 && side <= 3)
        sides << side << opposite[side];
    for (int s : {3, 2, 1, 0})
        if (!sides.contains(s))
            sides << s;
    for (int s : sides) {
        const QPoint p = beside(frame, inner, dialog, desktop, s);
        // beside has already pulled the place onto the desktop, so a lack of room shows up here as
        // an overlap with the window.
        if (!QRect(p, framed).intersects(frame))
            return p;
    }
    // No side is free: of the places beside, and of those moved down below
    // keepClear, the one that covers least of the window and none of keepClear.
    QPoint best = beside(frame, inner, dialog, desktop, side);
    // -1 means that no place has qualified yet; if none does, best stays the place on the side
    // asked for.
    long long bestCover = -1;
    for (int s : sides) {
        const QPoint p = beside(frame, inner, dialog, desktop, s);
        // bottom() is the last row inside the rectangle, so one more is the first row clear of it.
        for (const QPoint& q : {p, QPoint(p.x(), std::max(p.y(), keepClear.bottom() + 1))}) {
            const QRect r(q, framed);
            if (r.intersects(keepClear) || r.bottom() >= desktop.height())
                continue;
            const QRect covered = r.intersected(frame);
            const long long cover = (long long)covered.width() * covered.height();
            // The strict comparison leaves a tie with the side tried earlier.
            if (bestCover < 0 || cover < bestCover) {
                best = q;
                bestCover = cover;
            }
        }
    }
    return best;
}

DialogPlacement::Spot DialogPlacement::besideWithRoom(const QRect& frame, const QRect& inner, const QSize& dialog,
                                                     const QSize& desktop, int side)
{
    if (side < 0 || side > 3)
        return {beside(frame, inner, dialog, desktop, side), dialog.height(), side};
    const int bx = inner.x() - frame.x(), by = inner.y() - frame.y();
    // The dialog's frame as beside() reckons it: the main window's borders.
    const auto framed = [&](const QPoint& at, int height) {
        return QRect(at, QSize(dialog.width() + 2 * bx, height + 2 * by));
    };
    const QRect screen(QPoint(0, 0), desktop);
    // Each row starts with the side asked for and its opposite, then the remaining two.
    static const int order[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (int s : order[side]) {
        const QPoint at = beside(frame, inner, dialog, desktop, s);
        const QRect r = framed(at, dialog.height());
        if (!r.intersects(frame) && screen.contains(r))
            return {at, dialog.height(), s};
    }
    // No side has room: above or below, the height there is what it gets.
    int height = dialog.height();
    // Solves beside's own formula for a top edge at 0: with the frame at y = 200 and by = 30 the
    // height is 140, and 200 - 140 - 60 = 0.
    if (side == 2)
        height = frame.y() - 2 * by;
    else if (side == 3)
        height = desktop.height() - (frame.y() + frame.height()) - 2 * by;
    // At least 1, even for a window at the desktop's edge, and no more than the dialog's own
    // height.
    height = std::max(1, std::min(height, dialog.height()));
    return {beside(frame, inner, QSize(dialog.width(), height), desktop, side), height, side};
}

QPoint DialogPlacement::clamped(const QPoint& position, const QSize& dialog, const QSize& desktop)
{
    int x = position.x() < 0 ? 0 : position.x();
    int y = position.y() < 0 ? 0 : position.y();
    if (x + dialog.width() >= desktop.width())
        x = desktop.width() - dialog.width();
    if (y + dialog.height() >= desktop.height())
        y = desktop.height() - dialog.height();
    return {x, y};
}

QPoint DialogPlacement::mainWindow(const QSize& desktop)
{
    const int w = desktop.width(), h = desktop.height();
    // A desktop more than twice as wide as high counts as two screens. 2560 x 1024 gives (1280 -
    // 512) / 2 = 384, the same x as a single screen of 1280.
    const int x = w > 2 * h ? (w / 2 - 512) / 2 : (w - 512) / 2;
    const int y = (h - 512) / 2;
    return {x, y};
}

QSize DialogPlacement::desktopSize()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->virtualGeometry().size() : QSize(1280, 1024);
}

QSize DialogPlacement::laidOutSize(QWidget* dialog)
{
    // Polishing and activating the layout come first, since style and layout both affect the size
    // that adjustSize picks.
    dialog->ensurePolished();
    if (QLayout* layout = dialog->layout())
        layout->activate();
    if (!dialog->isVisible() && !dialog->testAttribute(Qt::WA_Resized)) {
        // What show() does to a window nobody sized: fit it to its layout.
        // The flag stays off, so that showing does the same again.
        dialog->adjustSize();
        dialog->setAttribute(Qt::WA_Resized, false);
    }
    return dialog->size();
}
