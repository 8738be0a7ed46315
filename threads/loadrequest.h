#pragma once
// What the loading thread is asked to load: the file lists per time point
// (or per time point and channel for a TIFF series of separate channel
// files), the slice range, subsampling, texture encoding, crop box and voxel
// size, a headerless raw format, and what a session stack adds (labels,
// palettes, channel states, depth curves, display scale).
//
// A plain value: the GUI thread fills it before the loading thread starts
// and does not touch it again until the run has ended.

#include "imagefile/stackattributes.h"

#include <QDomElement>
#include <QDomText>
#include <QString>
#include <QStringList>
#include <QVector>

#include <functional>
#include <memory>
#include <vector>

class ImageFile;

class LoadRequest
{
public:
    // GL_TEXTURE_2D and GL_TEXTURE_3D, the two encodings.
    static constexpr unsigned Texture2D = 0x0DE1;
    static constexpr unsigned Texture3D = 0x806F;
    // A resliced stack has at most this many slices along z.
    static constexpr int MaxResliceSlices = 4096;
    // Depth curves longer than this are not read from a session.
    static constexpr qint64 MaxCurvePlanes = 1 << 20;
    // The most channels a reader gives one stack.
    static constexpr int MaxChannels = 255;
    // The depth curves of all channels of a session stack hold at most this
    // many factors together.
    static constexpr qint64 MaxCurveFactors = 1 << 22;

    // The encoding the "/DefaultEncode" setting names: 0 2-D, 1 3-D; any
    // other value leaves `current`.
    static unsigned targetFor(int defaultEncode, unsigned current);

    // Asked for a listed session file that does not exist: writes the
    // chosen path into the text node and returns true, or gives up (false).
    using MissingFileLocator = std::function<bool(QDomText&)>;

    // Reads a session "stack" element into this request (useRange set).
    // False when the stack cannot be loaded: no channel or time-point
    // element, a missing file the locator does not find, a slice step below
    // 1, or files that name channels the stack does not list (or leave one
    // without files); `why` then says so (empty when the user gave up).
    bool readSessionStack(const QDomElement& stack, const MissingFileLocator& locate, QString* why);
    // Whether a session "stack" element asks for no more than a stack can
    // have: at most MaxChannels channels, and depth curves of at most
    // MaxCurveFactors factors together. Counts elements, allocates nothing;
    // the reason in *why when not.
    static bool sessionStackFits(const QDomElement& stack, QString* why);

    // Slices a ranged read gives, as the readers count them
    // (ImageFile::layersInRange).
    qint64 rangeSlices() const;

    bool conserve = false;
    bool useRange = false;
    bool reslice = false;
    bool raw = false;
    int channels = 1;
    int timePoints = 1;
    int first = 0;
    int last = 0;
    int step = 1;
    int subsample = 1;
    int resliceSlices = 0;
    int crop[6] = {-1, -1, -1, -1, -1, -1}; // xmin, xmax, ymin, ymax, zmin, zmax
    double scale[3] = {-1.0, -1.0, -1.0};  // voxel size to impose, micrometres
    int rawX = 0, rawY = 0, rawZ = 0, rawBitDepth = 0, headerOffset = 0;
    unsigned target = Texture2D;
    ImageFileType fileType = UNKNOWN;
    std::vector<QStringList> files;
    // Files beside the set that the set leaves out (other families, files
    // of no family): the load's box names them. Taken by one load.
    QStringList leftOut;
    // What the set's names vary in, when more than one number (the load's
    // box says it). Taken by one load.
    QString varyingNote;
    // Per time point, the files of each channel when the channels are read
    // from files of their own (a session that says which file belongs to
    // which channel); empty, or one list, when a time point's files are read
    // together. files[t] then holds the same paths in channel order.
    std::vector<QVector<QStringList>> channelFiles;
    // The files of the first time point as the caller already described
    // them (samples unread), and the list they were described from: the
    // load reads through that description instead of making its own when
    // the first list is that list. Null when the caller described nothing.
    std::shared_ptr<ImageFile> described;
    QStringList describedFiles;

    // From a session stack.
    bool fromSession = false;
    QStringList timeLabels;
    std::vector<int> sessionPalettes;
    std::vector<int> channelStates;
    std::vector<QVector<double>> zCurves;
    double sessionScale[3] = {-1.0, -1.0, -1.0};
    bool preserveScale = false;
    double sessionDimensions[3] = {-1.0, -1.0, -1.0};
};
