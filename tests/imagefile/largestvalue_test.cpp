// The largest value of a stack on every road that reads or combines its
// files: a value a file declares is the floor of its range, on its own, as
// one of several channel files, merged with other stacks; a value the
// samples cannot take says nothing; a TIFF series takes its samples' range.
// Flips and inversions keep the range the load gave.
#include "imagefile/imagefile.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using stackfixtures::SampleSpan;

namespace {

constexpr int X = 128, Y = 128;

// A stack of one channel of the span's samples written as `type` (a TIFF
// series is one file a slice, named after `name`); the first file declares
// `declared` unless it is below 0. Gives the files.
QStringList writeStack(const QTemporaryDir& dir, const QString& name, ImageFileType type, int bits, int z,
                       const SampleSpan& span, qint64 declared)
{
    ImageFile stack(X, Y, z, 1, bits);
    stackfixtures::fillSpan(stack, span);
    const QString path = dir.filePath(name + ".tif");
    EXPECT_TRUE(stack.write({path}, type, bits, true));
    QStringList files;
    if (type == TIFF)
        for (int s = 0; s < z; ++s)
            files << dir.filePath(QString("%1_z%2.tif").arg(name).arg(s, 4, 10, QLatin1Char('0')));
    else
        files << path;
    if (declared >= 0)
        EXPECT_TRUE(tifftools::declareMaxSampleValue(files.front(), quint32(declared)));
    return files;
}

// The statistics after a flip or an inversion, made from those kept or
// counted again, as the program refreshes them.
void refresh(ImageFile& f, bool inversion)
{
    if (inversion ? f.statisticsAfterInversion() : f.statisticsAfterFlip('X'))
        return;
    f.attributes().maxValue = -1;
    f.generateStatistics();
}

} // namespace

TEST(LargestValue, EveryRoadTakesWhatTheFilesDeclareAsTheFloorOfTheSamplesRange)
{
    struct Road
    {
        const char* name;
        bool series;   // a TIFF series takes its samples' range
        // Reads the stack, the first file declaring `declared`.
        std::function<std::unique_ptr<ImageFile>(const QTemporaryDir&, int bits, const SampleSpan&, qint64)> read;
    };
    const auto readAll = [](std::unique_ptr<ImageFile> f) {
        EXPECT_TRUE(f->readAll());
        return f;
    };
    const auto merged = [](const QTemporaryDir& dir, ImageFileType type, int bits, const SampleSpan& span,
                           qint64 declared) {
        std::vector<std::unique_ptr<ImageFile>> inputs;
        for (int c = 0; c < 2; ++c) {
            inputs.emplace_back(new ImageFile(
                writeStack(dir, QString("m%1").arg(c), type, bits, 4, span, c == 0 ? declared : -1)));
            EXPECT_TRUE(inputs.back()->readAll());
        }
        auto target = std::make_unique<ImageFile>();
        EXPECT_TRUE(target->mergeStacks({inputs[0].get(), inputs[1].get()}));
        return target;
    };
    const Road roads[] = {
        {"one file", false,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             return readAll(std::make_unique<ImageFile>(writeStack(dir, "one", MTIFF, bits, 6, span, declared)));
         }},
        // A single-page file is a series of one file; a slice in memory
        // keeps what its description declares.
        {"one slice", false,
         [](const QTemporaryDir&, int bits, const SampleSpan& span, qint64 declared) {
             auto f = std::make_unique<ImageFile>(X, Y, 1, 1, bits);
             stackfixtures::fillSpan(*f, span);
             f->attributes().declareMaxValue(declared);
             f->generateStatistics();
             return f;
         }},
        {"one page", true,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             return readAll(std::make_unique<ImageFile>(writeStack(dir, "page", MTIFF, bits, 1, span, declared)));
         }},
        {"channel files, the first declaring", false,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             const QStringList files = writeStack(dir, "c0", MTIFF, bits, 4, span, declared)
                                       + writeStack(dir, "c1", MTIFF, bits, 4, span, -1);
             return readAll(std::make_unique<ImageFile>(files));
         }},
        {"channel files, the second declaring", false,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             const QStringList files = writeStack(dir, "c0", MTIFF, bits, 4, span, -1)
                                       + writeStack(dir, "c1", MTIFF, bits, 4, span, declared);
             return readAll(std::make_unique<ImageFile>(files));
         }},
        {"merged stacks", false,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             return merged(dir, MTIFF, bits, span, declared);
         }},
        {"TIFF series", true,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             return readAll(std::make_unique<ImageFile>(writeStack(dir, "s", TIFF, bits, 4, span, declared)));
         }},
        {"merged TIFF series", true,
         [&](const QTemporaryDir& dir, int bits, const SampleSpan& span, qint64 declared) {
             return merged(dir, TIFF, bits, span, declared);
         }},
    };
    struct Declared
    {
        const char* name;
        qint64 value8, value16;
    };
    const Declared declared[] = {
        {"nothing declared", -1, -1},
        {"declared below the samples", 50, 1999},
        {"declared above the samples", 200, 4095},
        {"declared at the depth's top", 255, 65535},
        {"declared above the depth", 300, 70000},
    };
    for (const int bits : {8, 16}) {
        const SampleSpan span{0, bits == 8 ? 100 : 3999, true};
        const int top = (1 << bits) - 1;
        for (const Road& road : roads)
            for (const Declared& d : declared) {
                SCOPED_TRACE(testing::Message() << bits << " bits, " << road.name << ", " << d.name);
                const qint64 value = bits == 8 ? d.value8 : d.value16;
                const int expected = !road.series && value > span.high && value <= top ? int(value) : span.high;
                QTemporaryDir dir;
                std::unique_ptr<ImageFile> f = road.read(dir, bits, span, value);
                ASSERT_NE(f->stack(), nullptr);
                ASSERT_FALSE(f->statisticsList().empty());
                EXPECT_EQ(f->attributes().maxValue, expected) << "at the load";
                for (const auto& s : f->statisticsList())
                    EXPECT_EQ(int(s.max), span.high) << "at the load";
                f->flip('X');
                refresh(*f, false);
                EXPECT_EQ(f->attributes().maxValue, expected) << "after a flip";
                f->invert();
                refresh(*f, true);
                EXPECT_EQ(f->attributes().maxValue, top - span.low) << "after an inversion";
                f->invert();
                refresh(*f, true);
                EXPECT_EQ(f->attributes().maxValue, expected) << "after two inversions";
                for (const auto& s : f->statisticsList())
                    EXPECT_EQ(int(s.max), span.high) << "after two inversions";
            }
    }
}
