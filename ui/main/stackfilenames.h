#pragma once
// The file-name work of the stack-open dialog, apart from its widgets:
// checking that a file can be read, expanding a wildcard pattern, finding
// the Bio-Rad files that are channels of one stack, turning the dialog's
// pages into load requests, and estimating the memory a stack will take.
//
// Every check that fails leaves a message (kind, caption, text) for the
// dialog to show; nothing here opens a window.

#include "imagefile/numberedset.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <vector>

class ImageFile;

struct OpenMessage
{
    enum Kind { None, Warning, Critical, Information };
    Kind kind = None;
    QString caption;
    QString text;
};

// The inputs of a memory estimate, all from headers and the dialog.
struct MemoryInputs
{
    int fileX = -1, fileY = -1;
    int bitDepth = 8;
    int channels = 1;
    int timePoints = 1;
    int first = 0, last = 0, step = 1;
    int subsample = 1;
    bool conserve = false;
    bool twoD = true;
    int firstSet = -1; // the slice set the view faces (loadcost::TimePoint)
};

class StackFileNames
{
public:
    // The file exists and can be read; otherwise a critical message.
    static bool checkFile(const QString& file, OpenMessage* message);
    // Names (without folder) of the entries of the pattern's folder that
    // match its file-name part, blanks standing for any text, sorted by name
    // ignoring case: also those that cannot be read, folders, links that lead
    // nowhere, and the members missing from their numbers (numberedset), so
    // that a series keeps each in its place and the load names it.
    static QStringList expandPattern(const QString& pattern);
    // The same with the pattern's folder and a separator in front; the
    // matching names the set leaves out are added to *leftOut, so, and what
    // the set's names vary in, when more than one number, to *varyingNote
    // (numberedset::varyingNote).
    static QStringList expandPatternPaths(const QString& pattern, QStringList* leftOut = nullptr,
                                          QString* varyingNote = nullptr);
    // The set of the names that match (without folder).
    static numberedset::Set patternSet(const QString& pattern);
    // Files that differ from `file` only in the last three digits of the
    // base name (a base of fewer than four characters matches itself), in
    // name order, with their folder; readable or not, and missing from the
    // numbers, as expandPattern.
    static QStringList bioradSiblings(const QString& file);

    // Bytes of one time point: the kept voxels unless conserved, the padded
    // slice sets (2-D) or the padded 3-D texture, and what a time point
    // holds beyond its samples (loadcost::perTimePoint). False when a count
    // comes out negative or the step or subsampling is below 1.
    static bool memoryPerTimePoint(const MemoryInputs& in, double* bytes);
    // "Memory required: %.2fKB|MB|GB", or "Memory required: Not enough info".
    static QString memoryLabel(const MemoryInputs& in);
    static QString notEnoughInfo();

    // ------------------------------------------------------- load requests
    // The request a page makes: one entry per time point (or per time point
    // and channel), and the counts.
    struct Request
    {
        std::vector<QStringList> files;
        int channels = 0;
        int timePoints = 0;
        std::vector<QStringList> channelLists; // one-file-per-channel: each row's files
        QStringList leftOut; // the series' files beside their set (numberedset)
        QString varyingNote; // what the series' names vary in, when more than one number
    };
    // Asked when a channel holds one file while the others hold a series:
    // true loads it as a constant channel. Arguments: the file and the
    // channel number it would become.
    using ConstantQuestion = std::function<bool(const QString&, int)>;
    // Reads the channel count of a stack's first file (0 when unknown).
    using ChannelProbe = std::function<int(const QStringList&)>;
    // The stack the files make together, described (samples unread); each
    // check reads the caller's description instead of making its own.
    using Describer = std::function<std::shared_ptr<ImageFile>(const QStringList&)>;

    // One file or pattern per channel row (rows already pruned). The first
    // files of the rows are described together, as the load reads them: a
    // stack they cannot make is refused with the library's reason, the one
    // the dialog shows under the rows.
    static bool onePerFile(const QStringList& rowNames, bool timeSeries, int timeStep,
                           const ConstantQuestion& askConstant, Request* request, OpenMessage* message);
    static bool onePerFile(const QStringList& rowNames, bool timeSeries, int timeStep,
                           const ConstantQuestion& askConstant, const Describer& describe, Request* request,
                           OpenMessage* message);
    // One file or pattern holding every channel.
    static bool manyPerFile(const QString& name, bool timeSeries, int timeStep, const ChannelProbe& channelsOf,
                            Request* request, OpenMessage* message, bool* clearTimeSeries);
    // The same, the first file's channels and time points from its description.
    static bool manyPerFile(const QString& name, bool timeSeries, int timeStep, const Describer& describe,
                            Request* request, OpenMessage* message, bool* clearTimeSeries);
    // A recent or dropped stack: the first time point's files checked (the
    // load names a later one it cannot read), counts of 0 worked out.
    static bool knownList(const std::vector<QStringList>& files, int channels, int timePoints,
                          const ChannelProbe& channelsOf, Request* request, OpenMessage* message);
    // Keeps every timeStep-th group of `channels` entries.
    static std::vector<QStringList> pruneTimeSteps(const std::vector<QStringList>& files, int channels, int timeStep);
};
