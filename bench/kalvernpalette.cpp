/*
 * Builds colour tables of 2^depth entries and works out hue, saturation and value for each one.
 * Both constructors size the seven arrays through allocate first, because the ramp and the HSV
 * step take their length and range from the depth set there. Colours are filled in next, and
 * deriveHsv reads them last.
 */
#include "bench/kalvernpalette.h"

#include <QColor>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace {
int untitledCount = 0;

int bitCount(quint64 v)
{
    int n = 0;
    for (; v; v &= v - 1)
        ++n;
    return n;
}
} // namespace

KalvernPalette::KalvernPalette(QString name_, int depth_)
    : name(std::move(name_))
{
    if (name.isEmpty())
        name = QStringLiteral("untitled%1").arg(untitledCount++);
    allocate(depth_);
    makeGreyRamp();
}

KalvernPalette::KalvernPalette(const std::vector<KalvernPaletteEntry>& entries, int components,
                               QString name_)
    : name(std::move(name_))
{
    int d = 0;
    // Finds the smallest depth that holds the entries: 256 give 8, 300 give 9 and thus a table of
    // 512. The search ends at kMaxDepth, and entries beyond 65536 are not copied.
    while (d < kMaxDepth && (quint64(1) << d) < entries.size())
        ++d;
    std::cout << "Palette: " << name.toStdString() << " is " << d << " bit." << bitCount(entries.size())
              << std::endl;
    allocate(d);
    if (components < 4) {
        makeGreyRamp();
        return;
    }
    // Entries beyond the file's count (a count that is no power of two) stay black.
    const int n = std::min<qint64>(qint64(entries.size()), size());
    for (int i = 0; i < n; ++i) {
        red[i] = entries[size_t(i)].r;
        green[i] = entries[size_t(i)].g;
        blue[i] = entries[size_t(i)].b;
        alpha[i] = entries[size_t(i)].a;
    }
    for (int i = 0; i < size(); ++i)
        deriveHsv(i);
}

void KalvernPalette::allocate(int d)
{
    // Below 8 bits the ramp's step (entries / 256) would be 0.
    depth = std::clamp(d, 8, kMaxDepth);
    const int n = 1 << depth;
    for (QVector<double>* v : {&red, &green, &blue, &alpha, &hue, &saturation, &value})
        v->fill(0.0, n);
}

void KalvernPalette::makeGreyRamp()
{
    const int n = size();
    const int step = n / 256;
    for (int i = 0; i < n; ++i) {
        // Integer division makes steps: at depth 10 the step is 4, so entries 4 to 7 are all 1 and
        // entry 1023 is 255.
        const double grey = i / step;
        red[i] = green[i] = blue[i] = alpha[i] = grey;
        deriveHsv(i);
    }
}

void KalvernPalette::deriveHsv(int i)
{
    const double m = double((1 << depth) - 1);
    auto level = [m](double c) { return int(std::clamp(std::floor(c), 0.0, m)); };
    // QColor holds 8-bit components: larger values are seen as full intensity.
    auto byte = [&](double c) { return std::min(level(c), 255); };
    const QColor c(byte(red[i]), byte(green[i]), byte(blue[i]));
    int h = 0, s = 0, v = 0;
    c.getHsv(&h, &s, &v);
    // Hue is stretched from degrees to the table's range, while saturation and value stay in
    // 0..255: at depth 8 a hue of 120 becomes 85.
    hue[i] = std::floor(h * m / 360.0 + 0.5);
    saturation[i] = s;
    value[i] = v;
}
