// The view's question before a pass: is there room for a frame under the
// process's address-space limit?
#include "render/view/frameroom.h"
#include "tests/support/addressspacelimit.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace {
constexpr quint64 MiB = quint64(1) << 20;
}

// Under a limit the answer follows what the limit leaves now; the room is
// only asked for, so the same question has the same answer again, and
// without a limit there is room for anything.
TEST(FrameRoom, FollowsWhatTheLimitLeaves)
{
    rlimit now{};
    ASSERT_EQ(getrlimit(RLIMIT_AS, &now), 0);
    if (now.rlim_cur != RLIM_INFINITY)
        GTEST_SKIP() << "this test runs under an address-space limit already";
    EXPECT_EQ(frameroom::limit(), 0u);
    EXPECT_TRUE(frameroom::fits(quint64(1) << 44));
    EXPECT_EQ(frameroom::left(), 0u);
    {
        testsupport::NoRoomForThreads cap(48 * MiB);
        ASSERT_TRUE(cap.set());
        EXPECT_GT(frameroom::limit(), 48 * MiB);
        struct Case
        {
            quint64 bytes;
            bool fits;
        } cases[] = {{0, true}, {8 * MiB, true}, {96 * MiB, false}, {160 * MiB, false}, {8 * MiB, true}};
        for (const Case& c : cases)
            EXPECT_EQ(frameroom::fits(c.bytes), c.fits) << c.bytes / MiB << " MB";
        EXPECT_LE(frameroom::left(), 48 * MiB);
        EXPECT_GT(frameroom::left(), 24 * MiB);
    }
    EXPECT_TRUE(frameroom::fits(160 * MiB));
}
