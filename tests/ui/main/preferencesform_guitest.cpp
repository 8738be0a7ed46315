// The preferences dialog in the started program: showing fills it from the
// application and the store, OK writes the "/Paths" keys that the settings
// reader reads back, Cancel writes nothing, and stored limits that are not
// offered select the nearest offered one.
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "tests/support/startedapp.h"
#include "ui/filechooser.h"
#include "ui/main/preferencesform.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Drives the preferences dialog of a started program and compares three places: the controls, the
// application's values and the settings store. The fixture points the user settings at an empty
// temporary folder, fixes the texture capabilities and remembers the application's values, since
// the application outlives a single test. A test then sets values, shows the dialog, edits and
// leaves it by OK, Cancel or Escape, and looks at the application and the store afterwards.
// Showing must come after setting the values, because that is when the controls are filled.
const auto* environment = ::testing::AddGlobalTestEnvironment(new testsupport::StartedApp);

class PreferencesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(settingsDir.isValid());
        // QSettings applies a new path only to objects made afterwards, so this comes before
        // anything in the test reads or writes settings. Each test has its own fixture object and
        // so its own empty store.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settingsDir.path());
        app = application();
        saved = Values::of(app);
        savedCaps = app->caps;
        // Fixed capabilities make the offered lists the same on any graphics hardware: 4096 gives
        // the 2D sizes 64 to 4096, and 512 gives the 3D sizes 64 to 512. The two limits start on
        // offered values, 1024 and 512.
        app->caps.max1DTextureSize = 4096;
        app->caps.max2DTextureSize = 4096;
        app->caps.max3DTextureSize = 512;
        app->caps.texDimLimit2D = 1024;
        app->caps.texDimLimit3D = 512;
        app->createPreferencesForm(false);
        form = app->preferencesForm;
        ASSERT_NE(form, nullptr);
    }
    void TearDown() override
    {
        if (form)
            form->hide();
        saved.restore(app);
        app->caps = savedCaps;
        // The blend equation belongs to the view and is not part of Values, so it is put back
        // separately, to a fixed number and not to a remembered one.
        if (app->currentView)
            app->currentView->blendEquation = 0x8006;
    }

    // The application values the dialog edits.
    struct Values
    {
        QString watermark;
        int generation, blending, encode, encode4D, flash, pbuffers;
        static Values of(GelkApplication* a)
        {
            return {a->watermarkText, a->paletteGeneration, a->defaultBlending, a->defaultEncode,
                    a->default4DEncode, a->flashRate,        a->usePbuffers};
        }
        void restore(GelkApplication* a) const
        {
            a->watermarkText = watermark;
            a->paletteGeneration = generation;
            a->defaultBlending = blending;
            a->defaultEncode = encode;
            a->default4DEncode = encode4D;
            a->flashRate = flash;
            a->usePbuffers = pbuffers;
        }
    };

    // A failed wait is recorded as a failure but returns only from this helper; the calling test
    // goes on.
    void show()
    {
        app->createPreferencesForm(true);
        ASSERT_TRUE(testsupport::waitUntil([this] { return form->isVisible(); }));
    }
    QStringList items(QComboBox* box)
    {
        QStringList list;
        for (int i = 0; i < box->count(); ++i)
            list << box->itemText(i);
        return list;
    }
    // A new QSettings object sees what others in the same process have written. A missing key
    // gives an invalid QVariant, which tells a removed key from an empty text.
    QVariant stored(const QString& key)
    {
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Gelk2", "Gelk2");
        return file.value("Paths/" + key);
    }

    QTemporaryDir settingsDir;
    GelkApplication* app = nullptr;
    PreferencesForm* form = nullptr;
    Values saved{};
    RenderCapabilities savedCaps;
};

} // namespace

TEST_F(PreferencesTest, ShowingFillsTheControlsFromTheApplication)
{
    app->watermarkText = "lab 3";
    app->paletteGeneration = 0;
    app->defaultBlending = 1;
    app->defaultEncode = 1;
    app->default4DEncode = 0;
    app->flashRate = 250;
    app->usePbuffers = 0;
    show();
    EXPECT_EQ(form->windowTitle(), "Preferences");
    EXPECT_EQ(form->objectName(), "Preferences");
    EXPECT_EQ(form->watermarkText->text(), "lab 3");
    EXPECT_EQ(form->cboPaletteGen->currentText(), "Grayscale");
    EXPECT_EQ(form->cboBlending->currentText(), "Max Intensity");
    EXPECT_EQ(form->cboEncode->currentText(), "3D Texmaps");
    EXPECT_EQ(form->cbo4DEncode->currentText(), "2D Texmaps");
    EXPECT_EQ(form->spnFlashRate->value(), 250);
    EXPECT_EQ(form->spnFlashRate->suffix(), " ms");
    EXPECT_EQ(form->cboUsePBuffers->currentText(), "No");
    EXPECT_EQ(form->txtMax1D->text(), "Max Palette Size: 4096");
    EXPECT_EQ(form->txtMax2D->text(), "Max 2D Texture Dimension: 4096");
    EXPECT_EQ(form->txtMax3D->text(), "Max 3D Texture Dimension: 512");
    EXPECT_EQ(items(form->cboMax2D), QStringList({"64", "128", "256", "512", "1024", "2048", "4096"}));
    EXPECT_EQ(form->cboMax2D->currentText(), "1024");
    EXPECT_EQ(items(form->cboMax3D), QStringList({"64", "128", "256", "512", "Disable blocking"}));
    EXPECT_EQ(form->cboMax3D->currentText(), "512");

    // Out-of-range flash rates show the nearer end; limits that are not
    // offered select the nearest offered value.
    form->hide();
    // 6000 is cut to 5000. 1000 is 24 away from 1024 but 488 from 512, and 40 lies below the
    // smallest size, so 64 is chosen.
    app->flashRate = 6000;
    app->caps.texDimLimit2D = 1000;
    app->caps.texDimLimit3D = 40;
    show();
    EXPECT_EQ(form->spnFlashRate->value(), 5000);
    EXPECT_EQ(form->cboMax2D->currentText(), "1024");
    EXPECT_EQ(form->cboMax3D->currentText(), "64");
    form->hide();
    app->flashRate = 0;
    // 50000 is past the largest 2D size and selects 4096. 100000 is the very limit that "Disable
    // blocking" stands for, so that entry is selected.
    app->caps.texDimLimit2D = 50000;
    app->caps.texDimLimit3D = 100000;
    show();
    EXPECT_EQ(form->spnFlashRate->value(), 1);
    EXPECT_EQ(form->cboMax2D->currentText(), "4096");
    EXPECT_EQ(form->cboMax3D->currentText(), "Disable blocking");
}

TEST_F(PreferencesTest, OkWritesThePathsKeysThatTheSettingsReaderReadsBack)
{
    QTemporaryDir favourites;
    show();
    form->favChooser->setFileName(favourites.path() + "/");
    form->watermarkText->clear();
    QTest::keyClicks(form->watermarkText, "Gelk lab");
    // Apart from the 4D encoding, these choices differ from what an empty store reads as, so a key
    // that was not written would show up when reading back.
    form->cboPaletteGen->setCurrentIndex(0);
    form->cboBlending->setCurrentIndex(1);
    form->cboEncode->setCurrentIndex(1);
    form->cbo4DEncode->setCurrentIndex(0);
    form->spnFlashRate->setValue(450);
    form->cboUsePBuffers->setCurrentIndex(0);
    form->cboMax2D->setCurrentText("2048");
    form->cboMax3D->setCurrentText("Disable blocking");
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());

    EXPECT_EQ(app->watermarkText, "Gelk lab");
    EXPECT_EQ(app->paletteGeneration, 0);
    EXPECT_EQ(app->defaultBlending, 1);
    EXPECT_EQ(app->defaultEncode, 1);
    EXPECT_EQ(app->default4DEncode, 0);
    EXPECT_EQ(app->flashRate, 450);
    EXPECT_EQ(app->usePbuffers, 0);
    EXPECT_EQ(app->textureLimit2D(), 2048);
    EXPECT_EQ(app->textureLimit3D(), 100000);

    EXPECT_EQ(stored("FavoritePalettesPath").toString(), favourites.path() + "/");
    EXPECT_EQ(stored("WatermarkText").toString(), "Gelk lab");
    // Choices are stored as the words shown in the box, not as indices, so changing an entry's
    // text changes what the store holds.
    EXPECT_EQ(stored("DefaultPaletteGeneration").toString(), "Grayscale");
    EXPECT_EQ(stored("DefaultBlending").toString(), "Max Intensity");
    EXPECT_EQ(stored("DefaultEncode").toString(), "3D Texmaps");
    EXPECT_EQ(stored("Default4DEncode").toString(), "2D Texmaps");
    EXPECT_EQ(stored("FlashRate").toInt(), 450);
    EXPECT_EQ(stored("usePBuffers").toString(), "No");
    EXPECT_EQ(stored("2DTexDimLimit").toInt(), 2048);
    EXPECT_EQ(stored("3DTexDimLimit").toInt(), 100000);

    // The settings reader gives every value back.
    Values{"", 1, 0, 0, 1, 300, 1}.restore(app);
    // With the line before, this moves all checked values away from the stored ones, such as flash
    // rate 300 against 450 and both limits to 7. A value the reader left alone would then fail
    // below.
    app->caps.texDimLimit2D = app->caps.texDimLimit3D = 7;
    app->readSettings();
    EXPECT_EQ(app->watermarkText, "Gelk lab");
    EXPECT_EQ(app->paletteGeneration, 0);
    EXPECT_EQ(app->defaultBlending, 1);
    EXPECT_EQ(app->defaultEncode, 1);
    EXPECT_EQ(app->default4DEncode, 0);
    EXPECT_EQ(app->flashRate, 450);
    EXPECT_EQ(app->usePbuffers, 0);
    EXPECT_EQ(app->textureLimit2D(), 2048);
    EXPECT_EQ(app->textureLimit3D(), 100000);

    // And the next showing shows them; an empty folder removes the key.
    show();
    EXPECT_EQ(form->cboMax3D->currentText(), "Disable blocking");
    EXPECT_EQ(form->favChooser->fileName(), favourites.path() + "/");
    form->favChooser->setFileName(QString());
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    EXPECT_FALSE(stored("FavoritePalettesPath").isValid());

    // A folder chosen with the "..." button (a folder dialog) comes without
    // its closing separator; it is stored with it, since the settings reader
    // puts file names right after the stored text.
    show();
    {
        // The script answers the folder dialog in place of a user and records the question, so it
        // has to live through the click. The block ends it before OK is pressed.
        Prompter::Script script;
        script.queue(Prompter::Answer::file(favourites.path()));
        QTest::mouseClick(form->favChooser->button(), Qt::LeftButton);
        ASSERT_EQ(script.asked().size(), 1);
        EXPECT_EQ(script.asked().at(0).kind, Prompter::Directory);
    }
    // The field still shows the folder as it was chosen, so the separator is added on OK. A path
    // that already ends in one, as stored earlier in this test, does not get a second.
    EXPECT_EQ(form->favChooser->fileName(), favourites.path());
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    EXPECT_EQ(stored("FavoritePalettesPath").toString(), favourites.path() + "/");
}

TEST_F(PreferencesTest, CancelAndEscapeWriteNothing)
{
    app->watermarkText = "kept";
    app->flashRate = 300;
    // The first round leaves by the Cancel button, the second by Escape.
    for (int way = 0; way < 2; ++way) {
        show();
        form->watermarkText->setText("edited");
        form->spnFlashRate->setValue(999);
        form->cboBlending->setCurrentIndex(1);
        form->cboMax2D->setCurrentIndex(0);
        if (way == 0)
            QTest::mouseClick(form->buttonCancel, Qt::LeftButton);
        else
            QTest::keyClick(form, Qt::Key_Escape);
        EXPECT_FALSE(form->isVisible()) << way;
        EXPECT_EQ(app->watermarkText, "kept");
        EXPECT_EQ(app->flashRate, 300);
        EXPECT_EQ(app->textureLimit2D(), 1024);
        QSettings file(QSettings::NativeFormat, QSettings::UserScope, "Gelk2", "Gelk2");
        // The whole store is checked, not just the "Paths" group; it began empty, so any key would
        // have come from the dialog.
        EXPECT_TRUE(file.allKeys().isEmpty()) << file.allKeys().join(",").toStdString();
    }
    // The next showing shows the values in force again.
    show();
    EXPECT_EQ(form->watermarkText->text(), "kept");
    EXPECT_EQ(form->spnFlashRate->value(), 300);
}

TEST_F(PreferencesTest, MissingKeysReadAsTheDefaults)
{
    // An empty store: the values a first run starts with, which the dialog
    // then shows and OK writes.
    Values{"x", 0, 1, 1, 1, 5, 0}.restore(app);
    // The values set just before are all different from the defaults, such as flash rate 5 against
    // 300, so the reader must assign each one even when its key is missing.
    app->readSettings();
    EXPECT_EQ(app->watermarkText, "");
    EXPECT_EQ(app->paletteGeneration, 1);
    EXPECT_EQ(app->defaultBlending, 0);
    EXPECT_EQ(app->defaultEncode, 0);
    EXPECT_EQ(app->default4DEncode, 0);
    EXPECT_EQ(app->flashRate, 300);
    EXPECT_EQ(app->usePbuffers, 1);
    show();
    EXPECT_EQ(form->cboEncode->currentText(), "2D Texmaps");
    EXPECT_EQ(form->cbo4DEncode->currentText(), "2D Texmaps");
    EXPECT_EQ(form->spnFlashRate->value(), 300);
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    // OK writes controls that were never touched too, so the defaults become stored keys.
    EXPECT_EQ(stored("Default4DEncode").toString(), "2D Texmaps");
    EXPECT_EQ(stored("usePBuffers").toString(), "Yes");
}

TEST_F(PreferencesTest, WithoutPowersOfTwoTheThreeDListOnlyDisablesBlocking)
{
    // 32 is below 64, the smallest size offered, so no size is left. The limit of 512 from the
    // fixture then falls to the one remaining entry, and OK turns it into 100000.
    app->caps.max3DTextureSize = 32;
    show();
    EXPECT_EQ(items(form->cboMax3D), QStringList({"Disable blocking"}));
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    EXPECT_EQ(app->textureLimit3D(), 100000);
    EXPECT_EQ(stored("3DTexDimLimit").toInt(), 100000);
}

TEST_F(PreferencesTest, OkWhileTheViewSpinsChangesTheWatermarkAndKeepsTheSpin)
{
    GelkWidget* view = app->currentView;
    ASSERT_NE(view, nullptr);
    testsupport::addUniformStack(32, 32, 4, 1, 180);
    // The spin is set before rendering starts, so the dialog is opened and accepted while the view
    // is turning.
    view->spin[1] = 3;
    view->startRendering();
    show();
    form->watermarkText->setText("while spinning");
    QTest::mouseClick(form->buttonOk, Qt::LeftButton);
    EXPECT_EQ(app->watermarkText, "while spinning");
    EXPECT_EQ(view->spin[1], 3);
    // Waiting, rather than looking once, also accepts a render thread that pauses briefly while OK
    // applies the values.
    EXPECT_TRUE(testsupport::waitUntil([view] { return view->renderThread->isRunning(); }));
    // Rendering stops before the stack it draws is closed.
    view->stopRendering();
    testsupport::closeAllStacks();
}
