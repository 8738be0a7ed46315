#pragma once
// The arithmetic of one frame's boxes and overlays, apart from the GL calls
// that draw them: where the crop box and the nearest corner of the stack's
// box lie, where the scale bar goes and what its label says, where the text
// overlays start and how large their fonts are; and the one text helper that
// the overlays draw with.

#include "render/view/corner.h"
#include "render/view/cropoutline.h"

#include <QPoint>
#include <QRect>
#include <QString>

class GLMatrix;
class QFont;
class VoxelArray;

namespace framedrawing {

// Font size of an overlay: floor(fontScale * base + 0.5) points.
int overlayFontSize(double fontScale, int base);
// The overlays' font: Times of that size and weight.
QFont overlayFont(double fontScale, int base, int weight);

// The crop box of a stack in drawing coordinates.
CropOutline cropOutline(const VoxelArray& stack);

// The corner of the stack's box nearest the viewer under the rotation.
Corner nearestCorner(const GLMatrix& modelview);

// Left end of the scale bar for a corner (1 upper left ... 4 lower right),
// doubled in the four-view mode.
void scaleBarOrigin(int corner, double length, int viewMode, float& x, float& y);
// The bar's length in micrometres: drawing units are half the largest
// padded axis in voxels; negative when the voxel width is not known or the
// x scale is 0.
double scaleBarMicrometres(const VoxelArray& stack, double length);
// "%.1f µm", or "%.0f µm" when the length lies within 0.1 of a whole number.
QString scaleBarLabel(double micrometres);

// Left edge of the time label in a frame `width` pixels wide: never closer
// than 10 pixels to the left edge. It stands 11 pixels a character and 10
// more from the right edge; when the font draws it wider than that
// (`drawnWidth`, from textWidth) it moves in just enough to end at the
// right edge.
int timeLabelX(int width, const QString& text, int drawnWidth);

// The pixels that drawText can light for a text whose baseline starts at
// (x, baseline), origin top left, y down: from the font's ascent above the
// baseline to its descent below.
QRect textBox(int x, int baseline, const QString& text, const QFont& font);

// The watermark's font: the overlay font of base size 12, bold, made
// smaller where the text would not fit in the frame less 10 pixels at
// either side (down to 1 point).
QFont watermarkFont(double fontScale, const QString& text, int width);
// The time label's font: the overlay font of base size 16, bold, made
// smaller in the same way where the label would not fit.
QFont timeLabelFont(double fontScale, const QString& text, int width);

// Where the watermark's baseline starts in a frame `width` x `height`: 5
// pixels above the bottom (higher when the font reaches further below its
// baseline), centred at 7 pixels a character and never closer than 10
// pixels to the left edge. When the font draws it wider than that
// leaves room for, it moves in to end at the right edge (and starts at the
// left edge when wider than the frame). When it would touch the time label
// (`timeLabel`, from textBox; empty when none is drawn) it moves left of
// the label where there is room, else above it.
QPoint watermarkOrigin(int width, int height, const QString& text, const QFont& font, const QRect& timeLabel);

// "Ludicrous speed GO!" for no elapsed time, else the rate as "%-6.1ffps".
QString frameRateText(double elapsedSeconds);

// Width in pixels of the text as drawText draws it in that font.
int textWidth(const QString& text, const QFont& font);

// Draws text in the current GL colour with its baseline starting at a point:
// the position (x, y) (origin top left, y down) in the frame being drawn,
// `frameWidth` x `frameHeight` pixels, when `window` is set, whatever part
// of the frame the viewport covers; else the 3-D point
// (x, y, z) under the current transforms (nothing when that point is
// clipped). The glyphs are rasterised by Qt into an image and drawn as
// pixels, so no Qt GL paint engine state is left in the context; works in
// any thread that has a context current. The GL state it touches is
// restored.
void drawText(const QString& text, const QFont& font, bool window, double x, double y, double z, int frameWidth,
              int frameHeight);

} // namespace framedrawing
