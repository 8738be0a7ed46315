#pragma once
// What a depth curve file (.mzp) holds: "Channel:" blocks of one factor per
// z plane, and the reading and writing of such files.

#include "render/volume/zcurve.h"

#include <QString>
#include <QVector>
#include <vector>

class QIODevice;

// One "Channel:" block of a .mzp file.
struct ZCurveBlock
{
    bool allChannels = false; // "Channel: All"
    int channel = 0;          // the channel number otherwise
    QVector<double> factors;
};

struct ZCurveFileContents
{
    std::vector<ZCurveBlock> blocks; // in file order, each checked against the stack
    QString error;                   // empty when every block fits the stack
    bool lastWasAll = false;         // the last channel header read was "All"
};

// Reads a .mzp file for a stack of `planes` z planes and `channels` channels.
// Reading stops at the first block whose plane count differs from the stack
// ("<name> is for a stack with N.  This stack has Z slices."), that names a
// channel the stack does not have, that ends before its last factor or whose
// factor lines are not finite numbers; blocks before it are kept (callers
// apply none when `error` is set).
ZCurveFileContents readZCurveFile(QIODevice& device, const QString& fileName, int planes, int channels);

// Writes curves as a .mzp file: with allChannels the "Channel: All" block of
// the first curve, else one numbered block per curve. An existing file is
// replaced only with overwrite. Returns an empty string on success, else the
// reason the file could not be written.
QString writeZCurveFile(const QString& path, const std::vector<const ZCurve*>& curves, bool allChannels,
                        bool overwrite);
