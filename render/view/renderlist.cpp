// The render-list cache of the view: one compiled display list per time
// point and orientation, the slice range of each orientation, the 3-D brick
// of a slice, and the clip planes of the crop box.
#include "render/view/gelkwidget.h"
#include "render/gl/driverfence.h"
#include "render/gl/sharedcontext.h"
#include "render/view/glthread.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"

#include <QDebug>
#include <QOpenGLContext>
#include <QThread>
#include <algorithm>

namespace {

// Cache slot of each orientation within a time point's six.
int slotOf(int orientation)
{
    static const int k[6] = {4, 5, 2, 3, 0, 1};
    return orientation >= 0 && orientation < 6 ? k[orientation] : -1;
}

void deleteList(GLuint& list)
{
    if (list != 0) {
        const DriverFence fence; // a frame of the render thread, or the GUI thread's drop
        if (glIsList(list))
            glDeleteLists(list, 1);
    }
    list = 0;
}

// Centring offset and brick edge of an axis, from the stack's upload.
void axisLayout(const VoxelArray* stack, int axis, int size, int& offset, int& edge)
{
    const BrickLayout& l = stack->layout();
    if (l.valid() && l.bricks[axis] == stack->bricksPerAxis[axis] && l.padded[axis] == stack->paddedSize[axis]) {
        offset = l.offset[axis];
        edge = std::max(l.edge[axis], 1);
        return;
    }
    const int padded = std::max(stack->paddedSize[axis], 1);
    offset = std::max((padded - size) / 2, 0);
    edge = std::max(padded / std::max(stack->bricksPerAxis[axis], 1), 1);
}

// Brick along an axis that holds sample position p (0 .. size - 1).
int brickAlong(const VoxelArray* stack, int axis, int size, qint64 p)
{
    int offset = 0, edge = 1;
    axisLayout(stack, axis, size, offset, edge);
    const qint64 k = (p + offset) / edge;
    return int(std::clamp<qint64>(k, 0, std::max(stack->bricksPerAxis[axis], 1) - 1));
}

} // namespace

int GelkWidget::viewOrientation() const
{
    return modelview.viewOrientation();
}

void GelkWidget::clearRenderListCache()
{
    for (GLuint& list : renderListCache)
        deleteList(list);
    renderListCache.clear();
    mainList = 0;
}

void GelkWidget::dropStackLists()
{
    if (renderThread != nullptr)
        renderThread->renderListDirty = true;
    if (renderThread != nullptr && renderThread->isRunning())
        return;
    const SharedContextScope own(nullptr, this);
    if (own.active()) {
        clearRenderListCache();
        deleteFourViewLists();
    }
    m_seen = LastSeen();
}

void GelkWidget::deleteFourViewLists()
{
    for (GLuint& list : fourViewLists)
        deleteList(list);
    m_fourViewTimePoint = -1;
}

bool GelkWidget::rebuild_render_list(bool force)
{
    // The cache belongs to the thread that draws from it. Any other caller
    // (the GUI thread after a change, with or without a context of its own
    // current) only asks the next frame to rebuild from scratch: a pass may
    // be drawing from the cache at this very moment.
    if (renderThread == nullptr || QThread::currentThread() != renderThread ||
        QOpenGLContext::currentContext() == nullptr) {
        if (renderThread)
            renderThread->renderListDirty = true;
        return true;
    }
    return rebuildRenderListNow(force);
}

bool GelkWidget::rebuildRenderListNow(bool force)
{
    m_listFailure.clear();
    drawnOrientation = viewOrientation();
    ViewContext* ctx = viewContext();
    if (ctx->currentIndex() < 0)
        return false;
    if (ctx->arrayCount() == 0) {
        clearRenderListCache();
        deleteFourViewLists();
        m_seen = LastSeen();
        return true;
    }
    VoxelArray* stack = ctx->currentArray();
    if (stack == nullptr || !stack->isEncoded())
        return false;
    const int o = viewOrientation();
    const int t = stack->currentTimePoint();
    const int C = stack->numberOfChannels();

    // What the cached lists show: the stack, and per channel its visibility
    // and palette. Any change there makes every cached list stale, not only
    // the one of the current slot.
    bool channelsChanged = m_seen.states.size() != size_t(C);
    for (int c = 0; c < C && !channelsChanged; ++c) {
        const Channel& ch = stack->channels[size_t(c)];
        channelsChanged = ch.state != m_seen.states[size_t(c)] || ch.palette != m_seen.palettes[size_t(c)] ||
                          ch.alternatePalette != m_seen.alternates[size_t(c)];
    }
    const bool otherStack = stack->serial() != m_seen.stack;

    if (mainList != 0 && glIsList(mainList) && o == m_seen.orientation && t == m_seen.timePoint &&
        !channelsChanged && !otherStack && !force)
        return true;

    const size_t slotCount = size_t(6) * size_t(std::max(stack->numberOfTimePoints(), 0));
    if (force || otherStack || channelsChanged || renderListCache.size() != slotCount) {
        clearRenderListCache();
        renderListCache.assign(slotCount, 0);
        deleteFourViewLists();
    }

    // Slice sets left for later at the upload are made when first drawn;
    // a stop asked meanwhile (the stack closed or replaced) abandons one.
    bool setsMissing = false;
    if (stack->textureTarget() != GL_TEXTURE_3D) {
        GLThread* pass = renderThread;
        auto stop = [pass] { return pass != nullptr && QThread::currentThread() == pass && !pass->running; };
        const int needed = VoxelArray::sliceSetFor(o);
        for (int set = 0; set < 3 && !setsMissing; ++set) {
            if ((viewMode == 4 || set == needed) && !stack->makeSliceSet(t, set, stop)) {
                mainList = 0;
                if (stop())
                    return false;
                setsMissing = true;
            }
        }
    }

    m_seen.stack = stack->serial();
    m_seen.orientation = o;
    m_seen.timePoint = t;
    m_seen.states.resize(size_t(C));
    m_seen.palettes.resize(size_t(C));
    m_seen.alternates.resize(size_t(C));
    for (int c = 0; c < C; ++c) {
        const Channel& ch = stack->channels[size_t(c)];
        m_seen.states[size_t(c)] = ch.state;
        m_seen.palettes[size_t(c)] = ch.palette;
        m_seen.alternates[size_t(c)] = ch.alternatePalette;
    }

    // A list compiled without its slices would draw nothing, and from the
    // cache it would go on drawing nothing once the memory is there again:
    // no list is made, and the next frame tries the set again.
    if (setsMissing) {
        deleteFourViewLists();
        m_listFailure = stack->sliceSetFailure();
        if (m_listFailure.isEmpty())
            m_listFailure = QStringLiteral("The slices of %1 could not be made.").arg(stack->name());
        return false;
    }

    const int k = slotOf(o);
    if (k < 0) {
        qWarning("Hit impossible orientation!");
        return false;
    }
    const size_t slot = size_t(6) * size_t(std::max(t, 0)) + size_t(k);
    if (slot >= renderListCache.size())
        return false;

    auto compile = [&](int orientation) -> GLuint {
        int n = 0, setStart = 0, first = 0, last = -1, step = 1;
        renderListRange(orientation, stack, n, setStart, first, last, step);
        return renderThread ? renderThread->buildRenderList(orientation, n, setStart, first, last, step) : 0;
    };

    if (viewMode == 4 && (m_fourViewTimePoint != t || !glIsList(fourViewLists[0]))) {
        static const int sides[3] = {0, 3, 4};
        for (int i = 0; i < 3; ++i) {
            deleteList(fourViewLists[i]);
            fourViewLists[i] = compile(sides[i]);
        }
        m_fourViewTimePoint = t;
    }

    GLuint& cached = renderListCache[slot];
    if (cached != 0 && glIsList(cached)) {
        mainList = cached;
        return true;
    }
    deleteList(cached);
    mainList = compile(o);
    if (mainList == 0 || !glIsList(mainList)) {
        qWarning("Render list is busted");
        mainList = 0;
        m_listFailure = QStringLiteral("The render list of %1 could not be made.").arg(stack->name());
        return false;
    }
    cached = mainList;
    return true;
}

void GelkWidget::renderListRange(int o, VoxelArray* stack, int& bricksPerSlice, int& setStart, int& first,
                                 int& last, int& step)
{
    const int X = stack->x(), Y = stack->y();
    const int Bx = stack->bricksPerAxis[0], By = stack->bricksPerAxis[1], Bz = stack->bricksPerAxis[2];
    const int* crop = stack->cropBox; // xmin, xmax, ymin, ymax, zmin, zmax
    switch (o) {
    case 0:
    case 1:
        bricksPerSlice = Bx * By;
        setStart = Y * Bx * Bz + X * By * Bz;
        first = o == 0 ? crop[5] : crop[4];
        last = o == 0 ? crop[4] : crop[5];
        step = o == 0 ? -1 : 1;
        break;
    case 2:
    case 3:
        bricksPerSlice = By * Bz;
        setStart = Y * Bx * Bz;
        first = o == 2 ? X - 1 - crop[0] : X - 1 - crop[1];
        last = o == 2 ? X - 1 - crop[1] : X - 1 - crop[0];
        step = o == 2 ? -1 : 1;
        break;
    case 4:
    case 5:
        bricksPerSlice = Bx * Bz;
        setStart = 0;
        first = o == 4 ? crop[3] : crop[2];
        last = o == 4 ? crop[2] : crop[3];
        step = o == 4 ? -1 : 1;
        break;
    default:
        qWarning("Hit impossible orientation in rebuild_render_list()");
        break;
    }
}

int GelkWidget::sliceTextureIndex(int o, VoxelArray* stack, int s, int b)
{
    // The 3-D brick (iz * By + iy) * Bx + ix that holds brick b of slice s,
    // found from the slice's place in the padded, centred volume.
    const int Bx = std::max(stack->bricksPerAxis[0], 1);
    const int By = std::max(stack->bricksPerAxis[1], 1);
    const int X = stack->x(), Y = stack->y(), Z = stack->z();
    switch (o) {
    case 0:
    case 1: {
        // Resliced stacks have more slices than texture layers.
        const int F = std::max(stack->finalZ(), 1);
        const qint64 layer = qint64(s) * Z / F;
        const int iz = brickAlong(stack, 2, Z, layer);
        return iz * Bx * By + b;
    }
    case 2:
    case 3: {
        // Set B runs mirrored: slice s shows column X - 1 - s.
        const int ix = brickAlong(stack, 0, X, qint64(X) - 1 - s);
        return b * Bx + ix;
    }
    case 4:
    case 5: {
        const int iy = brickAlong(stack, 1, Y, s);
        return (b / Bx) * Bx * By + iy * Bx + b % Bx;
    }
    default:
        qWarning("Hit impossible orientation!");
        return 0;
    }
}

void GelkWidget::enableCutPlanes(int o)
{
    VoxelArray* stack = currentStack();
    if (stack == nullptr)
        return;
    if (o == 6)
        o = viewOrientation();
    const int X = stack->x(), Y = stack->y(), F = stack->finalZ();
    const int* crop = stack->cropBox;
    const double d = 0.004;
    auto plane = [](GLenum name, double a, double b, double c, double e) {
        const GLdouble eq[4] = {a, b, c, e};
        glClipPlane(name, eq);
        glEnable(name);
    };
    if (o != 4 && o != 5) {
        if (crop[2] > 0)
            plane(GL_CLIP_PLANE0, 0, -1, 0, stack->slicePosition(crop[2], 1) + d);
        if (crop[3] < Y - 1)
            plane(GL_CLIP_PLANE1, 0, 1, 0, -(stack->slicePosition(crop[3], 1) + d));
    }
    if (o != 2 && o != 3) {
        if (X - crop[1] - 1 > 0)
            plane(GL_CLIP_PLANE2, -1, 0, 0, stack->slicePosition(X - crop[1] - 1, 0) + d);
        if (crop[0] > 0)
            plane(GL_CLIP_PLANE3, 1, 0, 0, -(stack->slicePosition(X - crop[0] - 1, 0) + d));
    }
    if (o != 0 && o != 1) {
        if (crop[4] > 0)
            plane(GL_CLIP_PLANE4, 0, 0, -1, stack->slicePosition(crop[4], 2) + d);
        if (crop[5] < F - 1)
            plane(GL_CLIP_PLANE5, 0, 0, 1, -(stack->slicePosition(crop[5], 2) + d));
    }
}

void GelkWidget::disableCutPlanes()
{
    for (int i = 0; i < 6; ++i)
        glDisable(GL_CLIP_PLANE0 + i);
}
