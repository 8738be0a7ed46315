#pragma once
// The pictures the dialogs show (toolbar icons, the camera, the hue strip,
// undo and redo arrows, the fragment-program editor's picture), carried in
// the program as compressed records and decoded by name on first request.
//
// findEmbeddedImage decodes a record each time it is called; forms ask the
// one EmbeddedImageFactory instead (embeddedPixmap), which decodes a name
// once and answers later requests from its store. GUI thread.

#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QString>

struct EmbeddedImage
{
    int width;
    int height;
    int depth;                       // bits per pixel
    const unsigned char* data;       // 4-byte big-endian size, then a zlib stream
    unsigned long compressedSize;
    int colorCount;
    const unsigned int* colorTable;  // 0xAARRGGBB, or null
    bool alpha;
    const char* name;                // UTF-8
};

// 68 records, then one whose data is null.
extern const EmbeddedImage embeddedImages[];
// The four buttons of a stack row's time-point player, 16 x 16 black figures
// on transparent: first time point, stop, play, last time point; then one
// record whose data is null.
extern const EmbeddedImage embeddedPlayerImages[];

// The decoded image of the record with exactly this name (case counts), or a
// null image; also null when a record's data do not decode to its size.
QImage findEmbeddedImage(const QString& name);
// The player picture at index 0 (first) to 3 (last); a null image for any
// other index.
QImage playerImage(int index);
// How many records findEmbeddedImage has decoded so far.
int embeddedImageDecodeCount();

class EmbeddedImageFactory
{
public:
    EmbeddedImageFactory() = default;
    virtual ~EmbeddedImageFactory();

    // The image of that name from the store, decoded and stored at the first
    // request; null for a name no record has (nothing is stored then).
    virtual const QImage* data(const QString& name) const;
    int storedCount() const { return m_store.size(); }

private:
    mutable QHash<QString, QImage> m_store;
};

// Makes the one factory (once); takes it away again.
void initEmbeddedImages();
void cleanupEmbeddedImages();
// The factory, or null before initEmbeddedImages / after cleanup.
EmbeddedImageFactory* embeddedImageFactory();

// A pixmap of the picture of that name; a null pixmap for an unknown or empty
// name. Needs the application object (pixmaps are made only then).
QPixmap embeddedPixmap(const QString& name);
