/*
 * Writes the time points of a stack to image files on a thread of its own. start() takes the
 * application's current array; run() then goes through its time points in order, names each with
 * timePointName() and hands it to exportTimePoint(). That method writes either the held file or a
 * copy from copyTimePoint(), corrected by correctDepth() when the mode asks for it. A time point
 * that fails is posted as an ExportFailedEvent and the loop goes on. The run reads the file name
 * and mode without a lock, so the setters and start() refuse while it is in progress.
 */
#include "threads/stacksavethread.h"

#include "app/exportfailedevent.h"
#include "app/gelkapp.h"
#include "imagefile/formats/bioradio.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/timepointcopy.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFileInfo>

#include <cmath>
#include <new>

namespace {

// Why a write of name failed, in one sentence: a writer's complaints end
// with the file that could not be written and the system's reason, and the
// steps that failed before it say nothing more. The reason alone when that
// file is name itself.
QString writeFailureReason(const QStringList& messages, const QString& name)
{
    const QString cannot = QStringLiteral("Cannot write ");
    // The search runs from the end of the list, so the last "Cannot write " message wins. For name
    // a.tif, "Cannot write a.tif: disk full" gives "disk full"; the + 2 below skips the colon and
    // space.
    for (int i = messages.size() - 1; i >= 0; --i) {
        const QString& m = messages[i];
        if (!m.startsWith(cannot))
            continue;
        if (m.startsWith(cannot + name + QStringLiteral(": ")))
            return m.mid(cannot.size() + name.size() + 2);
        return m;
    }
    return messages.join(QLatin1Char(' '));
}

} // namespace

StackSaveThread::~StackSaveThread()
{
    // The run uses this object's members, and a QThread must not be destroyed while it runs.
    // Returns at once when nothing was started.
    wait();
}

void StackSaveThread::setFileName(const QString& name)
{
    // run() reads m_fileName again for each time point, so a change midway would spread one export
    // over two names.
    if (isRunning()) {
        qWarning("The export thread is busy; the file name is not changed");
        return;
    }
    m_fileName = name;
}

void StackSaveThread::setMode(int mode)
{
    if (isRunning()) {
        qWarning("The export thread is busy; the mode is not changed");
        return;
    }
    // 0 crops, 1 corrects the depth, 2 does both; with any other value exportTimePoint() writes
    // the whole stack uncorrected.
    m_mode = mode;
}

QString StackSaveThread::timePointName(const QString& fileName, int i, int count)
{
    if (count <= 1)
        return fileName;
    // Pads to at least three digits: 7 gives 007, while 1000 stays 1000, so longer series still
    // get distinct names.
    const QString number = QString::asprintf("%.3d", i);
    // The number goes into the file's own name, never into a folder name.
    const int slash = std::max(fileName.lastIndexOf(QLatin1Char('/')), fileName.lastIndexOf(QLatin1Char('\\')));
    const int dot = fileName.lastIndexOf(QLatin1Char('.'));
    // In /data.v2/cells the last dot is at 5 and the last slash at 8, so the dot belongs to the
    // folder and the result is /data.v2/cells000. Without a slash, slash is -1 and only a dot at 0
    // is ruled out.
    if (dot <= slash + 1) // no extension (or a name that is all extension)
        return fileName + number;
    return fileName.left(dot) + number + fileName.mid(dot);
}

QStringList StackSaveThread::outputNames(const QString& fileName, int count, int channels)
{
    QStringList names;
    // A count of zero or less is taken as one, which keeps the name without a number.
    for (int i = 0; i < std::max(count, 1); ++i) {
        const QString name = timePointName(fileName, i, count);
        if (writesBiorad(name))
            names << BioradIO::outputNames({name}, channels);
        else
            names << name;
    }
    return names;
}

QString StackSaveThread::exportFileName(const QString& chosen, const QString& filter)
{
    QString name = chosen;
    // The filter wins over another extension: cells.tif with the Biorad filter becomes
    // cells.tif.pic, which writesBiorad() then accepts.
    if (!name.endsWith(QLatin1String(".pic"), Qt::CaseInsensitive) && filter.contains(QLatin1String("Biorad")))
        name += QStringLiteral(".pic");
    if (!name.endsWith(QLatin1String(".tif"), Qt::CaseInsensitive)
        && !name.endsWith(QLatin1String(".tiff"), Qt::CaseInsensitive) && filter.contains(QLatin1String("MTiff")))
        name += QStringLiteral(".tif");
    return name;
}

bool StackSaveThread::writesBiorad(const QString& name)
{
    return name.endsWith(QLatin1String(".pic"), Qt::CaseInsensitive);
}

// Changes the samples in place, so the file must be one the caller may alter; exportTimePoint()
// passes only copies here.
void StackSaveThread::correctDepth(ImageFile* file, const std::vector<QVector<double>>& curves, int firstPlane)
{
    qDebug("made it to zcorrection mangling");
    const StackAttributes& a = file->attributes();
    // Keeps the shift below within range: 12 bits give a top of 4095, 16 bits 65535.
    const int bits = std::min(std::max(a.bitDepth, 1), 16);
    const double top = double((1 << bits) - 1);
    const qint64 planeVoxels = qint64(a.x) * a.y;
    const int C = a.channels;
    const bool words = a.bitDepth > 8;
    unsigned char* bytes = file->stack();
    if (bytes == nullptr || planeVoxels <= 0 || C <= 0)
        return;
    auto* shorts = reinterpret_cast<unsigned short*>(bytes);
    // Channels beyond the last curve keep their samples.
    for (int c = 0; c < C && size_t(c) < curves.size(); ++c) {
        const QVector<double>& curve = curves[size_t(c)];
        for (int z = 0; z < a.z; ++z) {
            // With firstPlane 5, plane 2 of a cropped file takes factor 7 of the curve.
            const qint64 plane = qint64(firstPlane) + z;
            const double f = plane >= 0 && plane < curve.size() ? curve[int(plane)] : 1.0;
            qDebug("z %d scale %d", z, int(f));
            // The channels of a voxel lie side by side, so one channel is C samples apart. With
            // 100 voxels a plane and 3 channels, plane 2 of channel 1 starts at 601 and goes on at
            // 604.
            const qint64 base = qint64(z) * planeVoxels * C + c;
            for (qint64 v = 0; v < planeVoxels; ++v) {
                const qint64 at = base + v * C;
                const double value = words ? shorts[at] : bytes[at];
                // Rounds to nearest, then clamps before the narrowing cast, which would otherwise
                // wrap. In 8 bits, 101 at factor 0.5 becomes 51, and 200 at 1.5 becomes 255 rather
                // than 300.
                const double corrected = std::min(std::max(std::floor(value * f + 0.5), 0.0), top);
                if (words)
                    shorts[at] = static_cast<unsigned short>(corrected);
                else
                    bytes[at] = static_cast<unsigned char>(corrected);
            }
        }
    }
    qDebug("made it through mangling");
}

bool StackSaveThread::exportTimePoint(const VoxelArray& array, int t, const QString& name, QString* reason)
{
    if (t < 0 || size_t(t) >= array.files.size() || array.files[size_t(t)] == nullptr) {
        *reason = QStringLiteral("the stack has no time point %1").arg(timePointNumber(t));
        return false;
    }
    const int* box = array.cropBox;
    const bool crop = m_mode == 0 || m_mode == 2;
    const bool correct = m_mode == 1 || m_mode == 2;
    ImageFile* held = array.files[size_t(t)].get();
    const StackAttributes& a = held->attributes();
    // The bounds are inclusive, so a box over a width of 512 ends at 511.
    const bool wholeBox = box[0] == 0 && box[1] == a.x - 1 && box[2] == 0 && box[3] == a.y - 1 && box[4] == 0
        && box[5] == a.z - 1;
    // Samples in memory that stay as they are are written as they are
    // (writing only reads them); anything else works on a copy of the part
    // that is exported, so the stack in memory never changes.
    std::unique_ptr<ImageFile> copy;
    if (held->stack() != nullptr && !correct && (!crop || wholeBox)) {
        current = held;
    } else {
        if (crop)
            qDebug("cropping %d\t%d", array.x() - box[1], array.x() - box[0]);
        QString why, unread;
        copy = copyTimePoint(array, t, crop ? box : nullptr, &why, &unread);
        if (!copy && !why.isEmpty()) {
            // Nothing is written that differs from what is shown.
            *reason = QStringLiteral("the samples of time point %1 could not be brought back as they are shown: %2.")
                          .arg(timePointNumber(t), why);
            return false;
        }
        if (!copy && !unread.isEmpty()) {
            *reason = QStringLiteral("the samples of time point %1 could not be read again: %2.")
                          .arg(timePointNumber(t), unread);
            return false;
        }
        // A null copy with both texts empty has no recorded cause, so the message can only name
        // the possible ones.
        if (!copy) {
            *reason = crop ? QStringLiteral("the samples of time point %1 could not be read, or the crop box does "
                                            "not fit them").arg(timePointNumber(t))
                           : QStringLiteral("the samples of time point %1 could not be read").arg(timePointNumber(t));
            return false;
        }
        current = copy.get();
    }
    if (correct) {
        std::vector<QVector<double>> curves;
        for (const Channel& c : array.channels)
            curves.push_back(c.zCurve.factors());
        // Cropped planes keep the factors of their places in the stack.
        correctDepth(current, curves, crop ? box[4] : 0);
    }
    bool ok = true;
    if (!current->write(QStringList{name}, writesBiorad(name) ? BIORAD : MTIFF)) {
        *reason = writeFailureReason(current->messages(), name);
        ok = false;
    }
    // copy is destroyed on return; the member must not keep pointing at it.
    current = nullptr;
    return ok;
}

bool StackSaveThread::start(Priority priority)
{
    if (isRunning()) {
        qWarning("The export thread is busy; the new export is not started");
        return false;
    }
    GelkApplication* app = application();
    // Set before the thread starts, since run() reads it at once. Without an application or a
    // stack it is null, and the run ends without writing although start() returns true.
    m_array = app ? app->currentArray() : nullptr;
    QThread::start(priority);
    return true;
}

void StackSaveThread::run()
{
    GelkApplication* app = application();
    const VoxelArray* array = m_array;
    m_array = nullptr;
    if (array == nullptr)
        return;
    const int count = int(array->files.size());
    for (int t = 0; t < count; ++t) {
        const QString name = timePointName(m_fileName, t, count);
        QString reason;
        bool written = false;
        // Caught inside the loop, so one time point too large for memory does not stop the ones
        // after it.
        try {
            written = exportTimePoint(*array, t, name, &reason);
        } catch (const std::bad_alloc&) {
            // What was made for this file is gone again; the stack was not touched.
            current = nullptr;
            reason = QStringLiteral("Could not allocate memory for the export of time point %1").arg(timePointNumber(t));
            qWarning().noquote() << reason;
        }
        if (!written)
            QCoreApplication::postEvent(app, new ExportFailedEvent(name, reason));
    }
}
