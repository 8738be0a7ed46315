// The dialogs' row builder: each label lands beside its control, in the
// cell or place the dialog asks for, with its name, as the control's buddy.
#include "app/formwidgets.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QWidget>
#include <gtest/gtest.h>

// A label takes the cell asked for and its control the next column, so a second pair in the same
// row starts at column 2.
TEST(FormWidgets, GridRowsPlaceEachLabelLeftOfItsControlAsItsBuddy)
{
    QWidget page;
    auto* grid = new QGridLayout(&page);
    QSpinBox* width = spinBox(&page, "spnWidth", 1, 4096, 256);
    QSpinBox* first = spinBox(&page, "spnFirst", 0, 4095, 0);
    auto* mode = named(new QComboBox(&page), "cboMode");
    EXPECT_EQ(width->objectName(), "spnWidth");
    EXPECT_EQ(width->minimum(), 1);
    EXPECT_EQ(width->maximum(), 4096);
    EXPECT_EQ(width->value(), 256);

    const struct {
        int row, column;
        const char* labelName;
        QWidget* control;
    } rows[] = {{0, 0, "lblWidth", width}, {0, 2, nullptr, first}, {1, 0, "lblMode", mode}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.control->objectName().toStdString());
        QLabel* label = addLabelled(grid, r.row, r.column, r.labelName, r.control);
        // A null name yields a null QString, which compares equal to the empty object name of an
        // unnamed label.
        EXPECT_EQ(label->objectName(), QString::fromLatin1(r.labelName));
        // The label is given no parent here; it has to end up on the page that the layout belongs
        // to.
        EXPECT_EQ(label->parentWidget(), &page);
        EXPECT_EQ(label->buddy(), r.control);
        // Both cells are asserted first because the checks below dereference the items.
        ASSERT_NE(grid->itemAtPosition(r.row, r.column), nullptr);
        ASSERT_NE(grid->itemAtPosition(r.row, r.column + 1), nullptr);
        EXPECT_EQ(grid->itemAtPosition(r.row, r.column)->widget(), label);
        EXPECT_EQ(grid->itemAtPosition(r.row, r.column + 1)->widget(), r.control);
    }
    // Three labels and three controls, with nothing else added to the grid.
    EXPECT_EQ(grid->count(), 6);
}

TEST(FormWidgets, BoxRowsAddLabelThenControlAtTheEnd)
{
    QWidget page;
    auto* line = new QHBoxLayout(&page);
    QSpinBox* x = spinBox(&page, "spnX", 0, 10, 1);
    QSpinBox* y = spinBox(&page, "spnY", 0, 10, 1);
    QLabel* labelX = addLabelled(line, "textLabel1", x);
    QLabel* labelY = addLabelled(line, "textLabel2", y);
    EXPECT_EQ(labelX->objectName(), "textLabel1");
    EXPECT_EQ(labelY->buddy(), y);
    EXPECT_EQ(labelX->buddy(), x);
    // Each call appends its pair, so the second label follows the first control; indexOf() would
    // give -1 for a widget that is not in the layout.
    EXPECT_EQ(line->indexOf(labelX), 0);
    EXPECT_EQ(line->indexOf(x), 1);
    EXPECT_EQ(line->indexOf(labelY), 2);
    EXPECT_EQ(line->indexOf(y), 3);
}
