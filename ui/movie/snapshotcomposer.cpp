/*
 * Builds one picture out of several captures of the same view. A composing method allocates the
 * canvas, then for a piece changes the view through the host, captures it and copies it into
 * place, and at the end puts the view back. The canvas and the error text are members that
 * allocate() resets, so a run replaces the result of the one before. A failed capture does not end
 * the loop: the remaining pieces are taken and the view is restored before false is returned,
 * which leaves a partly filled result behind.
 */
#include "ui/movie/snapshotcomposer.h"

#include <QPainter>
#include <algorithm>
#include <cmath>
#include <limits>

// For W = H = L = 512 and Z = 50 a slab is 50 + 10 = 60 pixels thick and starts at (512 - 60) / 2
// = 226 in its capture. With top and right on, the canvas is 577 x 577 and the main view sits at
// (0, 65).
OrthographicLayout SnapShotComposer::orthographicLayout(int W, int H, int L, int Z, bool top, bool left, bool right,
                                                        bool bottom)
{
    OrthographicLayout o;
    const double ratio = L > 0 ? double(Z) / double(L) : 0.0;
    // The cap at W keeps the offset below from going negative when the stack is deeper than it is
    // wide.
    o.tW = std::min(int(std::floor(ratio * W)) + 10, W);
    o.tH = std::min(int(std::floor(ratio * H)) + 10, H);
    o.oW = (W - o.tW) / 2;
    o.oH = (H - o.tH) / 2;
    const int c = int(left) + int(right);
    const int r = int(top) + int(bottom);
    o.canvas = QSize(W + (o.tW + 5) * c, H + (o.tH + 5) * r);
    o.x0 = left ? o.tW + 5 : 0;
    o.y0 = top ? o.tH + 5 : 0;
    return o;
}

QRect SnapShotComposer::orthographicSource(const OrthographicLayout& o, int side, QSize g)
{
    switch (side) {
    case Top:
    case Bottom: return QRect(0, o.oH, g.width(), o.tH);
    case Left:
    case Right: return QRect(o.oW, 0, o.tW, g.height());
    default: return QRect(QPoint(0, 0), g);
    }
}

QPoint SnapShotComposer::orthographicTarget(const OrthographicLayout& o, int side, QSize g)
{
    switch (side) {
    case Top: return QPoint(o.x0, 0);
    case Left: return QPoint(0, o.y0);
    case Right: return QPoint(o.x0 + g.width() + 5, o.y0);
    case Bottom: return QPoint(o.x0, o.y0 + g.height() + 5);
    default: return QPoint(o.x0, o.y0);
    }
}

void SnapShotComposer::orthographicRotation(int side, double r[3])
{
    // The main view, side -1, ends in the default case and keeps these zeros.
    r[0] = r[1] = r[2] = 0.0;
    switch (side) {
    case Top: r[0] = 90; break;
    case Left: r[1] = 90; break;
    case Right: r[1] = -90; break;
    case Bottom: r[0] = -90; break;
    default: break;
    }
}

bool SnapShotComposer::allocate(int w, int h, QRgb fill)
{
    m_error.clear();
    // Drops the old canvas before the new one is made, and leaves a null image as the sign of
    // failure when the size is refused. The limit on the 64-bit product is a quarter of the int
    // range because an RGB32 pixel takes four bytes.
    m_result = QImage();
    // QImage refuses sizes past its limits or the memory at hand with a null image.
    if (w > 0 && h > 0 && qint64(w) * h <= std::numeric_limits<int>::max() / 4)
        m_result = QImage(w, h, QImage::Format_RGB32);
    if (m_result.isNull()) {
        m_error = QStringLiteral("A composite snapshot of %1 x %2 pixels could not be allocated.").arg(w).arg(h);
        return false;
    }
    m_result.fill(fill);
    return true;
}

void SnapShotComposer::place(const QImage& g, const QRect& source, QPoint at)
{
    if (g.isNull())
        return;
    QPainter painter(&m_result);
    // Copies the pixels as they are instead of blending them with the fill.
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    painter.drawImage(at, g, source); // cut off at the composite's edges
}

bool SnapShotComposer::channelSeparate(SnapShotHost& host, int W, int H, int columns, int rows,
                                       const std::vector<int>& entries, int C)
{
    if (!allocate(columns * W, rows * H, qRgb(0, 0, 0)))
        return false;
    const std::vector<int> saved = host.channelStates();
    bool captured = true;
    for (int i = 0; i < columns * rows; ++i) {
        // A cell without an entry counts as "Off" and stays black.
        const int k = size_t(i) < entries.size() ? entries[size_t(i)] : C + 1;
        if (k == C + 1)
            continue;
        std::vector<int> states(saved.size(), 1);
        for (size_t c = 0; c < states.size(); ++c)
            if (k == C || int(c) == k)
                states[c] = 0;
        host.setChannelStates(states);
        host.markRenderListDirty();
        QImage g;
        // capture() stands first in the && so that it still runs after an earlier failure.
        captured = host.capture(g) && captured;
        place(g, g.rect(), QPoint((i % columns) * W, (i / columns) * H));
        host.setChannelStates(saved);
    }
    // The last cell's states were put back after its capture, so the list is marked once more.
    host.markRenderListDirty();
    if (!captured)
        m_error = QStringLiteral("A cell of the grid could not be captured.");
    return captured;
}

bool SnapShotComposer::orthographic(SnapShotHost& host, int W, int H, int L, int Z, const bool sides[4],
                                    const double saved[3])
{
    const OrthographicLayout o = orthographicLayout(W, H, L, Z, sides[Top], sides[Left], sides[Right], sides[Bottom]);
    qDebug("zthick %d zoffset %d", o.tW, o.oW);
    if (!allocate(o.canvas.width(), o.canvas.height(), qRgb(255, 255, 255)))
        return false;
    bool captured = true;
    // The main view, -1, comes last and has no check box to test.
    for (int side : {int(Top), int(Left), int(Right), int(Bottom), -1}) {
        if (side >= 0 && !sides[side])
            continue;
        double r[3];
        orthographicRotation(side, r);
        host.rotate(r[0], r[1], r[2]);
        QImage g;
        captured = host.capture(g) && captured;
        place(g, orthographicSource(o, side, g.size()), orthographicTarget(o, side, g.size()));
    }
    host.turnBack();
    host.rotate(saved[0], saved[1], saved[2]);
    if (!captured)
        m_error = QStringLiteral("A view of the orthographic set could not be captured.");
    return captured;
}

bool SnapShotComposer::crossEyeStereo(SnapShotHost& host, int W, int H, int angle, bool rightDominant)
{
    if (!allocate(2 * W, H, qRgb(0, 0, 0)))
        return false;
    bool captured = true;
    for (int eye = 0; eye < 2; ++eye) {
        host.setStereoPairAngle(eye == 0 ? -angle / 2.0 : angle / 2.0);
        QImage g;
        captured = host.capture(g) && captured;
        // With the right eye dominant the capture at the negative angle goes to the left half;
        // otherwise the halves swap.
        const bool left = (eye == 0) == rightDominant;
        place(g, g.rect(), QPoint(left ? 0 : W, 0));
    }
    host.turnBack();
    host.setStereoPairAngle(0.0);
    if (!captured)
        m_error = QStringLiteral("An eye of the stereo pair could not be captured.");
    return captured;
}
