// The dialog creators of the application: each makes its dialog once, wires
// it to the application, the main window, the current view and the other
// dialogs, and then places and shows it or hides it. GUI thread.
#include "app/dialogplacement.h"
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "ui/main/aboutform.h"
#include "ui/main/analyzethisform.h"
#include "ui/main/importstackform.h"
#include "ui/main/mainform.h"
#include "ui/main/managerform.h"
#include "ui/main/mergeform.h"
#include "ui/main/preferencesform.h"
#include "ui/main/sequencetiffform.h"
#include "ui/main/stackopenform.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/moviemakerform.h"
#include "ui/movie/snapshotform.h"
#include "ui/palette/paletteform.h"
#include "ui/view/correctionmatrixform.h"
#include "ui/view/cutplanesform.h"
#include "ui/view/lightingform.h"
#include "ui/view/maskeditorform.h"
#include "ui/view/rendererform.h"
#include "ui/view/sadisticsform.h"
#include "ui/view/shadereditorform.h"
#include "ui/view/shadertricksform.h"
#include "ui/view/viewform.h"
#include "ui/view/zscaleform.h"

#include <QDoubleSpinBox>
#include <QMenuBar>
#include <new>

namespace {

// Makes the dialog when it does not exist (make, then wire), then shows and
// places it or hides it. An allocation failure anywhere leaves the pointer
// empty and writes the warning; the next call tries again. A dialog too
// large for its side with `keepMainClear` takes another side, or at least
// leaves the main window's menus uncovered.
template <class Form, class Make, class Wire>
void runCreator(Form*& form, bool show, int side, const char* warning, Make make, Wire wire, bool keepMainClear = false)
{
    // Captures `form` by reference, so when it runs it reads the pointer as set further down, not
    // the null it may hold here.
    auto place = [&] {
        // A negative side means the creator leaves the position alone: a dialog made with -1 is
        // shown wherever it already stands or the window system puts it.
        if (side < 0)
            return;
        if (keepMainClear)
            application()->placeDialogUncovered(form, side);
        else
            application()->placeDialog(form, side);
    };
    try {
        // The dialog is made and wired only while the member is null. Later calls only show or
        // hide the same object, so the connections are made once and a signal never reaches a slot
        // twice through repeated calls.
        if (form == nullptr) {
            Form* made = make();
            // The makers use new (std::nothrow), which gives null when the object itself gets no
            // memory. Throwing here sends that case to the same handler as a bad_alloc raised
            // inside the constructor or the wiring.
            if (made == nullptr)
                throw std::bad_alloc();
            // The member is set before the wiring, since wire() may run other creators and emit
            // signals. Code reached that way which looks at the member finds this dialog and does
            // not start a second one.
            form = made;
            try {
                wire(made);
            } catch (...) {
                // The member is cleared first, so nothing that runs during the delete finds a
                // half-destroyed dialog through it. Deleting the dialog also drops the connections
                // made so far. Dialogs that the wiring had already finished making stay.
                form = nullptr;
                delete made;
                // A bad_alloc goes on to the handler below and ends as a warning; any other
                // exception leaves the creator and reaches its caller.
                throw;
            }
        }
        // Placed before show(), the window opens at its position instead of jumping there. With
        // `show` false a dialog is made and wired but stays hidden, which is how creators prepare
        // the dialogs they connect to.
        if (show) {
            place();
            form->show();
            // Shown, its layout may have settled on another size still.
            place();
        } else {
            form->hide();
        }
    } catch (const std::bad_alloc&) {
        qWarning("%s", warning);
    }
}

// For dialogs that connect to nothing when they are made: the wiring is empty, and the form must
// have a constructor taking parent, name, bool and window flags. A dialog that needs a connection,
// or another dialog to exist first, goes through runCreator instead.
template <class Form>
void runPlainCreator(Form*& form, bool show, int side, const char* warning, QWidget* parent, const char* name)
{
    runCreator(
        form, show, side, warning, [&] { return new (std::nothrow) Form(parent, name, false, Qt::WindowFlags()); },
        [](Form*) {});
}

} // namespace

void GelkApplication::placeDialog(QWidget* dialog, int side)
{
    // Without a main window there is nothing to stand beside, so the dialog keeps its position;
    // runCreator still shows it.
    if (dialog == nullptr || mainForm == nullptr)
        return;
    QWidget* main = mainForm;
    // Works from the laid-out size, not the current one, because runCreator calls this before the
    // dialog has been shown. Both rectangles of the main window are passed: frameGeometry()
    // includes the title bar and borders, geometry() does not.
    dialog->move(DialogPlacement::besideWithRoom(main->frameGeometry(), main->geometry(),
                                                 DialogPlacement::laidOutSize(dialog), DialogPlacement::desktopSize(),
                                                 side)
                     .at);
}

void GelkApplication::placeDialogUncovered(QWidget* dialog, int side)
{
    if (dialog == nullptr || mainForm == nullptr)
        return;
    QWidget* main = mainForm;
    // The main window's title and menu bar.
    QRect menus = main->frameGeometry();
    // Keeps the frame's top, left and right and moves only the bottom edge. With the frame's top
    // at 0, the client area starting at y 30 and a menu bar 25 high, the bottom becomes 55, so the
    // strip covers the title bar and the menus but not the view below them.
    menus.setBottom(main->geometry().y() + mainForm->menuBar()->height());
    dialog->move(DialogPlacement::besideUncovered(main->frameGeometry(), main->geometry(),
                                                  DialogPlacement::laidOutSize(dialog), DialogPlacement::desktopSize(),
                                                  side, menus));
}

// Unlike the two functions above it needs no main window: the caller gives the wanted corner, and
// the dialog's size and the desktop's decide how far it is pulled back.
void GelkApplication::moveDialogClamped(QWidget* dialog, int x, int y)
{
    if (dialog == nullptr)
        return;
    dialog->move(DialogPlacement::clamped(QPoint(x, y), DialogPlacement::laidOutSize(dialog),
                                          DialogPlacement::desktopSize()));
}

void GelkApplication::hideForms()
{
    // A plain list of the pointers as they are now; a dialog not made yet is null and is skipped,
    // so hiding never makes one. Only dialogs named here are hidden, so a new one that should go
    // with them has to be added.
    const QList<QWidget*> forms = {
        aboutForm,        analyzeThisForm,   cutPlanesForm,   importStackForm, managerForm,
        movieMakerForm,   movieMaker2Form,   paletteForm,     preferencesForm, rendererForm,
        sequenceTiffForm, snapShotForm,      stackForm,       viewForm,        zScaleForm};
    for (QWidget* form : forms)
        if (form)
            form->hide();
}

void GelkApplication::createAboutForm(bool show)
{
    runPlainCreator(aboutForm, show, -1, "Could not allocate memory for About form", mainForm, "About");
}

void GelkApplication::createAnalyzeThisForm(bool show)
{
    runPlainCreator(analyzeThisForm, show, -1, "Could not allocate memory for AnalyzeThis form", mainForm, "Analyze");
}

void GelkApplication::createCorrectionMatrixForm(bool show)
{
    runPlainCreator(correctionMatrixForm, show, -1, "Could not allocate memory for CorrectionMatrix form", mainForm, "Matrix");
}

void GelkApplication::createCutPlanesForm(bool show)
{
    runCreator(
        cutPlanesForm, show, 0, "Could not allocate memory for Cut Planes form",
        [this] { return new (std::nothrow) CutPlanesForm(mainForm, "Cut", false, Qt::WindowFlags()); },
        [this](CutPlanesForm* f) {
            // The null test does more than save work: createManagerForm(false) on an existing
            // dialog would hide it, even if the user had it open. The same guard stands before
            // each creator called from a wiring below.
            if (managerForm == nullptr)
                createManagerForm(false);
            connect(this, &GelkApplication::currentArrayChanged, f, &CutPlanesForm::checkForStack);
            // Needed beside currentArrayChanged for the case explained in createMovieMaker2Form,
            // where closing stacks does not announce a new current one.
            connect(this, &GelkApplication::stackClosed, f, &CutPlanesForm::checkForStack);
        });
}

// Does not use runCreator, because showing this dialog depends on the user first choosing a file.
// It is neither wired nor placed here.
void GelkApplication::createImportStackForm(bool show)
{
    try {
        if (importStackForm == nullptr) {
            importStackForm = new (std::nothrow) ImportStackForm(mainForm, "Import", false, Qt::WindowFlags());
            if (importStackForm == nullptr)
                throw std::bad_alloc();
        }
    } catch (const std::bad_alloc&) {
        // The pointer is still null at this point, so returning keeps the code below from using
        // it, and the next call tries again.
        qWarning("Could not allocate memory for Import Stack form");
        return;
    }
    if (!show) {
        importStackForm->hide();
        return;
    }
    const QString name = Prompter::openFileName(mainForm, QStringLiteral("Choose a file to open"), stackPath,
                                                QStringLiteral("Raw (*.*)"));
    // A cancelled choice changes nothing: a hidden dialog stays hidden, and one already open keeps
    // its earlier file name.
    if (name.isEmpty())
        return;
    importStackForm->setFileName(name);
    importStackForm->show();
}

void GelkApplication::createLightingForm(bool show)
{
    runPlainCreator(lightingForm, show, -1, "Could not allocate memory for Lighting form", mainForm, "Lighting");
}

void GelkApplication::createManagerForm(bool show)
{
    runCreator(
        managerForm, show, 2, "Could not allocate memory for ManagerForm form",
        [this] { return new (std::nothrow) ManagerForm(mainForm, "Manager", false, Qt::WindowFlags()); },
        [this](ManagerForm* f) {
            // Both dialogs are made before anything is connected, since a connection needs its
            // other end. Their creators handle a failed allocation themselves and leave the
            // pointer null, which is why the pointers are tested again below before use.
            if (paletteForm == nullptr)
                createPaletteForm(false);
            if (viewForm == nullptr)
                createViewForm(false);
            // The view is known here only as a QWidget, so its signals are named by text and
            // matched at run time: a misspelt name still compiles and only gives a warning. The
            // wiring runs once, so it connects the view that is current when the dialog is first
            // made, and none if there is no view yet.
            if (QWidget* view = viewcalls::widget(currentView))
                connect(view, SIGNAL(timePointChanged()), f, SLOT(timePointChanged()));
            // Qt calls directly connected slots in the order they were connected. The palette and
            // view dialogs connected to this signal in their own wiring, so on a change of stack
            // they are told before the manager.
            connect(this, &GelkApplication::currentArrayChanged, f, &ManagerForm::currentArrayChanged);
            if (paletteForm) {
                connect(paletteForm, &PaletteForm::paletteAssigned, f, &ManagerForm::paletteAssigned);
                connect(paletteForm, &PaletteForm::paletteListChanged, f, &ManagerForm::paletteListChanged);
            }
            // Connects one signal to another: a scale set in the manager goes out again as the
            // application's scaleChanged, which createViewForm connects to the View dialog. The
            // two dialogs need no direct link for it.
            connect(f, &ManagerForm::scaleChanged, this, &GelkApplication::scaleChanged);
            if (viewForm)
                connect(f, &ManagerForm::preserveScaleRatioChanged, viewForm, &ViewForm::changePreserveAspectRatio);
        });
}

void GelkApplication::createMaskEditorForm(bool show)
{
    runPlainCreator(maskEditorForm, show, 1, "Could not allocate memory for Mask Editor form", mainForm, "MaskEdit");
}

void GelkApplication::createMergeForm(bool show)
{
    runPlainCreator(mergeForm, show, 1, "Could not allocate memory for Merge form", mainForm, "Merge");
}

void GelkApplication::createMovieMakerForm(bool show)
{
    runCreator(
        movieMakerForm, show, 0, "Could not allocate memory for Movie Maker form",
        [this] { return new (std::nothrow) MovieMakerForm(mainForm, "Movie", false, Qt::WindowFlags()); },
        [this](MovieMakerForm* f) {
            // Making the manager also makes this dialog when it is missing. The separate test
            // covers a manager that already exists while an earlier attempt at the View dialog
            // failed.
            if (viewForm == nullptr)
                createViewForm(false);
            if (managerForm == nullptr)
                createManagerForm(false);
            connect(this, &GelkApplication::currentArrayChanged, f, &MovieMakerForm::arrayChanged);
            // One rotate signal has two receivers: the view, which applies it, and further down
            // the View dialog, which is told the same three numbers. The translate signal is split
            // in the same way.
            if (QWidget* view = viewcalls::widget(currentView))
                connect(f, SIGNAL(rotate(double, double, double)), view,
                        SLOT(changeVoxelRotation(double, double, double)));
            if (QWidget* view = viewcalls::widget(currentView))
                connect(f, SIGNAL(translate(double, double, double)), view,
                        SLOT(changeVoxelTranslation(double, double, double)));
            if (viewForm) {
                connect(f, &MovieMakerForm::rotate, viewForm, &ViewForm::rotationChanged);
                connect(f, &MovieMakerForm::translate, viewForm, &ViewForm::translationChanged);
            }
            connect(this, &GelkApplication::frameRecorded, f, &MovieMakerForm::keyFrameRecorded);
            // The frame is passed by non-const reference, so the slot works on the sender's own
            // KeyFrame. That needs a direct call, hence both objects must live in the GUI thread;
            // a queued connection could not carry the reference.
            if (QWidget* view = viewcalls::widget(currentView))
                connect(f, SIGNAL(loadFrame(KeyFrame&)), view, SLOT(loadFrame(KeyFrame&)));
            if (managerForm) {
                connect(f, &MovieMakerForm::timePointChanged, managerForm, &ManagerForm::timePointChanged);
                connect(f, &MovieMakerForm::prepMovie, managerForm, &ManagerForm::prepMovie);
                connect(f, &MovieMakerForm::returnMovie, managerForm, &ManagerForm::returnMovie);
            }
        });
}

void GelkApplication::createMovieMaker2Form(bool show)
{
    runCreator(
        movieMaker2Form, show, 0, "Could not allocate memory for Advanced Movie Maker form",
        [this] { return new (std::nothrow) MovieMaker2Form(mainForm, "Movie2", false, Qt::WindowFlags()); },
        [this](MovieMaker2Form* f) {
            // Making the manager also makes the palette dialog, so paletteForm is only tested
            // below, not created. It can still be null if its allocation failed.
            if (managerForm == nullptr)
                createManagerForm(false);
            connect(this, &GelkApplication::currentArrayChanged, f, &MovieMaker2Form::arrayChanged);
            // Closing every stack leaves none current without changing the current one.
            connect(this, &GelkApplication::stackClosed, f, &MovieMaker2Form::arrayChanged);
            if (QWidget* view = viewcalls::widget(currentView))
                connect(f, SIGNAL(loadFrame(KeyFrame&)), view, SLOT(loadFrame(KeyFrame&)));
            if (paletteForm)
                connect(paletteForm, &PaletteForm::paletteListChanged, f, &MovieMaker2Form::paletteListChanged);
            connect(this, &GelkApplication::frameRecorded, f, &MovieMaker2Form::keyFrameRecorded);
            // Palette changes reach this dialog by three signals, two from the manager and one
            // from the palette dialog, all ending in the same slot. In the other direction
            // prepMovie and returnMovie go to the manager, as they do from the other movie dialog.
            if (managerForm) {
                connect(managerForm, &ManagerForm::paletteAssignment, f, &MovieMaker2Form::paletteAssigned);
                connect(managerForm, &ManagerForm::paletteStateChanged, f, &MovieMaker2Form::paletteAssigned);
                connect(f, &MovieMaker2Form::prepMovie, managerForm, &ManagerForm::prepMovie);
                connect(f, &MovieMaker2Form::returnMovie, managerForm, &ManagerForm::returnMovie);
            }
            if (paletteForm)
                connect(paletteForm, &PaletteForm::paletteAssigned, f, &MovieMaker2Form::paletteAssigned);
        },
        true);
}

// This dialog has no parent, unlike the others here, so it is an independent window that Qt does
// not delete together with the main window. Its constructor takes no bool, which also keeps it out
// of runPlainCreator. Its wiring starts no other creator.
void GelkApplication::createPaletteForm(bool show)
{
    runCreator(
        paletteForm, show, 1, "Could not allocate memory for Palette form",
        [] { return new (std::nothrow) PaletteForm(nullptr, "Palette Editor", Qt::WindowFlags()); },
        [this](PaletteForm* f) {
            connect(this, &GelkApplication::currentArrayChanged, f, &PaletteForm::changeSelectedArray);
            if (mainForm)
                connect(mainForm, &MainForm::closePalette, f, &PaletteForm::closePalette);
        });
}

void GelkApplication::createPreferencesForm(bool show)
{
    runPlainCreator(preferencesForm, show, -1, "Could not allocate memory for Preferences form", mainForm, "Preferences");
}

void GelkApplication::createRendererForm(bool show)
{
    runCreator(
        rendererForm, show, 3, "Could not allocate memory for Renderer form",
        [this] { return new (std::nothrow) RendererForm(mainForm, "Render Options", false, Qt::WindowFlags()); },
        [this](RendererForm* f) {
            // The argument type has to be written as the signal and the slot declare it, since
            // they are looked up by this text when the program runs.
            if (QWidget* view = viewcalls::widget(currentView))
                connect(view, SIGNAL(modeChanged(GLint)), f, SLOT(changeMode(GLint)));
        });
}

void GelkApplication::createSadisticsForm(bool show)
{
    runCreator(
        sadisticsForm, show, 1, "Could not allocate memory for Statistics form",
        [this] { return new (std::nothrow) SadisticsForm(mainForm, "Statistics", false, Qt::WindowFlags()); },
        [this](SadisticsForm* f) {
            // Making the cut planes dialog brings the manager with it; the test after it covers a
            // cut planes dialog that was made while the manager could not be.
            if (cutPlanesForm == nullptr)
                createCutPlanesForm(false);
            if (managerForm == nullptr)
                createManagerForm(false);
            connect(this, &GelkApplication::currentArrayChanged, f, &SadisticsForm::changedArray);
            connect(this, &GelkApplication::stackClosed, f, &SadisticsForm::changedArray);
            if (cutPlanesForm) {
                // The order of these two connections matters: both slots answer the same signal
                // and run in the order connected, so the dimensions are updated before the
                // statistics are computed from the new area. Swapped, the computation would run
                // first.
                connect(cutPlanesForm, &CutPlanesForm::renderAreaChanged, f, &SadisticsForm::updateDimensions);
                connect(cutPlanesForm, &CutPlanesForm::renderAreaChanged, f, &SadisticsForm::computeStatistics);
            }
            // timepointChanged, with a small p, is the signal the manager sends; timePointChanged,
            // connected elsewhere in these creators, is the slot by which others tell the manager.
            if (managerForm)
                connect(managerForm, &ManagerForm::timepointChanged, f, &SadisticsForm::computeStatistics);
        });
}

void GelkApplication::createSequenceTiffForm(bool show)
{
    runCreator(
        sequenceTiffForm, show, -1, "Could not allocate memory for SequenceTiff form",
        [this] { return new (std::nothrow) SequenceTiffForm(mainForm, "Sequence Tiff", false, Qt::WindowFlags()); },
        [this](SequenceTiffForm* f) {
            // The longest chain of creators starts here. With no dialog made yet, the advanced
            // movie maker makes the manager, which makes the palette and View dialogs; the movie
            // maker and the stack dialog then find those in place. One call can thus make seven
            // dialogs, six of them hidden whatever `show` says.
            if (movieMaker2Form == nullptr)
                createMovieMaker2Form(false);
            if (movieMakerForm == nullptr)
                createMovieMakerForm(false);
            if (stackForm == nullptr)
                createStackForm(false);
            if (mainForm)
                connect(mainForm, &MainForm::loadTiffs, f, &SequenceTiffForm::setFilename);
            // File names arrive from the main window and both movie dialogs through the one slot
            // setFilename. The answer leaves by a different signal for each receiver, so a movie
            // dialog hears only the one meant for it.
            if (movieMaker2Form) {
                connect(movieMaker2Form, &MovieMaker2Form::loadTiffs, f, &SequenceTiffForm::setFilename);
                connect(f, &SequenceTiffForm::advancedTiffs, movieMaker2Form, &MovieMaker2Form::sequenceTiffs);
            }
            if (movieMakerForm) {
                connect(movieMakerForm, &MovieMakerForm::loadTiffs, f, &SequenceTiffForm::setFilename);
                connect(f, &SequenceTiffForm::movieTiffs, movieMakerForm, &MovieMakerForm::sequenceTiffs);
            }
            if (stackForm)
                connect(f, &SequenceTiffForm::setupTiff, stackForm, &StackOpenForm::setupTiff);
        });
}

void GelkApplication::createShaderEditorForm(bool show)
{
    runPlainCreator(shaderEditorForm, show, 3, "Could not allocate memory for ShaderEditor form", mainForm, "Shader Editor");
}

void GelkApplication::createShaderTricksForm(bool show)
{
    runCreator(
        shaderTricksForm, show, 1, "Could not allocate memory for Shader Tricks form",
        [this] { return new (std::nothrow) ShaderTricksForm(mainForm, "Shader Tricks", false, Qt::WindowFlags()); },
        [this](ShaderTricksForm* f) {
            connect(this, &GelkApplication::currentArrayChanged, f, &ShaderTricksForm::changeArray);
        });
}

void GelkApplication::createSnapShotForm(bool show)
{
    runCreator(
        snapShotForm, show, 0, "Could not allocate memory for SnapShot form",
        [this] { return new (std::nothrow) SnapShotForm(mainForm, "SnapShot", false, Qt::WindowFlags()); },
        [this](SnapShotForm* f) {
            // Traffic runs both ways: the view reports its window size to the dialog, and the
            // dialog's rotate signal turns the view through the same slot the movie maker uses.
            if (QWidget* view = viewcalls::widget(currentView)) {
                connect(view, SIGNAL(windowDimensionsChanged(int, int)), f, SLOT(WindowDimensionsChanged(int, int)));
                connect(f, SIGNAL(rotate(double, double, double)), view,
                        SLOT(changeVoxelRotation(double, double, double)));
            }
        });
}

void GelkApplication::createStackForm(bool show)
{
    runCreator(
        stackForm, show, -1, "Could not allocate memory for Stack Open form",
        [this] { return new (std::nothrow) StackOpenForm(mainForm, "StackOpen", false, Qt::WindowFlags()); },
        [this](StackOpenForm* f) {
            // Nothing here connects to the View dialog; it is only made sure to exist once the
            // stack dialog does.
            if (viewForm == nullptr)
                createViewForm(false);
            if (mainForm)
                connect(mainForm, &MainForm::loadRecentStack, f, &StackOpenForm::buildFileList_knownList);
        });
}

void GelkApplication::createViewForm(bool show)
{
    runCreator(
        viewForm, show, 0, "Could not allocate memory for View form",
        [this] { return new (std::nothrow) ViewForm(mainForm, "View", false, Qt::WindowFlags()); },
        [this](ViewForm* f) {
            // The links come in pairs. The dialog's change signals drive the view, and the view's
            // Changed signals report back the scale, translation and rotation, so the dialog also
            // follows changes that began elsewhere.
            if (QWidget* view = viewcalls::widget(currentView)) {
                connect(f, SIGNAL(changeWindowDimensions(int, int)), view, SLOT(changeWindowDimensions(int, int)));
                connect(view, SIGNAL(windowDimensionsChanged(int, int)), f, SLOT(WindowDimensionsChanged(int, int)));
                connect(f, SIGNAL(toggleWindowAspectRatio(bool)), view, SLOT(toggleWindowAspectRatio(bool)));
                connect(f, SIGNAL(changeVoxelScale(double, double, double)), view,
                        SLOT(changeVoxelScale(double, double, double)));
                // A single axis can be set from its own spin box, beside changeVoxelScale above,
                // which carries all three values at once.
                connect(f->xScale, SIGNAL(valueChanged(double)), view, SLOT(changeXScale(double)));
                connect(f->yScale, SIGNAL(valueChanged(double)), view, SLOT(changeYScale(double)));
                connect(f->zScale, SIGNAL(valueChanged(double)), view, SLOT(changeZScale(double)));
                connect(view, SIGNAL(scaleChanged(double, double, double)), f,
                        SLOT(scaleChanged(double, double, double)));
                connect(f, SIGNAL(changeVoxelTranslation(double, double, double)), view,
                        SLOT(changeVoxelTranslation(double, double, double)));
                connect(view, SIGNAL(translationChanged(double, double, double)), f,
                        SLOT(translationChanged(double, double, double)));
                connect(f, SIGNAL(changeVoxelRotation(double, double, double)), view,
                        SLOT(changeVoxelRotation(double, double, double)));
                connect(view, SIGNAL(rotationChanged(double, double, double)), f,
                        SLOT(rotationChanged(double, double, double)));
                connect(f, SIGNAL(showBoundingBox(bool)), view, SLOT(showBoundingBox(bool)));
                connect(f, SIGNAL(showScaleBar(bool)), view, SLOT(showScaleBar(bool)));
            }
            // The second source of scale values besides the view itself: the application's signal,
            // which the manager's scaleChanged is connected to.
            connect(this, &GelkApplication::scaleChanged, f, &ViewForm::scaleChanged);
            connect(this, &GelkApplication::currentArrayChanged, f, &ViewForm::currentArrayChanged);
            // Has to stay last. Qt does not keep signals for receivers connected later, so
            // whatever is emitted before the connections above exist would not reach the new
            // dialog.
            viewcalls::emitViewState(currentView);
        });
}

void GelkApplication::createZScaleForm(bool show)
{
    runCreator(
        zScaleForm, show, 1, "Could not allocate memory for Z Scale form",
        [this] { return new (std::nothrow) ZScaleForm(mainForm, "ZScale", false, Qt::WindowFlags()); },
        [this](ZScaleForm* f) {
            connect(this, &GelkApplication::currentArrayChanged, f, &ZScaleForm::changeArray);
            connect(this, &GelkApplication::stackClosed, f, &ZScaleForm::changeArray);
            // The correction settings pass both ways: the main window's signals change or load the
            // curve here, and updateZCorrectionStatus reports the outcome back to it. Without a
            // main window the dialog still follows the current stack.
            if (mainForm) {
                connect(mainForm, &MainForm::changeZCorrection, f, &ZScaleForm::changeZCorrection);
                connect(mainForm, &MainForm::loadZCorrectionCurve, f, &ZScaleForm::load);
                connect(f, &ZScaleForm::updateZCorrectionStatus, mainForm, &MainForm::updateZCorrectionStatus);
            }
        });
}
