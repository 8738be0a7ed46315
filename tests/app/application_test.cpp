// What the rendering code uses of the application object: the stack list
// and current index, the palette names, and the texture limits.
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"

#include <gtest/gtest.h>

TEST(Application, CurrentIndexFollowsTheStackList)
{
    GelkApplication* app = application();
    ASSERT_NE(app, nullptr);
    int changes = 0;
    const auto connection = QObject::connect(app, &GelkApplication::currentArrayChanged, [&] { ++changes; });
    EXPECT_TRUE(app->setCurrentIndex(-1));
    EXPECT_FALSE(app->setCurrentIndex(0)); // no stacks: index -1, still announced
    EXPECT_EQ(app->currentIndex(), -1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(app->currentArray(), nullptr);

    VoxelArray a(false), b(false);
    app->arrays = {&a, &b};
    EXPECT_TRUE(app->setCurrentIndex(1));
    EXPECT_EQ(app->currentArray(), &b);
    EXPECT_FALSE(app->setCurrentIndex(2));
    EXPECT_FALSE(app->setCurrentIndex(-1));
    EXPECT_EQ(app->currentIndex(), 1);
    EXPECT_EQ(changes, 3);
    app->arrays.clear();
    EXPECT_EQ(app->currentArray(), nullptr);
    app->setCurrentIndex(-1);
    QObject::disconnect(connection);
}

TEST(Application, PaletteNamesCarryTheirIndex)
{
    GelkApplication* app = application();
    Palette grey(QString(), 8), red(QString("Red"), 8);
    app->palettes = {&grey, &red};
    EXPECT_EQ(app->paletteNames(), (QStringList{"0 - " + grey.name(), "1 - Red"}));
    app->palettes.clear();
    EXPECT_TRUE(app->paletteNames().isEmpty());
}

TEST(Application, TextureLimitsAndTick)
{
    GelkApplication* app = application();
    EXPECT_EQ(app->textureLimit2D(), 1024);
    EXPECT_EQ(app->textureLimit3D(), 512);
    EXPECT_GT(app->secondsPerTick, 0.0);
    EXPECT_LT(app->secondsPerTick, 1e-3);
}
