#pragma once
// The histogram plot: curves are inserted under a key, as the window keeps
// them, and a click on a legend entry reports that key.
#include <qwt_plot.h>
#include <qwt_plot_curve.h>
#include <qwt_text.h>

class QwtLegend;

// A file name as the plot shows it, in a curve's title and so in the legend
// and the printed plot: as it is on disk, a name holding "<b>", "<br>" or
// "&amp;" is no markup.
QwtText nameText(const QString& name);

class KalvernPlot : public QwtPlot
{
    Q_OBJECT
public:
    explicit KalvernPlot(QWidget* parent = nullptr);

    // A new curve on the bottom and left axes, titled with the file name
    // `name` (nameText); returns its key (never 0, never reused).
    long insertCurve(const QString& name);
    QwtPlotCurve* curve(long key) const;
    // Removes and deletes every curve.
    void removeCurves();
    QwtLegend* legendWidget() const { return m_legend; }

signals:
    void legendClicked(long key);

private slots:
    void legendItemClicked(const QVariant& itemInfo, int index);

private:
    QwtLegend* m_legend;
    long m_nextKey = 1;
};
