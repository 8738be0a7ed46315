// Reading a 512 x 512 x 64 stack of two 16-bit channels (64 MiB of samples)
// from the page cache through the DeltaVision reader (big-endian, wavelengths
// interleaved, and little-endian, wavelengths one after the other) and the
// LSM reader (thumbnails between the images), each beside `cat file >
// /dev/null` of the same file.
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "imagefile/formats/zeissio.h"

#include "benchmarks/benchsupport.h"
#include <benchmark/benchmark.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QDataStream>
#include <QFile>
#include <QTemporaryDir>

#include <cstdlib>
#include <iostream>
#include <sstream>

namespace {

// Builds synthetic stacks on disk and times how fast they are read back. One generator writes a
// DeltaVision file in either byte order, the other a TIFF-based LSM file, both from the same
// planes of patterned bytes. Each benchmark first obtains its file's path, generating the file if
// it is missing, and then hands the path to the reader loop or the cat loop. The files live in one
// temporary directory shared by the whole process, so a Read benchmark and its Cat partner work on
// the same file.
constexpr int X = 512, Y = 512, Z = 64, C = 2;
// 512 * 512 * 2 = 524288 bytes for one plane of one channel; 128 such planes make up kBytes.
constexpr qint64 kPlane = qint64(X) * Y * 2;
constexpr qint64 kBytes = kPlane * Z * C;

using benchsupport::QuietOutput;

// Created on first use and kept until the process exits, when its destructor removes the directory
// with the generated files.
QTemporaryDir& tempDir()
{
    static QTemporaryDir dir;
    return dir;
}

// Stores the low size bytes of v at offset at. With v = 512 and size 4, little-endian gives 00 02
// 00 00 and big-endian 00 00 02 00. The bytes must already exist in b, and size must not exceed 4,
// since v has 32 bits.
void put(QByteArray& b, int at, quint32 v, int size, bool le)
{
    for (int i = 0; i < size; ++i)
        b[at + i] = char((v >> (le ? 8 * i : 8 * (size - 1 - i))) & 0xff);
}

// The seed shifts the pattern, so consecutive planes differ in every byte.
QByteArray plane(int seed)
{
    QByteArray p(int(kPlane), '\0');
    for (int i = 0; i < int(kPlane); ++i)
        p[i] = char((i * 7 + seed) & 0xff);
    return p;
}

QString dvFile(bool littleEndian)
{
    using namespace deltavision;
    const QString path = tempDir().filePath(littleEndian ? "le.dv" : "be.dv");
    // The benchmark library may call a benchmark function several times while it settles the
    // iteration count; the file is written only once.
    if (QFile::exists(path))
        return path;
    // Zero-filled, so every header field not set below reads as zero.
    QByteArray header(int(HeaderSize), '\0');
    put(header, ColumnsOffset, X, 4, littleEndian);
    put(header, RowsOffset, Y, 4, littleEndian);
    // Counts planes over both wavelengths: 64 * 2 = 128.
    put(header, SectionsOffset, Z * C, 4, littleEndian);
    put(header, ModeOffset, littleEndian ? ModeUnsignedShort : ModeShort, 4, littleEndian);
    put(header, IdentifierOffset, Identifier, 2, littleEndian);
    put(header, TimePointsOffset, 1, 2, littleEndian);
    // The planes are written in the same file order either way; this field alone decides which
    // wavelength and section each one belongs to.
    put(header, ImageSequenceOffset, littleEndian ? SequenceZTW : SequenceWZT, 2, littleEndian);
    put(header, WavelengthsOffset, C, 2, littleEndian);
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(header);
    for (int s = 0; s < Z * C; ++s)
        f.write(plane(s));
    return path;
}

QString lsmFile()
{
    const QString path = tempDir().filePath("stack.lsm");
    if (QFile::exists(path))
        return path;
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    QDataStream out(&f);
    out.setByteOrder(QDataStream::LittleEndian);
    // The zero is a placeholder for the offset of the first IFD, filled in once that IFD's
    // position is known.
    out << quint16(0x4949) << quint16(42) << quint32(0);
    const quint32 record = quint32(f.pos());
    CZ_LSMINFO info;
    info.DimX = X; info.DimY = Y; info.DimZ = Z; info.DimChannels = C; info.DimTime = 1;
    info.IntensityFormat = lsm::Unsigned12;
    info.VoxelSizeX = info.VoxelSizeY = 2e-7; info.VoxelSizeZ = 1e-6;
    out << info;
    // Position of the link to patch next. It starts at byte 4, the header's first-IFD offset, and
    // then moves to the link at the end of each IFD written.
    qint64 nextField = 4;
    for (int z = 0; z < Z; ++z) {
        quint32 strips[C];
        for (int c = 0; c < C; ++c) {
            strips[c] = quint32(f.pos());
            f.write(plane(z * C + c));
        }
        const quint32 thumb = quint32(f.pos());
        out << quint32(0);
        // Image IFD, then a thumbnail IFD.
        for (int kind = 0; kind < 2; ++kind) {
            const quint32 at = quint32(f.pos());
            // Goes back to point the previous link at this IFD, then returns to the end of the
            // file to write it.
            f.seek(nextField);
            out << at;
            f.seek(at);
            const bool image = kind == 0;
            // Must match the number of entry calls below; only the first image IFD carries the
            // seventh, which points to the LSM record.
            const int entries = image && z == 0 ? 7 : 6;
            // First byte after this IFD: 2 for the count, 12 per entry, 4 for the link. With 7
            // entries that is at + 90, with 6 it is at + 78.
            const quint32 arrays = at + 2 + 12 * entries + 4;
            out << quint16(entries);
            // Writing every value as 32 bits also suits the 16-bit type 3, because in
            // little-endian order the value occupies the first two bytes of the field.
            const auto entry = [&out](quint16 tag, quint16 type, quint32 count, quint32 value) {
                out << tag << type << count << value;
            };
            entry(254, 4, 1, image ? 0 : 1);
            entry(256, 4, 1, image ? X : 1);
            entry(257, 4, 1, image ? Y : 1);
            // An image has two strips, so the entry holds the offset of an array; a thumbnail's
            // single offset fits in the entry itself. The byte counts in tag 279 work the same
            // way.
            entry(273, 4, image ? C : 1, image ? arrays : thumb);
            entry(277, 3, 1, image ? C : 1);
            entry(279, 4, image ? C : 1, image ? arrays + 4 * C : 4);
            if (image && z == 0)
                entry(34412, 4, 1, record);
            nextField = f.pos();
            // Stays zero in the last IFD, which ends the chain.
            out << quint32(0);
            // These arrays must directly follow the link, offsets first and then byte counts,
            // because the entries above already point there.
            if (image) {
                for (quint32 s : strips)
                    out << s;
                for (int c = 0; c < C; ++c)
                    out << quint32(kPlane);
            }
        }
    }
    return path;
}

void readBench(benchmark::State& state, const QString& path)
{
    QuietOutput quiet;
    ImageFile stack(QStringList{path});
    if (!stack.io || !stack.io->readAll()) { // also warms the page cache
        std::cerr << stack.messages().join("\n").toStdString() << std::endl;
        state.SkipWithError("read failed");
        return;
    }
    for (auto _ : state) {
        if (!stack.io->readAll())
            state.SkipWithError("read failed");
        benchmark::DoNotOptimize(stack.stack());
    }
    // Counts sample bytes only, leaving out headers and thumbnails; the cat loop is given the same
    // figure.
    state.SetBytesProcessed(state.iterations() * kBytes);
}

void catBench(benchmark::State& state, const QString& path)
{
    benchsupport::catToDevNull(state, path, kBytes);
}

// The path argument is evaluated before the call, so generating the file stays outside the timed
// loop.
void BM_DeltaVisionBigEndianRead(benchmark::State& state) { readBench(state, dvFile(false)); }
void BM_DeltaVisionBigEndianCat(benchmark::State& state) { catBench(state, dvFile(false)); }
void BM_DeltaVisionLittleEndianRead(benchmark::State& state) { readBench(state, dvFile(true)); }
void BM_DeltaVisionLittleEndianCat(benchmark::State& state) { catBench(state, dvFile(true)); }
void BM_LsmRead(benchmark::State& state) { readBench(state, lsmFile()); }
void BM_LsmCat(benchmark::State& state) { catBench(state, lsmFile()); }

BENCHMARK(BM_DeltaVisionBigEndianRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaVisionBigEndianCat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaVisionLittleEndianRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeltaVisionLittleEndianCat)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsmRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LsmCat)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    return benchsupport::runWithCoreApplication(argc, argv);
}
