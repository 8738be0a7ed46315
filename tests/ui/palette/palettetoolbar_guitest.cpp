// The palette editor's tool bar in the started program: its buttons run the
// palette commands, the Save As dialog starts where the Load dialog does, and
// its pictures are those of the program's image collection.
#include "tests/ui/palette/paletteformfixtures.h"

#include "app/prompter.h"
#include "ui/main/embeddedimages.h"
#include "ui/main/mainform.h"

#include <QAction>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QToolBar>
#include <QToolButton>

namespace {

using palettetest::StartedProgram;

// Clicks the real tool bar buttons of the palette editor and checks the palettes, dialogs and
// pictures that result. SetUp shows the editor through the main window's action and waits until it
// is exposed, since the mouse clicks need a visible button. The tests overwrite palettePath and
// stackPath to steer where dialogs start, so both are kept and put back in TearDown. File dialogs
// are answered by a Prompter::Script that must exist before the click; with nothing queued, a
// dialog is cancelled.
class PaletteToolBar : public StartedProgram
{
protected:
    void SetUp() override
    {
        app = application();
        editor = app->paletteForm;
        ASSERT_NE(editor, nullptr);
        app->mainForm->windowPalette_EditorAction->setChecked(true);
        ASSERT_TRUE(testsupport::waitExposed(editor));
        keptPalettePath = app->palettePath;
        keptStackPath = app->stackPath;
    }
    void TearDown() override
    {
        app->palettePath = keptPalettePath;
        app->stackPath = keptStackPath;
        StartedProgram::TearDown();
    }
    void click(QAction* action)
    {
        // widgetForAction() gives null for an action that is not in this tool bar, so a removed
        // button fails here by name instead of crashing the click.
        QWidget* button = editor->toolBar->widgetForAction(action);
        ASSERT_NE(button, nullptr) << action->objectName().toStdString() << " is not in the tool bar";
        QTest::mouseClick(button, Qt::LeftButton);
    }

    GelkApplication* app = nullptr;
    PaletteForm* editor = nullptr;
    QString keptPalettePath, keptStackPath;
};

bool samePicture(const QPixmap& shown, const QString& name)
{
    // QImage equality also depends on the pixel format, so both sides are brought to ARGB32. The
    // null check matters because two null images compare equal: a missing picture would otherwise
    // match an empty icon.
    const QImage wanted = findEmbeddedImage(name).convertToFormat(QImage::Format_ARGB32);
    return !wanted.isNull() && shown.toImage().convertToFormat(QImage::Format_ARGB32) == wanted;
}

} // namespace

TEST_F(PaletteToolBar, PaletteAndSaveAsButtonsRunTheirCommands)
{
    Prompter::Script script;
    // Also the index of the new palette, as it is appended: with 3 palettes before, the new one is
    // palette(3) and the count 4.
    const int before = app->paletteCount();
    click(editor->fileNewAction);
    ASSERT_EQ(app->paletteCount(), before + 1);
    Palette* made = app->palette(before);
    // Copied now because saving renames the palette to "ramp.map", while the dialog must have
    // proposed the old name.
    const QString name = made->name();
    EXPECT_TRUE(name.startsWith("untitled")) << name.toStdString();
    EXPECT_EQ(editor->currentPalette, made);
    EXPECT_EQ(editor->cboPalettes->currentIndex(), before);

    QTemporaryDir dir;
    app->palettePath = dir.path();
    script.queue(Prompter::Answer::file(dir.filePath("ramp")));
    click(editor->fileSaveAsAction);
    // The script was in place before the first click, so a single request also shows that the New
    // button asked nothing.
    ASSERT_EQ(script.asked().size(), 1);
    EXPECT_EQ(script.asked()[0].kind, Prompter::SaveFile);
    EXPECT_EQ(script.asked()[0].directory, dir.filePath(name));
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("ramp.map")));
    EXPECT_EQ(made->name(), "ramp.map");
    EXPECT_FALSE(made->modified);
}

// Without a remembered folder both dialogs start in the stacks' folder, or,
// without one, in the current directory; never at the root.
TEST_F(PaletteToolBar, SaveAsStartsWhereLoadStarts)
{
    Prompter::Script script;
    click(editor->fileNewAction);
    ASSERT_NE(editor->currentPalette, nullptr);
    const QString name = editor->currentPalette->name();
    QTemporaryDir stacks;
    struct Case
    {
        QString stackPath;
        QString folder;
    };
    // The second row has no stack folder either, which leaves the current directory as the
    // expected start.
    const Case cases[] = {{stacks.path(), stacks.path()}, {QString(), QDir::currentPath()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.folder.toStdString());
        app->stackPath = c.stackPath;

        app->palettePath.clear();
        script.clear();
        editor->loadPalette(); // cancelled
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked()[0].directory, c.folder);

        // Cleared again so that a folder remembered by the load dialog could not stand in for the
        // fallback being tested.
        app->palettePath.clear();
        script.clear();
        click(editor->fileSaveAsAction); // cancelled
        ASSERT_EQ(script.asked().size(), 1);
        // Save As proposes a file inside the folder, whereas the load dialog above gets the folder
        // alone.
        EXPECT_EQ(script.asked()[0].directory, QDir(c.folder).filePath(name));
    }
}

TEST_F(PaletteToolBar, PicturesComeFromTheImageCollection)
{
    // QIcon shrinks a picture to fit the requested size but does not enlarge it, so the exact
    // comparison holds for pictures of at most 22 by 22.
    EXPECT_TRUE(samePicture(editor->btnUndo->icon().pixmap(22, 22), "designer_undo.png"));
    EXPECT_TRUE(samePicture(editor->btnRedo->icon().pixmap(22, 22), "designer_redo.png"));
    EXPECT_TRUE(samePicture(editor->fileOpenAction->icon().pixmap(22, 22), "fileopen"));
    EXPECT_TRUE(samePicture(editor->fileSaveAction->icon().pixmap(22, 22), "filesave"));
    // The label returns a pointer, null when it has no picture, so it is checked before being
    // dereferenced.
    ASSERT_NE(editor->lblColor->pixmap(), nullptr);
    EXPECT_TRUE(samePicture(*editor->lblColor->pixmap(), "color.png"));
}
