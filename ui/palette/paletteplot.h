#pragma once
// The editor's plot: a QwtPlot without axis scales, grid or rubber band that
// reports mouse presses, moves and releases on its canvas (positions in
// canvas pixels, as invTransform takes them).

#include <qwt_plot.h>

#include <functional>

class QMouseEvent;

class PalettePlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit PalettePlot(QWidget* parent = nullptr, const char* name = nullptr);

    // Run before the curves draw, so their owner can check that the data
    // they point at still exists.
    std::function<void()> beforeDrawing;

signals:
    void plotMousePressed(const QMouseEvent& event);
    void plotMouseMoved(const QMouseEvent& event);
    void plotMouseReleased(const QMouseEvent& event);

protected:
    void drawItems(QPainter* painter, const QRectF& canvasRect, const QwtScaleMap maps[axisCnt]) const override;
    bool eventFilter(QObject* watched, QEvent* event) override;
};
