#pragma once
// A stack whose channels are kept one per file, in formats whose files each
// hold a whole stack (multi-page TIFF, MetaMorph STK, VFF): every file is
// described and read through its own reader, and the files' single channels
// become the channels of one stack, in the order the names are given.
//
// The files must be of one kind, hold one channel each and agree in width,
// height, slice count and sample depth; otherwise the description is refused
// (file type UNKNOWN) with a message that names the file that does not fit.
#include "imagefile/imageio.h"

#include <memory>
#include <vector>

class ChannelFilesIO : public ImageIO
{
public:
    ChannelFilesIO(ImageFile* owner, const QStringList& fileNames);
    ~ChannelFilesIO() override;

    // Whether several names of this type are read through this class: the
    // types whose readers read the first file only.
    static bool takesChannelFiles(ImageFileType type);

    StackAttributes readAttributes() override;
    bool isValid() override;
    bool readLayers(int first, int last, int step) override;

private:
    // One stack per file, described but not read between reads.
    std::vector<std::unique_ptr<ImageFile>> m_channels;
    bool m_described = false;
};
