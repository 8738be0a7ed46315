#pragma once

namespace framedrawing {

// The crop box in drawing coordinates: x0..x1, y0..y1, z0..z1.
struct CropOutline
{
    double x0, x1, y0, y1, z0, z1;
};

} // namespace framedrawing
