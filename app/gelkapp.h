#pragma once
// The single application object of Gelk2. It owns the loaded stacks, the
// palettes, the surfaces, the recorded key frames, the views, the worker
// threads and the dialogs, and keeps the settings values and the driver
// capabilities that the rest of the program consults.
//
// Ownership: stacks, palettes and key frames are held by unique_ptr and
// reached through accessors. The palette and key-frame lists are read and
// changed from the GUI, loading and render threads, always under
// `listMutex`, which the accessors take for the access alone. The stack list
// is changed by the GUI thread only; its mutators check that they run there.

#include "render/rendercaps.h"

#include <QApplication>
#include <QImage>
#include <QMutex>
#include <QString>
#include <QStringList>
#include <atomic>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

class VoxelArray;
class Palette;
class KeyFrame;
class SegmentationSurface;
class FragmentProgram;
class GelkWidget;
class GLInfoWidget;
class QProgressDialog;
class QStackedWidget;
class StackSaveThread;
class FileThread;
class FilterThread;
class StatisticsThread;
class MainForm;
class ManagerForm;
class PaletteForm;
class ViewForm;
class ZScaleForm;
class AboutForm;
class AnalyzeThisForm;
class CorrectionMatrixForm;
class CutPlanesForm;
class ImportStackForm;
class LightingForm;
class MaskEditorForm;
class MergeForm;
class MovieMakerForm;
class MovieMaker2Form;
class PreferencesForm;
class RendererForm;
class SadisticsForm;
class SequenceTiffForm;
class ShaderEditorForm;
class ShaderTricksForm;
class SnapShotForm;
class StackOpenForm;
class ApplicationViewContext;
class PBuffer;

class GelkApplication : public QApplication
{
    Q_OBJECT
public:
    GelkApplication(int& argc, char** argv);
    ~GelkApplication() override;

    // The slice sets every open stack holds at one moment, by stack serial.
    using SliceSetMark = std::vector<std::pair<quint64, std::vector<unsigned char>>>;
    SliceSetMark markSliceSets() const;
    // A road that turns the view for a while (a movie maker's movie, a
    // snapshot from other sides) makes the slice sets of the sides it
    // passes, each as large as the stack: when it ends, the stacks give
    // back every set made since `mark` and hold what they held before.
    // The views' passes are stopped and their lists dropped first; the
    // current view draws again. GUI thread.
    void giveBackSliceSets(const SliceSetMark& mark);

    QImage grabbedImage;
    QMutex renderMutex;
    QMutex listMutex;
    // The settings live in one file, read and written through SettingsStore
    // (app/settingsstore.h) wherever they are needed.
    QString stackPath;
    QString palettePath;
    QString watermarkText;

    StackSaveThread* exportThread = nullptr;
    FileThread* fileThread = nullptr;
    FilterThread* filterThread = nullptr;
    StatisticsThread* statisticsThread = nullptr;

    MainForm* mainForm = nullptr;
    ManagerForm* managerForm = nullptr;
    PaletteForm* paletteForm = nullptr;
    ViewForm* viewForm = nullptr;
    ZScaleForm* zScaleForm = nullptr;

    GLInfoWidget* glInfoWidget = nullptr;
    FragmentProgram* fragmentProgram = nullptr;
    QStackedWidget* widgetStack = nullptr;
    GelkWidget* regularView = nullptr;
    GelkWidget* stereoView = nullptr;
    GelkWidget* currentView = nullptr;

    std::vector<SegmentationSurface*> surfaces;
    bool makingMovie = false;
    bool recording = false;
    int flashRate = 0;
    int defaultBlending = 0;
    int defaultEncode = 0;
    int default4DEncode = 0;
    int paletteGeneration = 0;
    int usePbuffers = 0;
    double secondsPerTick = 0.0;

    // The dialogs, each made once by its creator (null until then).
    AboutForm* aboutForm = nullptr;
    AnalyzeThisForm* analyzeThisForm = nullptr;
    CorrectionMatrixForm* correctionMatrixForm = nullptr;
    CutPlanesForm* cutPlanesForm = nullptr;
    ImportStackForm* importStackForm = nullptr;
    LightingForm* lightingForm = nullptr;
    MaskEditorForm* maskEditorForm = nullptr;
    MergeForm* mergeForm = nullptr;
    MovieMakerForm* movieMakerForm = nullptr;
    MovieMaker2Form* movieMaker2Form = nullptr;
    PreferencesForm* preferencesForm = nullptr;
    RendererForm* rendererForm = nullptr;
    SadisticsForm* sadisticsForm = nullptr;
    SequenceTiffForm* sequenceTiffForm = nullptr;
    ShaderEditorForm* shaderEditorForm = nullptr;
    ShaderTricksForm* shaderTricksForm = nullptr;
    SnapShotForm* snapShotForm = nullptr;
    StackOpenForm* stackForm = nullptr;

    QProgressDialog* progressDialog = nullptr;

    // Names other parts of the program use for some of the members above.
    GelkWidget*& currentWidget = currentView;
    int& usePBuffers = usePbuffers;
    bool& movieInProgress = makingMovie;
    MainForm*& mainWindow = mainForm;

    // Driver limits and capabilities, filled by the probes at start-up and
    // installed as the ones the drawing code follows.
    RenderCapabilities caps;

    bool hasFragmentProgram() const { return caps.fragmentProgram; }
    bool hasFloatBuffer() const { return caps.floatBuffer; }
    bool hasAtiFragmentShader() const { return caps.atiFragmentShader; }
    bool hasMultitexture() const { return caps.multitexture; }
    bool hasPalettedTexture() const { return caps.palettedTexture; }
    bool hasSharedTexturePalette() const { return caps.sharedTexturePalette; }
    bool hasTexture3D() const { return caps.texture3D; }
    bool hasPbuffer() const { return caps.pbuffer; }
    bool supportsHighBitDepth() const { return caps.supportsHighBitDepth(); }
    int getMax1DTextureSize() const { return caps.max1DTextureSize; }
    int getMax2DTextureSize() const { return caps.max2DTextureSize; }
    int getMax3DTextureSize() const { return caps.max3DTextureSize; }

    // Largest edge of a texture brick: 2-D and rectangle bricks, 3-D bricks.
    int textureLimit2D() const { return caps.texDimLimit2D; }
    int textureLimit3D() const { return caps.texDimLimit3D; }

    // The capability part of the OpenGL start-up: makes the hidden
    // GLInfoWidget (the first GL context, shared by every later GL widget),
    // probes the driver with it and stores the flags and limits. False when
    // no GL context could be made. GUI thread.
    bool probeCapabilities();
    // After the first view is drawing: loads the window-system extensions and
    // asks again for off-screen drawing. GUI thread.
    void probeWindowSystemExtensions();

    // The drawing path the capability flags allow, in the order 1, 0, 2, 3.
    RenderMode chooseRenderMode() const;
    // The render mode of the current view; before a view exists, the mode
    // the capability flags choose.
    RenderMode renderMode() const;

    // ---- stacks (GUI thread) ------------------------------------------
    int arrayCount() const { return int(m_arrays.size()); }
    // The stack at index, or null when there is none there.
    VoxelArray* array(int index) const;
    // Every stack, in order of loading; the pointers stay owned here.
    std::vector<VoxelArray*> arrays() const;
    // The current stack, or null when none is current.
    VoxelArray* currentArray() const;
    int currentIndex() const { return m_currentIndex; }
    bool setCurrentIndex(int index);
    // Appends a stack without the rest of addArray (no view, no dialogs).
    void appendArray(std::unique_ptr<VoxelArray> array);
    // Takes the stack at index out of the list, and its rows out of the
    // stack manager and the merge dialog in the same step: no row is left
    // to show a stack that its taker deletes. Null when there is none.
    std::unique_ptr<VoxelArray> takeArray(int index);

    // ---- palettes (any thread, under listMutex) ------------------------
    int paletteCount();
    // The palette at index, or null. The pointer stays valid until the GUI
    // thread removes that palette (closing everything or that palette).
    Palette* palette(int index);
    // A snapshot of the list, in order.
    std::vector<Palette*> paletteList();
    // Appends a palette and returns its index.
    int appendPalette(std::unique_ptr<Palette> palette);
    // Appends the palette only when the list is empty (test and append under
    // one lock); true when it was appended.
    bool appendPaletteIfEmpty(std::unique_ptr<Palette> palette);
    // GUI thread: removes the palette at index (null when there is none).
    std::unique_ptr<Palette> takePalette(int index);
    // GUI thread: deletes every palette, their GL objects with the share
    // root's context current.
    void clearPalettes();
    QStringList paletteNames();
    // The list as plain pointers, for the view; only with listMutex held.
    std::vector<Palette*>& paletteViewLocked() { return m_paletteView; }
    // Only with listMutex held: the count, and an append that returns the
    // new palette's index (-1 for none), for a caller that counts, appends
    // and assigns under one hold.
    int paletteCountLocked() const { return int(m_palettes.size()); }
    int appendPaletteLocked(std::unique_ptr<Palette> palette);

    // ---- key frames (any thread, under listMutex) ----------------------
    // Appends a recorded key frame; returns the number of key frames now.
    int appendKeyFrame(std::unique_ptr<KeyFrame> frame);
    int keyFrameCount();
    // Copies of the key frames, in order.
    std::vector<KeyFrame> keyFramesCopy();
    // Hands every key frame over to the caller and empties the list.
    std::vector<std::unique_ptr<KeyFrame>> takeKeyFrames();
    void clearKeyFrames();

    QString fileFilter() const { return m_fileFilter; }

    // ---- operations of the stack list (GUI thread) ---------------------
    void addArray(VoxelArray* array, std::vector<QStringList> files);
    void hideForms();
    void stopThreads();

    // The OpenGL start-up: probes, main window, views, dialogs, threads.
    void initGL();
    void readSettings();
    void openCommandLineFiles();
    // The arguments left after Qt took its own options; 0 is the program.
    QStringList commandLineArguments() const { return m_arguments; }
    void setCommandLineArguments(const QStringList& arguments) { m_arguments = arguments; }

    // Placement of a dialog beside the main window (side 0 left, 1 right,
    // 2 above, 3 below) and at a stored position, kept on the desktop.
    void placeDialog(QWidget* dialog, int side);
    // As placeDialog, for a dialog that may be too large for its side: it
    // takes a free side, or one where the main window's menus stay in sight.
    void placeDialogUncovered(QWidget* dialog, int side);
    void moveDialogClamped(QWidget* dialog, int x, int y);
    // Not a slot: the view's key command makes the fragment-program editor.
    Q_INVOKABLE void createShaderEditorForm(bool show = true);

    // ---- still images (GUI thread; app/gelkappimage.cpp) ----------------
    // Off-screen frames: the card offers them, "/usePBuffers" is on and the
    // off-screen kit found its entry points.
    bool pbuffersUsable() const;
    // An off-screen buffer of that size sharing the views' textures and
    // lists, its GL state set for the current view; null (with a warning)
    // when none can be made. The caller owns it.
    PBuffer* makePbuffer(int width, int height);
    // The GL state the frame drawing expects, in the current buffer context.
    void setupPbufferGL();
    // Draws the current view's present state into the buffer and leaves it
    // active: rendering is stopped first, the overlay text is scaled by
    // fontScale. annotationsOnly draws only the overlays (padding frames).
    bool drawOffscreen(PBuffer* pbuffer, double fontScale, bool annotationsOnly = false);
    // One capture into grabbedImage: read back from the active buffer when
    // one is given and usable, otherwise a grab of the view, waiting at most
    // msec for each wait of the view's grab (FrameGrab). False on failure,
    // with imageErrorString() saying why: a failed read-back leaves
    // grabbedImage as it was, a view grab that gives up leaves it empty; a
    // frame that found no memory is named by allocationWarning with its
    // size. A frame that left the stack out (a
    // slice set or render list that could not be made) is no capture: false,
    // grabbedImage empty, and imageErrorString() says why.
    bool captureFrame(PBuffer* pbuffer, const char* allocationWarning, int msec = 5000);
    // Outputs of grabbedImage; each empties it, written or not. False, with
    // imageErrorString() naming the file, when nothing was written or printed.
    bool savePng(const QString& fileName, int dpi);
    bool saveTiff(const QString& fileName, int dpi);
    bool saveRaw(const QString& fileName);
    bool printImage();
    QString imageErrorString() const { return m_imageError; }

    // Delivers the progress posted so far, then closes the progress box
    // (the same box serves the next load).
    void closeProgressDialog();
    // While a movie is saved: the texts that the last progress event of a
    // load or upload would show in a "File load error" box are gathered in
    // *into instead, for the movie's own box, which says the same failure
    // once. Ignored while a session load gathers them.
    void gatherLoadComplaints(QStringList* into);
    // Delivers the progress posted so far into the list given last, then
    // lets such texts show in boxes again.
    void stopGatheringLoadComplaints();
    // The progress base of the last absolute load progress (1002 events).
    int loadProgressBase() const { return m_loadProgressBase; }
    // The progress box's label while an image operation runs ("Median
    // filtering..."), until its FilterDoneEvent is handled; the box shows it
    // now when it exists, or when the operation's progress makes it.
    void showOperationLabel(const QString& label);

public slots:
    void customEvent(QEvent* e) override;
    // Every event of the GUI thread: an allocation that fails while one is
    // handled ends that handling, gives the windows their room and says so
    // in a box, instead of ending the program.
    bool notify(QObject* receiver, QEvent* e) override;
    void createMovieMaker2Form(bool show = true);
    void closeStack(int index = -1);
    void loadSession(QString fileName);
    void closeAll();
    void createAboutForm(bool show = true);
    void createAnalyzeThisForm(bool show = true);
    void createCorrectionMatrixForm(bool show = true);
    void createCutPlanesForm(bool show = true);
    void createImportStackForm(bool show = true);
    void createLightingForm(bool show = true);
    void createManagerForm(bool show = true);
    void createMaskEditorForm(bool show = true);
    void createMergeForm(bool show = true);
    void createMovieMakerForm(bool show = true);
    void createPaletteForm(bool show = true);
    void createPreferencesForm(bool show = true);
    void createRendererForm(bool show = true);
    void createSadisticsForm(bool show = true);
    void createSequenceTiffForm(bool show = true);
    void createShaderTricksForm(bool show = true);
    void createSnapShotForm(bool show = true);
    void createStackForm(bool show = true);
    void createViewForm(bool show = true);
    void createZScaleForm(bool show = true);
    void help();
    void help(const QString& page);
    void loadStack();
    void saveSession();
    void stopLoading();
    // GUI thread: cancels every load that runs (the loading thread's, a
    // session's) and waits until the loading thread is idle.
    void stopLoads();

signals:
    void currentArrayChanged();
    void frameRecorded(int count);
    void scaleChanged(double x, double y, double z);
    void stackClosed();
    void updateMemoryStatus();

private:
    // The command line's stack of `stacks`, channel c in palette
    // paletteFor(c), loaded by the loading thread: whole, or slices
    // firstSlice .. lastSlice when firstSlice is not negative; `laterBoxes`
    // are said once that load has ended.
    void loadWholeOnLoadingThread(const QStringList& stacks, const std::function<int(int)>& paletteFor,
                                  QStringList* laterBoxes, int firstSlice = -1, int lastSlice = -1);
    // Stops the loading, filter or statistics thread, ending it at once only
    // when it does not stop by itself.
    void assertGuiThread(const char* where) const;
    void handleProgress(class ProgressEvent* e);
    void handleStackProgress(class StackProgressEvent* e);
    void makeProgressDialog(const QString& label, int total, bool cancelMovies);
    bool createViews();
    // A view that could not start a pass (no thread, or under an
    // address-space limit no room for the frame: see
    // GelkWidget::drawingStalled) says so in the status bar, with a box the
    // first time, until it draws again.
    void viewStalled(quint64 wanted, quint64 left);
    // False while a menu is open or a dialog runs its own loop: a box that
    // is not the answer to a command waits until they have closed.
    static bool mayRaiseBox();
    void viewResumed();
    // A frame of a view that left the stack out (GelkWidget::frameNotDrawn)
    // says why in the status bar until a frame draws it again.
    void viewFrameNotDrawn(const QString& why);
    // Runs `deletion`, which deletes stacks or palettes and with them GL
    // names the views draw with: every view's pass is stopped first and the
    // render lists the views compiled from those names go before them; the
    // names are deleted in the current view's own context (the share
    // root's when it has none). GUI thread.
    void deleteDrawnObjects(const std::function<void()>& deletion);

    std::vector<std::unique_ptr<VoxelArray>> m_arrays;
    std::vector<std::unique_ptr<Palette>> m_palettes;   // under listMutex
    std::vector<Palette*> m_paletteView;                // the same, under listMutex
    std::unique_ptr<ApplicationViewContext> m_viewContext;
    // While a session is restored: the loading thread's complaints, gathered
    // for the one message that names what was not restored.
    QStringList* m_loadComplaints = nullptr;
    // Set by stopLoading: a session being restored loads no further stack.
    bool m_loadStopped = false;
    bool m_movieComplaints = false; // m_loadComplaints is a movie's
    std::vector<std::unique_ptr<KeyFrame>> m_keyFrames; // under listMutex
    // The GUI thread changes it while a render pass may read it (a row of the
    // stack manager, the bracket keys): atomic.
    std::atomic<int> m_currentIndex{-1};
    int m_loadProgressBase = 0;
    QString m_operationLabel; // the running image operation's progress label
    bool m_viewStallTold = false; // the box of a view that cannot draw was shown
    QString m_fileFilter;
    QString m_imageError;
    bool m_outOfMemoryPending = false; // the box of notify's allocation failure is on its way
    QStringList m_arguments;
};

// The process-wide application object; null before createApplication.
GelkApplication* application();
// Makes the application object unless one exists; a second call does nothing.
void createApplication(int& argc, char** argv);

// The slice sets a road makes for a passing purpose, given back when it
// ends (end(), or the scope's end): the one way every such road gives them
// back. A road that turns the view back where it started says so first
// (turnBack()): from then on the view starts no frame until the sets are
// given back, so that at the edge of the address space its next frame finds
// the room they took. Without an application it does nothing.
class PassingSliceSets
{
public:
    explicit PassingSliceSets(GelkApplication* app);
    ~PassingSliceSets() { end(); }
    PassingSliceSets(const PassingSliceSets&) = delete;
    PassingSliceSets& operator=(const PassingSliceSets&) = delete;
    // The road has taken its last picture: the frames asked for from here
    // on (turning the view back, drawing it again) wait for end(), and the
    // view then draws once. GUI thread.
    void turnBack();
    // Gives the sets back, then lets the view draw. GUI thread.
    void end();

private:
    GelkApplication* m_app;
    GelkApplication::SliceSetMark m_mark;
    GelkWidget* m_heldView = nullptr; // the view held by turnBack
};
