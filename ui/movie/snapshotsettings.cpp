/*
 * Turns the snapshot dialog's choices into file names, sizes and grid dimensions with pure
 * functions that keep no state between calls. The naming functions all build on formatExtension:
 * formatOfName reads a format back from a name, and fixFileName uses both to decide whether a name
 * may stay. The size functions convert through pixels, with the resolution as pixels per length
 * unit.
 */
#include "ui/movie/snapshotsettings.h"

#include <QRegularExpression>
#include <cmath>

namespace snapshotsettings {

QString formatExtension(int format)
{
    switch (format) {
    case SnapPng: return QStringLiteral(".png");
    case SnapRaw: return QStringLiteral(".raw");
    case SnapTiff: return QStringLiteral(".tif");
    default: return QString();
    }
}

QString formatFilter(int format, bool* ok)
{
    if (ok)
        *ok = true;
    switch (format) {
    case SnapPng: return QStringLiteral("PNG (*.png);; All Files (*)");
    case SnapRaw: return QStringLiteral("Raw (*.raw);; All Files (*)");
    case SnapTiff: return QStringLiteral("Tiff (*.tif);; All Files (*)");
    default:
        if (ok)
            *ok = false;
        return QString();
    }
}

namespace {

// The longer spelling of the TIFF extension, taken as the format's own.
const QLatin1String longTiff(".tiff");

// The format's extension as name ends in it, in any letter case: ".tiff" for
// a TIFF so named, else the format's own.
QString extensionOfName(const QString& name, int format)
{
    if (format == SnapTiff && name.endsWith(longTiff, Qt::CaseInsensitive))
        return longTiff;
    return formatExtension(format);
}

} // namespace

int formatOfName(const QString& name)
{
    const QString trimmed = name.trimmed();
    // The printer is left out because its extension is empty, and every name ends in an empty
    // string.
    for (int format : {SnapPng, SnapRaw, SnapTiff})
        if (trimmed.endsWith(formatExtension(format), Qt::CaseInsensitive))
            return format;
    return trimmed.endsWith(longTiff, Qt::CaseInsensitive) ? SnapTiff : -1;
}

QString fixFileName(const QString& name, int format)
{
    QString fixed = name.trimmed();
    // A name that already ends in the format's extension is written as named.
    if (!formatExtension(format).isEmpty() && formatOfName(fixed) == format)
        return fixed;
    // The break limits the loss to one extension: without it "a.tif.png" would lose ".png" and
    // then ".tif" too.
    for (const char* known : {".png", ".raw", ".tif", ".tiff", ".jpg", ".jpeg"})
        if (fixed.endsWith(QLatin1String(known), Qt::CaseInsensitive)) {
            fixed.chop(int(qstrlen(known)));
            break;
        }
    return fixed + formatExtension(format);
}

QString nextFileName(const QString& name, int format)
{
    const QString extension = extensionOfName(name, format);
    // The extension is taken as pattern text: its dot matches any character.
    const QRegularExpression numbered(QStringLiteral("[0-9]{4,4}") + extension + QStringLiteral("$"),
                                      QRegularExpression::CaseInsensitiveOption);
    // For "scan0007.tif" the match starts at 4, so "scan" is kept and 0007 becomes 8, padded to
    // 0008. After 9999 the number simply grows to five digits.
    const QRegularExpressionMatch match = numbered.match(name);
    int number = 0;
    int at = 0;
    if (match.hasMatch()) {
        at = match.capturedStart();
        number = name.midRef(at, 4).toInt() + 1;
    } else {
        // Without a number, the tail is cut by the extension's length, at least four characters,
        // whatever it holds; a shorter name is replaced whole.
        at = std::max(0, name.size() - std::max(4, int(extension.size())));
    }
    return name.left(at) + QString::asprintf("%.4d", number) + extension;
}

int dotsPerInch(int value, int resolutionUnit)
{
    // Dots per cm become dots per inch, rounded down: 72 gives 182.88, so 182.
    return resolutionUnit == 0 ? int(std::floor(value * 2.54)) : value;
}

int toPixels(double shown, int unit, int resolution)
{
    const double f = unit == SnapLengthUnit ? resolution : 1.0;
    return int(std::floor(shown * f));
}

double fromPixels(int pixels, int unit, int resolution)
{
    const double f = unit == SnapLengthUnit ? resolution : 1.0;
    return pixels / f;
}

double convertUnit(double shown, int previousUnit, int newUnit, int resolution)
{
    double v = shown * (previousUnit == SnapLengthUnit ? resolution : 1.0);
    // Pixels are rounded to nearest here, while toPixels rounds down: 1.999 at 300 is 599.7, shown
    // as 600.
    if (newUnit == SnapLengthUnit)
        v /= resolution;
    else
        v = std::floor(v + 0.5);
    return v;
}

QStringList gridEntries(int n)
{
    QStringList entries;
    // For n = 4 this gives 0, 1, 2, All, Off, so "Off" sits at index n, where initialEntry expects
    // it.
    for (int k = 0; k <= n - 2; ++k)
        entries << QString::number(k);
    entries << QStringLiteral("All") << QStringLiteral("Off");
    return entries;
}

int fittedSide(int n)
{
    return int(std::floor(std::sqrt(double(n)) + 0.5));
}

int otherSide(int side, int other, int n)
{
    int v = other;
    // The walk down may go one step too far, which the second loop makes good: side 2, other 5, n
    // 5 falls to 2, then rises to 3. The side must be at least 1, or the second loop would not
    // end.
    while (side * v > n && v > 1)
        --v;
    while (side * v < n)
        ++v;
    return v;
}

} // namespace snapshotsettings
