// The time-frame movie maker's batch mode on the running program: the series
// found from its first file, a TIFF series handed to the sequence dialog,
// one stack of the series taken into the current stack, and the time labels
// numbered from the first two. Questions are answered by the prompter.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "tests/support/startedapp.h"
#include "tests/ui/movie/freshmoviemaker2.h"
#include "tests/threads/loadfixtures.h"
#include "ui/main/sequencetiffform.h"
#include "ui/movie/moviemaker2form.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class MovieMaker2FormBatchTest : public MovieMaker2Fixture
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        MovieMaker2Fixture::SetUp();
    }
    // Switches batch mode on with the prompter answering the first-stack question.
    void switchOn(const QString& firstFile, Prompter::Script& script)
    {
        script.queue(Prompter::Answer::file(firstFile));
        form->btnBatchMode->setChecked(true);
    }

    QTemporaryDir dir;
};

TEST_F(MovieMaker2FormBatchTest, SeriesFromItsFirstFile)
{
    testsupport::addUniformStack(8, 8, 2, 1, 10);
    for (int t = 0; t < 3; ++t)
        loadfixtures::writeBiorad(dir, QString("cell_t%1.pic").arg(t), 8, 8, 2, t);
    loadfixtures::writeBiorad(dir, "other.pic", 8, 8, 2);
    {
        Prompter::Script script;
        switchOn(dir.filePath("cell_t1.pic"), script);
        ASSERT_EQ(script.asked().size(), 2) << qPrintable(script.captions().join(","));
        EXPECT_EQ(script.asked()[0].kind, Prompter::OpenFile);
        EXPECT_EQ(script.asked()[0].caption, "Select first stack");
        EXPECT_EQ(script.asked()[0].name, "all files");
        EXPECT_EQ(script.asked()[1].caption, "Matches");
        EXPECT_EQ(script.asked()[1].text, "Matched 3 files. cell_t0.pic ... cell_t2.pic.\n3 time points.");
    }
    ASSERT_EQ(form->seriesFiles.size(), 3u);
    EXPECT_EQ(form->seriesFiles[2], QStringList{dir.filePath("cell_t2.pic")});
    EXPECT_TRUE(form->btnBatchMode->isChecked());
    // The series stands for the time points.
    EXPECT_EQ(form->tblTimeInfo->rowCount(), 3);
    EXPECT_EQ(form->tblTimeFrames->item(1, 0)->text(), "Timepoints");

    // Off empties the series; the Timepoints actions go with it.
    form->btnBatchMode->setChecked(false);
    EXPECT_TRUE(form->seriesFiles.empty());
    EXPECT_EQ(form->tblTimeFrames->item(1, 0)->text(), "");

    // A "?" in the first name stands for a digit as well.
    loadfixtures::writeBiorad(dir, "run?7.pic", 8, 8, 2);
    loadfixtures::writeBiorad(dir, "run37.pic", 8, 8, 2);
    {
        Prompter::Script script;
        switchOn(dir.filePath("run?7.pic"), script);
    }
    EXPECT_EQ(form->seriesFiles.size(), 1u); // run37.pic; run?7.pic has no digit there
}

// The series in the order of its numbers (numbers without padding, as many
// programs write them: t2 before t10), of the first file's family only: a
// copy that the pattern also finds is named in the summary, not made a
// time point.
TEST_F(MovieMaker2FormBatchTest, SeriesInTheOrderOfItsNumbersWithoutOtherFiles)
{
    testsupport::addUniformStack(8, 8, 2, 1, 10);
    std::vector<QStringList> expected;
    for (int t = 1; t <= 12; ++t)
        expected.push_back({loadfixtures::writeBiorad(dir, QString("tl_t%1.pic").arg(t), 8, 8, 2, t)});
    loadfixtures::writeBiorad(dir, "tl_t3 copy.pic", 8, 8, 2, 3);
    Prompter::Script script;
    switchOn(dir.filePath("tl_t1.pic"), script);
    ASSERT_EQ(script.captions(), QStringList({"Select first stack", "Matches"}));
    EXPECT_EQ(script.asked()[1].text,
              "Matched 12 files. tl_t1.pic ... tl_t12.pic.\n12 time points.\nLeft out: tl_t3 copy.pic");
    EXPECT_EQ(form->seriesFiles, expected);

    // Many such files: the first few are named, the rest counted.
    for (int k = 1; k <= 14; ++k)
        loadfixtures::writeBiorad(dir, QString("tl_t%1 copy %2.pic").arg(k % 3 + 1).arg(k), 8, 8, 2, 3);
    form->btnBatchMode->setChecked(false);
    Prompter::Script again;
    switchOn(dir.filePath("tl_t1.pic"), again);
    ASSERT_EQ(again.captions(), QStringList({"Select first stack", "Matches"}));
    EXPECT_TRUE(again.asked()[1].text.endsWith(" and 3 more")) << qPrintable(again.asked()[1].text);
    EXPECT_EQ(form->seriesFiles, expected);
}

TEST_F(MovieMaker2FormBatchTest, RefusalsLeaveNoSeries)
{
    testsupport::addUniformStack(8, 8, 2, 1, 10);
    QFile text(dir.filePath("notes.pic"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a stack");
    text.close();
    const QString empty = dir.filePath("empty.pic");
    QFile(empty).open(QIODevice::WriteOnly);
    struct Case {
        QString answer;
        QStringList captions; // after "Select first stack"
        bool stayOn;
    };
    const Case cases[] = {
        {QString(), {}, false},                                   // Escape
        {dir.filePath("missing.pic"), {}, false},                 // no such file
        {dir.filePath("notes.pic"), {"Unknown file type"}, false}, // no reader
        {empty, {"File load error"}, false},                       // no bytes to know it by
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.toStdString());
        Prompter::Script script;
        switchOn(c.answer, script);
        EXPECT_EQ(script.captions(), QStringList{"Select first stack"} + c.captions);
        EXPECT_EQ(form->btnBatchMode->isChecked(), c.stayOn);
        EXPECT_TRUE(form->seriesFiles.empty());
    }
}

TEST_F(MovieMaker2FormBatchTest, TiffSeriesGoesToTheSequenceDialogAndComesBack)
{
    testsupport::addUniformStack(8, 8, 2, 1, 10);
    const QStringList slices = loadfixtures::writeTiffSeries(dir, "plane", 8, 8, 3);
    QSignalSpy asked(form, &MovieMaker2Form::loadTiffs);
    {
        Prompter::Script script;
        switchOn(slices[1], script);
        EXPECT_EQ(script.captions(), QStringList{"Select first stack"});
    }
    // The sequence dialog is the program's own; only the hand-over is checked here.
    if (QWidget* sequence = application()->sequenceTiffForm)
        sequence->hide();
    ASSERT_EQ(asked.count(), 1);
    EXPECT_EQ(asked[0][0].toString(), slices[0]);
    EXPECT_EQ(asked[0][1].toInt(), 0);
    EXPECT_TRUE(form->btnBatchMode->isChecked());
    EXPECT_TRUE(form->seriesFiles.empty());

    Prompter::Script script;
    form->sequenceTiffs({slices, slices});
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Matches");
    EXPECT_EQ(script.asked()[0].text, "Matched 6 files. 2 time points.");
    EXPECT_EQ(form->seriesFiles.size(), 2u);
    EXPECT_EQ(form->tblTimeInfo->rowCount(), 2);
}

TEST_F(MovieMaker2FormBatchTest, LoadTimepointTakesTheStackOrSaysWhyNot)
{
    // The current stack as a file of the series would give it: 8 x 8 x 4.
    VoxelArray* stack = testsupport::addUniformStack(8, 8, 4, 1, 10);
    const QString good = loadfixtures::writeBiorad(dir, "s0.pic", 8, 8, 4, 7);
    const QString thin = loadfixtures::writeBiorad(dir, "s1.pic", 8, 8, 2, 7);
    form->seriesFiles = {QStringList{good}, QStringList{thin}, QStringList{dir.filePath("gone.pic")}};
    {
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
    }
    Prompter::Script script;
    ASSERT_TRUE(form->loadTimepoint(0));
    EXPECT_TRUE(script.asked().isEmpty());
    // Sample (i, j, k) of the file is 7 + i + 2j + 3k.
    EXPECT_EQ(*stack->files[0]->byteVoxel(3, 2, 1, 0), 7 + 3 + 4 + 3);

    EXPECT_FALSE(form->loadTimepoint(1));
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].caption, "Movie Error");
    EXPECT_EQ(script.asked()[0].text,
              "This timepoint does not contain the same number of slices as the original timepoint.  Aborting...");
    EXPECT_EQ(*stack->files[0]->byteVoxel(3, 2, 1, 0), 7 + 3 + 4 + 3); // kept

    EXPECT_FALSE(form->loadTimepoint(2));
    ASSERT_EQ(script.asked().size(), 2);
    EXPECT_EQ(script.asked()[1].text, "Could not load timepoint 3"); // the third stack
    EXPECT_FALSE(form->loadTimepoint(3)); // beyond the series: nothing asked
    EXPECT_EQ(script.asked().size(), 2);
}

TEST_F(MovieMaker2FormBatchTest, TimeLabelsNumberedFromTheFirstTwo)
{
    VoxelArray* stack = testsupport::addUniformStack(8, 8, 2, 1, 10);
    form->seriesFiles.assign(4, QStringList{"stack.pic"});
    {
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
    }
    form->arrayChanged();
    ASSERT_EQ(form->tblTimeInfo->rowCount(), 4);
    form->tblTimeInfo->item(2, 0)->setText("05:00:00"); // row 2: nothing else moves
    EXPECT_EQ(form->tblTimeInfo->item(3, 0)->text(), "00:00:00");
    form->tblTimeInfo->item(1, 0)->setText("00:00:10");
    QStringList shown;
    for (int r = 0; r < 4; ++r)
        shown << form->tblTimeInfo->item(r, 0)->text();
    EXPECT_EQ(shown, (QStringList{"00:00:00", "00:00:10", "00:00:20", "00:00:30"}));
    EXPECT_EQ(stack->timeLabels.value(0), "00:00:00"); // the stack's one label
}

} // namespace
