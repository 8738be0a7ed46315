// The slice quads and bounding box of a VoxelArray: one display list per
// slice and brick, holding one textured quad, and seven line lists for the
// box. The longest padded axis spans -1 .. 1; drawing x grows with image
// columns, drawing y against image rows and drawing z against slices.
#include "render/volume/voxelarray.h"
#include "render/rendercaps.h"
#include "render/gl/driverfence.h"
#include "render/gl/textureupload.h"
#include "render/volume/uploadprogress.h"

#include <QDebug>
#include <GL/gl.h>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>

#ifndef GL_TEXTURE0_ARB
// For GL headers without the ARB names; this is the value the standard gives the first texture
// unit.
#define GL_TEXTURE0_ARB 0x84C0
#endif

namespace {

// Decides which texture coordinate call is compiled into the quads: the multitexture one for a
// render mode that draws with fragment programs, the plain one otherwise.
bool usesMultitexture()
{
    return RenderCapabilities::drawsWithFragmentPrograms(renderCapabilities().chooseRenderMode());
}

struct Extents
{
    float h[3]; // half extents
    float d[3]; // brick widths
};

// Scales the box so that its longest padded axis has half extent 1. A padded 512 x 512 x 64 stack
// with 2 x 1 x 1 bricks gives half extents 1, 1 and 0.125 and brick widths 1, 2 and 0.25. The
// lower bounds of 1 keep both divisions from dividing by zero.
Extents extentsOf(const int padded[3], const int bricks[3])
{
    const int M = std::max({padded[0], padded[1], padded[2], 1});
    Extents e;
    for (int a = 0; a < 3; ++a) {
        e.h[a] = float(padded[a]) / float(M);
        e.d[a] = 2.0f * e.h[a] / float(std::max(bricks[a], 1));
    }
    return e;
}

// The load's progress box steps while the lists of a stack of this many
// slices are made; fewer are made quicker than it could show.
constexpr long long ReportedLists = 20000;

// Compiles the one-quad display lists of a set of slices into `lists`,
// each white, and gives the brick edges along each axis. `slices` are the
// slices along each axis the lists are made for. Of a stack of very many
// slices each list made is a step of the load's progress.
class QuadLists
{
public:
    QuadLists(const int padded[3], const int bricks[3], const int slices[3], std::vector<GLuint>& lists,
              const std::function<bool()>& stop, bool report)
        : e(extentsOf(padded, bricks)), lists(lists), stop(stop)
    {
        // One list per slice and brick of the plane across it: y slices are cut into z by x
        // bricks, x slices into y by z, z slices into y by x. An unbricked 512 x 512 x 64 stack
        // makes 1088 lists, too few to be reported. The casts keep the products from overflowing
        // an int.
        const long long count = static_cast<long long>(slices[1]) * bricks[2] * bricks[0] +
                                static_cast<long long>(slices[0]) * bricks[1] * bricks[2] +
                                static_cast<long long>(slices[2]) * bricks[1] * bricks[0];
        if (report && count >= ReportedLists)
            progress = std::make_unique<UploadProgress>(count);
    }

    // Asked before each slice, as a stack of very many slices takes long:
    // true, and no list kept, once `stop` says so.
    bool stopped()
    {
        // An empty `stop` means the work cannot be stopped.
        if (!stop || !stop())
            return false;
        // The GL lists go before their names are cleared, as afterwards nothing here could find
        // them.
        deleteListRuns(lists);
        lists.clear();
        return true;
    }

    // Brick k along an axis, counted from the negative end. With half extent 1 and two bricks,
    // brick 0 spans -1 to 0 and brick 1 spans 0 to 1.
    float low(int axis, int k) const { return -e.h[axis] + float(k) * e.d[axis]; }
    float high(int axis, int k) const { return low(axis, k) + e.d[axis]; }

    // A new list holding the quad whose texture coordinates and vertices
    // `vertices` gives; its name is kept in `lists` and returned.
    template <typename Vertices>
    GLuint add(Vertices vertices)
    {
        const DriverFence fence;
        const GLuint list = glGenLists(1);
        glNewList(list, GL_COMPILE);
        // The colour is part of the list, so calling it overrides the colour set before and leaves
        // white as the current one.
        glColor4f(1, 1, 1, 1);
        glBegin(GL_QUADS);
        // Runs between glBegin and glEnd, so it may issue only vertices and their attributes, four
        // vertices for one quad.
        vertices();
        glEnd();
        glEndList();
        lists.push_back(list);
        if (progress)
            progress->step();
        return list;
    }

private:
    const Extents e;
    // Both are references to what the caller passed, which has to outlive this object.
    std::vector<GLuint>& lists;
    const std::function<bool()>& stop;
    // Null unless the caller asked for reports and the count reaches ReportedLists.
    std::unique_ptr<UploadProgress> progress;
};

} // namespace

// Where a slice lies along its axis in drawing space. Slice 0 is at the positive end and the last
// one at the negative end, so slice numbers run against the drawing axis. The factor 0.996 keeps
// both outer slices just inside the stack's extent.
float VoxelArray::slicePosition(int slice, int axis) const
{
    int n = 0, d = 0;
    switch (axis) {
    case 0: n = d = x(); break;
    case 1: n = d = y(); break;
    case 2:
        // Reslicing changes the number of slices but not the thickness they share: n sets the
        // spacing, d the extent.
        d = z();
        n = reslicedZ >= 1 ? reslicedZ : z();
        break;
    default:
        return 0.0f;
    }
    if (n <= 1)
        return 0.0f; // a single slice sits in the middle
    const float M = float(largestPaddedSize());
    // With 256 slices and a largest padded size of 512, slice 0 lies at 0.498 and slice 255 at
    // -0.498.
    return (0.996f - 1.992f / float(n - 1) * float(slice)) * float(d) / M;
}

// The texture coordinate, within its brick, at which a slice cuts a 3-D texture. It has to agree
// with slicePosition() and with the corners in make3DQuads(), or slices would show the wrong plane
// of the stack.
float VoxelArray::getTexCoord(int slice, int axis) const
{
    if (axis == 0 || axis == 1) {
        const int size = axis == 0 ? x() : y();
        const int P = paddedSize[axis];
        const int B = std::max(bricksPerAxis[axis], 1);
        const int o = (P - size) / 2;
        const int E = P / B;
        if (E <= 1)
            return 0.5f; // one texel: its centre
        const int perBrick = size / B;
        // With fewer slices than bricks perBrick is 0; it is tested first so that the division is
        // not reached.
        const int k = (perBrick == 0 || slice / perBrick == 0) ? slice + o : slice;
        // Counted down from 1, since slice 0 lies at the positive end, where the quads have
        // coordinate 1. For 300 columns padded to 512 in one brick the offset is 106: slice 0
        // gives 1 - 106/511 = 0.793 and slice 299 gives 1 - 405/511 = 0.207.
        return 1.0f - float(k % E) / float(E - 1);
    }
    if (axis == 2) {
        const int Z = z();
        const int Pz = paddedSize[2];
        const int Bz = std::max(bricksPerAxis[2], 1);
        const int oz = (Pz - Z) / 2;
        // N counts the slices drawn, which reslicing may make larger than the Z slices in the
        // texture.
        const unsigned N = unsigned(std::max(reslicedZ, Z));
        const unsigned Q = unsigned(nextPowerOfTwo(int(N)));
        const unsigned G = N / unsigned(Bz);
        const unsigned period = std::max(Q / unsigned(Bz), 1u);
        const unsigned u = unsigned(slice) % period;
        // Must come before the divisions by Pz - 1 below.
        if (Pz <= 1)
            return 0.5f;
        // The share of the coordinate range the real slices cover, without padding. For 50 slices
        // padded to 64 in one brick it is 49/63; start adds 7/63, so the slices run from 0.111 to
        // 0.889. Resliced to 100 they cover the same range in finer steps.
        const float span = 1.0f - float(Pz - Z) / float(Pz - 1);
        // A single slice per brick has no range to step through, and G - 1 would be 0.
        const float along = G > 1 ? float(u) / float(G - 1) * span : 0.0f;
        const float start = (G == 0 || u / G == 0) ? float(oz) / float(Pz - 1) : 0.0f;
        return along + start;
    }
    qWarning("Unknown axis for getTexCoord");
    return 0.0f;
}

// Gives false only when `stop` ended the work, and then no list is left. Impossible dimensions or
// a missing GL entry point are warned about and give true, with quadLists as it was.
bool VoxelArray::make2DQuads(const std::function<bool()>& stop, bool report)
{
    qDebug("Making 2D quads");
    if (x() < 1 || y() < 1 || z() < 1) {
        qWarning("Impossible stack dimensions! Aborting!");
        return true;
    }
    const bool multi = usesMultitexture();
    if (multi && multiTexCoord2f == nullptr) {
        qWarning("glMultiTexCoord2fARB is NULL");
        return true;
    }
    qDebug("x %d %d y %d %d z %d %d", x(), paddedSize[0], y(), paddedSize[1], z(), paddedSize[2]);
    // Only the names go here; lists made earlier must already have been deleted by whoever held
    // them.
    quadLists.clear();
    qDebug("xblocks %d yblock %d zblocks %d texlimit %d", bricksPerAxis[0], bricksPerAxis[1], bricksPerAxis[2],
           brickLimits(renderCapabilities()).limit2D);
    const int slices[3] = {x(), y(), z()};
    QuadLists quads(paddedSize, bricksPerAxis, slices, quadLists, stop, report);
    const int* B = bricksPerAxis;
    auto tex = [&](float s, float t) {
        if (multi)
            multiTexCoord2f(GL_TEXTURE0_ARB, s, t);
        else
            glTexCoord2f(s, t);
    };
    // quadLists gets the y slices first, then the x slices, then the z slices, with the bricks of
    // a slice next to each other. An unbricked 4 x 3 x 2 stack has its y slices at 0 to 2, x
    // slices at 3 to 6 and z slices at 7 and 8. Code that finds a list by its index depends on
    // this order.
    for (int s = 0; s < y(); ++s) {
        if (quads.stopped())
            return false;
        const float py = y() == 1 ? 0.0f : slicePosition(s, 1);
        for (int kz = 0; kz < B[2]; ++kz)
            for (int kx = 0; kx < B[0]; ++kx) {
                const float xl = quads.low(0, kx), xh = quads.high(0, kx);
                const float zl = quads.low(2, kz), zh = quads.high(2, kz);
                // Each brick has a 2-D texture of its own, so the coordinates run over the full 0
                // to 1. Texture t is 0 at high z, where slice 0 lies.
                const GLuint list = quads.add([&] {
                    tex(0, 0); glVertex3f(xl, py, zh);
                    tex(1, 0); glVertex3f(xh, py, zh);
                    tex(1, 1); glVertex3f(xh, py, zl);
                    tex(0, 1); glVertex3f(xl, py, zl);
                });
                // A list that could not be made is only warned about. Its name stays in quadLists,
                // so the positions of the later lists still hold.
                if (glIsList(list) != GL_TRUE)
                    qWarning("AHHH! %d", s);
            }
    }
    for (int s = 0; s < x(); ++s) {
        if (quads.stopped())
            return false;
        const float px = x() == 1 ? 0.0f : slicePosition(s, 0);
        for (int ky = 0; ky < B[1]; ++ky)
            for (int kz = 0; kz < B[2]; ++kz) {
                const float yl = quads.low(1, ky), yh = quads.high(1, ky);
                const float zl = quads.low(2, kz), zh = quads.high(2, kz);
                // Here texture s runs along z, starting at high z, and t runs up along y.
                const GLuint list = quads.add([&] {
                    tex(0, 0); glVertex3f(px, yl, zh);
                    tex(1, 0); glVertex3f(px, yl, zl);
                    tex(1, 1); glVertex3f(px, yh, zl);
                    tex(0, 1); glVertex3f(px, yh, zh);
                });
                if (glIsList(list) != GL_TRUE)
                    std::fprintf(stderr, "AHHH %u\n", list);
            }
    }
    for (int s = 0; s < z(); ++s) {
        if (quads.stopped())
            return false;
        const float pz = z() == 1 ? 0.0f : slicePosition(s, 2);
        for (int ky = 0; ky < B[1]; ++ky)
            for (int kx = 0; kx < B[0]; ++kx) {
                const float xl = quads.low(0, kx), xh = quads.high(0, kx);
                const float yl = quads.low(1, ky), yh = quads.high(1, ky);
                const GLuint list = quads.add([&] {
                    tex(0, 0); glVertex3f(xl, yl, pz);
                    tex(1, 0); glVertex3f(xh, yl, pz);
                    tex(1, 1); glVertex3f(xh, yh, pz);
                    tex(0, 1); glVertex3f(xl, yh, pz);
                });
                if (glIsList(list) != GL_TRUE)
                    qWarning("AHHH %d", s + paddedSize[1] + paddedSize[0]);
            }
    }
    qDebug("Done making %d 2D quads", int(quadLists.size()));
    return true;
}

// Like make2DQuads(), with the same return values, but each quad cuts through a 3-D texture, so it
// carries a third coordinate and the z axis can be drawn with more slices than the stack has.
bool VoxelArray::make3DQuads(int zSlices, const std::function<bool()>& stop, bool report)
{
    qDebug("Making 3D quads");
    if (x() < 1 || y() < 1 || z() < 1) {
        qWarning("Impossible stack dimensions! Aborting!");
        return true;
    }
    const bool multi = usesMultitexture();
    if (multi && multiTexCoord3f == nullptr) {
        qWarning("glMultiTexCoord3fARB is NULL");
        return true;
    }
    // Set before any position is worked out, as slicePosition() and getTexCoord() read it. For a
    // stack of 50 slices, 100 asks for reslicing; 50 or fewer gives -1, which means the stack's
    // own slices.
    reslicedZ = zSlices > z() ? zSlices : -1;
    const int F = finalZ();
    quadLists.clear();
    qDebug("x %d y %d final_z %d powz %d", x(), y(), F, paddedSize[2]);
    qDebug("xblocks %d yblock %d zblocks %d texlimit %d", bricksPerAxis[0], bricksPerAxis[1], bricksPerAxis[2],
           brickLimits(renderCapabilities()).limit2D);
    const int slices[3] = {x(), y(), F};
    QuadLists quads(paddedSize, bricksPerAxis, slices, quadLists, stop, report);
    const int* B = bricksPerAxis;
    auto tex = [&](float s, float t, float r) {
        if (multi)
            multiTexCoord3f(GL_TEXTURE0_ARB, s, t, r);
        else
            glTexCoord3f(s, t, r);
    };
    for (int s = 0; s < y(); ++s) {
        if (quads.stopped())
            return false;
        const float py = y() == 1 ? 0.0f : slicePosition(s, 1);
        // Relative to the brick that holds the slice, so one value serves all quads of this slice.
        const float T = getTexCoord(s, 1);
        // Bricks go from the highest z down, unlike in make2DQuads(): the last brick lies at high
        // z, where slice 0 is, so the lists follow the slice numbers.
        for (int kz = B[2] - 1; kz >= 0; --kz)
            for (int kx = 0; kx < B[0]; ++kx) {
                const float xl = quads.low(0, kx), xh = quads.high(0, kx);
                const float zl = quads.low(2, kz), zh = quads.high(2, kz);
                // T stays fixed over the quad while r runs from 0 at high z to 1 at low z, the
                // direction in which getTexCoord() grows along z.
                const GLuint list = quads.add([&] {
                    tex(0, T, 0); glVertex3f(xl, py, zh);
                    tex(1, T, 0); glVertex3f(xh, py, zh);
                    tex(1, T, 1); glVertex3f(xh, py, zl);
                    tex(0, T, 1); glVertex3f(xl, py, zl);
                });
                if (glIsList(list) != GL_TRUE)
                    qWarning("AHHH! %d", s);
            }
    }
    for (int s = 0; s < x(); ++s) {
        if (quads.stopped())
            return false;
        const float px = x() == 1 ? 0.0f : slicePosition(s, 0);
        const float S = getTexCoord(s, 0);
        // The z bricks are the outer loop here, whereas make2DQuads() has the y bricks outside for
        // its x slices. An index into the lists must be worked out differently for the two kinds.
        for (int kz = B[2] - 1; kz >= 0; --kz)
            for (int ky = B[1] - 1; ky >= 0; --ky) {
                const float yl = quads.low(1, ky), yh = quads.high(1, ky);
                const float zl = quads.low(2, kz), zh = quads.high(2, kz);
                const GLuint list = quads.add([&] {
                    tex(S, 0, 0); glVertex3f(px, yl, zh);
                    tex(S, 0, 1); glVertex3f(px, yl, zl);
                    tex(S, 1, 1); glVertex3f(px, yh, zl);
                    tex(S, 1, 0); glVertex3f(px, yh, zh);
                });
                if (glIsList(list) != GL_TRUE)
                    std::fprintf(stderr, "AHHH %u\n", list);
            }
    }
    // F slices rather than z(), so a resliced stack gets its additional quads here. The x and y
    // slices are not affected in number.
    for (int s = 0; s < F; ++s) {
        if (quads.stopped())
            return false;
        const float pz = F == 1 ? 0.0f : slicePosition(s, 2);
        const float R = getTexCoord(s, 2);
        // From the top brick down and left to right.
        for (int ky = B[1] - 1; ky >= 0; --ky)
            for (int kx = 0; kx < B[0]; ++kx) {
                const float xl = quads.low(0, kx), xh = quads.high(0, kx);
                const float yl = quads.low(1, ky), yh = quads.high(1, ky);
                const GLuint list = quads.add([&] {
                    tex(0, 0, R); glVertex3f(xl, yl, pz);
                    tex(1, 0, R); glVertex3f(xh, yl, pz);
                    tex(1, 1, R); glVertex3f(xh, yh, pz);
                    tex(0, 1, R); glVertex3f(xl, yh, pz);
                });
                if (glIsList(list) != GL_TRUE)
                    qDebug("AHHH %d", s + paddedSize[1] + paddedSize[0]);
            }
    }
    qDebug("Done making %d 3D quads", int(quadLists.size()));
    return true;
}

// The box around the unpadded stack, in the units of the quads, where a voxel is 2/M wide. An odd
// size reaches one voxel further at the high end: 5 voxels with M = 8 span -0.624 to 0.874. The
// factor 0.999 draws the lines slightly inward.
void VoxelArray::boundingBoxExtents(float low[3], float high[3]) const
{
    const float M = float(largestPaddedSize());
    const int n[3] = {x(), y(), z()};
    for (int a = 0; a < 3; ++a) {
        low[a] = -float(n[a]) * 0.999f / M;
        high[a] = float(n[a] % 2 == 1 ? n[a] + 2 : n[a]) * 0.999f / M;
    }
}

void VoxelArray::makeBoundingBox()
{
    // The old lists are deleted first, because their names are overwritten below.
    deleteBoundingBox();
    float low[3], high[3];
    boundingBoxExtents(low, high);
    const float xlo = low[0], xhi = high[0], ylo = low[1], yhi = high[1], zlo = low[2], zhi = high[2];
    // The four corners must follow each other around the face: the loop joins each to the next and
    // the last to the first.
    auto loop = [](const float (*p)[3]) {
        glBegin(GL_LINE_LOOP);
        for (int i = 0; i < 4; ++i)
            glVertex3f(p[i][0], p[i][1], p[i][2]);
        glEnd();
    };
    const float top[4][3] = {{xlo, yhi, zhi}, {xhi, yhi, zhi}, {xhi, ylo, zhi}, {xlo, ylo, zhi}};
    const float bottom[4][3] = {{xlo, yhi, zlo}, {xhi, yhi, zlo}, {xhi, ylo, zlo}, {xlo, ylo, zlo}};
    // Compiles what `body` draws into a new list without drawing it. The line width is recorded
    // too, so calling the list also sets it.
    auto list = [&](auto body) {
        const DriverFence fence;
        const GLuint name = glGenLists(1);
        glNewList(name, GL_COMPILE);
        glLineWidth(1.0f);
        body();
        glEndList();
        return name;
    };
    boundingBoxList = list([&] {
        loop(top);
        loop(bottom);
        glBegin(GL_LINES);
        // Corner i of top and bottom differ only in z, so joining them gives the four edges along
        // z. With the two loops that makes all twelve edges of the box. Keep both arrays in the
        // same corner order.
        for (int i = 0; i < 4; ++i) {
            glVertex3f(top[i][0], top[i][1], top[i][2]);
            glVertex3f(bottom[i][0], bottom[i][1], bottom[i][2]);
        }
        glEnd();
    });
    // The faces are stored by axis: 0 and 1 are high and low z, 2 and 3 low and high x, 4 and 5
    // low and high y. Note that z starts with the high side, the others with the low one.
    faceLists[0] = list([&] { loop(top); });
    faceLists[1] = list([&] { loop(bottom); });
    const float xlow[4][3] = {{xlo, yhi, zlo}, {xlo, yhi, zhi}, {xlo, ylo, zhi}, {xlo, ylo, zlo}};
    const float xhigh[4][3] = {{xhi, yhi, zlo}, {xhi, yhi, zhi}, {xhi, ylo, zhi}, {xhi, ylo, zlo}};
    faceLists[2] = list([&] { loop(xlow); });
    faceLists[3] = list([&] { loop(xhigh); });
    const float yhigh[4][3] = {{xlo, yhi, zlo}, {xlo, yhi, zhi}, {xhi, yhi, zhi}, {xhi, yhi, zlo}};
    const float ylow[4][3] = {{xlo, ylo, zlo}, {xlo, ylo, zhi}, {xhi, ylo, zhi}, {xhi, ylo, zlo}};
    faceLists[5] = list([&] { loop(yhigh); });
    faceLists[4] = list([&] { loop(ylow); });
}
