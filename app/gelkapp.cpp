#include "app/gelkapp.h"
#include "app/applicationviewcontext.h"
#include "app/heap.h"
#include "app/prompter.h"
#include "app/stackloadedevent.h"
#include "app/viewcalls.h"
#include "app/windowroom.h"
#include "imagefile/imagefile.h"
#include "render/gl/driverfence.h"
#include "render/gl/glextensions.h"
#include "render/gl/glinfowidget.h"
#include "render/gl/sharedcontext.h"
#include "render/palette/palette.h"
#include "render/view/keyframe.h"
#include "render/volume/voxelarray.h"
#include "threads/filethread.h"
#include "threads/filterthread.h"
#include "threads/stacksavethread.h"
#include "threads/statisticsthread.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/mergeform.h"
#include "ui/main/stackopenform.h"
#include "ui/palette/paletteform.h"

#include <QAction>
#include <QDebug>
#include <QFileDialog>
#include <QPalette>
#include <QStatusBar>
#include <QThread>
#include <algorithm>
#include <cstdio>
#ifdef __GLIBC__
#include <malloc.h>
#endif

static GelkApplication* theApplication = nullptr;

// The export, filter and statistics threads read the stacks without a lock:
// before a stack is deleted they are waited for (statistics stopped first).
static void stopStackReaders(GelkApplication* app)
{
    if (app->exportThread)
        app->exportThread->wait();
    if (app->filterThread)
        app->filterThread->wait();
    if (app->statisticsThread) {
        app->statisticsThread->stop();
        app->statisticsThread->wait();
    }
}

// The samples and textures of a closed stack go back to the allocator, which
// keeps much of them in the arenas of the threads that made them (the
// loading thread's above all) for later use: hand what is free back to the
// system, so that the process shrinks by what it closed.
static void returnFreedMemory()
{
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

GelkApplication* application()
{
    return theApplication;
}

void createApplication(int& argc, char** argv)
{
    if (theApplication == nullptr)
        theApplication = new GelkApplication(argc, argv);
}

bool GelkApplication::notify(QObject* receiver, QEvent* e)
{
    try {
        return QApplication::notify(receiver, e);
    } catch (const std::bad_alloc&) {
        windowroom::give();
        const QString what = QStringLiteral("%1 (event %2)")
                                 .arg(QString::fromLatin1(receiver ? receiver->metaObject()->className() : "nothing"))
                                 .arg(int(e->type()));
        qWarning("Could not allocate memory while handling %s", qPrintable(what));
        // Said once the event has been left, not inside it.
        if (!m_outOfMemoryPending) {
            m_outOfMemoryPending = true;
            QMetaObject::invokeMethod(
                this,
                [this, what] {
                    m_outOfMemoryPending = false;
                    Prompter::warning(mainForm, QStringLiteral("Out of memory"),
                                      QStringLiteral("There was not enough memory to finish what %1 was doing, so it "
                                                     "was left undone. Close a stack or a window to free memory.")
                                          .arg(what));
                },
                Qt::QueuedConnection);
        }
        return false;
    }
}

GelkApplication::GelkApplication(int& argc, char** argv)
    : QApplication(argc, argv)
{
    theApplication = this;
    installRenderCapabilities(&caps);
    m_viewContext = std::make_unique<ApplicationViewContext>(this);
    installViewContext(m_viewContext.get());
    // Qt has taken its own options out of argv by now.
    for (int i = 0; i < argc; ++i)
        m_arguments << QString::fromLocal8Bit(argv[i]);

    // Input fields show the window background instead of white.
    QPalette pal = QApplication::palette();
    pal.setColor(QPalette::Active, QPalette::Base, pal.color(QPalette::Active, QPalette::Window));
    pal.setColor(QPalette::Inactive, QPalette::Base, pal.color(QPalette::Active, QPalette::Window));
    for (const char* className : {"QSpinBox", "QTableWidget", "QComboBox", "FileChooser"})
        QApplication::setPalette(pal, className);

    secondsPerTick = glplatform::secondsPerTick();
    m_fileFilter = QStringList{
        "All supported formats (*.dv *.lei *.lsm *.oif *.pic *.r3d *.stk *.tif *.tiff *.txt *.vff)",
        "Biorad (*.pic)", "Deltavision (*.dv *.r3d)", "Dicom (*.dcm)", "Leica (*.lei *.txt)",
        "Metamorph (*.stk)", "MTiff (*.tif *.tiff)", "Olympus (*.oif)", "VFF (*.vff)",
        "Zeiss (*.lsm)", " All Files (*)"}.join(";;");
}

GelkApplication::~GelkApplication()
{
    // The program never deletes its application object; a test's does end.
    // No thread may draw or read a stack that goes now.
    stopThreads();
    deleteDrawnObjects([this] {
        m_arrays.clear();
        std::vector<std::unique_ptr<Palette>> palettes;
        std::vector<std::unique_ptr<KeyFrame>> keyFrames;
        {
            const ListLock lock(&listMutex);
            palettes.swap(m_palettes);
            m_paletteView.clear();
            keyFrames.swap(m_keyFrames);
        }
    });
    std::fputs("cleaned up after app\n", stdout);
    std::fflush(stdout);
    if (theApplication == this) {
        installRenderCapabilities(nullptr);
        installViewContext(nullptr);
        theApplication = nullptr;
    }
}

void GelkApplication::assertGuiThread(const char* where) const
{
    if (QThread::currentThread() != thread())
        qFatal("%s called outside the GUI thread", where);
}

RenderMode GelkApplication::chooseRenderMode() const
{
    return caps.chooseRenderMode();
}

RenderMode GelkApplication::renderMode() const
{
    // The view keeps the mode it chose when it was made; until views exist
    // the capability flags decide.
    const int mode = viewcalls::renderMode(currentView);
    return mode >= 0 ? mode : chooseRenderMode();
}

// ---------------------------------------------------------------- stacks

VoxelArray* GelkApplication::array(int index) const
{
    if (index < 0 || index >= int(m_arrays.size()))
        return nullptr;
    return m_arrays[size_t(index)].get();
}

std::vector<VoxelArray*> GelkApplication::arrays() const
{
    std::vector<VoxelArray*> list;
    list.reserve(m_arrays.size());
    for (const auto& a : m_arrays)
        list.push_back(a.get());
    return list;
}

VoxelArray* GelkApplication::currentArray() const
{
    return array(m_currentIndex);
}

bool GelkApplication::setCurrentIndex(int index)
{
    if (m_arrays.empty()) {
        m_currentIndex = -1;
        emit currentArrayChanged();
        return index == -1;
    }
    if (index >= 0 && index < int(m_arrays.size())) {
        m_currentIndex = index;
        emit currentArrayChanged();
        return true;
    }
    return false;
}

void GelkApplication::appendArray(std::unique_ptr<VoxelArray> array)
{
    assertGuiThread("appendArray");
    if (array)
        m_arrays.push_back(std::move(array));
}

std::unique_ptr<VoxelArray> GelkApplication::takeArray(int index)
{
    assertGuiThread("takeArray");
    if (index < 0 || index >= int(m_arrays.size()))
        return nullptr;
    // Row i of each list shows stack i.
    if (managerForm)
        managerForm->removeItem(index);
    if (mergeForm)
        mergeForm->removeStack(index);
    std::unique_ptr<VoxelArray> taken = std::move(m_arrays[size_t(index)]);
    m_arrays.erase(m_arrays.begin() + index);
    return taken;
}

// ---------------------------------------------------------------- palettes

int GelkApplication::paletteCount()
{
    const ListLock lock(&listMutex);
    return int(m_palettes.size());
}

Palette* GelkApplication::palette(int index)
{
    const ListLock lock(&listMutex);
    if (index < 0 || index >= int(m_palettes.size()))
        return nullptr;
    return m_palettes[size_t(index)].get();
}

std::vector<Palette*> GelkApplication::paletteList()
{
    const ListLock lock(&listMutex);
    std::vector<Palette*> list;
    list.reserve(m_palettes.size());
    for (const auto& p : m_palettes)
        list.push_back(p.get());
    return list;
}

int GelkApplication::appendPalette(std::unique_ptr<Palette> palette)
{
    const ListLock lock(&listMutex);
    return appendPaletteLocked(std::move(palette));
}

int GelkApplication::appendPaletteLocked(std::unique_ptr<Palette> palette)
{
    if (!palette)
        return -1;
    m_paletteView.push_back(palette.get());
    m_palettes.push_back(std::move(palette));
    return int(m_palettes.size()) - 1;
}

bool GelkApplication::appendPaletteIfEmpty(std::unique_ptr<Palette> palette)
{
    const ListLock lock(&listMutex);
    if (!palette || !m_palettes.empty())
        return false;
    m_paletteView.push_back(palette.get());
    m_palettes.push_back(std::move(palette));
    return true;
}

std::unique_ptr<Palette> GelkApplication::takePalette(int index)
{
    assertGuiThread("takePalette");
    const ListLock lock(&listMutex);
    if (index < 0 || index >= int(m_palettes.size()))
        return nullptr;
    std::unique_ptr<Palette> taken = std::move(m_palettes[size_t(index)]);
    m_palettes.erase(m_palettes.begin() + index);
    m_paletteView.erase(m_paletteView.begin() + index);
    return taken;
}

void GelkApplication::clearPalettes()
{
    assertGuiThread("clearPalettes");
    std::vector<std::unique_ptr<Palette>> doomed;
    {
        const ListLock lock(&listMutex);
        doomed.swap(m_palettes);
        m_paletteView.clear();
    }
    // Deleted outside the lock, with a context current that reaches their
    // GL objects.
    deleteDrawnObjects([&doomed] { doomed.clear(); });
    // Stacks left open are drawn on, with palettes that are no more.
    if (!m_arrays.empty())
        viewcalls::startRendering(currentView);
}

void GelkApplication::deleteDrawnObjects(const std::function<void()>& deletion)
{
    for (GelkWidget* view : {regularView, stereoView, currentView}) {
        viewcalls::stopRendering(view);
        viewcalls::dropStackLists(view);
    }
    const SharedContextScope shared(glInfoWidget, viewcalls::drawer(currentView));
    deletion();
}

QStringList GelkApplication::paletteNames()
{
    const ListLock lock(&listMutex);
    QStringList names;
    for (size_t i = 0; i < m_palettes.size(); ++i)
        names << QString::number(i) + QStringLiteral(" - ") + m_palettes[i]->name();
    return names;
}

// ---------------------------------------------------------------- key frames

int GelkApplication::appendKeyFrame(std::unique_ptr<KeyFrame> frame)
{
    const ListLock lock(&listMutex);
    if (frame)
        m_keyFrames.push_back(std::move(frame));
    return int(m_keyFrames.size());
}

int GelkApplication::keyFrameCount()
{
    const ListLock lock(&listMutex);
    return int(m_keyFrames.size());
}

std::vector<KeyFrame> GelkApplication::keyFramesCopy()
{
    // The copies of the palettes upload their tables: the driver fence comes
    // before the list mutex, which a view's frame takes while it holds the
    // fence.
    const DriverFence fence;
    const ListLock lock(&listMutex);
    std::vector<KeyFrame> copies;
    copies.reserve(m_keyFrames.size());
    for (const auto& k : m_keyFrames)
        copies.push_back(*k);
    return copies;
}

std::vector<std::unique_ptr<KeyFrame>> GelkApplication::takeKeyFrames()
{
    const ListLock lock(&listMutex);
    std::vector<std::unique_ptr<KeyFrame>> taken;
    taken.swap(m_keyFrames);
    return taken;
}

void GelkApplication::clearKeyFrames()
{
    std::vector<std::unique_ptr<KeyFrame>> doomed = takeKeyFrames();
}

// ---------------------------------------------------------------- operations

void GelkApplication::addArray(VoxelArray* array, std::vector<QStringList> files)
{
    assertGuiThread("addArray");
    if (array == nullptr)
        return;
    viewcalls::stopRendering(currentView);
    m_arrays.emplace_back(array);
    setCurrentIndex(int(m_arrays.size()) - 1);
    if (currentView && viewcalls::textureTarget(currentView) != array->textureTarget())
        viewcalls::setTextureTarget(currentView, array->textureTarget());

    if (paletteCount() == 0) {
        // The palette's table is uploaded in the first context, which every
        // view shares; made without a context it would never be drawn.
        bool appended = false;
        {
            const SharedContextScope shared(glInfoWidget);
            appended = appendPaletteIfEmpty(std::make_unique<Palette>(QString(), 8));
        }
        if (appended && paletteForm)
            paletteForm->initPlot();
    }
    const int mode = renderMode();
    if (currentView && (mode == RenderFloatBuffer || mode == RenderArbFragment))
        viewcalls::markProgramDirty(currentView);
    if (paletteForm) {
        paletteForm->populatePaletteBox();
        paletteForm->changeSelectedPalette(array->numberOfChannels() > 0 ? array->channels[0].palette : 0);
    }
    if (managerForm)
        managerForm->addItem(m_currentIndex);
    if (mergeForm)
        mergeForm->addStack(m_currentIndex);
    if (mainForm) {
        // A file named once for each of the time points it holds (as a
        // session names it) is listed once: opened alone it gives them all.
        const bool oneFilesTimePoints =
            files.size() > 1 && !array->files.empty() && array->files.front() != nullptr
            && array->files.front()->attributes().timePoints == int(files.size())
            && std::all_of(files.begin(), files.end(), [&files](const QStringList& l) { return l == files.front(); });
        if (oneFilesTimePoints)
            files.resize(1);
        mainForm->addRecentStack(files, array->numberOfChannels(), array->numberOfTimePoints());
        // A file whose own description of its layout was not followed says
        // so where the user looks, not only in the log.
        const QString note = !array->files.empty() && array->files.front() != nullptr
                                 ? array->files.front()->descriptionNote
                                 : QString();
        if (!note.isEmpty())
            qWarning().noquote() << note;
        mainForm->showStackNote(note);
    }
    viewcalls::markRenderListDirty(currentView);
    viewcalls::startRendering(currentView);
}

void GelkApplication::closeStack(int index)
{
    assertGuiThread("closeStack");
    // Closing a stack while a movie is made would pull it from under the
    // movie maker: refused silently, as closing everything is.
    if (makingMovie)
        return;
    if (m_arrays.empty() || index >= int(m_arrays.size()) || index < -1)
        return;
    stopStackReaders(this);
    viewcalls::stopRendering(currentView);

    const int closed = index == -1 ? m_currentIndex.load() : index;
    const bool wasCurrent = index == -1 || index == m_currentIndex;
    if (closed < 0)
        return; // nothing current to close
    int next = closed <= m_currentIndex ? m_currentIndex - 1 : closed;
    if (m_arrays.size() > 1 && next < 0)
        next = 0;
    const int count = int(m_arrays.size());
    qDebug("new current %d old %d stacks %d", m_currentIndex.load(), closed, count);

    viewcalls::stopRendering(currentView);
    std::unique_ptr<VoxelArray> doomed = takeArray(closed);
    // Its textures and lists were made in the loading thread's context:
    // deleted in one that shares them, or they would stay in memory.
    deleteDrawnObjects([&doomed] { doomed.reset(); });
    viewcalls::releaseDeletedTextures(currentView);
    returnFreedMemory();
    // An index past the end (the closed stack was the last, after the
    // current one) is refused and the current stack stays.
    setCurrentIndex(next);
    qDebug("after delete new current %d old %d stack %d", m_currentIndex.load(), closed, count);

    if (m_arrays.empty()) {
        if (mainForm)
            mainForm->fileSaveCoreAction->setEnabled(false);
        emit stackClosed();
    } else {
        viewcalls::rebuildRenderList(currentView, true);
    }
    viewcalls::startRendering(currentView);
    if (wasCurrent)
        emit currentArrayChanged();
    else
        emit updateMemoryStatus();
}

GelkApplication::SliceSetMark GelkApplication::markSliceSets() const
{
    // What the road makes must go back to the system when given back,
    // under a limit set since the start too.
    heapGivesBackLargeBlocks();
    SliceSetMark mark;
    for (const std::unique_ptr<VoxelArray>& a : m_arrays)
        if (a)
            mark.emplace_back(a->serial(), a->sliceSetsMade());
    return mark;
}

void GelkApplication::giveBackSliceSets(const SliceSetMark& mark)
{
    // Only stacks that hold more than they did: a road that made nothing
    // costs no stop of the views.
    std::vector<std::pair<VoxelArray*, const std::vector<unsigned char>*>> grown;
    for (const std::unique_ptr<VoxelArray>& a : m_arrays) {
        if (!a)
            continue;
        const auto was = std::find_if(mark.begin(), mark.end(), [&](const auto& m) { return m.first == a->serial(); });
        if (was == mark.end())
            continue;
        const std::vector<unsigned char> now = a->sliceSetsMade();
        for (size_t t = 0; t < now.size() && t < was->second.size(); ++t)
            if (now[t] & ~was->second[t]) {
                grown.emplace_back(a.get(), &was->second);
                break;
            }
    }
    if (grown.empty())
        return;
    qint64 bytes = 0;
    deleteDrawnObjects([&] {
        for (const auto& g : grown)
            bytes += g.first->giveBackSliceSets(*g.second);
        // The driver frees a texture's storage once no context's queued
        // work still reads it: finished here, in the context that deleted
        // them and in the share root, the room is there for the next frame.
        glFinish();
    });
    if (glInfoWidget != nullptr && glInfoWidget->isValid()) {
        const SharedContextScope root(glInfoWidget);
        glFinish();
    }
    qDebug("gave back %lld MB of slice sets", static_cast<long long>(bytes >> 20));
    viewcalls::releaseDeletedTextures(currentView);
    returnFreedMemory();
    viewcalls::rebuildRenderList(currentView, true);
    viewcalls::startRendering(currentView);
}

PassingSliceSets::PassingSliceSets(GelkApplication* app)
    : m_app(app)
{
    if (m_app != nullptr)
        m_mark = m_app->markSliceSets();
}

void PassingSliceSets::turnBack()
{
    if (m_app == nullptr || m_heldView != nullptr)
        return;
    m_heldView = m_app->currentView;
    viewcalls::holdPasses(m_heldView);
}

void PassingSliceSets::end()
{
    if (m_app != nullptr)
        m_app->giveBackSliceSets(m_mark);
    m_app = nullptr;
    // The frame asked for meanwhile, if any, is drawn now.
    GelkWidget* held = m_heldView;
    m_heldView = nullptr;
    viewcalls::releasePasses(held);
}

void GelkApplication::closeAll()
{
    assertGuiThread("closeAll");
    std::int64_t start = glplatform::counterTicks();
    if (makingMovie)
        return;
    stopLoads();
    stopStackReaders(this);
    viewcalls::stopRendering(currentView);
    m_currentIndex = -1;
    std::int64_t now = glplatform::counterTicks();
    qDebug("%s", qPrintable("stopping threads " + QString::number((now - start) * secondsPerTick, 'g', 6)));
    start = now;

    std::vector<std::unique_ptr<VoxelArray>> doomed;
    for (int i = int(m_arrays.size()) - 1; i >= 0; --i)
        doomed.push_back(takeArray(i));
    deleteDrawnObjects([&doomed] { doomed.clear(); });
    now = glplatform::counterTicks();
    qDebug("%s", qPrintable("deleting stacks " + QString::number((now - start) * secondsPerTick, 'g', 6)));

    clearPalettes();
    viewcalls::releaseDeletedTextures(currentView);
    returnFreedMemory();
    if (paletteForm) {
        paletteForm->populatePaletteBox();
        paletteForm->changeSelectedPalette(-1);
    }
    if (mainForm)
        mainForm->fileSaveCoreAction->setEnabled(false);
    viewcalls::setDepthCorrection(fragmentProgram, false);
    emit stackClosed();
    qDebug("Everything closed");
    viewcalls::resetView(currentView);
}

void GelkApplication::stopThreads()
{
    viewcalls::stopRendering(currentView);
    viewcalls::stopRendering(regularView);
    viewcalls::stopRendering(stereoView);
    // An export is never cut off mid-write: it ends by itself.
    if (exportThread && exportThread->isRunning())
        exportThread->wait();
    if (fileThread && fileThread->isRunning()) {
        fileThread->cancel();
        if (!fileThread->wait(2000))
            fileThread->terminate();
    }
    if (filterThread && filterThread->isRunning() && !filterThread->wait(2000))
        filterThread->terminate();
    if (statisticsThread && statisticsThread->isRunning()) {
        statisticsThread->stop();
        if (!statisticsThread->wait(2000))
            statisticsThread->terminate();
    }
    // Both stay between requests: end them (the filter thread hands its
    // widget's context back).
    if (filterThread)
        filterThread->finish();
    if (statisticsThread)
        statisticsThread->finish();
}

void GelkApplication::loadStack()
{
    const QString name = Prompter::openFileName(mainForm, QStringLiteral("Select first stack"),
                                                stackPath, m_fileFilter);
    if (name.trimmed().isEmpty())
        return;
    if (stackForm)
        stackForm->setup(name);
    processEvents();
    viewcalls::stopRendering(currentView);
}

void GelkApplication::stopLoads()
{
    stopLoading();
    if (fileThread == nullptr)
        return;
    // A cancelled load ends at its next range; the question it may be
    // waiting on (a session's missing file) is answered "not found" meanwhile.
    while (!fileThread->wait(10))
        QCoreApplication::sendPostedEvents(fileThread, QEvent::MetaCall);
    // A stack it finished before the cancel is added now, to be closed
    // with the others.
    QCoreApplication::sendPostedEvents(this, StackLoadedEvent::Type);
}

void GelkApplication::stopLoading()
{
    qDebug("Load cancelled");
    m_loadStopped = true;
    if (fileThread)
        fileThread->cancel();
}


bool GelkApplication::probeCapabilities()
{
    if (glInfoWidget == nullptr)
        glInfoWidget = new GLInfoWidget();
    if (!glInfoWidget->isValid()) {
        qWarning("Could not allocate a GL context");
        return false;
    }
    GLInfoWidget* info = glInfoWidget;
    info->makeCurrent();
    caps.fragmentProgram = info->hasFragmentProgram();
    caps.multitexture = info->hasMultitexture();
    caps.palettedTexture = info->hasPalettedTexture();
    caps.sharedTexturePalette = info->hasSharedTexturePalette();
    caps.texture3D = info->hasTexture3D();
    caps.pbuffer = info->hasPbuffer();
    caps.floatBuffer = info->hasFloatBuffer();
    caps.atiFragmentShader = info->hasAtiFragmentShader();
    caps.max1DTextureSize = info->getMax1DTextureSize();
    caps.max2DTextureSize = info->getMax2DTextureSize();
    caps.max3DTextureSize = info->getMax3DTextureSize();
    qDebug("Max 2D texture size: %d", caps.max2DTextureSize);
    qDebug("Max 3D Texture size: %d", caps.max3DTextureSize);
    if (info->hasNonPowerOfTwo())
        qDebug("ARB_texture_non_power_of_two supported");
    else
        qDebug("ARB_texture_non_power_of_two NOT supported");
    return true;
}

void GelkApplication::probeWindowSystemExtensions()
{
    if (glInfoWidget == nullptr)
        return;
    glInfoWidget->makeCurrent();
    glInfoWidget->loadWglExtensions();
    caps.pbuffer = glInfoWidget->hasPbuffer();
}
