#pragma once
// The OpenGL view of the main window. It never draws in the GUI thread: it
// holds the view state that every frame reads, turns keys, mouse drags and
// its context menu into changes of that state, and starts its render thread
// after every change. The render thread owns the GL context while a pass
// runs and hands it back when the pass ends.
//
// Fields the render thread reads while a pass runs are atomic or
// SharedValue, so a read never sees half a value; values that must change
// together are changed with rendering stopped (stopRendering).
//
// What the view needs of the program (current stack, palettes, render
// mutex, receivers of its events) comes through viewContext().

#include "render/rendercaps.h"
#include "render/scene/glmatrix.h"
#include "render/view/projectionbounds.h"
#include "render/view/sharedvalue.h"
#include "render/view/stereocamera.h"

#include <QColor>
#include <QGLWidget>
#include <QPoint>
#include <QString>
#include <atomic>
#include <vector>

class GLThread;
class KeyFrame;
class QAction;
class QMenu;
class VoxelArray;

typedef int ViewMode;        // 0 normal, 1 anaglyph, 2 full-screen stereo, 3 stereo in a window, 4 four views
typedef int StereoFilter;    // 0 "Red-Blue" ... 5 "Green-Red"
typedef int ScaleBarCorner;  // 1 "Upper Left", 2 "Upper Right", 3 "Lower Left", 4 "Lower Right"

typedef void (*ActiveTextureFn)(GLenum);
typedef void (*MultiTexCoord2Fn)(GLenum, GLfloat, GLfloat);
typedef void (*MultiTexCoord3Fn)(GLenum, GLfloat, GLfloat, GLfloat);
typedef void (*TexImage3DFn)(GLenum, GLint, GLenum, GLsizei, GLsizei, GLsizei, GLint, GLenum, GLenum,
                             const void*);
typedef void (*BlendEquationFn)(GLenum);

// An angle in degrees brought into [0, 360).
double wrapViewAngle(double degrees);

class GelkWidget : public QGLWidget
{
    Q_OBJECT
public:
    // The regular view, and the stereo view made with a stereo format.
    GelkWidget(QWidget* parent, const char* name, const QGLWidget* shareWidget);
    GelkWidget(const QGLFormat& format, QWidget* parent, const char* name, const QGLWidget* shareWidget);
    ~GelkWidget() override;

    // ---- entry points, looked up at construction (null when missing); set
    // before the first pass and never again, so the pass reads them unlocked
    ActiveTextureFn activeTexture = nullptr;
    MultiTexCoord2Fn multiTexCoord2f = nullptr;
    MultiTexCoord3Fn multiTexCoord3f = nullptr;
    TexImage3DFn texImage3D = nullptr;
    BlendEquationFn blendEquationFunction = nullptr;

    // ---- view state (GUI thread writes, the render pass reads)
    // The render lists and the matrix belong to the frame's drawer: the
    // render thread in its pass, or an off-screen frame drawn with rendering
    // stopped. Nothing else touches them while a pass may run: no lock.
    std::vector<GLuint> renderListCache; // six slots per time point
    GLMatrix modelview;                  // written by the pass, read by it
    // The orientation of the last render list asked for; any thread reads it.
    std::atomic<int> drawnOrientation{0};
    RenderMode renderMode = RenderUnsupported; // set at construction, never changed
    std::atomic<GLenum> blendEquation{0x8006};  // GL_FUNC_ADD; GL_MAX 0x8008
    std::atomic<StereoFilter> stereoFilter{2};
    std::atomic<ViewMode> viewMode{0};
    SharedValue<StereoCamera> camera;
    // Named apart from the slots showBoundingBox(bool) and showScaleBar(bool).
    std::atomic<bool> boundingBoxVisible{false};
    std::atomic<bool> scaleBarVisible{false};
    std::atomic<ScaleBarCorner> scaleBarCorner{3};
    std::atomic<double> scaleBarLength{0.3};
    SharedValue<QColor> boxColor{QColor(Qt::blue)};
    SharedValue<QColor> backgroundColor{QColor(Qt::black)};
    SharedValue<QColor> gridColor{QColor(Qt::red)};
    SharedValue<QColor> scaleBarColor{QColor(Qt::white)};
    // Atomic per angle: a frame may mix the old and new angle of two axes
    // changed one after the other, never half a value.
    std::atomic<double> rotation[3] = {{0.0}, {0.0}, {0.0}};    // degrees, kept in [0, 360) by rotate
    std::atomic<double> translation[3] = {{0.0}, {0.0}, {0.0}};
    bool aspectLocked = false;                      // GUI thread only
    float lockedWidth = 0.0f, lockedHeight = 0.0f;  // GUI thread only
    // The current stack's target. The GUI thread sets it when a stack becomes
    // current; the pass sets it to the stack it draws (both write the same).
    std::atomic<GLenum> textureTarget{0x0DE1}; // GL_TEXTURE_2D
    GLThread* renderThread = nullptr;          // owned; set at construction, deleted after the last pass
    QMenu* contextMenu = nullptr;              // GUI thread only
    QMenu* volumesMenu = nullptr;              // GUI thread only
    GLuint mainList = 0;                       // the frame's drawer only (see renderListCache)
    GLuint fourViewLists[3] = {0, 0, 0};       // orientations 0, 3 and 4; the frame's drawer only
    QPoint lastMousePos;                       // GUI thread only
    std::atomic<int> spin[3] = {{0}, {0}, {0}}; // pixels of the last rotating drag
    QAction* closeAllItem = nullptr;           // GUI thread only
    SharedValue<ProjectionBounds> projectionBounds;
    std::atomic<double> stereoPairAngle{0.0};
    bool dragging = false;                     // GUI thread only
    std::atomic<bool> showFrameRate{false};
    // GUI thread: set while a movie draws its frames off-screen with the
    // render thread's drawing; startRendering then starts no pass, so that
    // each frame is drawn once.
    bool offscreenFrames = false;

    // ---- rendering control
    // Starts a pass unless one runs; a change made while a pass is drawing
    // its last frame makes that pass draw one more frame. From another
    // thread the start is queued to the GUI thread.
    virtual void startRendering();
    // GUI thread: the address space a frame may take beyond what the
    // program holds when its pass starts. Under an address-space limit a
    // pass starts only while that much can be had; otherwise the view
    // stalls (drawingStalled) and tries again. 0: not asked.
    void setFrameRoom(quint64 bytes) { m_frameRoom = bytes; }
    quint64 frameRoom() const { return m_frameRoom; }
    // Clears the spin, asks the pass to stop and waits for it (any thread
    // but the render thread; never while holding the shared-list lock,
    // which a recording pass takes).
    virtual void stopRendering();
    // GUI thread, rendering stopped: the driver gives back the storage of
    // textures deleted in another context only when this context next
    // clears or draws, since its drawing state still refers to them. Does
    // that now, in the back buffer, which the next frame clears anyway.
    void releaseDeletedTextures();
    // GUI thread, before the GL names of stacks or palettes are deleted:
    // the render lists this view compiled from them (they bind the stacks'
    // textures and the palettes', and call the stacks' slice lists) are
    // deleted in the view's own context and the stack they showed is
    // forgotten, so no later frame draws a list that names what is gone.
    // With a pass running, only flags its next frame to compile anew.
    void dropStackLists();
    // Asks the pass to stop without waiting.
    virtual void requestStop();
    // GUI thread: while another thread uploads the stack's textures again no
    // pass may start, since both would work in the driver at once. A start
    // asked for during a hold is made when the last hold ends. The caller
    // stops rendering first.
    void holdPasses();
    void releasePasses();
    bool passesHeld() const { return m_holds > 0; }
    // Marks the fragment program for recompiling; returns false.
    virtual bool requestShaderCompile();
    // Stores the target; switches it in GL only where the view's own
    // context is current (elsewhere the next pass does it).
    virtual void setTextureTarget(GLenum target);
    // In the render thread's pass: makes mainList the list of the current
    // orientation and time point. Called from any other thread (the GUI
    // thread, whatever context it has current): only asks the next frame to
    // rebuild from scratch, since the pass may be drawing from the cache.
    virtual bool rebuild_render_list(bool force);

    // GUI thread: asks the render thread for a frame and waits for it at most
    // msec milliseconds. False, with errorString(), when no frame came.
    bool grabFrame(int msec = 10000);
    QString errorString() const { return m_errorString; }

    // ---- operations
    void rotate(double degrees, int axis);
    void scale(double delta, int axis);
    void translate(double delta, int axis);
    void setBlendEquation(GLenum equation);
    void setProjection(double left, double right, double bottom, double top, double near, double far);
    void emitViewState();
    void resetView();
    void setStereoPairAngle(double degrees) { stereoPairAngle = degrees; }
    // Text at window position (x, y), origin top left; render thread.
    void renderText2D(int x, int y, const QString& text, const QFont& font, int listBase);
    void renderText3D(double x, double y, double z, const QString& text, const QFont& font, int listBase);
    // Render-list cache helpers.
    int viewOrientation() const;
    void renderListRange(int orientation, VoxelArray* stack, int& bricksPerSlice, int& setStart, int& first,
                         int& last, int& step);
    int sliceTextureIndex(int orientation, VoxelArray* stack, int slice, int brick);
    void enableCutPlanes(int orientation);
    void disableCutPlanes();
    // Anaglyph eyes.
    void setLeftEye(const double focus[3], const double offset[3]);
    void setRightEye(const double focus[3], const double offset[3]);
    // The current stack, or null (render pass and GUI thread).
    VoxelArray* currentStack() const;

public slots:
    void loadFrame(KeyFrame& frame);
    void changeWindowDimensions(int w, int h);
    void toggleWindowAspectRatio(bool locked);
    void changeVoxelScale(double x, double y, double z);
    void changeXScale(double v);
    void changeYScale(double v);
    void changeZScale(double v);
    void changeVoxelTranslation(double x, double y, double z);
    void changeVoxelRotation(double x, double y, double z);
    void showBoundingBox(bool on);
    void showScaleBar(bool on);

signals:
    void windowDimensionsChanged(int width, int height);
    void modeChanged(GLint equation);
    void scaleChanged(double x, double y, double z);
    void rotationChanged(double x, double y, double z);
    void translationChanged(double x, double y, double z);
    void timePointChanged();
    // GUI thread: no pass could be started (sent at every failed try, once
    // a second, until one is); then drawingResumed once. `wanted` is 0 when
    // no thread could be made for it; otherwise the address space a frame
    // needs, of which the limit leaves `left` bytes.
    void drawingStalled(quint64 wanted, quint64 left);
    void drawingResumed();
    // Render thread: a frame of the view left the stack out (a slice set or
    // render list that could not be made, memory the frame did not find);
    // `why` says so. Sent when the reason is new; drawingResumed follows
    // the first frame that draws the stack again.
    void frameNotDrawn(const QString& why);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    // The base would make the context current in the GUI thread.
    void glInit() override {}
    void glDraw() override { startRendering(); }
    void initializeGL() override {}
    void resizeGL(int, int) override {}
    void paintGL() override {}

private:
    void init();
    void buildContextMenu();
    RenderMode chooseRenderThread();
    void lookUpEntryPoints();
    void applyScaleFromReference(VoxelArray* stack, int axis, double value);
    void stepTimePoint(int delta);
    // After a key made another stack current.
    void followCurrentStack();
    void changeVoxelRotationValues(const KeyFrame& frame);
    // Calls a slot of the application object by name.
    void callApplication(const char* slot);
    void callApplication(const char* slot, bool argument);
    // The render pass's side of the render-list cache.
    bool rebuildRenderListNow(bool force);
    void clearRenderListCache();
    void deleteFourViewLists();

    // What the cached lists were compiled for. A change of stack, channel
    // states or palette indices makes every cached list stale. The frame's
    // drawer only, like the cache.
    struct LastSeen
    {
        quint64 stack = 0; // serial of the stack; 0 for none
        int orientation = -1;
        int timePoint = -1;
        std::vector<signed char> states;
        std::vector<int> palettes;
        std::vector<int> alternates;
    } m_seen;
    int m_fourViewTimePoint = -1; // the frame's drawer only
    // Why the last rebuild left the stack out of the frame (a slice set or
    // a render list that could not be made); empty when it did not. The
    // frame's drawer only.
    QString m_listFailure;

    QString m_errorString; // GUI thread only
    int m_holds = 0;                         // GUI thread only
    bool m_startWanted = false;              // GUI thread only: asked for during a hold
    bool m_retryQueued = false;              // GUI thread only: a start is tried again later
    bool m_launchFailed = false;             // GUI thread only: the last start drew no frame
    quint64 m_frameRoom = 0;                 // GUI thread only: see setFrameRoom
    // GUI thread: no pass could be started (no thread, or no room for the
    // frame: see drawingStalled); tries again later.
    void retryStartLater(quint64 wanted, quint64 left);

    friend class GLThread;
};
