#pragma once
// Bookkeeping of movie frames apart from any widget: output formats with
// their extensions and file names, the numbered frame names, the frame
// layout of a single stack (time points and padding) and of a batch series,
// and the flash steps of blinking and cycling channels.

#include <QString>
#include <QStringList>
#include <vector>

class Channel;

class MovieFrames
{
public:
    enum Format { Avi = 0, Png = 1, QuicktimeVR = 2, Raw = 3, Tiff = 4 };

    // ".avi", ".png", ".mov", ".raw", ".tif"; empty for other indices.
    static QString extension(int format);
    // The file chooser's filter of the format.
    static QString filter(int format);
    // The name with a known lower-case extension cut off and the format's
    // appended; an empty (or blank) name stays empty.
    static QString normalisedName(const QString& name, int format);
    // As normalisedName, but an empty name becomes "gelk0000" + extension.
    static QString saveName(const QString& name, int format);
    // The numbered name of frame `frame`: the name less its four-character
    // extension, the number with at least four digits, the extension.
    static QString frameFileName(const QString& name, int frame, int format);

    // Frames between flash steps at 15 frames per second; at least 1.
    static int flashStep(int flashRateMs);
    // One flash step: Flash <-> FlashHidden; the shown cycling channel moves on.
    static void stepChannels(std::vector<Channel>& channels);

    // The frame numbers the single-stack loop writes for n frames of a stack
    // of T time points shown N frames each, P padding frames, starting at
    // time point startTimePoint (the loop's own time-point stepping).
    // Padding blocks are included whole; the result is sorted.
    static std::vector<int> regularFrameNumbers(int n, int timePoints, int framesPerPoint, int padding,
                                                int startTimePoint);
    // The first frame of stack t in pass r of a batch of S stacks.
    static long long batchStart(int pass, int stack, int stacks, int framesPerPoint, int padding);
    // The first frames of the padding blocks of a batch movie of n frames;
    // empty when there is nothing to pad (no padding or no frames per pass).
    static std::vector<int> batchPaddingStarts(int n, int stacks, int framesPerPoint, int padding);
    // Every frame number a batch movie writes: the frames below n in the
    // layout and the padding blocks that start below n, whole; sorted.
    static std::vector<int> batchFrameNumbers(int n, int stacks, int framesPerPoint, int padding);
};
