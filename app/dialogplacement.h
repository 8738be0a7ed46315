#pragma once
// Where a dialog goes beside the main window, and where a stored dialog
// position is pulled back onto the desktop. Plain arithmetic, so that the
// desktop edges can be tried without a window manager.

#include <QPoint>
#include <QRect>
#include <QSize>

class DialogPlacement
{
public:
    // side 0 left of the main window, 1 right, 2 above, 3 below; any other
    // side keeps the main window's corner. frame is the main window's frame
    // geometry, inner its geometry without frame, dialog the dialog's size
    // without frame, desktop the desktop's size.
    static QPoint beside(const QRect& frame, const QRect& inner, const QSize& dialog, const QSize& desktop, int side);
    // As beside, but a dialog that would cover the window there (it does not
    // fit between the window and the desktop's edge) goes to the opposite
    // side, else below, above, right or left, whichever is free first. When
    // no side is free it goes where it covers least of the window and none
    // of keepClear (global coordinates: the window's title and menu bar, or
    // the row of a dialog that must stay usable), moved down below keepClear
    // where that helps; failing that, beside it on its own side.
    static QPoint besideUncovered(const QRect& frame, const QRect& inner, const QSize& dialog, const QSize& desktop,
                                  int side, const QRect& keepClear);
    // Where a dialog goes beside the main window without covering it: the
    // side asked for when the dialog has room there, else the opposite side,
    // else one of the other two. With room on no side it stays on the side
    // asked for and `height` is the height it has room for there (above or
    // below; a dialog that can, shortens itself to it); otherwise `height` is
    // the dialog's own.
    struct Spot {
        QPoint at;
        int height = 0;
        int side = -1;
    };
    static Spot besideWithRoom(const QRect& frame, const QRect& inner, const QSize& dialog, const QSize& desktop,
                               int side);
    // A stored position kept on the desktop (no frame terms).
    static QPoint clamped(const QPoint& position, const QSize& dialog, const QSize& desktop);
    // The main window's start position for a desktop of that size: centred,
    // or centred on the left half of a desktop of two screens side by side.
    static QPoint mainWindow(const QSize& desktop);

    // The whole desktop the windows may use: every screen together (the
    // virtual desktop), so that two screens side by side count as one wide
    // desktop. 1280 x 1024 when there is no screen at all.
    static QSize desktopSize();
    // The size a dialog has once shown: a dialog that was never shown or
    // resized takes the size its layout gives it first, as showing would.
    static QSize laidOutSize(class QWidget* dialog);
};
