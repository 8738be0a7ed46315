/*
 * Free functions that work on their arguments and keep nothing between calls. binHistogram takes
 * its bins from binStarts, so x and y have the same length and can go on to histogramCsv as
 * columns. paletteThumbnail maps the samples of a file's first slice through a table of 256
 * colours. groupPrefixRun gets the prefix of the first name from groupPrefix and collects names
 * until one lacks it.
 */
#include "bench/kalvernhistogram.h"
#include "bench/kalvernpalette.h"

#include "imagefile/imagefile.h"

#include <algorithm>
#include <cmath>

QVector<double> binStarts(int lo, int hi, int width)
{
    QVector<double> x;
    if (width < 1 || hi < lo)
        return x;
    // 64 bits, because hi - lo + 1 can exceed an int. For 0 to 255 in width 10 there are 25 full
    // bins and one of 6 values, so 26.
    const qint64 range = qint64(hi) - lo + 1;
    const qint64 bins = range / width + (range % width ? 1 : 0);
    x.resize(int(bins));
    for (qint64 i = 0; i < bins; ++i)
        x[int(i)] = double(lo + width * i);
    return x;
}

BinnedHistogram binHistogram(const QVector<quint64>& histogram, int lo, int hi, int width,
                             bool standardise)
{
    BinnedHistogram b;
    b.x = binStarts(lo, hi, width);
    b.y.fill(0.0, b.x.size());
    if (b.x.isEmpty())
        return b;
    double* y = b.y.data();
    const qint64 size = histogram.size();
    // Only the part of lo..hi that the histogram covers adds counts.
    const qint64 first = std::max<qint64>(lo, 0);
    // With lo 10, hi 300 and 256 entries the loop runs from 10 to 255 and the bins above stay 0.
    // An empty histogram makes last -1, so nothing is read.
    const qint64 last = std::min<qint64>(hi, size - 1);
    for (qint64 v = first; v <= last; ++v)
        y[(v - lo) / width] += double(histogram[int(v)]);
    if (standardise) {
        // max_element may be dereferenced because the return above has ruled out an empty y.
        const double peak = *std::max_element(b.y.constBegin(), b.y.constEnd());
        if (peak > 0.0) {
            const double scale = 1.0 / peak;
            for (double& v : b.y)
                v *= scale;
        }
    }
    return b;
}

namespace {

// One CSV field: the text as it is, or quoted when a comma, a quote or a
// line break in it would end the field or the line.
QByteArray csvField(const QString& text)
{
    QByteArray field = text.toUtf8();
    // Searching the bytes is enough: in UTF-8 no byte of a multi-byte character equals one of
    // these ASCII characters.
    if (field.indexOf(',') < 0 && field.indexOf('"') < 0 && field.indexOf('\n') < 0 && field.indexOf('\r') < 0)
        return field;
    field.replace('"', "\"\"");
    return '"' + field + '"';
}

} // namespace

QByteArray histogramCsv(const QStringList& names, const QVector<double>& x,
                        const QVector<QVector<double>>& ys)
{
    QByteArray out = "Xaxis";
    for (const QString& n : names)
        out += ',' + csvField(n);
    out += '\n';
    for (int i = 0; i < x.size(); ++i) {
        out += QByteArray::number(x[i], 'g', 6);
        for (const QVector<double>& y : ys) {
            out += ',';
            // A curve shorter than x is filled up with 0, so its column stays in place. The header
            // fits the lines only when names and ys have the same length.
            out += QByteArray::number(i < y.size() ? y[i] : 0.0, 'g', 6);
        }
        out += '\n';
    }
    return out;
}

QImage paletteThumbnail(ImageFile* file, int channel, const KalvernPalette& palette)
{
    if (!file || !file->stack())
        return QImage();
    const StackAttributes& a = file->attributes();
    const int w = a.x, h = a.y, channels = a.channels;
    // The first slice must be there in full, because the pointer steps below check no bounds. The
    // product is taken in 64 bits so that it does not overflow an int.
    if (w <= 0 || h <= 0 || channels <= 0 || channel < 0 || channel >= channels ||
        file->sampleCount() < qint64(w) * h * channels)
        return QImage();
    QImage image(w, h, QImage::Format_RGB32);
    if (image.isNull())
        return image;

    // 256 palette colours once, then one table lookup per pixel.
    QRgb colour[256];
    for (int i = 0; i < 256; ++i) {
        auto byte = [](double c) { return std::clamp(int(c), 0, 255); };
        colour[i] = qRgb(byte(palette.redAt(i)), byte(palette.greenAt(i)), byte(palette.blueAt(i)));
    }

    const ChannelStatistics& s = file->statistics(channel);
    const quint32 lo = s.min, hi = s.max;
    // Two depths with separate uses: realBitDepth decides whether values are stretched, bitDepth
    // how they are read. Samples stored in 16 bits with a real depth of 8 are read as shorts but
    // index the palette directly.
    const bool stretch = a.realBitDepth() > 8;
    const bool wide = a.bitDepth > 8;   // how the samples are stored
    const double scale = hi > lo ? 255.0 / double(hi - lo) : 0.0;
    auto index = [&](quint32 v) -> int {
        if (!stretch)
            return v < 256 ? int(v) : 0;
        if (hi <= lo || v < lo)
            return 0;   // a single value: the scale would be infinite
        // Rounds to the nearest entry. With minimum 100 and maximum 1100 the scale is 0.255, so
        // 500 gives entry 102 and 1100 gives 255.
        const double i = std::floor(double(v - lo) * scale + 0.5);
        return i >= 0.0 && i < 256.0 ? int(i) : 0;
    };
    // Channels are interleaved: a pointer starts at the wanted channel of a row and steps over the
    // others, and a row is w * channels samples long.
    const qint64 rowStride = qint64(w) * channels;
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        if (wide) {
            const unsigned short* p = reinterpret_cast<const unsigned short*>(file->stack()) +
                                      rowStride * y + channel;
            for (int x = 0; x < w; ++x, p += channels)
                line[x] = colour[index(*p)];
        } else {
            const unsigned char* p = file->stack() + rowStride * y + channel;
            for (int x = 0; x < w; ++x, p += channels)
                line[x] = colour[index(*p)];
        }
    }
    return image;
}

QString groupPrefix(const QString& firstName)
{
    // Fields are taken from the name itself, so that the prefix is always a
    // part of it (runs of "_" stay as they are between the two fields).
    const QChar sep = QLatin1Char('_');
    const int pieces = firstName.split(sep, Qt::SkipEmptyParts).size();
    // "cell_01_z003.tif" has three fields and gives "cell_01"; "cell_01.tif" has two and gives
    // "cell".
    if (pieces > 2)
        return firstName.section(sep, 0, 1, QString::SectionSkipEmpty);
    // A name of underscores alone has no field and is used whole, since an empty prefix would be
    // found in every name.
    if (pieces == 0)
        return firstName;
    return firstName.section(sep, 0, 0, QString::SectionSkipEmpty);
}

QStringList groupPrefixRun(const QStringList& sortedNames)
{
    QStringList run;
    if (sortedNames.isEmpty())
        return run;
    const QString prefix = groupPrefix(sortedNames.first());
    // The prefix may stand anywhere in a name. The first name without it ends the run, so a match
    // after such a gap is left out; this is why the order of the list matters.
    for (const QString& n : sortedNames) {
        if (!n.contains(prefix, Qt::CaseSensitive))
            break;
        run << n;
    }
    return run;
}
