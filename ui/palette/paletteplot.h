#pragma once
// The editor's plot: a QwtPlot without axis scales, grid or rubber band that
// reports mouse presses, moves and releases on its canvas (positions in
// canvas pixels, as invTransform takes them).

#include <qwt_plot.h>

class QMouseEvent;

class PalettePlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit PalettePlot(QWidget* parent = nullptr, const char* name = nullptr);

signals:
    void plotMousePressed(const QMouseEvent& event);
    void plotMouseMoved(const QMouseEvent& event);
    void plotMouseReleased(const QMouseEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
