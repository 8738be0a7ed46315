// "Dim dataset" in the started program: deep stacks whose samples use only
// part of their storage range are stretched over the palette by the view's
// fragment program, and drawn at the storage range again when the box is
// cleared.
#include "tests/ui/palette/paletteformfixtures.h"

#include "app/prompter.h"
#include "render/view/fragmentprogram.h"
#include "tests/support/waituntil.h"
#include "ui/main/mainform.h"

#include <QAction>
#include <QCheckBox>
#include <QTest>

namespace {

using palettetest::MessageCapture;
using palettetest::StartedProgram;

// The brightest colour component of the grabbed view.
int brightest(const QImage& image)
{
    int top = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            top = std::max({top, qRed(p), qGreen(p), qBlue(p)});
        }
    return top;
}

// The brightest colour component the palette gives to any value of 0..max
// when the samples are stretched by 2^shift out of 16 bits: the view blends
// slices of these colours, so no pixel is brighter.
int brightestColour(const Palette& palette, int max, int shift)
{
    const double entries = palette.size();
    int top = 0;
    for (int v = 0; v <= max; ++v) {
        const double t = std::min(1.0, v / 65535.0 * double(1 << shift));
        const size_t entry = std::min(size_t(t * entries), size_t(palette.size() - 1));
        top = std::max({top, int(palette.red[entry]), int(palette.green[entry]), int(palette.blue[entry])});
    }
    return std::min(top, 255);
}

VoxelArray* openFromCommandLine(const QString& path)
{
    GelkApplication* app = application();
    Prompter::Script quiet;
    app->setCommandLineArguments({"gelk2", path});
    app->openCommandLineFiles();
    testsupport::waitUntil([app] { return app->arrayCount() != 0; });
    return app->arrayCount() == 1 ? app->currentArray() : nullptr;
}

class DimDataset : public StartedProgram
{
};

} // namespace

TEST_F(DimDataset, StretchesDeepSamplesOverThePaletteInTheView)
{
    struct Case
    {
        const char* sample;
        int realBits;
    };
    // A 16-bit stack of values 97 to 169, and one whose 16 bits hold 13.
    const Case cases[] = {{"tiff/lightsheet_ij_16bit.tif", 8}, {"dv/toxo.dv", 13}};
    int ran = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sample);
        if (!QFileInfo::exists(testpaths::sample(c.sample)))
            continue;
        ++ran;
        GelkApplication* app = application();
        FragmentProgram* program = app->fragmentProgram;
        ASSERT_NE(program, nullptr);
        PaletteForm* editor = app->paletteForm;
        ASSERT_NE(editor, nullptr);

        MessageCapture log;
        VoxelArray* stack = openFromCommandLine(testpaths::sample(c.sample));
        ASSERT_NE(stack, nullptr) << "the stack did not load";
        ASSERT_EQ(stack->bitDepth(), 16);
        ASSERT_EQ(stack->realBitDepth(), c.realBits);
        const int max = stack->attributes->maxValue;
        // Every channel's palette bounds what the blended slices can show.
        const auto bound = [&](int shift) {
            int top = 0;
            for (const Channel& channel : stack->channels)
                top = std::max(top, brightestColour(*app->palette(channel.palette), max, shift));
            return top + 2;
        };

        // Loading ticks the box: the program stretches by 2^(16 - real bits).
        EXPECT_TRUE(editor->chkDimwit->isChecked());
        EXPECT_TRUE(program->smartBitDepth());
        const QImage ticked = testsupport::grabView();
        const QString stretched = QStringLiteral("Compile shader for %1 bit data").arg(c.realBits);
        EXPECT_TRUE(log.contains(stretched)) << log.lines().join('\n').toStdString();
        const int tickedTop = brightest(ticked);
        EXPECT_GT(tickedTop, 40);
        EXPECT_LE(tickedTop, bound(16 - c.realBits));

        // Cleared: the samples sit at the bottom of 16 bits, the view darkens.
        app->mainForm->windowPalette_EditorAction->setChecked(true);
        ASSERT_TRUE(testsupport::waitExposed(editor));
        QTest::mouseClick(editor->chkDimwit, Qt::LeftButton, {}, QPoint(4, editor->chkDimwit->height() / 2));
        EXPECT_FALSE(editor->chkDimwit->isChecked());
        EXPECT_FALSE(program->smartBitDepth());
        const QImage cleared = testsupport::grabView();
        EXPECT_TRUE(log.contains(QStringLiteral("Compile shader for 16 bit data")));
        const int clearedTop = brightest(cleared);
        EXPECT_LE(clearedTop, bound(0));
        EXPECT_GT(tickedTop, clearedTop + 30);

        // Ticked again by hand: as bright as after the load.
        QTest::mouseClick(editor->chkDimwit, Qt::LeftButton, {}, QPoint(4, editor->chkDimwit->height() / 2));
        EXPECT_TRUE(program->smartBitDepth());
        EXPECT_EQ(brightest(testsupport::grabView()), tickedTop);
        TearDown();
    }
    if (ran == 0)
        GTEST_SKIP() << "no deep sample present under " << qPrintable(testpaths::samplesDir());
}
