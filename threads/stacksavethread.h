#pragma once
// The export thread: writes every time point of the current stack to files,
// optionally cropped to the crop box and corrected with the depth curves.
// Each time point is exported from a copy, so the stack in memory and on
// screen is never changed. A file that cannot be written is reported to the
// application with an ExportFailedEvent.
//
// The GUI thread sets the request while the thread is idle and calls start().

#include <QString>
#include <QStringList>
#include <QThread>
#include <QVector>

#include <vector>

class ImageFile;
class VoxelArray;

class StackSaveThread : public QThread
{
public:
    StackSaveThread() = default;
    ~StackSaveThread() override;

    // Request (GUI thread, refused while a run is in progress).
    void setFileName(const QString& name);
    void setMode(int mode);
    QString fileName() const { return m_fileName; }
    int mode() const { return m_mode; }

    // The file time point i of `count` is written to: the name itself for
    // one time point, else the name with i ("%.3d") before the extension of
    // its file name (cells.tif: cells000.tif, cells001.tif, ...).
    static QString timePointName(const QString& fileName, int i, int count);
    // Every file an export of `count` time points of `channels` channels
    // writes: a Bio-Rad export writes one file per channel of each time
    // point (cells_c00.pic, cells_c01.pic, ...), a TIFF export one file.
    static QStringList outputNames(const QString& fileName, int count, int channels);
    // The file an export writes for the name and filter chosen in the export
    // dialog: ".pic" added for the Biorad filter, ".tif" for MTiff, unless
    // the name already ends so (in any case).
    static QString exportFileName(const QString& chosen, const QString& filter);
    // Bio-Rad for names ending in ".pic" (any case), else multi-page TIFF.
    static bool writesBiorad(const QString& name);
    // Plane z of the file takes factor firstPlane + z of each channel's
    // curve (1 where the curve has none): v becomes min(floor(v f + 0.5),
    // 2^bits - 1).
    static void correctDepth(ImageFile* file, const std::vector<QVector<double>>& curves, int firstPlane);

    // Exports time point t of array now, in the calling thread; false, with
    // the reason, when it cannot be written.
    bool exportTimePoint(const VoxelArray& array, int t, const QString& name, QString* reason);

    // GUI thread: takes the application's current stack and starts a run on
    // it; false, starting nothing, while a run is in progress.
    bool start(Priority priority = InheritPriority);

protected:
    void run() override;

private:
    QString m_fileName;
    int m_mode = 0;
    ImageFile* current = nullptr;
    const VoxelArray* m_array = nullptr;
};
