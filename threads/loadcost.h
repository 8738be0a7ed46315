#pragma once
// What a stack costs in memory before it is loaded, and whether that fits
// in what the process has left. A time point costs its samples (unless
// memory is conserved) and, whatever its size, its statistics, the slice
// sets or 3-D texture its upload makes and the objects that hold it: a
// long series of tiny time points is mostly the latter. The stack-open
// dialog's estimate, the loading thread and the command line all ask here.

#include <QString>
#include <QtGlobal>

class StackAttributes;

namespace loadcost {

// One time point as it will be held: its sizes after the slice range and
// subsampling, and how it is uploaded.
struct TimePoint
{
    qint64 x = 0, y = 0, z = 0;
    int channels = 1;
    int bitDepth = 8;
    int maxValue = -1;     // the largest value the description gives, or -1
    bool conserve = false; // the samples are freed once uploaded
    bool twoD = true;      // three slice sets of 2-D textures, else one 3-D texture
    // The slice set the view faces at the load (0 rows, 1 columns, 2
    // slices), which the load may make alone; -1 makes every set.
    int firstSet = -1;

    // From a file's description: all its layers, or every step-th of
    // first .. last; subsample divides x, y and z.
    static TimePoint of(const StackAttributes& a, bool useRange, int first, int last, int step, int subsample,
                        bool conserve, bool twoD);
};

// Bytes of one time point, by what holds them.
struct Cost
{
    double samples = 0;    // the voxels kept in memory
    double statistics = 0; // slice histograms and moments, the channel histogram
    double sliceSets = 0;  // what the upload makes: padded slice sets (2-D) or the padded 3-D texture
    double objects = 0;    // the time point's stack object, texture objects and slice lists
    double beyondSamples() const { return statistics + sliceSets + objects; }
    double total() const { return samples + beyondSamples(); }
};

// A time point of a stack of `timePoints`: the one the view shows at the
// load (shown), or one of the others, which the load may give only the set
// the view faces.
Cost perTimePoint(const TimePoint& t, qint64 timePoints = 1, bool shown = true);

// Bytes of a stack of `timePoints` such time points, the first shown.
double stackBytes(const TimePoint& t, qint64 timePoints);

// Bytes the process can still take: the least of the room left under its
// address-space limit (less the room the first draw of a stack takes there),
// its control group's memory limit and the memory the system has available.
// A very large number when none is known.
double available();
// The same for a load of time points like `t`: under an address-space limit
// it keeps back only the room of the workers that such a load starts beyond
// those that run already. Any thread.
double available(const TimePoint& t);

// The sentence that refuses to load `timePoints` time points of `name`
// when they need more than `available` bytes, or when their slices and
// time points are so many and hold so few samples each that their records
// would take gigabytes (hundreds of thousands of one-voxel slices or time
// points), whatever the memory; empty when they fit.
QString refusal(const QString& name, qint64 timePoints, const TimePoint& t, double available);

} // namespace loadcost
