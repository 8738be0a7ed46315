#include "ui/palette/palettefilerules.h"

#include "render/palette/palette.h"
#include "render/palette/palettefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QUrl>

#include <atomic>
#include <cstdio>

const QString PaletteFileRules::LoadFilter = QStringLiteral(
    "Gelk Palette (*.map);;Amira Palette (*.col);; Andor IQ LUT (*.lut);; Metamorph LUT (*.lut)");
const QString PaletteFileRules::SaveFilter =
    QStringLiteral("Gelk Palette (*.map);;Amira (*.col);; Andor IQ (*.lut)");

QString PaletteFileRules::withFilterEnding(const QString& name, const QString& filter)
{
    static const struct
    {
        const char* filter;
        const char* ending;
    } rules[] = {{"Gelk Palette", ".map"}, {"Amira", ".col"}, {"Andor", ".lut"}};
    for (const auto& r : rules) {
        if (!filter.contains(QLatin1String(r.filter)))
            continue;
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
    if (!ok || d < Palette::MinDepth || d > Palette::MaxDepth)
        return false;
    depth = d;
    return true;
}

bool PaletteFileRules::saveReplacing(const Palette& palette, const QString& path)
{
    m_error.clear();
    const QFileInfo target(path);
    const QString folder = target.absolutePath();
    if (!QFileInfo(folder).isDir()) {
        m_error = QStringLiteral("The folder %1 does not exist.").arg(folder);
        return false;
    }
    // A free name in the same folder, with the same ending so the writer
    // picks the same format.
    const QString suffix = target.fileName().contains(QLatin1Char('.'))
                               ? target.fileName().mid(target.fileName().lastIndexOf(QLatin1Char('.')))
                               : QString();
    // The writer makes the file only when no file has its name, so a name
    // taken meanwhile is never written into: try the next one.
    static std::atomic<unsigned> serial{0};
    const QString stem = folder + QStringLiteral("/.") + target.completeBaseName() + QLatin1Char('.')
                         + QString::number(QCoreApplication::applicationPid()) + QLatin1Char('-');
    QString temporary;
    for (int attempt = 0; attempt < 100 && temporary.isEmpty(); ++attempt) {
        const QString name = stem + QString::number(serial++) + suffix;
        if (!QFileInfo::exists(name) && !QFileInfo(name).isSymLink())
            temporary = name;
    }
    if (temporary.isEmpty()) {
        m_error = QStringLiteral("No free name for a new file in %1.").arg(folder);
        return false;
    }
    PaletteFile file(temporary);
    if (!file.save(palette)) { // the writer removes what it began itself
        m_error = file.errorString().isEmpty() ? QStringLiteral("Could not write %1.").arg(temporary)
                                               : file.errorString();
        return false;
    }
    if (std::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        QFile::remove(temporary);
        m_error = QStringLiteral("Could not replace %1.").arg(target.absoluteFilePath());
        return false;
    }
    return true;
}
