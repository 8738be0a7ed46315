/*
 * Builds the sentences that say why image files did not open, from their names and the messages an
 * ImageFile holds. Whether its io is null decides the source: with a reader, reasonsOf() supplies
 * the messages without blanks and repeats; without one, the reason comes from the file's shown
 * messages or ImageFile::whyUnrecognised(). For several files, namedInReasons() finds the one to
 * name by searching the messages for each. Nothing is kept between calls.
 */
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
    // An UNKNOWN file type with a reader present is taken as a refusal of the set as a whole; any
    // other failure is put on one file below.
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
    // A file read with others that fails in its samples is the one named.
    return couldNotRead(namedInReasons(names, file), file);
}

QString namedInReasons(const QStringList& names, const ImageFile* file)
{
    const QString text = reasonsOf(file).join(QLatin1Char('\n'));
    // Position of the earliest name found, -1 for none. With a.tif and b.tif and the text "b.tif
    // differs from a.tif", a.tif is found at 19 and b.tif at 0, so b.tif is returned though it is
    // listed second.
    int earliest = -1;
    QString named;
    for (const QString& name : names) {
        const QString shown = shownName(name);
        // The whole name, not the end of a longer one (t1.tif in at1.tif).
        for (int at = text.indexOf(shown); at >= 0; at = text.indexOf(shown, at + 1)) {
            // In at1.tif the match for t1.tif follows a letter and is passed over, and the search
            // goes on one character later; a space, slash or quote before the name lets it count.
            const bool starts = at == 0 || !(text[at - 1].isLetterOrNumber() || text[at - 1] == QLatin1Char('_')
                                             || text[at - 1] == QLatin1Char('-') || text[at - 1] == QLatin1Char('.'));
            if (starts && (earliest < 0 || at < earliest)) {
                earliest = at;
                named = name;
            }
            if (starts)
                break;
        }
    }
    return earliest >= 0 ? named : names.value(0);
}

QString unreadMember(const QStringList& names, const ImageFile* file)
{
    if (file == nullptr || file->io == nullptr) {
        // No reader took it: the library's reason names the file (missing,
        // a folder, empty, or of no format a reader takes).
        QStringList said = file != nullptr ? file->shownMessages() : QStringList();
        said.removeAll(QString());
        return said.isEmpty() ? ImageFile::whyUnrecognised(names.value(0)) : said.join(QStringLiteral("; "));
    }
    const QString name = shownName(namedInReasons(names, file));
    const QString text = reasonsOf(file).join(QStringLiteral("; "));
    if (text.isEmpty())
        return name + QStringLiteral(" could not be read");
    // Reasons that already open with the name, as in "t03.tif is empty", are not given it twice.
    // The space or colon keeps t03.tif from matching t03.tiff.
    if (text.startsWith(name + QLatin1Char(' ')) || text.startsWith(name + QLatin1Char(':')))
        return text;
    return name + QStringLiteral(": ") + text;
}


bool memberOf(const QString& name, const QStringList& set)
{
    const auto kind = [](const QString& file) {
        const QString suffix = QFileInfo(file).suffix().toLower();
        return suffix == QLatin1String("tiff") ? QStringLiteral("tif") : suffix;
    };
    const QString mine = kind(name);
    // A name without an extension belongs to no set, even one whose members have none either.
    if (mine.isEmpty())
        return false;
    for (const QString& member : set)
        if (kind(member) == mine)
            return true;
    return false;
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
        // Reached for a readable file with content that no reader took, and also when no probe was
        // given.
        if (unrecognisedFile)
            *unrecognisedFile = true;
    }
    // Missing, a folder, unreadable, empty, or of no format a reader takes.
    return ImageFile::whyUnrecognised(name);
}

QString tooDeepForCard(const QString& name, int bitDepth, int renderMode)
{
    // A 16-bit stack is refused only in the paletted mode; 8 bits or fewer pass in every mode.
    if (bitDepth <= 8 || renderMode != RenderPalettedTextures)
        return QString();
    return name + QStringLiteral(" is a ") + QString::number(bitDepth) +
           QStringLiteral("-bit stack.\n  Greater than 8-bit images are not supported on your video card.  "
                          "Please convert the stack.");
}

} // namespace openfailure
