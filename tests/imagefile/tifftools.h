#pragma once
// Independent TIFF tools for the TIFF-family tests: tifffile (through the
// Debian python) writes fixtures and reads back what our writers make, and
// tiffinfo checks our files. Tests skip when a tool is missing.
#include "tests/support/testpaths.h"

#include <QByteArray>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tifftools {

struct Result
{
    int exitCode = -1;
    QString out;
    QString err;
};

inline Result run(const QString& program, const QStringList& args)
{
    QProcess p;
    p.start(program, args);
    Result r;
    if (!p.waitForFinished(120000))
        return r;
    r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
    r.err = QString::fromLocal8Bit(p.readAllStandardError());
    return r;
}

inline bool havePythonTiff()
{
    static const int have = run(testpaths::python(), {"-c", "import tifffile, numpy"}).exitCode == 0 ? 1 : 0;
    return have == 1;
}

inline bool haveTiffinfo()
{
    return !QStandardPaths::findExecutable("tiffinfo").isEmpty();
}

// Runs a python snippet with numpy as np and tifffile imported; sys.argv[1:]
// holds args. Fails the test on a non-zero exit.
inline QString python(const QString& body, const QStringList& args = {})
{
    const QString script = QStringLiteral("import sys, numpy as np, tifffile, warnings\n"
                                          "warnings.simplefilter('ignore')\n") + body;
    const Result r = run(testpaths::python(), QStringList{"-c", script} + args);
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    return r.out.trimmed();
}

// Reads a file with tifffile (STK and multi-page files as their whole
// series) and compares its samples with ours: "shape dtype same" where same is
// True when every sample equals the little-endian samples given.
inline QString compareWithTifffile(const QString& path, const unsigned char* samples, qint64 bytes)
{
    const QString expected = path + ".expected";
    QFile f(expected);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(reinterpret_cast<const char*>(samples), bytes) != bytes)
        return QStringLiteral("could not write %1").arg(expected);
    f.close();
    const QString result = python(QStringLiteral(
                                      "a = tifffile.imread(sys.argv[1])\n"
                                      "b = np.fromfile(sys.argv[2], dtype=a.dtype.newbyteorder('<'))\n"
                                      "same = b.size == a.size and np.array_equal(a, b.reshape(a.shape))\n"
                                      "print(a.shape, a.dtype, same)\n"),
                                  {path, expected});
    QFile::remove(expected);
    return result;
}

// tiffinfo's verdict on a file: exit code 0 and no error lines.
inline void expectTiffinfoClean(const QString& path)
{
    if (!haveTiffinfo())
        return;
    const Result r = run("tiffinfo", {"-D", path});
    EXPECT_EQ(r.exitCode, 0) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains("Error", Qt::CaseInsensitive)) << qPrintable(r.err);
    EXPECT_FALSE(r.err.contains("Null count")) << qPrintable(r.err);
}

inline QByteArray readBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

inline quint16 le16(const QByteArray& b, qint64 at)
{
    return quint16(quint8(b[int(at)]) | (quint8(b[int(at + 1)]) << 8));
}

inline quint32 le32(const QByteArray& b, qint64 at)
{
    return quint32(le16(b, at)) | (quint32(le16(b, at + 2)) << 16);
}

inline void putLe16(QByteArray& b, qint64 at, quint16 v)
{
    b[int(at)] = char(v & 0xFF);
    b[int(at + 1)] = char(v >> 8);
}

inline void putLe32(QByteArray& b, qint64 at, quint32 v)
{
    putLe16(b, at, quint16(v & 0xFFFF));
    putLe16(b, at + 2, quint16(v >> 16));
}

// Has the first directory of a TIFF file written by the library declare
// `value` as its largest sample value (MaxSampleValue, a SHORT, or a LONG
// above 65535), in the place of its resolution unit (its last entry), the
// entries kept in the order of their tags.
inline bool declareMaxSampleValue(const QString& path, quint32 value)
{
    QByteArray bytes = readBytes(path);
    if (bytes.size() < 8)
        return false;
    const qint64 ifd = le32(bytes, 4);
    const int count = le16(bytes, ifd);
    const auto entry = [ifd](int i) { return ifd + 2 + 12 * qint64(i); };
    if (count < 3 || le16(bytes, entry(count - 1)) != 296 || le16(bytes, entry(count - 3)) != 282)
        return false;
    bytes.replace(int(entry(count - 2)), 24, bytes.mid(int(entry(count - 3)), 24));
    putLe16(bytes, entry(count - 3), 281);
    putLe16(bytes, entry(count - 3) + 2, value > 0xFFFF ? 4 : 3); // LONG or SHORT
    putLe32(bytes, entry(count - 3) + 4, 1);
    putLe32(bytes, entry(count - 3) + 8, value);
    return writeBytes(path, bytes);
}

} // namespace tifftools

#define TIFF_REQUIRE_PYTHON()                                                                  \
    do {                                                                                       \
        if (!tifftools::havePythonTiff())                                                      \
            GTEST_SKIP() << "python with tifffile and numpy not found at "                     \
                         << qPrintable(testpaths::python());                                   \
    } while (0)

namespace tifftools {

// A hand-made little-endian TIFF: header, then each IFD with its entries
// (values in the entry's value field only), chained in order.
struct RawEntry
{
    quint16 tag;
    quint16 type;
    quint32 count;
    quint32 value;
};

struct RawTiff
{
    QByteArray bytes;
    QVector<qint64> ifdOffsets; // where each IFD starts
    QVector<qint64> nextFields; // where each IFD's next-IFD offset lies
};

inline RawTiff makeRawTiff(const QVector<QVector<RawEntry>>& ifds, qint64 padding = 0)
{
    RawTiff t;
    t.bytes = QByteArray("II*\0\0\0\0\0", 8);
    for (const auto& ifd : ifds) {
        const qint64 at = t.bytes.size();
        t.ifdOffsets << at;
        t.bytes.append(QByteArray(int(2 + 12 * ifd.size() + 4), '\0'));
        putLe16(t.bytes, at, quint16(ifd.size()));
        for (int i = 0; i < ifd.size(); ++i) {
            const qint64 e = at + 2 + 12 * i;
            putLe16(t.bytes, e, ifd[i].tag);
            putLe16(t.bytes, e + 2, ifd[i].type);
            putLe32(t.bytes, e + 4, ifd[i].count);
            putLe32(t.bytes, e + 8, ifd[i].value);
        }
        t.nextFields << at + 2 + 12 * ifd.size();
    }
    if (!t.ifdOffsets.isEmpty())
        putLe32(t.bytes, 4, quint32(t.ifdOffsets[0]));
    for (int i = 0; i + 1 < t.ifdOffsets.size(); ++i)
        putLe32(t.bytes, t.nextFields[i], quint32(t.ifdOffsets[i + 1]));
    t.bytes.append(QByteArray(int(padding), '\0'));
    return t;
}

} // namespace tifftools

namespace tifftools {

// Files from independent writers, made once per test program in a temporary
// directory: tifffile stacks (8/16-bit, 1/2/3 channels, both byte orders, one
// and several strips, single pages), layouts our readers refuse (float,
// signed, tiled, planar, LZW through tiffcp) and a tiffcp big-endian copy.
// Each stack fixture "name.tif" has its samples in "name.tif.raw" (little-
// endian, channels interleaved). Empty when the tools are missing.
inline QString fixtures()
{
    static QTemporaryDir dir;
    static bool made = false;
    static bool ok = false;
    if (made)
        return ok ? dir.path() : QString();
    made = true;
    if (!havePythonTiff() || !dir.isValid())
        return QString();
    const QString body = QStringLiteral(
        "import os\n"
        "d = sys.argv[1]\n"
        "rng = np.random.default_rng(7)\n"
        "def save(name, a, **kw):\n"
        "    tifffile.imwrite(os.path.join(d, name), a, **kw)\n"
        "    a.astype(a.dtype.newbyteorder('<')).tofile(os.path.join(d, name + '.raw'))\n"
        "save('u8_1ch.tif', rng.integers(0, 256, (5, 15, 10), dtype=np.uint8), photometric='minisblack')\n"
        "save('u16_1ch_be.tif', rng.integers(0, 65536, (4, 12, 9), dtype=np.uint16), photometric='minisblack', byteorder='>')\n"
        "save('u16_2ch.tif', rng.integers(0, 65536, (3, 8, 7, 2), dtype=np.uint16), photometric='minisblack', planarconfig='contig')\n"
        "save('u8_3ch.tif', rng.integers(0, 256, (3, 6, 5, 3), dtype=np.uint8), photometric='rgb')\n"
        "save('u16_3ch_be.tif', rng.integers(0, 65536, (2, 6, 5, 3), dtype=np.uint16), photometric='rgb', byteorder='>')\n"
        "save('u8_strips.tif', rng.integers(0, 256, (3, 11, 6), dtype=np.uint8), photometric='minisblack', rowsperstrip=4)\n"
        "save('u8_single.tif', rng.integers(0, 256, (15, 10), dtype=np.uint8), photometric='minisblack')\n"
        "save('u16_single_be.tif', rng.integers(0, 65536, (6, 5), dtype=np.uint16), photometric='minisblack', byteorder='>')\n"
        "save('u16_2ch_single.tif', rng.integers(0, 65536, (4, 3, 2), dtype=np.uint16), photometric='minisblack', planarconfig='contig')\n"
        "tifffile.imwrite(os.path.join(d, 'f32.tif'), np.zeros((2, 4, 4), np.float32))\n"
        "tifffile.imwrite(os.path.join(d, 'i16.tif'), np.zeros((2, 4, 4), np.int16))\n"
        "tifffile.imwrite(os.path.join(d, 'tiled.tif'), np.zeros((2, 32, 32), np.uint8), tile=(16, 16))\n"
        "tifffile.imwrite(os.path.join(d, 'planar.tif'), np.zeros((2, 3, 8, 8), np.uint8), photometric='rgb', planarconfig='separate')\n"
        "with tifffile.TiffWriter(os.path.join(d, 'mixed.tif')) as w:\n"
        "    w.write(np.zeros((6, 5), np.uint8), photometric='minisblack')\n"
        "    w.write(np.zeros((6, 7), np.uint8), photometric='minisblack')\n");
    python(body, {dir.path()});
    const QString d = dir.path() + "/";
    if (!QStandardPaths::findExecutable("tiffcp").isEmpty()) {
        run("tiffcp", {"-c", "lzw", d + "u8_1ch.tif", d + "lzw.tif"});
        run("tiffcp", {"-B", "-r", "2", d + "u8_1ch.tif", d + "cp_be_strips.tif"});
        run("tiffcp", {"-c", "lzw", d + "u8_single.tif", d + "lzw_single.tif"});
    }
    ok = QFile::exists(d + "u8_1ch.tif.raw");
    return ok ? dir.path() : QString();
}

} // namespace tifftools

#define TIFF_REQUIRE_FIXTURES(dirVariable)                                                     \
    const QString dirVariable = tifftools::fixtures();                                         \
    if (dirVariable.isEmpty())                                                                 \
        GTEST_SKIP() << "tifffile fixtures could not be made (python with tifffile missing?)"
