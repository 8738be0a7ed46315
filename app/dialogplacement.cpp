#include "app/dialogplacement.h"

#include <QGuiApplication>
#include <QLayout>
#include <QScreen>
#include <QWidget>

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
