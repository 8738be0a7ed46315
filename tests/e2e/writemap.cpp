// Writes a palette file with the program's own palette writer: a ramp from
// black to the given colour.  writemap <file.map> <red> <green> <blue>
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"

#include <QColor>
#include <QCoreApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <file.map> <red> <green> <blue>\n", argv[0]);
        return 2;
    }
    Palette palette(QColor(atoi(argv[2]), atoi(argv[3]), atoi(argv[4])), 8);
    PaletteFile file(QString::fromLocal8Bit(argv[1]));
    return file.save(palette) ? 0 : 1;
}
