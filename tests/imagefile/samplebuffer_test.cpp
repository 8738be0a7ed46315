// The owner of a stack's samples: a block has one owner at every moment,
// handing a stack its own block back keeps it, a replaced block leaves no
// time point naming it, and impossible sizes are allocation failures. Run
// under the sanitizer build, a second owner or a lost block shows as a
// double free or a use after free.
#include "imagefile/filterkernels.h"
#include "imagefile/imagefile.h"
#include "imagefile/samplebuffer.h"
#include "imagefile/threadpool.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

namespace {

SampleBuffer filled(qint64 bytes, unsigned char value)
{
    SampleBuffer b = SampleBuffer::allocate(bytes);
    std::memset(b.data(), value, size_t(bytes));
    return b;
}

// Finishes whatever the pool frees later, so a test sees the end of it.
void drainPool()
{
    ThreadPool::global().run(ThreadPool::global().threadCount() * 4, [](std::int64_t) {});
}

} // namespace

TEST(SampleBuffer, MovingHandsOverTheOneBlock)
{
    SampleBuffer a = filled(64, 7);
    unsigned char* block = a.data();
    SampleBuffer b(std::move(a));
    EXPECT_FALSE(a);
    EXPECT_EQ(b.data(), block);
    SampleBuffer c = filled(16, 1);
    c = std::move(b); // frees c's own block, takes b's
    EXPECT_FALSE(b);
    EXPECT_EQ(c.data(), block);
    EXPECT_EQ(c.data()[63], 7);
    unsigned char* released = c.release();
    EXPECT_FALSE(c);
    SampleBuffer again(released); // adopted once more, freed once
    EXPECT_EQ(again.data(), block);
}

TEST(SampleBuffer, ImpossibleSizesAreAllocationFailures)
{
    EXPECT_THROW(SampleBuffer::allocate(-1), std::bad_alloc);
    EXPECT_THROW(SampleBuffer::allocateSamples<uint16_t>(qint64(1) << 62), std::bad_alloc);
    EXPECT_FALSE(SampleBuffer::tryAllocate(-1));
    filterkernels::setAllocationLimit(100);
    EXPECT_THROW(filterkernels::allocateSamples<uint16_t>(51), std::bad_alloc);
    EXPECT_THROW(filterkernels::allocateSamples<uint16_t>(-1), std::bad_alloc);
    EXPECT_TRUE(filterkernels::allocateSamples<uint16_t>(50));
    filterkernels::setAllocationLimit(0);
}

// Small and large blocks (the large ones are freed later by the pool): the
// stack holds the new block at once, keeps its own one when handed it back,
// and no time point keeps naming a block the stack gave up.
TEST(SampleBuffer, StackReplacesItsBlockAndForgetsTheOld)
{
    for (int side : {4, 4096}) {
        const qint64 bytes = qint64(side) * side * 3;
        ImageFile stack(filled(bytes, 1), side, side, 3, 1, 8);
        unsigned char* first = stack.stack();
        stack.timePointBuffers.assign(1, first);

        stack.replaceStack(first); // its own block: kept
        EXPECT_EQ(stack.stack(), first);
        EXPECT_EQ(stack.timePointBuffers[0], first);

        SampleBuffer next = filled(bytes, 2);
        unsigned char* second = next.data();
        stack.replaceStack(std::move(next));
        EXPECT_EQ(stack.stack(), second) << side;
        EXPECT_EQ(stack.timePointBuffers[0], nullptr) << side;
        EXPECT_EQ(stack.voxelValue(side - 1, side - 1, 2, 0), 2);

        stack.timePointBuffers.assign(1, second);
        stack.deleteStack();
        EXPECT_EQ(stack.stack(), nullptr);
        EXPECT_EQ(stack.timePointBuffers[0], nullptr);
        drainPool();
    }
}

// Operations that make a new stack from this one hand it its own block.
TEST(SampleBuffer, DerivedStacksOwnTheirSamples)
{
    unsigned char two[] = {10, 20, 30, 40, 50, 60, 70, 80};
    SampleBuffer b = SampleBuffer::allocate(sizeof two);
    std::memcpy(b.data(), two, sizeof two);
    auto source = std::make_unique<ImageFile>(std::move(b), 2, 2, 1, 2, 8);
    std::unique_ptr<ImageFile> channel(source->extractChannel(1));
    std::unique_ptr<ImageFile> ratio(source->ratio(0, 1));
    source.reset(); // the derived stacks keep their samples
    ASSERT_TRUE(channel && channel->stack() && ratio && ratio->stack());
    EXPECT_EQ(channel->voxelValue(1, 1, 0, 0), 80);
    EXPECT_EQ(ratio->voxelValue(0, 0, 0, 0), 85); // (10 - 20) / 30 = -1/3, to (2/3) * 255 / 2
}
