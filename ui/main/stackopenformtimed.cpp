// The stack-open dialog's loads in the GUI thread: the timed load, one step
// per tick so that the window stays responsive, and the multi-channel load
// in one call. Nothing in the program starts either; both end with the
// stack added to the application as the loading thread's stacks are.
#include "app/gelkapp.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/volume/voxelarray.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenextension.h"
#include "ui/main/stackopenform.h"
#include "ui/palette/paletteform.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QProgressDialog>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimer>
#include <new>

namespace {

// The "File load error" text of a file that failed to read.
QString readFailure(const QString& file, const ImageFile* image, int renderMode)
{
    // Tested first because the lines below call attributes() on the image. An image without an io
    // object gets the same short text as a null one.
    if (image == nullptr || image->io == nullptr)
        return file + QStringLiteral(" could not load.  Aborting!");
    // The depth message, when there is one, takes precedence over the general read error. An empty
    // string means that depth was not the reason.
    const QString tooDeep = openfailure::tooDeepForCard(file, image->attributes().bitDepth, renderMode);
    return !tooDeep.isEmpty() ? tooDeep : openfailure::couldNotRead(file, image);
}

// Display scale from the voxel size, and channel c on palette c (0 when the
// list is shorter).
void finishArray(VoxelArray* array, int paletteCount)
{
    const StackAttributes& a = *array->attributes;
    // The longest voxel edge becomes 1 and the others fractions of it: 0.1, 0.1 and 0.5 give 0.2,
    // 0.2 and 1.
    const double m = std::max({a.dimX, a.dimY, a.dimZ});
    // With a zero or negative edge the array keeps the scale it already had, which also keeps m
    // from being a zero divisor.
    if (a.dimX > 0 && a.dimY > 0 && a.dimZ > 0) {
        array->scale[0] = a.dimX / m;
        array->scale[1] = a.dimY / m;
        array->scale[2] = a.dimZ / m;
    }
    // With 3 palettes and 5 channels, channels 0 to 2 take palettes 0 to 2, and channels 3 and 4
    // share palette 0.
    for (int c = 0; c < array->numberOfChannels(); ++c)
        array->channels[size_t(c)].palette = paletteCount > c ? c : 0;
}

} // namespace

// Both loads pass the two results straight to the encoder. While the details pane is hidden its
// buttons are ignored, and the target is 2D without reslicing.
unsigned StackOpenForm::paneTarget(int* zSlices) const
{
    *zSlices = -1;
    if (!detailsShown)
        return GL_TEXTURE_2D;
    if (m_extension->btn3D->isChecked()) {
        // Reslicing is looked at for 3D textures only; a ticked box has no effect on a 2D upload,
        // where zSlices stays -1.
        if (m_extension->chkResliceZ->isChecked())
            *zSlices = m_extension->spnZSlices->value();
        return GL_TEXTURE_3D;
    }
    return GL_TEXTURE_2D;
}

bool StackOpenForm::readAsPaneAsks(ImageFile* file)
{
    if (detailsShown)
        return file->read(m_extension->first(), m_extension->last(), m_extension->step());
    return file->readAll();
}

// Shared by cancelling and by every failure of the timed load. Deleting pendingArray also frees
// the images read so far, so any message that needs one of them must be built before this call.
// The timer itself keeps running; only its connection to processOneThingy is cut.
void StackOpenForm::abandonTimedLoad()
{
    m_timed = TimedLoadPosition();
    qDebug("done mucking with");
    if (loadTimer)
        disconnect(loadTimer, &QTimer::timeout, this, &StackOpenForm::processOneThingy);
    delete pendingArray;
    pendingArray = nullptr;
    // The progress dialog is kept, unlike at the end of a successful load. Resetting it also
    // clears its cancelled state, which would otherwise end the next load at its first tick.
    if (loadProgress)
        loadProgress->reset();
}

void StackOpenForm::processOneThingy()
{
    GelkApplication* app = application();
    // Cancelling takes effect here, at the start of a tick, so a file being read or encoded is
    // finished first.
    if (loadProgress && loadProgress->wasCanceled()) {
        abandonTimedLoad();
        return;
    }
    const int C = int(fileList.size());
    int T = 0;
    // The longest list sets the number of time points. A channel with a single file is held
    // constant: lists of 3 and 1 files make 3 time points, with the second channel's file used in
    // each.
    for (const QStringList& list : fileList)
        T = std::max(T, int(list.size()));
    if (app == nullptr || pendingArray == nullptr || C == 0 || T == 0) {
        qWarning("The timed load has no stack or no files to load.");
        abandonTimedLoad();
        return;
    }
    // Progress counts each file once when read and once when encoded, so 2 channels with 3 time
    // points run to 12.
    auto showProgress = [this](const QString& label) {
        if (loadProgress) {
            loadProgress->setLabelText(Prompter::shown(label));
            loadProgress->setValue(m_timed.progress);
        }
    };

    // Reading: one file a tick, time point by time point, channel by channel.
    if (m_timed.readTime < T) {
        // Files are appended with the channel running fastest, so channel c at time t lands at
        // index t * C + c. The encoding half relies on this order to find its way back.
        const int c = m_timed.readChannel, t = m_timed.readTime;
        qDebug("about to read i %d j %d", c, t);
        const QStringList& list = fileList[size_t(c)];
        const bool constant = t >= list.size();
        const QString file = constant ? list.front() : list[t];
        if (constant && list.size() != 1) {
            // A channel that lists fewer files than the others and more than one.
            abandonTimedLoad();
            Prompter::warning(this, tr("File load error"), file + QStringLiteral(" could not load.  Aborting!"));
            return;
        }
        showProgress(QStringLiteral("Loading ") + file);
        // A constant channel's file is read again for each time point: the
        // stack owns each of its files once.
        std::unique_ptr<ImageFile> image(new (std::nothrow) ImageFile(QStringList{file}));
        if (image == nullptr) {
            qWarning("Could not allocate ImageFile");
            abandonTimedLoad();
            return;
        }
        // A file of unknown type is rejected without trying to read it.
        if (image->attributes().fileType == UNKNOWN || !readAsPaneAsks(image.get())) {
            // The text is made while the image still exists, and the load is ended before the box
            // is shown, so ticks that fire while the box is open no longer reach this method.
            const QString text = readFailure(file, image.get(), app->renderMode());
            abandonTimedLoad();
            image.reset();
            Prompter::warning(this, tr("File load error"), text);
            return;
        }
        if (t == 0)
            *pendingArray->attributes = image->attributes();
        pendingArray->files.push_back(std::move(image));
        ++m_timed.progress;
        showProgress(QStringLiteral("Loading ") + file);
        // After the last channel the position wraps to channel 0 of the next time point. When
        // readTime reaches T, the following tick goes on to encoding.
        if (++m_timed.readChannel == C) {
            m_timed.readChannel = 0;
            ++m_timed.readTime;
        }
        return;
    }

    // Encoding: one file a tick, in the order the files were read.
    if (pendingArray->numberOfChannels() != C)
        pendingArray->setNumberOfChannels(C);
    // Both dimensions are set on the first encoding tick, once all files are in; later ticks find
    // them matching and leave the array alone.
    if (pendingArray->numberOfTimePoints() != T)
        pendingArray->setNumberOfTimePoints(T);
    if (app->paletteCount() == 0 && app->paletteForm)
        app->paletteForm->initPlot();
    GelkWidget* view = app->currentView;
    viewcalls::stopRendering(view);
    // From here to the end of the tick the mutex is held and the info widget's context is current.
    // Every way out below must undo both.
    app->renderMutex.lock();
    if (app->glInfoWidget)
        app->glInfoWidget->makeCurrent();
    // Makes sure there is a palette for each channel, so that finishArray does not have to fall
    // back to palette 0.
    for (int c = app->paletteCount(); c < C; ++c)
        app->appendPalette(std::make_unique<Palette>(QString(), 8));
    // An array made while no context was current has no multitexture entry
    // points for its slice lists.
    if (pendingArray->multiTexCoord2f == nullptr)
        pendingArray->multiTexCoord2f = glplatform::proc<MultiTexCoord2fFn>("glMultiTexCoord2fARB");
    if (pendingArray->multiTexCoord3f == nullptr)
        pendingArray->multiTexCoord3f = glplatform::proc<MultiTexCoord3fFn>("glMultiTexCoord3fARB");
    // The array's own count of encoded files says which is next. With 2 channels, k = 5 is channel
    // 1 at time 2, the inverse of the order used for reading.
    const int k = pendingArray->encodedCount();
    const int c = k % C, t = k / C;
    m_timed.encodeChannel = c;
    m_timed.encodeTime = t;
    qDebug("***about to encode k %d l %d", c, t);
    const QStringList& list = fileList[size_t(c)];
    // Serves the label and the error text only; the data come from the images already held by the
    // array.
    const QString file = t < list.size() ? list[t] : list.front();
    showProgress(QStringLiteral("Encoding ") + file);
    if (detailsShown)
        pendingArray->conserve = m_extension->chkConserveMem->isChecked();
    int zSlices = -1;
    const GLenum target = paneTarget(&zSlices);
    const bool encoded = pendingArray->encodeWithStatistics(target, zSlices);
    ++m_timed.progress;
    showProgress(QStringLiteral("Encoding ") + file);
    if (!encoded) {
        // The image belongs to pendingArray, so the text is made before abandonTimedLoad deletes
        // it. The mutex is released before the box opens.
        const ImageFile* image = pendingArray->files[size_t(k)].get();
        const QString text = readFailure(file, image, app->renderMode());
        if (app->glInfoWidget)
            app->glInfoWidget->doneCurrent();
        app->renderMutex.unlock();
        abandonTimedLoad();
        Prompter::warning(this, tr("File load error"), text);
        viewcalls::startRendering(view);
        return;
    }
    // Files remain to be encoded, so the context and the mutex are given back until the next tick.
    if (size_t(pendingArray->encodedCount()) < pendingArray->files.size()) {
        if (app->glInfoWidget)
            app->glInfoWidget->doneCurrent();
        app->renderMutex.unlock();
        return;
    }

    // The last step: the stack joins the application.
    finishArray(pendingArray, app->paletteCount());
    qDebug("Done encoding about to put on stack");
    for (int ch = 0; ch < pendingArray->numberOfChannels(); ++ch)
        qDebug("Assigned palette %d to channel %d", pendingArray->channels[size_t(ch)].palette, ch);
    // Emitted while renderMutex is still held, so slots connected directly run under it.
    emit scaleChanged(pendingArray->scale[0], pendingArray->scale[1], pendingArray->scale[2]);
    if (app->glInfoWidget)
        app->glInfoWidget->doneCurrent();
    // Released before the stack is added: adding it stops and starts the
    // view, whose pass takes the mutex.
    app->renderMutex.unlock();
    // The member is cleared before the array is handed over, so that a later abandonTimedLoad
    // cannot delete a stack the application holds.
    VoxelArray* array = pendingArray;
    pendingArray = nullptr;
    app->addArray(array, fileList);
    qDebug("added");
    viewcalls::rebuildRenderList(view, true);
    qDebug("rebuilt");
    viewcalls::startRendering(view);
    m_timed = TimedLoadPosition();
    qDebug("done mucking with");
    if (loadTimer)
        disconnect(loadTimer, &QTimer::timeout, this, &StackOpenForm::processOneThingy);
    if (loadProgress) {
        loadProgress->hide();
        delete loadProgress;
        loadProgress = nullptr;
    }
}

// Loads files that each hold all channels, one file per time point, and does not return until
// everything is read and encoded. Rendering is stopped only for the encoding, and every path after
// that restarts it.
void StackOpenForm::openZeissStack()
{
    qDebug("openZeissStack() called");
    GelkApplication* app = application();
    const QString name = fchMultiChannel->fileName().trimmed();
    fchMultiChannel->setFileName(name);
    if (name.isEmpty() || app == nullptr)
        return;
    QStringList files;
    if (!chkMultiTimeSeries->isChecked()) {
        if (!checkFile(name))
            return;
        files << name;
    } else {
        const QStringList matches = expandPattern(name);
        if (matches.isEmpty())
            return;
        // The box is unticked as well, so the next call takes the name as a single file.
        if (matches.size() == 1) {
            Prompter::critical(this, tr("Silly situation"), tr("It's not a time series if there's only one time point!"));
            chkMultiTimeSeries->setChecked(false);
            return;
        }
        // Matches may come back as bare names, which are put in the pattern's folder: a1.tif found
        // for /data/a*.tif becomes /data/a1.tif. Absolute matches are kept as they are.
        const QString folder = QFileInfo(name).path() + QDir::separator();
        for (const QString& m : matches)
            files << (QFileInfo(m).isAbsolute() ? m : folder + m);
    }
    app->stackPath = QFileInfo(name).absolutePath();
    // Owned here until addArray, so each early return frees the array with the images it has
    // collected.
    std::unique_ptr<VoxelArray> array(new (std::nothrow) VoxelArray(false));
    if (array == nullptr) {
        qWarning("Could not allocate voxel array");
        return;
    }
    qDebug("files size = %d", int(files.size()));
    for (const QString& file : files) {
        qDebug("reading %s", qPrintable(file));
        std::unique_ptr<ImageFile> image(new (std::nothrow) ImageFile(QStringList{file}));
        if (image == nullptr) {
            qWarning("Could not allocate ImageFile");
            return;
        }
        if (image->attributes().fileType == UNKNOWN || !readAsPaneAsks(image.get())) {
            Prompter::warning(this, tr("File load error"), readFailure(file, image.get(), app->renderMode()));
            return;
        }
        // The first file's attributes stand for the whole series, including the channel count used
        // below.
        if (array->files.empty())
            *array->attributes = image->attributes();
        array->files.push_back(std::move(image));
    }
    array->setNumberOfTimePoints(int(files.size()));
    // A file that reports no channels counts as having one. Four files of 3 channels make 4 time
    // points and 3 channels.
    array->setNumberOfChannels(std::max(array->attributes->channels, 1));
    int zSlices = -1;
    const GLenum target = paneTarget(&zSlices);
    GelkWidget* view = app->currentView;
    viewcalls::stopRendering(view);
    app->renderMutex.lock();
    if (app->glInfoWidget)
        app->glInfoWidget->makeCurrent();
    const bool encoded = array->encodeAll(target, zSlices);
    if (app->glInfoWidget)
        app->glInfoWidget->doneCurrent();
    app->renderMutex.unlock();
    if (!encoded) {
        Prompter::warning(this, tr("File load error"), readFailure(files.front(), array->files.front().get(),
                                                                   app->renderMode()));
        viewcalls::startRendering(view);
        return;
    }
    // No palettes are added on this path, so channels beyond the existing ones take palette 0.
    finishArray(array.get(), app->paletteCount());
    std::vector<QStringList> lists;
    for (const QString& file : files)
        lists.push_back(QStringList{file});
    app->addArray(array.release(), lists);
    viewcalls::rebuildRenderList(view, true);
    viewcalls::startRendering(view);
    qDebug("openZeissStack() finished");
    hide();
    // Lets the hiding take effect on screen before control returns to the caller.
    QCoreApplication::processEvents();
}
