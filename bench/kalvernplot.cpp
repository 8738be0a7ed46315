/*
 * Gives each inserted curve a number, so that callers can keep keys instead of pointers. The key
 * travels inside the curve object: insertCurve stamps the next one, curve searches the attached
 * items for it, and a legend click is traced back to its curve and sent out as that key.
 */
#include "bench/kalvernplot.h"

#include <qwt_legend.h>
#include <qwt_legend_data.h>
#include <qwt_plot_canvas.h>

namespace {
class KeyedCurve : public QwtPlotCurve
{
public:
    KeyedCurve(const QwtText& title, long k)
        : QwtPlotCurve(title), key(k)
    {
    }
    long key;
};
} // namespace

QwtText nameText(const QString& name)
{
    return QwtText(name, QwtText::PlainText);
}

KalvernPlot::KalvernPlot(QWidget* parent)
    : QwtPlot(parent)
{
    setCanvasBackground(Qt::black);
    m_legend = new QwtLegend;
    // Legend entries are read-only by default and would report no clicks.
    m_legend->setDefaultItemMode(QwtLegendData::Clickable);
    insertLegend(m_legend, QwtPlot::BottomLegend);
    connect(m_legend, &QwtLegend::clicked, this, &KalvernPlot::legendItemClicked);
}

long KalvernPlot::insertCurve(const QString& name)
{
    auto* c = new KeyedCurve(nameText(name), m_nextKey++);
    c->setXAxis(QwtPlot::xBottom);
    c->setYAxis(QwtPlot::yLeft);
    c->attach(this);
    return c->key;
}

QwtPlotCurve* KalvernPlot::curve(long key) const
{
    for (QwtPlotItem* item : itemList(QwtPlotItem::Rtti_PlotCurve)) {
        auto* c = dynamic_cast<KeyedCurve*>(item);
        if (c && c->key == key)
            return c;
    }
    return nullptr;
}

void KalvernPlot::removeCurves()
{
    // The curves are deleted here, so pointers got from curve must not be used afterwards.
    detachItems(QwtPlotItem::Rtti_PlotCurve, true);
}

void KalvernPlot::legendItemClicked(const QVariant& itemInfo, int)
{
    if (auto* c = dynamic_cast<KeyedCurve*>(infoToItem(itemInfo)))
        emit legendClicked(c->key);
}
