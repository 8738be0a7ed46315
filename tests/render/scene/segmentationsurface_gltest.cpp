// STL surfaces: both file forms read from real files, damaged files, the
// placement of surface coordinates on the stack's voxels, and the lists
// drawn in a real context.
#include "render/scene/segmentationsurface.h"
#include "render/volume/voxelarray.h"
#include "tests/render/glcontext.h"
#include "tests/support/allocationfailure.h"
#include "tests/support/testpaths.h"

#include <QFile>
#include <QGLFramebufferObject>
#include <QTemporaryDir>
#include <GL/gl.h>
#include <algorithm>
#include <memory>

using gltest::GLTest;
using gltest::MessageCatcher;

namespace {

// A stack of the given voxels and voxel sizes with padded sizes as an
// upload makes them.
std::unique_ptr<VoxelArray> stackOf(int x, int y, int z, double dx, double dy, double dz)
{
    auto stack = std::make_unique<VoxelArray>(x, y, z, false);
    stack->attributes->dimX = dx;
    stack->attributes->dimY = dy;
    stack->attributes->dimZ = dz;
    const int n[3] = {x, y, z};
    for (int a = 0; a < 3; ++a) {
        int p = 1;
        while (p < n[a])
            p *= 2;
        stack->paddedSize[a] = p;
    }
    return stack;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString path = dir.filePath(name);
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return path;
}

QByteArray readSample(const QString& rel)
{
    QFile f(testpaths::sample(rel));
    EXPECT_TRUE(f.open(QIODevice::ReadOnly));
    return f.readAll();
}

// The vertices of every facet, sorted, for comparing two readings.
std::vector<std::array<float, 9>> facetsOf(const SegmentationSurface& s)
{
    std::vector<std::array<float, 9>> out;
    for (const Triangle& t : s.triangles)
        out.push_back({t.v1[0], t.v1[1], t.v1[2], t.v2[0], t.v2[1], t.v2[2], t.v3[0], t.v3[1], t.v3[2]});
    std::sort(out.begin(), out.end());
    return out;
}

} // namespace

TEST(Triangle, BoundsOfItsVertices)
{
    Triangle t;
    const float v[3][3] = {{1, 5, 0}, {2, 3, 0}, {9, 4, -2}};
    std::copy(v[0], v[0] + 3, t.v1);
    std::copy(v[1], v[1] + 3, t.v2);
    std::copy(v[2], v[2] + 3, t.v3);
    EXPECT_EQ(t.minX(), 1);
    EXPECT_EQ(t.maxX(), 9);
    EXPECT_EQ(t.minY(), 3);
    EXPECT_EQ(t.maxY(), 5);
    EXPECT_EQ(t.minZ(), -2);
    EXPECT_EQ(t.maxZ(), 0);
}

TEST_F(GLTest, SurfaceSamplesOfBothFormsLoad)
{
    struct Case
    {
        const char* file;
        size_t facets;
    };
    const Case cases[] = {
        {"stl/ascii_Cube.stl", 12},
        {"stl/ascii_HalfDonut.stl", 288},
        {"stl/binary_Cube_header_starts_with_solid.stl", 12},
        {"stl/binary_HalfDonut.stl", 288}, // one byte after the last facet
        {"stl/binary_StarWithEmptyHeader.stl", 68},
        {"stl/binary_triamid_numpystl_header.stl", 10},
        {"stl/binary_rear_case.stl", 18808},
    };
    auto stack = stackOf(64, 64, 32, 0.5, 0.5, 1.0);
    for (const Case& c : cases) {
        if (!QFile::exists(testpaths::sample(c.file))) {
            std::cout << "sample not present, skipped: " << c.file << std::endl;
            continue;
        }
        SegmentationSurface surface;
        MessageCatcher messages;
        ASSERT_TRUE(surface.load(testpaths::sample(c.file), stack.get())) << c.file << " "
                                                                          << qPrintable(surface.errorString());
        EXPECT_EQ(surface.triangles.size(), c.facets) << c.file;
        EXPECT_EQ(surface.facetLists.size(), c.facets) << c.file;
        EXPECT_TRUE(glIsList(surface.getList())) << c.file;
        EXPECT_FALSE(messages.contains(QStringLiteral("can't find"))) << c.file << " "
                                                                     << qPrintable(messages.lines().join('|'));
    }
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(GLTest, AsciiAndBinaryFormsOfOneSurfaceAgree)
{
    GELK_REQUIRE_SAMPLE("stl/ascii_HalfDonut.stl");
    GELK_REQUIRE_SAMPLE("stl/binary_HalfDonut.stl");
    auto stack = stackOf(16, 16, 16, 1, 1, 1);
    SegmentationSurface ascii, binary;
    ASSERT_TRUE(ascii.load(testpaths::sample("stl/ascii_HalfDonut.stl"), stack.get()));
    ASSERT_TRUE(binary.load(testpaths::sample("stl/binary_HalfDonut.stl"), stack.get()));
    const auto a = facetsOf(ascii), b = facetsOf(binary);
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i)
        for (int k = 0; k < 9; ++k)
            ASSERT_NEAR(a[i][size_t(k)], b[i][size_t(k)], 1e-5) << "facet " << i;
}

TEST_F(GLTest, TruncatedBinarySurfacesFail)
{
    GELK_REQUIRE_SAMPLE("stl/binary_StarWithEmptyHeader.stl");
    GELK_REQUIRE_SAMPLE("stl/binary_Cube_header_starts_with_solid.stl");
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    struct Case
    {
        const char* sample;
        int keep;        // bytes kept
        QString warning; // the log's line
        QString message; // what the load says
    };
    const Case cases[] = {
        {"stl/binary_StarWithEmptyHeader.stl", 84 + 50 * 5 + 20, "facet count does not match 5 vs 68",
         "The surface file cut.stl is cut short: its facet count, 68, needs 3484 bytes, and it ends after 354 bytes, "
         "with 5 whole facets."},
        {"stl/binary_Cube_header_starts_with_solid.stl", 84 + 50 * 3, "facet count does not match 3 vs 12",
         "The surface file cut.stl is cut short: its facet count, 12, needs 684 bytes, and it ends after 234 bytes, "
         "with 3 whole facets."},
        {"stl/binary_Cube_header_starts_with_solid.stl", 84 + 10, "facet count does not match 0 vs 12",
         "The surface file cut.stl is cut short: its facet count, 12, needs 684 bytes, and it ends after 94 bytes, "
         "with 0 whole facets."},
        {"stl/binary_StarWithEmptyHeader.stl", 82, "facet count does not match 0 vs 1",
         "The surface file cut.stl is cut short: it ends after 82 bytes, before its facet count at byte 80."},
    };
    for (const Case& c : cases) {
        const QString path = writeFile(dir, QStringLiteral("cut.stl"), readSample(c.sample).left(c.keep));
        SegmentationSurface surface;
        MessageCatcher messages;
        EXPECT_FALSE(surface.load(path, stack.get())) << c.sample << " " << c.keep;
        EXPECT_EQ(surface.errorString(), c.message);
        EXPECT_TRUE(messages.contains(c.warning));
        EXPECT_EQ(surface.getList(), 0u);
        EXPECT_TRUE(surface.facetLists.empty());
    }
}

TEST_F(GLTest, AsciiSurfacesSkipBrokenFacetsAndReadExponents)
{
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    const QByteArray text = "solid test\n"
                            "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1e-3 0 0\n  vertex 0 1.5E+1 0\n"
                            " endloop\nendfacet\n"
                            "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n endloop\nendfacet\n"
                            "FACET NORMAL 0 0 -1\n OUTER LOOP\n  VERTEX 3 3 3\n  VERTEX 4 3 3\n  VERTEX 3 4 3\n"
                            " ENDLOOP\nENDFACET\n"
                            "endsolid test\n";
    SegmentationSurface surface;
    MessageCatcher messages;
    ASSERT_TRUE(surface.load(writeFile(dir, QStringLiteral("a.stl"), text), stack.get()));
    ASSERT_EQ(surface.triangles.size(), 2u);
    EXPECT_FLOAT_EQ(surface.triangles[0].v2[0], 0.001f);
    EXPECT_FLOAT_EQ(surface.triangles[0].v3[1], 15.0f);
    EXPECT_EQ(surface.triangles[1].v1[0], 3.0f);
    EXPECT_EQ(surface.triangles[1].normal[2], -1.0f);
    EXPECT_TRUE(messages.contains(QStringLiteral("can't find vertex 3")));

    // No facets at all: an empty surface, loaded.
    SegmentationSurface empty;
    ASSERT_TRUE(empty.load(writeFile(dir, QStringLiteral("e.stl"), "solid nothing\nendsolid nothing\n"), stack.get()));
    EXPECT_TRUE(empty.triangles.empty());
    EXPECT_TRUE(glIsList(empty.getList()));
}

// Text that begins with "solid" but is no surface (notes saved as .stl,
// an ASCII file cut before its end) is refused with the reason for either
// form, instead of loading as an empty or partial surface.
TEST_F(GLTest, TextThatBeginsWithSolidIsRefused)
{
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    const QByteArray facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"
                             " endloop\nendfacet\n";
    // Bytes 80 to 83, read as a binary facet count, are "abcd".
    const QByteArray longNotes = "solid " + QByteArray(74, 'x') + "abcd\nmore text\n";
    const QString head = "The surface file t.stl begins with \"solid\" but is neither an ASCII STL file (";
    struct Case { QByteArray text; QString message; };
    const Case cases[] = {
        {"solid notes\nThe cube is in cube.stl.\n",
         head + "none of its lines is a facet) nor a binary one of its size (it holds 37 bytes, fewer than the 84 "
                "before the first facet)."},
        {"solid notes\nno facets\nendsolid notes\n",
         head + "none of its lines is a facet) nor a binary one of its size (it holds 37 bytes, fewer than the 84 "
                "before the first facet)."},
        {longNotes, head + "none of its lines is a facet) nor a binary one of its size (its facet count, 1684234849, "
                           "needs 84211742534 bytes; it holds 95)."},
        {"solid cut\n" + facet + facet.left(40),
         head + "it ends after 1 facet without the closing \"endsolid\" line) nor a binary one of its size (its "
                "facet count, 540090416, needs 27004520884 bytes; it holds 144)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.left(30).constData());
        SegmentationSurface surface;
        MessageCatcher messages;
        EXPECT_FALSE(surface.load(writeFile(dir, QStringLiteral("t.stl"), c.text), stack.get()));
        EXPECT_EQ(surface.errorString(), c.message);
        EXPECT_TRUE(surface.triangles.empty());
        EXPECT_EQ(surface.getList(), 0u);
    }
}

// Vertex numbers are scanned, not matched by backtracking: the forms taken
// and the ones that make a facet be skipped, and lines of long digit runs
// (whose splits a backtracking match would try one by one) in one pass.
TEST_F(GLTest, AsciiVertexNumbersTakenAndRefused)
{
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    const QByteArray run(200, '7');
    struct Case { QByteArray numbers; bool taken; float x; };
    const Case cases[] = {
        {"1. 0 0", true, 1.0f},
        {".5 0 0", true, 0.5f},
        {"-.5e+1 0 0", true, -5.0f},
        {"+2E-1\t0  0 ", true, 0.2f},
        {"0." + QByteArray(900, '0') + "1 0 0", true, 0.0f},
        {". 0 0", false, 0},
        {"1e 0 0", false, 0},
        {"1.2.3 0 0", false, 0},
        {"1 0", false, 0},
        {"1 0 0 0", false, 0},
        {"0x1 0 0", false, 0},
        {run + " " + run + " " + run + "x", false, 0},
        {run + "." + run + " " + run + "e" + run + "x 1", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.numbers.left(40).constData());
        const QByteArray text = "solid t\nfacet normal 0 0 1\n outer loop\n  vertex " + c.numbers
                                + "\n  vertex 0 1 0\n  vertex 0 0 1\n endloop\nendfacet\nendsolid t\n";
        SegmentationSurface surface;
        MessageCatcher messages;
        ASSERT_TRUE(surface.load(writeFile(dir, QStringLiteral("n.stl"), text), stack.get()));
        ASSERT_EQ(surface.triangles.size(), c.taken ? 1u : 0u);
        if (c.taken)
            EXPECT_FLOAT_EQ(surface.triangles[0].v1[0], c.x);
        else
            EXPECT_TRUE(messages.contains(QStringLiteral("can't find vertex 1")));
    }
}

// An ASCII file is read only up to a line length and a file size: beyond
// either it is refused with a message, and nothing is drawn.
TEST_F(GLTest, AsciiSurfacesAreBounded)
{
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    const QByteArray facet = "facet normal 0 0 1\n outer loop\n  vertex 0 0 0\n  vertex 1 0 0\n  vertex 0 1 0\n"
                             " endloop\nendfacet\n";
    struct Case { QByteArray text; bool ok; QString message; };
    const Case cases[] = {
        {"solid a\n" + facet + "vertex " + QByteArray(1000, '1') + "\n" + facet + "endsolid a\n", true, ""},
        {"solid a\n" + facet + "vertex " + QByteArray(1100, '1') + "\n" + facet + "endsolid a\n", false,
         "Line 9 of the surface file long.stl is longer than 1024 characters: it is not an ASCII STL file."},
        {"solid " + QByteArray(2000, 'a') + "\n" + facet + "endsolid\n", false,
         "Line 1 of the surface file long.stl is longer than 1024 characters: it is not an ASCII STL file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        SegmentationSurface surface;
        MessageCatcher messages;
        EXPECT_EQ(surface.load(writeFile(dir, QStringLiteral("long.stl"), c.text), stack.get()), c.ok);
        EXPECT_EQ(surface.errorString(), c.message);
        EXPECT_EQ(surface.getList() != 0u, c.ok);
    }

    // A file larger than an ASCII file may be (sparse: it takes no room).
    QByteArray head = "solid big\n";
    while (head.size() < 100)
        head += "    \n";
    const QString path = writeFile(dir, QStringLiteral("big.stl"), head + facet);
    {
        QFile f(path);
        ASSERT_TRUE(f.resize((qint64(256) << 20) + 1));
    }
    SegmentationSurface surface;
    EXPECT_FALSE(surface.load(path, stack.get()));
    EXPECT_EQ(surface.errorString(),
              QStringLiteral("The ASCII surface file big.stl holds 268435457 bytes; at most 268435456 are read."));
    EXPECT_TRUE(surface.triangles.empty());
}

// A binary file whose facet count fits its size but not memory (sparse
// files: they take no room) is refused before anything is reserved; one
// whose facets would fit the cap but find no memory says so. Either way the
// program goes on with nothing kept.
TEST_F(GLTest, BinarySurfacesLargerThanMemoryAreRefused)
{
    QTemporaryDir dir;
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    auto sparse = [&](const QString& name, quint32 count) {
        QByteArray head(80, ' ');
        for (int i = 0; i < 4; ++i)
            head.append(char((count >> (8 * i)) & 0xff));
        const QString path = writeFile(dir, name, head);
        QFile f(path);
        EXPECT_TRUE(f.resize(84 + qint64(count) * 50));
        return path;
    };
    struct Case { quint32 count; QString message; };
    const Case cases[] = {
        {4294967295u, "The surface file huge.stl declares 4294967295 facets; at most 67108864 can be held in memory."},
        {(1u << 26) + 1, "The surface file huge.stl declares 67108865 facets; at most 67108864 can be held in memory."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        SegmentationSurface surface;
        EXPECT_FALSE(surface.load(sparse(QStringLiteral("huge.stl"), c.count), stack.get()));
        EXPECT_EQ(surface.errorString(), c.message);
        EXPECT_TRUE(surface.triangles.empty());
        EXPECT_EQ(surface.getList(), 0u);
    }

    const QString big = sparse(QStringLiteral("big.stl"), 1u << 20);
    SegmentationSurface surface;
    {
        testsupport::LargeAllocationsFail noRoom(1 << 20);
        EXPECT_FALSE(surface.load(big, stack.get()));
        EXPECT_GT(noRoom.refused(), 0);
    }
    EXPECT_EQ(surface.errorString(), QStringLiteral("Could not allocate memory for the surface big.stl."));
    EXPECT_TRUE(surface.triangles.empty());
    EXPECT_EQ(surface.getList(), 0u);
}

TEST_F(GLTest, SurfaceNeedsAReadableFileAndAStack)
{
    auto stack = stackOf(8, 8, 8, 1, 1, 1);
    SegmentationSurface surface;
    EXPECT_FALSE(surface.load(QStringLiteral("/nonexistent/surface.stl"), stack.get()));
    EXPECT_FALSE(surface.errorString().isEmpty());
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("a.stl"), "solid a\nendsolid a\n");
    EXPECT_FALSE(surface.load(dir.path(), stack.get())); // a folder
    EXPECT_FALSE(surface.load(path, nullptr));
    EXPECT_TRUE(surface.errorString().contains(QStringLiteral("No stack")));
    EXPECT_EQ(surface.getList(), 0u);
}

TEST(SurfacePlacement, VoxelCentresLandOnTheSlicesOfTheirVoxels)
{
    // 512 x 256 x 64 voxels of 0.5 x 0.5 x 2 um; voxel (c, r, k) is at
    // (c * 0.5, r * 0.5, k * 2) um and must land where the stack draws the
    // slices of column c, row r and slice k.
    struct Size
    {
        int x, y, z;
        double dx, dy, dz;
    };
    const Size sizes[] = {{512, 256, 64, 0.5, 0.5, 2.0}, {100, 300, 7, 0.2, 0.2, 0.9}, {1, 40, 40, 1, 1, 1}};
    for (const Size& s : sizes) {
        auto stack = stackOf(s.x, s.y, s.z, s.dx, s.dy, s.dz);
        const SurfacePlacement p = SegmentationSurface::placementFor(*stack);
        const int voxels[][3] = {{0, 0, 0}, {s.x - 1, s.y - 1, s.z - 1}, {s.x / 3, s.y / 2, s.z / 4}};
        for (const auto& v : voxels) {
            const float um[3] = {float(v[0] * s.dx), float(v[1] * s.dy), float(v[2] * s.dz)};
            float at[3];
            p.map(um, at);
            // The x slices are stored mirrored: slice X - 1 - c shows column c.
            EXPECT_NEAR(at[0], stack->slicePosition(s.x - 1 - v[0], 0), 1e-5) << s.x << " column " << v[0];
            EXPECT_NEAR(at[1], stack->slicePosition(v[1], 1), 1e-5) << s.y << " row " << v[1];
            EXPECT_NEAR(at[2], stack->slicePosition(v[2], 2), 1e-5) << s.z << " slice " << v[2];
        }
    }
}

TEST(SurfacePlacement, UnknownVoxelSizesCountInVoxels)
{
    auto known = stackOf(64, 32, 16, 1, 1, 1);
    auto unknown = stackOf(64, 32, 16, -1, -1, -1);
    const SurfacePlacement a = SegmentationSurface::placementFor(*known);
    const SurfacePlacement b = SegmentationSurface::placementFor(*unknown);
    for (int i = 0; i < 3; ++i) {
        EXPECT_FLOAT_EQ(a.scale[i], b.scale[i]);
        EXPECT_FLOAT_EQ(a.offset[i], b.offset[i]);
    }
    // Normals keep unit length and follow the mirrored axes.
    const float n[3] = {0, 0, 1};
    float out[3];
    a.mapNormal(n, out);
    EXPECT_FLOAT_EQ(out[2], -1.0f);
}

TEST_F(GLTest, SurfaceIsDrawnWhereItsVoxelsAre)
{
    GELK_REQUIRE_SAMPLE("stl/ascii_Cube.stl");
    // The cube spans 0..2 um; in a 16 x 16 x 16 stack of 1 um voxels it
    // covers voxels 0..2 of every axis: drawing x from -0.996 to about -0.73,
    // drawing y from 0.996 down to about 0.73.
    auto stack = stackOf(16, 16, 16, 1, 1, 1);
    SegmentationSurface surface;
    ASSERT_TRUE(surface.load(testpaths::sample("stl/ascii_Cube.stl"), stack.get()));
    QGLFramebufferObject fbo(200, 200);
    ASSERT_TRUE(fbo.bind());
    glViewport(0, 0, 200, 200);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -2, 2);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glColor4f(1, 1, 1, 1);
    glCallList(surface.getList());
    auto pixelAt = [](double x, double y) {
        unsigned char p[4];
        glReadPixels(int((x + 1) * 100), int((y + 1) * 100), 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
        return int(p[0]);
    };
    EXPECT_EQ(pixelAt(-0.86, 0.86), 255);  // inside the cube
    EXPECT_EQ(pixelAt(-0.60, 0.86), 0);    // right of it
    EXPECT_EQ(pixelAt(-0.86, 0.60), 0);    // below it
    EXPECT_EQ(pixelAt(0.0, 0.0), 0);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    fbo.release();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}
