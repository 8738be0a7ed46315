#pragma once
// The orthographic projection of the view's modes 0 and 4.

struct ProjectionBounds
{
    double left = -1.0, right = 1.0, bottom = -1.0, top = 1.0, near = -2.0, far = 2.0;
};
