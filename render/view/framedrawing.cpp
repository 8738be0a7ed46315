// What one frame of a render thread draws: the volume through the view's
// render lists in the view's mode, the stack's box, its front faces and the
// crop box, and the 2-D overlays. Everything here runs in the render thread
// with the view's context current, inside a pass (or in an off-screen frame
// that the movie code draws while the thread is stopped).
#include "render/view/framedrawing.h"
#include "render/gl/glextensions.h"
#include "render/scene/glmatrix.h"
#include "render/scene/segmentationsurface.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/stereocamera.h"
#include "render/view/viewcontext.h"
#include "render/volume/voxelarray.h"
#include "render/gl/textureupload.h"

#include <QFont>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>
#include <GL/gl.h>
#include <algorithm>
#include <atomic>
#include <cmath>

#ifndef GL_SHARED_TEXTURE_PALETTE_EXT
// Some GL headers lack this token, which the palette switches at the end of the drawing code pass
// to glEnable and glDisable.
#define GL_SHARED_TEXTURE_PALETTE_EXT 0x81FB
#endif

// ------------------------------------------------------------ arithmetic

namespace framedrawing {

QFont overlayFont(double fontScale, int base, int weight)
{
    return QFont(QStringLiteral("Times"), overlayFontSize(fontScale, base), weight, false);
}

int overlayFontSize(double fontScale, int base)
{
    // Rounds to the nearest whole size, halves upward: scale 1.25 with base 10 gives 12.5 and so
    // 13. The floor of 1 is there because Qt rejects point sizes of 0 or less.
    return std::max(1, int(std::floor(fontScale * base + 0.5)));
}

CropOutline cropOutline(const VoxelArray& stack)
{
    // The largest padded size spans 2 drawing units, so one voxel is 2/m wide and the stack is
    // centred on the origin. With X = 100, m = 128 and a crop from 0 to 99, x0 is -100/128 =
    // -0.78125 and x1 is (198 - 100 + 2)/128 = 0.78125.
    const double m = stack.largestPaddedSize();
    const int X = stack.x(), Y = stack.y(), Z = stack.z();
    const int* c = stack.cropBox;
    CropOutline o;
    o.x0 = (2.0 * c[0] - X) / m;
    // The upper crop index is inclusive; the extra 2 moves the edge to the far side of that voxel.
    o.x1 = (2.0 * c[1] - X + 2) / m;
    // Rows and slices run against the drawing axes: a rising index gives a falling y or z. The
    // lower crop index therefore yields the upper bound y1 or z1, and the inclusive voxel is added
    // by subtracting 2.
    o.y1 = (Y - 2.0 * c[2]) / m;
    o.y0 = (Y - 2.0 * c[3] - 2) / m;
    o.z1 = (Z - 2.0 * c[4]) / m;
    o.z0 = (Z - 2.0 * c[5] - 2) / m;
    return o;
}

Corner nearestCorner(const GLMatrix& modelview)
{
    // A larger transformed z counts as nearer. Each axis is settled by comparing two corners that
    // differ in that axis alone, using the signs already chosen, so z comes first, then x, then y.
    // With the identity matrix x and y tie and the result is (-1, 1, 1).
    auto depth = [&](int x, int y, int z) { return modelview.transformPoint(Vector3(float(x), float(y), float(z))).z; };
    Corner c;
    c.z = depth(-1, 1, 1) > depth(-1, 1, -1) ? 1 : -1;
    c.x = depth(1, 1, c.z) > depth(-1, 1, c.z) ? 1 : -1;
    c.y = depth(c.x, -1, c.z) > depth(c.x, 1, c.z) ? -1 : 1;
    return c;
}

void scaleBarOrigin(int corner, double length, int viewMode, float& x, float& y)
{
    // Corners 1 and 2 are top left and top right, 4 is bottom right, and 3 or an unknown number is
    // bottom left. At the right the bar's length is subtracted, because x is the bar's left end.
    const float edge = 0.9f;
    switch (corner) {
    case 1: x = -edge; y = edge; break;
    case 2: x = edge - float(length); y = edge; break;
    case 4: x = edge - float(length); y = -edge; break;
    case 3:
    default: x = -edge; y = -edge; break;
    }
    // The four-view mode centres its panes at -1 and 1, so the picture reaches out to 2 and the
    // starting point moves out with it. The length is left as it is.
    if (viewMode == 4) {
        x *= 2;
        y *= 2;
    }
}

double scaleBarMicrometres(const VoxelArray& stack, double length)
{
    const double dimX = stack.attributes->dimX;
    // A negative voxel width means the size is unknown, and a zero scale could not be divided by.
    // Callers test for the negative result.
    if (dimX < 0 || stack.scale[0] == 0.0)
        return -1.0;
    // Half of length times the largest padded size is the bar in voxels, since that size spans 2
    // units. With size 512, length 0.5, dimX 0.2 and scale 1 this is 128 voxels, or 25.6
    // micrometres.
    return float(stack.largestPaddedSize() * length / 2.0 * dimX / stack.scale[0]);
}

QString scaleBarLabel(double micrometres)
{
    // The micro sign is given by its code point, so it does not depend on the encoding of the
    // source.
    const QString micro = QString(QChar(0xB5)) + QLatin1Char('m');
    // A value within 0.1 of a whole number is shown without decimals: 25.05 becomes 25, while 25.6
    // keeps its digit.
    if (std::fabs(micrometres - std::floor(micrometres + 0.5)) >= 0.1)
        return QString::asprintf("%.1f ", micrometres) + micro;
    return QString::asprintf("%.0f ", micrometres) + micro;
}

int timeLabelX(int width, const QString& text, int drawnWidth)
{
    // Estimates 11 pixels a character plus a margin of 10, then moves left if the measured text
    // would overrun. In a frame of 400, five characters start at 335; if they measure 80 they
    // would end at 415, so x becomes 320.
    int x = width - (11 * int(text.size()) + 10);
    if (x + drawnWidth > width)
        x = width - drawnWidth;
    // Applied last, so the left margin wins: a text too wide for the frame starts at 10 and runs
    // off the right.
    return std::max(10, x);
}

QRect textBox(int x, int baseline, const QString& text, const QFont& font)
{
    // Must use the same metrics as drawText(), because watermarkOrigin() tests these boxes for
    // overlap. The top lies one ascent above the baseline.
    const QFontMetrics metrics(font);
    return QRect(x, baseline - metrics.ascent(), textWidth(text, font),
                 std::max(1, metrics.ascent() + metrics.descent()));
}

namespace {

// font, or smaller (down to 1 point) where text drawn in it would not fit
// in the frame less 10 pixels at either side.
QFont fittedFont(QFont font, const QString& text, int width)
{
    // A frame of 20 pixels or less has no room to fit into, and the font is then returned
    // unchanged.
    const int room = width - 20;
    const int drawn = textWidth(text, font);
    if (room < 1 || drawn <= room)
        return font;
    // Widths grow about as the size: start just above the proportional
    // size and step down until it fits.
    int size = std::min(font.pointSize() - 1, int(double(font.pointSize()) * room / drawn) + 1);
    // For 24 points, 300 pixels drawn and 200 of room, the search starts at 17: the proportional
    // 16 plus 1. The cap of one below the present size guarantees some shrinking.
    font.setPointSize(std::max(1, size));
    // Stops at 1 point even if the text is still too wide, so callers must cope with an overrun.
    while (size > 1 && textWidth(text, font) > room)
        font.setPointSize(--size);
    return font;
}

} // namespace

QFont watermarkFont(double fontScale, const QString& text, int width)
{
    return fittedFont(overlayFont(fontScale, 12, 75), text, width);
}

QFont timeLabelFont(double fontScale, const QString& text, int width)
{
    // Used by both drawTimeLabel() and timeLabelBox(); the box matches the drawn label because
    // they share this choice.
    return fittedFont(overlayFont(fontScale, 16, 75), text, width);
}

QPoint watermarkOrigin(int width, int height, const QString& text, const QFont& font, const QRect& timeLabel)
{
    const int gap = 4; // between the watermark and the time label
    const int drawn = textWidth(text, font);
    // As far in as the frame leaves room for: 10 pixels, none for a text
    // as wide as the frame. A raster position left of the frame would draw
    // nothing at all.
    const int leftmost = std::clamp(width - drawn, 0, 10);
    // Centres by an estimate of 7 pixels a character, then shifts left if the measured text would
    // pass the right edge. With width 320, 20 characters and 260 pixels drawn, x goes from 90 to
    // 60.
    int x = std::max(10, width / 2 - (7 * int(text.size())) / 2);
    x = std::max(leftmost, std::min(x, width - drawn));
    // 5 pixels above the bottom, higher when the font reaches further below
    // its baseline.
    const int below = textBox(0, 0, text, font).bottom() + 1;
    // The box is measured with its baseline at 0, so below equals the font's descent. A descent of
    // 4 leaves the baseline 5 pixels above the bottom; a descent of 8 raises it to 8.
    int baseline = std::min(height - 5, height - below);
    // On an overlap the watermark first tries to end 4 pixels left of the label, keeping its
    // baseline. If that would start before leftmost, it keeps x and goes above the label instead.
    // An empty label box skips all this.
    if (!timeLabel.isEmpty()
        && textBox(x, baseline, text, font).intersects(timeLabel.adjusted(-gap, -gap, gap, gap))) {
        const int beside = timeLabel.left() - gap - drawn;
        if (beside >= leftmost)
            x = std::min(x, beside);
        else
            baseline = timeLabel.top() - gap - below;
    }
    return QPoint(x, baseline);
}

QString frameRateText(double elapsedSeconds)
{
    // Avoids a division by zero when the counter has not advanced. Otherwise the number is
    // left-aligned in six places, so 0.04 seconds gives 25.0, two spaces and fps.
    if (elapsedSeconds == 0.0)
        return QStringLiteral("Ludicrous speed GO!");
    return QString::asprintf("%-6.1ffps", 1.0 / elapsedSeconds);
}

int textWidth(const QString& text, const QFont& font)
{
    // The 2 spare pixels leave room for glyphs that reach past their advance, and the minimum of 1
    // keeps an image of this width valid.
    return std::max(1, QFontMetrics(font).horizontalAdvance(text) + 2);
}

void drawText(const QString& text, const QFont& font, bool window, double x, double y, double z, int frameWidth,
              int frameHeight)
{
    // Paints the text into an image with QPainter and copies that to the frame at a raster
    // position. With window set, x and y are pixels from the frame's top left and z is ignored;
    // otherwise the point goes through the current matrices.
    if (text.isEmpty())
        return;
    GLfloat colour[4];
    // The text takes the current GL colour, so a caller sets that first.
    glGetFloatv(GL_CURRENT_COLOR, colour);
    const QFontMetrics metrics(font);
    const int width = textWidth(text, font);
    // The extra row matches the shift by descent plus 1 made before the pixels are drawn; change
    // both together.
    const int height = std::max(1, metrics.ascent() + metrics.descent() + 1);
    QImage image(width, height, QImage::Format_RGBA8888);
    if (image.isNull())
        return; // no memory for the text: the frame goes without it
    // A new QImage holds undefined pixels until it is filled.
    image.fill(Qt::transparent);
    {
        // The inner scope ends the painter before the image is mirrored and read.
        QPainter painter(&image);
        painter.setFont(font);
        // QColor::fromRgbF accepts components from 0 to 1, while a GL colour may lie outside that
        // range.
        painter.setPen(QColor::fromRgbF(std::clamp(colour[0], 0.0f, 1.0f), std::clamp(colour[1], 0.0f, 1.0f),
                                        std::clamp(colour[2], 0.0f, 1.0f), std::clamp(colour[3], 0.0f, 1.0f)));
        painter.drawText(0, metrics.ascent(), text);
    }
    image = image.mirrored(); // GL rows run bottom up
    if (image.isNull())
        return;

    // The early returns all come before these two pushes, so each push meets its pop at the end.
    // The current raster position is saved and restored too.
    glPushAttrib(GL_ENABLE_BIT | GL_COLOR_BUFFER_BIT | GL_CURRENT_BIT | GL_PIXEL_MODE_BIT | GL_TRANSFORM_BIT |
                 GL_VIEWPORT_BIT);
    glPushClientAttrib(GL_CLIENT_PIXEL_STORE_BIT);
    if (window) {
        // Frame coordinates through an orthographic pixel projection over
        // the whole frame: the volume's viewport is only its centred square,
        // and a raster position outside the viewport draws nothing.
        glViewport(0, 0, std::max(1, frameWidth), std::max(1, frameHeight));
        // The attribute stack saves the matrix mode but not the matrices, so both are pushed and
        // popped by hand.
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glOrtho(0, std::max(1, frameWidth), 0, std::max(1, frameHeight), -1, 1);
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        // GL transforms the raster position at this call, which is why the matrices can be
        // restored before drawing. The flip turns a y counted from the top into one from the
        // bottom: 470 in a frame of 480 becomes 10.
        glRasterPos2d(x, frameHeight - y);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
    } else {
        glRasterPos3d(x, y, z);
    }
    GLboolean valid = GL_FALSE;
    // A clipped raster position is invalid and GL would draw nothing from it, so the state changes
    // are skipped.
    glGetBooleanv(GL_CURRENT_RASTER_POSITION_VALID, &valid);
    if (valid) {
        // Pixels from glDrawPixels pass through the same fragment stages as geometry. Left on,
        // texturing or the fragment program would recolour the text, and the depth test could hide
        // it.
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_LIGHTING);
        glDisable(GL_TEXTURE_1D);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_TEXTURE_3D);
        glDisable(GL_FRAGMENT_PROGRAM_ARB);
        glEnable(GL_BLEND);
        // Suits Format_RGBA8888, whose colours are not premultiplied by alpha.
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0);
        // The unpack settings of an earlier texture upload would otherwise skew the image. Rows of
        // 4-byte pixels meet the alignment of 4 without padding.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glPixelStorei(GL_UNPACK_SKIP_ROWS, 0);
        glPixelStorei(GL_UNPACK_SKIP_PIXELS, 0);
        // The baseline sits at the raster position: the image starts below it.
        glBitmap(0, 0, 0, 0, 0, GLfloat(-metrics.descent() - 1), nullptr);
        glDrawPixels(image.width(), image.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.constBits());
    }
    glPopClientAttrib();
    glPopAttrib();
}

} // namespace framedrawing

using namespace framedrawing;

namespace {

// The counter reading at the end of the previous frame-rate overlay of the
// paletted-texture thread; one for the whole process.
std::atomic<std::int64_t> lastFrameRateReading{0};

} // namespace

// ------------------------------------------------------------ the frame

void GLThread::render()
{
    // Matched by the pop before the overlays, so the transforms of the scene do not outlive it.
    glPushMatrix();
    // Must run before the list ids below are read, so that the frame calls the lists this leaves
    // behind.
    rebuildListsForFrame();
    const bool box = widget->boundingBoxVisible;
    // Cut planes are on just for the volume's list, so the boxes drawn around it stay whole. A
    // list id of 0 means there is nothing to call.
    auto volume = [&](int orientation, GLuint list) {
        widget->enableCutPlanes(orientation);
        if (list != 0)
            glCallList(list);
        widget->disableCutPlanes();
    };
    // The order decides what covers what: the whole box goes under the volume, its front faces and
    // the crop box over it.
    auto normalView = [&] {
        applyTransform();
        if (box)
            drawBoundingBox();
        volume(6, widget->mainList);
        if (box) {
            drawFrontFaces();
            if (showCropBox)
                drawCropBox();
        }
    };
    switch (widget->viewMode) {
    case 0:
        normalView();
        break;
    case 1: {
        glEnable(GL_DEPTH_TEST);
        StereoEyes eyes;
        // Both eyes use the one result taken here, so they share the same focus and offset.
        widget->camera.update([&](StereoCamera& c) { eyes = stereoEyes(c); });
        widget->setLeftEye(eyes.focus, eyes.offset);
        // applyTransform() multiplies onto the current matrix, so it follows the setup of the eye,
        // once for each.
        applyTransform();
        if (box)
            drawBoundingBox();
        volume(6, widget->mainList);
        widget->setRightEye(eyes.focus, eyes.offset);
        applyTransform();
        if (box) {
            drawBoundingBox();
            if (showCropBox)
                drawCropBox();
        }
        volume(6, widget->mainList);
        // Opens all colour channels again, so that a mask set for an eye cannot tint the overlays.
        glColorMask(1, 1, 1, 1);
        glDisable(GL_DEPTH_TEST);
        break;
    }
    case 2:
    case 3:
        glColor4f(1, 1, 1, 1);
        widget->renderText3D(-0.5, 0, 0,
                             widget->viewMode == 2 ? QStringLiteral("Full screen stereo not ready yet!")
                                                   : QStringLiteral("Stereo in a window not ready yet!"),
                             QFont(), 2000);
        break;
    case 4:
        // Three fixed panes and one that turns with the view. Each starts from the identity, and
        // since GL applies the last call to the vertices first, the volume is rotated about its
        // own centre and then moved to its pane.
        glLoadIdentity();
        glTranslatef(-1, -1, 0);
        volume(0, widget->fourViewLists[0]);
        glLoadIdentity();
        glTranslatef(-1, 1, 0);
        glRotatef(90, 1, 0, 0);
        volume(4, widget->fourViewLists[2]);
        glLoadIdentity();
        glTranslatef(1, 1, 0);
        glRotatef(270, 0, 1, 0);
        volume(3, widget->fourViewLists[1]);
        glLoadIdentity();
        glTranslatef(1, -1, 0);
        // A square reaching 1 from its centre reaches 1.414 when turned 45 degrees; scaled by
        // 0.707 that is about 1, half the width of a pane.
        glScalef(0.707f, 0.707f, 0.707f);
        normalView();
        break;
    default:
        break;
    }
    glPopMatrix();
    drawOverlays();
}

void GLThread::drawOverlays()
{
    // The overlays are plain coloured lines and text, which bound palette textures would recolour.
    // Texturing is left enabled afterwards.
    disablePaletteTexturing();
    if (widget->showFrameRate)
        drawFrameRate();
    if (showOrientation)
        drawOrientationLabel();
    if (showTimeLabel)
        drawTimeLabel();
    if (widget->scaleBarVisible)
        drawScaleBar();
    if (showWatermark)
        drawWatermark();
    enablePaletteTexturing();
}

void GLThread::applyTransform()
{
    // Vertices meet these steps in reverse: the stereo pair's turn, the stack's scale, the
    // translation, then the view matrix. The translation is thus along the volume's own axes.
    // Without a stack the scale is skipped.
    glMultMatrixf(widget->modelview.m);
    glTranslatef(float(widget->translation[0]), float(widget->translation[1]), float(widget->translation[2]));
    if (VoxelArray* stack = widget->currentStack())
        glScalef(float(stack->scale[0]), float(stack->scale[1]), float(stack->scale[2]));
    const double angle = widget->stereoPairAngle;
    if (angle != 0.0)
        glRotated(angle, 0, 1, 0);
}

void GLThread::drawAnnotations()
{
    // Replaces the current matrix without saving it, so a caller that needs it must push it first.
    glLoadIdentity();
    disablePaletteTexturing();
    if (widget->scaleBarVisible)
        drawScaleBar();
    if (showWatermark)
        drawWatermark();
    enablePaletteTexturing();
}

// ------------------------------------------------------------ boxes

static void boxColour(GelkWidget* widget)
{
    const QColor c = widget->boxColor.get();
    glColor4f(float(c.red()) / 255.0f, float(c.green()) / 255.0f, float(c.blue()) / 255.0f, 1.0f);
}

void GLThread::drawAxes()
{
    // Red, green and blue stand for x, y and z. The line width has to change outside glBegin and
    // glEnd, where GL accepts it, and goes back to 1 for later lines.
    glLineWidth(4);
    glBegin(GL_LINES);
    glColor4f(1, 0, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0.5f, 0, 0);
    glColor4f(0, 1, 0, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0.5f, 0);
    glColor4f(0, 0, 1, 1);
    glVertex3f(0, 0, 0);
    glVertex3f(0, 0, 0.5f);
    glEnd();
    glLineWidth(1);
}

void GLThread::drawBoundingBox()
{
    VoxelArray* stack = widget->currentStack();
    if (stack == nullptr)
        return;
    boxColour(widget);
    if (stack->boundingBoxList != 0)
        glCallList(stack->boundingBoxList);
}

void GLThread::drawFrontFaces()
{
    VoxelArray* stack = widget->currentStack();
    if (stack == nullptr)
        return;
    const Corner c = nearestCorner(widget->modelview);
    boxColour(widget);
    // Picks the three faces that meet at the nearest corner. The list order is +z, -z, -x, +x, -y,
    // +y, and whatever fills faceLists must keep to it; corner (-1, 1, 1) takes lists 0, 5 and 2.
    const GLuint faces[3] = {stack->faceLists[c.z > 0 ? 0 : 1], stack->faceLists[c.y < 0 ? 4 : 5],
                             stack->faceLists[c.x < 0 ? 2 : 3]};
    for (GLuint list : faces)
        if (list != 0)
            glCallList(list);
}

void GLThread::drawCropBox()
{
    VoxelArray* stack = widget->currentStack();
    if (stack == nullptr)
        return;
    boxColour(widget);
    glLineWidth(1);
    const CropOutline o = cropOutline(*stack);
    // Listed in order around the rectangle, so that a line loop follows its sides and not a
    // diagonal. Two loops and four joining lines make the box's 12 edges.
    const double corners[4][2] = {{o.x0, o.y0}, {o.x1, o.y0}, {o.x1, o.y1}, {o.x0, o.y1}};
    for (double z : {o.z0, o.z1}) {
        glBegin(GL_LINE_LOOP);
        for (const auto& p : corners)
            glVertex3d(p[0], p[1], z);
        glEnd();
    }
    glBegin(GL_LINES);
    for (const auto& p : corners) {
        glVertex3d(p[0], p[1], o.z0);
        glVertex3d(p[0], p[1], o.z1);
    }
    glEnd();
}

void GLThread::drawGrid()
{
    // One copy of the bounds serves the whole grid, so its lines and outline agree.
    const ProjectionBounds b = widget->projectionBounds;
    const QColor colour = widget->gridColor.get();
    glLineWidth(1);
    widget->qglColor(colour);
    glBegin(GL_LINES);
    // Steps by 2 from the top, on the planes z = 1 and z = -1. From 1.5 to -1.5 this gives 1.5 and
    // -0.5; the loops further down add the missing edge at -1.5.
    for (double y = b.top; y >= b.bottom; y -= 2)
        for (double z : {1.0, -1.0}) {
            glVertex3d(b.left, y, z);
            glVertex3d(b.right, y, z);
        }
    for (double x = b.left; x <= b.right; x += 2)
        for (double z : {1.0, -1.0}) {
            glVertex3d(x, b.top, z);
            glVertex3d(x, b.bottom, z);
        }
    glEnd();
    const double corners[4][2] = {{b.left, b.top}, {b.right, b.top}, {b.right, b.bottom}, {b.left, b.bottom}};
    for (double z : {1.0, -1.0}) {
        glBegin(GL_LINE_LOOP);
        for (const auto& p : corners)
            glVertex3d(p[0], p[1], z);
        glEnd();
    }
    glBegin(GL_LINES);
    for (const auto& p : corners) {
        glVertex3d(p[0], p[1], 1);
        glVertex3d(p[0], p[1], -1);
    }
    glEnd();
}

void GLThread::drawTestPattern()
{
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 19; ++i) {
        // The 19 triangles run from z = -0.9 to 0.9 in steps of 0.1. GL clamps the colours, so the
        // z used as blue adds nothing until it is above 0.
        const float z = -0.9f + 0.1f * float(i);
        glColor4f(1, 0, 0, 1);
        glVertex3f(0, 1, z);
        glColor4f(0, 1, z, 1);
        glVertex3f(-1, -1, z);
        glColor4f(0, 0, z, 1);
        glVertex3f(1, -1, z);
    }
    glEnd();
}

void GLThread::drawSegmentation()
{
    SegmentationSurface* surface = context()->segmentationSurface();
    if (surface == nullptr || surface->getList() == 0)
        return;
    // Light and material are copied under the lock, which is released before the GL calls, so that
    // a thread changing the light need not wait for the drawing.
    std::unique_lock<std::mutex> lock(lightMutex);
    const Light lightNow = light;
    const Material materialNow = surface->material;
    lock.unlock();
    glLoadIdentity();
    glEnable(GL_LIGHTING);
    glEnable(GL_DEPTH_TEST);
    glShadeModel(GL_SMOOTH);
    // GL places a light by the modelview matrix current when its position is set. Enabling it
    // before applyTransform() keeps it from turning with the surface.
    lightNow.enable();
    applyTransform();
    materialNow.apply();
    glCallList(surface->getList());
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
}

// ------------------------------------------------------------ overlays

void GLThread::drawFrameRate()
{
    drawFrameRateFrom(lastFrameRateReading);
}

// The caller passes the reading to measure from, so separate callers can keep separate clocks.
void GLThread::drawFrameRateFrom(std::atomic<std::int64_t>& lastReading)
{
    // Waits for the queued drawing, so that the time includes the work of the GPU.
    glFinish();
    const std::int64_t now = glplatform::counterTicks();
    const double elapsed = double(now - lastReading) * context()->secondsPerTick();
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    widget->renderText2D(10, height - 10, frameRateText(elapsed), overlayFont(fontScale, 12, QFont::Normal),
                         2000000);
    glFinish();
    // Taken after the overlay itself has finished, so drawing the number is not counted in the
    // next frame's time.
    lastReading = glplatform::counterTicks();
}

void GLThread::drawOrientationLabel()
{
    static const char* const names[6] = {"XY FORWARD", "XY REVERSE", "YZ FORWARD",
                                         "YZ REVERSE", "XZ FORWARD", "XZ REVERSE"};
    // Indexes names directly, so the order of the names must follow viewOrientation(). A value
    // outside 0 to 5 draws no label.
    const int o = widget->modelview.viewOrientation();
    if (o < 0 || o > 5)
        return;
    glColor4f(1, 1, 1, 1);
    widget->renderText2D(width - 100, height - 10, QString::fromLatin1(names[o]),
                         overlayFont(fontScale, 10, QFont::Normal), 1400000);
}

namespace {

// The label of the stack's current time point, empty when it has none.
QString timeLabelText(GelkWidget* widget)
{
    VoxelArray* stack = widget->currentStack();
    if (stack == nullptr)
        return QString();
    const int t = stack->currentTimePoint();
    // The time point may lie beyond the labels the stack has; it then counts as unlabelled.
    if (t < 0 || t >= stack->timeLabels.size())
        return QString();
    return stack->timeLabels[t];
}

} // namespace

QRect GLThread::timeLabelBox()
{
    const QString text = timeLabelText(widget);
    // The empty rectangle tells watermarkOrigin() that there is nothing to avoid. Otherwise font,
    // x and baseline must be computed just as drawTimeLabel() does.
    if (!showTimeLabel || text.isEmpty())
        return QRect();
    const QFont font = timeLabelFont(fontScale, text, width);
    return textBox(timeLabelX(width, text, textWidth(text, font)), height - 10, text, font);
}

void GLThread::drawTimeLabel()
{
    const QString text = timeLabelText(widget);
    if (text.isEmpty())
        return;
    const QFont font = timeLabelFont(fontScale, text, width);
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    widget->renderText2D(timeLabelX(width, text, textWidth(text, font)), height - 10, text, font, 1500000);
}

void GLThread::drawWatermark()
{
    const QString text = context()->watermarkText();
    if (text.isEmpty())
        return;
    const QFont font = watermarkFont(fontScale, text, width);
    // Clear of the time label, also in the frames a movie pads, so that
    // the watermark stays in one place through the movie.
    const QPoint at = watermarkOrigin(width, height, text, font, timeLabelBox());
    glLoadIdentity();
    glColor4f(1, 1, 1, 1);
    widget->renderText2D(at.x(), at.y(), text, font, 1500000);
}

void GLThread::drawScaleBar()
{
    widget->qglColor(widget->scaleBarColor.get());
    drawScaleBarLines();
}

void GLThread::drawScaleBarLines()
{
    // Leaves the colour to the caller; drawScaleBar() sets it first.
    VoxelArray* stack = widget->currentStack();
    if (stack == nullptr)
        return;
    const int mode = widget->viewMode;
    const double length = widget->scaleBarLength;
    float x, y;
    scaleBarOrigin(widget->scaleBarCorner, length, mode, x, y);
    QFont font = overlayFont(fontScale, 12, 75);
    // Half size for the smaller panes, so 12 points become 6, and at least 1.
    if (mode == 4)
        font.setPointSize(std::max(1, font.pointSize() / 2));
    const double micrometres = scaleBarMicrometres(*stack, length);
    // Without a known voxel size a bar would measure nothing, so a word takes its place.
    if (micrometres < 0) {
        widget->renderText3D(x, y, -0.9, QStringLiteral("unknown"), font, 1500000);
        return;
    }
    // Derived from the near bound of the projection, so the bar follows when that changes.
    const float z = float(widget->projectionBounds.get().near + 0.1);
    const float l = float(length);
    // One strip draws a tick of 0.02, the bar, and the second tick.
    glBegin(GL_LINE_STRIP);
    glVertex3f(x, y + 0.02f, z);
    glVertex3f(x, y, z);
    glVertex3f(x + l, y, z);
    glVertex3f(x + l, y + 0.02f, z);
    glEnd();
    widget->renderText3D(x + 0.03, y + 0.01, z, scaleBarLabel(micrometres), font, 1500000);
}

void GLThread::disablePaletteTexturing()
{
    // Reads the target from the widget, as enablePaletteTexturing() does, so it must not change
    // between the two calls.
    glDisable(GL_SHARED_TEXTURE_PALETTE_EXT);
    glDisable(widget->textureTarget);
}

void GLThread::enablePaletteTexturing()
{
    glEnable(widget->textureTarget);
    glEnable(GL_SHARED_TEXTURE_PALETTE_EXT);
}

// ------------------------------------------------------------ stereo eyes

void GelkWidget::setLeftEye(const double focus[3], const double offset[3])
{
    // The last argument alone tells the left eye from the right; the camera and filter are read
    // afresh at each call.
    applyStereoEye(camera.get(), stereoFilter, focus, offset, true);
}

void GelkWidget::setRightEye(const double focus[3], const double offset[3])
{
    applyStereoEye(camera.get(), stereoFilter, focus, offset, false);
}
