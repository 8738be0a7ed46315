#pragma once
// Leica stacks, recognised and described but not loaded: either a text
// description whose first line names "Leica Microsystems", with sections that
// give channels, voxel size, image size, number of images and bits per
// sample, or a non-text Leica file known by its 12-byte signature.
#include "imagefile/imageio.h"

namespace leica {
// First 12 bytes of a non-text Leica file.
constexpr unsigned char Signature[12] = {0x49, 0x49, 0x49, 0x49, 0xF0, 0x33,
                                         0x60, 0x01, 0x00, 0x00, 0x00, 0x20};
constexpr const char* DescriptionMark = "Leica Microsystems";
} // namespace leica

class LeicaIO : public ImageIO
{
public:
    LeicaIO();
    LeicaIO(ImageFile* owner, const QStringList& fileNames);
    ~LeicaIO() override;

    static bool canRead(const QString& fileName);

    StackAttributes readAttributes() override;
    bool isValid() override;
    // The samples of a Leica stack cannot be read: false with a message.
    bool readLayers(int first, int last, int step) override;
    bool readAll() override;

    // Writes nothing: Leica stacks are saved raw.
    static QStringList write(QStringList fileNames, StackAttributes attributes,
                             unsigned char* stack, bool overwrite);
};
