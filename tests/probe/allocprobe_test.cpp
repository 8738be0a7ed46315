// The largest-allocation search: against simulated allocators with a known
// limit, and for real in a child process whose address space is capped.
#include "probe/allocprobe.h"
#include "tests/probe/cappedchild.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <vector>

namespace {

// When the test program is started as the capped child, it runs the real
// search for bytes before any test and prints the answer.
struct CappedChild {
    CappedChild()
    {
        if (!std::getenv("PELLORY_CAPPED_CHILD"))
            return;
        const quint64 answer = allocprobe::findLargest(
            [](quint64 n) { return allocprobe::tryAllocate(n, 1); }, [](quint64) {});
        std::printf("ANSWER %llu\n", static_cast<unsigned long long>(answer));
        std::fflush(stdout);
        std::_Exit(0);
    }
} cappedChild;

struct Search {
    quint64 limitBytes;
    quint64 elementSize;
    std::vector<quint64> shown;
    std::vector<quint64> bytesAsked;
    quint64 run()
    {
        return allocprobe::findLargest(
            [this](quint64 n) {
                std::size_t bytes = 0;
                if (!allocprobe::byteSize(n, elementSize, bytes))
                    return false;
                bytesAsked.push_back(bytes);
                return bytes <= limitBytes;
            },
            [this](quint64 n) { shown.push_back(n); });
    }
};

} // namespace

TEST(AllocProbe, FindsLimitWithinThreeElements)
{
    struct Case {
        quint64 limitBytes, elementSize, firstAnswer;
    };
    const Case cases[] = {
        {300000000, 1, 268435456},
        {300000000, 8, 33554432},        // doubles: the answer counts elements
        {1023, 1, 512},                  // 1024 already fails
        {4096, 4, 1024},                 // exactly representable limit
        {(quint64(1) << 40) + 12345, 2, quint64(1) << 39},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "limit " << c.limitBytes << " size " << c.elementSize);
        Search s{c.limitBytes, c.elementSize, {}, {}};
        const quint64 answer = s.run();
        const quint64 exact = c.limitBytes / c.elementSize;
        ASSERT_EQ(s.shown.size(), 2u);
        EXPECT_EQ(s.shown.front(), c.firstAnswer);
        EXPECT_EQ(s.shown.back(), answer);
        EXPECT_LE(answer, exact);
        EXPECT_GE(answer + 3, exact);
        for (quint64 b : s.bytesAsked)
            EXPECT_EQ(b % c.elementSize, 0u);
    }
}

TEST(AllocProbe, ByteLimitDoubleProbesEightBytesPerElement)
{
    Search s{300000000, 8, {}, {}};
    s.run();
    ASSERT_FALSE(s.bytesAsked.empty());
    EXPECT_EQ(s.bytesAsked.front(), 1024u * 8u);
}

TEST(AllocProbe, OversizedCountIsAFailedTrialNotAWrappedSize)
{
    std::size_t bytes = 0;
    const quint64 big = quint64(1) << 61;
    EXPECT_FALSE(allocprobe::byteSize(big, 8, bytes));       // 2^64 would wrap to 0
    EXPECT_FALSE(allocprobe::byteSize(big + 1, 8, bytes));   // would wrap to 8
    EXPECT_FALSE(allocprobe::byteSize(std::numeric_limits<quint64>::max(), 1, bytes));
    EXPECT_FALSE(allocprobe::tryAllocate(big + 1, 8));
    EXPECT_TRUE(allocprobe::byteSize(1000, 8, bytes));
    EXPECT_EQ(bytes, 8000u);
    EXPECT_TRUE(allocprobe::tryAllocate(1000, 8));
}

TEST(AllocProbe, AllocatorThatNeverFailsEndsTheSearch)
{
    int trials = 0;
    const quint64 answer = allocprobe::findLargest([&](quint64) { return ++trials < 1000; },
                                                   [](quint64) {});
    EXPECT_EQ(answer, quint64(1) << 63);
    EXPECT_LT(trials, 100);
}

TEST(AllocProbe, RealSearchIsBoundedByAddressSpaceLimit)
{
    // 1 GiB of address space for the whole child process: the answer must be
    // below it, and well above nothing (the program itself needs a few hundred MB
    // of mappings at most).
    const quint64 capKiB = 1024 * 1024;
    QString out, rest;
    ASSERT_NO_FATAL_FAILURE(
        runCappedChild("PELLORY_CAPPED_CHILD", capKiB, QLatin1String("ANSWER "), &out, &rest));
    bool ok = false;
    const quint64 answer = rest.trimmed().section(QLatin1Char('\n'), 0, 0).toULongLong(&ok);
    ASSERT_TRUE(ok);
    EXPECT_LT(answer, capKiB * 1024);
    EXPECT_GT(answer, 256u * 1024 * 1024);
}
