#pragma once
// The camera of the anaglyph and quad-buffer stereo modes, the colour masks
// of the eye pairs and the small vector helpers the eye set-up uses.
//
// The camera is a plain value inside the view; the renderer dialog writes
// eyesep and focalLength in the GUI thread, the render thread reads them.

#include "render/view/stereoeyes.h"

#include <array>
#include <ostream>

class StereoCamera
{
public:
    StereoCamera();

    double vpos[3];     // camera position
    double vdir[3];     // viewing direction, normalised before each stereo frame
    double vup[3];      // up vector
    double aperture;    // field of view in degrees (the projection uses 60)
    double eyesep;      // distance between the eyes
    double focalLength; // distance along vdir to the point both eyes look at
};

std::ostream& operator<<(std::ostream& out, const StereoCamera& camera);

// The colour pair of the anaglyph eyes.
enum StereoFilterValue { RedBlue = 0, RedCyan = 1, RedGreen = 2, BlueRed = 3, CyanRed = 4, GreenRed = 5 };

// The colour mask (red, green, blue, alpha) of one eye for a filter; false,
// with mask untouched, for a value outside the table.
bool stereoColorMask(int filter, bool leftEye, bool mask[4]);

// Divides v by its length in place; a zero vector is left as it is and a
// line says so on standard output.
void normalize(double v[3]);
std::array<double, 3> crossProduct(const double a[3], const double b[3]);
// Unit normal of the triangle p1, p2, p3 (edges normalised first).
std::array<double, 3> triangleNormal(const double p1[3], const double p2[3], const double p3[3]);

// Eyes of a camera (see StereoEyes); normalises vdir in place.
StereoEyes stereoEyes(StereoCamera& camera);

// Sets one eye up for drawing (context current): clears the depth buffer,
// sets the eye's colour mask for `filter` and loads the modelview of an eye
// at vpos -/+ offset looking at focus.
void applyStereoEye(const StereoCamera& camera, int filter, const double focus[3], const double offset[3],
                    bool leftEye);
