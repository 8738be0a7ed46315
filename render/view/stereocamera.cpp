/*
 * Works out where the two eyes of a stereo picture stand and sets GL up to draw each of them.
 * stereoEyes turns the camera into a shared focus point and a sideways offset, and applyStereoEye
 * takes both, once per eye, so it has to run after stereoEyes has seen the current camera values.
 * The vector helpers keep no state, but normalize works in place, so stereoEyes also changes the
 * camera it is given.
 */
#include "render/view/stereocamera.h"

#include <GL/gl.h>
#include <GL/glu.h>
#include <cmath>
#include <iostream>

StereoCamera::StereoCamera()
    : vpos{0.0, 0.0, 2.0}, vdir{0.0, 0.0, -1.0}, vup{0.0, 1.0, 0.0}, aperture(60.0), eyesep(0.07),
      focalLength(2.0)
{
}

std::ostream& operator<<(std::ostream& out, const StereoCamera& c)
{
    out << "vpos x " << c.vpos[0] << " y " << c.vpos[1] << " z " << c.vpos[2] << std::endl;
    out << "vdir x " << c.vdir[0] << " y " << c.vdir[1] << " z " << c.vdir[2] << std::endl;
    out << "vup x " << c.vup[0] << " y " << c.vup[1] << " z " << c.vup[2] << std::endl;
    out << "aperture " << c.aperture << "\teyesep " << c.eyesep << std::endl;
    out << "focalLength " << c.focalLength << std::endl;
    return out;
}

bool stereoColorMask(int filter, bool leftEye, bool mask[4])
{
    static const bool red[4] = {true, false, false, true};
    static const bool green[4] = {false, true, false, true};
    static const bool blue[4] = {false, false, true, true};
    static const bool cyan[4] = {false, true, true, true};
    // Left and right eye per filter, in the order of StereoFilter.
    static const bool* const pairs[6][2] = {{red, blue},  {red, cyan},  {red, green},
                                            {blue, red},  {cyan, red},  {green, red}};
    if (filter < 0 || filter > 5)
        return false;
    // Filter 1 gives the left eye red and the right eye cyan; filter 4 is the same pair swapped.
    // Alpha stays writable in all of them.
    const bool* chosen = pairs[filter][leftEye ? 0 : 1];
    for (int i = 0; i < 4; ++i)
        mask[i] = chosen[i];
    return true;
}

void normalize(double v[3])
{
    const double length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (length == 0.0) {
        std::cout << "normalizing length of 0, should this be happening" << std::endl;
        return;
    }
    for (int i = 0; i < 3; ++i)
        v[i] /= length;
}

std::array<double, 3> crossProduct(const double a[3], const double b[3])
{
    return {a[1] * b[2] - a[2] * b[1], a[2] * b[0] - a[0] * b[2], a[0] * b[1] - a[1] * b[0]};
}

std::array<double, 3> triangleNormal(const double p1[3], const double p2[3], const double p3[3])
{
    double u[3], v[3];
    for (int i = 0; i < 3; ++i) {
        u[i] = p2[i] - p1[i];
        v[i] = p3[i] - p1[i];
    }
    // Scaling the edges changes only the length of the product, not its direction. If p1 equals p2
    // or p3 the result is a zero vector.
    normalize(u);
    normalize(v);
    std::array<double, 3> n = crossProduct(u, v);
    normalize(n.data());
    return n;
}

StereoEyes stereoEyes(StereoCamera& camera)
{
    StereoEyes eyes;
    normalize(camera.vdir);
    for (int i = 0; i < 3; ++i)
        eyes.focus[i] = camera.vpos[i] + camera.focalLength * camera.vdir[i];
    // The default camera gives (1, 0, 0) here, hence an offset of 0.035 along x and a focus at the
    // origin. A zero product leaves both eyes at vpos.
    std::array<double, 3> right = crossProduct(camera.vdir, camera.vup);
    normalize(right.data());
    for (int i = 0; i < 3; ++i)
        eyes.offset[i] = right[i] * camera.eyesep / 2.0;
    return eyes;
}

void applyStereoEye(const StereoCamera& camera, int filter, const double focus[3], const double offset[3],
                    bool leftEye)
{
    // Otherwise the second eye would be depth-tested against the first. The colour buffer is kept
    // because it already holds the other eye's picture.
    glClear(GL_DEPTH_BUFFER_BIT);
    bool mask[4];
    if (stereoColorMask(filter, leftEye, mask))
        glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const double sign = leftEye ? -1.0 : 1.0;
    gluLookAt(camera.vpos[0] + sign * offset[0], camera.vpos[1] + sign * offset[1], camera.vpos[2] + sign * offset[2],
              focus[0], focus[1], focus[2], camera.vup[0], camera.vup[1], camera.vup[2]);
}
