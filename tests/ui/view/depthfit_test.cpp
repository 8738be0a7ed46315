// The searches and the mean normalisation of the automatic depth correction,
// and the entropy deficit checked against numpy computing the same formulas
// from the same slice histograms.
#include "imagefile/imagefile.h"
#include "render/volume/zcurve.h"
#include "tests/support/testpaths.h"
#include "ui/view/depthfit.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

// Shared by the probe functions below, which each add one per call; nothing resets it between
// searches, so a test sets it to 0 before it counts.
int evaluations = 0;
// Lowest at 1.3, where it is exactly 0, and never negative: a minimum for the grid search, but no
// sign change for the root search.
double parabola(double x)
{
    ++evaluations;
    return (x - 1.3) * (x - 1.3);
}
double constant(double) { ++evaluations; return 5.0; }
double line(double x) { ++evaluations; return x - 1.3; }
double positive(double x) { ++evaluations; return x + 1.0; }

} // namespace

TEST(DepthFit, GridSearchFindsTheSmallestValueAndKeepsTheFirstOfTies)
{
    evaluations = 0;
    EXPECT_NEAR(scanMinimum(parabola, 0.0, 4.0, 0.01), 1.3, 1e-9);
    EXPECT_EQ(evaluations, 402); // from, then 401 grid points
    // All the values tie at 5, so the result shows which tied point is kept.
    EXPECT_EQ(scanMinimum(constant, 0.5, 4.0, 0.1), 0.5);
    EXPECT_EQ(scanMinimum(parabola, 2.0, 1.0, 0.1), 2.0); // empty grid
    // A step of 0 or less makes no progress: only `from` is evaluated.
    evaluations = 0;
    EXPECT_EQ(scanMinimum(parabola, 0.0, 4.0, 0.0), 0.0);
    EXPECT_EQ(scanMinimum(parabola, 0.0, 4.0, -1.0), 0.0);
    EXPECT_EQ(evaluations, 2);
}

TEST(DepthFit, BrentFindsABracketedRootAndReportsAMissingOne)
{
    bool found = false;
    const double root = zbrent(line, 0.0, 4.0, 0.01, &found);
    EXPECT_TRUE(found);
    EXPECT_NEAR(root, 1.3, 0.01);
    const double tight = zbrent(line, 0.0, 4.0, 1e-6, &found);
    EXPECT_TRUE(found);
    EXPECT_NEAR(tight, 1.3, 1e-5);

    // No sign change between the ends: not a root, and it says so.
    evaluations = 0;
    zbrent(positive, 0.0, 4.0, 0.01, &found);
    EXPECT_FALSE(found);
    EXPECT_LE(evaluations, 102);
    zbrent(parabola, 0.0, 4.0, 0.01, &found); // touches 0 without changing sign
    EXPECT_FALSE(found);
}

TEST(DepthFit, MeanNormalisationBringsEveryPlaneToTheBrightest)
{
    // The means may be fewer than the planes. The expected factors number one per plane, or none
    // at all when no plane has light. A factor is the largest mean over the plane's own: 100 / 25
    // = 4.
    struct Row { QVector<double> means; int planes; QVector<double> factors; };
    const Row rows[] = {
        {{100, 50, 25}, 3, {1, 2, 4}},
        {{100, 0, 25}, 3, {1, 1, 4}},               // a dark plane keeps 1
        {{100, NAN, 50}, 3, {1, 1, 2}},
        {{100, 50}, 4, {1, 2, 1, 1}},               // planes without a mean keep 1
        {{0, 0, 0}, 3, {}},                          // no light: keep the curve
        {{}, 3, {}},
    };
    for (const Row& r : rows)
        EXPECT_EQ(normalizedMeanFactors(r.means, r.planes), r.factors) << r.means.size();
}

namespace {

// A channel of random samples whose brightness falls with depth, as light
// does in a thick sample.
struct Stack
{
    int X = 48, Y = 40, Z = 12, bits = 8;
    std::unique_ptr<ImageFile> file;

    explicit Stack(int bits_) : bits(bits_)
    {
        file = std::make_unique<ImageFile>(X, Y, Z, 1, bits);
        const int top = (1 << bits) - 1;
        // The fixed seed gives the same samples in every run. It must not be 0, since the shifts
        // and xors below would then yield 0 forever.
        uint64_t s = 0x2545F4914F6CDD1Dull;
        for (int z = 0; z < Z; ++z)
            for (int i = 0; i < X * Y; ++i) {
                s ^= s << 13;
                s ^= s >> 7;
                s ^= s << 17;
                // Multiplying before dividing keeps the fall-off in whole numbers. With 8 bits the
                // largest sample is 255 * 12 / 24 = 127 in slice 0 and 255 * 1 / 24 = 10 in slice
                // 11.
                const int v = int((s % uint64_t(top + 1)) * (Z - z) / (2 * Z));
                if (bits > 8)
                    file->shortStack()[size_t(z) * X * Y + i] = uint16_t(v);
                else
                    file->stack()[size_t(z) * X * Y + i] = uint8_t(v);
            }
        // Has to follow the fill, so that the statistics describe the final samples.
        file->generateStatistics();
    }
    int bins() const { return 1 << bits; }

    // Writes the bare samples, slice after slice with x running fastest, and returns an empty
    // string if the file cannot be opened.
    QString writeRaw(const QString& path) const
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly))
            return QString();
        const qint64 bytes = qint64(X) * Y * Z * (bits > 8 ? 2 : 1);
        f.write(reinterpret_cast<const char*>(file->stack()), bytes);
        // Leaving the function closes f, which flushes it before Python opens the file.
        return path;
    }

    // The arguments common to both modes; the caller appends "eval" with its powers, or "grid"
    // with start, end and step.
    QStringList numpyArgs(const QString& raw, double scale, double offset, int max) const
    {
        return {testpaths::sourceDir() + "/benchmarks/depthfit_numpy.py", raw, QString::number(Z),
                QString::number(Y), QString::number(X), QString::number(bits > 8 ? 2 : 1),
                QString::number(bins()), QString::number(bits), QString::number(scale),
                QString::number(offset), QString::number(max)};
    }
};

// Fills out only on success and why only on failure; a timeout or a nonzero exit code counts as
// failure.
bool runPython(const QStringList& args, QString* out, std::string* why)
{
    QProcess p;
    p.start(testpaths::python(), args);
    if (!p.waitForFinished(120000) || p.exitCode() != 0) {
        *why = QString::fromLocal8Bit(p.readAllStandardError()).toStdString();
        return false;
    }
    *out = QString::fromLatin1(p.readAllStandardOutput());
    return true;
}

bool haveNumpy()
{
    QProcess p;
    p.start(testpaths::python(), {"-c", "import numpy"});
    return p.waitForFinished(60000) && p.exitCode() == 0;
}

// The searches take a function of one double, so the stack and curve reach it through these
// pointers. They point at locals of the test's loop and are valid only within one pass of it.
Stack* current = nullptr;
ZCurve* currentCurve = nullptr;
double deficitOfCurrent(double power)
{
    // The constants 1.0, 0.0 and 4 must match those given to numpyArgs, or the two sides compute
    // different curves.
    return entropyDeficitOf(*current->file, 0, *currentCurve, current->bits, 1.0, power, 0.0, 4);
}

} // namespace

TEST(DepthFit, DeficitAndGridPowerAgreeWithNumpy)
{
    if (!haveNumpy())
        GTEST_SKIP() << "numpy is not available to " << qPrintable(testpaths::python());
    QTemporaryDir dir;
    for (int bits : {8, 12}) {
        Stack stack(bits);
        const QString raw = stack.writeRaw(dir.filePath(QStringLiteral("s%1.raw").arg(bits)));
        ASSERT_FALSE(raw.isEmpty());
        ZCurve curve(stack.Z);
        current = &stack;
        currentCurve = &curve;
        const double powers[] = {0.0, 0.1, 0.5, 1.0, 2.3, 4.0};
        QStringList args = stack.numpyArgs(raw, 1.0, 0.0, 4) << "eval";
        // 17 significant digits carry a double through text unchanged, so both sides use the same
        // power.
        for (double p : powers)
            args << QString::number(p, 'g', 17);
        QString out;
        std::string why;
        ASSERT_TRUE(runPython(args, &out, &why)) << why;
        const QStringList lines = out.split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(lines.size(), 6);
        for (int i = 0; i < 6; ++i) {
            // This also rewrites curve, so its check below belongs before the next call. For slice
            // 6 of 12, power 1 gives 1 + 4 * 6 / 11 = 3.18, while power 0 gives 5, capped at 4.
            const double ours = deficitOfCurrent(powers[i]);
            EXPECT_NEAR(ours, lines[i].toDouble(), 1e-9) << bits << " bits, power " << powers[i];
            // The evaluation leaves the channel's curve at that power.
            EXPECT_NEAR(curve.curve[6], std::min(4.0, 1.0 + std::pow(6.0 / 11.0, powers[i]) * 4.0), 1e-12);
        }
        ASSERT_TRUE(runPython(stack.numpyArgs(raw, 1.0, 0.0, 4) << "grid" << "0" << "4" << "0.05", &out, &why))
            << why;
        const QStringList grid = out.split(' ');
        ASSERT_EQ(grid.size(), 2);
        // Same range and step as the script's grid. The tolerance below is far smaller than a
        // step, so both must pick the same grid point.
        const double best = scanMinimum(deficitOfCurrent, 0.0, 4.0, 0.05);
        EXPECT_NEAR(best, grid[0].toDouble(), 1e-12) << bits << " bits";
        EXPECT_NEAR(deficitOfCurrent(best), grid[1].toDouble(), 1e-9);
    }
}
