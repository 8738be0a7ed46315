// The fragment-program render thread drawing real stacks in a real view:
// grabbed pixels compared with colours computed from the samples and the
// palettes, for 8-, 12- and 16-bit data, one to three channels, with and
// without depth correction, blended and as maximum intensity, in the four
// view and anaglyph modes, with boxes, axes and overlays.
#include "tests/render/view/viewtestsupport.h"
#include "render/scene/segmentationsurface.h"
#include "render/view/fragmentprogram.h"
#include "render/view/framedrawing.h"
#include "render/view/nvidiathread.h"
#include "tests/render/view/drawexpect.h"
#include "tests/support/testpaths.h"

#include <QOpenGLContext>
#include <GL/glext.h>
#include <functional>

using namespace viewtest;
using drawexpect::Rgba;

namespace {

// The program's side of the view, with a fragment program, a surface and a
// watermark text.
class DrawContext : public TestContext
{
public:
    // Created by the fixture's SetUp before the context is installed.
    std::unique_ptr<FragmentProgram> program;
    // Not owned by this class; the fixture's TearDown deletes it while a GL context is current.
    SegmentationSurface* surface = nullptr;
    QString watermark;

    ~DrawContext() override
    {
        // Palettes registered through addPalette are released here, so a test must not delete them
        // itself.
        for (Palette* p : palettes())
            delete p;
    }
    FragmentProgram* fragmentProgram() override { return program.get(); }
    SegmentationSurface* segmentationSurface() override { return surface; }
    QString watermarkText() const override { return watermark; }
};

// A stack whose sample of channel c at (x, y, z) is value(x, y, z, c).
ImageFile* makeStack(int X, int Y, int Z, int C, int bits, const std::function<int(int, int, int, int)>& value)
{
    // Widened before the first multiplication, so the product is not computed in int.
    const qint64 n = qint64(X) * Y * Z * C;
    unsigned char* buffer;
    quint16* words = nullptr;
    // Depths up to 8 bits use one byte per sample, 12 and 16 bits a 16-bit word. The pointer words
    // stays null for bytes and thereby tells the loop below which width to write.
    if (bits <= 8) {
        buffer = new unsigned char[size_t(n)];
    } else {
        words = new quint16[size_t(n)];
        buffer = reinterpret_cast<unsigned char*>(words);
    }
    for (int z = 0; z < Z; ++z)
        for (int y = 0; y < Y; ++y)
            for (int x = 0; x < X; ++x)
                for (int c = 0; c < C; ++c) {
                    // Channels vary fastest, then x, y and z. With 32 x 16 voxels and two
                    // channels, channel 1 of voxel (1, 0, 0) is sample 3 and slice 1 begins at
                    // sample 1024.
                    const qint64 i = ((qint64(z) * Y + y) * X + x) * C + c;
                    if (words)
                        words[i] = quint16(value(x, y, z, c));
                    else
                        buffer[i] = quint8(value(x, y, z, c));
                }
    auto* file = new ImageFile(buffer, X, Y, Z, C, bits);
    file->generateStatistics();
    return file;
}

// Blends one fragment over a pixel as GL_FUNC_ADD with SRC_ALPHA,
// ONE_MINUS_SRC_ALPHA does (alpha test: a fragment of alpha 0 is dropped).
void blend(Rgba& pixel, const Rgba& fragment)
{
    // Colours run from 0 to 255, the blend factor from 0 to 1. A fragment of alpha 90 gives a =
    // 0.353, so it adds about 35 % of its colour and leaves about 65 % of the pixel. Alpha is
    // blended by the same rule.
    const double a = fragment[3] / 255.0;
    if (a <= 0)
        return;
    for (int i = 0; i < 4; ++i)
        pixel[size_t(i)] = fragment[size_t(i)] * a + pixel[size_t(i)] * (1 - a);
}

// Follows GL_MAX, which ignores the blend factors: once its alpha is above 0 a fragment counts
// with its full colour, however transparent it is. Alpha takes part like the other components.
void maximum(Rgba& pixel, const Rgba& fragment)
{
    if (fragment[3] <= 0)
        return;
    for (int i = 0; i < 4; ++i)
        pixel[size_t(i)] = std::max(pixel[size_t(i)], fragment[size_t(i)]);
}

class NvidiaThreadTest : public ViewFixture<DrawContext>
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        ctx = std::make_unique<DrawContext>();
        {
            // The capabilities are replaced only for this block, while the FragmentProgram is
            // constructed.
            ScopedRenderCapabilities caps(capabilitiesFor(2));
            ctx->program = std::make_unique<FragmentProgram>();
        }
        // Installed last, so that a view cannot meet the context before it has its program.
        installViewContext(ctx.get());
    }

    void TearDown() override
    {
        // The order matters: the window goes first because its view uses the context, the surface
        // is deleted with the shared widget's GL context current, and the context is uninstalled
        // before it is destroyed so that no pointer to it is left behind.
        window.reset();
        gltest::sharedWidget()->makeCurrent();
        delete ctx->surface;
        installViewContext(nullptr);
        ctx.reset();
    }

    // The back buffer after a pass that drew without a grab (messages).
    QImage readBack()
    {
        settle();
        // A GL context can be current in only one thread at a time, so the pass must be over
        // before this thread takes it.
        view->makeCurrent();
        QImage image(view->width(), view->height(), QImage::Format_RGBA8888);
        glReadBuffer(GL_BACK);
        // Rows of four bytes per pixel need no padding at this alignment and match the QImage's
        // own rows.
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        glReadPixels(0, 0, image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
        view->doneCurrent();
        gltest::sharedWidget()->makeCurrent();
        // glReadPixels delivers the bottom row first, a QImage starts at the top, so the picture
        // is flipped.
        return image.mirrored();
    }

    // Palettes in the context, made as the loading thread makes them.
    int addPalette(Palette* palette)
    {
        // Held until the return, so the index worked out from the size belongs to the palette just
        // added.
        QMutexLocker lock(ctx->listMutex());
        ctx->palettes().push_back(palette);
        return int(ctx->palettes().size()) - 1;
    }

    // A new palette belongs to nobody until it is passed to addPalette. An alpha of 255 lets the
    // nearest slice decide the pixel, smaller values let deeper slices through, and 0 makes the
    // stack invisible.
    Palette* makePalette(int size, int alpha)
    {
        gltest::sharedWidget()->makeCurrent();
        ScopedRenderCapabilities caps(capabilitiesFor(2));
        return drawexpect::ramps(size, QStringLiteral("ramps"), alpha);
    }

    // Needs makeView() first, since it reaches into the view's render thread. The new stack
    // becomes the current one, and the program is marked dirty so that the next pass builds one
    // for its texture target and depth.
    VoxelArray* addStack(ImageFile* file, GLenum target)
    {
        VoxelArray* array = uploadStack({file}, target);
        EXPECT_NE(array, nullptr);
        ctx->arrays.push_back(array);
        ctx->index = int(ctx->arrays.size()) - 1;
        view->renderThread->programDirty = true;
        return array;
    }

    // The pixel of window position (x, y) as 0..255 RGBA.
    static Rgba pixel(const QImage& image, int x, int y)
    {
        // The alpha of the grabbed pixel is not used; 255 is put in its place.
        const QRgb p = image.pixel(x, y);
        return {double(qRed(p)), double(qGreen(p)), double(qBlue(p)), 255.0};
    }

};

bool anyPixel(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& test)
{
    // QRect's bottom() and right() are the last row and column inside the rectangle, hence the
    // inclusive comparisons.
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (test(image.pixel(x, y)))
                return true;
    return false;
}

bool lit(QRgb p)
{
    // The sum is tested rather than each component, so a single strong one is enough: pure blue at
    // 255 counts as lit.
    return qRed(p) + qGreen(p) + qBlue(p) > 150;
}

} // namespace

// ------------------------------------------------------------ passes

TEST_F(NvidiaThreadTest, NoStackMessageIsRedInModeTwoAndBlueInModeOne)
{
    // No stack is added, so the pass has only its message to draw. The mode decides the colour,
    // and each colour must be absent in the other mode.
    for (int mode : {2, 1}) {
        makeView(mode);
        view->startRendering();
        const QImage image = readBack();
        // Requires one component to be more than twice the other, so white or grey text would pass
        // neither test.
        auto reddish = [](QRgb p) { return qRed(p) > 150 && qBlue(p) < qRed(p) / 2; };
        auto bluish = [](QRgb p) { return qBlue(p) > 150 && qRed(p) < qBlue(p) / 2; };
        const QRect all(0, 0, image.width(), image.height());
        EXPECT_EQ(anyPixel(image, all, reddish), mode == 2) << mode;
        EXPECT_EQ(anyPixel(image, all, bluish), mode == 1) << mode;
        window.reset();
    }
}

TEST_F(NvidiaThreadTest, FirstPassCompilesAProgramForTheStack)
{
    makeView();
    ctx->palettes();
    addStack(makeStack(16, 16, 4, 1, 8, [](int, int, int, int) { return 100; }), GL_TEXTURE_3D);
    auto* thread = dynamic_cast<NvidiaThread*>(view->renderThread);
    ASSERT_NE(thread, nullptr);
    // Has to exist before the grab, as the message is issued while the program is compiled.
    gltest::MessageCatcher messages;
    grab();
    // The message must name the very id that the thread keeps.
    EXPECT_TRUE(messages.contains(QStringLiteral("shaderID %1").arg(thread->shaderId)));
    EXPECT_NE(thread->shaderId, 0);
    EXPECT_FALSE(thread->programDirty);
    // In the text of a fragment program the texture target closes the sampling instruction, so
    // this shows that the 3-D texture is read.
    EXPECT_TRUE(ctx->program->program().contains(QStringLiteral("3D;")));
}

TEST_F(NvidiaThreadTest, ProgramFollowsTheCurrentStacksTextureTarget)
{
    // A 3-D and a 2-D stack open together, as a session opens them; the
    // keys make the other one current without any other notice.
    makeView();
    // Both stacks use this one opaque palette, so a difference in colour can only come from their
    // samples, 170 and 60.
    Palette* p = makePalette(256, 255);
    const int palette = addPalette(p);
    VoxelArray* volume = addStack(makeStack(32, 32, 4, 1, 8, [](int, int, int, int) { return 170; }), GL_TEXTURE_3D);
    VoxelArray* slices = addStack(makeStack(32, 32, 4, 1, 8, [](int, int, int, int) { return 60; }), GL_TEXTURE_2D);
    volume->channels[0].palette = palette;
    slices->channels[0].palette = palette;
    // An 8-bit sample v is looked up at v / 255, here 0.667 for the volume and 0.235 for the
    // slices.
    const Rgba inVolume = drawexpect::lookup(*p, 170 / 255.0);
    const Rgba inSlices = drawexpect::lookup(*p, 60 / 255.0);
    struct Step
    {
        int key;
        int index;
        const Rgba& colour;
        const char* sampled;
    };
    // Key 0 means no key press, for the first picture. The last step goes back to the 2-D stack to
    // show that its program also returns after a 3-D one was in use.
    const Step steps[] = {{0, 0, inVolume, "3D;"},
                          {Qt::Key_BracketRight, 1, inSlices, "2D;"},
                          {Qt::Key_BracketLeft, 0, inVolume, "3D;"},
                          {Qt::Key_BracketRight, 1, inSlices, "2D;"}};
    // addStack left the second stack current. It also set programDirty, which the first grab uses
    // up; after that nothing but the key press announces a change.
    ctx->index = 0;
    for (const Step& step : steps) {
        if (step.key != 0)
            QTest::keyClick(view, Qt::Key(step.key));
        ASSERT_EQ(ctx->index, step.index);
        const Rgba got = pixel(grab(), 128, 128);
        EXPECT_TRUE(drawexpect::near(got, step.colour, 3.0, false))
            << "stack " << step.index << ": got " << qPrintable(drawexpect::show(got));
        EXPECT_TRUE(ctx->program->program().contains(QLatin1String(step.sampled))) << step.index;
    }
}

TEST_F(NvidiaThreadTest, UnsupportedDepthEndsEveryPassWithTheShaderError)
{
    makeView();
    VoxelArray* stack = addStack(makeStack(16, 16, 4, 1, 8, [](int, int, int, int) { return 100; }), GL_TEXTURE_3D);
    // Changed after the upload, so the texture itself is fine and only building the program meets
    // the depth of 24.
    stack->attributes->bitDepth = 24;
    // Two passes, because a failure must not count as done: the flag stays set and the second pass
    // has to report the error again.
    for (int pass = 0; pass < 2; ++pass) {
        gltest::MessageCatcher messages;
        view->startRendering();
        const QImage image = readBack();
        EXPECT_TRUE(messages.contains(QStringLiteral("Unsupported bitdepth"))) << pass;
        EXPECT_TRUE(anyPixel(image, QRect(0, 0, image.width(), image.height()),
                             [](QRgb p) { return qRed(p) > 150 && qGreen(p) < 80 && qBlue(p) < 80; }))
            << "no red message, pass " << pass;
        EXPECT_TRUE(view->renderThread->programDirty) << pass; // tried again next pass
    }
    // The error must also end the thread, not leave it running.
    EXPECT_FALSE(view->renderThread->isRunning());
}

// ------------------------------------------------------------ pictures

TEST_F(NvidiaThreadTest, StacksOfEveryDepthAndChannelCountShowTheirPaletteColours)
{
    struct Case
    {
        int bits, channels;
        GLenum target;
        double curve; // depth-curve factor; 0: no correction
        bool max;     // maximum intensity instead of blending
    };
    const Case cases[] = {
        {8, 1, GL_TEXTURE_3D, 0, false},  {8, 1, GL_TEXTURE_2D, 0, false}, {8, 2, GL_TEXTURE_3D, 0, false},
        {8, 3, GL_TEXTURE_2D, 0, false},  {8, 1, GL_TEXTURE_3D, 0.5, false}, {8, 3, GL_TEXTURE_3D, 0.5, false},
        {12, 1, GL_TEXTURE_3D, 0, false}, {12, 2, GL_TEXTURE_2D, 0, false}, {12, 1, GL_TEXTURE_3D, 2.0, false},
        {16, 1, GL_TEXTURE_3D, 0, false}, {16, 2, GL_TEXTURE_3D, 0.5, false}, {16, 3, GL_TEXTURE_2D, 0, false},
        {8, 2, GL_TEXTURE_3D, 0, true},   {12, 3, GL_TEXTURE_3D, 0, true},  {16, 2, GL_TEXTURE_2D, 0, true},
    };
    makeView();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.bits << "-bit, " << c.channels << " channels, target " << c.target
                                        << ", curve " << c.curve << (c.max ? ", maximum" : ", blended"));
        // Every voxel of channel k holds one value; 32 x 16 voxels, four slices.
        const int top = c.bits == 8 ? 255 : c.bits == 12 ? 4095 : 65535;
        // Gives each channel its own value within range: 102, 150 and 198 for 8 bits. For 16 bits
        // the third channel reaches 52422, still below 65535.
        auto valueOf = [&](int k) { return (top / 5) * (k + 2) - 3 * k; };
        const int Z = 4;
        VoxelArray* stack =
            addStack(makeStack(32, 16, Z, c.channels, c.bits, [&](int, int, int, int k) { return valueOf(k); }),
                     c.target);
        ASSERT_NE(stack, nullptr);
        std::vector<Palette*> palettes;
        // The alphas are 90, 150 and 210 for channels 0, 1 and 2, so mixing up the channels
        // changes the result.
        for (int k = 0; k < c.channels; ++k) {
            // Partly transparent so that every slice and channel counts.
            Palette* p = makePalette(c.bits == 8 ? 256 : 4096, 90 + 60 * k);
            palettes.push_back(p);
            stack->channels[size_t(k)].palette = addPalette(p);
            if (c.curve > 0) {
                // makeTexture creates a GL texture and needs a current context.
                gltest::sharedWidget()->makeCurrent();
                // One factor per slice, all equal, so the expected colour does not depend on z.
                stack->channels[size_t(k)].zCurve = ZCurve(QVector<double>(Z, c.curve));
                stack->channels[size_t(k)].zCurve.makeTexture();
            }
        }
        // Set before the grab because the program is generated during the pass; addStack has
        // already marked it dirty.
        ctx->program->setZCorrection(c.curve > 0);
        view->setBlendEquation(c.max ? 0x8008 : 0x8006);
        view->renderThread->renderListDirty = true;
        const QImage image = grab();

        // The sample's texture coordinate, stretched as the program does.
        Rgba want = {0, 0, 0, 0};
        // Slice 0 is nearest the viewer, so the sum runs from slice 3 forward, and within a slice
        // from channel 0 up. Blending depends on this order; the maximum does not.
        for (int z = Z - 1; z >= 0; --z)
            for (int k = 0; k < c.channels; ++k) {
                // A 12-bit sample sits in a 16-bit word and reaches at most 4095 / 65535, about a
                // sixteenth of the range. The factor 16 spreads it over the palette: 1638 moves
                // from about 0.025 to 0.40.
                double t = drawexpect::texel(valueOf(k), c.bits) * (c.bits == 12 ? 16.0 : 1.0);
                // The curve scales the coordinate, not the colour. With a factor of 2 the 12-bit
                // value 1638 moves on from 0.40 to 0.80 of the palette.
                if (c.curve > 0 && c.target == GL_TEXTURE_3D)
                    t *= c.curve;
                const Rgba colour = drawexpect::lookup(*palettes[size_t(k)], std::min(t, 1.0));
                if (c.max)
                    maximum(want, colour);
                else
                    blend(want, colour);
            }
        const Rgba got = pixel(image, 128, 128);
        EXPECT_TRUE(drawexpect::near(got, want, 4.0, false))
            << "got " << qPrintable(drawexpect::show(got)) << " want " << qPrintable(drawexpect::show(want));
        // Above the stack (32 x 16 voxels: y spans -0.5 .. 0.5): the background.
        EXPECT_TRUE(drawexpect::near(pixel(image, 128, 5), {0, 0, 0, 255}, 0.0, false));

        // Rendering stops before the stack leaves the list, since the render thread draws from it.
        // Only then is the stack deleted, with the shared GL context current. Its palettes stay in
        // the context, so the palette indices keep growing from case to case.
        view->stopRendering();
        ctx->arrays.clear();
        ctx->index = -1;
        gltest::sharedWidget()->makeCurrent();
        delete stack;
    }
}

TEST_F(NvidiaThreadTest, FrontSlicesCoverBackSlicesOfAnotherValue)
{
    // Opaque palette: the slice nearest the viewer decides the colour; the
    // front half of the stack (slices 0, 1) holds 200, the back half 40.
    makeView();
    // The halves hold values far apart, 200 and 40, so a wrong slice order cannot pass within the
    // tolerance of 3.
    VoxelArray* stack = addStack(makeStack(32, 32, 4, 1, 8, [](int, int, int z, int) { return z < 2 ? 200 : 40; }),
                                 GL_TEXTURE_2D);
    Palette* p = makePalette(256, 255);
    stack->channels[0].palette = addPalette(p);
    QImage image = grab();
    Rgba got = pixel(image, 128, 128);
    Rgba want = drawexpect::lookup(*p, 200 / 255.0);
    EXPECT_TRUE(drawexpect::near(got, want, 3.0, false)) << qPrintable(drawexpect::show(got));
    // Turned round, the other half is in front.
    view->changeVoxelRotation(0, 180, 0);
    // After the half turn slice 3 is nearest. Opaque blending shows whatever was drawn last, so
    // the slices must now be drawn in the reverse order.
    image = grab();
    got = pixel(image, 128, 128);
    want = drawexpect::lookup(*p, 40 / 255.0);
    EXPECT_TRUE(drawexpect::near(got, want, 3.0, false)) << qPrintable(drawexpect::show(got));
}

TEST_F(NvidiaThreadTest, AnaglyphEyesDrawThroughTheirColourMasks)
{
    makeView();
    VoxelArray* stack = addStack(makeStack(32, 32, 4, 1, 8, [](int, int, int, int) { return 170; }), GL_TEXTURE_3D);
    Palette* p = makePalette(256, 255);
    stack->channels[0].palette = addPalette(p);
    const Rgba colour = drawexpect::lookup(*p, 170 / 255.0);
    struct Case
    {
        int filter;
        bool red, green, blue;
    };
    // The centre pixel is covered by both eyes, so it shows the channels of both masks together:
    // red and green for filter 2, all three for filter 1, red and blue for filter 0.
    const Case cases[] = {{2, true, true, false}, {1, true, true, true}, {0, true, false, true}};
    view->viewMode = 1;
    for (const Case& c : cases) {
        view->stereoFilter = c.filter;
        // The filter is written straight into the view, so the thread's flags are set by hand for
        // the next frame.
        view->renderThread->projectionChanged = true;
        view->renderThread->resizePending = true;
        const QImage image = grab();
        const Rgba got = pixel(image, 128, 128);
        const Rgba want = {c.red ? colour[0] : 0, c.green ? colour[1] : 0, c.blue ? colour[2] : 0, 255};
        EXPECT_TRUE(drawexpect::near(got, want, 3.0, false))
            << "filter " << c.filter << " got " << qPrintable(drawexpect::show(got)) << " want "
            << qPrintable(drawexpect::show(want));
    }
    // The colour mask is whole again after the frame.
    view->stopRendering();
    // Possible only once rendering has stopped, as the mask belongs to the view's own GL context
    // and must be read there.
    view->makeCurrent();
    GLboolean mask[4];
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    EXPECT_TRUE(mask[0] && mask[1] && mask[2] && mask[3]);
    view->doneCurrent();
    gltest::sharedWidget()->makeCurrent();
}

TEST_F(NvidiaThreadTest, FourViewsFillTheirQuadrantsAndKeepTheMatrixStack)
{
    makeView();
    // As many slices as rows and columns, all of one value, so the volume has the same colour from
    // whatever side a quadrant shows it.
    VoxelArray* stack = addStack(makeStack(32, 32, 32, 1, 8, [](int, int, int, int) { return 120; }), GL_TEXTURE_3D);
    Palette* p = makePalette(256, 255);
    stack->channels[0].palette = addPalette(p);
    const Rgba want = drawexpect::lookup(*p, 120 / 255.0);
    view->viewMode = 4;
    // Four drawing units across 256 pixels make 64 pixels per unit, so the point (-1, 1) lies at
    // pixel (64, 64).
    view->setProjection(-2, 2, -2, 2, -2, 2);
    view->renderThread->renderListDirty = true;
    // Several frames, because a matrix pushed and not popped would add up from one frame to the
    // next.
    for (int frame = 0; frame < 3; ++frame) {
        const QImage image = grab();
        // Quadrant centres: drawing (+-1, +-1) of a -2..2 projection.
        for (QPoint centre : {QPoint(64, 64), QPoint(192, 64), QPoint(64, 192), QPoint(192, 192)}) {
            const Rgba got = pixel(image, centre.x(), centre.y());
            EXPECT_TRUE(drawexpect::near(got, want, 3.0, false))
                << "frame " << frame << " at " << centre.x() << "," << centre.y() << " "
                << qPrintable(drawexpect::show(got));
        }
        // The quadrants meet at this pixel, and it must stay background.
        EXPECT_TRUE(drawexpect::near(pixel(image, 128, 128), {0, 0, 0, 255}, 0.0, false)) << frame;
    }
    view->makeCurrent();
    GLint depth = 0;
    glGetIntegerv(GL_MODELVIEW_STACK_DEPTH, &depth);
    // A depth of 1 is that of a stack with nothing pushed on it.
    EXPECT_EQ(depth, 1);
    view->doneCurrent();
    gltest::sharedWidget()->makeCurrent();
}

TEST_F(NvidiaThreadTest, BoxesAxesAndOverlaysAreDrawnWhereAsked)
{
    makeView();
    // A transparent stack: only the lines and texts show.
    VoxelArray* stack = addStack(makeStack(64, 64, 16, 1, 8, [](int, int, int, int) { return 0; }), GL_TEXTURE_3D);
    stack->attributes->dimX = 0.5;
    // With alpha 0 every fragment of the stack is dropped.
    stack->channels[0].palette = addPalette(makePalette(256, 0));
    const QImage plain = grab();
    const QRect all(0, 0, 256, 256);
    EXPECT_FALSE(anyPixel(plain, all, lit)) << "nothing was asked for";

    // Maps drawing coordinates -1..1 to pixels 0..256, so -0.5 becomes 64 and 0.5 becomes 192.
    // Window rows count from the top, so a y value is used as 256 - toWindow(y).
    auto toWindow = [](double d) { return int((d + 1) / 2 * 256); };
    // Looks at a square of 5 x 5 pixels, as rounding may put a thin line beside the computed
    // column.
    auto blueNear = [&](const QImage& image, int x, int y) {
        return anyPixel(image, QRect(x - 2, y - 2, 5, 5), [](QRgb p) { return qBlue(p) > 200 && qRed(p) < 60; });
    };
    // Bounding box: its left edge at x = -64 * 0.999 / 64.
    view->showBoundingBox(true);
    QImage image = grab();
    EXPECT_TRUE(blueNear(image, toWindow(-0.999), 128));
    // Crop box: columns 16..47 give x from (32 - 64) / 64 to (94 - 64 + 2) / 64.
    stack->cropBox[0] = 16;
    stack->cropBox[1] = 47;
    view->renderThread->showCropBox = true;
    image = grab();
    // By the formula above the edges are at -0.5 and 0.5, pixels 64 and 192. The bounding box is
    // still on, but its left edge at pixel 0 is too far away to be taken for them.
    const framedrawing::CropOutline o = framedrawing::cropOutline(*stack);
    EXPECT_TRUE(blueNear(image, toWindow(o.x0), 128));
    EXPECT_TRUE(blueNear(image, toWindow(o.x1), 128));
    // Each overlay is switched off again before the next one, so that lit pixels can only come
    // from the one under test.
    view->showBoundingBox(false);
    view->renderThread->showCropBox = false;

    // Axes with the orientation label: the red x axis runs right from the centre.
    view->renderThread->showOrientation = true;
    image = grab();
    EXPECT_TRUE(anyPixel(image, QRect(150, 126, 5, 5), [](QRgb p) { return qRed(p) > 200 && qGreen(p) < 60; }));
    EXPECT_TRUE(anyPixel(image, QRect(150, 226, 100, 30), lit)) << "orientation label";
    view->renderThread->showOrientation = false;

    // Scale bar in the lower left corner, white, with its label above it.
    view->showScaleBar(true);
    image = grab();
    // toWindow(-0.9) is 12, so the bar is looked for around row 244, starting at column 32. The
    // label is searched in the 18 rows from 224 to 241 just above it.
    const int barY = 256 - toWindow(-0.9);
    EXPECT_TRUE(anyPixel(image, QRect(toWindow(-0.75), barY - 2, 3, 5), [](QRgb p) { return qRed(p) > 200 && qBlue(p) > 200; }));
    EXPECT_TRUE(anyPixel(image, QRect(toWindow(-0.87), barY - 20, 40, 18), lit)) << "scale bar label";
    view->showScaleBar(false);

    // Time label at the lower right, watermark at the bottom centre.
    view->renderThread->showTimeLabel = true;
    image = grab();
    EXPECT_TRUE(anyPixel(image, QRect(150, 226, 106, 30), lit)) << "time label";
    view->renderThread->showTimeLabel = false;
    view->renderThread->showWatermark = true;
    image = grab();
    EXPECT_FALSE(anyPixel(image, all, lit)) << "an empty watermark draws nothing";
    // Only the text changes and no flag is set, so the next frame has to ask the context for it
    // again.
    ctx->watermark = QStringLiteral("Gelk2 Lab");
    image = grab();
    EXPECT_TRUE(anyPixel(image, QRect(80, 230, 100, 26), lit)) << "watermark";
}

TEST_F(NvidiaThreadTest, SegmentationSurfaceIsDrawnInsideTheVolume)
{
    GELK_REQUIRE_SAMPLE("stl/ascii_Cube.stl");
    makeView();
    VoxelArray* stack = addStack(makeStack(16, 16, 16, 1, 8, [](int, int, int, int) { return 0; }), GL_TEXTURE_3D);
    // Voxels of size 1 make the coordinates of the model equal to voxel positions.
    stack->attributes->dimX = stack->attributes->dimY = stack->attributes->dimZ = 1;
    // The stack is invisible, so a lit pixel must belong to the surface.
    stack->channels[0].palette = addPalette(makePalette(256, 0));
    gltest::sharedWidget()->makeCurrent();
    ctx->surface = new SegmentationSurface();
    ASSERT_TRUE(ctx->surface->load(testpaths::sample("stl/ascii_Cube.stl"), stack));
    const QImage image = grab();
    // The cube covers voxels 0..2: the upper left corner of the stack.
    auto at = [](double d) { return int((d + 1) / 2 * 256); };
    // Two of sixteen voxels cover 32 of the 256 pixels, and this point, pixel (17, 18), is near
    // the middle of that corner square. The window centre lies well outside it.
    EXPECT_TRUE(lit(image.pixel(at(-0.86), 256 - at(0.86))));
    EXPECT_FALSE(lit(image.pixel(128, 128)));
}

// ------------------------------------------------------------ quad-buffer stereo

namespace {

// Follows the steps of a quad-buffer frame where no stereo buffers exist.
class RecordingThread : public NvidiaThread
{
public:
    using NvidiaThread::NvidiaThread;
    QStringList steps;

protected:
    void selectDrawBuffer(GLenum buffer) override
    {
        steps << (buffer == GL_BACK_LEFT ? "left" : buffer == GL_BACK_RIGHT ? "right" : buffer == GL_BACK ? "back" : "?");
    }
    // Only whether the display list exists is recorded, not its id, which can differ between runs.
    void drawVolume(int, GLuint list) override
    {
        GLboolean mask[4];
        glGetBooleanv(GL_COLOR_WRITEMASK, mask);
        GLfloat m[16];
        // GL stores matrices column by column, so m[8] is the x component of the transformed z
        // axis. The limit of 1e-4 below keeps rounding errors from passing for an eye.
        glGetFloatv(GL_MODELVIEW_MATRIX, m);
        // An eye at x = -0.035 looking at the origin turns the world's z axis
        // towards +x (m[8] > 0); the right eye the other way.
        steps << QStringLiteral("volume %1 eye %2 mask %3")
                     .arg(list != 0 ? "list" : "none")
                     .arg(m[8] > 1e-4f ? "left" : m[8] < -1e-4f ? "right" : "centre")
                     .arg(mask[0] && mask[1] && mask[2] && mask[3] ? "all" : "part");
    }
};

} // namespace

TEST_F(NvidiaThreadTest, QuadBufferFrameDrawsEachEyeIntoItsBuffer)
{
    makeView();
    VoxelArray* stack = addStack(makeStack(16, 16, 4, 1, 8, [](int, int, int, int) { return 90; }), GL_TEXTURE_3D);
    stack->channels[0].palette = addPalette(makePalette(256, 255));
    grab(); // compiles the program and the lists
    view->viewMode = 2;
    view->stereoFilter = 2;
    // This thread object is never started: render() is called directly, so it runs here and needs
    // the view's context current on the test's own thread.
    RecordingThread recorder(view);
    view->makeCurrent();
    glColorMask(1, 0, 0, 1); // what an anaglyph frame might have left
    recorder.render();
    view->doneCurrent();
    gltest::sharedWidget()->makeCurrent();
    // Each buffer is chosen before its eye is drawn, and the ordinary back buffer is chosen again
    // at the end for whatever draws next. The full mask at the first volume shows that the frame
    // resets what was left over before it draws.
    EXPECT_EQ(recorder.steps, QStringList({"left", "volume list eye left mask all", "right",
                                           "volume list eye right mask all", "back"}));
}
