#include "app/openfailure.h"
#include "imagefile/imagefile.h"

#include <QFileInfo>
#include <QStringList>

namespace {

QString shownName(const QString& name)
{
    const QString file = QFileInfo(name).fileName();
    return file.isEmpty() ? name : file;
}

QStringList reasonsOf(const ImageFile* file)
{
    if (file == nullptr || file->io == nullptr)
        return QStringList();
    QStringList reasons = file->messages();
    reasons.removeAll(QString());
    reasons.removeDuplicates();
    return reasons;
}

} // namespace

namespace openfailure {

bool hasReasons(const ImageFile* file)
{
    return !reasonsOf(file).isEmpty();
}

QString couldNotRead(const QString& name, const ImageFile* file)
{
    QString text = QStringLiteral("Could not read %1").arg(shownName(name));
    const QStringList reasons = reasonsOf(file);
    if (!reasons.isEmpty())
        text += QStringLiteral(":\n") + reasons.join(QLatin1Char('\n'));
    return text;
}

QString unrecognised(const QString& name)
{
    return shownName(name) + QStringLiteral(" does not appear to be any image file format recognized by Gelk.");
}

QString whyNotOpened(const QString& name, const ImageFile* probe, bool* unrecognisedFile)
{
    if (unrecognisedFile)
        *unrecognisedFile = false;
    const QFileInfo info(name);
    const QString shown = shownName(name);
    if (!info.exists())
        return QStringLiteral("Cannot find %1").arg(name);
    if (info.isDir())
        return QStringLiteral("%1 is a folder, not a stack file").arg(shown);
    if (!info.isReadable())
        return QStringLiteral("%1 cannot be read").arg(shown);
    if (info.size() == 0)
        return QStringLiteral("%1 is empty").arg(shown);
    // A reader that took the file and then refused it says why.
    if (probe != nullptr && probe->io != nullptr)
        return couldNotRead(name, probe);
    if (unrecognisedFile)
        *unrecognisedFile = true;
    return unrecognised(name);
}

} // namespace openfailure
