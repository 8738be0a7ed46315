#include "ui/main/rawlayout.h"

#include <QFileInfo>

QString RawLayout::refusal(const QString& fileName, bool exists, qint64 fileSize) const
{
    if (!exists)
        return QStringLiteral("Could not find ") + QFileInfo(fileName).fileName();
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
