#pragma once
// The camera of the anaglyph view mode: position, direction, up vector and
// the eye geometry. A plain record embedded in the view.

struct StereoCamera
{
    double vpos[3] = {0.0, 0.0, 2.0};
    double vdir[3] = {0.0, 0.0, -1.0};
    double vup[3] = {0.0, 1.0, 0.0};
    double unused[3] = {0.0, 0.0, 0.0};
    double aperture = 60.0;   // degrees; the projection uses a fixed 60
    double eyesep = 0.07;
    double focalLength = 2.0;
};
