// Slice quads and bounding box: positions and texture coordinates as the
// driver sees them when the lists are drawn in feedback mode.
#include "tests/render/glcontext.h"
#include "imagefile/imagefile.h"
#include "render/volume/progressevent.h"
#include "render/volume/voxelarray.h"

#include <QCoreApplication>
#include <functional>

#include <GL/gl.h>
#include <algorithm>
#include <cmath>
#include <vector>

using gltest::GLTest;
using gltest::MessageCatcher;
using gltest::ScopedRenderMode;

namespace {

// A stack record of the given sizes with the padding and bricks an upload
// would compute, without samples.
std::unique_ptr<VoxelArray> sizedArray(int x, int y, int z, int limit = 1024)
{
    std::unique_ptr<VoxelArray> a(new VoxelArray(false));
    a->attributes->x = x;
    a->attributes->y = y;
    a->attributes->z = z;
    a->attributes->bitDepth = 8;
    a->setNumberOfChannels(1);
    const BrickLayout l = BrickLayout::padded3(x, y, z, 1, limit);
    for (int i = 0; i < 3; ++i) {
        a->paddedSize[i] = l.padded[i];
        a->bricksPerAxis[i] = l.bricks[i];
    }
    return a;
}

struct Vertex
{
    float x, y, z, s, t, r;
};

// Draws a list in feedback mode with identity matrices and a 2 x 2 viewport,
// so a window position p maps back to p - 1 (z: 2p - 1).
std::vector<Vertex> feedback(GLuint list)
{
    std::vector<GLfloat> buffer(4096);
    glViewport(0, 0, 2, 2);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glFeedbackBuffer(GLsizei(buffer.size()), GL_3D_COLOR_TEXTURE, buffer.data());
    glRenderMode(GL_FEEDBACK);
    glCallList(list);
    const GLint n = glRenderMode(GL_RENDER);
    std::vector<Vertex> vertices;
    const int stride = 3 + 4 + 4;
    for (GLint i = 0; i < n;) {
        const GLenum token = GLenum(buffer[size_t(i++)]);
        int count = 0;
        if (token == GL_POLYGON_TOKEN)
            count = int(buffer[size_t(i++)]);
        else if (token == GL_PASS_THROUGH_TOKEN)
            ++i;
        for (int k = 0; k < count; ++k, i += stride) {
            const GLfloat* p = &buffer[size_t(i)];
            const Vertex v{p[0] - 1, p[1] - 1, 2 * p[2] - 1, p[7], p[8], p[9]};
            // A quad may come back as two triangles: keep each corner once.
            bool seen = false;
            for (const Vertex& w : vertices)
                seen = seen || (w.x == v.x && w.y == v.y && w.z == v.z && w.s == v.s && w.t == v.t);
            if (!seen)
                vertices.push_back(v);
        }
    }
    return vertices;
}

// The corner carrying the given 2-D texture coordinate.
Vertex corner(const std::vector<Vertex>& v, float s, float t)
{
    for (const Vertex& w : v)
        if (w.s == s && w.t == t)
            return w;
    ADD_FAILURE() << "no corner with texture coordinate " << s << "," << t;
    return Vertex{};
}

} // namespace

class SliceQuadsTest : public GLTest
{
protected:
    void SetUp() override
    {
        GLTest::SetUp();
        mode.reset(new ScopedRenderMode(2));
    }
    std::unique_ptr<ScopedRenderMode> mode;
};

TEST_F(SliceQuadsTest, SlicePositionsAndTextureCoordinates)
{
    auto a = sizedArray(100, 50, 10);
    EXPECT_FLOAT_EQ(a->slicePosition(0, 1), 0.3890625f);
    EXPECT_FLOAT_EQ(a->slicePosition(0, 0), 0.778125f);
    EXPECT_FLOAT_EQ(a->slicePosition(99, 0), -0.778125f);
    EXPECT_FLOAT_EQ(a->slicePosition(0, 7), 0.0f);
    EXPECT_NEAR(a->getTexCoord(0, 0), 1 - 14.0 / 127, 1e-6);
    EXPECT_NEAR(a->getTexCoord(99, 0), 1 - 113.0 / 127, 1e-6);
    EXPECT_NEAR(a->getTexCoord(0, 2), 0.2, 1e-6);
    EXPECT_NEAR(a->getTexCoord(9, 2), 0.8, 1e-6);
    MessageCatcher catcher;
    EXPECT_EQ(a->getTexCoord(0, 3), 0.0f);
    EXPECT_TRUE(catcher.contains("Unknown axis for getTexCoord"));

    // Axes of one slice: the middle, never a division by zero.
    auto thin = sizedArray(1, 1, 1);
    EXPECT_EQ(thin->slicePosition(0, 0), 0.0f);
    EXPECT_EQ(thin->slicePosition(0, 2), 0.0f);
    EXPECT_FALSE(std::isnan(thin->getTexCoord(0, 0)));
    EXPECT_FALSE(std::isnan(thin->getTexCoord(0, 2)));
}

TEST_F(SliceQuadsTest, TwoDimensionalQuadsSpanTheirSliceAndBrick)
{
    auto a = sizedArray(100, 50, 10);
    a->make2DQuads();
    ASSERT_EQ(a->quadLists.size(), 160u);
    for (GLuint l : a->quadLists)
        ASSERT_TRUE(glIsList(l));
    // Set A, slice 0: y = 0.3890625, x over -1..1, z over -0.125..0.125.
    std::vector<Vertex> v = feedback(a->quadLists[0]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(corner(v, 0, 0).x, -1, 1e-3);
    EXPECT_NEAR(corner(v, 0, 0).y, 0.3890625, 1e-3);
    EXPECT_NEAR(corner(v, 0, 0).z, 0.125, 1e-3);
    EXPECT_NEAR(corner(v, 1, 1).x, 1, 1e-3);
    EXPECT_NEAR(corner(v, 1, 1).z, -0.125, 1e-3);
    // Set B, last column: x = -0.778125, y over -0.5..0.5.
    v = feedback(a->quadLists[50 + 99]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(corner(v, 0, 0).x, -0.778125, 1e-3);
    EXPECT_NEAR(corner(v, 0, 0).y, -0.5, 1e-3);
    EXPECT_NEAR(corner(v, 0, 0).z, 0.125, 1e-3);
    EXPECT_NEAR(corner(v, 1, 1).y, 0.5, 1e-3);
    EXPECT_NEAR(corner(v, 1, 1).z, -0.125, 1e-3);
    // Set C, slice 0 towards +z.
    v = feedback(a->quadLists[150]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_NEAR(corner(v, 0, 0).z, 0.996 * 10 / 128, 1e-3);
    EXPECT_NEAR(corner(v, 0, 0).y, -0.5, 1e-3);
    EXPECT_NEAR(corner(v, 0, 1).y, 0.5, 1e-3);

    // One slice deep: its only z slice at z = 0.
    auto flat = sizedArray(4, 4, 1);
    flat->make2DQuads();
    v = feedback(flat->quadLists.back());
    ASSERT_EQ(v.size(), 4u);
    for (const Vertex& c : v)
        EXPECT_NEAR(c.z, 0, 1e-3);
}

TEST_F(SliceQuadsTest, BricksSplitEachSliceIntoQuads)
{
    auto a = sizedArray(32, 8, 4, 16); // two bricks along x
    a->make2DQuads();
    ASSERT_EQ(a->quadLists.size(), size_t(8 * 2 + 32 + 4 * 2));
    const std::vector<Vertex> left = feedback(a->quadLists[0]);
    const std::vector<Vertex> right = feedback(a->quadLists[1]);
    EXPECT_NEAR(corner(left, 0, 0).x, -1, 1e-3);
    EXPECT_NEAR(corner(left, 1, 0).x, 0, 1e-3);
    EXPECT_NEAR(corner(right, 0, 0).x, 0, 1e-3);
    EXPECT_NEAR(corner(right, 1, 0).x, 1, 1e-3);
}

TEST_F(SliceQuadsTest, ThreeDimensionalQuadsAndReslicing)
{
    auto a = sizedArray(100, 50, 10);
    a->make3DQuads(20);
    EXPECT_EQ(a->reslicedZ, 20);
    EXPECT_EQ(a->finalZ(), 20);
    ASSERT_EQ(a->quadLists.size(), size_t(50 + 100 + 20));
    EXPECT_NEAR(a->getTexCoord(19, 2), 0.8, 1e-6);
    const std::vector<Vertex> last = feedback(a->quadLists.back());
    ASSERT_EQ(last.size(), 4u);
    for (const Vertex& c : last) {
        EXPECT_NEAR(c.r, 0.8, 1e-5);
        EXPECT_NEAR(c.z, -0.996 * 10 / 128, 1e-3);
    }
    for (const Vertex& c : feedback(a->quadLists[50]))
        EXPECT_NEAR(c.s, a->getTexCoord(0, 0), 1e-5);

    for (int slices : {-1, 10}) {
        a->make3DQuads(slices);
        EXPECT_EQ(a->reslicedZ, -1);
        EXPECT_EQ(a->quadLists.size(), size_t(50 + 100 + 10));
    }
}

// The lists of a stack of very many slices take a while to make: when
// asked, each is a step of the load's progress, and a stop asked before
// each slice ends them with none kept, of 2-D and 3-D slices alike. A
// stack of fewer slices is made without steps.
TEST_F(SliceQuadsTest, ListsOfManySlicesStepTheProgressAndStopWhenAsked)
{
    struct Steps : QObject
    {
        int delivered = 0;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (e->type() == ProgressEvent::Type && static_cast<ProgressEvent*>(e)->total() == -1)
                ++delivered;
            return false;
        }
    } steps;
    qApp->installEventFilter(&steps);
    const auto delivered = [&steps] {
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        const int n = steps.delivered;
        steps.delivered = 0;
        return n;
    };
    delivered();
    for (const bool threeD : {false, true}) {
        SCOPED_TRACE(threeD ? "3-D" : "2-D");
        const auto make = [threeD](VoxelArray& a, const std::function<bool()>& stop, bool report) {
            return threeD ? a.make3DQuads(-1, stop, report) : a.make2DQuads(stop, report);
        };
        auto many = sizedArray(2, 2, 30000);
        ASSERT_TRUE(make(*many, nullptr, true));
        EXPECT_EQ(many->quadLists.size(), size_t(64 + 64 + 30000));
        EXPECT_GE(delivered(), 1) << "no step while the lists were made";
        auto few = sizedArray(2, 2, 5000);
        ASSERT_TRUE(make(*few, nullptr, true));
        EXPECT_EQ(delivered(), 0);
        auto stopped = sizedArray(2, 2, 30000);
        int asked = 0;
        EXPECT_FALSE(make(*stopped, [&asked] { return ++asked > 100; }, true));
        EXPECT_TRUE(stopped->quadLists.empty());
        EXPECT_EQ(asked, 101);
        delivered();
    }
    qApp->removeEventFilter(&steps);
}

TEST_F(SliceQuadsTest, MissingEntryPointOrImpossibleSizesBuildNothing)
{
    ScopedRenderMode floatBuffers(1);
    auto a = sizedArray(4, 4, 4);
    a->multiTexCoord2f = nullptr;
    a->multiTexCoord3f = nullptr;
    MessageCatcher catcher;
    a->make2DQuads();
    a->make3DQuads(-1);
    EXPECT_TRUE(a->quadLists.empty());
    EXPECT_TRUE(catcher.contains("glMultiTexCoord2fARB is NULL"));
    EXPECT_TRUE(catcher.contains("glMultiTexCoord3fARB is NULL"));
    auto empty = sizedArray(0, 4, 4);
    empty->make2DQuads();
    EXPECT_TRUE(catcher.contains("Impossible stack dimensions! Aborting!"));
    EXPECT_TRUE(empty->quadLists.empty());
    // Without fragment programs the plain texture coordinates are used.
    ScopedRenderMode paletted(0);
    a->make2DQuads();
    EXPECT_EQ(a->quadLists.size(), 12u);
}

TEST_F(SliceQuadsTest, BoundingBoxSpansTheStack)
{
    auto a = sizedArray(100, 51, 10);
    float low[3], high[3];
    a->boundingBoxExtents(low, high);
    EXPECT_FLOAT_EQ(low[0], -0.78046875f);
    EXPECT_FLOAT_EQ(high[0], 0.78046875f);
    EXPECT_FLOAT_EQ(low[1], -51 * 0.999f / 128);
    EXPECT_FLOAT_EQ(high[1], 53 * 0.999f / 128);
    EXPECT_FLOAT_EQ(high[2], 10 * 0.999f / 128);

    // This driver cannot return lines in feedback mode; the lists are
    // checked for existence, order and a clean draw.
    a->makeBoundingBox();
    ASSERT_TRUE(glIsList(a->boundingBoxList));
    for (GLuint face : a->faceLists)
        EXPECT_TRUE(glIsList(face));
    // The y = high face was made before the y = low face.
    EXPECT_LT(a->faceLists[5], a->faceLists[4]);
    glCallList(a->boundingBoxList);
    glCallLists(6, GL_UNSIGNED_INT, a->faceLists);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Building again replaces the old lists instead of leaking them.
    const GLuint old = a->boundingBoxList;
    const GLuint oldFace = a->faceLists[3];
    a->makeBoundingBox();
    const GLuint now[7] = {a->boundingBoxList, a->faceLists[0], a->faceLists[1], a->faceLists[2],
                           a->faceLists[3], a->faceLists[4], a->faceLists[5]};
    for (GLuint gone : {old, oldFace}) {
        if (std::find(std::begin(now), std::end(now), gone) == std::end(now)) {
            EXPECT_FALSE(glIsList(gone));
        }
    }
}
