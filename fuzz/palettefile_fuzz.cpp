// The palette file reader on any bytes. The first byte picks the name the
// bytes are read under (own format, AmiraMesh colormap, Andor IQ or
// MetaMorph table: the reader goes by name and size); the rest is the file.
// The own-format lines of a session palette are read from the same bytes.
#include "fuzz/fuzzsupport.h"
#include "render/palette/palettefile.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    static const char* const names[] = {"p.map", "p.col", "p.lut", "p.MAP"};
    const QString path = fuzzsupport::writeInput(QString::fromLatin1(names[data[0] % 4]), data + 1, size - 1);
    PaletteFile file(path);
    if (file.load()) {
        const size_t n = file.entries.size();
        if (n != 256 && n != 4096)
            abort(); // a load that succeeds gives a whole table
    }
    PaletteFile::ownFormatEntries(QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(size - 1)));
    return 0;
}
