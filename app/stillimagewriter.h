#pragma once
// Writes one captured frame (a 32-bit image, red in bits 16-23, green in
// 8-15, blue in 0-7, top row first) as a still image: PNG with its
// resolution, an 8-bit TIFF of one slice (grey or RGB) through the image
// library, headerless packed RGB bytes, or a painting on a page.
//
// A file is written under a temporary name beside it and renamed over the
// old one only once it is complete, so a failed write leaves an existing
// file as it was. Every open and write is checked; a failure gives false and
// errorString() names the file. An empty image writes nothing.

#include <QImage>
#include <QRect>
#include <QString>

class QPaintDevice;
class QPainter;

class StillImageWriter
{
public:
    // floor(dpi * 39.3700787 + 0.5): 72 gives 2835, 300 gives 11811.
    static int dotsPerMetre(int dpi);
    // Voxel width and height in micrometres for a resolution: 25400 / dpi.
    static double micrometresPerDot(int dpi);
    // True when the TIFF gets one grey channel: every pixel grey and no
    // bounding box drawn.
    static bool writesGreyTiff(const QImage& image, bool boundingBoxShown);
    // The square an image is printed into on a page of w x h units: side
    // min(w, h), centred along the longer side.
    static QRect printTarget(int pageWidth, int pageHeight);

    bool writePng(const QImage& image, const QString& fileName, int dpi);
    bool writeTiff(const QImage& image, const QString& fileName, int dpi, bool boundingBoxShown);
    bool writeRaw(const QImage& image, const QString& fileName);
    // Paints the image stretched into printTarget of the device's size; the
    // painter must be active on the device. False for an empty image.
    bool paint(const QImage& image, QPainter& painter, int pageWidth, int pageHeight);

    QString errorString() const { return m_error; }

private:
    bool refuseEmpty(const QImage& image, const QString& fileName);
    bool fail(const QString& text);
    QString m_error;
};
