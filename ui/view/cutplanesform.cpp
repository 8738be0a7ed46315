/*
 * Turns slider and interval moves into crop bounds of the current stack. A moved slider calls its
 * check slot, which keeps the least gap, pushes the opposite slider silently if needed and passes
 * the result to storeBounds(), which writes the crop box, asks for a redraw and calls
 * setDirtyStatus(). During a drag the notification is held back through two flags: showCropBox in
 * the render thread and dirty here. checkForStack() goes the other way and fits the controls to
 * the stack, at show and at session load. X and Y sliders hold voxel indices; Z sliders hold slice
 * numbers of the file, converted to quads when stored.
 */
#include "ui/view/cutplanesform.h"

#include "app/dialogelement.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "imagefile/imagefile.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"
#include "ui/view/renderstateedit.h"

#include <QAction>
#include <QDomDocument>
#include <QDomElement>
#include <QGridLayout>
#include <QGroupBox>
#include <QHideEvent>
#include <QLabel>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

namespace {

// Indices into the crop box. storeBounds() relies on this layout: index / 2 is the axis (Ymax = 3
// gives 1, the Y axis), and the indices below Zmin are the X and Y ones.
enum Bound { Xmin = 0, Xmax = 1, Ymin = 2, Ymax = 3, Zmin = 4, Zmax = 5 };

} // namespace

CutPlanesForm::CutPlanesForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("CutPlanesForm"));
    setModal(modal);
    CutPlanesFormLayout = named(new QVBoxLayout(this), "CutPlanesFormLayout");
    CutPlanesFormLayout->setContentsMargins(11, 11, 11, 11);
    CutPlanesFormLayout->setSpacing(6);

    // Builds one axis group. The widget parameters are references to the member pointers, so each
    // call fills in the members of its axis. The values set here reach no slot, as the connections
    // are made further down.
    auto axis = [this](const char* group, const char* minName, const char* maxName, const char* minLabel,
                       const char* maxLabel, const char* spin, const char* caption, QGroupBox*& box,
                       QSlider*& lower, QSlider*& upper, QLabel*& lowerLabel, QLabel*& upperLabel,
                       QSpinBox*& interval, QLabel*& intervalCaption) {
        box = named(new QGroupBox(this), group);
        box->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
        auto* grid = new QGridLayout(box);
        grid->setSpacing(6);
        lower = named(new QSlider(Qt::Horizontal, box), minName);
        upper = named(new QSlider(Qt::Horizontal, box), maxName);
        for (QSlider* s : {lower, upper}) {
            s->setRange(0, 99);
            s->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
            s->setFocusPolicy(Qt::ClickFocus);
        }
        // The sliders start at the two ends of their provisional range; checkForStack() sets the
        // real one.
        upper->setValue(99);
        lowerLabel = named(new QLabel(box), minLabel);
        upperLabel = named(new QLabel(box), maxLabel);
        interval = spinBox(box, spin, 1, 99, 1);
        intervalCaption = named(new QLabel(box), caption);
        grid->addWidget(lowerLabel, 0, 0);
        grid->addWidget(lower, 0, 1, 1, 2);
        grid->addWidget(upper, 1, 1, 1, 2);
        grid->addWidget(upperLabel, 1, 3);
        grid->addWidget(intervalCaption, 2, 0, 1, 2);
        grid->addWidget(interval, 2, 2, 1, 2);
        CutPlanesFormLayout->addWidget(box);
    };
    axis("grpXAxis", "sldXmin", "sldXmax", "lblXmin", "lblXmax", "spnXInterval", "textLabel1_3", grpXAxis, sldXmin,
         sldXmax, lblXmin, lblXmax, spnXInterval, textLabel1_3);
    axis("grpYAxis", "sldYmin", "sldYmax", "lblYmin", "lblYmax", "spnYInterval", "textLabel1_2", grpYAxis, sldYmin,
         sldYmax, lblYmin, lblYmax, spnYInterval, textLabel1_2);
    axis("grpZAxis", "sldZmin", "sldZmax", "lblZmin", "lblZmax", "spnZInterval", "textLabel1", grpZAxis, sldZmin,
         sldZmax, lblZmin, lblZmax, spnZInterval, textLabel1);
    languageChange();
    resize(QSize(158, 305).expandedTo(minimumSizeHint()));

    // Each check is connected to the slider opposite to the one it is named after: moving the
    // upper X slider runs checkXmin(), because that move may have to push the minimum down. The
    // value a check receives is thus that of the other bound.
    connect(sldXmax, &QSlider::valueChanged, this, &CutPlanesForm::checkXmin);
    connect(sldXmin, &QSlider::valueChanged, this, &CutPlanesForm::checkXMax);
    connect(sldYmax, &QSlider::valueChanged, this, &CutPlanesForm::checkYMin);
    connect(sldYmin, &QSlider::valueChanged, this, &CutPlanesForm::checkYMax);
    connect(sldZmax, &QSlider::valueChanged, this, &CutPlanesForm::checkZMin);
    connect(sldZmin, &QSlider::valueChanged, this, &CutPlanesForm::checkZMax);
    const QSlider* sliders[6] = {sldXmin, sldXmax, sldYmin, sldYmax, sldZmin, sldZmax};
    // Connected after the checks, and Qt calls slots in the order of connection, so enableExport()
    // sees both sliders of the axis after the check has corrected them.
    for (const QSlider* s : sliders)
        connect(s, &QSlider::valueChanged, this, &CutPlanesForm::enableExport);
    connect(spnXInterval, QOverload<int>::of(&QSpinBox::valueChanged), this, &CutPlanesForm::XIntervalChanged);
    connect(spnYInterval, QOverload<int>::of(&QSpinBox::valueChanged), this, &CutPlanesForm::YIntervalChanged);
    connect(spnZInterval, QOverload<int>::of(&QSpinBox::valueChanged), this, &CutPlanesForm::ZIntervalChanged);
    for (const QSlider* s : sliders) {
        connect(s, &QSlider::sliderPressed, this, &CutPlanesForm::sliderPressed);
        connect(s, &QSlider::sliderReleased, this, &CutPlanesForm::sliderReleased);
    }
    init();
}

void CutPlanesForm::init()
{
    dirty = false;
}

void CutPlanesForm::languageChange()
{
    setWindowTitle(tr("Cut Planes"));
    grpXAxis->setTitle(tr("X Axis"));
    grpYAxis->setTitle(tr("Y Axis"));
    grpZAxis->setTitle(tr("Z Axis"));
    for (QLabel* l : {lblXmin, lblXmax, lblYmin, lblYmax, lblZmin, lblZmax})
        l->setText(tr("000"));
    textLabel1_3->setText(tr("Min slices"));
    textLabel1_2->setText(tr("Min slices"));
    textLabel1->setText(tr("Min Slices"));
}

// Gives null when there is no application, no stack or no current index. Sliders can report moves
// in that state too, so each caller has to handle null.
VoxelArray* CutPlanesForm::stack() const
{
    GelkApplication* app = application();
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return nullptr;
    return app->currentArray();
}

// The array must not be null. All three outputs are written on either path, and the step is at
// least 1. A file with layers 10 to 50 gives 10 and 50; a negative firstLayer counts as no range
// and gives 0 to z - 1.
void CutPlanesForm::readRange(const VoxelArray* array, int* first, int* last, int* step) const
{
    const ImageFile* file = array->files.empty() ? nullptr : array->files.front().get();
    if (file != nullptr && file->firstLayer >= 0) {
        *first = file->firstLayer;
        *last = file->lastLayer;
        *step = qMax(1, file->layerStep);
    } else {
        *first = 0;
        *last = array->z() - 1;
        *step = 1;
    }
}

// ------------------------------------------------------------ refresh

void CutPlanesForm::checkForStack()
{
    VoxelArray* array = stack();
    QGroupBox* groups[3] = {grpXAxis, grpYAxis, grpZAxis};
    for (QGroupBox* g : groups)
        g->setEnabled(array != nullptr);
    if (array == nullptr)
        return;
    // A refresh writes no bound and emits nothing: the interval boxes are
    // blocked too, as a narrowed range would move their value.
    QSlider* sliders[6] = {sldXmin, sldXmax, sldYmin, sldYmax, sldZmin, sldZmax};
    QSpinBox* boxes[3] = {spnXInterval, spnYInterval, spnZInterval};
    // Blocked by hand and released at the end of the function: a return put in between would leave
    // the controls mute.
    for (QSlider* s : sliders)
        s->blockSignals(true);
    for (QSpinBox* b : boxes)
        b->blockSignals(true);

    const int* crop = array->cropBox;
    // The minimum is read after its box is narrowed to the new stack: a
    // minimum left from a larger stack would give ranges beyond this one.
    auto plane = [](int size, int lowerValue, int upperValue, QSlider* lower, QSlider* upper, QLabel* lowerLabel,
                    QLabel* upperLabel, QGroupBox* group, QSpinBox* interval) {
        // With 100 voxels and an interval of 5, the lower slider runs from 0 to 95 and the upper
        // one first from 4 to 99, so that five slices fit at either end.
        interval->setRange(1, size - 1);
        const int n = interval->value();
        lower->setRange(0, size - n);
        lower->setValue(lowerValue);
        lowerLabel->setText(boundText(lowerValue));
        upper->setRange(n - 1, size - 1);
        upper->setValue(upperValue);
        upperLabel->setText(boundText(upperValue));
        // Opens the upper slider's range down to 0; checkXmin() and checkYMin() then hold the
        // value at the least gap. An axis of one or two voxels leaves nothing to crop, so its
        // group is switched off.
        if (size > 2)
            upper->setMinimum(0);
        else
            group->setEnabled(false);
    };
    plane(array->x(), crop[Xmin], crop[Xmax], sldXmin, sldXmax, lblXmin, lblXmax, grpXAxis, spnXInterval);
    plane(array->y(), crop[Ymin], crop[Ymax], sldYmin, sldYmax, lblYmin, lblYmax, grpYAxis, spnYInterval);

    int f = 0, l = 0, step = 1;
    readRange(array, &f, &l, &step);
    spnZInterval->setRange(1, array->z() - 1);
    spnZInterval->setSingleStep(1);
    // The interval is read after its range is set, as above. The Z sliders are put at the two ends
    // of the read range, in slice numbers of the file: for layers 10 to 50 and an interval of 3,
    // the lower one runs from 10 to 48.
    const int n = spnZInterval->value();
    sldZmin->setRange(f, l - n + 1);
    sldZmin->setValue(f);
    lblZmin->setText(boundText(f));
    sldZmax->setMaximum(l);
    sldZmax->setValue(l);
    sldZmax->setSingleStep(step);
    lblZmax->setText(boundText(l));
    if (array->finalZ() > 2)
        sldZmax->setMinimum(f + n - 1);
    else
        grpZAxis->setEnabled(false);

    for (QSlider* s : sliders)
        s->blockSignals(false);
    for (QSpinBox* b : boxes)
        b->blockSignals(false);
}

// ------------------------------------------------------------ bound checks

void CutPlanesForm::setSilently(QSlider* slider, int value)
{
    const QSignalBlocker block(slider);
    slider->setValue(value);
}

// A check that moves both bounds passes them in one call, so that they change within a single
// edit. Without a stack nothing is written, but the view is still redrawn and the notification
// still settled.
void CutPlanesForm::storeBounds(std::initializer_list<std::pair<int, int>> bounds)
{
    GelkApplication* app = application();
    VoxelArray* array = stack();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (array != nullptr) {
        // X and Y bounds are voxel indices of the stack (Z ones arrive as
        // quad indices, already within the stack).
        const int sizes[2] = {array->x(), array->y()};
        RenderStateEdit::apply(view, [&] {
            for (const auto& b : bounds)
                array->cropBox[b.first] =
                    b.first < Zmin ? std::clamp(b.second, 0, std::max(sizes[b.first / 2] - 1, 0)) : b.second;
        });
    }
    if (view != nullptr) {
        if (view->renderThread)
            view->renderThread->renderListDirty = true;
        view->startRendering();
    }
    setDirtyStatus();
}

// Takes the new value of the upper slider. The interval counts both end slices, so the least
// distance g is one less: an interval of 5 gives g = 4. An upper value of 2 is raised to 4. An
// upper value of 10 with the lower at 8 pushes the lower to 6 and stores both; with the lower at 3
// the maximum alone is stored.
void CutPlanesForm::checkXmin(int v)
{
    const int g = spnXInterval->value() - 1;
    if (v < g) {
        v = g;
        setSilently(sldXmax, v);
    }
    lblXmax->setText(boundText(v));
    if (v - g <= sldXmin->value()) {
        setSilently(sldXmin, v - g);
        lblXmin->setText(boundText(v - g));
        storeBounds({{Xmax, v}, {Xmin, v - g}});
    } else {
        storeBounds({{Xmax, v}});
    }
}

// The mirror of checkXmin(), for the lower slider. With 100 voxels and g = 4, a lower value of 97
// is taken back to 95 and the upper slider goes to 99. Without a stack, the upper slider's maximum
// stands in for the size.
void CutPlanesForm::checkXMax(int v)
{
    const VoxelArray* array = stack();
    const int g = spnXInterval->value() - 1;
    const int x = array ? array->x() : sldXmax->maximum() + 1;
    if (v + g > x - 1) {
        v = x - 1 - g;
        setSilently(sldXmin, v);
    }
    lblXmin->setText(boundText(v));
    if (v + g >= sldXmax->value()) {
        setSilently(sldXmax, v + g);
        lblXmax->setText(boundText(v + g));
        storeBounds({{Xmin, v}, {Xmax, v + g}});
    } else {
        storeBounds({{Xmin, v}});
    }
}

void CutPlanesForm::checkYMin(int v)
{
    const int g = spnYInterval->value() - 1;
    if (v < g) {
        v = g;
        setSilently(sldYmax, v);
    }
    lblYmax->setText(boundText(v));
    if (v - g <= sldYmin->value()) {
        setSilently(sldYmin, v - g);
        lblYmin->setText(boundText(v - g));
        storeBounds({{Ymax, v}, {Ymin, v - g}});
    } else {
        storeBounds({{Ymax, v}});
    }
}

void CutPlanesForm::checkYMax(int v)
{
    const VoxelArray* array = stack();
    const int g = spnYInterval->value() - 1;
    const int y = array ? array->y() : sldYmax->maximum() + 1;
    if (v + g > y - 1) {
        v = y - 1 - g;
        setSilently(sldYmin, v);
    }
    lblYmin->setText(boundText(v));
    if (v + g >= sldYmax->value()) {
        setSilently(sldYmax, v + g);
        lblYmax->setText(boundText(v + g));
        storeBounds({{Ymin, v}, {Ymax, v + g}});
    } else {
        storeBounds({{Ymin, v}});
    }
}

// Works as checkXmin() does, but in slice numbers that start at the first layer read. With f = 10
// and an interval of 3, a value of 11 becomes 12. Labels and sliders keep slice numbers;
// ztoQuads() is applied just to the values stored.
void CutPlanesForm::checkZMin(int v)
{
    const VoxelArray* array = stack();
    int f = 0, l = 0, step = 1;
    if (array)
        readRange(array, &f, &l, &step);
    const int g = spnZInterval->value() - 1;
    if (v < f + g) {
        v = f + g;
        setSilently(sldZmax, v);
    }
    lblZmax->setText(boundText(v));
    if (v - g <= sldZmin->value()) {
        setSilently(sldZmin, v - g);
        lblZmin->setText(boundText(v - g));
        storeBounds({{Zmax, ztoQuads(v)}, {Zmin, ztoQuads(v - g)}});
    } else {
        storeBounds({{Zmax, ztoQuads(v)}});
    }
}

void CutPlanesForm::checkZMax(int v)
{
    const VoxelArray* array = stack();
    int f = 0, l = 0, step = 1;
    // Without a stack the last slice comes from the slider, as l would otherwise stay 0 and force
    // the value down.
    if (array)
        readRange(array, &f, &l, &step);
    else
        l = sldZmax->maximum();
    const int g = spnZInterval->value() - 1;
    if (v > l - g) {
        v = l - g;
        setSilently(sldZmin, v);
    }
    lblZmin->setText(boundText(v));
    if (v + g >= sldZmax->value()) {
        setSilently(sldZmax, v + g);
        lblZmax->setText(boundText(v + g));
        storeBounds({{Zmin, ztoQuads(v)}, {Zmax, ztoQuads(v + g)}});
    } else {
        storeBounds({{Zmin, ztoQuads(v)}});
    }
}

// Runs the lower slider's check again with its present value. That widens the box upward first,
// and moves the lower bound down if the end of the stack is too near.
void CutPlanesForm::XIntervalChanged(int)
{
    checkXMax(sldXmin->value());
}

void CutPlanesForm::YIntervalChanged(int)
{
    checkYMax(sldYmin->value());
}

void CutPlanesForm::ZIntervalChanged(int)
{
    checkZMax(sldZmin->value());
}

// Turns the slice into an index among the loaded slices, then stretches 0 .. z - 1 over 0 ..
// finalZ - 1, rounding down. With first 10, step 2, z 21 and finalZ 41, slice 30 is loaded slice
// 10 and gives 40 * 10 / 20 = 20. Slice 31 falls between two loaded slices and gives 20 as well. A
// single slice gives 0, which avoids a division by zero.
int CutPlanesForm::quadIndex(int slice, int first, int step, int z, int finalZ)
{
    int q = (slice - first) / (step > 0 ? step : 1);
    if (finalZ > 0)
        q = z > 1 ? int(std::floor(double(finalZ - 1) * q / double(z - 1))) : 0;
    if (q < 0) {
        qDebug("quad < 0 crud!");
        q = 0;
    }
    // Also covers a finalZ of 0 or less, where the scaling was skipped: the result is then 0.
    if (q > finalZ - 1)
        q = qMax(0, finalZ - 1);
    return q;
}

int CutPlanesForm::ztoQuads(const int slice)
{
    const VoxelArray* array = stack();
    if (array == nullptr)
        return 0;
    int f = 0, l = 0, step = 1;
    readRange(array, &f, &l, &step);
    return quadIndex(slice, f, step, array->z(), array->finalZ());
}

// ------------------------------------------------------------ export and notification

void CutPlanesForm::enableExport()
{
    GelkApplication* app = application();
    const VoxelArray* array = stack();
    if (app == nullptr || app->mainForm == nullptr || app->mainForm->fileSaveCoreAction == nullptr || array == nullptr)
        return;
    // The save action is on as soon as one slider is off its end, 0 for the lower ones and size -
    // 1 for the upper ones.
    const bool whole = sldXmin->value() == 0 && sldYmin->value() == 0 && sldZmin->value() == 0 &&
                       sldXmax->value() == array->x() - 1 && sldYmax->value() == array->y() - 1 &&
                       sldZmax->value() == array->z() - 1;
    app->mainForm->fileSaveCoreAction->setEnabled(!whole);
}

// Setting showCropBox also marks the drag as running: setDirtyStatus() reads it to decide whether
// to hold the signal back.
void CutPlanesForm::sliderPressed()
{
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (view == nullptr)
        return;
    if (view->renderThread)
        view->renderThread->showCropBox = true;
    view->startRendering();
}

void CutPlanesForm::sliderReleased()
{
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (view != nullptr) {
        if (view->renderThread)
            view->renderThread->showCropBox = false;
        view->startRendering();
    }
    // A drag through twenty values stores bounds twenty times but emits once, here. A press and
    // release without a move emits nothing.
    if (dirty)
        emit renderAreaChanged();
    dirty = false;
}

// Called after each stored change. An arrow key or an interval box involves no press, so
// showCropBox is off and the signal goes out at once. The same happens without a view or a render
// thread.
void CutPlanesForm::setDirtyStatus()
{
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (view != nullptr && view->renderThread != nullptr && view->renderThread->showCropBox)
        dirty = true;
    else
        emit renderAreaChanged();
}

// ------------------------------------------------------------ window and session

void CutPlanesForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowCut_PlanesAction", true);
    checkForStack();
    QDialog::showEvent(e);
}

void CutPlanesForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowCut_PlanesAction", false);
    QDialog::hideEvent(e);
}

// Saves the three intervals next to what dialogElement() puts in; the bounds themselves are not
// added here.
QDomElement CutPlanesForm::saveSession(QDomDocument& document)
{
    QDomElement element = dialogElement(document, this, QStringLiteral("cutplanesform"));
    QDomElement minSlices = document.createElement(QStringLiteral("minslices"));
    minSlices.setAttribute(QStringLiteral("x"), spnXInterval->value());
    minSlices.setAttribute(QStringLiteral("y"), spnYInterval->value());
    minSlices.setAttribute(QStringLiteral("z"), spnZInterval->value());
    element.appendChild(minSlices);
    return element;
}

void CutPlanesForm::loadSession(QDomElement& element)
{
    // Comes first because it gives the interval boxes the range of the current stack. For a stack
    // 20 voxels wide, a saved X interval of 50 is then limited to 19.
    checkForStack();
    const QDomNodeList found = element.elementsByTagName(QStringLiteral("minslices"));
    if (found.isEmpty())
        return;
    const QDomElement minSlices = found.item(0).toElement();
    const char* names[3] = {"x", "y", "z"};
    QSpinBox* boxes[3] = {spnXInterval, spnYInterval, spnZInterval};
    for (int i = 0; i < 3; ++i) {
        // Blocked, so that restoring an interval does not run the checks and write crop bounds. A
        // missing attribute counts as 1; one that is not a number leaves the box as it was.
        const QSignalBlocker block(boxes[i]);
        bool ok = false;
        const int value = minSlices.attribute(QLatin1String(names[i]), QStringLiteral("1")).toInt(&ok, 10);
        if (ok)
            boxes[i]->setValue(value);
    }
}
