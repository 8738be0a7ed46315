// The video-card report's sentences for the drivers users have.
#include "ui/main/capabilityreport.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Builds the driver's abilities as flags and checks the text that CapabilityReport::text makes of
// them. The full report is compared as one string, the others piece by piece after splitting at
// line breaks. A negative palette or pbuffer answer has a break inside it, so the index of later
// sentences depends on the earlier flags.
CapabilityReport::Flags flags(bool paletted, bool fragment, bool pbuffer, bool texture3D, bool deep)
{
    CapabilityReport::Flags f;
    f.palettedTexture = paletted;
    f.fragmentProgram = fragment;
    f.pbuffer = pbuffer;
    f.texture3D = texture3D;
    f.highBitDepth = deep;
    return f;
}

} // namespace

TEST(CapabilityReport, EveryFeatureGivesFivePositiveLines)
{
    // An exact comparison, so spacing, order and the final line break count too.
    EXPECT_EQ(CapabilityReport::text(flags(true, true, true, true, true)),
              QStringLiteral("Your video card supports real time palette editing.\n"
                             "Your video card supports pbuffers allowing arbitrary size images to be saved.\n"
                             "Your video card supports 3D texture maps allowing stacks to consume less memory, but "
                             "render at reduced speed.\n"
                             "12 and 16bit images are supported on this video card.\n"
                             "Real time depth based intensity correction is available.\n"));
}

TEST(CapabilityReport, NothingGivesTheNegativeLinesWithTheirInnerBreaks)
{
    const QStringList lines = CapabilityReport::text(flags(false, false, false, false, false)).split('\n');
    // Five answers, two inner breaks and the empty piece after the last break make 8. ASSERT stops
    // here, before a shorter list is indexed out of range.
    ASSERT_EQ(lines.size(), 8); // two two-sentence lines, then a final empty piece
    EXPECT_EQ(lines[0], QStringLiteral("Your video card does not support real time palette editing."));
    EXPECT_EQ(lines[1], QStringLiteral("Gelk will not work for you"));
    EXPECT_EQ(lines[3], QStringLiteral("Do not overlap the main window while saving!"));
    EXPECT_EQ(lines[4], QStringLiteral("Your video card does not support 3D texture maps."));
    // The two sentences here are parted by two spaces, not a break, so they stay one piece.
    EXPECT_EQ(lines[5], QStringLiteral("12 and 16bit images are not supported on this video card.  We recommend a "
                                       "GeForceFX or Radeon 9700+."));
    EXPECT_EQ(lines[6],
              QStringLiteral("Features needed for real time depth based intensity correct are not available."));
}

TEST(CapabilityReport, MixedDrivers)
{
    // Fragment programs without paletted textures still edit palettes.
    const QStringList fragmentOnly = CapabilityReport::text(flags(false, true, false, false, false)).split('\n');
    EXPECT_EQ(fragmentOnly[0], QStringLiteral("Your video card supports real time palette editing."));
    // ... but without 3-D textures the third and fifth lines are negative.
    EXPECT_EQ(fragmentOnly[3], QStringLiteral("Your video card does not support 3D texture maps."));
    // The fifth answer sits at index 5, not 4, because the negative pbuffer answer takes two
    // pieces.
    EXPECT_TRUE(fragmentOnly[5].startsWith(QStringLiteral("Features needed")));
    // Only the deep-image flag set gives the positive fourth line.
    const QStringList deep = CapabilityReport::text(flags(true, false, true, false, true)).split('\n');
    // Palette and pbuffer answers are positive here and take one piece each, so the fourth answer
    // is at index 3.
    EXPECT_EQ(deep[3], QStringLiteral("12 and 16bit images are supported on this video card."));
}
