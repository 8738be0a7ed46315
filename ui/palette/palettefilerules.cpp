/*
 * Holds file-name and text rules for palettes that need no window, and leaves reading and writing
 * to PaletteFile. The static functions keep no state; only saveReplacing stores something, the
 * error text of its latest run.
 */
#include "ui/palette/palettefilerules.h"

#include "render/palette/palette.h"
#include "render/palette/palettefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <cstdio>

const QString PaletteFileRules::LoadFilter = QStringLiteral(
    "Gelk Palette (*.map);;Amira Palette (*.col);; Andor IQ LUT (*.lut);; Metamorph LUT (*.lut)");
const QString PaletteFileRules::SaveFilter =
    QStringLiteral("Gelk Palette (*.map);;Amira (*.col);; Andor IQ (*.lut)");

// The first rule whose text occurs in the filter decides. The test for the additional ending is
// case-sensitive and the main one is not: under the Gelk filter a.col and a.MAP stay as they are,
// but a.COL becomes a.COL.map. A filter that matches no rule leaves the name alone.
QString PaletteFileRules::withFilterEnding(const QString& name, const QString& filter)
{
    static const struct
    {
        const char* filter;
        const char* ending;
        const char* alsoKept; // an ending the writer also knows (as it tells them apart)
    } rules[] = {{"Gelk Palette", ".map", ".col"}, {"Amira", ".col", nullptr}, {"Andor", ".lut", nullptr}};
    for (const auto& r : rules) {
        if (!filter.contains(QLatin1String(r.filter)))
            continue;
        if (r.alsoKept && name.endsWith(QLatin1String(r.alsoKept)))
            return name;
        if (!name.endsWith(QLatin1String(r.ending), Qt::CaseInsensitive))
            return name + QLatin1String(r.ending);
        return name;
    }
    return name;
}

QStringList PaletteFileRules::droppedPaths(const QString& text)
{
    QStringList paths;
    for (QString line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        QString path;
        if (line.startsWith(QLatin1String("file:"), Qt::CaseInsensitive)) {
            const QUrl url(line);
            if (!url.isValid() || !url.isLocalFile())
                continue;
            path = url.toLocalFile();
        } else if (line.contains(QLatin1String("://"))) {
            continue; // not a local file
        } else {
            // Plain paths are decoded as well, so my%20file.map becomes my file.map.
            path = QUrl::fromPercentEncoding(line.toUtf8());
        }
        if (!path.isEmpty())
            paths << QDir::toNativeSeparators(path);
    }
    return paths;
}

std::vector<PaletteEntry> PaletteFileRules::sessionEntries(const QString& text)
{
    return PaletteFile::ownFormatEntries(text);
}

bool PaletteFileRules::sessionDepth(const QString& attribute, int& depth)
{
    bool ok = false;
    const int d = attribute.trimmed().toInt(&ok);
    // depth is written only after the number has passed the range check, so the caller's value
    // survives bad input.
    if (!ok || d < Palette::MinDepth || d > Palette::MaxDepth)
        return false;
    depth = d;
    return true;
}

bool PaletteFileRules::saveReplacing(const Palette& palette, const QString& path)
{
    PaletteFile file(path);
    if (file.saveReplacing(palette)) {
        // Cleared on success so that errorString does not report an earlier failure.
        m_error.clear();
        return true;
    }
    m_error = file.errorString();
    return false;
}
