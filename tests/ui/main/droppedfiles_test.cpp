// What a drop on the main window opens, from real files written by the
// image library: sessions alone, palettes one by one, TIFFs as time points,
// Bio-Rad files as channels, folders by their readable files.
#include "imagefile/formats/deltavisionio.h"
#include "imagefile/imagefile.h"
#include "tests/support/messagecapture.h"
#include "ui/main/droppedfiles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QTemporaryDir>
#include <QUrl>
#include <gtest/gtest.h>
#include <cstring>
#include <functional>

namespace {

class DropTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString stack(const QString& name, ImageFileType type, int channels = 1)
    {
        const int n = 8 * 8 * 2 * channels;
        unsigned char* buffer = new unsigned char[n];
        for (int i = 0; i < n; ++i)
            buffer[i] = static_cast<unsigned char>(i);
        ImageFile file(buffer, 8, 8, 2, channels, 8);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(file.write(QStringList() << path, type, 8, true)) << name.toStdString();
        return path;
    }
    QString plain(const QString& name, const QByteArray& bytes = "text")
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }

    QTemporaryDir dir;
};

} // namespace

TEST(DropText, LinesWithAndWithoutCarriageReturnKeepEveryCharacter)
{
    const QStringList paths = DroppedFiles::pathsFromText(
        QStringLiteral("file:///data/a.tif\r\nfile:///data/b%20c.tif\n/data/plain.map\n\n# comment\r\n"));
    EXPECT_EQ(paths, (QStringList{"/data/a.tif", "/data/b c.tif", "/data/plain.map"}));
}

TEST(DropText, UrlsAreTakenFromTheUrlList)
{
    // A file manager's drop carries URLs; each local one is logged as the
    // text drop's lines are.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QStringLiteral("/x/one.tif")), QUrl::fromLocalFile(QStringLiteral("/x/two.pic")),
                  QUrl(QStringLiteral("http://example.invalid/remote.tif"))});
    {
        testsupport::MessageCapture messages;
        EXPECT_EQ(DroppedFiles::localPaths(&data), (QStringList{"/x/one.tif", "/x/two.pic"}));
        EXPECT_EQ(messages.lines(), (QStringList{"cleaned string /x/one.tif", "cleaned string /x/two.pic"}));
    }
    QMimeData text;
    text.setText(QStringLiteral("file:///x/three.tif"));
    testsupport::MessageCapture messages;
    EXPECT_EQ(DroppedFiles::localPaths(&text), (QStringList{"/x/three.tif"}));
    EXPECT_EQ(messages.lines(), (QStringList{"cleaned string /x/three.tif"}));
    QMimeData nothing;
    EXPECT_TRUE(DroppedFiles::localPaths(&nothing).isEmpty());
    EXPECT_TRUE(DroppedFiles::localPaths(nullptr).isEmpty());
}

TEST_F(DropTest, PalettesAndOneTiff)
{
    const QString a = plain(QStringLiteral("a.map")), b = plain(QStringLiteral("b.LUT"));
    const QString t = stack(QStringLiteral("t.tif"), MTIFF, 2);
    DroppedFiles drop;
    drop.sort({a, t, b});
    EXPECT_TRUE(drop.session.isEmpty());
    EXPECT_EQ(drop.palettes, (QStringList{a, b}));
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{t});
    EXPECT_EQ(drop.timePoints, 1);
    EXPECT_EQ(drop.channels, 2);
}

TEST_F(DropTest, TiffsAreTimePointsAndBioradFilesWinAsChannels)
{
    const QString t1 = stack(QStringLiteral("t1.tif"), MTIFF), t2 = stack(QStringLiteral("t2.TIFF"), MTIFF),
                  t3 = stack(QStringLiteral("t3.tif"), MTIFF);
    DroppedFiles drop;
    drop.sort({t1, t2, t3});
    ASSERT_EQ(drop.stackFiles.size(), 3u);
    EXPECT_EQ(drop.stackFiles[2], QStringList{t3});
    EXPECT_EQ(drop.timePoints, 3);
    EXPECT_EQ(drop.channels, 1);

    const QString p1 = stack(QStringLiteral("c1.pic"), BIORAD), p2 = stack(QStringLiteral("c2.pic"), BIORAD);
    drop.sort({t1, p1, t2, p2});
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], (QStringList{p1, p2}));
    EXPECT_EQ(drop.channels, 2);
    EXPECT_EQ(drop.timePoints, 1);
}

TEST_F(DropTest, SessionAmongStacksOpensAlone)
{
    const QString t = stack(QStringLiteral("t.tif"), MTIFF);
    const QString s = plain(QStringLiteral("work.GLK"));
    DroppedFiles drop;
    drop.sort({t, plain(QStringLiteral("p.map")), s, plain(QStringLiteral("other.glk"))});
    EXPECT_EQ(drop.session, s);
    EXPECT_TRUE(drop.palettes.isEmpty());
    EXPECT_TRUE(drop.stackFiles.empty());
}

// Every name dropped counts: a folder gives its files in its place, in
// case-insensitive order, and the files dropped with it follow (one of its
// own files dropped with it is taken once).
TEST_F(DropTest, FolderGivesItsFilesInCaseInsensitiveOrderBesideTheOthersDropped)
{
    QDir(dir.path()).mkdir(QStringLiteral("sub"));
    const QString b = stack(QStringLiteral("sub/b.tif"), MTIFF), a = stack(QStringLiteral("sub/A.tif"), MTIFF),
                  c = stack(QStringLiteral("sub/C.tif"), MTIFF);
    const QString other = stack(QStringLiteral("other.tif"), MTIFF);
    DroppedFiles drop;
    drop.sort({dir.filePath(QStringLiteral("sub")), other, b});
    ASSERT_EQ(drop.stackFiles.size(), 4u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{a});
    EXPECT_EQ(drop.stackFiles[1], QStringList{b});
    EXPECT_EQ(drop.stackFiles[2], QStringList{c});
    EXPECT_EQ(drop.stackFiles[3], QStringList{other});
    EXPECT_EQ(drop.timePoints, 4);
    EXPECT_TRUE(drop.refused.isEmpty());

    // A folder of no stack dropped with a set's files: the files open.
    QDir(dir.path()).mkdir(QStringLiteral("notes"));
    const QString note = plain(QStringLiteral("notes/read me.txt"));
    drop.sort({dir.filePath(QStringLiteral("notes")), a, b});
    ASSERT_EQ(drop.stackFiles.size(), 2u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{a});
    EXPECT_EQ(drop.stackFiles[1], QStringList{b});
    EXPECT_TRUE(drop.refused.isEmpty());
    // Alone it opens nothing, and says so.
    drop.sort({dir.filePath(QStringLiteral("notes"))});
    EXPECT_TRUE(drop.stackFiles.empty());
    EXPECT_EQ(drop.refused, QStringList{dir.filePath(QStringLiteral("notes")) + " holds no file Gelk2 opens as a stack"});
    drop.sort({note});
    EXPECT_EQ(drop.refused, QStringList{"read me.txt does not appear to be any image file format recognized by Gelk."});
}

// Files no reader takes open nothing and say nothing; a file gone between
// drag and drop is named with the command line's reason, alone or beside
// files that open.
TEST_F(DropTest, MissingUnrecognisedAndEmptyDropsOpenNothing)
{
    const QString gone = dir.filePath(QStringLiteral("gone.tif"));
    DroppedFiles drop;
    drop.sort({gone, plain(QStringLiteral("noise.tif"), "not an image at all"), plain(QStringLiteral("notes.txt")),
               plain(QStringLiteral("empty.pic"), QByteArray())});
    EXPECT_TRUE(drop.stackFiles.empty());
    EXPECT_TRUE(drop.palettes.isEmpty());
    EXPECT_TRUE(drop.session.isEmpty());
    EXPECT_EQ(drop.refused, QStringList{"Cannot find " + gone});
    // Beside a stack of its kind a file gone is one of its time points,
    // which the load names; beside one of another kind it is named here.
    const QString t = stack(QStringLiteral("t.tif"), MTIFF);
    drop.sort({t, gone});
    ASSERT_EQ(drop.stackFiles.size(), 2u);
    EXPECT_EQ(drop.stackFiles[1], QStringList{gone});
    EXPECT_TRUE(drop.refused.isEmpty());
    const QString lost = dir.filePath(QStringLiteral("lost.pic"));
    drop.sort({t, lost});
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{t});
    EXPECT_EQ(drop.refused, QStringList{"Cannot find " + lost});
    drop.sort({});
    EXPECT_TRUE(drop.stackFiles.empty());
    EXPECT_TRUE(drop.refused.isEmpty());
}

// Bio-Rad files dropped together are the channels of one stack, in the
// order dropped: one of them cut inside its samples, or gone, is named, and
// the others make no stack of other channels without it. Beside TIFF files
// that open as time points it is named and they open.
TEST_F(DropTest, ABioradChannelFileThatIsRefusedOpensNoChannelsWithoutIt)
{
    const QString c1 = stack(QStringLiteral("c1.pic"), BIORAD), c3 = stack(QStringLiteral("c3.pic"), BIORAD);
    QFile whole(stack(QStringLiteral("c2.pic"), BIORAD));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QString cut = plain(QStringLiteral("c2_cut.pic"), whole.read(76 + 8 * 8));
    const QString reason = QStringLiteral("Could not read c2_cut.pic:\nBio-Rad PIC file c2_cut.pic is cut short: its 2 "
                                          "sections of 8 x 8 pixels of 8 bits end at byte 204, the file holds 140 "
                                          "bytes");
    const QString gone = dir.filePath(QStringLiteral("gone.pic"));
    const struct
    {
        QStringList dropped;
        QStringList refused;
    } cases[] = {
        {{c1, cut, c3}, {reason}},
        {{cut, c1, c3}, {reason}},
        {{c1, gone, c3}, {"Cannot find " + gone}},
    };
    DroppedFiles drop;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.dropped.join(' ').toStdString());
        drop.sort(c.dropped);
        EXPECT_TRUE(drop.stackFiles.empty());
        EXPECT_EQ(drop.refused, c.refused);
    }
    const QString t = stack(QStringLiteral("t.tif"), MTIFF);
    drop.sort({t, cut});
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{t});
    EXPECT_EQ(drop.refused, QStringList{reason});
    drop.sort({c1, c3});
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], (QStringList{c1, c3}));
    EXPECT_TRUE(drop.refused.isEmpty());
}

// A file a reader takes and then refuses (a DeltaVision file cut inside its
// header) is left out with the reason, in the command line's words; the good
// file dropped with it still makes the stack.
TEST_F(DropTest, RecognisedFilesThatAreRefusedSayWhy)
{
    using namespace deltavision;
    const QString good = stack(QStringLiteral("good.pic"), BIORAD);
    QByteArray header(int(HeaderSize), '\0');
    const auto put = [&header](int offset, quint32 value, int size) {
        for (int i = 0; i < size; ++i)
            header[offset + i] = char((value >> (8 * i)) & 0xff);
    };
    put(ColumnsOffset, 8, 4);
    put(RowsOffset, 8, 4);
    put(SectionsOffset, 2, 4);
    put(ModeOffset, 0, 4);
    put(IdentifierOffset, Identifier, 2);
    put(TimePointsOffset, 1, 2);
    put(WavelengthsOffset, 1, 2);
    const QString cut = plain(QStringLiteral("cut.dv"), header.left(500));
    DroppedFiles drop;
    drop.sort({good, cut});
    ASSERT_EQ(drop.stackFiles.size(), 1u);
    EXPECT_EQ(drop.stackFiles[0], QStringList{good});
    ASSERT_EQ(drop.refused.size(), 1);
    EXPECT_EQ(drop.refused[0], QStringLiteral("Could not read cut.dv:\nDeltaVision header of cut.dv is cut short: the "
                                              "file holds 500 bytes of the header's 1024"));
    drop.sort({good});
    EXPECT_TRUE(drop.refused.isEmpty());
}

// A file among dropped files of its kind that opens nothing (empty, no
// image, a folder, cut, gone) keeps its place: TIFF files stay the time
// points they are, the one that cannot be read among them, for the load to
// name and end the time points there; a Bio-Rad channel set opens no
// channels without it and names it. Dropped one by one or as their folder.
// Files of other kinds are still left out.
TEST_F(DropTest, AFileOfTheSetThatOpensNothingKeepsItsPlace)
{
    QFile whole(stack(QStringLiteral("whole.tif"), MTIFF));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    const QByteArray cutBytes = whole.read(100);
    const struct
    {
        const char* kind;
        std::function<QString(const QString&)> make; // the third file, by name
    } cases[] = {
        {"empty", [this](const QString& name) { return plain(name, QByteArray()); }},
        {"no image", [this](const QString& name) { return plain(name, "a note, not an image"); }},
        {"folder", [this](const QString& name) {
             EXPECT_TRUE(QDir(dir.path()).mkdir(name));
             return dir.filePath(name);
         }},
        {"cut", [&](const QString& name) { return plain(name, cutBytes); }},
    };
    DroppedFiles drop;
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const QString folder = QStringLiteral("lapse%1").arg(++n);
        ASSERT_TRUE(QDir(dir.path()).mkdir(folder));
        QStringList files;
        for (int t = 1; t <= 5; ++t) {
            const QString name = QStringLiteral("%1/t%2.tif").arg(folder).arg(t);
            files << (t == 3 ? c.make(name) : stack(name, MTIFF));
        }
        const QString notes = plain(folder + QStringLiteral("/notes.txt"));
        for (const QStringList& dropped : {QStringList(files) << notes, QStringList{dir.filePath(folder)}}) {
            drop.sort(dropped);
            ASSERT_EQ(drop.stackFiles.size(), 5u);
            for (int t = 0; t < 5; ++t)
                EXPECT_EQ(drop.stackFiles[size_t(t)], QStringList{files[t]}) << t;
            EXPECT_EQ(drop.timePoints, 5);
            EXPECT_EQ(drop.channels, 1);
            EXPECT_TRUE(drop.refused.isEmpty()) << qPrintable(drop.refused.join('|'));
        }
    }

    // Channels: none without the one that opens nothing, which is named.
    const QString c1 = stack(QStringLiteral("c1.pic"), BIORAD), c3 = stack(QStringLiteral("c3.pic"), BIORAD);
    const QString empty = plain(QStringLiteral("c2.pic"), QByteArray());
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("c2b.pic")));
    const struct
    {
        QStringList dropped;
        QString refused;
    } channelCases[] = {
        {{c1, empty, c3}, "c2.pic is empty"},
        {{c1, dir.filePath("c2b.pic"), c3}, "c2b.pic is a folder, not a stack file"},
    };
    for (const auto& c : channelCases) {
        SCOPED_TRACE(c.refused.toStdString());
        drop.sort(c.dropped);
        EXPECT_TRUE(drop.stackFiles.empty());
        EXPECT_EQ(drop.refused, QStringList{c.refused});
    }
}

// A session opens alone; what the drop would have opened without it is
// named: the files dropped with it, or the set of the folder that holds it,
// only files that are there (not a member missing from the set's numbers,
// not a file no reader takes, not a sub-folder).
TEST_F(DropTest, ASessionNamesWhatItIsOpenedInsteadOf)
{
    const QString t = stack(QStringLiteral("t.tif"), MTIFF);
    const QString p = plain(QStringLiteral("p.map")), s = plain(QStringLiteral("work.GLK")),
                  other = plain(QStringLiteral("other.glk"));
    DroppedFiles drop;
    drop.sort({t, p, s, other});
    EXPECT_EQ(drop.session, s);
    EXPECT_EQ(drop.besideSession, (QStringList{t, p, other}));
    EXPECT_EQ(drop.sessionNote(), "work.GLK is a session and opens alone: left out 3 files beside it: t.tif, p.map, "
                                  "other.glk");
    drop.sort({s});
    EXPECT_TRUE(drop.besideSession.isEmpty());
    EXPECT_TRUE(drop.sessionNote().isEmpty());

    // A folder of a session and a set whose third number is missing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lapse")));
    QStringList set;
    for (int n : {1, 2, 4, 5})
        set << stack(QString::asprintf("lapse/a_t%d.tif", n), MTIFF);
    const QString session = plain(QStringLiteral("lapse/lapse.glk"));
    plain(QStringLiteral("lapse/notes.txt"));
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("lapse/sub")));
    drop.sort({dir.filePath(QStringLiteral("lapse"))});
    EXPECT_EQ(drop.session, QDir::toNativeSeparators(session));
    EXPECT_TRUE(drop.stackFiles.empty());
    QStringList native;
    for (const QString& f : set)
        native << QDir::toNativeSeparators(f);
    EXPECT_EQ(drop.besideSession, native);
    EXPECT_EQ(drop.sessionNote(), "lapse.glk is a session and opens alone: left out 4 files beside it: a_t1.tif, "
                                  "a_t2.tif, a_t4.tif, a_t5.tif");
}
