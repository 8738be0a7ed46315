// The time-frame movie maker's session element on the running program: the
// script written into a session and read back rebuilds every column of the
// table, each seconds box showing and driving its own time frame.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/sessionfile.h"
#include "tests/support/startedapp.h"
#include "tests/threads/loadfixtures.h"
#include "tests/ui/movie/freshmoviemaker2.h"
#include "ui/movie/moviemaker2form.h"

#include <QComboBox>
#include <QDomDocument>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class MovieMaker2FormSessionTest : public MovieMaker2Fixture
{
protected:
    void TearDown() override
    {
        MovieMaker2Fixture::TearDown();
        QDir::setCurrent(startFolder);
    }

    QSpinBox* secondsBox(int column) { return qobject_cast<QSpinBox*>(form->tblTimeFrames->cellWidget(0, column)); }
    void addAction(int column, int type)
    {
        form->tblTimeFrames->setCurrentCell(0, column);
        form->cboMovieType->setCurrentIndex(type);
        form->changeType(type);
        QTest::mouseClick(form->btnAddAction, Qt::LeftButton);
    }
    // Down to one column of one second without actions.
    void shrinkToOneColumn()
    {
        while (form->tblTimeFrames->columnCount() > 1) {
            form->tblTimeFrames->setCurrentCell(0, form->tblTimeFrames->columnCount() - 1);
            form->removeTimeFrame();
        }
        form->script().at(0)->actions.clear();
        secondsBox(0)->setValue(1);
        form->reDisplayColumn(0);
    }
    // Every column has a seconds box showing its time frame's seconds and driving it.
    void expectBoxesDriveTheirTimeFrames(const std::vector<int>& seconds)
    {
        ASSERT_EQ(form->tblTimeFrames->columnCount(), int(seconds.size()));
        ASSERT_EQ(form->script().count(), int(seconds.size()));
        for (int c = 0; c < int(seconds.size()); ++c) {
            SCOPED_TRACE(c);
            QSpinBox* box = secondsBox(c);
            ASSERT_NE(box, nullptr);
            EXPECT_EQ(box->value(), seconds[size_t(c)]);
            EXPECT_EQ(form->script().at(c)->seconds, seconds[size_t(c)]);
            const int other = seconds[size_t(c)] < 9999 ? seconds[size_t(c)] + 1 : 9998;
            box->setValue(other);
            EXPECT_EQ(form->script().at(c)->seconds, other);
            box->setValue(seconds[size_t(c)]);
        }
    }

    const QString startFolder = QDir::currentPath();
};

TEST_F(MovieMaker2FormSessionTest, LoadRebuildsEveryColumnFromTheElement)
{
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    shrinkToOneColumn();
    // Four time frames of 3, 1, 7 and 2 seconds; the first rotates and
    // scales, the third rocks.
    while (form->tblTimeFrames->columnCount() < 4)
        QTest::mouseClick(form->btnAddTime, Qt::LeftButton);
    const std::vector<int> seconds{3, 1, 7, 2};
    for (int c = 0; c < 4; ++c)
        secondsBox(c)->setValue(seconds[size_t(c)]);
    addAction(0, ActionRotation);
    addAction(0, ActionScale);
    addAction(2, ActionRocking);

    QDomDocument document;
    const QDomElement saved = form->saveSession(document);
    EXPECT_EQ(saved.tagName(), "dialog");
    EXPECT_EQ(saved.attribute("name"), "moviemaker2form");
    EXPECT_EQ(saved.attribute("show"), "1");
    EXPECT_EQ(saved.elementsByTagName("timeframe").count(), 4);
    EXPECT_EQ(saved.elementsByTagName("action").count(), 3);

    // Back to one column: the load rebuilds the three new ones and the old one.
    shrinkToOneColumn();
    QDomElement element = saved;
    form->loadSession(element);
    expectBoxesDriveTheirTimeFrames(seconds);
    EXPECT_EQ(form->tblTimeFrames->rowCount(), 3);
    EXPECT_EQ(cell(1, 0), "Rotation");
    EXPECT_EQ(cell(2, 0), "Scale");
    EXPECT_EQ(cell(1, 1), "");
    EXPECT_EQ(cell(1, 2), "Rocking");

    // A longer table loads into the shorter one; rows follow the longest time frame.
    QDomDocument other;
    ASSERT_TRUE(other.setContent(QStringLiteral(
        "<dialog name=\"moviemaker2form\"><timeframe seconds=\"5\"><action type=\"Rotation\"/>"
        "<action type=\"Scale\"/><action type=\"Translation\"/><action type=\"Palette\"/></timeframe>"
        "</dialog>")));
    QDomElement small = other.documentElement();
    form->loadSession(small);
    expectBoxesDriveTheirTimeFrames({5});
    EXPECT_EQ(form->tblTimeFrames->rowCount(), 5);
    EXPECT_EQ(form->tblTimeFrames->verticalHeaderItem(4)->text(), "4");
    EXPECT_EQ(cell(4, 0), "Palette");
}

TEST_F(MovieMaker2FormSessionTest, TimePointsAndNoStackFillEveryColumn)
{
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<dialog name=\"moviemaker2form\"><timeframe seconds=\"2\"/><timeframe seconds=\"4\">"
        "<action type=\"Scale\" x=\"2\"/></timeframe><timeframe seconds=\"6\"/></dialog>")));
    QDomElement element = document.documentElement();

    // No stack: still every column.
    form->loadSession(element);
    expectBoxesDriveTheirTimeFrames({2, 4, 6});
    EXPECT_EQ(cell(1, 1), "Scale");

    // Three time points (a batch series here): each time frame starts with Timepoints.
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    form->seriesFiles.assign(3, QStringList{"stack.tif"});
    {
        const QSignalBlocker block(form->btnBatchMode);
        form->btnBatchMode->setChecked(true);
    }
    form->loadSession(element);
    expectBoxesDriveTheirTimeFrames({2, 4, 6});
    for (int c = 0; c < 3; ++c)
        EXPECT_EQ(cell(1, c), "Timepoints") << c;
    EXPECT_EQ(cell(2, 1), "Scale");
}

TEST_F(MovieMaker2FormSessionTest, BadElementsKeepTheScriptOrLoseOnlyWhatIsBad)
{
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    shrinkToOneColumn();
    secondsBox(0)->setValue(8);

    // No time frame: nothing changes.
    QDomDocument empty;
    ASSERT_TRUE(empty.setContent(QStringLiteral("<dialog name=\"moviemaker2form\" show=\"1\"><action/></dialog>")));
    QDomElement none = empty.documentElement();
    form->loadSession(none);
    expectBoxesDriveTheirTimeFrames({8});

    QDomDocument bad;
    ASSERT_TRUE(bad.setContent(QStringLiteral(
        "<dialog name=\"moviemaker2form\"><timeframe seconds=\"0\"><action type=\"Warp\"/>"
        "<action type=\"Translation\" x=\"1\"/></timeframe><timeframe seconds=\"123456\"/></dialog>")));
    QDomElement element = bad.documentElement();
    // While a movie is made its time frames stay.
    application()->makingMovie = true;
    form->loadSession(element);
    application()->makingMovie = false;
    expectBoxesDriveTheirTimeFrames({8});

    // An unknown action goes; seconds out of range come into the box's range.
    form->loadSession(element);
    expectBoxesDriveTheirTimeFrames({1, 9999});
    EXPECT_EQ(cell(1, 0), "Translation");
    EXPECT_EQ(cell(2, 0), "");
}

TEST_F(MovieMaker2FormSessionTest, ProgramSessionFileRoundTrip)
{
    GelkApplication* app = application();
    testsupport::closeAllStacks();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QDomDocument document;
    ASSERT_TRUE(document.setContent(QStringLiteral(
        "<dialog name=\"moviemaker2form\"><timeframe seconds=\"3\"><action type=\"Rotation\" y=\"0.5\"/>"
        "</timeframe><timeframe seconds=\"5\"/></dialog>")));
    QDomElement element = document.documentElement();
    form->loadSession(element);

    const QString name = dir.filePath("movie.glk");
    {
        Prompter::Script script;
        script.queue(Prompter::Answer::file(name));
        app->saveSession();
    }
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QDomDocument written;
    ASSERT_TRUE(written.setContent(&file));
    QDomElement ours;
    const QDomNodeList dialogs = written.elementsByTagName("dialog");
    for (int i = 0; i < dialogs.count(); ++i)
        if (dialogs.at(i).toElement().attribute("name") == "moviemaker2form")
            ours = dialogs.at(i).toElement();
    ASSERT_FALSE(ours.isNull());
    EXPECT_EQ(ours.elementsByTagName("timeframe").count(), 2);

    // Another script meanwhile; opening the session brings the saved one back.
    shrinkToOneColumn();
    {
        Prompter::Script script;
        app->loadSession(name);
    }
    expectBoxesDriveTheirTimeFrames({3, 5});
    EXPECT_EQ(cell(1, 0), "Rotation");
    EXPECT_DOUBLE_EQ(form->script().at(0)->actions.at(0).y, 0.5);
}

} // namespace

namespace {

// A batch movie's session: a stack of one time point, and a script whose
// time frames step through the time points of a series. Opened with the
// dialog shown, the script comes back whole.
TEST_F(MovieMaker2FormSessionTest, OpenedShownItKeepsABatchScript)
{
    GelkApplication* app = application();
    testsupport::closeAllStacks();
    form->hide();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    loadfixtures::writeBiorad(dir, "cell_t0.pic", 16, 16, 4, 3);
    const QString name = dir.filePath("batch.glk");
    QFile file(name);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("<!DOCTYPE GELK>\n<session>\n <section name=\"Gelk\"><dialog name=\"moviemaker2form\" show=\"1\" "
               "x=\"20\" y=\"40\">\n"
               "   <timeframe seconds=\"1\"><action type=\"Timepoints\" fptp=\"5\" start=\"-1\" end=\"-1\"/>"
               "</timeframe>\n"
               "   <timeframe seconds=\"1\"><action type=\"Timepoints\" fptp=\"5\" start=\"-1\" end=\"-1\"/>"
               "<action type=\"Rotation\" x=\"0\" y=\"0.25\" z=\"0\"/></timeframe>\n"
               "  </dialog></section>\n"
               " <section name=\"Stacks\"><stack><slices first=\"0\" last=\"3\" step=\"1\" subsample=\"1\"/>\n"
               "  <timepoint label=\"\"><file>" +
               dir.filePath("cell_t0.pic").toUtf8() +
               "</file></timepoint>\n"
               "  <channel palette=\"0\" state=\"0\"/></stack></section>\n</session>\n");
    file.close();
    {
        Prompter::Script script;
        app->loadSession(name);
    }
    ASSERT_EQ(app->arrayCount(), 1);
    EXPECT_TRUE(form->isVisible());
    ASSERT_EQ(form->script().count(), 2);
    for (int c = 0; c < 2; ++c) {
        const MovieAction* step = form->script().timepointsAction(c);
        ASSERT_NE(step, nullptr) << c;
        EXPECT_EQ(step->fptp, 5) << c;
    }
    EXPECT_DOUBLE_EQ(form->script().at(1)->actions.at(1).y, 0.25);
    testsupport::closeAllStacks();
}

} // namespace
