#pragma once
// Gelk2's main window: the menu bar with every command of the program, the
// status bar with its four indicators, the recent-file submenus, and the
// widget stack of the views as its central widget (set by the application's
// OpenGL start-up).
//
// Slots live beside this file by topic: files and recent lists in
// mainformfiles.cpp, image operations and exports in mainformimage.cpp, the
// status, clipboard and printing slots in mainformstatus.cpp.

#include "ui/main/recentstackentry.h"

#include <GL/gl.h>
#include <QMainWindow>
#include <QStringList>
#include <vector>

class QAction;
class QActionGroup;
class QDomText;
class QLabel;
class QMenu;
class QMenuBar;
class GelkApplication;
class Palette;

class MainForm : public QMainWindow
{
    Q_OBJECT
public:
    MainForm(QWidget* parent = nullptr, const char* name = nullptr, Qt::WindowFlags fl = Qt::WindowFlags());
    ~MainForm() override;

    // Sets the check mark of a Window-menu action of the program's main
    // window, if there is one; a dialog calls it when it is shown or hidden.
    static void checkWindowAction(const char* objectName, bool on);

    QMenuBar* MenuBar = nullptr;
    QMenu* fileMenu = nullptr;
    QMenu* loadMenu = nullptr;
    QMenu* saveMenu = nullptr;
    QMenu* closeMenu = nullptr;
    QMenu* exportMenu = nullptr;
    QMenu* editMenu = nullptr;
    QMenu* filterMenu = nullptr;
    QMenu* flipMenu = nullptr;
    QMenu* windowMenu = nullptr;
    QMenu* helpMenu = nullptr;

    QAction* fileOpenAction = nullptr;
    QAction* fileSaveCoreAction = nullptr;
    QAction* fileSaveAsAction = nullptr;
    QAction* filePrintAction = nullptr;
    QAction* fileExitAction = nullptr;
    QAction* editUndoAction = nullptr;
    QAction* editRedoAction = nullptr;
    QAction* editCutAction = nullptr;
    QAction* editCopyAction = nullptr;
    QAction* editPasteAction = nullptr;
    QAction* editFindAction = nullptr;
    QAction* helpContentsAction = nullptr;
    QAction* helpIndexAction = nullptr;
    QAction* helpAboutAction = nullptr;
    QActionGroup* WindowGroup = nullptr;
    QAction* fileAction = nullptr;
    QAction* stackOpenAction = nullptr;
    QAction* windowStack_ManagerAction = nullptr;
    QAction* windowPalette_EditorAction = nullptr;
    QAction* windowRendering_OptionsAction = nullptr;
    QAction* windowSnapshotAction = nullptr;
    QAction* windowMovie_MakerAction = nullptr;
    QAction* windowViewAction = nullptr;
    QAction* windowCut_PlanesAction = nullptr;
    QAction* helpVideo_Card_CapabilitiesAction = nullptr;
    QAction* paletteOpenAction = nullptr;
    QAction* closeAction = nullptr;
    QAction* editPreferencesAction = nullptr;
    QAction* paletteNewAction = nullptr;
    QAction* importStackAction = nullptr;
    QAction* sessionOpenAction = nullptr;
    QAction* sessionSaveAction = nullptr;
    QAction* windowZScaleAction = nullptr;
    QAction* sequenceTiffAction = nullptr;
    QAction* paletteSaveAction = nullptr;
    QAction* fileSaveZAction = nullptr;
    QAction* loadAction = nullptr;
    QAction* closeAllAction = nullptr;
    QAction* closePaletteAction = nullptr;
    QAction* closeStackAction = nullptr;
    QAction* saveAction = nullptr;
    QAction* exportAction = nullptr;
    QAction* windowMergerAction = nullptr;
    QActionGroup* flipGroup = nullptr;
    QAction* flipXAction = nullptr;
    QAction* flipYAction = nullptr;
    QAction* flipZAction = nullptr;
    QAction* fileSaveAllAction = nullptr;
    QAction* Action = nullptr;
    QAction* filterMeanAction = nullptr;
    QAction* filterMedianAction = nullptr;
    QAction* windowMaskEditorAction = nullptr;
    QAction* segmentationOpenAction = nullptr;
    QAction* zcurveOpenAction = nullptr;
    QAction* windowCorrectionMatrixAction = nullptr;
    QAction* windowAdvancedMovieMakerAction = nullptr;
    QAction* Action_2 = nullptr;
    QAction* filterMinAction = nullptr;
    QAction* filterMaxAction = nullptr;
    QAction* windowShaderTricksAction = nullptr;
    QAction* invertAction = nullptr;
    QAction* printAction = nullptr;
    QAction* windowStatisticsAction = nullptr;
    QAction* backgroundAction = nullptr;
    QAction* filterCustomAction = nullptr;
    QAction* windowLightingAction = nullptr;
    QAction* checkForUpdatesAction = nullptr;

    QMenu* recentStacksMenu = nullptr;
    QMenu* recentPalettesMenu = nullptr;
    GelkApplication* app = nullptr;
    QLabel* blendingLabel = nullptr;
    QLabel* zCorrectionLabel = nullptr;
    QLabel* textureLabel = nullptr;
    QLabel* memoryLabel = nullptr;
    // What the last stack opened says about itself (object name "stackNote"),
    // left of the indicators, wrapped to as many lines as it needs; made on
    // first use.
    QLabel* stackNoteLabel = nullptr;
    // Why the view cannot draw (object name "viewNote"), while it cannot:
    // one line left of the indicators, cut at its end when the room is
    // short, the whole sentence its tooltip; made on first use.
    QLabel* viewNoteLabel = nullptr;

    // Recent Stacks, newest first, one entry per item of recentStacksMenu.
    std::vector<RecentStackEntry> recentStacks;

    // Asks for a file that a session or a load cannot find and writes its
    // path into text; false when the user cancels.
    virtual bool findMissingFile(QDomText* text);
    // Writes the folders and the recent lists; false (with a warning naming
    // the file) when the settings file cannot be written.
    bool writeSettings();

public slots:
    virtual void fileExit();
    virtual void editUndo();
    virtual void editRedo();
    virtual void editCopy();
    virtual void paletteLoaded(QString fileName);
    virtual void recentPalette(int id);
    virtual void addRecentStack(std::vector<QStringList> files, int channels, int timePoints);
    virtual void recentStack(int id);
    virtual void savePalette();
    virtual void fileSaveAll();
    virtual void fileSaveCore();
    virtual void fileSaveZ();
    virtual void exportStack(int type);
    virtual void languageChange();
    virtual void loadSession();
    virtual void loadSequenceTiff();
    virtual void flipX();
    virtual void flipY();
    virtual void flipZ();
    virtual void filterMean();
    virtual void filterMedian();
    virtual void loadSegmentation();
    virtual void filterMin();
    virtual void filterMax();
    virtual void invert();
    virtual void updateBlendingStatus(GLint mode);
    virtual void updateZCorrectionStatus();
    virtual void updateTextureStatus();
    virtual void updateMemoryStatus();
    // Shows note in the status bar until the next stack is opened (hides it
    // when empty). Messages of the commands cover it only while they last.
    void showStackNote(const QString& note);
    // Shows why the view cannot draw, until called with an empty note.
    void showViewNote(const QString& note);
    virtual void print();
    virtual void backgroundSubtract();
    virtual void filterCustom();
    virtual void checkForUpdates();

signals:
    void loadRecentPalette(QStringList fileNames);
    void savePalette(Palette* palette);
    void loadRecentStack(std::vector<QStringList> files, int channels, int timePoints,
                         QStringList leftOut = QStringList(), QString varyingNote = QString());
    void loadTiffs(QString fileName, int mode);
    void closePalette();
    void loadZCorrectionCurve();
    void changeWindowDimensions(int width, int height);
    void changeVoxelScale(double x, double y, double z);
    void changeVoxelRotation(double x, double y, double z);
    void changeVoxelTranslation(double x, double y, double z);
    void changeZCorrection(bool on);

protected:
    void showEvent(QShowEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    // The window's own state changes: minimised stops the view's rendering,
    // anything else starts it. Every event goes on.
    bool eventFilter(QObject* watched, QEvent* e) override;

private:
    void init();
    void buildActions();
    // The pictures of the actions (mainformicons.cpp).
    void setActionIcons();
    void buildMenus();
    // The frame grab of Copy and Print; false without a current stack or
    // when the view gave no frame.
    bool grabCurrentFrame();

    bool m_shownOnce = false;
    // Set when the palette editor could not write a palette the close
    // handling asked it to save.
    bool m_paletteSaveFailed = false;
};
