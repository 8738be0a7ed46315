#include "app/dialogplacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

#include <algorithm>

QPoint DialogPlacement::beside(const QRect& frame, const QRect& inner, const QSize& dialog, const QSize& desktop,
                               int side)
{
    const int mx = frame.x(), my = frame.y();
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
    static const int order[4][4] = {{0, 1, 2, 3}, {1, 0, 3, 2}, {2, 3, 0, 1}, {3, 2, 1, 0}};
    for (int s : order[side]) {
        const QPoint at = beside(frame, inner, dialog, desktop, s);
        const QRect r = framed(at, dialog.height());
        if (!r.intersects(frame) && screen.contains(r))
            return {at, dialog.height(), s};
    }
    // No side has room: above or below, the height there is what it gets.
    int height = dialog.height();
    if (side == 2)
        height = frame.y() - 2 * by;
    else if (side == 3)
        height = desktop.height() - (frame.y() + frame.height()) - 2 * by;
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
