#pragma once
// Kalvern's own colour tables: red, green, blue and alpha per sample value,
// made as a grey ramp or from the entries of a palette file, with the hue,
// saturation and value of every entry.
#include "bench/kalvernpaletteentry.h"

#include <QString>
#include <QVector>
#include <QtGlobal>

#include <vector>

class KalvernPalette
{
public:
    // A grey ramp of 2^depth entries spanning 0..255. An empty name becomes
    // "untitled" and a running number. Depths below 8 are made as 8.
    KalvernPalette(QString name, int depth);
    // The table from file entries (components >= 4), or a grey ramp of the
    // entries' depth when fewer components are given.
    KalvernPalette(const std::vector<KalvernPaletteEntry>& entries, int components, QString name);

    QString name;
    int depth = 8;
    QVector<double> red, green, blue, alpha;
    QVector<double> hue, saturation, value;

    int size() const { return red.size(); }
    // Colour components at index; an index outside the table reads entry 0.
    double redAt(qint64 index) const { return red[clampIndex(index)]; }
    double greenAt(qint64 index) const { return green[clampIndex(index)]; }
    double blueAt(qint64 index) const { return blue[clampIndex(index)]; }

    // Largest depth a palette is made with (a 16-bit sample range).
    static constexpr int kMaxDepth = 16;

private:
    int clampIndex(qint64 index) const { return index >= 0 && index < red.size() ? int(index) : 0; }
    void allocate(int depth);
    void makeGreyRamp();
    void deriveHsv(int index);
};
