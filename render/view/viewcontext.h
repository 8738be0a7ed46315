#pragma once
// What the view and its render thread need of the program that hosts them:
// the render mutex, the current stack, the shared palette and key-frame
// lists with their lock, a few program-wide flags, the receivers of the
// render-thread events and the commands of the view's menu and keys.
//
// The application implements it and installs its object once at start-up
// (installViewContext); the drawing code never reaches the application in
// any other way. Until one is installed, a stand-in with no stacks, no
// palettes and no receivers answers.

#include <QImage>
#include <QMutex>
#include <QMutexLocker>
#include <QString>
#include <vector>

class FragmentProgram;
class KeyFrame;
class Palette;
class QObject;
class SegmentationSurface;
class VoxelArray;

class ViewContext
{
public:
    ViewContext() = default;
    virtual ~ViewContext() = default;
    ViewContext(const ViewContext&) = delete;
    ViewContext& operator=(const ViewContext&) = delete;

    // Held by a render pass from before it makes its view's context current
    // until after it released it, so passes of several views never overlap.
    virtual QMutex* renderMutex() { return &m_renderMutex; }
    // The one lock of the shared palette and key-frame lists.
    virtual QMutex* listMutex() { return &m_listMutex; }

    // Open stacks, the current index (-1: none) and the current stack (null
    // when the index lies outside the list). GUI thread and render pass.
    virtual int arrayCount() const { return 0; }
    virtual int currentIndex() const { return -1; }
    virtual VoxelArray* currentArray() const { return nullptr; }
    // GUI thread: makes another stack current and tells the dialogs.
    virtual bool setCurrentIndex(int) { return false; }

    // The shared lists; every access, from any thread, under listMutex().
    virtual std::vector<Palette*>& palettes() { return m_palettes; }
    virtual std::vector<KeyFrame*>& keyFrames() { return m_keyFrames; }
    // Any thread, without the list lock (it takes it): appends a recorded
    // key frame, which the list then owns, and returns how many there are.
    virtual int appendKeyFrame(KeyFrame* frame);
    // Any thread, without the list lock: how many key frames there are.
    virtual int keyFrameCount();

    // A movie is being made / key frames are being recorded (read by the pass).
    virtual bool makingMovie() const { return false; }
    virtual bool recording() const { return false; }
    // Milliseconds between flash steps.
    virtual int flashRate() const { return 300; }
    virtual QString watermarkText() const { return QString(); }
    // Seconds of one performance-counter tick.
    virtual double secondsPerTick() const;
    // Render thread: the frame a grab asked for; the GUI thread reads it.
    virtual void setGrabbedImage(const QImage& image)
    {
        QMutexLocker lock(&m_grabMutex);
        m_grabbed = image;
    }
    virtual QImage grabbedImage() const
    {
        QMutexLocker lock(&m_grabMutex);
        return m_grabbed;
    }

    // Receivers of the render-thread events; null: the event is not posted.
    virtual QObject* applicationObject() { return nullptr; } // KeyFrameRecordedEvent, menu commands
    virtual QObject* viewDialog() { return nullptr; }        // RotationEvent
    virtual QObject* stackManager() { return nullptr; }      // TimePointAdvancedEvent

    // The program's fragment program (render modes 1 and 2); null: none.
    virtual FragmentProgram* fragmentProgram() { return nullptr; }
    // The first segmentation surface, which the fragment-program thread
    // draws; null: none. The GUI thread changes the surfaces only with
    // rendering stopped.
    virtual SegmentationSurface* segmentationSurface() { return nullptr; }

    // GUI thread: shows a help page (a path under the program folder).
    virtual void showHelpPage(const QString&) {}

private:
    QMutex m_renderMutex;
    QMutex m_listMutex;
    std::vector<Palette*> m_palettes;  // under m_listMutex
    std::vector<KeyFrame*> m_keyFrames; // under m_listMutex
    mutable QMutex m_grabMutex;
    QImage m_grabbed; // under m_grabMutex: the render thread writes, the GUI thread reads
};

// The installed context, never null.
ViewContext* viewContext();
// The owner keeps it alive while installed; null restores the stand-in.
void installViewContext(ViewContext* context);
