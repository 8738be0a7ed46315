#pragma once
// One stored state of the view: rotation, translation, the current stack's
// scale, crop box and time point, and optionally copies of the application's
// palettes and the stack's channel display records. Movies are made of these.
//
// The key frame owns its palettes: copying or assigning copies every one of
// them (PaletteCopy), destroying it deletes them. A crop bound below 0 is "not set": the
// view leaves that bound as it is when the key frame is applied.

#include "render/view/palettecopy.h"
#include "render/volume/channel.h"

#include <vector>

class QDomDocument;
class QDomElement;

class KeyFrame
{
public:
    KeyFrame();
    KeyFrame(double xrot, double yrot, double zrot, double xtrans, double ytrans, double ztrans,
             double xscale, double yscale, double zscale, int number);
    // The crop bounds are given per axis, lower then upper.
    KeyFrame(double xrot, double yrot, double zrot, double xtrans, double ytrans, double ztrans,
             double xscale, double yscale, double zscale, double xmin, double xmax, double ymin,
             double ymax, double zmin, double zmax, int timepoint, int number);
    // Reads a "keyframe" element; number 0, no palettes and no channels.
    explicit KeyFrame(const QDomElement& element);

    // A new "keyframe" element of document, not attached anywhere. The
    // number, palettes and channels are not written.
    QDomElement toElement(QDomDocument& document) const;

    int number = 0;
    std::vector<PaletteCopy> palettes; // copies, in the application's order
    std::vector<Channel> channels;
    double xrot = 0, yrot = 0, zrot = 0;
    double xtrans = 0, ytrans = 0, ztrans = 0;
    double xscale = 1, yscale = 1, zscale = 1;
    double xmin = -1, ymin = -1, zmin = -1;
    double xmax = -1, ymax = -1, zmax = -1;
    int timepoint = 0;
};
