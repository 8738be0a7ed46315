// The palette editor inside the started program: made hidden at start-up,
// shown and hidden by its Window item, and following a stack opened the
// program's own way.
#include "tests/ui/palette/paletteformfixtures.h"

#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "tests/support/testpaths.h"
#include "tests/support/waituntil.h"
#include "ui/main/mainform.h"
#include "ui/palette/paletteform.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDesktopWidget>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include <qwt_plot_curve.h>

namespace {

// The program's own start-up, shared with the other suites of the test
// program that drive the started editor.
class PaletteEditorWindow : public palettetest::StartedProgram
{
};

} // namespace

// Follows one round trip of the window: hidden with its item unchecked, shown by triggering the
// item, then closed from its own side. The item's check mark has to agree with the window's
// visibility at each stage.
TEST_F(PaletteEditorWindow, HiddenAtStartShownRightOfTheMainWindowByItsItem)
{
    GelkApplication* app = application();
    PaletteForm* editor = app->paletteForm;
    MainForm* main = app->mainForm;
    ASSERT_NE(editor, nullptr);
    ASSERT_NE(main, nullptr);
    EXPECT_FALSE(editor->isVisible());
    EXPECT_EQ(editor->objectName(), "Palette Editor");
    EXPECT_FALSE(main->windowPalette_EditorAction->isChecked());

    main->windowPalette_EditorAction->trigger();
    ASSERT_TRUE(testsupport::waitExposed(editor));
    EXPECT_TRUE(editor->isVisible());
    EXPECT_EQ(editor->windowTitle(), "Palette Editor");
    EXPECT_TRUE(main->windowPalette_EditorAction->isChecked());
    // Right of the main window, or as far right as the desktop lets it.
    const QRect desk = QApplication::desktop()->availableGeometry(main);
    const QRect f = editor->frameGeometry();
    // QRect::right() is the last pixel inside, so for a main window covering 0 to 799 an adjoining
    // editor starts at 800; the check accepts 798 and up. If the desktop is too narrow for that,
    // the editor's right edge must reach the desktop's, give or take a pixel.
    EXPECT_TRUE(f.left() >= main->frameGeometry().right() - 1 || f.right() >= desk.right() - 1)
        << f.left() << " " << f.right() << " " << main->frameGeometry().right() << " " << desk.right();
    // Still required when the desktop's edge held the editor back: it may overlap the main window
    // but not start at or left of its left edge.
    EXPECT_GT(f.left(), main->frameGeometry().left());

    editor->close(); // the window's close button
    QCoreApplication::processEvents();
    EXPECT_FALSE(editor->isVisible());
    EXPECT_FALSE(main->windowPalette_EditorAction->isChecked());
}

TEST_F(PaletteEditorWindow, FollowsAnOpenedEightBitStack)
{
    GELK_REQUIRE_SAMPLE("tiff/mri-stack_ij_8bit.tif");
    GelkApplication* app = application();
    Prompter::Script quiet;
    // The first entry stands for the program's name, as in argv; the file follows it.
    app->setCommandLineArguments({"gelk2", testpaths::sample("tiff/mri-stack_ij_8bit.tif")});
    app->openCommandLineFiles();
    // The stack may arrive after openCommandLineFiles() has returned, so events are handled until
    // it is in the list.
    ASSERT_TRUE(testsupport::waitUntil([app] { return app->arrayCount() != 0; }));
    ASSERT_EQ(app->arrayCount(), 1);
    PaletteForm* editor = app->paletteForm;
    app->mainForm->windowPalette_EditorAction->setChecked(true);
    ASSERT_TRUE(testsupport::waitExposed(editor));

    ASSERT_GE(editor->cboPalettes->count(), 1);
    EXPECT_EQ(editor->cboPalettes->itemText(0), "0 - " + app->palette(0)->name());
    VoxelArray* stack = app->currentArray();
    const auto& h = stack->channels[0].statistics.histogram;
    ASSERT_NE(editor->histogramCurve, nullptr);
    ASSERT_EQ(editor->histogramCurve->dataSize(), size_t(h.size()));
    // A step of 17 samples the curve cheaply and, with 256 bins, still meets both ends, as 15 * 17
    // = 255.
    for (int v = 0; v < h.size(); v += 17)
        EXPECT_EQ(editor->histogramCurve->sample(size_t(v)).y(), double(h[v])) << v;
    EXPECT_FALSE(editor->chkDimwit->isEnabled());

    std::vector<unsigned> widths{editor->viewWidth};
    // The button turning disabled ends the loop: four clicks halve 256 to 16. The limit of 10
    // entries stops a button that stays enabled from looping forever.
    while (editor->btnZoomIn->isEnabled() && widths.size() < 10) {
        QTest::mouseClick(editor->btnZoomIn, Qt::LeftButton);
        widths.push_back(editor->viewWidth);
    }
    EXPECT_EQ(widths, (std::vector<unsigned>{256, 128, 64, 32, 16}));
    // Leaves the editor hidden, the state the other test expects to find.
    editor->hide();
}
