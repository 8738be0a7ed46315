// Palettes coming and going in the started program: the favourite palettes
// folder fills the editor's list at start-up, and closing a palette whose
// edits are in no file asks first, as the program's end does.
#include "tests/ui/palette/paletteformfixtures.h"

#include "app/prompter.h"
#include "render/palette/palettefile.h"

#include <QComboBox>
#include <QSettings>
#include <QStandardPaths>

namespace {

using palettetest::StartedProgram;

// Drives the started program's palette editor through loading a favourites folder and closing
// palettes with and without unsaved edits. SetUp empties the program's palette list, so the counts
// and indices in each test start from zero, and keeps palettePath for TearDown to put back. The
// closing tests share editedAndKept(), which places the unsaved palette at index 0 and the saved
// one at index 1. The editor closes whichever palette is selected, and a Prompter::Script made
// before the close supplies the answers and records what was asked.
class PalettesComingAndGoing : public StartedProgram
{
protected:
    void SetUp() override
    {
        app = application();
        editor = app->paletteForm;
        ASSERT_NE(editor, nullptr);
        app->clearPalettes();
        keptPalettePath = app->palettePath;
    }
    void TearDown() override
    {
        // The closing test points palettePath at a temporary folder that is deleted with its loop
        // pass, so the old value has to return before the base class finishes.
        app->palettePath = keptPalettePath;
        StartedProgram::TearDown();
    }
    // A palette file of one colour in the folder.
    static void writeMap(const QString& folder, const QString& name, const QColor& colour)
    {
        // A failed ASSERT here returns from this helper only; the calling test runs on and fails
        // again where it needs the file.
        const Palette palette(colour, 8);
        PaletteFile file(QDir(folder).filePath(name));
        ASSERT_TRUE(file.save(palette)) << file.errorString().toStdString();
    }
    // Palettes "edited" (modified, never saved) and "kept" (read from a
    // file, unchanged); the editor shows "edited".
    void editedAndKept(const QTemporaryDir& dir)
    {
        writeMap(dir.path(), QStringLiteral("kept.map"), Qt::blue);
        auto* edited = new Palette(QStringLiteral("edited"), 8);
        edited->modified = true;
        // The list takes ownership here, so the flag is set beforehand and the raw pointer is not
        // used again.
        app->appendPalette(std::unique_ptr<Palette>(edited));
        // Lives only until the helper returns, so it is gone before a test makes its own script.
        Prompter::Script quiet;
        editor->loadPalette(QStringList{dir.filePath(QStringLiteral("kept.map"))});
        ASSERT_EQ(app->paletteCount(), 2);
        ASSERT_TRUE(app->palette(1)->isSaved());
        // closePalette() takes no argument; the selection made here decides which palette it
        // closes.
        editor->changeSelectedPalette(0);
    }

    GelkApplication* app = nullptr;
    PaletteForm* editor = nullptr;
    QString keptPalettePath;
};

} // namespace

TEST_F(PalettesComingAndGoing, FavouritesFolderLoadsWithOrWithoutItsClosingSlash)
{
    QTemporaryDir settings, favourites;
    writeMap(favourites.path(), QStringLiteral("a.map"), Qt::red);
    writeMap(favourites.path(), QStringLiteral("b.map"), Qt::green);
    // The redirect holds for the whole process, but only for QSettings objects created afterwards,
    // so it comes before readSettings().
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    for (const QString& folder : {favourites.path() + QLatin1Char('/'), favourites.path()}) {
        SCOPED_TRACE(folder.toStdString());
        // Each pass must count its own two files alone, not those left by the pass before.
        app->clearPalettes();
        QDir().mkpath(settings.filePath(QStringLiteral("Gelk2")));
        QFile conf(settings.filePath(QStringLiteral("Gelk2/Gelk2.conf")));
        ASSERT_TRUE(conf.open(QIODevice::WriteOnly | QIODevice::Truncate));
        conf.write("[Paths]\nFavoritePalettesPath=" + folder.toUtf8() + "\n");
        // Closing flushes the text to disk; readSettings() could otherwise find an empty or
        // partial file.
        conf.close();

        app->readSettings();
        editor->populatePaletteBox();
        ASSERT_EQ(editor->cboPalettes->count(), 2);
        // The expected order is the reverse of the names: b.map takes index 0 and a.map index 1,
        // which is why palette(1) is compared with a.map below.
        EXPECT_EQ(editor->cboPalettes->itemText(0), "0 - b.map");
        EXPECT_EQ(editor->cboPalettes->itemText(1), "1 - a.map");
        PaletteFile a(favourites.filePath(QStringLiteral("a.map")));
        ASSERT_TRUE(a.load());
        const std::unique_ptr<Palette> read(a.makePalette());
        EXPECT_EQ(app->palette(1)->red, read->red);
        EXPECT_EQ(app->palette(1)->green, read->green);
        // Comparing as QDir ignores a closing slash, so one expectation serves both spellings of
        // the folder.
        EXPECT_EQ(QDir(app->palette(1)->directory), QDir(favourites.path()));
    }
    // Later settings must not be looked up in the temporary folder, which is deleted when the test
    // ends.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation));
}

TEST_F(PalettesComingAndGoing, ClosingUnsavedEditsAsksWhetherToSaveThem)
{
    struct Case
    {
        const char* what;
        int button; // "Yes", "No", "Cancel"
        // When false, no file answer is queued and the Save As dialog counts as cancelled.
        bool saveAsGivesName;
        bool closed;
        bool written;
    };
    // The last two rows both press Yes and differ only in the Save As answer: with a name the
    // palette is written and one remains; without one nothing is written and both stay.
    const Case cases[] = {
        {"Cancel keeps the palette", 2, false, false, false},
        {"No closes without saving", 1, false, true, false},
        {"Yes saves, then closes", 0, true, true, true},
        {"Yes, then a cancelled Save As, keeps the palette", 0, false, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The Cancel case leaves two palettes, so without this the next case would reach four and
        // fail the count of 2 in editedAndKept().
        app->clearPalettes();
        QTemporaryDir dir;
        editedAndKept(dir);
        app->palettePath = dir.path();
        Prompter::Script script;
        script.queue(Prompter::Answer::choose(c.button));
        // Answers are used in the order queued, so the file name follows the button. It has no
        // extension, while the check below looks for edited.map: saving has to add it.
        if (c.saveAsGivesName)
            script.queue(Prompter::Answer::file(dir.filePath(QStringLiteral("edited"))));

        editor->closePalette();
        // At least one, not exactly one, because the Yes cases also open Save As. The assertion
        // also guards the index below.
        ASSERT_GE(script.asked().size(), 1);
        const Prompter::Request& asked = script.asked()[0];
        EXPECT_EQ(asked.caption, "Unsaved Palettes");
        EXPECT_EQ(asked.text, "Do you want to save the changes to edited?");
        EXPECT_EQ(asked.buttons, QStringList({"Yes", "No", "Cancel"}));
        EXPECT_EQ(app->paletteCount(), c.closed ? 1 : 2);
        // Closing index 0 moves "kept.map" down into its place, so the name shows which of the two
        // went.
        EXPECT_EQ(app->palette(0)->name(), c.closed ? "kept.map" : "edited");
        EXPECT_EQ(QFileInfo::exists(dir.filePath(QStringLiteral("edited.map"))), c.written);
    }
}

TEST_F(PalettesComingAndGoing, ClosingAPaletteThatIsInItsFileAsksNothing)
{
    QTemporaryDir dir;
    editedAndKept(dir);
    editor->changeSelectedPalette(1);
    Prompter::Script script;
    editor->closePalette();
    EXPECT_TRUE(script.asked().isEmpty()) << script.captions().join(", ").toStdString();
    ASSERT_EQ(app->paletteCount(), 1);
    // The unsaved palette is still in the list, yet nothing was asked: the question concerns only
    // the palette being closed.
    EXPECT_EQ(app->palette(0)->name(), "edited");
}
