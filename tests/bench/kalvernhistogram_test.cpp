// Binning, the CSV text, thumbnails and TIFF grouping, without a window.
#include "bench/kalvernhistogram.h"
#include "bench/kalvernpalette.h"

#include "imagefile/imagefile.h"
#include "tests/bench/csvrows.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <iterator>
#include <memory>

namespace {

QVector<quint64> countsOf(int n, quint64 (*f)(int))
{
    QVector<quint64> h(n);
    for (int i = 0; i < n; ++i)
        h[i] = f(i);
    return h;
}

// A one-slice stack of w x h x channels samples (8 or 16 bits) holding `values`.
template <typename T>
std::unique_ptr<ImageFile> stackOf(int w, int h, int channels, int bitDepth, const std::vector<T>& values)
{
    auto* buffer = new unsigned char[values.size() * sizeof(T)];
    std::memcpy(buffer, values.data(), values.size() * sizeof(T));
    return std::make_unique<ImageFile>(buffer, w, h, 1, channels, bitDepth);
}

} // namespace

TEST(KalvernBinning, BinsCoverTheThresholdRange)
{
    const QVector<quint64> h = countsOf(256, [](int v) { return quint64(v + 1); });
    struct Case {
        int lo, hi, width;
        int bins;
        double lastX, lastY;
    };
    const Case cases[] = {
        {0, 255, 1, 256, 255, 256},
        {0, 255, 10, 26, 250, 251 + 252 + 253 + 254 + 255 + 256},   // last bin holds six values
        {10, 19, 5, 2, 15, 16 + 17 + 18 + 19 + 20},
        {7, 7, 32, 1, 7, 8},
        {0, 255, 32, 8, 224, (225 + 256) * 32 / 2.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.lo << ".." << c.hi << " by " << c.width);
        const BinnedHistogram b = binHistogram(h, c.lo, c.hi, c.width, false);
        ASSERT_EQ(b.x.size(), c.bins);
        ASSERT_EQ(b.y.size(), c.bins);
        for (int i = 0; i < c.bins; ++i)
            EXPECT_EQ(b.x[i], c.lo + c.width * i);
        EXPECT_EQ(b.x.last(), c.lastX);
        EXPECT_EQ(b.y.last(), c.lastY);
        double total = 0;
        for (double y : b.y)
            total += y;
        EXPECT_EQ(total, (c.hi + 1.0) * (c.hi + 2) / 2 - c.lo * (c.lo + 1.0) / 2);
    }
}

TEST(KalvernBinning, RangeBeyondTheHistogramCountsNothingThere)
{
    // An 8-bit stack compared against a 12-bit baseline: thresholds reach far
    // past the 256 counts the stack has.
    const QVector<quint64> h(256, 2);
    const BinnedHistogram b = binHistogram(h, 200, 4095, 100, false);
    ASSERT_EQ(b.x.size(), 39);
    EXPECT_EQ(b.y[0], 56 * 2);   // 200..255
    for (int i = 1; i < b.y.size(); ++i)
        EXPECT_EQ(b.y[i], 0);
    // A stack without statistics has an empty histogram.
    const BinnedHistogram empty = binHistogram(QVector<quint64>(), 0, 255, 1, true);
    ASSERT_EQ(empty.y.size(), 256);
    for (double y : empty.y)
        EXPECT_EQ(y, 0);
    // Nonsense controls give no bins rather than a division by zero.
    EXPECT_TRUE(binHistogram(h, 10, 5, 1, false).x.isEmpty());
    EXPECT_TRUE(binHistogram(h, 0, 255, 0, false).x.isEmpty());
}

TEST(KalvernBinning, StandardisedTallestBinIsOne)
{
    QVector<quint64> h(256, 0);
    h[0] = 30;
    h[1] = 10;
    h[17] = 120;
    h[18] = 40;
    const BinnedHistogram b = binHistogram(h, 0, 255, 16, true);
    EXPECT_DOUBLE_EQ(b.y[1], 1.0);     // 17 + 18 = 160, the tallest
    EXPECT_DOUBLE_EQ(b.y[0], 0.25);    // bin 0 is scaled like the others
    // A curve with no counts in range stays flat and finite.
    const BinnedHistogram none = binHistogram(h, 100, 200, 4, true);
    for (double y : none.y)
        EXPECT_EQ(y, 0.0);
}

TEST(KalvernCsv, LayoutAndNumberFormat)
{
    const QVector<double> x = {0, 10, 20};
    const QVector<QVector<double>> ys = {{1000000, 999999, 3}, {1.0, 1.0 / 3.0, 0.0}};
    const QByteArray text = histogramCsv({"/d/a,b.pic", "/d/s1.tif ... /d/s9.tif"}, x, ys);
    EXPECT_EQ(text, QByteArray("Xaxis,\"/d/a,b.pic\",/d/s1.tif ... /d/s9.tif\n"
                               "0,1e+06,1\n"
                               "10,999999,0.333333\n"
                               "20,3,0\n"));
    EXPECT_FALSE(text.contains('\r'));
}

// Each name is one field of the header as a CSV reader takes it, whatever
// it holds, and the numbers stay under their names: the file read back by
// python's csv module.
TEST(KalvernCsv, EachNameIsOneFieldForACsvReader)
{
    const struct
    {
        const char* what;
        QString name;
    } cases[] = {
        {"plain", QStringLiteral("plain.pic")},
        {"comma", QStringLiteral("a,b.pic")},
        {"quote", QStringLiteral("say \"hi\".tif")},
        {"quote at the start", QStringLiteral("\"q.tif")},
        {"line feed", QStringLiteral("two\nlines.pic")},
        {"carriage return", QStringLiteral("cr\rline.pic")},
        {"outside Latin-1", QString::fromUtf8("\xce\xb1-tubulin.tif")},
        {"all of them", QString::fromUtf8("\xce\xb1,\"\u00e9\"\r\n\xe7\xb4\xb0\xe8\x83\x9e.tif")},
        {"spaces kept", QStringLiteral(" lead and trail .tif ")},
    };
    QStringList names;
    QVector<QVector<double>> ys;
    const QVector<double> x = {0, 4};
    for (int k = 0; k < int(std::size(cases)); ++k) {
        names << cases[k].name;
        ys << QVector<double>{double(k + 1), double(100 + k)};
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("h.csv");
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(histogramCsv(names, x, ys));
    }
    const QJsonArray rows = csvRows(path);
    ASSERT_EQ(rows.size(), 3);
    const QJsonArray header = rows[0].toArray();
    ASSERT_EQ(header.size(), names.size() + 1);
    EXPECT_EQ(header[0].toString(), "Xaxis");
    for (int k = 0; k < int(std::size(cases)); ++k) {
        SCOPED_TRACE(cases[k].what);
        EXPECT_EQ(header[k + 1].toString(), cases[k].name);
        for (int r = 1; r <= 2; ++r) {
            const QJsonArray row = rows[r].toArray();
            ASSERT_EQ(row.size(), names.size() + 1);
            EXPECT_EQ(row[k + 1].toString(), QString::number(ys[k][r - 1]));
        }
    }
}

TEST(KalvernThumbnail, WideValuesStretchOverThePalette)
{
    KalvernPalette grey(QStringLiteral("g"), 8);
    // 12-bit values 100..4000: 100 is entry 0, 4000 entry 255, the rest in between.
    auto f = stackOf<quint16>(4, 1, 1, 16, {100, 4000, 2050, 1000});
    const QImage img = paletteThumbnail(f.get(), 0, grey);
    ASSERT_EQ(img.size(), QSize(4, 1));
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 255));
    const int mid = int(std::floor((2050 - 100) * 255.0 / 3900 + 0.5));
    EXPECT_EQ(img.pixel(2, 0), qRgb(mid, mid, mid));
    EXPECT_EQ(qAlpha(img.pixel(3, 0)), 255);
}

TEST(KalvernThumbnail, SingleValueTakesEntryZero)
{
    std::vector<KalvernPaletteEntry> e(256);
    for (int i = 0; i < 256; ++i)
        e[size_t(i)] = {quint16(i), 50, quint16(255 - i), 255};
    KalvernPalette p(e, 4, "ramp");
    auto f = stackOf<quint16>(3, 2, 1, 16, std::vector<quint16>(6, 3000));
    const QImage img = paletteThumbnail(f.get(), 0, p);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(img.pixel(x, y), qRgb(0, 50, 255));
}

TEST(KalvernThumbnail, SmallValuesIndexThePaletteDirectly)
{
    KalvernPalette grey(QStringLiteral("g"), 8);
    // 8-bit storage and 16-bit storage with the same small values must paint
    // the same picture: the 16-bit buffer is read as 16-bit samples.
    auto bytes = stackOf<quint8>(3, 1, 1, 8, {7, 200, 31});
    auto words = stackOf<quint16>(3, 1, 1, 16, {7, 200, 31});
    const QImage a = paletteThumbnail(bytes.get(), 0, grey);
    const QImage b = paletteThumbnail(words.get(), 0, grey);
    ASSERT_LE(words->attributes().realBitDepth(), 8);
    for (int x = 0; x < 3; ++x) {
        const int v = std::vector<int>{7, 200, 31}[size_t(x)];
        EXPECT_EQ(a.pixel(x, 0), qRgb(v, v, v));
        EXPECT_EQ(b.pixel(x, 0), qRgb(v, v, v));
    }
}

TEST(KalvernThumbnail, PaletteValuesAboveByteRangeSaturate)
{
    // A palette file may hold values above 255; they show as full intensity,
    // not as their low eight bits (300 would otherwise be 44).
    std::vector<KalvernPaletteEntry> e(256, KalvernPaletteEntry{300, 256, 255, 255});
    KalvernPalette p(e, 4, "hot");
    auto f = stackOf<quint8>(1, 1, 1, 8, {9});
    EXPECT_EQ(paletteThumbnail(f.get(), 0, p).pixel(0, 0), qRgb(255, 255, 255));
}

TEST(KalvernThumbnail, PaintsTheChosenChannel)
{
    KalvernPalette grey(QStringLiteral("g"), 8);
    // Two interleaved channels; channel 1 spans 0..1000.
    auto f = stackOf<quint16>(2, 1, 2, 16, {5, 0, 6, 1000});
    const QImage img = paletteThumbnail(f.get(), 1, grey);
    EXPECT_EQ(img.pixel(0, 0), qRgb(0, 0, 0));
    EXPECT_EQ(img.pixel(1, 0), qRgb(255, 255, 255));
    EXPECT_TRUE(paletteThumbnail(f.get(), 2, grey).isNull());
    EXPECT_TRUE(paletteThumbnail(nullptr, 0, grey).isNull());
}

TEST(KalvernFolder, GroupPrefixAndLeadingRun)
{
    struct Case {
        QStringList names;
        QString prefix;
        QStringList run;
    };
    const Case cases[] = {
        {{"a_b_1.tif", "a_b_2.tif", "c_1.tif"}, "a_b", {"a_b_1.tif", "a_b_2.tif"}},
        {{"cell_a_01.tif", "cell_a_02.tif", "cell_b_01.tif"}, "cell_a", {"cell_a_01.tif", "cell_a_02.tif"}},
        {{"cell_01.tif", "cell_02.tif", "dish_01.tif", "cell_03.tif"}, "cell", {"cell_01.tif", "cell_02.tif"}},
        {{"plain.tif", "plain.tif.tif", "zz.tif"}, "plain.tif", {"plain.tif", "plain.tif.tif"}},
        {{"__x__y__z.tif", "x_y.tif"}, "x__y", {"__x__y__z.tif"}},   // the first name is always in its run
        {{"Cell_a_1.tif", "cell_a_2.tif"}, "Cell_a", {"Cell_a_1.tif"}},   // prefix is case-sensitive
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(qPrintable(c.names.join(' ')));
        EXPECT_EQ(groupPrefix(c.names.first()), c.prefix);
        EXPECT_EQ(groupPrefixRun(c.names), c.run);
    }
    EXPECT_TRUE(groupPrefixRun({}).isEmpty());
}
