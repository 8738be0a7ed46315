#include "imagefile/imagefile.h"
#include "imagefile/imageio.h"
#include "imagefile/threadpool.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

TEST(ImageIO, FileNamesDropDirectoriesAndPathsStayAsGiven)
{
    ImageFile owner;
    ImageIO io(&owner, QStringList() << "/tmp/a/one.pic" << "rel/dir/two.pic");
    EXPECT_EQ(io.fileNames(), QStringList() << "one.pic" << "two.pic");
    EXPECT_EQ(io.filePaths(), QStringList() << "/tmp/a/one.pic" << "rel/dir/two.pic");
    EXPECT_FALSE(io.isValid());
    EXPECT_FALSE(io.readLayer(0));
    EXPECT_EQ(io.passList(QStringList() << "x"), QStringList() << "x");
}

namespace {
StackAttributes shape(int x, int y, int z, int channels, int bitDepth)
{
    StackAttributes a;
    a.x = x;
    a.y = y;
    a.z = z;
    a.channels = channels;
    a.bitDepth = bitDepth;
    return a;
}
} // namespace

TEST(ImageIO, MergeAndSeparateSixteenBitChannels)
{
    // Two 12-bit channels of three voxels: merged as 16-bit words.
    unsigned short c0[3] = {0x0102, 7, 8};
    unsigned short c1[3] = {0x0304, 9, 10};
    unsigned char* in[2] = {reinterpret_cast<unsigned char*>(c0), reinterpret_cast<unsigned char*>(c1)};
    unsigned short out[6] = {};
    mergeChannels(in, reinterpret_cast<unsigned char*>(out), shape(3, 1, 1, 2, 12));
    const unsigned short expected[6] = {0x0102, 0x0304, 7, 9, 8, 10};
    EXPECT_EQ(0, std::memcmp(out, expected, sizeof out));

    unsigned short back0[3] = {}, back1[3] = {};
    unsigned char* split[2] = {reinterpret_cast<unsigned char*>(back0),
                               reinterpret_cast<unsigned char*>(back1)};
    separateChannels(reinterpret_cast<unsigned char*>(out), split, shape(3, 1, 1, 2, 12));
    EXPECT_EQ(0, std::memcmp(back0, c0, sizeof c0));
    EXPECT_EQ(0, std::memcmp(back1, c1, sizeof c1));
}

TEST(ImageIO, MergeAndSeparateByteChannelsOfAnyCount)
{
    // 4-bit samples are bytes; five channels exercise the generic path.
    for (int channels : {1, 2, 3, 5}) {
        const int voxels = 6;
        std::vector<std::vector<unsigned char>> planes(channels, std::vector<unsigned char>(voxels));
        std::vector<unsigned char*> in;
        for (int c = 0; c < channels; ++c) {
            for (int i = 0; i < voxels; ++i)
                planes[c][i] = static_cast<unsigned char>(c * 10 + i);
            in.push_back(planes[c].data());
        }
        std::vector<unsigned char> out(voxels * channels, 0xEE);
        mergeChannels(in.data(), out.data(), shape(3, 2, 1, channels, 4));
        for (int i = 0; i < voxels; ++i)
            for (int c = 0; c < channels; ++c)
                ASSERT_EQ(out[i * channels + c], c * 10 + i) << channels << " channels";

        std::vector<std::vector<unsigned char>> back(channels, std::vector<unsigned char>(voxels));
        std::vector<unsigned char*> split;
        for (auto& b : back)
            split.push_back(b.data());
        separateChannels(out.data(), split.data(), shape(3, 2, 1, channels, 4));
        EXPECT_EQ(back, planes);
    }
}

TEST(ImageIO, MergeOfDeeperStackCopiesNothing)
{
    unsigned char c0[4] = {1, 2, 3, 4};
    unsigned char* in[1] = {c0};
    unsigned char out[4] = {0, 0, 0, 0};
    mergeChannels(in, out, shape(1, 1, 1, 1, 32));
    EXPECT_EQ(out[0], 0);
}

TEST(ImageIO, SwapEndianReversesEachElement)
{
    unsigned char b[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    swapEndian(b, 2, 4);
    const unsigned char four[8] = {4, 3, 2, 1, 8, 7, 6, 5};
    EXPECT_EQ(0, std::memcmp(b, four, 8));
    swapEndian(b, 8, 1);
    EXPECT_EQ(0, std::memcmp(b, four, 8));
    // Word swap works on an odd address too.
    unsigned char w[5] = {0, 0x12, 0x34, 0x56, 0x78};
    swapEndian(w + 1, 2, 2);
    const unsigned char words[5] = {0, 0x34, 0x12, 0x78, 0x56};
    EXPECT_EQ(0, std::memcmp(w, words, 5));
}

TEST(ImageIO, FitsInFileRejectsWhatCannotBeThere)
{
    EXPECT_TRUE(fitsInFile(76, 100, 1, 176));
    EXPECT_FALSE(fitsInFile(76, 101, 1, 176));
    EXPECT_FALSE(fitsInFile(200, 0, 1, 176));
    EXPECT_FALSE(fitsInFile(-1, 1, 1, 176));
    // A product that would overflow 64 bits is still refused.
    EXPECT_FALSE(fitsInFile(0, qint64(1) << 62, 8, qint64(1) << 40));
}

// A read looks for a cancel before each of its calls, not only between the
// ranges of a split: a range read from a slow disk would otherwise run to
// its end after Cancel, on every thread of the split. Each road reads a
// 64 MB file under a StopWhen that says stop from its sixth question on:
// every call asks first, so at most five calls (20 MB) are read, and the
// read ends by ThreadPool::Stopped.
TEST(ImageIO, AReadLooksForACancelBeforeEachOfItsCalls)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath("big.raw");
    constexpr qint64 Bytes = qint64(64) << 20;
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        const QByteArray block(1 << 20, char(0xab));
        for (qint64 i = 0; i < Bytes; i += block.size())
            ASSERT_EQ(file.write(block), block.size());
    }
    const struct {
        const char* what;
        std::function<bool(unsigned char*)> read;
    } roads[] = {
        {"one descriptor on the calling thread",
         [&](unsigned char* buffer) {
             QFile file(path);
             return file.open(QIODevice::ReadOnly) && readFullyAt(file.handle(), 0, buffer, Bytes);
         }},
        {"the pool's threads, a handle each", [&](unsigned char* buffer) { return readFileRange(path, 0, buffer, Bytes); }},
    };
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        std::vector<unsigned char> buffer(size_t(Bytes), 0);
        std::atomic<int> asked{0};
        bool stopped = false;
        {
            const ThreadPool::StopWhen stop([&] { return ++asked > 5; });
            try {
                road.read(buffer.data());
            } catch (const ThreadPool::Stopped&) {
                stopped = true;
            }
        }
        EXPECT_TRUE(stopped) << "the read ran to its end";
        const qint64 read = std::count(buffer.begin(), buffer.end(), 0xab);
        EXPECT_LE(read, 5 * StopReadBytes);
    }
    // Without a stop the same reads take the whole file.
    for (const auto& road : roads) {
        SCOPED_TRACE(road.what);
        std::vector<unsigned char> buffer(size_t(Bytes), 0);
        EXPECT_TRUE(road.read(buffer.data()));
        EXPECT_EQ(std::count(buffer.begin(), buffer.end(), 0xab), Bytes);
    }
}
