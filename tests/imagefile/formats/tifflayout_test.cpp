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

// Reads every time point of the files and checks each sample against the
// one the row's writer put there (sampleAt). A failed assertion ends the row,
// not the table.
template <class Row>
void expectTheWrittenSamples(const QStringList& paths, const Row& k)
{
    ImageFile image(paths);
    ASSERT_NE(image.attributes().fileType, UNKNOWN) << image.messages().join('|').toStdString();
    ASSERT_EQ(image.attributes().timePoints, k.t) << image.unreadTimePoints.toStdString();
    ASSERT_EQ(image.attributes().channels, k.c);
    for (int t = 0; t < k.t; ++t) {
        std::unique_ptr<ImageFile> read = image.atTimePoint(t);
        ASSERT_TRUE(read->readAll()) << read->messages().join('|').toStdString();
        ASSERT_EQ(read->attributes().z, k.z);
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
}

// The files are not read, and the messages hold `message`.
void expectRefused(const QStringList& paths, const char* message)
{
    ImageFile image(paths);
    bool read = false;
    if (image.attributes().fileType != UNKNOWN)
        read = image.readAll();
    EXPECT_FALSE(read);
    EXPECT_TRUE(image.messages().join('|').contains(QLatin1String(message)))
        << image.messages().join('|').toStdString();
}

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
        expectTheWrittenSamples(paths, k);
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
        expectRefused(paths, k.message);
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

namespace {

// Python that writes TIFF files by hand, their strips as a test needs them:
// page(path, a, ...) writes the pages of a (pages x rows x columns), each in
// strips of `rps` rows (None: one strip and no RowsPerStrip entry); every
// strip's byte count holds `extra` bytes past its rows, and with `lastpad`
// the last strip's count is that of RowsPerStrip rows; the bytes past the
// rows are 0xEE. `tags` adds entries (tag, type, count, value-field bytes)
// to the first page; `description` gives it an ImageDescription; `stk`
// writes one directory for the first page with a UIC2 entry counting the
// pages, whose planes follow one another alike, as a MetaMorph stack does;
// `lsm` gives the first page a Zeiss LSM information record of the pages
// (one channel, 8- or 12-bit data type), its entry counting `lsm` bytes
// (0: its value field 0 as well);
// `tagpage` is the page that `tags` go to.
const char* const StripWriter =
    "import struct\n"
    "def u16(*shape): return (np.arange(np.prod(shape)) * 7 + 1000).astype(np.uint16).reshape(shape)\n"
    "def u8(*shape): return ((np.arange(np.prod(shape)) * 5 + 3) % 256).astype(np.uint8).reshape(shape)\n"
    "def pages(path, a, rps=None, extra=0, lastpad=False, order='<', tags=(), description=None, stk=False,\n"
    "          lsm=None, tagpage=0):\n"
    "    a = a.astype(a.dtype.newbyteorder(order))\n"
    "    n, y, x = a.shape\n"
    "    rowb = x * a.dtype.itemsize\n"
    "    per = y if rps is None else rps\n"
    "    out = bytearray(b'II*\\0' if order == '<' else b'MM\\0*') + bytes(4)\n"
    "    link = 4\n"
    "    def pack(f, *v): return struct.pack(order + f, *v)\n"
    "    def data(p):\n"
    "        offs, cnts = [], []\n"
    "        for r in range(0, y, per):\n"
    "            rows = a[p][r:r + per].tobytes()\n"
    "            count = len(rows) + extra + (rowb * (per - (len(rows) // rowb)) if lastpad else 0)\n"
    "            offs.append(len(out)); cnts.append(count)\n"
    "            out.extend(rows + b'\\xee' * (count - len(rows)))\n"
    "        return offs, cnts\n"
    "    for p in range(1 if stk else n):\n"
    "        offs, cnts = data(p)\n"
    "        if stk:\n"
    "            for q in range(1, n): data(q)\n"
    "        arrays = {}\n"
    "        def array(values, f):\n"
    "            if len(values) * struct.calcsize(f) <= 4:\n"
    "                return b''.join(pack(f, v) for v in values).ljust(4, b'\\0')\n"
    "            at = len(out)\n"
    "            out.extend(b''.join(pack(f, v) for v in values))\n"
    "            return pack('I', at)\n"
    "        e = [(256, 4, 1, pack('I', x)), (257, 4, 1, pack('I', y)),\n"
    "             (258, 3, 1, pack('H', a.dtype.itemsize * 8).ljust(4, b'\\0')), (259, 3, 1, pack('H', 1) + bytes(2)),\n"
    "             (262, 3, 1, pack('H', 1) + bytes(2)), (273, 4, len(offs), array(offs, 'I')),\n"
    "             (277, 3, 1, pack('H', 1) + bytes(2)), (279, 4, len(cnts), array(cnts, 'I'))]\n"
    "        if rps is not None: e.append((278, 4, 1, pack('I', rps)))\n"
    "        if p == 0 and description is not None:\n"
    "            text = description.encode() + b'\\0'\n"
    "            e.append((270, 2, len(text), array(list(text), 'B')))\n"
    "        if stk:\n"
    "            at = len(out); out.extend(pack('II', 1, 1) + bytes(16) * 1); out.extend(bytes(24 * (n - 1)))\n"
    "            e.append((33629, 5, n, pack('I', at)))\n"
    "        if p == 0 and lsm is not None:\n"
    "            at = len(out)\n"
    "            out.extend(struct.pack('<Iiiiiiiiiiddd', 0x0400494C, 224, x, y, n, 1, 1, a.dtype.itemsize, 0, 0,\n"
    "                                   2e-7, 2e-7, 1e-6).ljust(224, b'\\0'))\n"
    "            e.append((34412, 1, lsm, pack('I', at if lsm else 0)))\n"
    "        if p == tagpage:\n"
    "            e = [t for t in e if t[0] not in [g[0] for g in tags]] + list(tags)\n"
    "        e.sort(key=lambda t: t[0])\n"
    "        if len(out) % 2: out.append(0)\n"
    "        ifd = len(out)\n"
    "        out[link:link + 4] = pack('I', ifd)\n"
    "        out.extend(pack('H', len(e)))\n"
    "        for tag, typ, count, value in e: out.extend(pack('HHI', tag, typ, count) + value)\n"
    "        link = len(out)\n"
    "        out.extend(bytes(4))\n"
    "    open(path, 'wb').write(bytes(out))\n"
    "def setcount(path, page, strip, value):\n"
    "    with tifffile.TiffFile(path) as f:\n"
    "        order = f.byteorder\n"
    "        at = f.pages[page].tags[279].valueoffset\n"
    "    b = bytearray(open(path, 'rb').read())\n"
    "    b[at + 4 * strip:at + 4 * strip + 4] = struct.pack(order + 'I', value)\n"
    "    open(path, 'wb').write(bytes(b))\n"
    "def hyper(c, z, t): return 'ImageJ=1.11a\\nimages=%d\\nchannels=%d\\nslices=%d\\nframes=%d\\nhyperstack=true\\n' % (c * z * t, c, z, t)\n";

struct StripCase
{
    const char* name;
    const char* file;  // the first file's name; a series adds f1.tif ...
    int files;
    const char* python;
    int bits;
    int t, z, c, y, x;
};

} // namespace

// Strips that hold more bytes than their rows (the last strip padded to
// RowsPerStrip, padding between strips, a single strip longer than the
// page) give their rows on every TIFF road, in either byte order; the bytes
// past the rows are not samples.
TEST(TiffLayout, EveryRoadReadsTheRowsOfStripsThatHoldMoreThanTheirRows)
{
    TIFF_REQUIRE_PYTHON();
    const StripCase cases[] = {
        {"series, last strip padded to RowsPerStrip", "f0.tif", 2,
         "a = u16(2, 5, 4)\n"
         "for k in range(2): pages(sys.argv[k + 1], a[k:k + 1], rps=2, lastpad=True)\n",
         16, 1, 2, 1, 5, 4},
        {"series of big-endian files, padding after every strip", "f0.tif", 3,
         "a = u8(3, 5, 4)\n"
         "for k in range(3): pages(sys.argv[k + 1], a[k:k + 1], rps=2, extra=3, order='>')\n",
         8, 1, 3, 1, 5, 4},
        {"series, one strip longer than the page", "f0.tif", 2,
         "a = u16(2, 5, 4)\n"
         "for k in range(2): pages(sys.argv[k + 1], a[k:k + 1], extra=6)\n",
         16, 1, 2, 1, 5, 4},
        {"multi-page, last strip padded and padding after every strip", "f0.tif", 1,
         "pages(sys.argv[1], u16(3, 5, 4), rps=2, extra=2, lastpad=True)\n",
         16, 1, 3, 1, 5, 4},
        {"multi-page big-endian, one strip longer than the page", "f0.tif", 1,
         "pages(sys.argv[1], u16(3, 5, 4), extra=5, order='>')\n",
         16, 1, 3, 1, 5, 4},
        {"multi-page 8-bit, strips of 3 rows, the last padded", "f0.tif", 1,
         "pages(sys.argv[1], u8(4, 7, 3), rps=3, lastpad=True)\n",
         8, 1, 4, 1, 7, 3},
        {"hyperstack, last strip padded", "f0.tif", 1,
         "pages(sys.argv[1], u16(8, 5, 4), rps=2, lastpad=True, description=hyper(2, 2, 2))\n",
         16, 2, 2, 2, 5, 4},
        {"hyperstack big-endian, padding after every strip", "f0.tif", 1,
         "pages(sys.argv[1], u8(8, 5, 4), rps=3, extra=1, order='>', description=hyper(2, 2, 2))\n",
         8, 2, 2, 2, 5, 4},
        {"MetaMorph stack, last strip padded and padding after every strip", "s.stk", 1,
         "pages(sys.argv[1], u16(3, 5, 4), rps=2, extra=4, lastpad=True, stk=True)\n",
         16, 1, 3, 1, 5, 4},
        {"MetaMorph stack, one strip longer than the plane", "s.stk", 1,
         "pages(sys.argv[1], u8(3, 5, 4), extra=3, stk=True)\n",
         8, 1, 3, 1, 5, 4},
    };
    for (const StripCase& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir tmp;
        QStringList paths{tmp.filePath(k.file)};
        for (int f = 1; f < k.files; ++f)
            paths << tmp.filePath(QString("f%1.tif").arg(f));
        python(QString(StripWriter) + k.python, paths);
        expectTheWrittenSamples(paths, k);
    }
}

// Strips shorter than their rows, and fields a read relies on given with no
// values, are refused by name on every road; a PhotometricInterpretation of
// no values is not read as 0 (white is zero).
TEST(TiffLayout, EveryRoadRefusesStripsShortOfTheirRowsAndFieldsOfNoValuesByName)
{
    TIFF_REQUIRE_PYTHON();
    const struct
    {
        const char* name;
        const char* file;
        int files;
        const char* python;
        const char* message;
    } cases[] = {
        {"series, the second file's last strip short of its row", "f0.tif", 2,
         "for k in range(2): pages(sys.argv[k + 1], u8(1, 5, 4), rps=2, extra=2)\n"
         "setcount(sys.argv[2], 0, 2, 3)\n",
         "f1.tif: Strip 2 holds 3 bytes, its rows take 4 bytes"},
        {"multi-page, the middle strip of page 2 a row short", "f0.tif", 1,
         "pages(sys.argv[1], u8(3, 6, 4), rps=2, extra=4)\n"
         "setcount(sys.argv[1], 1, 1, 4)\n",
         "Page 2 of f0.tif: Strip 1 holds 4 bytes, its rows take 8 bytes"},
        {"hyperstack, a single strip short of its page", "f0.tif", 1,
         "pages(sys.argv[1], u16(8, 5, 4), extra=2, description=hyper(2, 2, 2))\n"
         "setcount(sys.argv[1], 3, 0, 39)\n",
         "Page 4 of f0.tif: The strips of a page hold 39 bytes, a slice needs 40 bytes"},
        {"MetaMorph stack, the first strip short of its rows", "s.stk", 1,
         "pages(sys.argv[1], u16(3, 5, 4), rps=2, extra=3, stk=True)\n"
         "setcount(sys.argv[1], 0, 0, 15)\n",
         "Strip 0 holds 15 bytes, its rows take 16 bytes"},
        {"series, PhotometricInterpretation of no values", "f0.tif", 2,
         "for k in range(2): pages(sys.argv[k + 1], u8(1, 5, 4))\n"
         "pages(sys.argv[2], u8(1, 5, 4), tags=[(262, 3, 0, bytes(4))])\n",
         "f1.tif: The PhotometricInterpretation entry of the TIFF directory holds no value"},
        {"multi-page, PhotometricInterpretation of no values", "f0.tif", 1,
         "pages(sys.argv[1], u16(3, 5, 4), tags=[(262, 3, 0, bytes(4))])\n",
         "The PhotometricInterpretation entry of the TIFF directory holds no value"},
        {"multi-page, BitsPerSample of no values", "f0.tif", 1,
         "pages(sys.argv[1], u16(3, 5, 4), tags=[(258, 3, 0, struct.pack('<HH', 16, 0))])\n",
         "The BitsPerSample entry of the TIFF directory holds no value"},
        {"multi-page, RowsPerStrip of no values", "f0.tif", 1,
         "pages(sys.argv[1], u8(3, 5, 4), tags=[(278, 4, 0, bytes(4))])\n",
         "The RowsPerStrip entry of the TIFF directory holds no value"},
        {"hyperstack, SamplesPerPixel of no values", "f0.tif", 1,
         "pages(sys.argv[1], u16(8, 5, 4), description=hyper(2, 2, 2), tags=[(277, 3, 0, struct.pack('<HH', 1, 0))])\n",
         "The SamplesPerPixel entry of the TIFF directory holds no value"},
        {"MetaMorph stack, PhotometricInterpretation of no values", "s.stk", 1,
         "pages(sys.argv[1], u8(3, 5, 4), stk=True, tags=[(262, 3, 0, bytes(4))])\n",
         "s.stk: The PhotometricInterpretation entry of the TIFF directory holds no value"},
        {"MetaMorph stack, FillOrder of no values", "s.stk", 1,
         "pages(sys.argv[1], u8(3, 5, 4), stk=True, tags=[(266, 3, 0, struct.pack('<HH', 1, 0))])\n",
         "s.stk: The FillOrder entry of the TIFF directory holds no value"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir tmp;
        QStringList paths{tmp.filePath(k.file)};
        for (int f = 1; f < k.files; ++f)
            paths << tmp.filePath(QString("f%1.tif").arg(f));
        python(QString(StripWriter) + k.python, paths);
        expectRefused(paths, k.message);
    }
}

// An entry of no values is no value: a UIC2 or LSM record entry of no
// values makes no MetaMorph stack or LSM file of a TIFF file, which is read
// as the TIFF file it is, whatever its name; a field a read relies on, given
// with no values, is refused by its name on the MetaMorph and LSM roads as
// on the TIFF ones, never read as the bytes of its value field.
TEST(TiffLayout, AnEntryOfNoValuesClaimsNoFormatAndIsRefusedByItsName)
{
    TIFF_REQUIRE_PYTHON();
    const struct
    {
        const char* name;
        const char* file;
        const char* python;
        ImageFileType type;  // read as; UNKNOWN: refused
        const char* message; // what the refusal says
        int bits, t, z, c, y, x;
    } cases[] = {
        // Entries that would claim a format.
        {"multi-page, UIC2 of no values", "f0.tif",
         "pages(sys.argv[1], u16(3, 5, 4), tags=[(33629, 5, 0, bytes(4))])\n", MTIFF, nullptr, 16, 1, 3, 1, 5, 4},
        {"multi-page named .stk, UIC2 of no values", "s.stk",
         "pages(sys.argv[1], u8(3, 5, 4), tags=[(33629, 5, 0, bytes(4))])\n", MTIFF, nullptr, 8, 1, 3, 1, 5, 4},
        {"multi-page, LSM record of no values", "f0.tif",
         "pages(sys.argv[1], u16(3, 5, 4), lsm=0)\n", MTIFF, nullptr, 16, 1, 3, 1, 5, 4},
        {"multi-page named .lsm, LSM record of no values", "l.lsm",
         "pages(sys.argv[1], u8(3, 5, 4), lsm=0)\n", MTIFF, nullptr, 8, 1, 3, 1, 5, 4},
        {"one page named .lsm, LSM record of no values", "l.lsm",
         "pages(sys.argv[1], u8(1, 5, 4), lsm=0)\n", TIFF, nullptr, 8, 1, 1, 1, 5, 4},
        // The same files with their entries whole: the formats they claim.
        {"MetaMorph stack", "s.stk", "pages(sys.argv[1], u16(3, 5, 4), stk=True)\n", METAMORPH, nullptr, 16, 1, 3,
         1, 5, 4},
        {"LSM file", "l.lsm", "pages(sys.argv[1], u16(3, 5, 4), lsm=224)\n", ZEISS, nullptr, 16, 1, 3, 1, 5, 4},
        // Fields of no values on the MetaMorph road.
        {"MetaMorph stack, BitsPerSample of no values", "s.stk",
         "pages(sys.argv[1], u16(3, 5, 4), stk=True, tags=[(258, 3, 0, struct.pack('<HH', 16, 16))])\n", UNKNOWN,
         "s.stk: The BitsPerSample entry of the TIFF directory holds no value"},
        {"MetaMorph stack, Compression of no values", "s.stk",
         "pages(sys.argv[1], u16(3, 5, 4), stk=True, tags=[(259, 3, 0, bytes(4))])\n", UNKNOWN,
         "s.stk: The Compression entry of the TIFF directory holds no value"},
        {"MetaMorph stack, StripOffsets of no values", "s.stk",
         "pages(sys.argv[1], u8(6, 5, 4), stk=True, tags=[(273, 4, 0, bytes(4))])\n", UNKNOWN,
         "s.stk: The StripOffsets entry of the TIFF directory holds no value"},
        {"MetaMorph stack, StripByteCounts of no values", "s.stk",
         "pages(sys.argv[1], u8(6, 5, 4), stk=True, tags=[(279, 4, 0, bytes(4))])\n", UNKNOWN,
         "s.stk: The StripByteCounts entry of the TIFF directory holds no value"},
        // Fields of no values on the LSM road, on its first page and a later one.
        {"LSM file, BitsPerSample of no values", "l.lsm",
         "pages(sys.argv[1], u16(3, 5, 4), lsm=224, tags=[(258, 3, 0, struct.pack('<HH', 16, 16))])\n", UNKNOWN,
         "Page 1 of l.lsm: The BitsPerSample entry of the TIFF directory holds no value"},
        {"LSM file of no data type, BitsPerSample of no values", "l.lsm",
         "pages(sys.argv[1], u8(3, 5, 4), lsm=224, tags=[(258, 3, 0, struct.pack('<HH', 8, 8))])\n"
         "b = bytearray(open(sys.argv[1], 'rb').read())\n"
         "at = b.index(struct.pack('<I', 0x0400494C))\n"
         "b[at + 28:at + 32] = struct.pack('<i', 7)\n"
         "open(sys.argv[1], 'wb').write(bytes(b))\n",
         UNKNOWN, "Page 1 of l.lsm: The BitsPerSample entry of the TIFF directory holds no value"},
        {"LSM file, BitsPerSample of no values on page 2", "l.lsm",
         "pages(sys.argv[1], u16(3, 5, 4), lsm=224, tagpage=1, tags=[(258, 3, 0, struct.pack('<HH', 16, 16))])\n",
         UNKNOWN, "Page 2 of l.lsm: The BitsPerSample entry of the TIFF directory holds no value"},
        // And on the TIFF road, where a strip table of no values was said to
        // be missing and a later page's sample width of no values another width.
        {"multi-page, BitsPerSample of no values on page 2", "f0.tif",
         "pages(sys.argv[1], u16(3, 5, 4), tagpage=1, tags=[(258, 3, 0, struct.pack('<HH', 16, 16))])\n", UNKNOWN,
         "Page 2 of f0.tif: The BitsPerSample entry of the TIFF directory holds no value"},
        {"multi-page, StripOffsets of no values", "f0.tif",
         "pages(sys.argv[1], u8(3, 5, 4), tags=[(273, 4, 0, bytes(4))])\n", UNKNOWN,
         "The StripOffsets entry of the TIFF directory holds no value"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        QTemporaryDir tmp;
        const QStringList paths{tmp.filePath(k.file)};
        python(QString(StripWriter) + k.python, paths);
        if (k.type == UNKNOWN) {
            expectRefused(paths, k.message);
            continue;
        }
        {
            ImageFile image(paths);
            EXPECT_EQ(image.attributes().fileType, k.type) << image.messages().join('|').toStdString();
        }
        expectTheWrittenSamples(paths, k);
    }
}

// The largest sample value a file declares is read in the type its entry
// gives and the file's byte order; a negative one, like 0 and one the
// samples cannot hold, is ignored, on the series and multi-page roads.
TEST(TiffLayout, ADeclaredLargestValueIsReadAsItsTypeAndIgnoredWhenNoSampleCanHoldIt)
{
    TIFF_REQUIRE_PYTHON();
    const struct
    {
        const char* name;
        const char* entry; // the MaxSampleValue entry: type, count, value field
        int bits;
        const char* order;
        int declared;      // as the stack takes it; -1: none
    } cases[] = {
        {"SHORT 4000", "3, 1, pack('HH', 4000, 0)", 16, "<", 4000},
        {"SHORT 4000, big-endian", "3, 1, pack('HH', 4000, 0)", 16, ">", 4000},
        {"SSHORT 4000, big-endian", "8, 1, pack('hh', 4000, 0)", 16, ">", 4000},
        {"SSHORT -5", "8, 1, pack('hh', -5, 0)", 16, "<", -1},
        {"SSHORT -5, big-endian", "8, 1, pack('hh', -5, 0)", 16, ">", -1},
        {"SBYTE -5 of 8-bit samples", "6, 1, pack('bbbb', -5, 0, 0, 0)", 8, "<", -1},
        {"SBYTE 100 of 8-bit samples, big-endian", "6, 1, pack('bbbb', 100, 0, 0, 0)", 8, ">", 100},
        {"SLONG -5", "9, 1, pack('i', -5)", 16, "<", -1},
        {"SLONG 1023", "9, 1, pack('i', 1023)", 16, ">", 1023},
        {"SHORT 0", "3, 1, pack('HH', 0, 0)", 16, "<", -1},
        {"LONG 70000", "4, 1, pack('I', 70000)", 16, "<", -1},
        {"SHORT 300 of 8-bit samples", "3, 1, pack('HH', 300, 0)", 8, "<", -1},
        {"no values", "3, 0, pack('HH', 4000, 0)", 16, "<", -1},
        {"RATIONAL", "5, 1, pack('I', 8)", 16, "<", -1},
    };
    // Every row's files are written by one run of python: m<row>.tif holds
    // both pages, s<row>_0.tif and s<row>_1.tif one each.
    QTemporaryDir tmp;
    QString script = QString(StripWriter);
    int row = 0;
    for (const auto& k : cases) {
        script += QString("def pack(f, *v): return struct.pack('%1' + f, *v)\n"
                          "a = %2(2, 5, 4)\n"
                          "t = [(281, %3)]\n"
                          "d = sys.argv[1] + '/'\n"
                          "pages(d + 'm%4.tif', a, order='%1', tags=t)\n"
                          "for f in range(2): pages(d + 's%4_%5.tif' % f, a[f:f + 1], order='%1', tags=t)\n")
                      .arg(k.order, k.bits > 8 ? "u16" : "u8", k.entry, QString::number(row++), "%d");
    }
    python(script, {tmp.path()});
    row = 0;
    for (const auto& k : cases) {
        for (bool series : {false, true}) {
            SCOPED_TRACE(k.name);
            SCOPED_TRACE(series ? "series" : "multi-page");
            const QStringList paths = series ? QStringList{tmp.filePath(QString("s%1_0.tif").arg(row)),
                                                           tmp.filePath(QString("s%1_1.tif").arg(row))}
                                             : QStringList{tmp.filePath(QString("m%1.tif").arg(row))};
            ImageFile image(paths);
            ASSERT_EQ(image.attributes().fileType, series ? TIFF : MTIFF) << image.messages().join('|').toStdString();
            EXPECT_EQ(image.attributes().declaredMaxValue, k.declared);
            EXPECT_EQ(image.attributes().maxValue, k.declared);
        }
        ++row;
    }
}
