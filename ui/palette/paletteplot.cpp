/*
 * Hides the axes and turns mouse events on the canvas into signals by filtering the canvas's
 * events. The hidden axes keep their scales, so curves are still mapped through them.
 */
#include "ui/palette/paletteplot.h"

#include <QMouseEvent>
#include <qwt_plot_canvas.h>
#include <qwt_plot_layout.h>

PalettePlot::PalettePlot(QWidget* parent, const char* name)
    : QwtPlot(parent)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    for (int axis = 0; axis < QwtPlot::axisCnt; ++axis)
        enableAxis(axis, false);
    plotLayout()->setCanvasMargin(0);
    canvas()->installEventFilter(this);
    // Without tracking, moves arrive only while a button is held, which is what dragging needs.
    canvas()->setMouseTracking(false);
}

bool PalettePlot::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == canvas()) {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            emit plotMousePressed(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseMove:
            emit plotMouseMoved(*static_cast<QMouseEvent*>(event));
            break;
        case QEvent::MouseButtonRelease:
            emit plotMouseReleased(*static_cast<QMouseEvent*>(event));
            break;
        default:
            break;
        }
    }
    // The events are reported, not consumed: the base class still receives them.
    return QwtPlot::eventFilter(watched, event);
}

void PalettePlot::drawItems(QPainter* painter, const QRectF& canvasRect, const QwtScaleMap maps[axisCnt]) const
{
    // Called from within the drawing itself, so it also covers repaints that nobody requested
    // through the form.
    if (beforeDrawing)
        beforeDrawing();
    QwtPlot::drawItems(painter, canvasRect, maps);
}
