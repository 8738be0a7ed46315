#pragma once
// One entry of a palette file as Kalvern reads it.
#include <QtGlobal>

struct KalvernPaletteEntry {
    quint16 r = 0;
    quint16 g = 0;
    quint16 b = 0;
    quint16 a = 0;
};
