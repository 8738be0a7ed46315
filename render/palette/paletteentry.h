#pragma once

#include <QtGlobal>

// One entry as palette files and sessions store it.
struct PaletteEntry
{
    PaletteEntry(quint16 r = 0, quint16 g = 0, quint16 b = 0, quint16 a = 0)
        : r(r), g(g), b(b), a(a) {}
    quint16 r, g, b, a;
};
