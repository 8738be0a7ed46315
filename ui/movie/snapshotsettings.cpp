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

int formatOfName(const QString& name)
{
    const QString trimmed = name.trimmed();
    for (int format : {SnapPng, SnapRaw, SnapTiff})
        if (trimmed.endsWith(formatExtension(format), Qt::CaseInsensitive))
            return format;
    return -1;
}

QString fixFileName(const QString& name, int format)
{
    QString fixed = name.trimmed();
    // A name that already ends in the format's extension is written as named.
    const QString extension = formatExtension(format);
    if (!extension.isEmpty() && fixed.endsWith(extension, Qt::CaseInsensitive))
        return fixed;
    for (const char* known : {".png", ".raw", ".tif", ".jpg"})
        if (fixed.endsWith(QLatin1String(known), Qt::CaseInsensitive)) {
            fixed.chop(4);
            break;
        }
    return fixed + extension;
}

QString nextFileName(const QString& name, int format)
{
    const QString extension = formatExtension(format);
    // The extension is taken as pattern text: its dot matches any character.
    const QRegularExpression numbered(QStringLiteral("[0-9]{4,4}") + extension + QStringLiteral("$"),
                                      QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = numbered.match(name);
    int number = 0;
    int at = 0;
    if (match.hasMatch()) {
        at = match.capturedStart();
        number = name.midRef(at, 4).toInt() + 1;
    } else {
        at = std::max(0, name.size() - 4);
    }
    return name.left(at) + QString::asprintf("%.4d", number) + extension;
}

int dotsPerInch(int value, int resolutionUnit)
{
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
    if (newUnit == SnapLengthUnit)
        v /= resolution;
    else
        v = std::floor(v + 0.5);
    return v;
}

QStringList gridEntries(int n)
{
    QStringList entries;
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
    while (side * v > n && v > 1)
        --v;
    while (side * v < n)
        ++v;
    return v;
}

} // namespace snapshotsettings
