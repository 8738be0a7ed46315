// The TIFF sequence dialog on real series written by the TIFF writer:
// clicks in the name box answer the questions, the folder is grouped, and
// the result goes to the loading thread and the stack-open dialog, or to
// the movie makers.
#include "app/prompter.h"
#include "tests/threads/loadfixtures.h"
#include "tests/ui/main/busyload.h"
#include "tests/support/waituntil.h"
#include "ui/main/clickabletextedit.h"
#include "ui/main/filenamehighlighter.h"
#include "ui/main/sequencetiffform.h"
#include "ui/main/stackopenform.h"

#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTextBlock>

using namespace loadfixtures;

Q_DECLARE_METATYPE(std::vector<QStringList>)

namespace {

class SequenceTiffFormTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(haveGL()) << "no GL context (run under an X server)";
        ASSERT_TRUE(dir.isValid());
        qRegisterMetaType<std::vector<QStringList>>();
        form.setFileThread(&thread);
    }
    void TearDown() override
    {
        form.hide();
        clearPalettes(); // the loads' palettes
    }

    // Writes img_tTT_zZZZ.tif (or the given pattern) with one slice each.
    QStringList writeSeries(const QString& format, int times, int slices)
    {
        QStringList paths;
        for (int t = 1; t <= times; ++t) {
            QStringList slicePaths;
            for (int z = 1; z <= slices; ++z)
                slicePaths << dir.filePath(QString::asprintf(qPrintable(format), t, z));
            EXPECT_TRUE(writeStack(slicePaths, TIFF, 6, 5, slices, 1, 8, t));
            paths << slicePaths;
        }
        return paths;
    }

    // Clicks at the character boundary `position` of the shown name.
    void clickAt(int position)
    {
        QTextCursor cursor(form.tedFileName->document());
        cursor.setPosition(cursor.block().position() + position);
        const QRect r = form.tedFileName->cursorRect(cursor);
        QTest::mouseClick(form.tedFileName->viewport(), Qt::LeftButton, Qt::NoModifier, r.center());
    }

    QTemporaryDir dir;
    FileThread thread;
    SequenceTiffForm form;
};

} // namespace

TEST_F(SequenceTiffFormTest, ClicksAndNoneSetUpTheLoad)
{
    Prompter::Script script;
    const QStringList paths = writeSeries("img_t%02d_z%03d.tif", 3, 20);
    QSignalSpy setup(&form, &SequenceTiffForm::setupTiff);
    form.setFilename(paths.first(), 2);
    ASSERT_TRUE(form.isVisible());
    EXPECT_EQ(form.windowTitle(), "Load Tiff Sequence");
    EXPECT_EQ(form.tedFileName->toPlainText(), "img_t01_z001.tif");
    EXPECT_EQ(form.lblQuestion->text(), "Which field represents time points?");
    ASSERT_EQ(form.highlighter()->fieldCount(), 2);

    clickAt(5); // the boundary before "01": ignored
    EXPECT_EQ(form.question(), 1);
    clickAt(6); // inside the time field
    EXPECT_EQ(form.highlighter()->timeField, 0);
    EXPECT_EQ(form.lblQuestion->text(), "Which field represents z slices?");
    clickAt(7); // the time field again: ignored
    EXPECT_EQ(form.question(), 2);
    clickAt(11);
    EXPECT_EQ(form.highlighter()->sliceField, 1);
    // Every field is used: the folder is grouped at once.
    EXPECT_FALSE(form.isVisible());
    ASSERT_EQ(setup.size(), 1);
    const QList<QVariant> args = setup.front();
    EXPECT_EQ(args[0].toString(), "img_t01_z001.tif");
    EXPECT_EQ(args[1].toInt(), 1);
    EXPECT_EQ(args[2].toInt(), 8);
    EXPECT_EQ(args[3].toInt(), 20);
    EXPECT_EQ(args[4].toInt(), 3);
    EXPECT_EQ(thread.request().fileType, TIFF);
    EXPECT_EQ(thread.timePoints(), 3);
    EXPECT_EQ(thread.channels(), 1);
    ASSERT_EQ(thread.files().size(), 3u);
    EXPECT_EQ(thread.files()[2].back(), QDir::toNativeSeparators(dir.filePath("img_t03_z020.tif")));
    EXPECT_TRUE(script.asked().isEmpty());

    // Shown again, the questions start afresh; "None of the above" three
    // times lists only the file itself.
    QSignalSpy movie(&form, &SequenceTiffForm::movieTiffs);
    form.setFilename(paths[5], 1);
    EXPECT_EQ(form.question(), 1);
    EXPECT_EQ(form.highlighter()->timeField, -1);
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(form.btnNone, Qt::LeftButton);
    ASSERT_EQ(movie.size(), 1);
    EXPECT_EQ(movie.front()[0].value<std::vector<QStringList>>(),
              (std::vector<QStringList>{{QDir::toNativeSeparators(paths[5])}}));
}

TEST_F(SequenceTiffFormTest, ClickBeforeTheFirstFieldAndAChannelField)
{
    QStringList paths;
    for (int t = 1; t <= 2; ++t)
        for (int c = 1; c <= 2; ++c) {
            QStringList slices;
            for (int z = 1; z <= 3; ++z)
                slices << dir.filePath(QString::asprintf("s_t%02d_c%d_z%02d.tif", t, c, z));
            ASSERT_TRUE(writeStack(slices, TIFF, 4, 4, 3, 1, 8, c));
            paths << slices;
        }
    QSignalSpy advanced(&form, &SequenceTiffForm::advancedTiffs);
    form.setFilename(paths.first(), 0);
    clickAt(1);
    EXPECT_EQ(form.highlighter()->timeField, -1); // no field starts before
    form.hide();
    form.setFilename(paths.first(), 0);
    clickAt(4);  // time
    clickAt(13); // slice
    clickAt(8);  // channel
    ASSERT_EQ(advanced.size(), 1);
    const auto lists = advanced.front()[0].value<std::vector<QStringList>>();
    ASSERT_EQ(lists.size(), 4u);
    EXPECT_EQ(QFileInfo(lists[1][0]).fileName(), "s_t01_c2_z01.tif");
    EXPECT_EQ(QFileInfo(lists[2][2]).fileName(), "s_t02_c1_z03.tif");
}

TEST_F(SequenceTiffFormTest, IncompleteUnreadableAndMissingSeries)
{
    Prompter::Script script;
    QSignalSpy setup(&form, &SequenceTiffForm::setupTiff);
    const QStringList paths = writeSeries("img_t%02d_z%03d.tif", 3, 4);
    // A slice missing from a time point keeps its place, for the load to
    // name it; no other slice takes it.
    QFile::remove(dir.filePath("img_t02_z003.tif"));
    form.setFilename(paths.first(), 2);
    clickAt(6);
    clickAt(11);
    EXPECT_TRUE(script.asked().isEmpty()) << qPrintable(script.captions().join(", "));
    ASSERT_EQ(setup.size(), 1);
    ASSERT_EQ(thread.files().size(), 3u);
    EXPECT_EQ(thread.files()[1], (QStringList{paths[4], paths[5], paths[6], paths[7]}));
    setup.clear();
    thread.setFileType(UNKNOWN);

    // Files named like a series that are no TIFFs.
    for (int z = 1; z <= 3; ++z) {
        QFile f(dir.filePath(QString::asprintf("junk_%02d.tif", z)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not an image at all");
    }
    form.setFilename(dir.filePath("junk_01.tif"), 2);
    QTest::mouseClick(form.btnNone, Qt::LeftButton);
    clickAt(6);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].text, "The series cannot be read: junk_01.tif is not an image file of a format Gelk2 "
                                      "reads.");
    EXPECT_EQ(setup.size(), 0);
    EXPECT_NE(thread.request().fileType, TIFF);

    // The picked file went away: nothing is listed and the dialog stays.
    const QString gone = dir.filePath("img_t03_z001.tif");
    form.setFilename(gone, 2);
    QFile::remove(dir.filePath("img_t01_z001.tif"));
    for (const QString& p : paths)
        QFile::remove(p);
    clickAt(6);
    clickAt(11);
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(script.asked().size(), 1);
    EXPECT_EQ(setup.size(), 0);

    // One file of another size is named with its size, not the first file.
    const QStringList odd = writeSeries("odd_t%02d_z%03d.tif", 1, 8);
    ASSERT_TRUE(writeStack({odd[6]}, TIFF, 4, 4, 1, 1, 8, 0));
    form.setFilename(odd.first(), 2);
    clickAt(6);
    clickAt(11);
    QTest::mouseClick(form.btnNone, Qt::LeftButton); // no channel field
    ASSERT_EQ(script.asked().size(), 2);
    EXPECT_EQ(script.asked()[1].text, "The series cannot be read: odd_t01_z007.tif is 4 x 4 pixels of 1 sample, but "
                                      "odd_t01_z001.tif is 6 x 5 pixels of 1 sample: the files of a series must be "
                                      "one size");
    EXPECT_EQ(setup.size(), 0);
}

TEST_F(SequenceTiffFormTest, NamesWithSpacesAndSpecialCharacters)
{
    QSignalSpy movie(&form, &SequenceTiffForm::movieTiffs);
    const QStringList paths = writeSeries("my cell [a]+(%d) z%02d.tif", 2, 3);
    form.setFilename(paths.first(), 1);
    clickAt(14); // the time digit: "my cell [a]+(1"
    clickAt(19); // the slice field
    ASSERT_EQ(movie.size(), 1);
    const auto lists = movie.front()[0].value<std::vector<QStringList>>();
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_EQ(lists[1].size(), 3);
    EXPECT_EQ(QFileInfo(lists[1][2]).fileName(), "my cell [a]+(2) z03.tif");
}

TEST_F(SequenceTiffFormTest, RefusedWhileALoadRuns)
{
    Prompter::Script script;
    QSignalSpy setup(&form, &SequenceTiffForm::setupTiff);
    const QStringList paths = writeSeries("img_t%02d_z%03d.tif", 2, 3);
    LoadCatcher catcher;
    busyload::runWhileLoading(thread, dir, [&] {
        form.setFilename(paths.first(), 2);
        clickAt(6);
        clickAt(11);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].text,
                  "A stack is still being loaded.  Wait until it is loaded, or cancel it, before opening another.");
    });
    EXPECT_EQ(setup.size(), 0);
    ASSERT_EQ(catcher.arrays.size(), 1u);
    EXPECT_EQ(catcher.arrays[0]->numberOfTimePoints(), 1);
}

// The program's own dialogs: the sequence dialog fills the application's
// loading thread and shows the stack-open page, whose Open loads the series.
TEST_F(SequenceTiffFormTest, StackOpenPageLoadsTheSeries)
{
    GelkApplication* app = application();
    if (app->sequenceTiffForm == nullptr || app->stackForm == nullptr)
        GTEST_SKIP() << "the application's dialogs were not made";
    Prompter::Script script;
    const QStringList paths = writeSeries("img_t%02d_z%03d.tif", 3, 20);
    SequenceTiffForm* seq = app->sequenceTiffForm;
    const int before = app->arrayCount();
    seq->setFilename(paths.first(), 2);
    QTextCursor cursor(seq->tedFileName->document());
    for (int position : {6, 11}) {
        cursor.setPosition(position);
        QTest::mouseClick(seq->tedFileName->viewport(), Qt::LeftButton, Qt::NoModifier,
                          seq->tedFileName->cursorRect(cursor).center());
    }
    StackOpenForm* open = app->stackForm;
    ASSERT_TRUE(open->isVisible());
    EXPECT_EQ(open->lblPattern->text(), "<p align=\"center\">Filename pattern: img_t01_z001.tif</p>");
    EXPECT_EQ(open->lblSlices->text(), "Slices: <b>20</b>");
    EXPECT_EQ(open->lblTimePoints->text(), "Time points: <b>3</b>");

    // Another request took the thread meanwhile: Open says so and loads nothing.
    app->fileThread->setFileType(UNKNOWN);
    QTest::mouseClick(open->btnOpen, Qt::LeftButton);
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].text,
              "The series is no longer set up for loading.  Choose it again with Load Sequence Tiff.");
    EXPECT_TRUE(open->isVisible());
    app->fileThread->setFileType(TIFF);

    QTest::mouseClick(open->btnOpen, Qt::LeftButton);
    testsupport::waitUntil([&] { return !app->fileThread->isRunning() && app->arrayCount() != before; });
    ASSERT_EQ(app->arrayCount(), before + 1) << qPrintable(script.captions().join(", "));
    VoxelArray* a = app->currentArray();
    EXPECT_EQ(a->numberOfTimePoints(), 3);
    EXPECT_EQ(a->z(), 20);
    EXPECT_EQ(a->files[2]->voxelValue(1, 1, 4, 0), (3 + 1 + 2 + 12) & 0xff);
    app->closeStack(app->currentIndex());
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}
