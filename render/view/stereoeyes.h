#pragma once
// Where both eyes look and how far each stands beside the camera: vdir is
// normalised in place, focus = vpos + focalLength * vdir, offset = the unit
// vector vdir x vup times eyesep / 2.
struct StereoEyes
{
    double focus[3];
    double offset[3];
};
