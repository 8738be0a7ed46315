// The two-channel threshold dialog: channel lists and ranges from the
// current stack, edits that drag the other bound along, and loads that
// write nothing.
#include "app/gelkapp.h"
#include "render/volume/voxelarray.h"
#include "tests/ui/view/analysisfixtures.h"
#include "ui/main/mainform.h"
#include "ui/view/shadertricksform.h"

#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <gtest/gtest.h>

namespace {

// Operates the dialog's spin boxes, combo boxes and buttons in the started application and
// compares what they show with the thresholds held in the stack's channels. The tests share one
// application and one dialog, so the fixture closes the stacks before and after each test and
// hides the dialog at the end. Stacks come from add(), whose samples are uniform, which makes the
// upper bound known in advance: samples of 3000 show a maximum of 3000. The environment must be
// registered before the tests run, hence the static initializer; GoogleTest owns it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new analysis::StartedApplication);

class ThresholdTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        form = app->shaderTricksForm;
        ASSERT_NE(form, nullptr);
        analysis::closeAll();
    }
    void TearDown() override
    {
        form->hide();
        analysis::closeAll();
    }

    VoxelArray* add(int C, int bits, quint16 value)
    {
        // One time point whose sample count must match the dimensions: 8 * 6 * 4 = 192 per
        // channel, so 576 for three channels.
        return analysis::addStack(8, 6, 4, C, bits, {std::vector<quint16>(size_t(8 * 6 * 4 * C), value)});
    }
    static QStringList items(QComboBox* list)
    {
        QStringList texts;
        for (int i = 0; i < list->count(); ++i)
            texts << list->itemText(i);
        return texts;
    }
    // Chooses an item as the user does (activated).
    static void choose(QComboBox* list, int index)
    {
        list->setCurrentIndex(index);
        // Qt sends activated() only for user interaction, not for setCurrentIndex(), so it is
        // emitted by hand. It also fires when the index is already the current one.
        emit list->activated(index);
    }

    GelkApplication* app = nullptr;
    ShaderTricksForm* form = nullptr;
};

} // namespace

TEST_F(ThresholdTest, ListsAndRangesFollowTheCurrentStack)
{
    EXPECT_FALSE(app->mainForm->windowShaderTricksAction->isEnabled());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Shader Tricks"));
    EXPECT_EQ(form->tabWidget->tabText(0), QStringLiteral("Colocaliztion"));
    EXPECT_EQ(form->cboChannelA->count(), 0);
    EXPECT_EQ(form->spnAMax->maximum(), 255);

    VoxelArray* stack = add(3, 8, 100);
    const QStringList three = {"Channel 0", "Channel 1", "Channel 2"};
    EXPECT_EQ(items(form->cboChannelA), three);
    EXPECT_EQ(items(form->cboChannelB), three);
    for (QSpinBox* box : {form->spnAMin, form->spnAMax, form->spnBMin, form->spnBMax}) {
        EXPECT_EQ(box->maximum(), 255);
        EXPECT_EQ(box->minimum(), 0);
    }
    EXPECT_EQ(form->spnAMin->value(), stack->channels[0].thresholdMin);
    // Both lists start at channel 0, so the B boxes show that channel too.
    EXPECT_EQ(form->spnBMax->value(), stack->channels[0].thresholdMax);

    add(1, 12, 3000);
    EXPECT_EQ(items(form->cboChannelA), QStringList{"Channel 0"});
    // The range follows the bit depth: 2^12 - 1 = 4095, against 255 for 8 bits.
    EXPECT_EQ(form->spnBMax->maximum(), 4095);
    EXPECT_EQ(form->spnAMax->value(), 3000);

    // Closing the last stack empties the lists; closing everything at once
    // leaves them, and edits then write nothing.
    app->closeStack(1);
    // The three-channel stack is current again, so its channels return to the lists.
    EXPECT_EQ(items(form->cboChannelA), three);
    app->closeStack(0);
    EXPECT_EQ(form->cboChannelA->count(), 0);
    add(2, 8, 50);
    app->closeAll();
    EXPECT_EQ(form->cboChannelA->count(), 2);
    form->spnAMin->setValue(250);
    // The maximum stays at 50 although the minimum is now 250: without a stack the other bound is
    // not dragged along.
    EXPECT_EQ(form->spnAMax->value(), 50);
}

TEST_F(ThresholdTest, EditsWriteTheChosenChannelAndDragTheOtherBound)
{
    VoxelArray* stack = add(3, 8, 100);
    for (Channel& c : stack->channels) {
        c.thresholdMin = 10;
        c.thresholdMax = 150;
    }
    // The loop above wrote to the channels behind the dialog's back; choosing the channel again
    // loads 10 and 150 into the boxes.
    choose(form->cboChannelA, 0);
    form->spnAMin->setValue(200);
    // 200 lies above the old maximum of 150, so the maximum is raised to it and both bounds are
    // written.
    EXPECT_EQ(form->spnAMax->value(), 200);
    EXPECT_EQ(stack->channels[0].thresholdMin, 200);
    EXPECT_EQ(stack->channels[0].thresholdMax, 200);

    choose(form->cboChannelB, 2);
    form->spnBMax->setValue(5);
    // The opposite direction: 5 lies below the minimum of 10, which is pulled down.
    EXPECT_EQ(form->spnBMin->value(), 5);
    EXPECT_EQ(stack->channels[2].thresholdMin, 5);
    EXPECT_EQ(stack->channels[2].thresholdMax, 5);
    // Neither list has chosen channel 1 yet, so its pair is untouched.
    EXPECT_EQ(stack->channels[1].thresholdMin, 10);
    EXPECT_EQ(stack->channels[1].thresholdMax, 150);

    // Choosing channel 1 after channel 0 (minimum 200 shown) only shows
    // channel 1's pair: its maximum stays 150.
    choose(form->cboChannelA, 1);
    EXPECT_EQ(form->spnAMin->value(), 10);
    EXPECT_EQ(form->spnAMax->value(), 150);
    EXPECT_EQ(stack->channels[1].thresholdMax, 150);
    EXPECT_EQ(stack->channels[1].thresholdMin, 10);

    // Equal values move nothing.
    form->spnAMin->setValue(150);
    EXPECT_EQ(stack->channels[1].thresholdMax, 150);
    EXPECT_EQ(stack->channels[1].thresholdMin, 150);
}

TEST_F(ThresholdTest, ASmallerRangeShowsClampedValuesWithoutWritingThem)
{
    VoxelArray* deep = add(1, 12, 4000);
    EXPECT_EQ(form->spnAMax->value(), 4000);
    VoxelArray* shallow = add(2, 8, 100);
    // An edit in the dialog would drag one bound along, so this inverted pair is written directly.
    shallow->channels[0].thresholdMin = 120;
    shallow->channels[0].thresholdMax = 90;
    app->setCurrentIndex(0);
    // The range has to grow to 4095 before the value is set, as a QSpinBox clamps 4000 to 255
    // otherwise.
    EXPECT_EQ(form->spnAMax->value(), 4000);
    app->setCurrentIndex(1);
    // Loading shows channel 0's pair as it is, even with minimum above maximum.
    EXPECT_EQ(form->spnAMin->value(), 120);
    EXPECT_EQ(form->spnAMax->value(), 90);
    EXPECT_EQ(shallow->channels[0].thresholdMin, 120);
    EXPECT_EQ(shallow->channels[0].thresholdMax, 90);
    // Shrinking the range to 255 can change a box's value and emit valueChanged; that must not
    // reach the 12-bit stack.
    EXPECT_EQ(deep->channels[0].thresholdMax, 4000);
}

TEST_F(ThresholdTest, ApplyAndStopReleaseEachOtherAndTheToggleFollowsTheDialog)
{
    EXPECT_FALSE(form->btnApply->isChecked());
    EXPECT_TRUE(form->btnStop->isChecked());
    form->btnApply->click();
    EXPECT_TRUE(form->btnApply->isChecked());
    EXPECT_FALSE(form->btnStop->isChecked());
    form->btnApply->click();
    EXPECT_FALSE(form->btnApply->isChecked());
    // A second click on Apply only releases it, so both buttons can be up at once, unlike in an
    // exclusive button group.
    EXPECT_FALSE(form->btnStop->isChecked());
    form->btnStop->click();
    EXPECT_TRUE(form->btnStop->isChecked());
    EXPECT_FALSE(form->btnApply->isChecked());

    app->createShaderTricksForm(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_TRUE(app->mainForm->windowShaderTricksAction->isChecked());
    form->close();
    EXPECT_FALSE(app->mainForm->windowShaderTricksAction->isChecked());
}
