/*
 * Computes which palette entries are visible and where they lie on the bottom axis. The zoom
 * methods change start and width so that the window ends inside the palette, while the two axis
 * functions are static and keep no state.
 */
#include "ui/palette/paletteview.h"

#include <algorithm>
#include <cmath>

void PaletteView::fit(unsigned entries)
{
    // Width goes first: once it is at most entries, the unsigned subtraction below cannot wrap.
    width = std::min(width, entries);
    start = std::min(start, entries - width);
}

void PaletteView::zoomIn()
{
    if (width > MinWidth)
        width = std::max(width / 2, MinWidth);
}

void PaletteView::zoomOut(unsigned entries)
{
    if (width < entries)
        width = std::min(width * 2, entries);
    if (start + width > entries)
        start = entries - width;
}

bool PaletteView::fitToHistogram(const QVector<quint64>& histogram, int lo, int hi, int fromMin,
                                 int fromMax, const DepthScale& scale, unsigned entries)
{
    if (histogram.isEmpty() || entries == 0)
        return false;
    // Bounds the statistics to the histogram, and hi to at least lo, before they are used as
    // indices.
    lo = std::clamp(lo, 0, histogram.size() - 1);
    hi = std::clamp(hi, lo, histogram.size() - 1);
    quint64 total = 0;
    for (int v = lo; v <= hi; ++v)
        total += histogram[v];
    if (total == 0)
        return false;
    const auto share = [total](quint64 passed) { return 100.0 * double(passed) / double(total); };

    // The end: where fromMin percent of the counts, from the lowest value up, are passed.
    int e = lo;
    quint64 passed = 0;
    while (e < hi && share(passed) < fromMin)
        passed += histogram[e++];
    // The start: where fromMax percent, from the highest value down, are passed.
    int s = hi;
    passed = 0;
    while (s > lo && share(passed) < fromMax)
        passed += histogram[s--];
    // Small shares make the two walks stop before they meet, leaving the start beyond the end; the
    // window then shrinks to the value s.
    if (s > e)
        e = s;

    // In palette entries, inside the palette.
    const double first = std::max(0.0, scale.fromStack(s));
    const double span = scale.fromStack(double(e) - s + 1);
    // A palette shorter than MinWidth lowers the limit, as clamp needs its lower bound not to
    // exceed the upper.
    const unsigned minWidth = std::min(MinWidth, entries);
    width = unsigned(std::clamp(span, double(minWidth), double(entries)));
    // Widening to the minimum could push the window past the last entry, so the start moves back.
    start = unsigned(std::min(first, double(entries - width)));
    return true;
}

void PaletteView::axisPositions(std::vector<double>& positions, unsigned entries, bool linear,
                                double scale, double power, double offset)
{
    positions.resize(entries);
    // A single entry would otherwise divide by zero. With 256 entries, power 2, scale 1 and no
    // offset, entry 128 lands at floor(64.25) = 64.
    const double top = entries > 1 ? double(entries - 1) : 1.0;
    for (unsigned i = 0; i < entries; ++i) {
        if (linear) {
            positions[i] = i + offset;
            continue;
        }
        const double base = (i + offset) / top;
        const double p = std::pow(base, power);
        positions[i] = std::isfinite(p) ? std::floor(top * scale * p) : 0.0;
    }
}

int PaletteView::entryAtPosition(int x, unsigned entries, double scale, double power, double offset)
{
    const double top = entries > 1 ? double(entries - 1) : 1.0;
    const double p = std::pow(x / (top * scale), 1.0 / power);
    if (!std::isfinite(p))
        return -1;
    const double index = std::floor(p * top - offset);
    // The clamp only keeps the conversion to int in range. The result can lie outside the palette,
    // so the caller has to bound it.
    return int(std::clamp(index, -1.0e9, 1.0e9));
}
