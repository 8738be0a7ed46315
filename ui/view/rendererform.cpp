/*
 * Edits how the current view blends and which stereo or multi-view mode it draws, and keeps these
 * choices in the session. A user's choice goes from a list or the spin box through a slot into the
 * view, which is then asked to draw. Setting a list from code does not run its slot, so code that
 * does so must update the view itself, as loadSession() does. The view is looked up at each use
 * and may be null; the dialog then still works on its own widgets.
 */
#include "ui/view/rendererform.h"

#include "app/dialogelement.h"
#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "ui/main/mainform.h"
#include "ui/view/renderstateedit.h"

#include <QComboBox>
#include <QDomDocument>
#include <QDomElement>
#include <QGridLayout>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>

namespace {

// Local copies of two OpenGL values. In decimal they are 32774 and 32776, the form in which
// sessions store them.
constexpr GLenum FuncAdd = 0x8006; // GL_FUNC_ADD
constexpr GLenum Max = 0x8008;     // GL_MAX

// Selects the entry with the text; an unknown text leaves the list.
void selectText(QComboBox* box, const QString& text)
{
    // findText() compares the whole text with case by default and returns -1 when nothing matches.
    // Selecting by code does not emit activated(), so no slot runs from here.
    const int index = box->findText(text);
    if (index >= 0)
        box->setCurrentIndex(index);
}

} // namespace

RendererForm::RendererForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("RendererForm"));
    setModal(modal);
    auto* grid = named(new QGridLayout(this), "RendererFormLayout");
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);
    cboMode = named(new QComboBox(this), "cboMode");
    cboRenderMode = named(new QComboBox(this), "cboRenderMode");
    cboFilterColors = named(new QComboBox(this), "cboFilterColors");
    spnEyeSeparation = new FloatSpinBox(this, "spnEyeSeparation");
    spnEyeSeparation->setDoubleLineStep(0.005);
    spnEyeSeparation->setDoubleRange(0.0, 1.0);
    cboFocalPoint = named(new QComboBox(this), "cboFocalPoint");
    textLabel1 = addLabelled(grid, 0, 0, "textLabel1", cboMode);
    textLabel1_2 = addLabelled(grid, 1, 0, "textLabel1_2", cboRenderMode);
    txtFilters = addLabelled(grid, 2, 0, "txtFilters", cboFilterColors);
    txtEyeSeparation = addLabelled(grid, 3, 0, "txtEyeSeparation", spnEyeSeparation);
    txtFocalPoint = addLabelled(grid, 4, 0, "txtFocalPoint", cboFocalPoint);
    // Fills the lists, so it has to run before init() and before anything reads a current index.
    languageChange();
    // activated() is emitted for choices made by the user, not for setCurrentIndex(). That is what
    // lets changeMode() and selectText() move a list without writing to the view.
    connect(cboMode, QOverload<int>::of(&QComboBox::activated), this, &RendererForm::modeChanged);
    connect(cboRenderMode, QOverload<int>::of(&QComboBox::activated), this, &RendererForm::renderModeChanged);
    connect(cboFilterColors, QOverload<int>::of(&QComboBox::activated), this, &RendererForm::filterColorsChanged);
    connect(spnEyeSeparation, QOverload<double>::of(&FloatSpinBox::valueChanged), this,
            &RendererForm::eyeSeparationChanged);
    connect(cboFocalPoint, QOverload<int>::of(&QComboBox::activated), this, &RendererForm::focalPointChanged);
    init();
}

// Until m_app is set here, view() returns null. The stereo rows start hidden because the mode list
// starts at its first entry, Normal.
void RendererForm::init()
{
    m_app = application();
    if (GelkWidget* v = view())
        spnEyeSeparation->setDoubleValue(v->camera.get().eyesep);
    showStereoRows(false);
}

void RendererForm::languageChange()
{
    setWindowTitle(tr("Rendering Options"));
    textLabel1->setText(tr("Blending"));
    textLabel1_2->setText(tr("Mode"));
    txtFilters->setText(tr("Filter Colors"));
    txtEyeSeparation->setText(tr("Eye Separation"));
    txtFocalPoint->setText(tr("Focal Point"));
    // Refills a list and keeps its selection by position, which holds as long as the entries keep
    // their order. The index must be read before clear(), which resets it; on the first filling it
    // is -1 and becomes 0.
    auto fill = [](QComboBox* box, const QStringList& items) {
        const int index = box->currentIndex();
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index < 0 ? 0 : index);
    };
    fill(cboMode, {tr("Alpha blend"), tr("Max Intensity")});
    fill(cboRenderMode, {tr("Normal"), tr("Anaglyph Stereo"), tr("Fullscreen Stereo"), tr("Stereo"), tr("4 View")});
    fill(cboFilterColors,
         {tr("Red-Blue"), tr("Red-Cyan"), tr("Red-Green"), tr("Blue-Red"), tr("Cyan-Red"), tr("Green-Red")});
    fill(cboFocalPoint, {tr("In front of screen"), tr("In screen"), tr("Behind screen")});
    cboFilterColors->setCurrentIndex(2);
}

GelkWidget* RendererForm::view() const
{
    return m_app ? m_app->currentView : nullptr;
}

// Asks the application's separate stereo view, not the current one. It must exist and its format
// must really have stereo buffers.
bool RendererForm::haveStereoView() const
{
    return m_app != nullptr && m_app->stereoView != nullptr && m_app->stereoView->format().stereo();
}

// Shows or hides the labels and fields that matter for anaglyph alone, then fits the dialog to the
// rows that remain.
void RendererForm::showStereoRows(bool on)
{
    for (QWidget* w : {static_cast<QWidget*>(txtFilters), static_cast<QWidget*>(cboFilterColors),
                       static_cast<QWidget*>(txtEyeSeparation), static_cast<QWidget*>(spnEyeSeparation),
                       static_cast<QWidget*>(txtFocalPoint), static_cast<QWidget*>(cboFocalPoint)})
        w->setVisible(on);
    adjustSize();
}

// Maps the entries 0, 1 and 2 to the focal lengths 1, 2 and 3. Another index gives 0, which
// focalPointChanged() takes as "leave the camera alone".
double RendererForm::focalLengthOf(int index)
{
    return index >= 0 && index <= 2 ? 1.0 + index : 0.0;
}

void RendererForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowRendering_OptionsAction", true);
    // The view is the authority for blending, so the list is matched to it at each showing.
    // changeMode() moves only the list, hence nothing is written back.
    if (GelkWidget* v = view())
        changeMode(GLint(v->blendEquation.load()));
    QDialog::showEvent(e);
}

void RendererForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowRendering_OptionsAction", false);
    QDialog::hideEvent(e);
}

// Turns a blend equation into a list entry, the reverse of modeChanged(). An equation outside the
// two offered leaves the selection as it was and logs a warning.
void RendererForm::changeMode(GLint equation)
{
    if (GLenum(equation) == FuncAdd)
        cboMode->setCurrentIndex(0);
    else if (GLenum(equation) == Max)
        cboMode->setCurrentIndex(1);
    else
        qWarning("In unknown mode.  HELP!");
}

void RendererForm::modeChanged(int index)
{
    GelkWidget* v = view();
    if (v == nullptr)
        return;
    if (index == 0)
        v->setBlendEquation(FuncAdd);
    else if (index == 1)
        v->setBlendEquation(Max);
}

// Applies a mode by its list index. The stereo rows follow the choice first, even when there is no
// view or the view already has that mode, so loadSession() can rely on them being right.
void RendererForm::renderModeChanged(int mode)
{
    showStereoRows(mode == 1);
    GelkWidget* v = view();
    if (v == nullptr || v->viewMode == mode)
        return;
    // Modes 2 and 3 need stereo buffers; anaglyph (1) does not, as the test leaves it out.
    if ((mode == 2 || mode == 3) && !haveStereoView()) {
        // The view cannot show it: it keeps its mode and the list says so.
        cboRenderMode->setCurrentIndex(qBound(0, int(v->viewMode), cboRenderMode->count() - 1));
        // The first call above went by the refused mode and must be undone. Going from anaglyph
        // (1) to Stereo (3), for example, hid the rows; the list is now back at 1, so they are
        // shown again.
        showStereoRows(v->viewMode == 1);
        // Beside the dialog: the Mode row it speaks of stays in sight.
        const QRect modeRow = textLabel1_2->geometry().united(cboRenderMode->geometry());
        // The message takes its name from the mode argument, since the list's current text is
        // already back at the old entry.
        Prompter::informationBeside(this, tr("Rendering Options"),
                                    tr("This display offers no stereo buffers, so \"%1\" cannot be shown.")
                                        .arg(cboRenderMode->itemText(mode)),
                                    QRect(cboRenderMode->parentWidget()->mapToGlobal(modeRow.topLeft()), modeRow.size()));
        return;
    }
    v->viewMode = mode;
    if (mode == 0) {
        // Normal uses bounds of -1 to 1, and 4 View doubles them to -2 to 2 in width and height;
        // the depth range is the same in both.
        v->setProjection(-1, 1, -1, 1, -2, 2);
    } else if (mode == 4) {
        v->setProjection(-2, 2, -2, 2, -2, 2);
        if (v->renderThread)
            v->renderThread->renderListDirty = true;
    }
    // Flagged for every mode change, including those that set no projection above, and before
    // startRendering() asks for the new picture.
    if (v->renderThread)
        v->renderThread->projectionChanged = true;
    v->startRendering();
}

void RendererForm::filterColorsChanged(int index)
{
    if (GelkWidget* v = view()) {
        // The list position is stored as the filter number, so the order of the entries in
        // languageChange() is part of the meaning.
        v->stereoFilter = index;
        v->startRendering();
    }
}

void RendererForm::eyeSeparationChanged(double value)
{
    if (GelkWidget* v = view()) {
        // Changes the one field through the camera's update(), leaving the rest of the camera as
        // it is, and wraps the edit in RenderStateEdit like the focal length below.
        RenderStateEdit::apply(v, [&] { v->camera.update([value](StereoCamera& c) { c.eyesep = value; }); });
        v->startRendering();
    }
}

void RendererForm::focalPointChanged(int index)
{
    GelkWidget* v = view();
    if (v == nullptr)
        return;
    const double length = focalLengthOf(index);
    if (length > 0)
        RenderStateEdit::apply(v, [&] { v->camera.update([length](StereoCamera& c) { c.focalLength = length; }); });
    v->startRendering();
}

// Writes the blend equation from the view and the other values from the widgets. Without a view
// the equation falls back to FuncAdd, the same value loadSession() assumes when the attribute is
// absent.
QDomElement RendererForm::saveSession(QDomDocument& document)
{
    QDomElement element = dialogElement(document, this, QStringLiteral("rendererform"));
    QDomElement blending = document.createElement(QStringLiteral("blending"));
    const GelkWidget* v = view();
    blending.setAttribute(QStringLiteral("framebuffer"), QString::number(v ? unsigned(v->blendEquation) : FuncAdd));
    element.appendChild(blending);
    QDomElement mode = document.createElement(QStringLiteral("rendermode"));
    // List choices are saved by their visible text and found again by exact match, so rewording an
    // entry makes loadSession() ignore sessions saved with the former wording and keep the current
    // selection.
    mode.setAttribute(QStringLiteral("mode"), cboRenderMode->currentText());
    mode.setAttribute(QStringLiteral("filtercolors"), cboFilterColors->currentText());
    mode.setAttribute(QStringLiteral("eyeseparation"), QString::number(spnEyeSeparation->doubleValue(), 'g', 6));
    mode.setAttribute(QStringLiteral("focalpoint"), cboFocalPoint->currentText());
    element.appendChild(mode);
    return element;
}

void RendererForm::loadSession(QDomElement& element)
{
    GelkWidget* v = view();
    const QDomNodeList blendings = element.elementsByTagName(QStringLiteral("blending"));
    if (!blendings.isEmpty()) {
        // 32774 is FuncAdd in decimal. Text that is no number becomes 0, which changeMode() warns
        // about and the test below keeps from the view.
        const unsigned equation =
            blendings.item(0).toElement().attribute(QStringLiteral("framebuffer"), QStringLiteral("32774")).toUInt();
        changeMode(GLint(equation));
        // Only the two equations the dialog offers reach the view.
        if (v != nullptr && (equation == FuncAdd || equation == Max))
            v->setBlendEquation(equation);
    }
    const QDomNodeList modes = element.elementsByTagName(QStringLiteral("rendermode"));
    // Without a rendermode element only the blending is restored; mode, filter, eye separation and
    // focal point stay as they are.
    if (modes.isEmpty())
        return;
    const QDomElement mode = modes.item(0).toElement();
    selectText(cboRenderMode, mode.attribute(QStringLiteral("mode"), QStringLiteral("Normal")));
    selectText(cboFilterColors, mode.attribute(QStringLiteral("filtercolors"), QStringLiteral("Red-Green")));
    spnEyeSeparation->setDoubleValue(mode.attribute(QStringLiteral("eyeseparation"), QStringLiteral("0.07")).toDouble());
    selectText(cboFocalPoint, mode.attribute(QStringLiteral("focalpoint"), QStringLiteral("In front of screen")));
    // Selecting by text ran no slot, so the mode is applied by hand. This can still refuse a
    // stereo mode and set the list back to the view's own.
    renderModeChanged(cboRenderMode->currentIndex());
    if (v != nullptr) {
        // Filter and focal length are written directly for the same reason, and after the mode, so
        // a refused mode does not stop them from being restored.
        v->stereoFilter = cboFilterColors->currentIndex();
        const double length = focalLengthOf(cboFocalPoint->currentIndex());
        RenderStateEdit::apply(v, [&] { v->camera.update([length](StereoCamera& c) { c.focalLength = length; }); });
        v->startRendering();
    }
}
