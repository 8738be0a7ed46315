// The stack merger in the started program: while shown the view spans the
// grid (the stack drawn at a third of its width for 3 x 3), hiding gives the
// normal projection back, and the tables list the stacks and the current
// stack's channels.
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "tests/support/startedapp.h"
#include "ui/main/mainform.h"
#include "ui/main/mergeform.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QThread>
#include <gtest/gtest.h>

namespace {

const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

QStringList debugLines;
// The palette lines of the GUI thread; the render thread writes lines of its
// own meanwhile.
void collect(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type == QtDebugMsg && QThread::currentThread() == QCoreApplication::instance()->thread() &&
        text.startsWith(QLatin1String("setting palette")))
        debugLines << text;
}

class MergeTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        testsupport::closeAllStacks();
        app->createMergeForm(false);
        form = app->mergeForm;
        ASSERT_NE(form, nullptr);
        view = app->currentView;
        ASSERT_NE(view, nullptr);
    }
    void TearDown() override
    {
        form->hide();
        testsupport::closeAllStacks();
    }
    ProjectionBounds bounds() const { return view->projectionBounds.get(); }
    QImage grab() { return testsupport::grabView(); }

    GelkApplication* app = nullptr;
    MergeForm* form = nullptr;
    GelkWidget* view = nullptr;
};

} // namespace

TEST_F(MergeTest, TheGridProjectionFollowsTheBoxesWhileShown)
{
    EXPECT_EQ(form->windowTitle(), "Stack Merger");
    EXPECT_EQ(form->objectName(), "Merge");
    testsupport::addUniformStack(64, 64, 8, 1, 200);
    const QImage first = grab();
    const int full = testsupport::drawnWidth(first);
    ASSERT_GT(full, 60);

    app->mainForm->windowMergerAction->setChecked(true);
    ASSERT_TRUE(testsupport::waitUntil([this] { return form->isVisible(); }));
    EXPECT_EQ(form->spnX->value(), 3);
    ProjectionBounds b = bounds();
    EXPECT_DOUBLE_EQ(b.left, -3);
    EXPECT_DOUBLE_EQ(b.right, 3);
    EXPECT_DOUBLE_EQ(b.bottom, -3);
    EXPECT_DOUBLE_EQ(b.top, 3);
    EXPECT_DOUBLE_EQ(b.near, -2);
    EXPECT_DOUBLE_EQ(b.far, 2);
    const int third = testsupport::drawnWidth(grab());
    EXPECT_NEAR(third, full / 3.0, 3.0) << full;

    // X = 1 spans the full width again at once; 20 by 1 squeezes only x.
    form->spnX->setValue(1);
    EXPECT_DOUBLE_EQ(bounds().right, 1);
    EXPECT_NEAR(testsupport::drawnWidth(grab()), full, 2);
    form->spnX->setValue(25);
    EXPECT_EQ(form->spnX->value(), 20);
    form->spnY->setValue(1);
    b = bounds();
    EXPECT_DOUBLE_EQ(b.left, -20);
    EXPECT_DOUBLE_EQ(b.top, 1);
    form->spnX->setValue(0);
    EXPECT_EQ(form->spnX->value(), 1);

    // Hiding (here through the menu toggle) gives the normal bounds back.
    form->spnX->setValue(3);
    form->spnY->setValue(3);
    app->mainForm->windowMergerAction->setChecked(false);
    EXPECT_FALSE(form->isVisible());
    b = bounds();
    EXPECT_DOUBLE_EQ(b.left, -1);
    EXPECT_DOUBLE_EQ(b.right, 1);
    EXPECT_DOUBLE_EQ(b.bottom, -1);
    EXPECT_DOUBLE_EQ(b.top, 1);
    EXPECT_NEAR(testsupport::drawnWidth(grab()), full, 2);
    // Escape hides it like the toggle.
    app->createMergeForm(true);
    EXPECT_TRUE(app->mainForm->windowMergerAction->isChecked());
    QTest::keyClick(form, Qt::Key_Escape);
    EXPECT_FALSE(form->isVisible());
    EXPECT_FALSE(app->mainForm->windowMergerAction->isChecked());
    EXPECT_DOUBLE_EQ(bounds().right, 1);
}

TEST_F(MergeTest, TablesListTheStacksAndTheCurrentStacksChannels)
{
    testsupport::addUniformStack(16, 16, 4, 1, 100);
    VoxelArray* second = testsupport::addUniformStack(16, 16, 4, 3, 100);
    second->channels[1].state = Off;
    second->channels[2].state = Toggle;
    const int palettes = app->paletteCount();
    ASSERT_GE(palettes, 1);
    second->channels[0].palette = palettes - 1;
    second->channels[2].palette = palettes + 5; // outside the list
    // A toggling channel swaps its two palettes at every flash step of the
    // running view: both are the same here, so a step changes nothing.
    second->channels[2].alternatePalette = palettes + 5;

    debugLines.clear();
    QtMessageHandler previous = qInstallMessageHandler(collect);
    app->createMergeForm(true);
    qInstallMessageHandler(previous);
    ASSERT_TRUE(form->isVisible());

    QTableWidget* stacks = form->tblStacks;
    ASSERT_EQ(stacks->rowCount(), 2);
    EXPECT_EQ(stacks->columnCount(), 4);
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(stacks->verticalHeaderItem(r)->text(), QString("Stack %1").arg(r));
        for (int c = 0; c < 3; ++c) {
            EXPECT_EQ(stacks->item(r, c)->text(), "0");
            EXPECT_FALSE(stacks->item(r, c)->flags() & Qt::ItemIsEditable);
        }
        auto* include = qobject_cast<QCheckBox*>(stacks->cellWidget(r, 3));
        ASSERT_NE(include, nullptr);
        EXPECT_FALSE(include->isChecked());
    }
    EXPECT_EQ(stacks->horizontalHeaderItem(3)->text(), "Include");

    QTableWidget* channels = form->tblChannels;
    ASSERT_EQ(channels->rowCount(), 3);
    const QStringList names = app->paletteNames();
    const char* states[3] = {"On", "Off", "On"};
    const int shown[3] = {palettes - 1, 0, 0};
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(channels->verticalHeaderItem(c)->text(), QString("Channel %1").arg(c));
        auto* state = qobject_cast<QComboBox*>(channels->cellWidget(c, 0));
        auto* palette = qobject_cast<QComboBox*>(channels->cellWidget(c, 1));
        ASSERT_TRUE(state && palette);
        EXPECT_EQ(state->currentText(), states[c]) << c;
        EXPECT_EQ(state->count(), 2);
        EXPECT_EQ(palette->currentText(), names.at(shown[c])) << c;
        EXPECT_FALSE(palette->isEditable());
    }
    EXPECT_EQ(debugLines, QStringList({QString("setting palette 0 to %1").arg(palettes - 1),
                                       "setting palette 1 to 0",
                                       QString("setting palette 2 to %1").arg(palettes + 5)}));

    // Marks are cleared by the next showing; a new stack gets a last row at
    // once, a closed one loses its row; the channels wait for a showing.
    qobject_cast<QCheckBox*>(stacks->cellWidget(0, 3))->setChecked(true);
    form->hide();
    form->show();
    EXPECT_FALSE(qobject_cast<QCheckBox*>(stacks->cellWidget(0, 3))->isChecked());
    testsupport::addUniformStack(16, 16, 4, 2, 100);
    ASSERT_EQ(stacks->rowCount(), 3);
    EXPECT_EQ(stacks->verticalHeaderItem(2)->text(), "Stack 2");
    EXPECT_EQ(stacks->item(2, 0)->text(), "0");
    EXPECT_EQ(channels->rowCount(), 3);
    app->closeStack(0);
    EXPECT_EQ(stacks->rowCount(), 2);

    // The merger changes no stack or channel by its controls.
    form->pushButton21->click();
    form->pushButton20->click();
    form->pushButton18->click();
    EXPECT_FALSE(form->pushButton17->isChecked());
    EXPECT_EQ(app->arrayCount(), 2);
}

TEST_F(MergeTest, WithoutStacksBothTablesAreEmpty)
{
    app->createMergeForm(true);
    EXPECT_EQ(form->tblStacks->rowCount(), 0);
    EXPECT_EQ(form->tblChannels->rowCount(), 0);
    // Indices that are not the application's are ignored.
    form->addStack(4);
    form->removeStack(-1);
    form->removeStack(3);
    EXPECT_EQ(form->tblStacks->rowCount(), 0);
}
