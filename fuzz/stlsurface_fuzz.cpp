// The surface (STL) reader on any bytes, binary and ASCII alike: the
// reading step only, which makes no GL call.
#include "fuzz/fuzzsupport.h"
#include "render/scene/segmentationsurface.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString path = fuzzsupport::writeInput(QStringLiteral("s.stl"), data, size);
    SegmentationSurface surface;
    const bool ok = surface.read(path);
    if (!ok && surface.errorString().isEmpty())
        abort(); // a failure always says why
    // No more facets than the file could hold (50 bytes each at the least).
    if (surface.triangles.size() > size / 50 + 1)
        abort();
    return 0;
}
