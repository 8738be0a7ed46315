#include "ui/main/rawlayout.h"

#include <QFileInfo>

QString RawLayout::refusal(const QString& fileName, bool exists, qint64 fileSize) const
{
    // A Filename field left empty (or blank) names no file to look for.
    if (fileName.trimmed().isEmpty())
        return QStringLiteral("No filename specified.");
    if (!exists) {
        // The name without its folder; a name that ends in a folder
        // separator has none, and is given as it was typed.
        const QString bare = QFileInfo(fileName).fileName();
        return QStringLiteral("Could not find ") + (bare.isEmpty() ? fileName : bare);
    }
    if (offset > fileSize)
        return QStringLiteral("The offset is greater than the size of the file.");
    if (totalBytes() > fileSize)
        return QStringLiteral("Given dimensions are greater than the size of the file.");
    if (offset + first * sliceBytes() > fileSize)
        return QStringLiteral("First layer position beyond the end of the file.");
    if (offset + last * sliceBytes() > fileSize)
        return QStringLiteral("Last layer position beyond the end of the file.");
    if (step == 0)
        return QStringLiteral("Step size must be at least 1.");
    return QString();
}
