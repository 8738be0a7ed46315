// The session file reader on any bytes: the document and its sections, each
// dialog's place, the palette indices of each stack and the load request
// each stack makes, and the own-format lines of each palette.
#include "app/sessionfile.h"
#include "fuzz/fuzzsupport.h"
#include "render/palette/palettefile.h"
#include "threads/loadrequest.h"

#include <QSize>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    SessionFile session;
    if (!session.parse(QByteArray(reinterpret_cast<const char*>(data), int(size))))
        return 0;
    for (const QDomElement& e : SessionFile::elements(session.dialogSection(), QStringLiteral("dialog"))) {
        SessionFile::dialogPosition(e, QSize(1280, 1024));
        SessionFile::shown(e);
    }
    const std::vector<QDomElement> palettes = SessionFile::elements(session.paletteSection(), QStringLiteral("palette"));
    for (const QDomElement& e : palettes)
        PaletteFile::ownFormatEntries(e.text());
    std::vector<int> newIndex(palettes.size());
    for (size_t k = 0; k < newIndex.size(); ++k)
        newIndex[k] = k % 2 ? int(k) : -1;
    for (QDomElement stack : SessionFile::elements(session.stackSection(), QStringLiteral("stack"))) {
        SessionFile::mapPaletteIndices(stack, newIndex);
        LoadRequest request;
        QString why;
        request.readSessionStack(stack, nullptr, &why);
    }
    return 0;
}
