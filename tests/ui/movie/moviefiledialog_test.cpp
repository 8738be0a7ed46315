// The movie file dialog and its frame-size row: defaults, forwarding, frame
// rates, filters and the row's widgets by name.
#include <gtest/gtest.h>

#include "ui/movie/moviefiledialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLayout>
#include <QSpinBox>

namespace {

// Builds the dialog and its row of frame rate, size and watermark widgets without showing them,
// and reads their state back. The dialog tests go through the dialog's own getters and setDefault,
// which pass on to the row, and also reach into the row to change one widget alone. The row tests
// build a WidthHeightWidget by itself, so they hold for the row without a dialog around it. As
// with all Qt widgets, a QApplication must exist before these tests run.
TEST(MovieFileDialog, FreshDialogDefaults)
{
    MovieFileDialog dialog(QString(), QString(), nullptr, "moovie", false);
    EXPECT_EQ(dialog.objectName(), "moovie");
    EXPECT_FALSE(dialog.isModal());
    EXPECT_EQ(dialog.fileMode(), QFileDialog::AnyFile);
    // A dialog that names a file to write, not one to open.
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    EXPECT_NE(dialog.windowTitle(), "Open");
    // With this option Qt does not ask before an existing file is chosen, so such a question is
    // left to the code that uses the dialog.
    EXPECT_TRUE(dialog.testOption(QFileDialog::DontConfirmOverwrite));
    EXPECT_EQ(dialog.nameFilters(), (QStringList{"Avi (*.avi)", "PNG (*.png)", "Tiff (*.tif)"}));

    EXPECT_EQ(dialog.getWidth(), 512);
    EXPECT_EQ(dialog.getHeight(), 512);
    EXPECT_EQ(dialog.getFrameRate(), 15);
    EXPECT_FALSE(dialog.getWatermark());

    // The row is a child of the dialog and laid out in it.
    auto* row = dialog.findChild<WidthHeightWidget*>("WidthHeightWidget");
    // An ASSERT, since the row is dereferenced below and a null pointer would crash the test
    // program.
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row, dialog.widthHeightWidget());
    ASSERT_NE(dialog.layout(), nullptr);
    // indexOf gives -1 for a widget that is a child but not in this layout, so this proves more
    // than findChild does.
    EXPECT_GE(dialog.layout()->indexOf(row), 0);
    for (auto* spin : {row->spnWidth, row->spnHeight}) {
        EXPECT_EQ(spin->minimum(), 0);
        EXPECT_EQ(spin->maximum(), 4096);
    }
}

TEST(MovieFileDialog, SettingsForwardToTheRow)
{
    MovieFileDialog dialog("/tmp", QString(), nullptr, "moovie", false);
    // The arguments are the smallest size, the largest size, the size for both width and height,
    // and the watermark.
    dialog.setDefault(0, 4096, 640, true);
    EXPECT_EQ(dialog.getWidth(), 640);
    EXPECT_EQ(dialog.getHeight(), 640);
    EXPECT_TRUE(dialog.getWatermark());

    // The two sizes are chosen apart.
    dialog.widthHeightWidget()->spnHeight->setValue(480);
    EXPECT_EQ(dialog.getWidth(), 640);
    EXPECT_EQ(dialog.getHeight(), 480);

    // A value outside the range is held inside it.
    dialog.setDefault(16, 100, 5000, false);
    EXPECT_EQ(dialog.getWidth(), 100);
    EXPECT_FALSE(dialog.getWatermark());
}

TEST(WidthHeightWidget, FrameRateItems)
{
    WidthHeightWidget row;
    ASSERT_EQ(row.cboFrameRate->count(), 5);
    EXPECT_FALSE(row.cboFrameRate->isEditable());
    // The last entry stands for no selection: index -1 empties the text, and the rate must then
    // fall back to 15 and not to the 0 that an empty text converts to.
    const struct { int item; const char* text; int fps; } items[] = {
        {0, "1", 1}, {1, "5", 5}, {2, "10", 10}, {3, "15", 15}, {4, "30", 30}, {-1, "", 15},
    };
    for (const auto& c : items) {
        row.cboFrameRate->setCurrentIndex(c.item);
        EXPECT_EQ(row.cboFrameRate->currentText(), c.text);
        EXPECT_EQ(row.getFrameRate(), c.fps) << c.item;
    }
    // setDefault puts the rate back to 15.
    row.cboFrameRate->setCurrentIndex(4);
    // Only the rate matters here: it was 30 from item 4, and the size arguments are arbitrary.
    row.setDefault(0, 10, 5, false);
    EXPECT_EQ(row.getFrameRate(), 15);
}

TEST(WidthHeightWidget, NamesTextsAndLayout)
{
    WidthHeightWidget row;
    EXPECT_EQ(row.objectName(), "WidthHeightWidget");
    EXPECT_EQ(row.windowTitle(), "Form1");
    const struct { const char* name; const char* text; } labels[] = {
        {"textLabel2_2", "Framerate"}, {"textLabel1", "Width"}, {"textLabel2", "Height"},
    };
    for (const auto& l : labels) {
        auto* label = row.findChild<QLabel*>(l.name);
        ASSERT_NE(label, nullptr) << l.name;
        EXPECT_EQ(label->text(), l.text);
    }
    // The pointers the code uses and the object names must lead to the same widgets.
    EXPECT_EQ(row.findChild<QComboBox*>("cboFrameRate"), row.cboFrameRate);
    EXPECT_EQ(row.findChild<QSpinBox*>("spnWidth"), row.spnWidth);
    EXPECT_EQ(row.findChild<QSpinBox*>("spnHeight"), row.spnHeight);
    auto* check = row.findChild<QCheckBox*>("chkWatermark");
    ASSERT_NE(check, nullptr);
    EXPECT_EQ(check->text(), "Show Watermark");

    // Left to right: frame rate, width, height, watermark.
    auto* layout = row.findChild<QLayout*>("WidthHeightWidgetLayout");
    ASSERT_NE(layout, nullptr);
    EXPECT_EQ(layout->spacing(), 6);
    EXPECT_EQ(layout->contentsMargins(), QMargins(11, 11, 11, 11));
    // Seven items: the frame rate label at 0, the fields at 1, 3 and 5, and the check box at 6. A
    // widget put in between shifts the later positions.
    ASSERT_EQ(layout->count(), 7);
    EXPECT_EQ(layout->itemAt(0)->widget(), row.textLabel2_2);
    EXPECT_EQ(layout->itemAt(1)->widget(), row.cboFrameRate);
    EXPECT_EQ(layout->itemAt(3)->widget(), row.spnWidth);
    EXPECT_EQ(layout->itemAt(5)->widget(), row.spnHeight);
    EXPECT_EQ(layout->itemAt(6)->widget(), row.chkWatermark);

    // Lower bounds, not exact sizes, so a larger row passes too.
    EXPECT_GE(row.width(), 406);
    EXPECT_GE(row.height(), 42);

    // Texts set again keep the chosen rate.
    row.cboFrameRate->setCurrentIndex(2);
    row.languageChange();
    EXPECT_EQ(row.cboFrameRate->count(), 5);
    EXPECT_EQ(row.getFrameRate(), 10);
}

} // namespace
