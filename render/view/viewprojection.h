#pragma once
// The view's projection for a frame of width x height pixels, shared by the
// render thread and the frames drawn off-screen: a square viewport of the
// shorter side centred along the longer one, so the volume keeps its shape
// whatever the frame's shape, and by view mode an orthographic projection
// through the bounds (normal, four views) or the 60-degree perspective
// (anaglyph); other modes set nothing. Ends in model-view matrix mode.
// Any thread with the frame's context current.

#include "render/view/projectionbounds.h"

#include <QRect>

// The square viewport of a frame of that size.
QRect viewSquare(int width, int height);
void applyViewProjection(int viewMode, const ProjectionBounds& bounds, int width, int height);
