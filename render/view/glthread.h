#pragma once
// The render thread of one view. The view starts it after every change of
// state; one run, a pass, holds the render mutex, takes the view's GL
// context, applies what other threads flagged, and draws frames while the
// view spins or plays time points; then it hands the context back.
//
// The GUI thread talks to the pass through the flags below (atomic values,
// read once per frame). GLThread draws with paletted textures (render mode
// 0); NvidiaThread and LostCauseThread replace some of the virtual steps.

#include "render/gl/driverfence.h"
#include "render/scene/light.h"

#include <QElapsedTimer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QThread>
#include <qopengl.h>
#include <atomic>
#include <cstdint>
#include <mutex>

class GelkWidget;
class KeyFrame;
class ViewContext;
class VoxelArray;

class GLThread : public QThread
{
    Q_OBJECT
public:
    explicit GLThread(GelkWidget* widget);
    ~GLThread() override;

    // ---- flags: written by the GUI thread, read by the pass once per frame
    std::atomic<bool> clearColorChanged{false};
    std::atomic<bool> blendChanged{false};
    std::atomic<bool> projectionChanged{false};
    std::atomic<bool> programChanged{false};
    std::atomic<bool> showCropBox{false};
    std::atomic<bool> showOrientation{false};
    std::atomic<bool> showTimeLabel{false};
    std::atomic<bool> showWatermark{false};
    std::atomic<bool> resizePending{false};
    std::atomic<bool> renderListDirty{true};
    std::atomic<bool> playing{false};
    std::atomic<bool> programDirty{false};
    std::atomic<int> timePointsPerSecond{1};
    // The light of the segmentation surface. The GUI thread writes it, and
    // the first surface's material, under lightMutex; the pass copies both
    // under it and applies the copies. The lock is held only for the copy.
    Light light;
    std::mutex lightMutex;
    // Set at construction; the pass fills it in initGL when it was missing.
    // Render thread only after the first pass: no lock.
    void (*blendEquationFunction)(GLenum) = nullptr;
    std::atomic<bool> running{true};
    std::atomic<bool> grabRequested{false};
    std::atomic<int> width{0}, height{0};
    std::atomic<double> fontScale{1.0};
    // Render thread only (an off-screen frame runs with rendering stopped): no lock.
    QElapsedTimer clock;
    int lastFlash = 0;   // render thread only
    int lastAdvance = 0; // render thread only
    GelkWidget* widget;  // set once at construction

    // ---- GUI thread
    // Ends the pass after the frame it draws; does not wait.
    void stop() { running = false; }
    virtual void resize(const QSize& size);
    // The grab is answered by the first frame that starts after the request,
    // so it shows every change made before the request, never the frame a
    // pass was finishing when it came. The count is read with a
    // read-modify-write, which the next frame's count follows: that frame
    // sees every change the caller made before.
    void requestGrab()
    {
        m_grabAfterFrame = m_framesStarted.fetch_add(0);
        grabRequested = true;
    }
    bool grabDone() const { return !grabRequested; }
    // Why the stack is left out of the last frame drawn (a slice set or a
    // render list that could not be made), and of the frame the last grab
    // took; empty when the frame shows it. Any thread: a capture reads them
    // once the pass has ended or the grab has delivered its frame.
    QString frameFailure() const;
    QString grabbedFrameFailure() const;
    // The frame's drawer: a frame that draws no stack lists (the
    // annotations of an off-screen padding frame) starts with none.
    void setFrameFailure(const QString& why);
    void setFontScale(double factor) { fontScale = factor; }
    // GUI thread: true when the caller must start a pass (none is active);
    // false when a pass is active, which then draws one more frame.
    bool claimPass();
    // GUI thread, after claimPass and waitForPass: hands the view's context
    // to the thread and starts the claimed pass. False when no thread could
    // be made (the address space or the thread limit is exhausted): the
    // claim is given up and the next launch tries again.
    bool launchPass();
    // GUI thread, after claimPass: gives the claim up without a pass (the
    // next launch tries again).
    void giveUpPass();
    // Any thread but the render thread: waits until the thread has left its
    // last pass. Everything the pass wrote is then visible to the caller
    // (QThread::wait gives that; this also tells a thread sanitizer, which
    // cannot see inside the uninstrumented Qt library).
    void waitForPass();

    // ---- the pass and its steps (render thread, view's context current)
    virtual KeyFrame* getKeyFrame(bool withPalettes);
    virtual void initGL();
    void applyResize();
    void applyProjection();
    void applyBlendEquation();
    void updateRotation();
    void advanceTimePoint();
    void updateFlash();
    // Reads the frame into the program's grabbed image; call before the swap.
    void grabFrame();
    // Appends a key frame while the program records, and tells the program.
    void recordKeyFrame();
    // Draws the no-stack message and ends the pass (swap, release, unlock).
    virtual void drawNoStackMessage();

    // ---- drawing (frame drawing)
    virtual void render();
    virtual void drawAnnotations();
    virtual void drawAxes();
    virtual void drawBoundingBox();
    virtual void drawFrontFaces();
    virtual void drawCropBox();
    virtual void drawGrid();
    virtual void drawSegmentation();
    virtual void drawOrientationLabel();
    virtual void drawScaleBar();
    virtual void drawTimeLabel();
    virtual void drawWatermark();
    virtual void drawTestPattern();
    virtual void drawFrameRate();
    virtual void disablePaletteTexturing();
    virtual void enablePaletteTexturing();
    void applyTransform();
    // The 2-D overlays after the volume, between palette texturing off and on.
    void drawOverlays();
    // The pixels the time label covers in the frame, empty when it is not
    // drawn (hidden, or no label for the current time point).
    QRect timeLabelBox();
    // Compiles one render list (render-list cache).
    virtual GLuint buildRenderList(int orientation, int bricksPerSlice, int setStart, int first, int last,
                                   int step);

    // render(), with a frame that finds no memory stopped where it was and
    // its failure set (frameFailure) instead of the program ending. The
    // frame's drawer only.
    void drawFrame();

    // Passes run so far (tests and benchmarks).
    long long passCount() const { return m_passes; }
    long long frameCount() const { return m_frames; }

protected:
    // One pass: the loop that GLThread and NvidiaThread share; the steps
    // where they differ are the hooks below.
    void run() override;

    // ---- hooks of the pass (render thread)
    // After initGL: switches on what colours the slices (the shared texture
    // palette here, the fragment program in NvidiaThread).
    virtual void enableSliceColouring();
    // Before the frame steps, with a current stack: false when the frame
    // cannot be drawn and the pass was ended (NvidiaThread's program).
    virtual bool prepareFrame(VoxelArray* stack);
    // After the swap and the grab.
    virtual void afterFrame() {}
    // After a frame of the view: a frame that left the stack out tells the
    // view why (GelkWidget::frameNotDrawn) when that is news, and the first
    // frame that draws it again says so (drawingResumed).
    void tellFrameOutcome();

    // The pass's frame: pass start and end, shared with the derived threads.
    // beginPass locks the render mutex (unless lockMutex is false: a pass
    // that draws nothing of the stacks) and makes the view's context current.
    void beginPass(bool lockMutex = true);
    // Where a pass would end: when a change arrived meanwhile the pass stays
    // open (m_passOpen, context current, mutex held) and draws again;
    // otherwise it releases the context, hands it back to the GUI thread and
    // unlocks the mutex if beginPass locked it.
    void endPass();
    // Applies the flagged resize, clear colour, blend equation and projection.
    void applyPendingChanges();
    // True while the application has a current stack.
    bool haveStack() const;
    // Counts a frame as started and takes the driver fence for it; every
    // frame loop calls it first.
    void startFrame()
    {
        m_frameFence.take();
        m_frameNumber = ++m_framesStarted;
        setFrameFailure(QString());
    }
    // After the frame's drawing: flushes it, gives the driver fence up and
    // waits for the rasterizer, so that other threads upload meanwhile.
    void endDrawing();
    // Grab (before the swap, when the frame started after the request) and
    // swap, both under the driver fence.
    void finishFrame();
    // A message frame that ends the pass: swap, then endPass (the no-stack
    // and shader-error frames).
    void presentMessageAndEndPass(bool answerGrab);
    // The GL state every pass starts from; withDepthTest also sets the
    // depth test that the volume passes use.
    void initPassState(bool withDepthTest);
    // Draws the current stack with its own texture target: a stack made
    // current in any way (stack manager, keys, closing another) switches
    // the enabled target of this context at the next frame.
    void followTextureTarget(const VoxelArray* stack);
    // Whether the pass draws another frame.
    bool anotherFrame();

    ViewContext* context() const;
    // The render lists of this frame, rebuilt when flagged or stale. Only
    // the frame's drawer calls it: the pass, or an off-screen frame drawn
    // with rendering stopped.
    bool rebuildListsForFrame();
    // The frame-rate overlay, timed from the reading kept in lastReading.
    void drawFrameRateFrom(std::atomic<std::int64_t>& lastReading);
    // The scale bar in the colour already set.
    void drawScaleBarLines();

    std::atomic<bool> framePending{false};
    std::mutex m_passLock;   // guards m_passActive against claimPass
    bool m_passActive = false; // under m_passLock
    bool m_passOpen = false; // render thread only: context current (and mutex held)
    bool m_holdsMutex = false; // render thread only: this pass locked the render mutex
    // Render thread only: held from a frame's first GL call (the pass's
    // start for its first frame) until endDrawing or the end of the pass.
    FrameFence m_frameFence;
    GLenum m_enabledTarget = 0; // render thread only: the data target enabled in the view's context
    // Frames begun by this thread, the number of the frame being drawn
    // (render thread only), and the count when the pending grab was asked for.
    std::atomic<long long> m_framesStarted{0};
    long long m_frameNumber = 0;
    std::atomic<long long> m_grabAfterFrame{0};
    std::atomic<long long> m_passes{0};
    mutable std::mutex m_failureLock; // guards the two below
    QString m_frameFailure;
    QString m_grabFailure;
    std::atomic<long long> m_frames{0};
    QString m_toldFailure; // render thread only: the failure the view was told last
};
