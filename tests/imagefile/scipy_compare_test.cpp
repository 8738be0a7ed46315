// Our filters and geometric operations against numpy and scipy.ndimage on
// the same random stacks, sample for sample.
//
// Correspondence: our windows replace outside positions by the nearest
// voxel, which is scipy's mode='nearest' (for maxima and minima this equals
// clipping the window); the mean is scipy's uniform_filter in double
// precision rounded half up; 2-D filters are size (1, k, k) over (z, y, x).
#include "imagefile/imagefile.h"
#include "tests/support/testpaths.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

namespace {

// Arrays are indexed (z, y, x, channel), so channels are interleaved and x runs fastest after
// them, matching the stack's memory. Incomplete blocks are padded by repeating the edge: 17 slices
// in blocks of 2 are padded to 18 and give 9. Means use floor(v + 0.5) because numpy's own
// rounding sends halves to the even number. A filter group handles one bit depth, "geometry" both.
// Results are saved as name_bits, and compare builds the same names, so a change here needs one
// there.
const char* kScript = R"PY(
import sys, os
import numpy as np
from scipy import ndimage

out = sys.argv[1]
X, Y, Z, C = (int(v) for v in sys.argv[2:6])
group = sys.argv[6]  # 'filters8', 'filters16' or 'geometry'

def save(name, arr, dtype):
    np.ascontiguousarray(arr, dtype=dtype).tofile(os.path.join(out, name))

def per_channel(a, f):
    return np.stack([f(a[..., c]) for c in range(a.shape[-1])], axis=-1)

def blocks(a, fz, fy, fx, reduce):
    z, y, x, c = a.shape
    nz, ny, nx = -(-z // fz), -(-y // fy), -(-x // fx)
    p = np.pad(a, ((0, nz * fz - z), (0, ny * fy - y), (0, nx * fx - x), (0, 0)), mode='edge')
    return reduce(p.reshape(nz, fz, ny, fy, nx, fx, c))

for bits, dtype in ((8, np.uint8), (16, np.uint16)):
    a = np.fromfile(os.path.join(out, 'in%d.raw' % bits), dtype=dtype).reshape(Z, Y, X, C)
    if group != 'geometry':
        if group != 'filters%d' % bits:
            continue
        for k in (3, 7, 15):
            for dims in ('2d', '3d'):
                size = (1, k, k) if dims == '2d' else (k, k, k)
                tag = '%d_%s_%d' % (k, dims, bits)
                save('max_' + tag, per_channel(a, lambda s: ndimage.maximum_filter(s, size=size, mode='nearest')), dtype)
                save('min_' + tag, per_channel(a, lambda s: ndimage.minimum_filter(s, size=size, mode='nearest')), dtype)
                mean = per_channel(a, lambda s: ndimage.uniform_filter(s.astype(np.float64), size=size, mode='nearest',
                                                                       output=np.float64))
                save('mean_' + tag, np.floor(mean + 0.5), dtype)
                save('median_' + tag, per_channel(a, lambda s: ndimage.median_filter(s, size=size, mode='nearest')), dtype)
        continue
    save('project_%d' % bits, a.max(axis=0), dtype)
    save('flipX_%d' % bits, a[:, :, ::-1], dtype)
    save('flipY_%d' % bits, a[:, ::-1], dtype)
    save('flipZ_%d' % bits, a[::-1], dtype)
    for f in (2, 3):
        s = blocks(a, f, f, f, lambda b: b.astype(np.float64).sum(axis=(1, 3, 5)))
        save('subsample%d_%d' % (f, bits), np.floor(s / f ** 3 + 0.5), dtype)
    s = blocks(a, 3, 1, 2, lambda b: b.astype(np.float64).sum(axis=(1, 3, 5)))
    save('subsamplemean_%d' % bits, np.floor(s / 6 + 0.5), dtype)
    save('subsamplemax_%d' % bits, blocks(a, 2, 3, 4, lambda b: b.max(axis=(1, 3, 5))), dtype)
print('done')
)PY";

// Odd sizes so that no block or window lines up with the edges; two channels
// so that the interleaving is exercised.
const int X = 37, Y = 29, Z = 17, C = 2;

// GoogleTest makes a new fixture object for each test, so the inputs, the folder and the record of
// script runs are static and shared. The inputs are written once, each test has its group of
// references made on demand, and compare then checks one operation at a time.
class ScipyCompare : public ::testing::Test
{
protected:
    // Runs once before the first test. A missing requirement is only noted in skipReason here;
    // SetUp turns it into a skip for each test.
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir();
        // The fixed seed, with a generator whose output the C++ standard defines, gives the same
        // stacks on every run and platform, so a reported mismatch can be reproduced.
        std::mt19937 rng(2024);
        // 37 x 29 x 17 x 2 makes 36482 samples of each depth.
        in8.resize(size_t(X) * Y * Z * C);
        in16.resize(in8.size());
        for (size_t i = 0; i < in8.size(); ++i) {
            in8[i] = uint8_t(rng() & 0xFF);
            in16[i] = uint16_t(rng() & 0xFFFF);
        }
        // The script opens these files as in%d.raw, so the names must agree. writeFile counts
        // bytes, hence the doubled size for 16-bit samples.
        if (!writeFile("in8.raw", in8.data(), in8.size()) || !writeFile("in16.raw", in16.data(), in16.size() * 2)) {
            skipReason = "could not write the input stacks";
            return;
        }
        QProcess check;
        check.start(testpaths::python(), {"-c", "import numpy, scipy.ndimage"});
        // False also when the interpreter cannot be started at all; a failed import shows in the
        // exit code. Both mean the comparison cannot be made, not that the filters are wrong.
        if (!check.waitForFinished(60000) || check.exitCode() != 0) {
            skipReason = "numpy and scipy are not available to " + testpaths::python().toStdString();
            return;
        }
        writeFile("reference.py", kScript, std::strlen(kScript));
    }

    // Runs the reference script for one group of results, once per process.
    static void makeReference(const QString& group)
    {
        // After one failure no further group is tried, and a group already made is reused, so the
        // 8-bit and 16-bit geometry tests share one script run.
        if (!failure.empty() || made.contains(group))
            return;
        // Recorded before the run, so a group that fails is not started a second time.
        made.append(group);
        QProcess python;
        // Python writes its traceback to standard error; merging the channels brings it into the
        // failure text read below.
        python.setProcessChannelMode(QProcess::MergedChannels);
        // The order must match sys.argv[1] to sys.argv[6] in the script: folder, X, Y, Z, C,
        // group.
        python.start(testpaths::python(), {dir->filePath("reference.py"), dir->path(), QString::number(X),
                                           QString::number(Y), QString::number(Z), QString::number(C), group});
        // Ten minutes at most. The text stored here also fails later tests in SetUp, since the
        // results they need may be incomplete.
        if (!python.waitForFinished(600000) || python.exitCode() != 0)
            failure = "reference script failed: " + python.readAll().toStdString();
    }

    static void TearDownTestSuite()
    {
        // Deleting the QTemporaryDir removes the folder with the inputs, the script and the
        // reference files.
        delete dir;
        dir = nullptr;
    }

    void SetUp() override
    {
        // Missing Python packages skip the test, while a script that broke after they were found
        // fails it on the next check.
        if (!skipReason.empty())
            GTEST_SKIP() << skipReason;
        ASSERT_TRUE(failure.empty()) << failure;
    }

    static bool writeFile(const char* name, const void* data, size_t bytes)
    {
        QFile f(dir->filePath(name));
        return f.open(QIODevice::WriteOnly) && f.write(static_cast<const char*>(data), qint64(bytes)) == qint64(bytes);
    }

    // A file that cannot be opened gives an empty vector, which compare reports as a difference in
    // size. Samples are copied in the machine's byte order, the one numpy wrote them in.
    template <typename T>
    static std::vector<T> expected(const QString& name)
    {
        QFile f(dir->filePath(name));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        const QByteArray bytes = f.readAll();
        std::vector<T> v(size_t(bytes.size()) / sizeof(T));
        std::memcpy(v.data(), bytes.constData(), v.size() * sizeof(T));
        return v;
    }

    // Runs op on a fresh stack of the random samples and compares the result
    // with the reference file name_<bits>.
    template <typename T>
    void compare(const std::string& name, const std::function<void(ImageFile&)>& op)
    {
        // The null pointer is never read; its type alone picks the 8-bit or 16-bit overload of
        // inputOf.
        const std::vector<T>& input = inputOf(static_cast<T*>(nullptr));
        const int bits = sizeof(T) == 1 ? 8 : 16;
        // A fresh copy each time, because operations change the stack in place and the same input
        // serves every comparison. The block is handed to the ImageFile and not deleted here.
        unsigned char* buffer = new unsigned char[input.size() * sizeof(T)];
        std::memcpy(buffer, input.data(), input.size() * sizeof(T));
        ImageFile f(buffer, X, Y, Z, C, bits);
        op(f);
        // An operation that reports a problem stops the comparison here, so its message is shown
        // instead of a list of wrong samples.
        ASSERT_TRUE(f.messages().isEmpty()) << name << ": " << f.messages().join("; ").toStdString();
        const StackAttributes& a = f.attributes();
        // Read after op, since the operation may change the size: halving turns 37 x 29 x 17 into
        // 19 x 15 x 9, the last block of each axis being incomplete.
        const size_t n = size_t(a.x) * a.y * a.z * a.channels;
        const T* got = reinterpret_cast<const T*>(f.stack());
        const std::vector<T> want = expected<T>(QString::fromStdString(name + "_" + std::to_string(bits)));
        // Must be an ASSERT: the loop below indexes want up to n and would read past its end if
        // the sizes differed.
        ASSERT_EQ(n, want.size()) << name << " " << bits << " bits: sizes differ";
        size_t mismatches = 0, first = 0;
        // The count is raised at each difference, but only the first one finds it at 0 and sets
        // the index. In a stack of unchanged width a row holds 74 samples, so index 75 is row 1, x
        // 0, channel 1.
        for (size_t i = 0; i < n; ++i)
            if (got[i] != want[i] && mismatches++ == 0)
                first = i;
        EXPECT_EQ(mismatches, 0u) << name << " " << bits << " bits: first at sample " << first << ", ours "
                                  << int(got[first]) << ", scipy " << int(want[first]);
    }

    static const std::vector<uint8_t>& inputOf(uint8_t*) { return in8; }
    static const std::vector<uint16_t>& inputOf(uint16_t*) { return in16; }

    template <typename T>
    void compareFilters()
    {
        makeReference(sizeof(T) == 1 ? "filters8" : "filters16");
        ASSERT_TRUE(failure.empty()) << failure;
        using Filter = void (ImageFile::*)(int, int, bool);
        // The names are the prefixes of the script's files, and a new filter needs an entry in
        // both places.
        const std::pair<const char*, Filter> filters[] = {
            {"max", &ImageFile::maxfilter},
            {"min", &ImageFile::minfilter},
            {"mean", &ImageFile::meanfilter},
            {"median", &ImageFile::medianfilter},
        };
        // Four filters, three sizes and two shapes give 24 comparisons, with names such as
        // median_7_3d. Odd sizes centre the window on a voxel and leave the median a true middle
        // sample, so no rule for even counts comes in.
        for (const auto& filter : filters)
            for (int k : {3, 7, 15})
                for (bool threeD : {false, true})
                    compare<T>(std::string(filter.first) + "_" + std::to_string(k) + (threeD ? "_3d" : "_2d"),
                               [&](ImageFile& f) { (f.*filter.second)(k, -1, threeD); });
    }

    template <typename T>
    void compareGeometry()
    {
        makeReference("geometry");
        ASSERT_TRUE(failure.empty()) << failure;
        // The ASSERT leaves only the lambda; compare still goes on and reports on its own.
        compare<T>("project", [](ImageFile& f) { ASSERT_TRUE(f.maxIntensityProject()); });
        compare<T>("flipX", [](ImageFile& f) { f.flip('X'); });
        compare<T>("flipY", [](ImageFile& f) { f.flip('Y'); });
        compare<T>("flipZ", [](ImageFile& f) { f.flip('Z'); });
        compare<T>("subsample2", [](ImageFile& f) { f.subSample(2); });
        compare<T>("subsample3", [](ImageFile& f) { f.subSample(3); });
        // Factors are given here in the order x, y, z but in the script as z, y, x: 2, 1, 3
        // corresponds to blocks(a, 3, 1, 2), and its division by 6 is the block's volume. The
        // maximum below mirrors 2, 3, 4 in the same way.
        compare<T>("subsamplemean", [](ImageFile& f) { f.subSampleMean(2, 1, 3); });
        compare<T>("subsamplemax", [](ImageFile& f) { f.subSampleMax(4, 3, 2); });
    }

    static QTemporaryDir* dir;
    static std::vector<uint8_t> in8;
    static std::vector<uint16_t> in16;
    static std::string skipReason;
    // Unlike skipReason, this stands for a reference run that went wrong and makes tests fail.
    static std::string failure;
    // Groups that were started, whether or not they succeeded.
    static QStringList made;
};

QTemporaryDir* ScipyCompare::dir = nullptr;
std::vector<uint8_t> ScipyCompare::in8;
std::vector<uint16_t> ScipyCompare::in16;
std::string ScipyCompare::skipReason;
std::string ScipyCompare::failure;
QStringList ScipyCompare::made;

} // namespace

TEST_F(ScipyCompare, WindowFiltersOf8BitStacks) { compareFilters<uint8_t>(); }
TEST_F(ScipyCompare, WindowFiltersOf16BitStacks) { compareFilters<uint16_t>(); }
// Needs the "geometry" group, which covers both depths, so whichever of the two geometry tests
// runs first pays for the script.
TEST_F(ScipyCompare, ProjectionFlipsAndSubsamplingOf8BitStacks) { compareGeometry<uint8_t>(); }
TEST_F(ScipyCompare, ProjectionFlipsAndSubsamplingOf16BitStacks) { compareGeometry<uint16_t>(); }
