// The time-frame movie maker as the program builds it: its controls found by
// name, the table following edits and the current stack, and the add-action
// refusal answered through the prompter.
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "tests/support/startedapp.h"
#include "tests/ui/movie/freshmoviemaker2.h"
#include "render/view/keyframe.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviemakerform.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QTest>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class MovieMaker2FormTest : public MovieMaker2Fixture
{
protected:
    template <class T>
    T* child(const char* name)
    {
        T* w = form->findChild<T*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }

    // Chooses a type in the combo as a user does and presses "Add Action".
    void addAction(int type)
    {
        form->cboMovieType->setCurrentIndex(type);
        form->changeType(type);
        QTest::mouseClick(child<QPushButton>("btnAddAction"), Qt::LeftButton);
    }
};

TEST_F(MovieMaker2FormTest, BuiltWithItsControlsAndTexts)
{
    EXPECT_EQ(form->windowTitle(), "Zorar Ezidar");
    for (const char* name : {"btnAddTime", "btnRemoveTime", "btnAddAction", "btnRemoveAction", "btnDisplayTime",
                             "btnBatchMode", "btnPlay", "btnSave", "btnCancel", "btnRecord", "btnStopRecording",
                             "btnClear"})
        child<QPushButton>(name);
    for (const char* name : {"RotationMovie", "RockerMovie", "CustomMovie", "PassThrough", "PalettePage",
                             "RotTransScale", "buttonGroup2"})
        child<QWidget>(name);
    EXPECT_EQ(child<QPushButton>("btnPlay")->text(), "Preview");
    EXPECT_EQ(child<QLabel>("lblFrameCount")->text(), "Frame 0");
    EXPECT_EQ(child<QSpinBox>("spnStart")->text(), "Auto");
    EXPECT_EQ(child<QSpinBox>("spnEnd")->text(), "Auto");
    EXPECT_EQ(child<QSpinBox>("spnFrames")->value(), 1);
    EXPECT_TRUE(child<QPushButton>("btnStopRecording")->isChecked());
    EXPECT_EQ(child<QWidget>("buttonGroup2")->property("selectedId"), QVariant(0));
    EXPECT_EQ(child<QComboBox>("cboMovieType")->currentText(), "Rotation");
    EXPECT_EQ(child<QStackedWidget>("wgtstkMovie")->currentWidget()->objectName(), "RotTransScale");
    EXPECT_EQ(child<QLabel>("lblXSuffix")->text(), " rotations");

    // Three time frames of a second each.
    ASSERT_EQ(form->tblTimeFrames->columnCount(), 3);
    ASSERT_EQ(form->script().count(), 3);
    for (int c = 0; c < 3; ++c) {
        auto* seconds = qobject_cast<QSpinBox*>(form->tblTimeFrames->cellWidget(0, c));
        ASSERT_NE(seconds, nullptr);
        EXPECT_EQ(seconds->value(), 1);
        seconds->setValue(c + 2); // drives its own time frame
        EXPECT_EQ(form->script().at(c)->seconds, c + 2);
        seconds->setValue(1);
    }
    EXPECT_EQ(form->tblTimeFrames->verticalHeaderItem(0)->text(), "Seconds");

    // A language change resets the lists' choices.
    form->cboPassAxis->setCurrentIndex(0);
    form->cboMovieType->setCurrentIndex(4);
    form->languageChange();
    EXPECT_EQ(form->cboPassAxis->currentText(), "Z");
    EXPECT_EQ(form->cboMovieType->currentText(), "Rotation");
}

TEST_F(MovieMaker2FormTest, EditingFillsTheTable)
{
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    ASSERT_TRUE(form->isEnabled());
    form->tblTimeFrames->setCurrentCell(0, 1);

    Prompter::Script prompts;
    addAction(ActionRotation);
    addAction(ActionScale);
    EXPECT_EQ(cell(1, 1), "Rotation");
    EXPECT_EQ(cell(2, 1), "Scale");
    EXPECT_TRUE(prompts.asked().isEmpty());

    form->tblTimeFrames->setCurrentCell(0, 1);
    addAction(ActionRotation);
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked()[0].caption, "Add Action Error");
    EXPECT_EQ(prompts.asked()[0].text, "Rotation is not compatible with the other actions in this timeframe.");
    EXPECT_EQ(form->script().at(1)->actions.size(), 2u);

    // Selecting the Scale cell loads it; X edits it even with the Seconds row selected.
    form->tblTimeFrames->setCurrentCell(2, 1);
    EXPECT_EQ(form->cboMovieType->currentText(), "Scale");
    EXPECT_EQ(form->lblXSuffix->text(), " factor");
    form->tblTimeFrames->setCurrentCell(0, 1);
    form->spnXAxis->setDoubleValue(2.5);
    EXPECT_NEAR(form->script().actionOfType(1, ActionScale)->x, 2.5, 0.011);

    // Rocking on Y & Z at 45 degrees, after an X choice: x stays 0.
    form->tblTimeFrames->setCurrentCell(0, 2);
    form->cboRockAxis->setCurrentIndex(MovieScript::RockX);
    form->spnRockAngle->setValue(45);
    addAction(ActionRocking);
    form->cboRockAxis->setCurrentIndex(MovieScript::RockYZ);
    emit form->cboRockAxis->activated(MovieScript::RockYZ);
    const MovieAction* rock = form->script().actionOfType(2, ActionRocking);
    ASSERT_NE(rock, nullptr);
    EXPECT_EQ(rock->x, 0.0);
    EXPECT_EQ(rock->y, 45.0);
    EXPECT_EQ(rock->z, 45.0);
    form->tblTimeFrames->setCurrentCell(0, 0);
    form->cboRockAxis->setCurrentIndex(0);
    form->tblTimeFrames->setCurrentCell(1, 2);
    EXPECT_EQ(form->cboRockAxis->currentText(), "Y & Z");
    EXPECT_EQ(form->spnRockAngle->value(), 45);

    // Remove Action clears its cell; Remove Timeframe stops at one.
    form->tblTimeFrames->setCurrentCell(1, 1);
    QTest::mouseClick(form->btnRemoveAction, Qt::LeftButton);
    EXPECT_EQ(cell(1, 1), "Scale");
    EXPECT_EQ(cell(2, 1), "");
    for (int i = 0; i < 5; ++i) {
        form->tblTimeFrames->setCurrentCell(0, 0);
        QTest::mouseClick(form->btnRemoveTime, Qt::LeftButton);
    }
    EXPECT_EQ(form->tblTimeFrames->columnCount(), 1);
    EXPECT_EQ(form->script().count(), 1);
    // Back to three empty time frames for the next test.
    for (TimeFrame* t : form->script().frames())
        t->actions.clear();
    form->reDisplayColumn(0);
    QTest::mouseClick(form->btnAddTime, Qt::LeftButton);
    QTest::mouseClick(form->btnAddTime, Qt::LeftButton);
    EXPECT_EQ(form->tblTimeFrames->columnCount(), 3);
    EXPECT_EQ(form->script().count(), 3);
}

TEST_F(MovieMaker2FormTest, TimepointsFollowTheSeries)
{
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    EXPECT_EQ(form->cboMovieType->count(), 7); // no Timepoints on one time point

    // Five time points, here as a batch series of five stacks.
    form->seriesFiles.assign(5, QStringList{"stack.tif"});
    {
        const QSignalBlocker block(form->btnBatchMode); // no first-stack question
        form->btnBatchMode->setChecked(true);
    }
    form->arrayChanged();
    EXPECT_EQ(form->cboMovieType->itemText(7), "Timepoints");
    EXPECT_EQ(form->spnEnd->maximum(), 4);
    EXPECT_EQ(form->tblTimeInfo->rowCount(), 5);
    for (int c = 0; c < form->tblTimeFrames->columnCount(); ++c)
        EXPECT_EQ(cell(1, c), "Timepoints") << c;
    form->tblTimeFrames->setCurrentCell(1, 0);
    EXPECT_EQ(form->wgtstkMovie->currentWidget()->objectName(), "RotationMovie");
    EXPECT_EQ(form->lblEnding->text(), "<p align=\"center\">Ending Previous<br>none</p>");
    QTest::mouseClick(form->btnRemoveAction, Qt::LeftButton);
    EXPECT_EQ(cell(1, 0), "Timepoints");

    // Start 2, 3 frames per time point over 15 frames: the end is held within reach.
    form->spnStart->setValue(2);
    form->spnFrames->setValue(3);
    form->spnEnd->setValue(4);
    EXPECT_EQ(form->script().timepointsAction(0)->end, 4);
    form->spnEnd->setValue(1);
    EXPECT_EQ(form->script().timepointsAction(0)->end, -1);
    EXPECT_EQ(form->spnEnd->text(), "Auto");

    // Time labels: shown on request; only a time point of the stack takes an edit.
    form->btnDisplayTime->setChecked(true);
    EXPECT_TRUE(form->tblTimeInfo->isVisible());
    EXPECT_TRUE(application()->currentView->renderThread->showTimeLabel);
    VoxelArray* stack = application()->currentArray();
    form->tblTimeInfo->item(0, 0)->setText("00:01:00");
    form->tblTimeInfo->item(3, 0)->setText("00:04:00"); // the stack has one time point
    EXPECT_EQ(stack->timeLabels.value(0), "00:01:00");
    EXPECT_EQ(stack->timeLabels.size(), 1);

    // Recorded key frames are counted in the Custom page.
    form->keyFrameRecorded(7);
    EXPECT_EQ(form->spnKeyFrames->value(), 7);
    form->keyFrameRecorded(0);

    // Back to one time point: the actions, the item and the time labels go.
    form->btnBatchMode->setChecked(false);
    form->arrayChanged();
    EXPECT_EQ(form->cboMovieType->count(), 7);
    for (int c = 0; c < form->tblTimeFrames->columnCount(); ++c)
        EXPECT_EQ(cell(1, c), "") << c;
    EXPECT_FALSE(form->btnDisplayTime->isChecked());
    EXPECT_FALSE(form->tblTimeInfo->isVisible());
    EXPECT_FALSE(application()->currentView->renderThread->showTimeLabel);
}

TEST_F(MovieMaker2FormTest, PaletteRowsStoreIntoThePaletteAction)
{
    VoxelArray* stack = testsupport::addUniformStack(16, 16, 8, 2, 100);
    stack->channels[1].state = Off;
    form->arrayChanged();
    QTableWidget* table = child<QTableWidget>("tblPalettes");
    ASSERT_EQ(table->rowCount(), 2);
    const QString grey = application()->palette(stack->channels[0].palette)->name();
    EXPECT_EQ(table->item(0, 0)->text(), grey);
    EXPECT_EQ(table->item(1, 0)->text(), "Off");
    EXPECT_EQ(table->verticalHeaderItem(1)->text(), "Channel 1");

    form->tblTimeFrames->setCurrentCell(0, 0);
    addAction(ActionPalette);
    MovieAction* a = form->script().actionOfType(0, ActionPalette);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->paletteAction, (std::vector<int>{PaletteNone, PaletteNone}));

    auto choose = [&](int row, int column, int index) {
        auto* box = qobject_cast<QComboBox*>(table->cellWidget(row, column));
        ASSERT_NE(box, nullptr);
        box->setCurrentIndex(index);
        emit box->activated(index);
    };
    auto after = [&](int row) { return qobject_cast<QComboBox*>(table->cellWidget(row, 2)); };

    choose(0, 1, PaletteOff);
    EXPECT_EQ(after(0)->count(), 1);
    EXPECT_EQ(after(0)->currentText(), "Off");
    EXPECT_EQ(a->paletteAction[0], PaletteOff);
    EXPECT_EQ(a->afterPalette[0], 0);
    choose(0, 1, PaletteFadeIn);
    EXPECT_EQ(after(0)->count(), application()->paletteCount());
    EXPECT_EQ(after(0)->itemText(0), application()->paletteNames().value(0));
    // Loading the action showed the palette names' entry as Before; None offers it.
    EXPECT_EQ(table->item(0, 0)->text(), application()->paletteNames().value(stack->channels[0].palette));
    choose(0, 1, PaletteNone);
    EXPECT_EQ(after(0)->count(), 1);
    EXPECT_EQ(after(0)->currentText(), table->item(0, 0)->text());
    EXPECT_EQ(a->paletteAction[0], PaletteNone);

    // The Before column of a later time frame shows the palette names' entries.
    choose(0, 1, PaletteChangeTo);
    form->tblTimeFrames->setCurrentCell(0, 1);
    form->paletteAssigned();
    EXPECT_EQ(table->item(0, 0)->text(), application()->paletteNames().value(0));

    for (TimeFrame* t : form->script().frames())
        t->actions.clear();
    for (int c = 0; c < form->tblTimeFrames->columnCount(); ++c)
        form->reDisplayColumn(c);
}

TEST_F(MovieMaker2FormTest, RecordedKeyFramesHaveOneOwnerAtATime)
{
    testsupport::addUniformStack(16, 16, 8, 1, 100);
    GelkApplication* app = application();
    app->clearKeyFrames();
    form->tblTimeFrames->setCurrentCell(0, 0);
    addAction(ActionCustom);
    MovieAction* custom = form->script().actionOfType(0, ActionCustom);
    ASSERT_NE(custom, nullptr);
    for (int i = 0; i < 10; ++i)
        custom->keyframes.push_back(new KeyFrame);
    form->tblTimeFrames->setCurrentCell(1, 0);

    // Record: the action's frames go to the application's list, new ones follow them.
    QTest::mouseClick(form->btnRecord, Qt::LeftButton);
    EXPECT_TRUE(app->recording);
    EXPECT_TRUE(custom->keyframes.empty());
    EXPECT_EQ(app->keyFrameCount(), 10);
    EXPECT_FALSE(form->btnAddAction->isEnabled());
    ASSERT_NE(app->movieMakerForm, nullptr);
    EXPECT_FALSE(app->movieMakerForm->btnRecord->isEnabled());
    EXPECT_FALSE(app->movieMakerForm->btnClear->isEnabled());
    for (int i = 0; i < 5; ++i)
        app->appendKeyFrame(std::make_unique<KeyFrame>());

    // Stop: all fifteen belong to the action again (the view may have drawn
    // and recorded a frame of its own meanwhile).
    QTest::mouseClick(form->btnStopRecording, Qt::LeftButton);
    EXPECT_FALSE(app->recording);
    EXPECT_GE(custom->keyframes.size(), 15u);
    EXPECT_EQ(app->keyFrameCount(), 0);
    EXPECT_TRUE(form->btnAddAction->isEnabled());
    EXPECT_TRUE(app->movieMakerForm->btnRecord->isEnabled());
    EXPECT_EQ(form->script().framesOf(0), int(custom->keyframes.size()));

    // Clear while recording stops it and drops old and new frames.
    QTest::mouseClick(form->btnRecord, Qt::LeftButton);
    app->appendKeyFrame(std::make_unique<KeyFrame>());
    QTest::mouseClick(form->btnClear, Qt::LeftButton);
    EXPECT_FALSE(app->recording);
    EXPECT_TRUE(form->btnStopRecording->isChecked());
    EXPECT_TRUE(custom->keyframes.empty());
    EXPECT_EQ(app->keyFrameCount(), 0);
    EXPECT_EQ(form->spnKeyFrames->value(), 0);

    form->script().at(0)->actions.clear();
    form->reDisplayColumn(0);
}

} // namespace

// The dialog follows the stacks also when it is shown and when stacks are
// closed: without one it is off, offers no Timepoints and lists no channels.
TEST_F(MovieMaker2FormTest, ShownOrAfterClosingWithoutAStackItIsOff)
{
    GelkApplication* app = application();
    ASSERT_LT(app->currentIndex(), 0);
    form->hide();
    form->setEnabled(true);
    if (form->cboMovieType->count() == 7)
        form->cboMovieType->addItem(QStringLiteral("Timepoints")); // as a series of time points left it
    form->show();
    EXPECT_FALSE(form->isEnabled());
    EXPECT_EQ(form->cboMovieType->count(), 7);

    const struct
    {
        const char* how;
        std::function<void()> close;
    } closings[] = {{"Close All", [app] { app->closeAll(); }}, {"Close Stack", [app] { app->closeStack(-1); }}};
    for (const auto& c : closings) {
        SCOPED_TRACE(c.how);
        testsupport::addUniformStack(16, 16, 8, 3, 100);
        EXPECT_TRUE(form->isEnabled());
        EXPECT_EQ(form->tblPalettes->rowCount(), 3);
        c.close();
        QCoreApplication::processEvents();
        EXPECT_LT(app->currentIndex(), 0);
        EXPECT_FALSE(form->isEnabled());
        EXPECT_EQ(form->tblPalettes->rowCount(), 0);
    }
}
