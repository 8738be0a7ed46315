// The render-list helpers of the view on real uploads: which 3-D brick a
// slice binds (checked against the texels the driver holds), the slice
// ranges of the orientations, and the clip planes of the crop box.
#include "tests/render/view/viewtestsupport.h"

using namespace viewtest;

namespace {

// Builds stacks whose samples follow from their position, uploads them as textures, and asks a
// view which texture, slice range and clip planes it would use. The fixture makes the context,
// then the view; each test adds a stack through addStack, which also makes it the current one, and
// then calls the view's helpers directly, without drawing a frame. Sample values run from 1 to
// 251, so a zero texel cannot pass for a sample, and a step of one along x, y or z changes the
// value.
int sampleAt(int x, int y, int z)
{
    return (x * 7 + y * 13 + z * 29) % 251 + 1;
}

class RenderListTest : public gltest::GLTest
{
protected:
    // The view context has to be installed before the view is built and stay until the view is
    // gone. The capabilities of mode 0 hold only within this function; uploadStack sets its own.
    // The shared context is made current last, for the GL calls of the test body.
    void SetUp() override
    {
        GLTest::SetUp();
        ctx = std::make_unique<TestContext>();
        installViewContext(ctx.get());
        ScopedRenderCapabilities caps(capabilitiesFor(0));
        view = std::make_unique<GelkWidget>(nullptr, "view", gltest::sharedWidget());
        gltest::sharedWidget()->makeCurrent();
    }

    // Takes things down in the reverse order: the view first, while its context still exists, then
    // the context, whose destructor deletes the uploaded arrays. The shared GL context is made
    // current in between, since the arrays' textures were made with it.
    void TearDown() override
    {
        view.reset();
        gltest::sharedWidget()->makeCurrent();
        installViewContext(nullptr);
        ctx.reset();
    }

    // Returns null if the upload fails, so callers assert on the result before using it. On
    // success ctx owns the array and deletes it in TearDown; the returned pointer is only
    // borrowed.
    VoxelArray* addStack(int X, int Y, int Z, GLenum target, int limit3D)
    {
        auto* buffer = new unsigned char[size_t(X) * Y * Z];
        for (int z = 0; z < Z; ++z)
            for (int y = 0; y < Y; ++y)
                for (int x = 0; x < X; ++x)
                    buffer[(size_t(z) * Y + y) * X + x] = (unsigned char)sampleAt(x, y, z);
        auto* file = new ImageFile(buffer, X, Y, Z, 1, 8);
        file->generateStatistics();
        VoxelArray* a = uploadStack({file}, target, limit3D);
        if (a) {
            ctx->arrays.push_back(a);
            ctx->index = int(ctx->arrays.size()) - 1;
        }
        return a;
    }

    std::unique_ptr<TestContext> ctx;
    std::unique_ptr<GelkWidget> view;
};

} // namespace

// Every slice of every orientation binds the brick whose texels hold that
// slice, also where the centring offset moves a slice across a brick edge.
TEST_F(RenderListTest, SliceBindsTheBrickHoldingIt)
{
    const int X = 71, Y = 40, Z = 41; // odd sizes: off-centre brick edges
    VoxelArray* a = addStack(X, Y, Z, GL_TEXTURE_3D, 32);
    ASSERT_NE(a, nullptr);
    const BrickLayout& l = a->layout();
    ASSERT_EQ(a->bricksPerAxis[0], 4);
    ASSERT_EQ(a->bricksPerAxis[1], 2);
    ASSERT_EQ(a->bricksPerAxis[2], 2);
    const int Bx = l.bricks[0], By = l.bricks[1];
    const int S[3] = {l.edge[0], l.edge[1], l.edge[2]};
    const int o3[3] = {l.offset[0], l.offset[1], l.offset[2]};

    std::map<GLuint, std::vector<unsigned char>> held;
    // Reads a brick back from the driver on first use and keeps it under its texture name, as the
    // loops ask for the same few bricks many times. Pack alignment 1 keeps the rows free of
    // padding, which the index arithmetic relies on.
    auto texel = [&](int index, int u, int v, int w) {
        const GLuint name = a->textures[size_t(index)];
        std::vector<unsigned char>& t = held[name];
        if (t.empty()) {
            t.resize(size_t(S[0]) * S[1] * S[2]);
            glBindTexture(GL_TEXTURE_3D, name);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glGetTexImage(GL_TEXTURE_3D, 0, GL_LUMINANCE, GL_UNSIGNED_BYTE, t.data());
        }
        return int(t[(size_t(w) * S[1] + v) * S[0] + u]);
    };

    // orientation, slices along axis, the other two axes in brick order (b = hi * Bn + lo)
    struct Case
    {
        int orientation, axis, lo, hi;
    };
    const Case cases[] = {{0, 2, 0, 1}, {1, 2, 0, 1}, {2, 0, 1, 2}, {3, 0, 1, 2}, {4, 1, 0, 2}, {5, 1, 0, 2}};
    const int size[3] = {X, Y, Z};
    for (const Case& c : cases) {
        int n = 0, setStart = 0, first = 0, last = 0, step = 0;
        // Only n is used here: the number of bricks that tile one slice. Orientation 0 has 4 along
        // x and 2 along y, so n is 8.
        view->renderListRange(c.orientation, a, n, setStart, first, last, step);
        ASSERT_EQ(n, a->bricksPerAxis[c.lo] * a->bricksPerAxis[c.hi]);
        for (int s = 0; s < size[c.axis]; ++s)
            for (int b = 0; b < n; ++b) {
                const int index = view->sliceTextureIndex(c.orientation, a, s, b);
                ASSERT_GE(index, 0);
                ASSERT_LT(size_t(index), a->textures.size());
                // Undoes index = (z * By + y) * Bx + x. With Bx = 4 and By = 2, index 13 gives x =
                // 1, y = 3 % 2 = 1 and z = 13 / 8 = 1.
                const int k[3] = {index % Bx, (index / Bx) % By, index / (Bx * By)};
                const int bn = a->bricksPerAxis[c.lo];
                EXPECT_EQ(k[c.lo], b % bn) << "orientation " << c.orientation << " brick " << b;
                EXPECT_EQ(k[c.hi], b / bn) << "orientation " << c.orientation << " brick " << b;
                // The slice's sample position (columns run mirrored in set B).
                int p[3];
                // Along x, slice 0 is the last column, x = 70; along y and z the slice number is
                // the sample position.
                p[c.axis] = c.axis == 0 ? X - 1 - s : s;
                // A sample of the brick along the other two axes.
                for (int ax : {c.lo, c.hi})
                    p[ax] = std::clamp(k[ax] * S[ax] - o3[ax], 0, size[ax] - 1);
                // Sample p lies at p + offset in the padded volume, and brick k starts at k * edge
                // there. With edge 32 and offset 28, brick 0 would start at sample -28, which the
                // clamp above turns into 0, giving u = 28.
                const int u = p[0] + o3[0] - k[0] * S[0];
                // Rows are stored upside down within a brick: its first row lands at v = S[1] - 1.
                const int v = (k[1] + 1) * S[1] - 1 - (p[1] + o3[1]);
                const int w = p[2] + o3[2] - k[2] * S[2];
                // This is the real test of the slice axis: there the position comes from s and the
                // brick from the view, so a wrong brick falls out of range. It must stop the test,
                // as texel does no bounds check.
                ASSERT_TRUE(u >= 0 && u < S[0] && v >= 0 && v < S[1] && w >= 0 && w < S[2])
                    << "orientation " << c.orientation << " slice " << s << " bound brick " << index
                    << " does not hold it";
                EXPECT_EQ(texel(index, u, v, w), sampleAt(p[0], p[1], p[2]))
                    << "orientation " << c.orientation << " slice " << s;
            }
    }
}

TEST_F(RenderListTest, OneBrickPerAxisIsAlwaysBrickZero)
{
    VoxelArray* a = addStack(20, 12, 9, GL_TEXTURE_3D, 512);
    ASSERT_NE(a, nullptr);
    // Nine is the smallest of the three sizes, so s is a valid slice in each orientation.
    for (int o = 0; o < 6; ++o)
        for (int s = 0; s < 9; ++s)
            EXPECT_EQ(view->sliceTextureIndex(o, a, s, 0), 0);
}

TEST_F(RenderListTest, SliceRangesFollowTheCropBox)
{
    VoxelArray* a = addStack(30, 20, 10, GL_TEXTURE_2D, 512);
    ASSERT_NE(a, nullptr);
    const int crop[6] = {2, 25, 3, 15, 1, 8};
    std::copy(crop, crop + 6, a->cropBox);
    struct Row
    {
        int o, n, setStart, first, last, step;
    };
    const int X = 30, Y = 20;
    // The box keeps x 2 to 25, y 3 to 15 and z 1 to 8. The sets lie in the order y, x, z, so they
    // start at 0, 20 and 50. Mirrored columns turn x 2 into slice 27 and x 25 into slice 4; the
    // two orientations of an axis swap first and last and negate the step.
    const Row rows[] = {
        {0, 1, Y + X, 8, 1, -1}, {1, 1, Y + X, 1, 8, 1},       {2, 1, Y, X - 1 - 2, X - 1 - 25, -1},
        {3, 1, Y, X - 1 - 25, X - 1 - 2, 1}, {4, 1, 0, 15, 3, -1}, {5, 1, 0, 3, 15, 1},
    };
    for (const Row& r : rows) {
        // No row expects these starting values, so an output that is not written shows up as a
        // mismatch.
        int n = -1, setStart = -1, first = -1, last = -1, step = 0;
        view->renderListRange(r.o, a, n, setStart, first, last, step);
        EXPECT_EQ(n, r.n) << r.o;
        EXPECT_EQ(setStart, r.setStart) << r.o;
        EXPECT_EQ(first, r.first) << r.o;
        EXPECT_EQ(last, r.last) << r.o;
        EXPECT_EQ(step, r.step) << r.o;
    }
    gltest::MessageCatcher messages;
    int n = -1, setStart = -1, first = -1, last = -1, step = 0;
    view->renderListRange(7, a, n, setStart, first, last, step);
    EXPECT_TRUE(messages.contains(QStringLiteral("Hit impossible orientation in rebuild_render_list()")));
    EXPECT_EQ(n, -1) << "outputs left as they were";
}

TEST_F(RenderListTest, CutPlanesOnlyWhereTheBoxCuts)
{
    VoxelArray* a = addStack(30, 20, 10, GL_TEXTURE_2D, 512);
    ASSERT_NE(a, nullptr);
    // Reads the enabled planes back from GL in ascending order and switches them off again, so one
    // call does not affect the next.
    auto enabled = [&](int orientation) {
        view->enableCutPlanes(orientation);
        std::vector<int> on;
        for (int i = 0; i < 6; ++i)
            if (glIsEnabled(GL_CLIP_PLANE0 + i))
                on.push_back(i);
        view->disableCutPlanes();
        return on;
    };
    EXPECT_EQ(enabled(0), std::vector<int>{}) << "the whole stack cuts nothing";
    a->cropBox[0] = 5;
    // Plane numbers differ from cropBox indices: the lower x bound, entry 0, switches on plane 3.
    EXPECT_EQ(enabled(0), std::vector<int>{3});
    EXPECT_EQ(enabled(2), std::vector<int>{}) << "the slice axis is cut by the range";
    a->cropBox[0] = 0;
    a->cropBox[3] = 10;
    a->cropBox[4] = 2;
    EXPECT_EQ(enabled(4), (std::vector<int>{4}));
    // Slices along x leave both the upper y bound (plane 1) and the lower z bound (plane 4) to
    // clip planes. Orientation 4 steps along y, so there only plane 4 remained.
    EXPECT_EQ(enabled(2), (std::vector<int>{1, 4}));
    for (int i = 0; i < 6; ++i)
        EXPECT_FALSE(glIsEnabled(GL_CLIP_PLANE0 + i));
}
