#pragma once
// A frame read back from the current context's read buffer as an image with
// its top row first. The read-back block and the image are taken whole or
// not at all: without the memory for either, nothing is read and the image
// is null, for the caller to say so. The caller makes the context current
// and holds the driver fence (DriverFence) over the call.

#include <QImage>

namespace framereadback {

// width x height pixels from the buffer's lower left corner, as
// Format_RGB32; opaque sets every pixel's fourth byte to 0xff (a frame
// whose buffer keeps no alpha of its own).
QImage read(int width, int height, bool opaque);

} // namespace framereadback
