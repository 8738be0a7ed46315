// The voxel-size dialog on its own (values in, clamping, steps) and run
// modally by the stack manager's "Correct voxel dimensions": Ok writes the
// sizes and the scale, Cancel and Escape change nothing.
#include "app/floatspinbox.h"
#include "tests/support/startedapp.h"
#include "ui/main/managerform.h"
#include "ui/main/stackdimensionsform.h"

#include <QApplication>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Made during static initialisation, before main runs the tests, so the started application is
// there for each test. GoogleTest owns the object and deletes it.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

// The micro sign spelled as its two UTF-8 bytes, so the comparison does not depend on how the
// compiler reads the source's encoding.
const QString kMicro = QString::fromUtf8("\xc2\xb5m");

// Answers the next modal voxel dialog with `answer` once it is up.
void answerDialog(std::function<void(StackDimensionsForm*)> answer)
{
    // Call this before the code that opens the dialog: a modal dialog holds its caller in a nested
    // event loop, and this timer fires inside that loop. It is on the heap because it has to
    // outlive this function.
    auto* timer = new QTimer;
    timer->setInterval(20);
    QObject::connect(timer, &QTimer::timeout, [timer, answer] {
        // With no modal widget up, or one of another type, the cast gives null and the next tick
        // looks again.
        auto* dialog = qobject_cast<StackDimensionsForm*>(QApplication::activeModalWidget());
        if (dialog == nullptr || !dialog->isVisible())
            return;
        // Stopped before answering, so events handled during the answer cannot answer twice. The
        // timer is still emitting its signal here, hence deleteLater() rather than delete.
        timer->stop();
        timer->deleteLater();
        answer(dialog);
    });
    timer->start();
}

} // namespace

TEST(StackDimensionsForm, ShowsTheSizesAndHandsThemBackAsFloats)
{
    StackDimensionsForm form;
    EXPECT_EQ(form.objectName(), "StackDimensionsForm");
    EXPECT_EQ(form.windowTitle(), "Voxel Dimensions");
    EXPECT_EQ(form.btnOk->text(), "Ok");
    EXPECT_EQ(form.btnCancel->text(), "Cancel");
    EXPECT_FLOAT_EQ(form.getX(), 1.0f); // before any values

    form.setDimensions(0.1f, 0.1f, 0.5f);
    EXPECT_EQ(form.spnX->text(), "0.1" + kMicro);
    EXPECT_EQ(form.spnZ->text(), "0.5" + kMicro);
    EXPECT_FLOAT_EQ(form.getX(), 0.1f);
    EXPECT_FLOAT_EQ(form.getY(), 0.1f);
    EXPECT_FLOAT_EQ(form.getZ(), 0.5f);

    // Outside 0 to 1000 the nearer end.
    form.setDimensions(2500.0f, -3.0f, 0.0f);
    EXPECT_EQ(form.spnX->text(), "1000" + kMicro);
    EXPECT_FLOAT_EQ(form.getX(), 1000.0f);
    EXPECT_FLOAT_EQ(form.getY(), 0.0f);
    EXPECT_FLOAT_EQ(form.getZ(), 0.0f);
}

TEST(StackDimensionsForm, StepsStopAtTheEndsOfTheRange)
{
    StackDimensionsForm form;
    // X and Y start 0.0001 inside opposite ends, so the first step has to land on the end itself
    // and the second has to stay there.
    form.setDimensions(0.0001f, 999.9999f, 1.0f);
    form.spnX->stepBy(-1);
    EXPECT_EQ(form.getX(), 0.0f);
    form.spnX->stepBy(-1);
    EXPECT_EQ(form.getX(), 0.0f);
    form.spnY->stepBy(1);
    EXPECT_FLOAT_EQ(form.getY(), 1000.0f);
    form.spnY->stepBy(1);
    EXPECT_FLOAT_EQ(form.getY(), 1000.0f);
}

// Closes all stacks before and after each test, so the stack a test adds is the only one open when
// the manager corrects its dimensions.
class VoxelCorrection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        app->createManagerForm(false);
        manager = app->managerForm;
        ASSERT_NE(manager, nullptr);
        testsupport::closeAllStacks();
    }
    void TearDown() override { testsupport::closeAllStacks(); }

    GelkApplication* app = nullptr;
    ManagerForm* manager = nullptr;
};

TEST_F(VoxelCorrection, OkWritesTheSizesAndTheScale)
{
    VoxelArray* a = testsupport::addUniformStack(16, 16, 8, 1, 100);
    a->attributes->dimX = a->attributes->dimY = 0.2;
    a->attributes->dimZ = 1.0;
    QSignalSpy scale(manager, &ManagerForm::scaleChanged);
    // Proves that the dialog came up; otherwise the expectations inside the answer could be
    // skipped unnoticed.
    bool shown = false;
    answerDialog([&](StackDimensionsForm* d) {
        shown = true;
        EXPECT_EQ(d->objectName(), "Dimensions");
        EXPECT_TRUE(d->isModal());
        EXPECT_FLOAT_EQ(d->getX(), 0.2f);
        d->setDimensions(0.2f, 0.2f, 0.4f);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    manager->changeVoxelDimensions();
    EXPECT_TRUE(shown);
    // Compared loosely because the sizes pass through the dialog as floats, and 0.2f is not
    // exactly the double 0.2.
    EXPECT_NEAR(a->attributes->dimX, 0.2, 1e-6);
    EXPECT_NEAR(a->attributes->dimZ, 0.4, 1e-6);
    ASSERT_EQ(scale.count(), 1);
    // The z scale is the slice distance over the pixel size: 0.4 / 0.2 = 2, where the sizes set at
    // first would give 5.
    EXPECT_NEAR(a->scale[2], 2.0, 1e-5);

    // 2500 µm shows as 1000 and Ok makes it 1000.
    a->attributes->dimX = 2500.0;
    answerDialog([](StackDimensionsForm* d) {
        EXPECT_EQ(d->spnX->text(), "1000" + kMicro);
        QTest::mouseClick(d->btnOk, Qt::LeftButton);
    });
    manager->changeVoxelDimensions();
    EXPECT_DOUBLE_EQ(a->attributes->dimX, 1000.0);
}

TEST_F(VoxelCorrection, CancelAndEscapeChangeNothing)
{
    VoxelArray* a = testsupport::addUniformStack(16, 16, 8, 1, 100);
    a->attributes->dimX = a->attributes->dimY = 0.3;
    a->attributes->dimZ = 0.9;
    // Matches 0.9 / 0.3. Had the 5, 5, 5 entered below been taken, the sizes would be 5 and this
    // ratio 1.
    a->scale[2] = 3.0;
    QSignalSpy scale(manager, &ManagerForm::scaleChanged);
    for (int way = 0; way < 2; ++way) {
        answerDialog([way](StackDimensionsForm* d) {
            d->setDimensions(5, 5, 5);
            if (way == 0)
                QTest::mouseClick(d->btnCancel, Qt::LeftButton);
            else
                QTest::keyClick(d, Qt::Key_Escape);
        });
        manager->changeVoxelDimensions();
        // Strict enough to catch the old size being written back through a float: 0.3f widened to
        // double is about 0.30000001.
        EXPECT_DOUBLE_EQ(a->attributes->dimX, 0.3) << way;
        EXPECT_DOUBLE_EQ(a->attributes->dimZ, 0.9) << way;
        EXPECT_DOUBLE_EQ(a->scale[2], 3.0) << way;
    }
    EXPECT_EQ(scale.count(), 0);
    // No dialog is left behind.
    EXPECT_TRUE(manager->findChildren<StackDimensionsForm*>().isEmpty());
}
