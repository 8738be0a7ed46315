// AviWriter: header bytes and sizes, slot placement, partial and padded
// movies, size limits, and that other players read what we write.
#include <gtest/gtest.h>

#include "ui/movie/aviwriter.h"
#include "tests/support/filesizelimit.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QMap>
#include <QPair>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>

#include <cstring>
#include <malloc.h>
#include <vector>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return QByteArray();
    return f.readAll();
}

quint32 word(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint32(p[0]) | quint32(p[1]) << 8 | quint32(p[2]) << 16 | quint32(p[3]) << 24;
}

quint16 half(const QByteArray& b, int at)
{
    const auto* p = reinterpret_cast<const uchar*>(b.constData()) + at;
    return quint16(p[0] | p[1] << 8);
}

QByteArray code(const QByteArray& b, int at) { return b.mid(at, 4); }

// A frame of w x h whose every byte is fill.
std::vector<uchar> frame(int w, int h, uchar fill)
{
    return std::vector<uchar>(size_t(w) * size_t(h) * 4, fill);
}

// Checks every fixed header word of a movie of n slots of w x h at the given scale.
void expectHeaders(const QByteArray& b, int w, int h, quint32 n, quint32 scale)
{
    const quint32 f = quint32(w * h * 4);
    ASSERT_GE(b.size(), 232);
    EXPECT_EQ(code(b, 0), "RIFF");
    EXPECT_EQ(word(b, 4), n * (f + 24) + 224);
    EXPECT_EQ(code(b, 8), "AVI ");
    EXPECT_EQ(code(b, 12), "LIST");
    EXPECT_EQ(word(b, 16), 192u);
    EXPECT_EQ(code(b, 20), "hdrl");
    EXPECT_EQ(code(b, 24), "avih");
    EXPECT_EQ(word(b, 28), 56u);
    EXPECT_EQ(word(b, 32), scale);
    EXPECT_EQ(word(b, 36), 0u);
    EXPECT_EQ(word(b, 40), 0u);
    EXPECT_EQ(word(b, 44), 16u);
    EXPECT_EQ(word(b, 48), n);
    EXPECT_EQ(word(b, 52), 0u);
    EXPECT_EQ(word(b, 56), 1u);
    EXPECT_EQ(word(b, 60), 0u);
    EXPECT_EQ(word(b, 64), quint32(w));
    EXPECT_EQ(word(b, 68), quint32(h));
    for (int at = 72; at < 88; at += 4)
        EXPECT_EQ(word(b, at), 0u) << at;
    EXPECT_EQ(code(b, 88), "LIST");
    EXPECT_EQ(word(b, 92), 116u);
    EXPECT_EQ(code(b, 96), "strl");
    EXPECT_EQ(code(b, 100), "strh");
    EXPECT_EQ(word(b, 104), 56u);
    EXPECT_EQ(code(b, 108), "vids");
    EXPECT_EQ(code(b, 112), "DIB ");
    EXPECT_EQ(word(b, 116), 0u);
    EXPECT_EQ(half(b, 120), 0u);
    EXPECT_EQ(half(b, 122), 0u);
    EXPECT_EQ(word(b, 124), 0u);
    EXPECT_EQ(word(b, 128), scale);
    EXPECT_EQ(word(b, 132), 1000000u);
    EXPECT_EQ(word(b, 136), 0u);
    EXPECT_EQ(word(b, 140), n);
    EXPECT_EQ(word(b, 144), 0u);
    EXPECT_EQ(word(b, 148), 0xFFFFFFFFu);
    EXPECT_EQ(word(b, 152), 0u);
    EXPECT_EQ(half(b, 156), 0u);
    EXPECT_EQ(half(b, 158), 0u);
    EXPECT_EQ(half(b, 160), quint16(w));
    EXPECT_EQ(half(b, 162), quint16(h));
    EXPECT_EQ(code(b, 164), "strf");
    EXPECT_EQ(word(b, 168), 40u);
    EXPECT_EQ(word(b, 172), 40u);
    EXPECT_EQ(word(b, 176), quint32(w));
    EXPECT_EQ(word(b, 180), quint32(h));
    EXPECT_EQ(half(b, 184), 1u);
    EXPECT_EQ(half(b, 186), 32u);
    for (int at = 188; at < 212; at += 4)
        EXPECT_EQ(word(b, at), 0u) << at;
    EXPECT_EQ(code(b, 212), "LIST");
    EXPECT_EQ(word(b, 216), n * (f + 8) + 4);
    EXPECT_EQ(code(b, 220), "movi");
}

// Checks the chunks and the index of a movie of n slots of frame size f.
void expectChunksAndIndex(const QByteArray& b, quint32 f, quint32 n)
{
    ASSERT_EQ(qint64(b.size()), 232 + qint64(n) * (f + 24));
    for (quint32 i = 0; i < n; ++i) {
        const int at = int(224 + i * (f + 8));
        EXPECT_EQ(code(b, at), "00db") << "slot " << i;
        EXPECT_EQ(word(b, at + 4), f) << "slot " << i;
    }
    const int idx = int(224 + n * (f + 8));
    EXPECT_EQ(code(b, idx), "idx1");
    EXPECT_EQ(word(b, idx + 4), 16 * n);
    for (quint32 i = 0; i < n; ++i) {
        const int e = int(idx + 8 + 16 * i);
        EXPECT_EQ(code(b, e), "00db");
        EXPECT_EQ(word(b, e + 4), 0x12u);
        EXPECT_EQ(word(b, e + 8), 224 + i * (f + 8)) << "entry " << i;
        EXPECT_EQ(word(b, e + 12), f);
    }
}

QByteArray slotBytes(const QByteArray& b, quint32 f, quint32 slot)
{
    return b.mid(int(224 + slot * (f + 8) + 8), int(f));
}

// ---------------------------------------------------------------- other players

bool havePlayers()
{
    return !QStandardPaths::findExecutable("ffprobe").isEmpty()
           && !QStandardPaths::findExecutable("ffmpeg").isEmpty();
}

struct Probe
{
    bool ran = false;
    QMap<QString, QString> values;
};

Probe ffprobe(const QString& file)
{
    Probe p;
    const QString exe = QStandardPaths::findExecutable("ffprobe");
    if (exe.isEmpty())
        return p;
    QProcess proc;
    proc.start(exe, {"-v", "error", "-select_streams", "v:0", "-count_frames", "-show_entries",
                     "stream=codec_name,width,height,r_frame_rate,nb_read_frames",
                     "-of", "default=noprint_wrappers=1", file});
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0)
        return p;
    p.ran = true;
    for (const QString& line : QString::fromLocal8Bit(proc.readAllStandardOutput()).split('\n')) {
        const int eq = line.indexOf('=');
        if (eq > 0)
            p.values[line.left(eq).trimmed()] = line.mid(eq + 1).trimmed();
    }
    return p;
}

// Decodes every frame with ffmpeg into top-down BGRA bytes; empty on failure.
QByteArray ffmpegDecode(const QString& file, QString* errors)
{
    const QString exe = QStandardPaths::findExecutable("ffmpeg");
    QProcess proc;
    proc.start(exe, {"-v", "error", "-xerror", "-i", file, "-f", "rawvideo", "-pix_fmt", "bgra", "-"});
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0) {
        *errors = QString::fromLocal8Bit(proc.readAllStandardError());
        return QByteArray();
    }
    *errors = QString::fromLocal8Bit(proc.readAllStandardError());
    return proc.readAllStandardOutput();
}

// Decodes every frame and discards it; the errors ffmpeg reports, or why it did not run.
QString ffmpegNullDecode(const QString& file)
{
    QProcess proc;
    proc.start(QStandardPaths::findExecutable("ffmpeg"), {"-v", "error", "-xerror", "-i", file, "-f", "null", "-"});
    if (!proc.waitForFinished(60000))
        return QStringLiteral("ffmpeg did not finish");
    const QString errors = QString::fromLocal8Bit(proc.readAllStandardError());
    if (proc.exitCode() != 0)
        return QStringLiteral("exit code %1: %2").arg(proc.exitCode()).arg(errors);
    return errors;
}

class AviWriterTest : public ::testing::Test
{
protected:
    QTemporaryDir dir;
    QString path(const char* name) const { return dir.filePath(QString::fromLatin1(name)); }

    // Every movie a test leaves behind must be one other players read whole:
    // as many frames as its header says, each of which decodes.
    void TearDown() override
    {
        if (!havePlayers())
            return;
        const QStringList names = QDir(dir.path()).entryList({"*.avi"}, QDir::Files);
        for (const QString& name : names) {
            const QString file = dir.filePath(name);
            const QByteArray b = readAll(file);
            if (!b.startsWith("RIFF"))
                continue; // not one of ours
            SCOPED_TRACE(name.toStdString());
            const Probe p = ffprobe(file);
            ASSERT_TRUE(p.ran);
            EXPECT_EQ(p.values.value("codec_name"), "rawvideo");
            EXPECT_EQ(p.values.value("nb_read_frames").toUInt(), word(b, 48));
            const QString errors = ffmpegNullDecode(file);
            EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
        }
    }
};

TEST_F(AviWriterTest, FourccPacksCharactersLowByteFirst)
{
    EXPECT_EQ(AviWriter::fourcc("RIFF"), 0x46464952u);
    EXPECT_EQ(AviWriter::fourcc("00db"), 0x62643030u);
    EXPECT_EQ(AviWriter::fourcc("movie"), AviWriter::fourcc("movi"));
}

TEST_F(AviWriterTest, EmptyMovieIsHeadersAndEmptyIndex)
{
    AviWriter w(path("empty.avi"), 4, 2, 15.0f);
    ASSERT_TRUE(w.open());
    EXPECT_EQ(w.moviOffset, 224);
    ASSERT_TRUE(w.close());
    const QByteArray b = readAll(path("empty.avi"));
    ASSERT_EQ(b.size(), 232);
    expectHeaders(b, 4, 2, 0, 66666);
    expectChunksAndIndex(b, 32, 0);
}

TEST_F(AviWriterTest, TwoFrameMovieLayout)
{
    AviWriter w(path("two.avi"), 4, 2, 15.0f);
    ASSERT_TRUE(w.open());
    auto a = frame(4, 2, 0x11);
    auto c = frame(4, 2, 0x22);
    ASSERT_TRUE(w.writeFrame(a.data()));
    ASSERT_TRUE(w.writeFrame(c.data()));
    EXPECT_EQ(w.frameCount, 2);
    ASSERT_TRUE(w.close());
    EXPECT_FALSE(w.isOpen());

    const QByteArray b = readAll(path("two.avi"));
    ASSERT_EQ(b.size(), 344);
    EXPECT_EQ(word(b, 4), 336u);
    EXPECT_EQ(word(b, 216), 84u);
    expectHeaders(b, 4, 2, 2, 66666);
    expectChunksAndIndex(b, 32, 2);
    EXPECT_EQ(slotBytes(b, 32, 0), QByteArray(32, 0x11));
    EXPECT_EQ(slotBytes(b, 32, 1), QByteArray(32, 0x22));
}

TEST_F(AviWriterTest, RateIsWholeMicrosecondsPerFrame)
{
    const struct { float fps; quint32 scale; } cases[] = {
        {15.0f, 66666}, {30.0f, 33333}, {25.0f, 40000}, {1.0f, 1000000}, {5.0f, 200000}, {10.0f, 100000},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = path("rate") + QString::number(n++) + ".avi";
        AviWriter w(name, 2, 2, c.fps);
        ASSERT_TRUE(w.open()) << c.fps;
        ASSERT_TRUE(w.close());
        const QByteArray b = readAll(name);
        EXPECT_EQ(word(b, 32), c.scale) << c.fps;
        EXPECT_EQ(word(b, 128), c.scale) << c.fps;
        EXPECT_EQ(word(b, 132), 1000000u);
    }
}

TEST_F(AviWriterTest, RefusesWhatCannotBeWritten)
{
    // An existing file is left exactly as it is.
    const QString existing = path("existing.avi");
    {
        QFile f(existing);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("keep me");
    }
    AviWriter taken(existing, 4, 2, 15.0f);
    EXPECT_FALSE(taken.open());
    EXPECT_FALSE(taken.isOpen());
    EXPECT_EQ(readAll(existing), QByteArray("keep me"));

    // A folder that does not exist.
    AviWriter nowhere(path("no/such/folder/x.avi"), 4, 2, 15.0f);
    EXPECT_FALSE(nowhere.open());

    // Sizes and rates the headers cannot describe create no file.
    const struct { int w, h; float fps; } bad[] = {
        {0, 2, 15.0f}, {4, -1, 15.0f}, {4, 2, 0.0f}, {4, 2, -15.0f}, {4, 2, 2e6f}, {40000, 1, 15.0f},
    };
    for (const auto& c : bad) {
        AviWriter w(path("bad.avi"), c.w, c.h, c.fps);
        EXPECT_FALSE(w.open()) << c.w << "x" << c.h << " at " << c.fps;
        EXPECT_FALSE(w.errorString().isEmpty());
        EXPECT_FALSE(QFile::exists(path("bad.avi")));
    }
}

TEST_F(AviWriterTest, RejectsMissingDataAndCallsOutOfOrder)
{
    auto f = frame(4, 2, 1);
    AviWriter w(path("calls.avi"), 4, 2, 15.0f);
    EXPECT_FALSE(w.writeFrame(f.data())); // not open
    EXPECT_FALSE(w.padFrames(2));
    EXPECT_FALSE(w.close());
    ASSERT_TRUE(w.open());
    EXPECT_FALSE(w.open()); // once only
    EXPECT_FALSE(w.writeFrame(static_cast<const uchar*>(nullptr)));
    EXPECT_FALSE(w.addFrame(static_cast<const uchar*>(nullptr), 0));
    EXPECT_FALSE(w.addFrame(f.data(), -1));
    EXPECT_FALSE(w.writeFrame(QImage()));
    EXPECT_FALSE(w.padFrames(0));
    EXPECT_FALSE(w.padFrames(-3));
    EXPECT_EQ(w.frameCount, 0);
    ASSERT_TRUE(w.close());
    EXPECT_EQ(readAll(path("calls.avi")).size(), 232);
}

TEST_F(AviWriterTest, PaddedOutOfOrderEqualsInOrder)
{
    const auto f0 = frame(4, 2, 10), f1 = frame(4, 2, 20), f2 = frame(4, 2, 30);
    {
        AviWriter w(path("inorder.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.writeFrame(f0.data()));
        ASSERT_TRUE(w.writeFrame(f1.data()));
        ASSERT_TRUE(w.writeFrame(f2.data()));
        ASSERT_TRUE(w.close());
    }
    {
        AviWriter w(path("padded.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.padFrames(3));
        EXPECT_EQ(w.frameCount, 0);
        ASSERT_TRUE(w.addFrame(f2.data(), 2));
        ASSERT_TRUE(w.addFrame(f0.data(), 0));
        ASSERT_TRUE(w.addFrame(f1.data(), 1));
        EXPECT_EQ(w.frameCount, 3);
        ASSERT_TRUE(w.close());
    }
    const QByteArray a = readAll(path("inorder.avi"));
    EXPECT_EQ(a.size(), 232 + 3 * 56);
    EXPECT_EQ(a, readAll(path("padded.avi")));
}

// A batch that is cancelled after reserving five slots and filling two, and
// frames added beyond slots that were never written: every slot up to the
// highest is indexed, unfilled ones are black frames, the index follows the last.
TEST_F(AviWriterTest, UnfilledSlotsBecomeBlackFramesBeforeTheIndex)
{
    const auto f0 = frame(4, 2, 0x40), f1 = frame(4, 2, 0x41), f3 = frame(4, 2, 0x43);
    {
        AviWriter w(path("cancelled.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.padFrames(5));
        ASSERT_TRUE(w.addFrame(f0.data(), 0));
        ASSERT_TRUE(w.addFrame(f1.data(), 1));
        EXPECT_EQ(w.slotCount(), 5);
        ASSERT_TRUE(w.close());
    }
    QByteArray b = readAll(path("cancelled.avi"));
    expectHeaders(b, 4, 2, 5, 66666);
    expectChunksAndIndex(b, 32, 5);
    EXPECT_EQ(slotBytes(b, 32, 0), QByteArray(32, 0x40));
    EXPECT_EQ(slotBytes(b, 32, 1), QByteArray(32, 0x41));
    for (quint32 s = 2; s < 5; ++s)
        EXPECT_EQ(slotBytes(b, 32, s), QByteArray(32, 0)) << s;

    {
        AviWriter w(path("gaps.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.addFrame(f3.data(), 3));
        ASSERT_TRUE(w.addFrame(f0.data(), 0));
        ASSERT_TRUE(w.writeFrame(f1.data())); // continues after slot 0
        ASSERT_TRUE(w.close());
    }
    b = readAll(path("gaps.avi"));
    expectHeaders(b, 4, 2, 4, 66666);
    expectChunksAndIndex(b, 32, 4);
    EXPECT_EQ(slotBytes(b, 32, 1), QByteArray(32, 0x41));
    EXPECT_EQ(slotBytes(b, 32, 2), QByteArray(32, 0));
    EXPECT_EQ(slotBytes(b, 32, 3), QByteArray(32, 0x43));

    // Padding after frames were written keeps those frames.
    {
        AviWriter w(path("padlate.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.addFrame(f1.data(), 1));
        ASSERT_TRUE(w.padFrames(3));
        ASSERT_TRUE(w.close());
    }
    b = readAll(path("padlate.avi"));
    expectChunksAndIndex(b, 32, 3);
    EXPECT_EQ(slotBytes(b, 32, 1), QByteArray(32, 0x41));
}

TEST_F(AviWriterTest, OffsetsAndSizesAreSixtyFourBit)
{
    // The largest frames allowed: 10000 x 10000 pixels, 400 MB each.
    const qint64 f = AviWriter::frameBytes(10000, 10000);
    EXPECT_EQ(f, 400000000);
    EXPECT_EQ(AviWriter::chunkOffset(f, 6), 224 + 6 * 400000008LL); // past 2 GiB
    // Ten such frames fit the format's 32-bit sizes, the eleventh does not.
    EXPECT_EQ(AviWriter::riffSize(f, 10), 10 * 400000024LL + 224);
    EXPECT_LE(AviWriter::riffSize(f, 10), AviWriter::FormatSizeLimit);
    EXPECT_EQ(AviWriter::riffSize(f, 11), 11 * 400000024LL + 224);
    EXPECT_GT(AviWriter::riffSize(f, 11), AviWriter::FormatSizeLimit);
}

// A frame that would take the file past the limit is refused; what was written
// before it still closes into a complete movie.
TEST_F(AviWriterTest, StopsBeforeTheSizeLimitAndClosesAValidFile)
{
    const auto f = frame(4, 2, 7);
    AviWriter w(path("limit.avi"), 4, 2, 15.0f);
    w.sizeLimit = AviWriter::riffSize(32, 3); // room for three frames and their index
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.writeFrame(f.data()));
    ASSERT_TRUE(w.writeFrame(f.data()));
    ASSERT_TRUE(w.writeFrame(f.data()));
    EXPECT_FALSE(w.writeFrame(f.data()));
    EXPECT_FALSE(w.errorString().isEmpty());
    EXPECT_FALSE(w.addFrame(f.data(), 5));
    EXPECT_FALSE(w.padFrames(4));
    EXPECT_EQ(w.frameCount, 3);
    ASSERT_TRUE(w.close());
    const QByteArray b = readAll(path("limit.avi"));
    expectHeaders(b, 4, 2, 3, 66666);
    expectChunksAndIndex(b, 32, 3);
    EXPECT_EQ(qint64(word(b, 4)), w.sizeLimit);

    // A frame too large for even one slot is refused at open.
    AviWriter huge(path("huge.avi"), 40000, 40000, 15.0f);
    EXPECT_FALSE(huge.open());
    EXPECT_FALSE(QFile::exists(path("huge.avi")));
}

TEST_F(AviWriterTest, ImagesAreWrittenBottomUpOnABlackFrameOfTheMovieSize)
{
    // 4 x 2 movie; images are given top row first, as captured.
    auto pixelAt = [](const QByteArray& b, int slot, int frameRow, int x) {
        return word(b, 224 + slot * 40 + 8 + (frameRow * 4 + x) * 4) & 0xFFFFFFu;
    };
    QImage same(4, 2, QImage::Format_RGB32);
    same.fill(QColor(255, 0, 0));
    same.setPixel(0, 0, qRgb(0, 0, 255)); // top left
    QImage small(2, 1, QImage::Format_RGB888);
    small.fill(QColor(0, 255, 0));
    QImage large(6, 3, QImage::Format_ARGB32);
    large.fill(QColor(1, 2, 3));
    large.setPixel(3, 0, qRgb(9, 9, 9)); // visible at the top right
    large.setPixel(4, 0, qRgb(200, 200, 200)); // cut off

    AviWriter w(path("images.avi"), 4, 2, 15.0f);
    ASSERT_TRUE(w.open());
    ASSERT_TRUE(w.writeFrame(same));
    ASSERT_TRUE(w.writeFrame(small));
    ASSERT_TRUE(w.addFrame(large, 2));
    ASSERT_TRUE(w.close());
    const QByteArray b = readAll(path("images.avi"));
    expectChunksAndIndex(b, 32, 3);

    // Frame rows are bottom-up: the image's top row is frame row 1.
    EXPECT_EQ(pixelAt(b, 0, 1, 0), 0x0000FFu);
    EXPECT_EQ(pixelAt(b, 0, 1, 1), 0xFF0000u);
    EXPECT_EQ(pixelAt(b, 0, 0, 0), 0xFF0000u);
    // Bytes in the file are blue, green, red.
    EXPECT_EQ(uchar(b[224 + 8 + (4 + 0) * 4 + 0]), 255); // blue of the top-left pixel

    EXPECT_EQ(pixelAt(b, 1, 1, 0), 0x00FF00u);
    EXPECT_EQ(pixelAt(b, 1, 1, 1), 0x00FF00u);
    EXPECT_EQ(pixelAt(b, 1, 1, 2), 0u);
    EXPECT_EQ(pixelAt(b, 1, 0, 0), 0u);

    EXPECT_EQ(pixelAt(b, 2, 1, 3), 0x090909u);
    EXPECT_EQ(pixelAt(b, 2, 0, 0), 0x010203u);
}

TEST_F(AviWriterTest, OtherPlayersReadEveryFrame)
{
    if (!havePlayers())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed (Debian package ffmpeg)";

    const int w = 16, h = 8;
    auto image = [&](int n) {
        QImage img(w, h, QImage::Format_RGB32);
        img.fill(QColor(n * 20, 100, 255 - n * 20));
        for (int x = 0; x < w; ++x)
            img.setPixel(x, 0, qRgb(255, 255, 255)); // a white top row
        // A frame read back from GL carries the frame buffer's alpha in the
        // fourth byte, which a 32-bit RGB image keeps.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img.scanLine(y)[4 * x + 3] = uchar(60 + x * 10);
        return img;
    };
    struct Movie { const char* name; int frames; };
    // In order; out of order with padding; cancelled after three of five reserved.
    {
        AviWriter a(path("seq.avi"), w, h, 15.0f);
        ASSERT_TRUE(a.open());
        for (int i = 0; i < 4; ++i)
            ASSERT_TRUE(a.writeFrame(image(i)));
        ASSERT_TRUE(a.close());
    }
    {
        AviWriter a(path("batch.avi"), w, h, 15.0f);
        ASSERT_TRUE(a.open());
        ASSERT_TRUE(a.padFrames(4));
        for (int i : {3, 1, 0, 2})
            ASSERT_TRUE(a.addFrame(image(i), i));
        ASSERT_TRUE(a.close());
    }
    {
        AviWriter a(path("cancel.avi"), w, h, 15.0f);
        ASSERT_TRUE(a.open());
        ASSERT_TRUE(a.padFrames(5));
        for (int i : {2, 0, 1})
            ASSERT_TRUE(a.addFrame(image(i), i));
        ASSERT_TRUE(a.close());
    }
    const Movie movies[] = {{"seq.avi", 4}, {"batch.avi", 4}, {"cancel.avi", 5}};
    for (const Movie& m : movies) {
        SCOPED_TRACE(m.name);
        const Probe p = ffprobe(path(m.name));
        ASSERT_TRUE(p.ran);
        EXPECT_EQ(p.values.value("codec_name"), "rawvideo");
        EXPECT_EQ(p.values.value("width"), QString::number(w));
        EXPECT_EQ(p.values.value("height"), QString::number(h));
        // 1000000 / 66666 frames per second, which players read as 15.
        const QStringList rate = p.values.value("r_frame_rate").split('/');
        ASSERT_EQ(rate.size(), 2);
        EXPECT_NEAR(rate[0].toDouble() / rate[1].toDouble(), 15.0, 0.001);
        EXPECT_EQ(p.values.value("nb_read_frames"), QString::number(m.frames));

        QString errors;
        const QByteArray decoded = ffmpegDecode(path(m.name), &errors);
        EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
        ASSERT_EQ(decoded.size(), m.frames * w * h * 4);
        for (int i = 0; i < m.frames; ++i) {
            const QByteArray got = decoded.mid(i * w * h * 4, w * h * 4);
            const bool black = (m.frames == 5 && i >= 3);
            // Decoded top-down: the top row is white, the last row the fill colour.
            const QImage expect = black ? QImage() : image(i);
            for (int row : {0, h - 1}) {
                const auto* px = reinterpret_cast<const uchar*>(got.constData()) + row * w * 4;
                const QRgb want = black ? qRgb(0, 0, 0) : expect.pixel(0, row);
                EXPECT_EQ(qRgb(px[2], px[1], px[0]), want) << "frame " << i << " row " << row;
                if (!black)
                    for (int x = 0; x < w; ++x)
                        ASSERT_EQ(px[4 * x + 3], 255) << "alpha of frame " << i << " row " << row << " x " << x;
            }
        }
    }
}

// The frame count and duration ffprobe reads from a movie's header and index.
QPair<QString, double> probeCountAndDuration(const QString& file)
{
    QProcess proc;
    proc.start(QStandardPaths::findExecutable("ffprobe"),
               {"-v", "error", "-select_streams", "v:0", "-show_entries", "stream=nb_frames:format=duration", "-of",
                "default=noprint_wrappers=1", file});
    if (!proc.waitForFinished(60000) || proc.exitCode() != 0)
        return {QString(), -1.0};
    QString frames;
    double duration = -1.0;
    for (const QString& line : QString::fromLocal8Bit(proc.readAllStandardOutput()).split('\n')) {
        if (line.startsWith("nb_frames="))
            frames = line.mid(10).trimmed();
        else if (line.startsWith("duration="))
            duration = line.mid(9).trimmed().toDouble();
    }
    return {frames, duration};
}

TEST_F(AviWriterTest, ACancelledMovieHoldsTheFramesWrittenAndSaysSo)
{
    // Ten slots reserved, frames written into 0, 1 and 5 (as a batch run
    // writes them out of order), then cancelled.
    const auto f0 = frame(4, 2, 0x40), f1 = frame(4, 2, 0x41), f5 = frame(4, 2, 0x45);
    {
        AviWriter w(path("cancelled.avi"), 4, 2, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.padFrames(10));
        ASSERT_TRUE(w.addFrame(f5.data(), 5));
        ASSERT_TRUE(w.addFrame(f0.data(), 0));
        ASSERT_TRUE(w.addFrame(f1.data(), 1));
        w.keepFramesWritten();
        ASSERT_TRUE(w.close()) << qPrintable(w.errorString());
    }
    const QByteArray b = readAll(path("cancelled.avi"));
    const quint32 f = 32;
    // Slots 0 to 5 stay in place, the reserved ones after them are gone;
    // the header and the index count the three frames.
    ASSERT_EQ(b.size(), 224 + 6 * (f + 8) + 8 + 3 * 16);
    EXPECT_EQ(word(b, 4), quint32(b.size() - 8));
    EXPECT_EQ(word(b, 48), 3u);
    EXPECT_EQ(word(b, 140), 3u);
    EXPECT_EQ(word(b, 216), 6 * (f + 8) + 4);
    for (quint32 slot = 0; slot < 6; ++slot)
        EXPECT_EQ(code(b, int(224 + slot * (f + 8))), slot == 0 || slot == 1 || slot == 5 ? "00db" : "JUNK") << slot;
    const int idx = int(224 + 6 * (f + 8));
    EXPECT_EQ(code(b, idx), "idx1");
    EXPECT_EQ(word(b, idx + 4), 48u);
    const quint32 frameSlots[] = {0, 1, 5};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(word(b, idx + 8 + 16 * i + 8), 224 + frameSlots[i] * (f + 8)) << i;
    EXPECT_EQ(slotBytes(b, f, 5), QByteArray(32, 0x45));

    if (!havePlayers())
        GTEST_SKIP() << "ffprobe/ffmpeg not installed (Debian package ffmpeg)";
    const auto probed = probeCountAndDuration(path("cancelled.avi"));
    EXPECT_EQ(probed.first, "3");
    EXPECT_NEAR(probed.second, 3 / 15.0, 0.01);
    QString errors;
    const QByteArray decoded = ffmpegDecode(path("cancelled.avi"), &errors);
    EXPECT_TRUE(errors.isEmpty()) << qPrintable(errors);
    ASSERT_EQ(decoded.size(), 3 * 32);
    EXPECT_EQ(decoded.mid(0, 4), QByteArray(4, 0x40));
    EXPECT_EQ(decoded.mid(32, 4), QByteArray(4, 0x41));
    EXPECT_EQ(decoded.mid(64, 4), QByteArray(4, 0x45));
}

TEST_F(AviWriterTest, ACancelWithoutFramesKeepsNothing)
{
    const QString old = path("old.avi");
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("old movie");
    }
    for (const QString& name : {old, path("new.avi")}) {
        AviWriter w(name, 4, 2, 15.0f);
        w.overwrite = true;
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.padFrames(4));
        w.keepFramesWritten();
        EXPECT_TRUE(w.close()) << qPrintable(w.errorString());
    }
    EXPECT_EQ(readAll(old), QByteArray("old movie"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"old.avi"}));
}

TEST_F(AviWriterTest, AMovieReplacesItsFileOnlyWhenComplete)
{
    const auto f0 = frame(16, 8, 0x20);
    const qint64 frameBytes = 16 * 8 * 4;
    const QString name = path("movie.avi");
    const auto writeOld = [&] {
        QFile f(name);
        return f.open(QIODevice::WriteOnly) && f.write("old movie") == 9;
    };

    // Complete: the old file stays until close() puts the movie in its place.
    ASSERT_TRUE(writeOld());
    {
        AviWriter w(name, 16, 8, 15.0f);
        EXPECT_FALSE(w.open()); // not without being told to replace it
        w.overwrite = true;
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.writeFrame(f0.data()));
        EXPECT_EQ(readAll(name), QByteArray("old movie"));
        ASSERT_TRUE(w.close()) << qPrintable(w.errorString());
    }
    expectChunksAndIndex(readAll(name), quint32(frameBytes), 1);

    // A write the system refuses (a full disk) drops the movie: the old file
    // stays whole, or no file is left where there was none, and the message
    // gives the system's reason and says what became of the file.
    for (const bool old : {true, false}) {
        SCOPED_TRACE(old);
        QFile::remove(name);
        if (old)
            ASSERT_TRUE(writeOld());
        AviWriter w(name, 16, 8, 15.0f);
        w.overwrite = true;
        QString frameError;
        bool closed = true;
        {
            const testsupport::FileSizeLimit limit{rlim_t(AviWriter::HeaderBytes + 2 * frameBytes)};
            ASSERT_TRUE(w.open());
            bool written = true;
            for (int i = 0; i < 4 && written; ++i)
                written = w.writeFrame(f0.data());
            EXPECT_FALSE(written);
            frameError = w.errorString();
            closed = w.close();
        }
        EXPECT_FALSE(closed);
        EXPECT_TRUE(frameError.contains("Cannot write to " + name + ": File too large")) << qPrintable(frameError);
        if (old) {
            EXPECT_TRUE(frameError.contains("the file " + name + " that was there stays as it was"))
                << qPrintable(frameError);
            EXPECT_EQ(readAll(name), QByteArray("old movie"));
            EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList({"movie.avi"}));
        } else {
            EXPECT_TRUE(frameError.contains("no file was made")) << qPrintable(frameError);
            EXPECT_TRUE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).isEmpty());
        }
    }
}

} // namespace

// A writer closed, however its movie ended, holds nothing of it: not the
// frame buffer its image frames went through (a whole frame, 12 MiB here),
// nor its records of the slots. Measured as the allocator's bytes in use
// while the writer still exists.
TEST_F(AviWriterTest, AClosedWriterHoldsNoFrame)
{
    const auto inUse = [] {
        const struct mallinfo2 m = mallinfo2();
        return qint64(m.uordblks) + qint64(m.hblkhd);
    };
    QImage image(2048, 1536, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    for (const bool keepWritten : {false, true}) {
        SCOPED_TRACE(keepWritten ? "cancelled" : "whole");
        const qint64 before = inUse();
        AviWriter w(path(keepWritten ? "cancelled.avi" : "whole.avi"), 2048, 1536, 15.0f);
        ASSERT_TRUE(w.open());
        ASSERT_TRUE(w.padFrames(3));
        ASSERT_TRUE(w.addFrame(image, 1));
        if (keepWritten)
            w.keepFramesWritten();
        ASSERT_TRUE(w.close());
        EXPECT_LT(inUse() - before, qint64(1) << 20) << "bytes in use after close, of a 12 MiB frame";
    }
}
