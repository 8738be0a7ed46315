// The texel blocks the upload walker builds, checked against the voxel each
// texel must hold, without a GL context.
#include "render/volume/texelwalker.h"
#include "render/volume/progressevent.h"
#include "render/volume/uploadprogress.h"
#include "imagefile/threadpool.h"

#include <QCoreApplication>
#include <gtest/gtest.h>
#include <random>
#include <vector>

namespace {

// Builds small random stacks, runs walkTextures over them and compares the texel blocks it passes
// to the sink with voxels worked out independently from the layout's brick counts, edges and
// offsets. makeStack supplies the samples, walkAll copies the blocks, and expect2DLayout or
// expect3DLayout recomputes each texel in the order in which the blocks must arrive. Further tests
// cover thread counts, paired words, failures and the progress events posted to the application
// object. Thread count, buffer limit and event filters outlive a single walk, so the tests set
// them back after use.
struct Stack
{
    int X, Y, Z, C;
    std::vector<quint16> samples;
    // A voxel of the stack, 0 outside it.
    quint16 at(qint64 x, qint64 y, qint64 z, int c) const
    {
        if (x < 0 || y < 0 || z < 0 || x >= X || y >= Y || z >= Z)
            return 0;
        // Channels are interleaved, then x runs fastest, then y, then z. In a 5 x 3 stack of two
        // channels, voxel (1, 2, 0) of channel 1 is sample ((0 * 3 + 2) * 5 + 1) * 2 + 1 = 23. The
        // 64-bit coordinates keep the products from overflowing.
        return samples[size_t(((z * Y + y) * X + x) * C + c)];
    }
};

Stack makeStack(int X, int Y, int Z, int C, int maxValue)
{
    Stack s{X, Y, Z, C, {}};
    // The seed depends only on the sizes, so a failing row gives the same samples on every run.
    std::mt19937 random(X * 7 + Y * 13 + Z * 17 + C);
    s.samples.resize(size_t(X) * Y * Z * C);
    for (auto& v : s.samples)
        v = quint16(1 + random() % unsigned(maxValue)); // never 0, so padding shows
    return s;
}

// One texture as the sink received it, with its texels widened to 16 bits so that byte and word
// stacks share the same checks.
struct Block
{
    std::vector<quint16> texels;
    int w, h, d;
};

std::vector<Block> walkAll(const Stack& s, const BrickLayout& layout, bool threeD, int bytes, bool hilo = false,
                           std::vector<quint8>* bytesOut = nullptr)
{
    std::vector<quint8> narrow;
    // The byte copy has to live in this function's scope, because the request only points at it
    // while the walk runs. Stacks meant for bytes are made with values up to 255, so nothing is
    // lost by narrowing.
    if (bytes == 1) {
        for (quint16 v : s.samples)
            narrow.push_back(quint8(v));
        if (bytesOut)
            *bytesOut = narrow;
    }
    EncodeRequest r;
    r.layout = layout;
    r.samples = bytes == 1 ? static_cast<const void*>(narrow.data()) : static_cast<const void*>(s.samples.data());
    r.bytesPerSample = bytes;
    r.threeD = threeD;
    r.hilo = hilo;
    std::vector<Block> blocks;
    // The sink copies the texels during the call and keeps no pointer to them. Returning true asks
    // for the next block.
    const EncodeResult result = walkTextures(r, [&](const void* t, int w, int h, int d) {
        Block b{{}, w, h, d};
        // With hilo each texel takes two words, so twice as many values are read from the same w x
        // h x d block.
        const qint64 n = qint64(w) * h * d * (hilo ? 2 : 1);
        for (qint64 i = 0; i < n; ++i)
            b.texels.push_back(bytes == 1 ? static_cast<const quint8*>(t)[i] : static_cast<const quint16*>(t)[i]);
        blocks.push_back(std::move(b));
        return true;
    });
    EXPECT_EQ(result, EncodeResult::Done);
    return blocks;
}

// Every texel of a 2-D layout against the voxel the layout table names.
void expect2DLayout(const Stack& s, const BrickLayout& l, const std::vector<Block>& blocks, int bytes)
{
    const int Bx = l.bricks[0], By = l.bricks[1], Bz = l.bricks[2];
    const int Sx = l.edge[0], Sy = l.edge[1], Sz = l.edge[2];
    const int ox = l.offset[0], oy = l.offset[1], oz = l.offset[2];
    const quint16 mask = bytes == 1 ? 0xff : 0xffff;
    // One brick per axis gives Y + X + Z textures per channel, 6 + 10 + 5 = 21 for a 10 x 6 x 5
    // stack. The assertion returns on a mismatch, before blocks[i] could run past the end.
    ASSERT_EQ(qint64(blocks.size()), l.textures2DPerChannel(s.Z) * s.C);
    size_t i = 0;
    int bad = 0;
    // Compares one block with the voxel that the given function names for texel (u, v). The
    // failure count is shared by all blocks and stops the comparison after five bad texels, so a
    // wrong layout does not flood the log.
    auto check = [&](const Block& b, int w, int h, auto voxel) {
        ASSERT_EQ(b.w, w);
        ASSERT_EQ(b.h, h);
        for (int v = 0; v < h && bad < 5; ++v)
            for (int u = 0; u < w && bad < 5; ++u)
                if (b.texels[size_t(v) * w + u] != (voxel(u, v) & mask)) {
                    ADD_FAILURE() << "block " << i << " texel " << u << "," << v;
                    ++bad;
                }
    };
    for (int c = 0; c < s.C; ++c) {
        // First the rows: one x by z image for each y. Bricks along z are taken from the last to
        // the first, and those along x in rising order. Subtracting the offset moves the padding
        // to the front: with edge 8 and offset 3, texel 0 of brick 1 holds coordinate 8 - 3 = 5.
        for (int row = 0; row < s.Y; ++row)
            for (int iz = Bz - 1; iz >= 0; --iz)
                for (int ix = 0; ix < Bx; ++ix, ++i)
                    check(blocks[i], Sx, Sz, [&](int u, int v) {
                        return s.at(qint64(ix) * Sx + u - ox, row, qint64(iz) * Sz + v - oz, c);
                    });
        // Then the columns, z by y images with x mirrored, so column 0 shows the last x. Here iy
        // is the outer brick loop and iz the inner one. Image rows run against y: with Sy 8, oy 1
        // and a single brick, v = 0 asks for y = 6, and v = 1 for y = 5.
        for (int col = 0; col < s.X; ++col)
            for (int iy = By - 1; iy >= 0; --iy)
                for (int iz = Bz - 1; iz >= 0; --iz, ++i)
                    check(blocks[i], Sz, Sy, [&](int u, int v) {
                        return s.at(s.X - 1 - col, qint64(iy + 1) * Sy - 1 - v - oy, qint64(iz) * Sz + u - oz, c);
                    });
        // Last the slices, x by y images in rising z, with y turned as in the columns. The three
        // groups follow each other inside a channel before the next channel starts.
        for (int slice = 0; slice < s.Z; ++slice)
            for (int iy = By - 1; iy >= 0; --iy)
                for (int ix = 0; ix < Bx; ++ix, ++i)
                    check(blocks[i], Sx, Sy, [&](int u, int v) {
                        return s.at(qint64(ix) * Sx + u - ox, qint64(iy + 1) * Sy - 1 - v - oy, slice, c);
                    });
    }
}

void expect3DLayout(const Stack& s, const BrickLayout& l, const std::vector<Block>& blocks, int bytes)
{
    const int Sx = l.edge[0], Sy = l.edge[1], Sz = l.edge[2];
    const quint16 mask = bytes == 1 ? 0xff : 0xffff;
    ASSERT_EQ(qint64(blocks.size()), l.brickCount() * s.C);
    size_t i = 0;
    int bad = 0;
    // Here bricks rise along all three axes, x fastest, unlike the falling z and y of the 2-D
    // sets. Only the rows inside a brick are turned.
    for (int c = 0; c < s.C; ++c)
        for (int iz = 0; iz < l.bricks[2]; ++iz)
            for (int iy = 0; iy < l.bricks[1]; ++iy)
                for (int ix = 0; ix < l.bricks[0]; ++ix, ++i) {
                    const Block& b = blocks[i];
                    ASSERT_EQ(b.w, Sx);
                    ASSERT_EQ(b.h, Sy);
                    ASSERT_EQ(b.d, Sz);
                    for (int w = 0; w < Sz && bad < 5; ++w)
                        for (int v = 0; v < Sy && bad < 5; ++v)
                            for (int u = 0; u < Sx && bad < 5; ++u) {
                                const quint16 want = s.at(qint64(ix) * Sx + u - l.offset[0],
                                                          qint64(iy + 1) * Sy - 1 - v - l.offset[1],
                                                          qint64(iz) * Sz + w - l.offset[2], c) & mask;
                                // Texels lie with u fastest, then v, then w, the order a 3-D
                                // texture image is given to GL in.
                                if (b.texels[(size_t(w) * Sy + v) * Sx + u] != want) {
                                    ADD_FAILURE() << "brick " << i << " texel " << u << "," << v << "," << w;
                                    ++bad;
                                }
                            }
                }
}

} // namespace

TEST(BrickWalker, TwoDimensionalSetsHoldTheVoxelsOfTheLayout)
{
    // The limit is the longest brick edge padded3 may use; a small one splits the stack into
    // several bricks.
    struct Row { int x, y, z, c, limit, bytes; };
    const Row rows[] = {
        {10, 6, 5, 1, 1024, 1},   // one brick per axis, odd padding
        {7, 9, 3, 2, 1024, 2},    // two channels, 16-bit
        {40, 21, 9, 2, 8, 1},     // several bricks on every axis
        {33, 1, 1, 1, 16, 2},     // one row, one slice
        {1, 1, 1, 3, 1024, 1},    // a single voxel
        {300, 3, 2, 1, 1024, 1},  // columns filled in more than one batch
        {200, 3, 17, 2, 16, 2},   // batches and bricks together
        {130, 70, 20, 2, 16, 2},  // large enough for several threads, uneven shares
        {150, 70, 13, 1, 1024, 1},
        {37, 19, 45, 1, 16, 2},   // one 16-bit channel: columns turned in blocks, ragged edges
        {300, 40, 21, 1, 1024, 2},// 16-bit columns in two batches
        {45, 9, 30, 3, 32, 2},    // three 16-bit channels
        {70, 12, 40, 2, 1024, 1}, // 8-bit columns turned in squares of 16
        {33, 5, 20, 1, 16, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "x" << r.y << "x" << r.z << " c" << r.c << " limit " << r.limit);
        // Byte rows stop at 255, so narrowing keeps every sample different from the zero used for
        // padding.
        const Stack s = makeStack(r.x, r.y, r.z, r.c, r.bytes == 1 ? 255 : 65535);
        const BrickLayout l = BrickLayout::padded3(r.x, r.y, r.z, r.c, r.limit);
        expect2DLayout(s, l, walkAll(s, l, false, r.bytes), r.bytes);
    }
}

TEST(BrickWalker, ThreeDimensionalBricksHoldTheVoxelsOfTheLayout)
{
    struct Row { int x, y, z, c, limit, bytes; };
    const Row rows[] = {
        {10, 6, 5, 1, 512, 1}, {12, 5, 9, 2, 4, 2}, {3, 17, 2, 1, 8, 1},
        {130, 70, 20, 2, 32, 2}, // large enough for several threads
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "x" << r.y << "x" << r.z << " limit " << r.limit);
        const Stack s = makeStack(r.x, r.y, r.z, r.c, r.bytes == 1 ? 255 : 65535);
        const BrickLayout l = BrickLayout::padded3(r.x, r.y, r.z, r.c, r.limit);
        expect3DLayout(s, l, walkAll(s, l, true, r.bytes), r.bytes);
    }
}

TEST(BrickWalker, TexelsDoNotDependOnTheThreadCount)
{
    struct Row { int x, y, z, c, limit, bytes; bool threeD; };
    const Row rows[] = {
        {300, 70, 20, 1, 64, 1, false}, {257, 60, 19, 2, 1024, 2, false},
        {140, 66, 30, 3, 64, 2, false}, {130, 70, 20, 2, 32, 2, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.x << "x" << r.y << "x" << r.z << " c" << r.c << (r.threeD ? " 3-D" : ""));
        const Stack s = makeStack(r.x, r.y, r.z, r.c, r.bytes == 1 ? 255 : 65535);
        const BrickLayout l = BrickLayout::padded3(r.x, r.y, r.z, r.c, r.limit);
        // Holds the blocks of the first pass, made with one thread, which the passes with 2, 5 and
        // 8 threads must match.
        std::vector<Block> first;
        for (int threads : {1, 2, 5, 8}) {
            ThreadPool::global().setThreadCount(threads);
            const std::vector<Block> blocks = walkAll(s, l, r.threeD, r.bytes);
            // Set back before the assertions, since a failing ASSERT leaves the test and would
            // carry the tried count into later tests.
            ThreadPool::global().setThreadCount(0);
            if (first.empty()) {
                first = blocks;
                continue;
            }
            ASSERT_EQ(blocks.size(), first.size()) << threads << " threads";
            for (size_t i = 0; i < blocks.size(); ++i)
                ASSERT_TRUE(blocks[i].texels == first[i].texels && blocks[i].w == first[i].w
                            && blocks[i].h == first[i].h && blocks[i].d == first[i].d)
                    << "block " << i << ", " << threads << " threads";
        }
    }
}

TEST(BrickWalker, PairedWordsCarryTheSampleThenZero)
{
    const Stack s = makeStack(5, 3, 2, 1, 65535);
    const BrickLayout l = BrickLayout::padded3(5, 3, 2, 1, 1024);
    const std::vector<Block> paired = walkAll(s, l, false, 2, true);
    const std::vector<Block> single = walkAll(s, l, false, 2, false);
    ASSERT_EQ(paired.size(), single.size());
    for (size_t b = 0; b < paired.size(); ++b) {
        ASSERT_EQ(paired[b].texels.size(), 2 * single[b].texels.size());
        for (size_t t = 0; t < single[b].texels.size(); ++t) {
            // Texel t takes words 2t and 2t + 1: the sample itself, then a zero. Block count and
            // order stay those of the single-word walk.
            EXPECT_EQ(paired[b].texels[2 * t], single[b].texels[t]);
            EXPECT_EQ(paired[b].texels[2 * t + 1], 0);
        }
    }
}

TEST(BrickWalker, UnpaddedLayoutKeepsTheStackSizes)
{
    const Stack s = makeStack(5, 3, 2, 1, 255);
    const BrickLayout l = BrickLayout::unpadded(5, 3, 2, 1);
    const std::vector<Block> blocks = walkAll(s, l, false, 1);
    // Three rows, five columns and two slices. The groups therefore start at blocks 0, 3 and 8,
    // which are the indices looked at below.
    ASSERT_EQ(blocks.size(), 3u + 5u + 2u);
    EXPECT_EQ(blocks[0].w, 5);  // rows: x by z
    EXPECT_EQ(blocks[0].h, 2);
    EXPECT_EQ(blocks[3].w, 2);  // columns: z by y
    EXPECT_EQ(blocks[3].h, 3);
    EXPECT_EQ(blocks[8].w, 5);  // slices: x by y
    EXPECT_EQ(blocks[8].h, 3);
    expect2DLayout(s, l, blocks, 1);
}

TEST(BrickWalker, RefusesWorkBuffersAboveTheLimitAndWhenTheSinkStops)
{
    const Stack s = makeStack(64, 64, 4, 1, 255);
    std::vector<quint8> narrow(s.samples.begin(), s.samples.end());
    EncodeRequest r;
    r.layout = BrickLayout::padded3(64, 64, 4, 1, 1024);
    r.samples = narrow.data();
    int blocks = 0;
    // A row block needs 64 * 4 = 256 bytes and stays below this limit. There is one for each of
    // the 64 values of y, and all of them reach the sink before the walk fails.
    setEncodeBufferLimit(1000);
    EXPECT_EQ(walkTextures(r, [&](const void*, int, int, int) { ++blocks; return true; }), EncodeResult::OutOfMemory);
    // The row blocks fit, the batch of column blocks does not: the caller
    // gets blocks before the failure and must throw them away.
    EXPECT_EQ(blocks, 64);
    // Zero lifts the limit again; otherwise it would hold for the walks below and for later tests.
    setEncodeBufferLimit(0);
    blocks = 0;
    // The sink turns down the third block, and the count of 3 proves that it is not called again
    // after that.
    EXPECT_EQ(walkTextures(r, [&](const void*, int, int, int) { return ++blocks < 3; }), EncodeResult::SinkFailed);
    EXPECT_EQ(blocks, 3);
    // Missing samples are reported with the same result as a sink that stops, not as an
    // out-of-memory failure.
    r.samples = nullptr;
    EXPECT_EQ(walkTextures(r, [](const void*, int, int, int) { return true; }), EncodeResult::SinkFailed);
}

namespace {
class ProgressCounter : public QObject
{
public:
    std::vector<int> values;
    std::vector<int> totals;
    // Watches the events posted to the application object.
    bool eventFilter(QObject*, QEvent* e) override
    {
        if (e->type() == ProgressEvent::Type) {
            auto* p = static_cast<ProgressEvent*>(e);
            // Upload steps share the event type of other progress events, so only the cast tells
            // them apart. latest() gives the newest value at delivery, while progress() is the
            // value the event was posted with.
            auto* step = dynamic_cast<UploadStepEvent*>(e);
            values.push_back(step ? step->latest() : p->progress());
            totals.push_back(p->total());
            EXPECT_FALSE(p->done());
            EXPECT_TRUE(p->text().isEmpty());
            // Returning true ends the delivery here, so the application object never handles the
            // event.
            return true;
        }
        return false;
    }
};
} // namespace

TEST(UploadProgress, PostsOneStepPerSliceEndingAtOneHundred)
{
    ProgressCounter counter;
    QCoreApplication::instance()->installEventFilter(&counter);
    // Each step taken as it comes, as the GUI thread takes a loading
    // thread's.
    const auto deliver = [](const void*, int, int, int) {
        QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
        return true;
    };

    const Stack s = makeStack(10, 10, 5, 1, 255);
    std::vector<quint8> narrow(s.samples.begin(), s.samples.end());
    EncodeRequest r;
    r.layout = BrickLayout::padded3(10, 10, 5, 1, 1024);
    r.samples = narrow.data();
    // One step per slice of each set, 10 rows + 10 columns + 5 slices = 25, so each step is worth
    // 4 percent.
    UploadProgress progress(r.layout.progressSteps2D());
    r.progress = &progress;
    walkTextures(r, deliver);
    // Takes a step still waiting after the last sink call; without it the value 100 could be
    // missing.
    QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
    ASSERT_EQ(counter.values.size(), 25u);
    for (size_t i = 0; i < 25; ++i) {
        EXPECT_EQ(counter.values[i], int(4 * (i + 1)));
        EXPECT_EQ(counter.totals[i], -1);
    }

    // 3-D: one step per brick slice, 2 bricks along z of 64 slices each;
    // the steps of a brick wait as one event until the next brick takes it.
    counter.values.clear();
    // A depth of 128 with a limit of 64 gives two bricks and 128 steps. The first 64 steps end at
    // 50 and are taken during the second brick's sink call; the rest are taken after the walk.
    const Stack tall = makeStack(2, 2, 128, 1, 255);
    std::vector<quint8> tallBytes(tall.samples.begin(), tall.samples.end());
    r.layout = BrickLayout::padded3(2, 2, 128, 1, 64);
    r.samples = tallBytes.data();
    r.threeD = true;
    UploadProgress progress3D(r.layout.progressSteps3D());
    r.progress = &progress3D;
    walkTextures(r, deliver);
    QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
    EXPECT_EQ(counter.values, std::vector<int>({50, 100}));
    QCoreApplication::instance()->removeEventFilter(&counter);
}

TEST(UploadProgress, StepsNotYetTakenWaitAsOneEventWithTheNewestValue)
{
    class Newest : public QObject
    {
    public:
        std::vector<int> carried, latest;
        bool eventFilter(QObject*, QEvent* e) override
        {
            auto* step = dynamic_cast<UploadStepEvent*>(e);
            if (step == nullptr)
                return false;
            // Both numbers are kept to show the difference: the first is fixed when the event is
            // posted, the second is read when it arrives.
            carried.push_back(step->progress());
            latest.push_back(step->latest());
            return true;
        }
    } newest;
    QCoreApplication::instance()->installEventFilter(&newest);
    // Two uploads one after the other, nothing taken meanwhile.
    for (int upload = 0; upload < 2; ++upload) {
        // Each progress object is gone before anything is delivered, so a waiting event must not
        // need the upload that posted it.
        UploadProgress progress(40);
        for (int i = 0; i < 40; ++i)
            progress.step();
    }
    QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
    // A single event stands for all 80 steps. It was posted at the first of 40 steps, where 100 /
    // 40 = 2.5 is cut to 2.
    EXPECT_EQ(newest.carried, std::vector<int>({2}));
    EXPECT_EQ(newest.latest, std::vector<int>({100}));
    // Taken, the mailbox is free again: the next step is posted.
    UploadProgress next(4);
    // One step of four gives 25, delivered as a new event of its own.
    next.step();
    QCoreApplication::sendPostedEvents(nullptr, ProgressEvent::Type);
    EXPECT_EQ(newest.latest, std::vector<int>({100, 25}));
    QCoreApplication::instance()->removeEventFilter(&newest);
}
