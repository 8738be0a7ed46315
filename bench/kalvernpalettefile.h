#pragma once
// Reads one palette file for Kalvern: its own four-integer text format,
// AmiraMesh ASCII colour maps (.col) and MetaMorph binary tables (.lut).
#include "bench/kalvernpalette.h"

#include <QString>
#include <QStringList>

#include <vector>

class KalvernPalette;

class KalvernPaletteFile
{
public:
    explicit KalvernPaletteFile(QString fileName);

    // Reads the file; true when it gave exactly one full table of 256 entries.
    bool load();
    // A new palette from the entries, named after the file without its folder.
    KalvernPalette* makePalette() const;

    QString fileName;
    QStringList comments;
    std::vector<KalvernPaletteEntry> entries;

    // Palette files beyond this size are refused unread.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
    // A MetaMorph table: 128-byte header, then 256 red, 256 green, 256 blue bytes.
    static constexpr qint64 kMetaMorphHeader = 128;
    static constexpr qint64 kMetaMorphTableBytes = 3 * 256;
    // A ".lut" below this size is taken as MetaMorph binary.
    static constexpr qint64 kMetaMorphMaxFileSize = 1024;

private:
    bool loadText();
    bool loadMetaMorph();
    bool loadAmiraMesh();
    bool reportCount();
};
