/*
 * Builds relative paths by comparing folder paths as text, part by part. The QDir and QFileInfo
 * forms convert to native separators first, so both sides split alike.
 */
#include "imagefile/sessionpaths.h"

#include <QStringList>

QString pathRootOf(const QString& absolutePath, QChar separator)
{
    const int at = absolutePath.indexOf(separator);
    return at < 0 ? absolutePath : absolutePath.left(at);
}

QString relativeDirPathOf(const QString& target, const QString& base, QChar separator)
{
    // No chain of ".." leads from one root to another, so the target stays absolute.
    if (pathRootOf(target, separator) != pathRootOf(base, separator))
        return target + separator;
    if (target == base)
        return QString();
    const QStringList t = target.split(separator, Qt::SkipEmptyParts);
    const QStringList b = base.split(separator, Qt::SkipEmptyParts);
    int common = 0;
    // From /a/d to /a/b/c one part is shared: one ".." leaves d, then b and c follow, giving
    // "../b/c/".
    while (common < t.size() && common < b.size() && t.at(common) == b.at(common))
        ++common;
    QString path;
    for (int i = common; i < b.size(); ++i)
        path += QStringLiteral("..") + separator;
    for (int i = common; i < t.size(); ++i)
        path += t.at(i) + separator;
    return path;
}

QString pathRoot(const QDir& folder)
{
    return pathRootOf(QDir::toNativeSeparators(folder.absolutePath()), QDir::separator());
}

QString relativeDirPath(const QDir& target, const QDir& base)
{
    return relativeDirPathOf(QDir::toNativeSeparators(target.absolutePath()),
                             QDir::toNativeSeparators(base.absolutePath()), QDir::separator());
}

QString relativeFilePath(const QFileInfo& file, const QDir& folder)
{
    // The folder part is empty or ends in a separator, so the name can follow directly.
    return relativeDirPath(QDir(file.absolutePath()), folder) + file.fileName();
}
