// Each TIFF road (a series of single-page files, a multi-page file, an
// ImageJ hyperstack, a MetaMorph stack) reads every file and page in its own
// byte order, fill order and sense of grey (0 black or white), and takes the
// defaults of the fields a directory leaves out, so that the samples read
// are the file's; pages whose samples stand for colours of one sample each
// are refused by name.
#include "imagefile/imagefile.h"
#include "imagefile/formats/metamorphio.h"
#include "tests/imagefile/stackfixtures.h"
#include "tests/imagefile/tifftools.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace tifftools;

namespace {

// The sample at linear index i of a fixture: 16-bit samples from 1000 up
// (1000 read in the other byte order is 59395), 8-bit ones that most
// bytes' bit order changes.
unsigned short sampleAt(qint64 i, int bits)
{
    return bits > 8 ? quint16(1000 + 7 * i) : quint16((3 + 5 * i) % 256);
}

// Python that writes fixtures: u16(n) and u8(n) give the samples of
// sampleAt; write() writes one sample a pixel; patch() turns an entry of a page into another tag (with a
// SHORT value) and reverses the bits of its strips, or of `span` bytes from
// its first strip (a MetaMorph stack's planes), as a writer of fill order 2,
// or turns those bytes by another table; white() makes a page's 0 white, its
// samples (2^bits - 1) - v, which flips every bit of 8- and 16-bit samples.
// Every page is written with photometric interpretation 1 (0 black).
const char* const Prelude =
    "import struct\n"
    "rev = bytes(int('{:08b}'.format(i)[::-1], 2) for i in range(256))\n"
    "inv = bytes(255 - i for i in range(256))\n"
    "def u16(*shape): return (np.arange(np.prod(shape)) * 7 + 1000).astype(np.uint16).reshape(shape)\n"
    "def u8(*shape): return ((np.arange(np.prod(shape)) * 5 + 3) % 256).astype(np.uint8).reshape(shape)\n"
    "def patch(path, page, tag, newtag, value=None, reverse=False, span=0, table=rev):\n"
    "    with tifffile.TiffFile(path) as f:\n"
    "        order = f.byteorder\n"
    "        p = f.pages[page]\n"
    "        e = p.tags[tag].offset\n"
    "        spans = list(zip(p.dataoffsets, p.databytecounts)) if reverse else []\n"
    "        if span:\n"
    "            spans = [(p.dataoffsets[0], span)]\n"
    "    b = bytearray(open(path, 'rb').read())\n"
    "    b[e:e + 2] = struct.pack(order + 'H', newtag)\n"
    "    if value is not None:\n"
    "        b[e + 2:e + 12] = struct.pack(order + 'HIHH', 3, 1, value, 0)\n"
    "    for o, c in spans:\n"
    "        b[o:o + c] = b[o:o + c].translate(table)\n"
    "    open(path, 'wb').write(bytes(b))\n"
    "def write(path, a, **kw): tifffile.imwrite(path, a, photometric='minisblack', **kw)\n"
    "def fill2(path, page):\n"
    "    patch(path, page, 262, 266, 2, True)\n"
    "def white(path, page):\n"
    "    patch(path, page, 262, 262, 0, True, table=inv)\n";

struct Case
{
    const char* name;
    int files;         // how many files the python writes (sys.argv[1:])
    const char* python;
    int bits;
    // Shape of the samples, time points outermost, channels innermost
    // before the rows.
    int t, z, c, y, x;
};

} // namespace

TEST(TiffLayout, EveryRoadReadsEachFileAndPageInItsOwnByteAndFillOrder)
{
    TIFF_REQUIRE_PYTHON();
    const Case cases[] = {
        // A series of single-page files, one of another byte order.
        {"series, second file big-endian", 3,
         "a = u16(3, 5, 4)\n"
         "for k, o in enumerate('<><'): write(sys.argv[k + 1], a[k], byteorder=o)\n",
         16, 1, 3, 1, 5, 4},
        {"series, last file big-endian", 3,
         "a = u16(3, 5, 4)\n"
         "for k, o in enumerate('<<>'): write(sys.argv[k + 1], a[k], byteorder=o)\n",
         16, 1, 3, 1, 5, 4},
        {"series, first file big-endian", 2,
         "a = u16(2, 5, 4)\n"
         "for k, o in enumerate('><'): write(sys.argv[k + 1], a[k], byteorder=o)\n",
         16, 1, 2, 1, 5, 4},
        {"series, second file's 0 white", 3,
         "a = u16(3, 5, 4)\n"
         "for k in range(3): write(sys.argv[k + 1], a[k])\n"
         "white(sys.argv[2], 0)\n",
         16, 1, 3, 1, 5, 4},
        {"series of 8-bit big-endian files, first file's 0 white", 2,
         "a = u8(2, 5, 4)\n"
         "for k in range(2): write(sys.argv[k + 1], a[k], byteorder='>')\n"
         "white(sys.argv[1], 0)\n",
         8, 1, 2, 1, 5, 4},
        {"series, fill order 2 in the second file", 3,
         "a = u16(3, 5, 4)\n"
         "for k in range(3): write(sys.argv[k + 1], a[k])\n"
         "fill2(sys.argv[2], 0)\n",
         16, 1, 3, 1, 5, 4},
        {"series of 8-bit big-endian files, fill order 2 in the first", 2,
         "a = u8(2, 5, 4)\n"
         "for k in range(2): write(sys.argv[k + 1], a[k], byteorder='>')\n"
         "fill2(sys.argv[1], 0)\n",
         8, 1, 2, 1, 5, 4},
        // One multi-page file.
        {"multi-page, fill order 2 on page 2", 1,
         "write(sys.argv[1], u16(3, 5, 4))\n"
         "fill2(sys.argv[1], 1)\n",
         16, 1, 3, 1, 5, 4},
        {"multi-page big-endian, fill order 2 on pages 1 and 3", 1,
         "write(sys.argv[1], u16(3, 5, 4), byteorder='>')\n"
         "fill2(sys.argv[1], 0)\n"
         "fill2(sys.argv[1], 2)\n",
         16, 1, 3, 1, 5, 4},
        {"multi-page 8-bit, fill order 2 on every page", 1,
         "write(sys.argv[1], u8(3, 5, 4))\n"
         "for p in range(3): fill2(sys.argv[1], p)\n",
         8, 1, 3, 1, 5, 4},
        {"multi-page big-endian, 0 white on page 2", 1,
         "write(sys.argv[1], u16(3, 5, 4), byteorder='>')\n"
         "white(sys.argv[1], 1)\n",
         16, 1, 3, 1, 5, 4},
        {"multi-page 8-bit, 0 white on pages 1 and 3", 1,
         "write(sys.argv[1], u8(3, 5, 4))\n"
         "white(sys.argv[1], 0)\n"
         "white(sys.argv[1], 2)\n",
         8, 1, 3, 1, 5, 4},
        {"multi-page, first page without SamplesPerPixel", 1,
         "write(sys.argv[1], u16(3, 5, 4))\n"
         "patch(sys.argv[1], 0, 277, 65000)\n",
         16, 1, 3, 1, 5, 4},
        // An ImageJ hyperstack: 2 time points of 2 slices of 2 channels.
        {"hyperstack, fill order 2 on a page of time point 2", 1,
         "tifffile.imwrite(sys.argv[1], u16(2, 2, 2, 5, 4), imagej=True, metadata={'axes': 'TZCYX'})\n"
         "fill2(sys.argv[1], 6)\n",
         16, 2, 2, 2, 5, 4},
        {"hyperstack, 0 white on a page of time point 2", 1,
         "tifffile.imwrite(sys.argv[1], u16(2, 2, 2, 5, 4), imagej=True, metadata={'axes': 'TZCYX'})\n"
         "white(sys.argv[1], 5)\n",
         16, 2, 2, 2, 5, 4},
        {"hyperstack, first page without SamplesPerPixel", 1,
         "tifffile.imwrite(sys.argv[1], u16(2, 2, 2, 5, 4), imagej=True, metadata={'axes': 'TZCYX'})\n"
         "patch(sys.argv[1], 0, 277, 65000)\n",
         16, 2, 2, 2, 5, 4},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir tmp;
        QStringList paths;
        for (int f = 0; f < k.files; ++f)
            paths << tmp.filePath(QString("f%1.tif").arg(f));
        python(QString(Prelude) + k.python, paths);
        // A row's failed assertion ends that row, not the table.
        [&] {
            ImageFile image(paths);
            ASSERT_NE(image.attributes().fileType, UNKNOWN) << image.messages().join('|').toStdString();
            ASSERT_EQ(image.attributes().timePoints, k.t) << image.unreadTimePoints.toStdString();
            ASSERT_EQ(image.attributes().channels, k.c);
            for (int t = 0; t < k.t; ++t) {
                std::unique_ptr<ImageFile> read = image.atTimePoint(t);
                ASSERT_TRUE(read->readAll()) << read->messages().join('|').toStdString();
                int wrong = 0;
                for (int z = 0; z < k.z; ++z)
                    for (int c = 0; c < k.c; ++c)
                        for (int y = 0; y < k.y; ++y)
                            for (int x = 0; x < k.x; ++x) {
                                const qint64 i = ((qint64(t * k.z + z) * k.c + c) * k.y + y) * k.x + x;
                                const unsigned short v = read->voxelValue(x, y, z, c);
                                if (v != sampleAt(i, k.bits) && wrong++ < 3)
                                    ADD_FAILURE() << "t " << t << " z " << z << " c " << c << " (" << x << ", " << y
                                                  << "): " << v << ", the file holds " << sampleAt(i, k.bits);
                            }
                EXPECT_EQ(wrong, 0);
            }
        }();
    }
}

// A MetaMorph stack's planes in fill order 2, or with 0 white, of 8 and of
// 16-bit samples.
TEST(TiffLayout, AMetaMorphStackInFillOrder2OrWithWhiteZeroIsReadAsItsSamples)
{
    TIFF_REQUIRE_PYTHON();
    const struct { const char* name; const char* python; } patches[] = {
        {"fill order 2", "patch(sys.argv[1], 0, 262, 266, 2, span=int(sys.argv[2]))\n"},
        {"0 white", "patch(sys.argv[1], 0, 262, 262, 0, span=int(sys.argv[2]), table=inv)\n"},
    };
    for (const auto& p : patches)
    for (int bits : {8, 16}) {
        SCOPED_TRACE(p.name);
        SCOPED_TRACE(bits);
        QTemporaryDir tmp;
        const int x = 4, y = 5, z = 3;
        const StackAttributes a = stackfixtures::fileStack(x, y, z, 1, bits, METAMORPH);
        const int b = bits > 8 ? 2 : 1;
        std::vector<unsigned char> samples(size_t(x * y * z * b));
        for (qint64 i = 0; i < x * y * z; ++i) {
            const unsigned short v = sampleAt(i, bits);
            if (b == 1)
                samples[size_t(i)] = static_cast<unsigned char>(v);
            else
                reinterpret_cast<unsigned short*>(samples.data())[i] = v;
        }
        const QString path = tmp.filePath("s.stk");
        ASSERT_TRUE(MetaMorphIO::write({path}, a, samples.data(), false).isEmpty());
        python(QString(Prelude) + p.python, {path, QString::number(samples.size())});
        ImageFile image(QStringList{path});
        ASSERT_EQ(image.attributes().fileType, METAMORPH) << image.messages().join('|').toStdString();
        ASSERT_TRUE(image.readAll()) << image.messages().join('|').toStdString();
        for (int k = 0; k < z; ++k)
            for (int r = 0; r < y; ++r)
                for (int s = 0; s < x; ++s)
                    ASSERT_EQ(image.voxelValue(s, r, k, 0), sampleAt((k * y + r) * x + s, bits))
                        << k << " " << r << " " << s;
    }
}

// A MetaMorph stack whose BitsPerSample gives one value for its three
// samples per pixel holds three channels.
TEST(TiffLayout, AMetaMorphStackTakesItsChannelsFromSamplesPerPixel)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const int x = 4, y = 5, z = 3, c = 3;
    const StackAttributes a = stackfixtures::fileStack(x, y, z, c, 16, METAMORPH);
    std::vector<unsigned short> samples(size_t(x * y * z * c));
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = sampleAt(qint64(i), 16);
    const QString path = tmp.filePath("s.stk");
    ASSERT_TRUE(MetaMorphIO::write({path}, a, reinterpret_cast<unsigned char*>(samples.data()), false).isEmpty());
    // What the stack holds, read before its BitsPerSample is shortened.
    std::vector<unsigned short> written;
    {
        ImageFile image(QStringList{path});
        ASSERT_TRUE(image.readAll()) << image.messages().join('|').toStdString();
        ASSERT_EQ(image.attributes().channels, c);
        for (int k = 0; k < z; ++k)
            for (int ch = 0; ch < c; ++ch)
                for (int r = 0; r < y; ++r)
                    for (int s = 0; s < x; ++s)
                        written.push_back(image.voxelValue(s, r, k, ch));
    }
    python(QString(Prelude) + "patch(sys.argv[1], 0, 258, 258, 16)\n", {path});
    ImageFile image(QStringList{path});
    ASSERT_EQ(image.attributes().fileType, METAMORPH) << image.messages().join('|').toStdString();
    ASSERT_EQ(image.attributes().channels, c);
    ASSERT_TRUE(image.readAll()) << image.messages().join('|').toStdString();
    size_t i = 0;
    for (int k = 0; k < z; ++k)
        for (int ch = 0; ch < c; ++ch)
            for (int r = 0; r < y; ++r)
                for (int s = 0; s < x; ++s, ++i)
                    ASSERT_EQ(image.voxelValue(s, r, k, ch), written[i]) << k << " " << ch << " " << r << " " << s;
}

// A page whose single sample stands for a colour (a palette index, an RGB
// page of one sample), or whose samples are of a colour space not read, is
// refused with its page and interpretation named, on every road; so is a
// page of another interpretation than the first among pages of several
// samples.
TEST(TiffLayout, EveryRoadRefusesPagesWhoseSamplesAreNotGreyOrColourChannelsByName)
{
    TIFF_REQUIRE_PYTHON();
    const struct
    {
        const char* name;
        int files;
        const char* python;
        const char* message;
    } cases[] = {
        {"series, palette colour in the second file", 2,
         "for k in range(2): write(sys.argv[k + 1], u8(5, 4))\n"
         "patch(sys.argv[2], 0, 262, 262, 3)\n",
         "f1.tif: Photometric interpretation 3 (palette colour) is not supported"},
        {"series, first file RGB of one sample", 2,
         "for k in range(2): write(sys.argv[k + 1], u16(5, 4))\n"
         "patch(sys.argv[1], 0, 262, 262, 2)\n",
         "Photometric interpretation 2 (RGB of one sample per pixel) is not supported"},
        {"series, second file grey of 3 samples after an RGB file", 2,
         "for k in range(2): tifffile.imwrite(sys.argv[k + 1], u8(5, 4, 3), photometric='rgb')\n"
         "patch(sys.argv[2], 0, 262, 262, 1)\n",
         "f1.tif has photometric interpretation 1, but f0.tif has 2"},
        {"multi-page, palette colour on page 2", 1,
         "write(sys.argv[1], u8(3, 5, 4))\n"
         "patch(sys.argv[1], 1, 262, 262, 3)\n",
         "Page 2 of f0.tif: Photometric interpretation 3 (palette colour) is not supported"},
        {"multi-page, YCbCr on page 3", 1,
         "write(sys.argv[1], u16(3, 5, 4), byteorder='>')\n"
         "patch(sys.argv[1], 2, 262, 262, 6)\n",
         "Page 3 of f0.tif: Photometric interpretation 6 (YCbCr) is not supported"},
        {"multi-page, first page separated colour", 1,
         "write(sys.argv[1], u16(3, 5, 4))\n"
         "patch(sys.argv[1], 0, 262, 262, 5)\n",
         "Photometric interpretation 5 (separated colour) is not supported"},
        {"multi-page RGB, grey of 3 samples on page 2", 1,
         "tifffile.imwrite(sys.argv[1], u8(3, 5, 4, 3), photometric='rgb')\n"
         "patch(sys.argv[1], 1, 262, 262, 1)\n",
         "Page 2 of f0.tif: Images in file not compatible, PhotometricInterpretation"},
        {"hyperstack, palette colour on a page of time point 1", 1,
         "tifffile.imwrite(sys.argv[1], u16(2, 2, 2, 5, 4), imagej=True, metadata={'axes': 'TZCYX'})\n"
         "patch(sys.argv[1], 3, 262, 262, 3)\n",
         "Page 4 of f0.tif: Photometric interpretation 3 (palette colour) is not supported"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir tmp;
        QStringList paths;
        for (int f = 0; f < k.files; ++f)
            paths << tmp.filePath(QString("f%1.tif").arg(f));
        python(QString(Prelude) + k.python, paths);
        ImageFile image(paths);
        bool read = false;
        if (image.attributes().fileType != UNKNOWN)
            read = image.readAll();
        EXPECT_FALSE(read);
        EXPECT_TRUE(image.messages().join('|').contains(QLatin1String(k.message)))
            << image.messages().join('|').toStdString();
    }
}

// A MetaMorph stack of palette indices is refused by name.
TEST(TiffLayout, AMetaMorphStackOfPaletteColoursIsRefusedByName)
{
    TIFF_REQUIRE_PYTHON();
    QTemporaryDir tmp;
    const StackAttributes a = stackfixtures::fileStack(4, 5, 3, 1, 8, METAMORPH);
    std::vector<unsigned char> samples(size_t(4 * 5 * 3), 7);
    const QString path = tmp.filePath("s.stk");
    ASSERT_TRUE(MetaMorphIO::write({path}, a, samples.data(), false).isEmpty());
    python(QString(Prelude) + "patch(sys.argv[1], 0, 262, 262, 3)\n", {path});
    ImageFile image(QStringList{path});
    bool read = false;
    if (image.attributes().fileType != UNKNOWN)
        read = image.readAll();
    EXPECT_FALSE(read);
    EXPECT_TRUE(image.messages().join('|').contains(
        QLatin1String("s.stk: Photometric interpretation 3 (palette colour) is not supported")))
        << image.messages().join('|').toStdString();
}
