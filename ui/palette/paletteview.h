#pragma once
// The window of palette entries the editor shows (first entry and width),
// with the zoom rules and the bottom-axis transform of the Axes group.
// No widgets: the editor keeps one and shows what it says.

#include "ui/palette/depthscale.h"

#include <QVector>
#include <QtGlobal>

#include <vector>

class PaletteView
{
public:
    // The narrowest window the zoom gives.
    static constexpr unsigned MinWidth = 16;

    unsigned start = 0;
    unsigned width = 256;

    unsigned last() const { return start + width - 1; }

    // Keeps the window inside a palette of `entries` entries.
    void fit(unsigned entries);
    // Halves the width (not below MinWidth); the left end stays.
    void zoomIn();
    // Doubles the width (not above entries), moving the start back when
    // the window would run past the palette.
    void zoomOut(unsigned entries);
    bool canZoomIn() const { return width > MinWidth; }
    bool canZoomOut(unsigned entries) const { return width < entries; }

    // Fits the window to the part of a channel's histogram that holds the
    // given shares of its counts: fromMin percent counted up from the lowest
    // occupied value, fromMax percent counted down from the highest. The
    // walk runs in stack values; the result is brought to palette entries
    // with scale and kept inside the palette, at least MinWidth wide. False,
    // and nothing changed, when the histogram holds no counts in lo..hi.
    bool fitToHistogram(const QVector<quint64>& histogram, int lo, int hi, int fromMin,
                        int fromMax, const DepthScale& scale, unsigned entries);

    // Bottom-axis position of each of `entries` entries: i + offset on the
    // linear preset, else floor(L * scale * ((i + offset) / L) ^ power) with
    // L = entries - 1. A negative base under a fractional power sits at 0.
    static void axisPositions(std::vector<double>& positions, unsigned entries, bool linear,
                              double scale, double power, double offset);
    // The entry at bottom-axis position x, inverting the transform above;
    // -1 when the power has no real result (x below 0, fractional power).
    static int entryAtPosition(int x, unsigned entries, double scale, double power, double offset);
};
