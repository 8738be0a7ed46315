/*
 * Keeps one colour per pixel column in a vector and paints the strip from that alone. Both
 * setPalette overloads clamp the requested entry range and compute columns through columnColour,
 * while fill sets one colour for the whole strip. A flag records which of the two was last done,
 * and a resize uses it to decide how to fit the columns to the new width.
 */
#include "ui/palette/palettebarwidget.h"

#include "render/palette/palette.h"

#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

const QColor PaletteBarWidget::DefaultColour(233, 236, 216);

PaletteBarWidget::PaletteBarWidget(QWidget* parent, const char* name)
    : QWidget(parent), colours(256, DefaultColour)
{
    if (name)
        setObjectName(QString::fromLatin1(name));
    setFixedHeight(15);
    setMinimumWidth(256);
    // The sizePolicy of this class hides the non-virtual one of QWidget, so layouts learn the
    // policy only through this call.
    QWidget::setSizePolicy(sizePolicy());
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
}

PaletteBarWidget::~PaletteBarWidget() = default;

QSizePolicy PaletteBarWidget::sizePolicy() const
{
    return QSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

// Corrects the range in place. With 256 entries, 10..-1 becomes 10..255, while 300..-1 fails
// because first lies beyond the last entry; an empty palette fails too.
bool PaletteBarWidget::clampRange(const Palette& palette, int& first, int& last) const
{
    const int top = palette.size() - 1;
    if (top < 0)
        return false;
    if (first < 0)
        first = 0;
    if (last < 0 || last > top)
        last = top;
    return first <= last;
}

// Spreads the range over the bar so that the first and last columns hit its ends exactly. For
// entries 0..2 on 5 columns, column 1 falls at 0.5 and mixes entries 0 and 1 equally, and column 4
// falls on entry 2.
QColor PaletteBarWidget::columnColour(const Palette& palette, int first, int last, int width, int c)
{
    const double span = last - first;
    const double p = width > 1 ? first + c * span / (width - 1) : first;
    const int i = std::clamp(int(std::floor(p)), first, last);
    const int j = std::min(i + 1, last);
    const double f = p - i;
    const auto blend = [&](const std::vector<double>& a) {
        const double v = std::floor((1.0 - f) * a[size_t(i)] + f * a[size_t(j)]);
        // NaN would pass through clamp and has no defined conversion to int, so non-finite results
        // become 0 first.
        return int(std::clamp(std::isfinite(v) ? v : 0.0, 0.0, 255.0));
    };
    return QColor(blend(palette.red), blend(palette.green), blend(palette.blue));
}

void PaletteBarWidget::setPalette(const Palette* palette, int first, int last)
{
    if (palette == nullptr || !clampRange(*palette, first, last))
        return;
    const int w = std::max(1, width());
    colours.resize(size_t(w));
    for (int c = 0; c < w; ++c)
        colours[size_t(c)] = columnColour(*palette, first, last, w, c);
    m_single = false;
    repaintNow();
}

void PaletteBarWidget::setPalette(const Palette* palette, int from, int to, int first, int last)
{
    if (palette == nullptr || !clampRange(*palette, first, last))
        return;
    const int w = std::max(1, width());
    if (colours.size() != size_t(w)) {
        // The bar changed width since its last fill: every column anew.
        setPalette(palette, first, last);
        return;
    }
    // At least 1, so a range of a single entry does not divide by zero.
    const double span = std::max(1, last - first);
    // On 256 columns over 0..255, entry 255 maps to 256 and is clamped to the last column, 255.
    const int c0 = std::clamp(int(std::floor(w * (from - first) / span)), 0, w - 1);
    const int c1 = std::clamp(int(std::floor(w * (to - first) / span)), 0, w - 1);
    for (int c = std::min(c0, c1); c <= std::max(c0, c1); ++c)
        colours[size_t(c)] = columnColour(*palette, first, last, w, c);
    repaintNow();
}

void PaletteBarWidget::fill(const QColor& colour)
{
    colours.assign(size_t(std::max(1, width())), colour);
    m_single = true;
    m_singleColour = colour;
    repaintNow();
}

void PaletteBarWidget::resetColours()
{
    fill(DefaultColour);
}

// A visible bar is redrawn at once rather than when the event loop next runs, so it keeps up with
// a drag.
void PaletteBarWidget::repaintNow()
{
    if (isVisible())
        repaint();
    else
        update();
}

void PaletteBarWidget::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    const size_t w = size_t(std::max(1, width()));
    if (colours.size() == w || colours.empty())
        return;
    if (m_single) {
        colours.assign(w, m_singleColour);
        return;
    }
    // Stretch the columns we have over the new width until the owner
    // refills the bar from its palette.
    std::vector<QColor> old = std::move(colours);
    colours.resize(w);
    // Going from 4 columns to 8, new column 5 takes old column 5 * 4 / 8 = 2.
    for (size_t c = 0; c < w; ++c)
        colours[c] = old[std::min(old.size() - 1, c * old.size() / w)];
}

void PaletteBarWidget::paintEvent(QPaintEvent*)
{
    QPixmap pixmap(size());
    pixmap.fill(DefaultColour);
    QPainter painter(&pixmap);
    for (size_t c = 0; c < colours.size(); ++c) {
        painter.setPen(colours[c]);
        painter.drawLine(int(c), 0, int(c), 14);
    }
    painter.end();
    QPainter(this).drawPixmap(0, 0, pixmap);
}
