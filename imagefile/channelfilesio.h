#pragma once
// A stack whose channels are kept in files of their own: one file per
// channel in formats whose files each hold a whole stack (multi-page TIFF,
// MetaMorph STK, VFF), or one series of single-page TIFF files per channel.
// Every channel's files are described and read through their own reader,
// and their single channels become the channels of one stack, in the order
// the channels are given.
//
// The channels must be of one kind, hold one channel each and agree in
// width, height, slice count, sample depth and time points (files that hold
// several give the stack as many, each channel read from the same time point
// of its own file); otherwise the description is
// refused (file type UNKNOWN) with a message that names the first file of
// the channel that does not fit.
#include "imagefile/imageio.h"

#include <functional>
#include <memory>
#include <vector>

class ChannelFilesIO : public ImageIO
{
public:
    // One channel per file; each file `described` gives a stack of (its
    // description made before) is not described again.
    ChannelFilesIO(ImageFile* owner, const QStringList& fileNames,
                   const std::function<std::unique_ptr<ImageFile>(const QString&)>& described = nullptr);
    // One channel per list of files; the reader's files are all of them, in
    // channel order.
    ChannelFilesIO(ImageFile* owner, const QVector<QStringList>& channelFiles,
                   const std::function<std::unique_ptr<ImageFile>(const QString&)>& described = nullptr);
    ~ChannelFilesIO() override;

    // Whether several names of this type are read through this class: the
    // types whose readers read the first file only.
    static bool takesChannelFiles(ImageFileType type);
    // Whether channels given as lists of files of this type are read through
    // this class: the types above and series of single-page TIFF files.
    static bool takesChannelLists(ImageFileType type);
    // Why two files cannot be parts (`parts`: "channels", "time points") of
    // one stack, naming both with their sizes: "b.tif has 64 x 64 x 14
    // voxels of 8 bits but a.tif has 64 x 64 x 16 voxels of 8 bits: the files
    // cannot be the time points of one stack". Names are shown without folder;
    // the channels each holds are said when they differ ("... of 8 bits in 2
    // channels but ... of 8 bits in 1 channel ...").
    static QString sizesDiffer(const QString& name, const StackAttributes& a, const QString& heldAgainst,
                               const StackAttributes& other, const QString& parts);

    QVector<QStringList> channelFiles() const override;

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;

private:
    // The largest values of the stack the channel files make together, as
    // their own records now give them (see combineLargestValues).
    void combineChannelValues(StackAttributes& into) const;

    // One stack per file, described but not read between reads.
    std::vector<std::unique_ptr<ImageFile>> m_channels;
    QVector<QStringList> m_channelFiles; // the paths each channel is read from
    bool m_described = false;
    int m_timePoints = 1; // every channel file's time points
};
