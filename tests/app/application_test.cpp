// What the rendering code uses of the application object: the stack list
// and current index, the palette names, and the texture limits.
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "tests/support/applists.h"

#include <gtest/gtest.h>

using Application = testsupport::AppListsTest;

TEST_F(Application, CurrentIndexFollowsTheStackList)
{
    GelkApplication* app = application();
    ASSERT_NE(app, nullptr);
    int changes = 0;
    QObject receiver; // ends the connection with the test, also after a failed assertion
    QObject::connect(app, &GelkApplication::currentArrayChanged, &receiver, [&] { ++changes; });
    EXPECT_TRUE(app->setCurrentIndex(-1));
    EXPECT_FALSE(app->setCurrentIndex(0)); // no stacks: index -1, still announced
    EXPECT_EQ(app->currentIndex(), -1);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(app->currentArray(), nullptr);

    lists.addArray(std::make_unique<VoxelArray>(false));
    VoxelArray* b = lists.addArray(std::make_unique<VoxelArray>(false));
    EXPECT_TRUE(app->setCurrentIndex(1));
    EXPECT_EQ(app->currentArray(), b);
    EXPECT_FALSE(app->setCurrentIndex(2));
    EXPECT_FALSE(app->setCurrentIndex(-1));
    EXPECT_EQ(app->currentIndex(), 1);
    EXPECT_EQ(changes, 3);
    lists.clear();
    EXPECT_EQ(app->currentArray(), nullptr);
    app->setCurrentIndex(-1);
}

TEST_F(Application, PaletteNamesCarryTheirIndex)
{
    GelkApplication* app = application();
    const Palette* grey = lists.addPalette(std::make_unique<Palette>(QString(), 8));
    lists.addPalette(std::make_unique<Palette>(QString("Red"), 8));
    EXPECT_EQ(app->paletteNames(), (QStringList{"0 - " + grey->name(), "1 - Red"}));
    lists.clear();
    EXPECT_TRUE(app->paletteNames().isEmpty());
}

TEST_F(Application, TextureLimitsAndTick)
{
    GelkApplication* app = application();
    EXPECT_EQ(app->textureLimit2D(), 1024);
    EXPECT_EQ(app->textureLimit3D(), 512);
    EXPECT_GT(app->secondsPerTick, 0.0);
    EXPECT_LT(app->secondsPerTick, 1e-3);
}
