#pragma once

namespace framedrawing {

// The corner (+1 or -1 per axis) of the stack's box nearest the viewer
// under the view's rotation; ties go to z = -1, x = -1 and y = +1.
struct Corner
{
    int x, y, z;
};

} // namespace framedrawing
