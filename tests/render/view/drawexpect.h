#pragma once
// What the drawing code should put on the screen, computed from samples and
// palettes: the texture coordinate a sample becomes, the colour a linearly
// filtered 1-D palette texture gives for it, and a comparison of a read
// pixel with such a colour.
#include "render/palette/palette.h"

#include <GL/gl.h>
#include <QString>
#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace drawexpect {

typedef std::array<double, 4> Rgba; // 0..255

// The colour a palette's 1-D texture gives at texture coordinate t: texel
// centres at (i + 0.5) / n, linear between them, clamped at the edges.
inline Rgba lookup(const Palette& palette, double t)
{
    const int n = palette.size();
    std::vector<unsigned char> table(size_t(n) * 4);
    palette.quantise(table.data());
    const double u = std::clamp(t, 0.0, 1.0) * n - 0.5;
    const int i0 = std::clamp(int(std::floor(u)), 0, n - 1);
    const int i1 = std::clamp(i0 + 1, 0, n - 1);
    const double f = std::clamp(u - std::floor(u), 0.0, 1.0) * (u < 0 ? 0.0 : 1.0);
    Rgba out;
    for (int c = 0; c < 4; ++c)
        out[size_t(c)] = (1 - f) * table[size_t(i0) * 4 + c] + f * table[size_t(i1) * 4 + c];
    return out;
}

// The texture coordinate of a sample value as the fragment program sees it
// before any stretching: bytes over 255, words over 65535.
inline double texel(int value, int bitDepth)
{
    return bitDepth <= 8 ? value / 255.0 : value / 65535.0;
}

// Reads one RGBA pixel of the framebuffer bound for reading.
inline Rgba readPixel(int x, int y)
{
    unsigned char p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {double(p[0]), double(p[1]), double(p[2]), double(p[3])};
}

inline QString show(const Rgba& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c[0]).arg(c[1]).arg(c[2]).arg(c[3]);
}

// Whether every channel (alpha only when withAlpha) is within tolerance.
inline bool near(const Rgba& got, const Rgba& want, double tolerance, bool withAlpha = true)
{
    for (int c = 0; c < (withAlpha ? 4 : 3); ++c)
        if (std::fabs(got[size_t(c)] - want[size_t(c)]) > tolerance)
            return false;
    return true;
}

// A palette of n entries whose colours change along the table in ways that
// catch a wrong index: red rises, green falls, blue zigzags; alpha as given.
inline Palette* ramps(int n, const QString& name, int alpha = 255)
{
    std::vector<PaletteEntry> entries(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        entries[size_t(i)] = PaletteEntry(quint16(i * 255 / (n - 1)), quint16(255 - i * 255 / (n - 1)),
                                          quint16(std::abs((i * 7) % 510 - 255)), quint16(alpha));
    return new Palette(entries, 4, name);
}

} // namespace drawexpect
