#include "app/openfailure.h"
#include "imagefile/imagefile.h"
#include "render/rendercaps.h"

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

QString couldNotReadTogether(const QStringList& names, const ImageFile* file)
{
    if (names.size() > 1 && file != nullptr && file->io != nullptr && file->attributes().fileType == UNKNOWN) {
        const QStringList reasons = reasonsOf(file);
        if (!reasons.isEmpty()) {
            const QString text = reasons.join(QLatin1Char('\n'));
            QStringList shown;
            for (const QString& name : names)
                shown << shownName(name);
            // Reasons that name no file (a reader's own terms) get the files
            // named before them.
            for (const QString& name : shown)
                if (text.contains(name))
                    return text;
            return QStringLiteral("Could not read %1 together:\n").arg(shown.join(QStringLiteral(", "))) + text;
        }
    }
    return couldNotRead(names.value(0), file);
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
    if (info.isFile() && info.isReadable() && info.size() > 0) {
        // A reader that took the file and then refused it says why.
        if (probe != nullptr && probe->io != nullptr)
            return couldNotRead(name, probe);
        if (unrecognisedFile)
            *unrecognisedFile = true;
    }
    // Missing, a folder, unreadable, empty, or of no format a reader takes.
    return ImageFile::whyUnrecognised(name);
}

QString tooDeepForCard(const QString& name, int bitDepth, int renderMode)
{
    if (bitDepth <= 8 || renderMode != RenderPalettedTextures)
        return QString();
    return name + QStringLiteral(" is a ") + QString::number(bitDepth) +
           QStringLiteral("-bit stack.\n  Greater than 8-bit images are not supported on your video card.  "
                          "Please convert the stack.");
}

} // namespace openfailure
