// The settings file: keys matched without case and with or without their
// leading "/", values read back with their defaults, favourite palettes,
// and damaged or missing entries.
#include "app/gelkapp.h"
#include "app/settingsstore.h"
#include "render/palette/palette.h"
#include "render/palette/palettefile.h"

#include <QColor>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

class SettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
        app = application();
        app->clearPalettes();
    }
    void TearDown() override { app->clearPalettes(); }

    QString confPath() const { return dir.filePath(QStringLiteral("Gelk2/Gelk2.conf")); }
    void writeConf(const QByteArray& text)
    {
        QDir().mkpath(dir.filePath(QStringLiteral("Gelk2")));
        QFile f(confPath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }
    QString writeMap(const QString& folder, const QString& name, const QColor& colour)
    {
        Palette palette(colour, 8);
        const QString path = folder + QLatin1Char('/') + name;
        PaletteFile file(path);
        EXPECT_TRUE(file.save(palette)) << file.errorString().toStdString();
        return path;
    }

    QTemporaryDir dir;
    GelkApplication* app = nullptr;
};

} // namespace

TEST_F(SettingsTest, KeysMatchWithoutCaseOrLeadingSlashAndKeepTheirSpelling)
{
    writeConf("[Paths]\nUsePBuffers=No\nflashrate=120\n");
    SettingsStore store;
    EXPECT_EQ(store.fileName(), confPath());
    store.beginGroup(QStringLiteral("/Paths"));
    EXPECT_TRUE(store.contains(QStringLiteral("/usePBuffers")));
    EXPECT_EQ(store.textValue(QStringLiteral("/usePBuffers")), QStringLiteral("No"));
    EXPECT_EQ(store.intValue(QStringLiteral("/FlashRate"), 300), 120);
    store.setValue(QStringLiteral("/FlashRate"), 90);
    store.setValue(QStringLiteral("/StackPath"), QStringLiteral("/data"));
    store.endGroup();
    ASSERT_TRUE(store.sync());

    QFile f(confPath());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray text = f.readAll();
    EXPECT_TRUE(text.contains("flashrate=90")) << text.constData();
    EXPECT_FALSE(text.contains("FlashRate")) << text.constData();
    EXPECT_TRUE(text.contains("StackPath=/data")) << text.constData();
}

TEST_F(SettingsTest, EmptyStoreGivesTheDefaults)
{
    app->readSettings();
    EXPECT_TRUE(app->stackPath.isEmpty());
    EXPECT_TRUE(app->palettePath.isEmpty());
    EXPECT_TRUE(app->watermarkText.isEmpty());
    EXPECT_EQ(app->paletteGeneration, 1);
    EXPECT_EQ(app->defaultBlending, 0);
    EXPECT_EQ(app->defaultEncode, 0);
    EXPECT_EQ(app->default4DEncode, 0);
    EXPECT_EQ(app->flashRate, 300);
    EXPECT_EQ(app->usePbuffers, 1);
    EXPECT_EQ(app->caps.texDimLimit2D, 1024);
    EXPECT_EQ(app->caps.texDimLimit3D, 512);
    EXPECT_EQ(app->paletteCount(), 0);
}

TEST_F(SettingsTest, StoredValuesAndDamagedNumbers)
{
    writeConf("[Paths]\nStackPath=/stacks\nDefaultPaletteGeneration=Grayscale\nDefaultBlending=Max Intensity\n"
              "DefaultEncode=3D Texmaps\nFlashRate=fast\nusePBuffers=No\n2DTexDimLimit=-5\n3DTexDimLimit=256\n");
    app->readSettings();
    EXPECT_EQ(app->stackPath, QStringLiteral("/stacks"));
    EXPECT_EQ(app->paletteGeneration, 0);
    EXPECT_EQ(app->defaultBlending, 1);
    EXPECT_EQ(app->defaultEncode, 1);
    EXPECT_EQ(app->default4DEncode, 0); // missing: two-dimensional
    EXPECT_EQ(app->flashRate, 300);     // text where a number belongs
    EXPECT_EQ(app->usePbuffers, 0);
    EXPECT_EQ(app->caps.texDimLimit2D, 1024); // below one texel
    EXPECT_EQ(app->caps.texDimLimit3D, 256);
}

TEST_F(SettingsTest, FavouritePalettesLoadInReverseCaseInsensitiveOrderSkippingDamagedFiles)
{
    QTemporaryDir favourites;
    ASSERT_TRUE(favourites.isValid());
    writeMap(favourites.path(), QStringLiteral("b.map"), Qt::green);
    writeMap(favourites.path(), QStringLiteral("A.map"), Qt::red);
    QFile text(favourites.filePath(QStringLiteral("c.txt")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a palette");
    text.close();
    QFile damaged(favourites.filePath(QStringLiteral("d.map")));
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("\x01\x02garbage");
    damaged.close();

    writeConf("[Paths]\nFavoritePalettesPath=" + favourites.path().toUtf8() + "/\n");
    app->readSettings();
    ASSERT_EQ(app->paletteCount(), 2);
    // Walked from the last sorted name: b.map first, then A.map.
    EXPECT_TRUE(app->palette(0)->name().startsWith(QLatin1String("b"))) << app->palette(0)->name().toStdString();
    EXPECT_TRUE(app->palette(1)->name().startsWith(QLatin1String("A"))) << app->palette(1)->name().toStdString();
}

TEST_F(SettingsTest, VanishedFavouritesFolderLoadsNothing)
{
    writeConf("[Paths]\nFavoritePalettesPath=/no/such/folder/\n");
    app->readSettings();
    EXPECT_EQ(app->paletteCount(), 0);
}

TEST_F(SettingsTest, UnwritableFileIsReported)
{
    // The folder's name is taken by a file: no user can write the settings.
    QFile blocker(dir.filePath(QStringLiteral("Gelk2")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    SettingsStore store;
    store.setValue(QStringLiteral("x"), 1);
    EXPECT_FALSE(store.sync());
    EXPECT_TRUE(store.errorString().contains(confPath())) << store.errorString().toStdString();
}
