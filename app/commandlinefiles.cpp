/*
 * Sorts the arguments once, in the constructor, into a session, palettes, numbers, stacks and
 * leftovers; the methods then work from these lists. How many numbers there are picks the form.
 * sliceRange and rawRequest go back to the argument list by fixed position, so a matching count
 * does not yet mean that the numbers stand where they must. refusals and unreadMembers walk the
 * leftovers and skip options, option values and the raw form's file.
 */
#include "app/commandlinefiles.h"
#include "app/openfailure.h"
#include "imagefile/imagefile.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <limits>

namespace {

// Writes value only on success. 4294967295 passes, 4294967296 does not.
bool isUnsignedNumber(const QString& text, unsigned* value)
{
    static const QRegularExpression digits(QStringLiteral("^[0-9]+$"));
    // The pattern comes first because toULongLong by itself would let a plus sign or leading
    // blanks through.
    if (!digits.match(text).hasMatch())
        return false;
    bool ok = false;
    const qulonglong v = text.toULongLong(&ok);
    if (!ok || v > std::numeric_limits<unsigned>::max())
        return false;
    *value = unsigned(v);
    return true;
}

// A positional number, in the range a size or slice may take.
bool positional(const QStringList& arguments, int index, int minimum, int* value)
{
    if (index >= arguments.size())
        return false;
    unsigned v = 0;
    // The upper limit is tested before the cast, so 3000000000 is refused and never turns into a
    // negative int.
    if (!isUnsignedNumber(arguments[index], &v) || v > unsigned(std::numeric_limits<int>::max())
        || int(v) < minimum)
        return false;
    *value = int(v);
    return true;
}

} // namespace

CommandLineFiles::CommandLineFiles(const QStringList& args, std::function<bool(const QString&)> recognised)
    : arguments(args)
{
    if (!recognised)
        recognised = [](const QString& name) { return ImageFile::detectFileType(name) != UNKNOWN; };
    // This pass runs before any file is tested, so a session wins over the arguments in front of
    // it too. With the numbers left empty, form() then gives Whole.
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a.endsWith(QLatin1String(".glk"), Qt::CaseInsensitive)) {
            session = a;
            maps.clear();
            stacks.clear();
            unknown.clear();
            numbers.clear();
            return;
        }
    }
    // The raw form names its file in argument 1, which no reader claims.
    int count = 0;
    // Counted ahead of the sort, because whether argument 1 may pass without being recognised
    // depends on the numbers behind it.
    for (int i = 1; i < arguments.size(); ++i) {
        unsigned v = 0;
        if (!arguments[i].endsWith(QLatin1String("map"), Qt::CaseInsensitive) && isUnsignedNumber(arguments[i], &v))
            ++count;
    }
    const bool rawForm = count == 5;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        unsigned v = 0;
        // The order of the tests decides: a file called 12 is taken as a number, and one ending in
        // "map" as a palette, without a look at the disk.
        if (a.endsWith(QLatin1String("map"), Qt::CaseInsensitive))
            maps << a;
        else if (isUnsignedNumber(a, &v))
            numbers.push_back(v);
        else if (QFileInfo(a).isFile() && (recognised(a) || (rawForm && i == 1)))
            stacks << QDir::toNativeSeparators(QFileInfo(a).absoluteFilePath()); // found again from any folder
        else
            unknown << a;
    }
}

QString CommandLineFiles::whyNotOpened(const QString& name)
{
    return openfailure::whyNotOpened(name);
}

QStringList CommandLineFiles::refusals() const
{
    QStringList texts;
    bool optionValue = false;
    // The raw form's file has a message of its own when it is missing.
    const QString rawFile = form() == Raw && arguments.size() > 1 ? arguments[1] : QString();
    for (const QString& a : unknown) {
        const bool option = a.startsWith(QLatin1Char('-'));
        if (!option && !optionValue && a != rawFile)
            texts << whyNotOpened(a);
        // The flag covers the next entry of unknown: of "-b", "x" and "y", x is passed over and y
        // is reported.
        optionValue = a == QLatin1String("-b");
    }
    return texts;
}

QStringList CommandLineFiles::unreadMembers() const
{
    QStringList members;
    // Without a stack there is nothing a file could be a member of.
    if (stacks.isEmpty())
        return members;
    bool optionValue = false;
    const QString rawFile = form() == Raw && arguments.size() > 1 ? arguments[1] : QString();
    for (const QString& a : unknown) {
        const bool option = a.startsWith(QLatin1Char('-'));
        if (!option && !optionValue && a != rawFile && openfailure::memberOf(a, stacks))
            members << a;
        optionValue = a == QLatin1String("-b");
    }
    return members;
}

CommandLineFiles::Form CommandLineFiles::form() const
{
    switch (numbers.size()) {
    case 0: return Whole;
    case 3: return SliceRange;
    case 5: return Raw;
    default: return BadCount;
    }
}

bool CommandLineFiles::sliceRange(int* first, int* last, QString* error) const
{
    if (!positional(arguments, 3, 0, first) || !positional(arguments, 4, 0, last)) {
        *error = QStringLiteral("The first and last slice must be arguments 3 and 4");
        return false;
    }
    // Equal ends pass: 7 and 7 ask for one slice. Both outputs are already written when a reversed
    // range is refused.
    if (*last < *first) {
        *error = QStringLiteral("The last slice %1 comes before the first slice %2").arg(*last).arg(*first);
        return false;
    }
    return true;
}

bool CommandLineFiles::rawRequest(RawRequest* r, QString* error) const
{
    // Index 7 is the last one used, so eight entries are needed with the program's name. This also
    // covers the direct reads of arguments 1 and 2 below.
    if (arguments.size() < 8) {
        *error = QStringLiteral("A raw stack needs a file, a palette and five numbers");
        return false;
    }
    r->file = arguments[1];
    r->palette = arguments[2];
    // The chain stops at the first bad number, which leaves the later fields as they were. Width
    // and height must be at least 1; the slices and the header may be 0.
    if (!positional(arguments, 3, 0, &r->first) || !positional(arguments, 4, 0, &r->last)
        || !positional(arguments, 5, 1, &r->width) || !positional(arguments, 6, 1, &r->height)
        || !positional(arguments, 7, 0, &r->header)) {
        *error = QStringLiteral("Arguments 3 to 7 must be the first slice, the last slice, the width, the height "
                                "and the header length");
        return false;
    }
    if (r->last < r->first) {
        *error = QStringLiteral("The last slice %1 comes before the first slice %2").arg(r->last).arg(r->first);
        return false;
    }
    return true;
}
