// The correction matrix dialog (held values, channel lists refilled at
// every show) and the custom filter kernel dialog (a table sized by its two
// boxes).
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "tests/ui/view/analysisfixtures.h"
#include "ui/main/mainform.h"
#include "ui/view/correctionmatrixform.h"
#include "ui/view/customfilterform.h"

#include <QAction>
#include <QComboBox>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the application's own correction matrix dialog and a freshly made filter dialog through
// their widgets, then reads the outcome back from those same widgets. The matrix dialog outlives
// each test, so the fixture hides it and closes the stacks afterwards. Its channel lists are
// filled by a show, which is why the first test goes through hide and show around each change of
// stack. The filter dialog deletes itself once closed and is therefore watched through a guarded
// pointer.
const auto* environment = ::testing::AddGlobalTestEnvironment(new analysis::StartedApplication);

// Texts in index order, so one comparison checks count, order and wording together.
QStringList items(QComboBox* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->itemText(i);
    return texts;
}

class SmallDialogsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        app = application();
        analysis::closeAll();
    }
    void TearDown() override
    {
        // A form left visible would get no show event from a later show(), and its lists would not
        // be refilled.
        if (app->correctionMatrixForm)
            app->correctionMatrixForm->hide();
        analysis::closeAll();
    }
    VoxelArray* add(int C)
    {
        // One block of samples, all 7; two channels need 8 * 8 * 4 * 2 = 512 of them.
        return analysis::addStack(8, 8, 4, C, 8, {std::vector<quint16>(size_t(8 * 8 * 4 * C), 7)});
    }
    GelkApplication* app = nullptr;
};

QStringList kernel(QTableWidget* table)
{
    QStringList cells;
    for (int r = 0; r < table->rowCount(); ++r)
        for (int c = 0; c < table->columnCount(); ++c)
            cells << (table->item(r, c) ? table->item(r, c)->text() : QStringLiteral("<none>"));
    return cells;
}

} // namespace

TEST_F(SmallDialogsTest, CorrectionMatrixHoldsItsValuesAndListsTheChannelsAtEachShow)
{
    CorrectionMatrixForm* form = app->correctionMatrixForm;
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->objectName(), QStringLiteral("Matrix"));
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Affine Transform"));
    QAction* action = app->mainForm->windowCorrectionMatrixAction;
    EXPECT_TRUE(action->isEnabled());
    EXPECT_EQ(action->text(), QStringLiteral("Channel Unmixing"));

    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            // value() counts steps of 0.01, so the limits of -100 and 100 mean -1 to 1, and 100 on
            // the diagonal is 1.0: the matrix starts as the identity.
            FloatSpinBox* cell = form->matrix[r][c];
            EXPECT_EQ(cell->minimum(), -100);
            EXPECT_EQ(cell->maximum(), 100);
            EXPECT_DOUBLE_EQ(cell->doubleLineStep(), 0.01);
            EXPECT_EQ(cell->value(), r == c ? 100 : 0);
        }
    }
    // The object name counts from one and puts the column first: row 2, column 1 becomes 2_3.
    EXPECT_EQ(form->matrix[2][1]->objectName(), QStringLiteral("spn11_2_3"));
    EXPECT_EQ(form->spnValue->maximum(), 100);
    EXPECT_EQ(items(form->cboTransform), QStringList{"Shear"});

    // First show without a stack: empty lists, the item checked.
    action->setChecked(true);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->cboChannel->count(), 0);

    // With a stack of two channels: "index name" per channel in every list.
    form->hide();
    EXPECT_FALSE(action->isChecked());
    VoxelArray* stack = add(2);
    ASSERT_GE(app->paletteCount(), 1);
    // Gives channel 1 a palette whose name the test can look up; channel 0 keeps the one it got
    // when the stack was added.
    stack->channels[1].palette = 0;
    form->show();
    const QString name = app->palette(0)->name();
    const QStringList two = {"0 " + app->palette(stack->channels[0].palette)->name(), "1 " + name};
    EXPECT_EQ(items(form->cboChannel), two);
    EXPECT_EQ(items(form->cboXaxis), two);
    EXPECT_EQ(items(form->cboYaxis), two);

    // Another stack current: lists stay until the next show.
    add(3);
    EXPECT_EQ(form->cboChannel->count(), 2);
    // show() on a visible form would do nothing, so it has to be hidden first.
    form->hide();
    form->show();
    EXPECT_EQ(form->cboYaxis->count(), 3);
    EXPECT_EQ(form->cboXaxis->currentIndex(), 0);
    app->closeAll();
    form->hide();
    form->show();
    // A show without a stack does not clear the lists: the three entries of the closed stack
    // remain. They were empty at the first show because nothing had filled them yet.
    EXPECT_EQ(form->cboChannel->count(), 3);

    // The correction button changes its own text, the other buttons nothing.
    form->btnCorrect->click();
    EXPECT_EQ(form->btnCorrect->text(), QStringLiteral("Correction On"));
    form->btnCorrect->click();
    EXPECT_EQ(form->btnCorrect->text(), QStringLiteral("Correction Off"));
    // Set before the clicks, so that a button that reset the matrix would be noticed; -0.5 is -50
    // steps.
    form->matrix[0][3]->setDoubleValue(-0.5);
    for (QPushButton* b : {form->pushButton1, form->pushButton2, form->pushButton3})
        b->click();
    EXPECT_EQ(form->matrix[0][3]->value(), -50);

    form->close();
    EXPECT_FALSE(action->isChecked());
}

TEST_F(SmallDialogsTest, CustomFilterTableFollowsItsSizeBoxes)
{
    // The guarded pointer turns null when the dialog is deleted, which the last check relies on.
    QPointer<CustomFilterForm> form = new CustomFilterForm(app->mainForm, "Custom", true, Qt::WindowFlags());
    form->show();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Custom Filter"));
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(kernel(form->tblKernel), QStringList({"0", "0", "0", "0", "0", "0", "0", "0", "0"}));
    EXPECT_EQ(form->spnWidth->value(), 3);
    EXPECT_EQ(form->spnHeight->value(), 3);

    // Typed cells stay (any text); Width 5 adds two columns of "0".
    form->tblKernel->item(0, 0)->setText("-1");
    form->tblKernel->item(2, 2)->setText("x y");
    // One step is two cells, 3 to 5, so stepping from 3 keeps the width odd.
    form->spnWidth->stepUp();
    ASSERT_EQ(form->tblKernel->columnCount(), 5);
    EXPECT_EQ(form->tblKernel->item(0, 0)->text(), "-1");
    EXPECT_EQ(form->tblKernel->item(2, 2)->text(), "x y");
    EXPECT_EQ(form->tblKernel->item(1, 4)->text(), "0");
    EXPECT_EQ(form->tblKernel->item(2, 3)->text(), "0");

    // Rows removed and brought back come back as "0"; the bounds hold.
    form->spnHeight->stepUp();
    EXPECT_EQ(form->tblKernel->rowCount(), 5);
    form->spnHeight->setValue(3);
    // Below the minimum: the spin box clamps 2 to 3 and the table keeps three rows.
    form->spnHeight->setValue(2);
    EXPECT_EQ(form->spnHeight->value(), 3);
    form->spnWidth->setValue(3);
    // An even width can be set directly, though stepping skips it. Column 3 went at width 3 and is
    // made anew here.
    form->spnWidth->setValue(4);
    EXPECT_EQ(form->tblKernel->columnCount(), 4);
    EXPECT_EQ(form->tblKernel->item(2, 3)->text(), "0");
    form->spnWidth->setValue(100);
    EXPECT_EQ(form->spnWidth->value(), 99);

    // "Load..." asks for a kernel file and reads nothing; a cancel is no error.
    const QStringList before = kernel(form->tblKernel);
    {
        Prompter::Script script;
        // One answer for two clicks: the first gets the path, the second finds none queued and
        // counts as cancelled.
        script.queue(Prompter::Answer::file("/nonexistent/k.txt"));
        form->btnLoad->click();
        form->btnLoad->click();
        ASSERT_EQ(script.asked().size(), 2);
        EXPECT_EQ(script.asked()[0].caption, QStringLiteral("Load filter Kernel"));
        EXPECT_EQ(script.asked()[0].filter, QStringLiteral("Kernel (*.txt)"));
    }
    EXPECT_EQ(kernel(form->tblKernel), before);

    // "Ok" closes it, and the closed dialog goes.
    form->btnOk->click();
    EXPECT_EQ(form->result(), int(QDialog::Accepted));
    // The deletion is only posted, so result() could still be read above; sending the deferred
    // deletes here carries it out.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}
