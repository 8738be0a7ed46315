/*
 * Builds the program's main window: it makes the commands from a table, arranges them in menus,
 * labels them and wires them to slots of the window, the application and the palette editor. The
 * constructor's order matters, because the menus take actions that must exist, the labelling
 * dereferences both actions and menus, and init counts positions in the finished File menu.
 * Commands that need the application are connected in init, and only if there is one; the palette
 * editor's wait for the first show event that finds an editor. The action fields of MainForm are
 * the state all these steps share. Their object names also let checkWindowAction find an action by
 * text.
 */
#include "ui/main/mainform.h"
#include "app/gelkapp.h"
#include "app/viewcalls.h"
#include "render/palette/palette.h"
#include "ui/palette/paletteform.h"

#include <QAction>
#include <QActionGroup>
#include <QCloseEvent>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>

namespace {

// One row of the table from which buildActions makes the actions. A new action needs a field in
// MainForm and a row here, and then its text, menu place and connection. A field without a row
// stays null, and languageChange or buildMenus would crash on using it.
struct ActionRow {
    // Pointer to the MainForm field that receives the finished action. The table stands outside
    // the class, so the fields it names must be public.
    QAction* MainForm::*member;
    // Becomes the action's object name. checkWindowAction looks actions up by it and buildActions
    // picks out the flip actions by it, so a changed spelling breaks those matches without a
    // compile error.
    const char* name;
    // True makes the action checkable. The Window-menu commands need this, since init connects
    // them through toggled, which an uncheckable action does not emit on a click.
    bool toggle;
    // Only the state at start. Rows with false, such as undo, redo and the core export, stay
    // greyed, with their shortcuts dead, until other code enables them.
    bool enabled;
};

// Every action of the window, in the order they are made.
const ActionRow actionRows[] = {
        {&MainForm::fileOpenAction, "fileOpenAction", false, true},
        {&MainForm::fileSaveCoreAction, "fileSaveCoreAction", false, false},
        {&MainForm::fileSaveAsAction, "fileSaveAsAction", false, false},
        {&MainForm::filePrintAction, "filePrintAction", false, true},
        {&MainForm::fileExitAction, "fileExitAction", false, true},
        {&MainForm::editUndoAction, "editUndoAction", false, false},
        {&MainForm::editRedoAction, "editRedoAction", false, false},
        {&MainForm::editCutAction, "editCutAction", false, true},
        {&MainForm::editCopyAction, "editCopyAction", false, true},
        {&MainForm::editPasteAction, "editPasteAction", false, true},
        {&MainForm::editFindAction, "editFindAction", false, true},
        {&MainForm::helpContentsAction, "helpContentsAction", false, true},
        {&MainForm::helpIndexAction, "helpIndexAction", false, true},
        {&MainForm::helpAboutAction, "helpAboutAction", false, true},
        {&MainForm::fileAction, "fileAction", false, true},
        {&MainForm::stackOpenAction, "stackOpenAction", false, true},
        {&MainForm::windowStack_ManagerAction, "windowStack_ManagerAction", true, true},
        {&MainForm::windowPalette_EditorAction, "windowPalette_EditorAction", true, true},
        {&MainForm::windowRendering_OptionsAction, "windowRendering_OptionsAction", true, true},
        {&MainForm::windowSnapshotAction, "windowSnapshotAction", true, true},
        {&MainForm::windowMovie_MakerAction, "windowMovie_MakerAction", true, true},
        {&MainForm::windowViewAction, "windowViewAction", true, true},
        {&MainForm::windowCut_PlanesAction, "windowCut_PlanesAction", true, true},
        {&MainForm::helpVideo_Card_CapabilitiesAction, "helpVideo_Card_CapabilitiesAction", false, true},
        {&MainForm::paletteOpenAction, "paletteOpenAction", false, true},
        {&MainForm::closeAction, "closeAction", false, true},
        {&MainForm::editPreferencesAction, "editPreferencesAction", false, true},
        {&MainForm::paletteNewAction, "paletteNewAction", false, true},
        {&MainForm::importStackAction, "importStackAction", false, true},
        {&MainForm::sessionOpenAction, "sessionOpenAction", false, true},
        {&MainForm::sessionSaveAction, "sessionSaveAction", false, true},
        {&MainForm::windowZScaleAction, "windowZScaleAction", true, true},
        {&MainForm::sequenceTiffAction, "sequenceTiffAction", false, true},
        {&MainForm::paletteSaveAction, "paletteSaveAction", false, true},
        {&MainForm::fileSaveZAction, "fileSaveZAction", false, false},
        {&MainForm::loadAction, "loadAction", false, true},
        {&MainForm::closeAllAction, "closeAllAction", false, true},
        {&MainForm::closePaletteAction, "closePaletteAction", false, true},
        {&MainForm::closeStackAction, "closeStackAction", false, true},
        {&MainForm::saveAction, "saveAction", false, true},
        {&MainForm::exportAction, "exportAction", false, true},
        {&MainForm::windowMergerAction, "windowMergerAction", true, true},
        {&MainForm::flipXAction, "flipXAction", false, true},
        {&MainForm::flipYAction, "flipYAction", false, true},
        {&MainForm::flipZAction, "flipZAction", false, true},
        {&MainForm::fileSaveAllAction, "fileSaveAllAction", false, true},
        {&MainForm::Action, "Action", false, true},
        {&MainForm::filterMeanAction, "filterMeanAction", false, true},
        {&MainForm::filterMedianAction, "filterMedianAction", false, true},
        {&MainForm::windowMaskEditorAction, "windowMaskEditorAction", true, false},
        {&MainForm::segmentationOpenAction, "segmentationOpenAction", false, true},
        {&MainForm::zcurveOpenAction, "zcurveOpenAction", false, true},
        {&MainForm::windowCorrectionMatrixAction, "windowCorrectionMatrixAction", true, true},
        {&MainForm::windowAdvancedMovieMakerAction, "windowAdvancedMovieMakerAction", true, true},
        {&MainForm::Action_2, "Action_2", false, true},
        {&MainForm::filterMinAction, "filterMinAction", false, true},
        {&MainForm::filterMaxAction, "filterMaxAction", false, true},
        {&MainForm::windowShaderTricksAction, "windowShaderTricksAction", true, false},
        {&MainForm::invertAction, "invertAction", false, true},
        {&MainForm::printAction, "printAction", false, true},
        {&MainForm::windowStatisticsAction, "windowStatisticsAction", true, true},
        {&MainForm::backgroundAction, "backgroundAction", false, true},
        {&MainForm::filterCustomAction, "filterCustomAction", false, true},
        {&MainForm::windowLightingAction, "windowLightingAction", true, true},
        {&MainForm::checkForUpdatesAction, "checkForUpdatesAction", false, true},
};

} // namespace

// Makes the whole window in one pass; each step relies on the ones before it. The connections made
// here need only the window itself, so they work even without an application object, while init
// adds the ones that do need it.
MainForm::MainForm(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QMainWindow(parent, fl)
{
    // A null name falls back to "MainForm", so the window always gets an object name from its
    // caller or from here.
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MainForm"));
    // QMainWindow creates its status bar on the first call, so this line makes it exist before
    // init adds the labels.
    statusBar();
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setMinimumSize(21, 225);
    setFocusPolicy(Qt::NoFocus);
    // Without this Qt would not deliver drags to the window, and dragEnterEvent and dropEvent
    // would not be called.
    setAcceptDrops(true);

    buildActions();
    setActionIcons();
    buildMenus();
    // Runs after buildMenus because it sets the titles of the menus as well as the texts of the
    // actions. Being called from the constructor, it runs MainForm's own version even if a
    // subclass overrides it.
    languageChange();
    // Takes the larger value in each direction: with a minimum hint of 400 x 200 the window
    // becomes 400 x 360. It follows languageChange because the hint can depend on the menu texts.
    // showEvent later adjusts the size again.
    resize(QSize(356, 360).expandedTo(minimumSizeHint()));

    connect(fileSaveCoreAction, &QAction::triggered, this, &MainForm::fileSaveCore);
    // Exit closes the window as its title bar button does, so it passes through closeEvent and can
    // be refused there. It does not call fileExit.
    connect(fileExitAction, &QAction::triggered, this, &QWidget::close);
    connect(editUndoAction, &QAction::triggered, this, &MainForm::editUndo);
    connect(editRedoAction, &QAction::triggered, this, &MainForm::editRedo);
    connect(editCopyAction, &QAction::triggered, this, &MainForm::editCopy);
    connect(sequenceTiffAction, &QAction::triggered, this, &MainForm::loadSequenceTiff);
    // savePalette is both a slot without arguments and a signal taking a Palette*. The lambda
    // picks the slot; a plain member pointer would be ambiguous.
    connect(paletteSaveAction, &QAction::triggered, this, [this] { savePalette(); });
    connect(fileSaveZAction, &QAction::triggered, this, &MainForm::fileSaveZ);
    connect(flipXAction, &QAction::triggered, this, &MainForm::flipX);
    connect(flipYAction, &QAction::triggered, this, &MainForm::flipY);
    connect(flipZAction, &QAction::triggered, this, &MainForm::flipZ);
    connect(fileSaveAllAction, &QAction::triggered, this, &MainForm::fileSaveAll);
    connect(filterMeanAction, &QAction::triggered, this, &MainForm::filterMean);
    connect(filterMedianAction, &QAction::triggered, this, &MainForm::filterMedian);
    connect(segmentationOpenAction, &QAction::triggered, this, &MainForm::loadSegmentation);
    connect(filterMaxAction, &QAction::triggered, this, &MainForm::filterMax);
    connect(filterMinAction, &QAction::triggered, this, &MainForm::filterMin);
    connect(sessionOpenAction, &QAction::triggered, this, [this] { loadSession(); });
    connect(invertAction, &QAction::triggered, this, &MainForm::invert);
    connect(printAction, &QAction::triggered, this, &MainForm::print);
    connect(backgroundAction, &QAction::triggered, this, &MainForm::backgroundSubtract);
    connect(filterCustomAction, &QAction::triggered, this, &MainForm::filterCustom);
    connect(checkForUpdatesAction, &QAction::triggered, this, &MainForm::checkForUpdates);
    // Comes last, since it inserts into the filled File menu and adds labels to the status bar.
    init();
}

MainForm::~MainForm() = default;

// Walks actionRows, makes one action for each row and stores it in the field the row points to.
// Texts and shortcuts are left to languageChange, so the actions are nameless to the user until
// then. Parents own the actions, so they are deleted with the window.
void MainForm::buildActions()
{
    WindowGroup = new QActionGroup(this);
    WindowGroup->setObjectName(QStringLiteral("WindowGroup"));
    // Holds the three flip actions, which can thus be enabled or disabled with a single call on
    // the group.
    flipGroup = new QActionGroup(this);
    flipGroup->setObjectName(QStringLiteral("flipGroup"));
    // A QActionGroup is exclusive by default, which would allow only one checked member at a time.
    // The flips are independent commands.
    flipGroup->setExclusive(false);
    for (const ActionRow& row : actionRows) {
        QObject* parent = this;
        const QString name = QString::fromLatin1(row.name);
        // The flip rows are recognised by name, not by a column of the table. Another action meant
        // for the group has to be added to this test.
        if (name == QLatin1String("flipXAction") || name == QLatin1String("flipYAction")
            || name == QLatin1String("flipZAction"))
            parent = flipGroup;
        QAction* action = new QAction(parent);
        // The object name is fixed and not translated, so lookups keep working whatever language
        // the labels are in.
        action->setObjectName(name);
        action->setCheckable(row.toggle);
        action->setEnabled(row.enabled);
        if (parent == flipGroup)
            flipGroup->addAction(action);
        // Fills the field through the member pointer; for the first row this is the same as
        // fileOpenAction = action.
        this->*(row.member) = action;
    }
    // Actions in no menu still hold their shortcuts in the window, where
    // those keys then do nothing.
    for (QAction* a : {fileOpenAction, filePrintAction, editCutAction, editPasteAction, editFindAction,
                       fileSaveAsAction, helpIndexAction})
        addAction(a);
}

// Puts the actions into menus and the menus into the menu bar. Every action used here must already
// have been made by buildActions. The menus have no titles yet; languageChange sets them
// afterwards.
void MainForm::buildMenus()
{
    MenuBar = menuBar();
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    MenuBar->setEnabled(true);

    // addMenu does not take ownership of a menu, so each one here gets the window as its parent,
    // which deletes it.
    fileMenu = new QMenu(this);
    loadMenu = new QMenu(this);
    loadMenu->addAction(stackOpenAction);
    loadMenu->addAction(sequenceTiffAction);
    loadMenu->addAction(importStackAction);
    loadMenu->addSeparator();
    loadMenu->addAction(paletteOpenAction);
    loadMenu->addSeparator();
    loadMenu->addAction(segmentationOpenAction);
    loadMenu->addAction(sessionOpenAction);
    loadMenu->addAction(zcurveOpenAction);
    saveMenu = new QMenu(this);
    saveMenu->addAction(paletteSaveAction);
    saveMenu->addAction(sessionSaveAction);
    closeMenu = new QMenu(this);
    closeMenu->addAction(closeAllAction);
    closeMenu->addAction(closePaletteAction);
    closeMenu->addAction(closeStackAction);
    exportMenu = new QMenu(this);
    exportMenu->addAction(fileSaveCoreAction);
    exportMenu->addAction(fileSaveZAction);
    exportMenu->addAction(fileSaveAllAction);
    fileMenu->addMenu(loadMenu);
    fileMenu->addMenu(saveMenu);
    fileMenu->addMenu(closeMenu);
    fileMenu->addSeparator();
    fileMenu->addMenu(exportMenu);
    fileMenu->addAction(printAction);
    // Recent Stacks and Recent Palettes go between these two separators. Counting from zero, Load,
    // Save and Close are 0 to 2, a separator is 3, Export 4, Print 5, the separators 6 and 7, and
    // Exit 8. init inserts at fixed positions, so adding or removing an entry above this point
    // means changing the numbers there.
    fileMenu->addSeparator();
    fileMenu->addSeparator();
    fileMenu->addAction(fileExitAction);

    editMenu = new QMenu(this);
    editMenu->addAction(editUndoAction);
    editMenu->addAction(editRedoAction);
    editMenu->addSeparator();
    filterMenu = new QMenu(this);
    filterMenu->addAction(filterMaxAction);
    filterMenu->addAction(filterMeanAction);
    filterMenu->addAction(filterMedianAction);
    filterMenu->addAction(filterMinAction);
    filterMenu->addAction(filterCustomAction);
    flipMenu = new QMenu(this);
    flipMenu->addAction(flipXAction);
    flipMenu->addAction(flipYAction);
    flipMenu->addAction(flipZAction);
    editMenu->addMenu(filterMenu);
    editMenu->addMenu(flipMenu);
    editMenu->addAction(backgroundAction);
    editMenu->addAction(invertAction);
    editMenu->addSeparator();
    editMenu->addAction(editCopyAction);
    editMenu->addAction(editPreferencesAction);

    windowMenu = new QMenu(this);
    // These are the checkable actions of the table, in alphabetical order of their English labels.
    // Their check marks are meant to follow the dialogs, through checkWindowAction.
    for (QAction* a : {windowAdvancedMovieMakerAction, windowCorrectionMatrixAction, windowCut_PlanesAction,
                       windowLightingAction, windowMaskEditorAction, windowMergerAction, windowMovie_MakerAction,
                       windowPalette_EditorAction, windowRendering_OptionsAction, windowShaderTricksAction,
                       windowSnapshotAction, windowStack_ManagerAction, windowStatisticsAction, windowViewAction,
                       windowZScaleAction})
        windowMenu->addAction(a);

    helpMenu = new QMenu(this);
    helpMenu->addAction(helpContentsAction);
    helpMenu->addSeparator();
    helpMenu->addAction(checkForUpdatesAction);
    helpMenu->addAction(helpVideo_Card_CapabilitiesAction);
    helpMenu->addAction(helpAboutAction);

    MenuBar->addMenu(fileMenu);
    MenuBar->addMenu(editMenu);
    MenuBar->addMenu(windowMenu);
    MenuBar->addMenu(helpMenu);
    MenuBar->addSeparator();
}

// Sets every text again from the translator, so it can be run once more after the language
// changes; it only overwrites and adds nothing. It tests no pointer, so all the actions and menus
// it names must exist. The recent-file menus and the status labels are not covered, because init
// makes them later with fixed texts.
void MainForm::languageChange()
{
    setWindowTitle(tr("Gelk"));
    fileOpenAction->setText(tr("&Open..."));
    // The icon text is the short form for tool buttons, without the mnemonic mark and the dots of
    // the menu text.
    fileOpenAction->setIconText(tr("Open"));
    // The key goes through tr as well, so a translation can choose another one. It has to remain a
    // string that QKeySequence can parse.
    fileOpenAction->setShortcut(QKeySequence(tr("Ctrl+O")));
    fileSaveCoreAction->setText(tr("Export Core..."));
    fileSaveCoreAction->setShortcut(QKeySequence(tr("Ctrl+S")));
    fileSaveAsAction->setText(tr("Save &As..."));
    fileSaveAsAction->setIconText(tr("Save As"));
    filePrintAction->setText(tr("&Print..."));
    filePrintAction->setIconText(tr("Print"));
    // Ctrl+P belongs to filePrintAction, while the File menu shows printAction, which has no key.
    // If both had it, Qt would treat the shortcut as ambiguous and trigger neither.
    filePrintAction->setShortcut(QKeySequence(tr("Ctrl+P")));
    fileExitAction->setText(tr("E&xit"));
    fileExitAction->setShortcut(QKeySequence(tr("Ctrl+Q")));
    editUndoAction->setText(tr("&Undo"));
    editUndoAction->setIconText(tr("Undo"));
    editUndoAction->setShortcut(QKeySequence(tr("Ctrl+Z")));
    editRedoAction->setText(tr("&Redo"));
    editRedoAction->setIconText(tr("Redo"));
    editRedoAction->setShortcut(QKeySequence(tr("Ctrl+Y")));
    editCutAction->setText(tr("Cu&t"));
    editCutAction->setIconText(tr("Cut"));
    editCutAction->setShortcut(QKeySequence(tr("Ctrl+X")));
    editCopyAction->setText(tr("&Copy"));
    editCopyAction->setIconText(tr("Copy"));
    editCopyAction->setShortcut(QKeySequence(tr("Ctrl+C")));
    editPasteAction->setText(tr("&Paste"));
    editPasteAction->setIconText(tr("Paste"));
    editPasteAction->setShortcut(QKeySequence(tr("Ctrl+V")));
    editFindAction->setText(tr("&Find..."));
    editFindAction->setIconText(tr("Find"));
    editFindAction->setShortcut(QKeySequence(tr("Ctrl+F")));
    helpContentsAction->setText(tr("&Contents..."));
    helpIndexAction->setText(tr("&Index..."));
    helpIndexAction->setIconText(tr("Index"));
    helpAboutAction->setText(tr("&About"));
    fileAction->setText(tr(""));
    stackOpenAction->setText(tr("Stack..."));
    windowStack_ManagerAction->setText(tr("Stack Manager"));
    windowPalette_EditorAction->setText(tr("Palette Editor"));
    windowRendering_OptionsAction->setText(tr("Renderer"));
    windowSnapshotAction->setText(tr("Snapshot"));
    windowMovie_MakerAction->setText(tr("Movie Maker"));
    windowViewAction->setText(tr("View"));
    windowCut_PlanesAction->setText(tr("Cut Planes"));
    helpVideo_Card_CapabilitiesAction->setText(tr("Video Card Capabilities"));
    paletteOpenAction->setText(tr("Palette..."));
    closeAction->setText(tr("Close"));
    editPreferencesAction->setText(tr("Preferences..."));
    paletteNewAction->setText(tr("New Palette"));
    importStackAction->setText(tr("Raw Stack..."));
    sessionOpenAction->setText(tr("Session..."));
    sessionSaveAction->setText(tr("Save Session..."));
    windowZScaleAction->setText(tr("Z Intensity Correction"));
    sequenceTiffAction->setText(tr("Sequence Tiff..."));
    paletteSaveAction->setText(tr("Save Palette..."));
    fileSaveZAction->setText(tr("Export Z corrected..."));
    loadAction->setText(tr("Load"));
    closeAllAction->setText(tr("All"));
    closePaletteAction->setText(tr("Palette"));
    closeStackAction->setText(tr("Stack"));
    saveAction->setText(tr("Save"));
    exportAction->setText(tr("Export"));
    windowMergerAction->setText(tr("Merger"));
    flipXAction->setText(tr("X Axis"));
    flipYAction->setText(tr("Y Axis"));
    flipZAction->setText(tr("Z Axis"));
    fileSaveAllAction->setText(tr("All Changes"));
    Action->setText(tr("Filter"));
    filterMeanAction->setText(tr("Mean"));
    filterMedianAction->setText(tr("Median"));
    windowMaskEditorAction->setText(tr("Mask of Zero"));
    segmentationOpenAction->setText(tr("Segmentation..."));
    zcurveOpenAction->setText(tr("Z Correction Curve..."));
    // The label differs from the field here, as it does for the renderer and the mask editor.
    // checkWindowAction goes by the object name, here windowCorrectionMatrixAction, and not by the
    // label.
    windowCorrectionMatrixAction->setText(tr("Channel Unmixing"));
    windowAdvancedMovieMakerAction->setText(tr("Advanced Movie Maker"));
    Action_2->setText(tr("Unnamed"));
    filterMinAction->setText(tr("Min"));
    filterMaxAction->setText(tr("Max"));
    windowShaderTricksAction->setText(tr("Shader Tricks"));
    invertAction->setText(tr("Invert Intensities"));
    printAction->setText(tr("Print..."));
    windowStatisticsAction->setText(tr("Statistics"));
    backgroundAction->setText(tr("Background Subtract"));
    filterCustomAction->setText(tr("Custom..."));
    windowLightingAction->setText(tr("Lighting"));
    checkForUpdatesAction->setText(tr("Check for Updates..."));
    editCopyAction->setWhatsThis(tr("Copy the current window contents to the clipboard."));
    loadMenu->setTitle(tr("Load"));
    saveMenu->setTitle(tr("Save"));
    closeMenu->setTitle(tr("Close"));
    exportMenu->setTitle(tr("Export"));
    filterMenu->setTitle(tr("Filter"));
    flipMenu->setTitle(tr("Flip"));
    fileMenu->setTitle(tr("&File"));
    editMenu->setTitle(tr("&Edit"));
    windowMenu->setTitle(tr("&Window"));
    helpMenu->setTitle(tr("&Help"));
}

// Second half of the constructor: adds the status bar labels and the recent-file menus, then
// connects the commands the application carries out.
void MainForm::init()
{
    // May be null, so later uses of app have to test it. The labels and the recent menus are made
    // in either case.
    app = application();
    // Makes a label and appends it to the right-hand side of the status bar, so the calls below
    // give the order from left to right. Permanent widgets are not covered by temporary messages.
    // Adding the label hands it to the status bar as its parent.
    auto addLabel = [this](const char* name, const char* text) {
        QLabel* label = new QLabel(this);
        label->setObjectName(QString::fromLatin1(name));
        label->setText(QString::fromLatin1(text));
        statusBar()->addPermanentWidget(label, 0);
        return label;
    };
    blendingLabel = addLabel("alpha", "alpha");
    zCorrectionLabel = addLabel("Zcorr", "Z corr");
    // Starts greyed, which shows the correction as off.
    zCorrectionLabel->setEnabled(false);
    textureLabel = addLabel("tex", "none");
    // The minimum width keeps the neighbouring labels from moving when a short text replaces a
    // longer one.
    textureLabel->setMinimumWidth(35);
    memoryLabel = addLabel("memory", "Memory: 0000MB");
    memoryLabel->setMinimumWidth(90);
    updateMemoryStatus();
    // The window filters its own events, so eventFilter sees each of them before the window's
    // normal handling.
    installEventFilter(this);

    recentStacksMenu = new QMenu();
    recentPalettesMenu = new QMenu();
    recentStacksMenu->setTitle(QStringLiteral("Recent Stacks"));
    recentPalettesMenu->setTitle(QStringLiteral("Recent Palettes"));
    // Position 7 is the second of the two adjacent separators, and the menu is placed before it.
    // That moves the separator to 8, so the next line inserts Recent Palettes there, directly
    // below Recent Stacks. The result is Print, separator, the two recent menus, separator, Exit.
    fileMenu->insertMenu(fileMenu->actions().at(7), recentStacksMenu);
    fileMenu->insertMenu(fileMenu->actions().at(8), recentPalettesMenu);

    // Without an application the commands below stay visible but unconnected, so choosing them
    // does nothing.
    if (app == nullptr)
        return;
    connect(stackOpenAction, &QAction::triggered, app, &GelkApplication::loadStack);
    // loadZCorrectionCurve is a signal of this window, as closePalette is further down. The click
    // is passed on to whatever is connected to that signal.
    connect(zcurveOpenAction, &QAction::triggered, this, &MainForm::loadZCorrectionCurve);
    // The lambda drops the checked flag that triggered carries. With app as the context object,
    // the connection ends when the application object is destroyed.
    connect(importStackAction, &QAction::triggered, app, [this] { app->createImportStackForm(); });
    connect(sessionSaveAction, &QAction::triggered, app, &GelkApplication::saveSession);
    connect(closeAllAction, &QAction::triggered, app, &GelkApplication::closeAll);
    connect(closePaletteAction, &QAction::triggered, this, &MainForm::closePalette);
    connect(closeStackAction, &QAction::triggered, app, [this] { app->closeStack(); });
    // The position of the chosen item is the number passed on, so the third item gives 2. The same
    // holds for Recent Stacks, whose items must stay in step with the recentStacks vector; a
    // separator or extra item in that menu would shift the numbers.
    connect(recentPalettesMenu, &QMenu::triggered, this,
            [this](QAction* a) { recentPalette(recentPalettesMenu->actions().indexOf(a)); });
    connect(recentStacksMenu, &QMenu::triggered, this,
            [this](QAction* a) { recentStack(recentStacksMenu->actions().indexOf(a)); });
    connect(editPreferencesAction, &QAction::triggered, app, [this] { app->createPreferencesForm(); });
    // toggled fires on checking and on unchecking, and also when checkWindowAction changes the
    // mark from code. The slots of this group are therefore called for both directions, not just
    // to open a window.
    connect(windowAdvancedMovieMakerAction, &QAction::toggled, app, &GelkApplication::createMovieMaker2Form);
    connect(windowCorrectionMatrixAction, &QAction::toggled, app, &GelkApplication::createCorrectionMatrixForm);
    connect(windowCut_PlanesAction, &QAction::toggled, app, &GelkApplication::createCutPlanesForm);
    connect(windowLightingAction, &QAction::toggled, app, &GelkApplication::createLightingForm);
    connect(windowMaskEditorAction, &QAction::toggled, app, &GelkApplication::createMaskEditorForm);
    connect(windowMergerAction, &QAction::toggled, app, &GelkApplication::createMergeForm);
    connect(windowMovie_MakerAction, &QAction::toggled, app, &GelkApplication::createMovieMakerForm);
    connect(windowPalette_EditorAction, &QAction::toggled, app, &GelkApplication::createPaletteForm);
    connect(windowRendering_OptionsAction, &QAction::toggled, app, &GelkApplication::createRendererForm);
    connect(windowShaderTricksAction, &QAction::toggled, app, &GelkApplication::createShaderTricksForm);
    connect(windowSnapshotAction, &QAction::toggled, app, &GelkApplication::createSnapShotForm);
    connect(windowStack_ManagerAction, &QAction::toggled, app, &GelkApplication::createManagerForm);
    connect(windowStatisticsAction, &QAction::toggled, app, &GelkApplication::createSadisticsForm);
    connect(windowViewAction, &QAction::toggled, app, &GelkApplication::createViewForm);
    connect(windowZScaleAction, &QAction::toggled, app, &GelkApplication::createZScaleForm);
    connect(helpContentsAction, &QAction::triggered, app, [this] { app->help(); });
    connect(helpVideo_Card_CapabilitiesAction, &QAction::triggered, app, [this] { app->createAnalyzeThisForm(); });
    connect(helpAboutAction, &QAction::triggered, app, [this] { app->createAboutForm(); });
}

// Works on the application's main window rather than on an instance, which is why it is static and
// asks for the application anew. With no application, no main window or an unknown name it does
// nothing. setChecked emits toggled only if the mark really changes, so a dialog reporting a state
// the menu already shows does not set off its slot again.
void MainForm::checkWindowAction(const char* objectName, bool on)
{
    GelkApplication* a = application();
    if (a == nullptr || a->mainForm == nullptr)
        return;
    if (QAction* action = a->mainForm->findChild<QAction*>(QString::fromLatin1(objectName)))
        action->setChecked(on);
}

// Runs on every show event, including the one after the window is restored. It completes the
// palette wiring once, then sizes the window and starts the rendering.
void MainForm::showEvent(QShowEvent* e)
{
    // The flag is set only when an editor was found, so a show without one leaves the wiring to a
    // later show. Without the flag each show would connect again, and one click would then load or
    // save a palette several times.
    if (!m_shownOnce && app && app->paletteForm) {
        m_shownOnce = true;
        PaletteForm* editor = app->paletteForm;
        connect(editor, &PaletteForm::paletteLoaded, this, &MainForm::paletteLoaded);
        connect(paletteNewAction, &QAction::triggered, editor, &PaletteForm::newPalette);
        connect(paletteOpenAction, &QAction::triggered, editor, [editor] { editor->loadPalette(); });
        // loadPalette and savePalette are overloaded, so qOverload names the version whose
        // parameters match the signal.
        connect(this, &MainForm::loadRecentPalette, editor, qOverload<QStringList>(&PaletteForm::loadPalette));
        connect(this, qOverload<Palette*>(&MainForm::savePalette), editor, qOverload<Palette*>(&PaletteForm::savePalette));
        // This handler only ever sets the flag. Code that wants to learn whether one particular
        // save failed has to clear it before asking for the save.
        connect(editor, &PaletteForm::paletteSaveFailed, this, [this] { m_paletteSaveFailed = true; });
    }
    // Z intensity correction is not offered while the view renders with paletted textures. This
    // only switches the action off; nothing here switches it back on in another mode.
    if (app && app->currentView && app->renderMode() == RenderPalettedTextures)
        windowZScaleAction->setEnabled(false);
    QMainWindow::showEvent(e);
    // Fits the window to its size hint on each show, so a size set before, such as the one from
    // the constructor, does not last.
    adjustSize();
    if (app)
        viewcalls::startRendering(app->currentView);
}

