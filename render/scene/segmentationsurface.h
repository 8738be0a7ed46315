#pragma once
// A triangle mesh read from an STL file (binary or ASCII) and compiled into
// display lists placed inside the current stack, so that a segmented object
// is drawn where it lies in the volume.
//
// Coordinates in the file are micrometres from the centre of the stack's
// first voxel; an axis whose voxel size is not known is taken in voxels.
// load, clear and the destructor issue GL calls: they run in the GUI thread
// with a context current that shares lists with the views. The render
// thread only calls the master list.

#include "render/scene/material.h"
#include "render/scene/triangle.h"

#include <QString>
#include <vector>

class VoxelArray;

class SegmentationSurface
{
public:
    SegmentationSurface();
    ~SegmentationSurface();

    SegmentationSurface(const SegmentationSurface&) = delete;
    SegmentationSurface& operator=(const SegmentationSurface&) = delete;

    // Deletes the lists and forgets the facets.
    void clear();
    // Reads fileName and builds the lists, placed in `stack`. False, with
    // errorString() saying why, when the file cannot be read, is truncated,
    // begins with "solid" but is neither ASCII (no facet at all among other
    // lines, or no closing "endsolid") nor binary of its size, or no stack
    // is given; facets read before a truncation stay in
    // `triangles` but no list is made.
    bool load(const QString& fileName, const VoxelArray* stack);
    // Reads the facets of fileName into `triangles`, with no GL call (load's
    // first step). False, with errorString() saying why, as load, and when
    // the facets cannot be held in memory (none are kept then).
    bool read(const QString& fileName);
    GLuint getList() const { return masterList; }
    QString errorString() const { return m_errorString; }

    // Where the surface of a stack goes: micrometres to voxel index to the
    // drawing coordinates of the stack's slices.
    static SurfacePlacement placementFor(const VoxelArray& stack);

    GLuint masterList = 0;
    std::vector<GLuint> facetLists;
    std::vector<Triangle> triangles;
    QString name;
    Material material;

private:
    bool readFacets(const QString& fileName);
    // Drops the facets and says there was no memory for them; false.
    bool noMemory(const QString& fileName);
    bool readBinary(class QFile& file, quint32& count);
    // *notAscii, when not empty afterwards, says why the lines read are no
    // ASCII surface (the caller words the refusal).
    bool readAscii(class QFile& file, quint32& count, QString* notAscii);

    QString m_errorString;
};
