/*
 * Builds the view dialog and keeps its controls in step with the current GelkWidget and the
 * current VoxelArray. User edits run the change...() slots, which emit signals with the complete
 * set of values or write colours straight into the view. Changes from elsewhere arrive through the
 * ...Changed() methods and customEvent(), which set the controls with signals blocked so that they
 * are not sent out again. saveSession() reads the view's state into XML, and loadSession() puts it
 * back through the same controls and signals. view() and stack() may be null, which their callers
 * have to allow for.
 */
#include "ui/view/viewform.h"
#include "app/dialogelement.h"
#include "app/floatspinbox.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/renderpause.h"
#include "render/view/rotationevent.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"
#include "ui/view/scalebarform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDomDocument>
#include <QGridLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPixmap>
#include <QScreen>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QToolButton>
#include <cmath>
#include <new>

// Brings an angle into the 0 to 360 range of the rotation boxes. -90 gives 270, 450 gives 90, and
// -450 first becomes -90 and then 270. An infinite or undefined angle gives 0.
double viewDialogAngle(double a)
{
    if (!std::isfinite(a))
        return 0.0;
    // Whole turns are taken off towards zero; a multiple of a turn stays a
    // full turn (720 gives 360), as stepping by 360 would leave it.
    if (std::fabs(a) > 360.0) {
        const double rest = std::fmod(a, 360.0);
        a = rest != 0.0 ? rest : (a > 0 ? 360.0 : -360.0);
    }
    if (a < 0)
        a += 360.0;
    return a;
}

void setColorSwatch(QToolButton* button, const QColor& color)
{
    QPixmap swatch(20, 10);
    swatch.fill(color);
    button->setIcon(QIcon(swatch));
    // The icon size follows the pixmap, so the swatch is shown at its own 20 by 10 instead of the
    // style's default icon size.
    button->setIconSize(swatch.size());
}

namespace {

// Numbers are passed as decimal text. The limits are set before the value, so the starting value
// meets the final range; a null step leaves the box's own step in place.
FloatSpinBox* floatBox(QWidget* parent, const char* name, const char* max, const char* min, const char* step,
                       const char* value)
{
    auto* box = new FloatSpinBox(parent, name);
    box->setMaxValueStr(QString::fromLatin1(max));
    box->setMinValueStr(QString::fromLatin1(min));
    if (step)
        box->setLineStepStr(QString::fromLatin1(step));
    box->setValueStr(QString::fromLatin1(value));
    return box;
}

// An axis row: the box in column 1, its rich text label right-aligned in column 0.
void addAxisRow(QGridLayout* grid, int row, const char* labelName, QWidget* control)
{
    QLabel* label = addLabelled(grid, row, 0, labelName, control);
    label->setTextFormat(Qt::RichText);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

QToolButton* swatchButton(QWidget* parent, const char* name)
{
    auto* button = named(new QToolButton(parent), name);
    button->setMinimumSize(54, 19);
    return button;
}

// Attribute readers of the session element: decimal integers and numbers,
// text that is no number reading as 0.
int intAttribute(const QDomElement& e, const char* name, const QString& fallback)
{
    // The fallback stands in for an absent attribute only. One that is present but unreadable, or
    // written as "12.5", gives 0 and not the fallback.
    return e.attribute(QString::fromLatin1(name), fallback).toInt();
}

double realAttribute(const QDomElement& e, const char* name, const QString& fallback)
{
    return e.attribute(QString::fromLatin1(name), fallback).toDouble();
}

QDomElement firstBelow(const QDomElement& e, const char* name)
{
    // The search covers all descendants, not just direct children. With no match, item(0) is a
    // null node and the result a null element, which loadSession() tests with isNull().
    return e.elementsByTagName(QString::fromLatin1(name)).item(0).toElement();
}

QColor colorOf(const QDomElement& e, const char* r, const char* g, const char* b)
{
    // Each component falls back on its own when its attribute is absent and is clamped to 0 to
    // 255, so 300 reads as 255 and the colour is always valid.
    auto channel = [&](const char* name, const char* fallback) {
        return qBound(0, intAttribute(e, name, QString::fromLatin1(fallback)), 255);
    };
    return QColor(channel("red", r), channel("green", g), channel("blue", b));
}

void setColorAttributes(QDomElement& e, const QColor& c)
{
    e.setAttribute(QStringLiteral("red"), c.red());
    e.setAttribute(QStringLiteral("green"), c.green());
    e.setAttribute(QStringLiteral("blue"), c.blue());
}

} // namespace

ViewForm::ViewForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ViewForm"));
    setModal(modal);
    // The order matters: languageChange() looks up labels that init() creates, and setUp() colours
    // buttons and connects check boxes from init(). app is set in setUp(), so until then view()
    // and stack() return null.
    init();
    languageChange();
    setUp();
}

void ViewForm::init()
{
    auto* grid = new QGridLayout(this);

    grpWindow = named(new QGroupBox(this), "grpWindow");
    auto* windowGrid = new QGridLayout(grpWindow);
    windowWidth = spinBox(grpWindow, "windowWidth", 2, 9999, 512);
    windowHeight = spinBox(grpWindow, "windowHeight", 2, 9999, 512);
    for (QSpinBox* box : {windowWidth, windowHeight}) {
        // A typed size goes to the view at Enter, not digit by digit: each
        // digit would resize the window and the view's answer would be
        // written into the text being typed.
        box->setKeyboardTracking(false);
    }
    chkWindowAspectRatio = named(new QCheckBox(grpWindow), "chkWindowAspectRatio");
    addLabelled(windowGrid, 0, 0, "lblWidth", windowWidth);
    addLabelled(windowGrid, 1, 0, "lblHeight", windowHeight);
    windowGrid->addWidget(chkWindowAspectRatio, 2, 0, 1, 2);

    grpScale = named(new QGroupBox(this), "grpScale");
    auto* scaleGrid = new QGridLayout(grpScale);
    xScale = floatBox(grpScale, "xScale", "100", "0", "0.01", "1");
    yScale = floatBox(grpScale, "yScale", "100", "0", "0.01", "1");
    zScale = floatBox(grpScale, "zScale", "100", "0", "0.01", "1");
    chkScaleAspectRatio = named(new QCheckBox(grpScale), "chkScaleAspectRatio");
    const char* scaleLabels[3] = {"lblXScale", "lblYScale", "lblZScale"};
    FloatSpinBox* scales[3] = {xScale, yScale, zScale};
    for (int i = 0; i < 3; ++i) {
        addAxisRow(scaleGrid, i, scaleLabels[i], scales[i]);
    }
    scaleGrid->addWidget(chkScaleAspectRatio, 3, 0, 1, 2);

    grpRotation = named(new QGroupBox(this), "grpRotation");
    auto* rotationGrid = new QGridLayout(grpRotation);
    xRotation = floatBox(grpRotation, "xRotation", "360", "0", nullptr, "0");
    yRotation = floatBox(grpRotation, "yRotation", "360", "0", nullptr, "0");
    zRotation = floatBox(grpRotation, "zRotation", "360", "0", nullptr, "0");
    const char* rotationLabels[3] = {"lblXRotation", "lblYRotation", "lblZRotation"};
    FloatSpinBox* rotations[3] = {xRotation, yRotation, zRotation};
    for (int i = 0; i < 3; ++i) {
        // Wrapping lets a step beyond 360 go on from the low end, and the reverse. The boxes
        // accept 0 to 360, which is why rotationChanged() passes angles through viewDialogAngle()
        // first.
        rotations[i]->setWrapping(true);
        addAxisRow(rotationGrid, i, rotationLabels[i], rotations[i]);
    }
    comboBox1 = named(new QComboBox(grpRotation), "comboBox1");
    lblMode = addLabelled(rotationGrid, 3, 0, "lblMode", comboBox1);

    grpTranslation = named(new QGroupBox(this), "grpTranslation");
    auto* translationGrid = new QGridLayout(grpTranslation);
    xTranslation = floatBox(grpTranslation, "xTranslation", "100", "-100", "0.01", "0");
    yTranslation = floatBox(grpTranslation, "yTranslation", "100", "-100", "0.01", "0");
    zTranslation = floatBox(grpTranslation, "zTranslation", "100", "-100", "0.01", "0");
    const char* translationLabels[3] = {"lblXTranslation", "lblYTranslation", "lblZTranslation"};
    FloatSpinBox* translations[3] = {xTranslation, yTranslation, zTranslation};
    for (int i = 0; i < 3; ++i) {
        addAxisRow(translationGrid, i, translationLabels[i], translations[i]);
    }

    grpDisorientation = named(new QGroupBox(this), "grpDisorientation");
    grpDisorientation->setFlat(true);
    auto* buttonRow = new QHBoxLayout(grpDisorientation);
    disorientationButtons = new QButtonGroup(this);
    btnXY = named(new QToolButton(grpDisorientation), "btnXY");
    btnYZ = named(new QToolButton(grpDisorientation), "btnYZ");
    btnXZ = named(new QToolButton(grpDisorientation), "btnXZ");
    // The ids 0, 1 and 2 follow the order of this list. disorient() asks the group for each
    // button's id, so reordering the buttons does not break it.
    int id = 0;
    for (QToolButton* b : {btnXY, btnYZ, btnXZ}) {
        disorientationButtons->addButton(b, id++);
        buttonRow->addWidget(b);
    }

    btnBGColor = swatchButton(this, "btnBGColor");
    chkBoundingBox = named(new QCheckBox(this), "chkBoundingBox");
    btnColor = swatchButton(this, "btnColor");
    chkScaleBar = named(new QCheckBox(this), "chkScaleBar");
    btnScaleColor = swatchButton(this, "btnScaleColor");

    grid->addWidget(grpWindow, 0, 0, 1, 2);
    grid->addWidget(grpScale, 1, 0, 1, 2);
    grid->addWidget(grpRotation, 2, 0, 1, 2);
    grid->addWidget(grpTranslation, 3, 0, 1, 2);
    grid->addWidget(grpDisorientation, 4, 0, 1, 2);
    textLabel1_3 = addLabelled(grid, 5, 0, "textLabel1_3", btnBGColor);
    grid->addWidget(chkBoundingBox, 6, 0);
    grid->addWidget(btnColor, 6, 1);
    grid->addWidget(chkScaleBar, 7, 0);
    grid->addWidget(btnScaleColor, 7, 1);

    setTabOrder(windowWidth, windowHeight);
    setTabOrder(windowHeight, chkWindowAspectRatio);
    setTabOrder(chkWindowAspectRatio, chkScaleAspectRatio);
    resize(QSize(175, 536).expandedTo(minimumSizeHint()));

    // Connected after the starting values are in place, so filling the boxes above does not run
    // the slots.
    connect(windowWidth, QOverload<int>::of(&QSpinBox::valueChanged), this, &ViewForm::changeDimensions);
    connect(windowHeight, QOverload<int>::of(&QSpinBox::valueChanged), this, &ViewForm::changeDimensions);
    for (FloatSpinBox* box : scales)
        connect(box, QOverload<double>::of(&FloatSpinBox::valueChanged), this, &ViewForm::changeScale);
    for (FloatSpinBox* box : rotations)
        connect(box, QOverload<double>::of(&FloatSpinBox::valueChanged), this, &ViewForm::changeRotation);
    for (FloatSpinBox* box : translations)
        connect(box, QOverload<double>::of(&FloatSpinBox::valueChanged), this, &ViewForm::changeTranslation);
    connect(disorientationButtons, &QButtonGroup::idClicked, this, &ViewForm::disorient);
    connect(chkScaleAspectRatio, &QCheckBox::toggled, this, &ViewForm::toggleScaleAspectRatio);
    connect(btnBGColor, &QToolButton::clicked, this, &ViewForm::changeBackgroundColor);
    connect(btnColor, &QToolButton::clicked, this, &ViewForm::changeBoundingBoxColor);
    connect(btnScaleColor, &QToolButton::clicked, this, &ViewForm::changeScaleBarColor);
}

void ViewForm::languageChange()
{
    setWindowTitle(tr("View"));
    grpWindow->setTitle(tr("Window"));
    // These two labels have no member and are found by the object name given in init(). The result
    // is used without a check, so a renamed label has to be renamed here as well.
    findChild<QLabel*>(QStringLiteral("lblWidth"))->setText(tr("Width"));
    findChild<QLabel*>(QStringLiteral("lblHeight"))->setText(tr("Height"));
    windowWidth->setToolTip(tr("The width of the rendering window."));
    windowHeight->setToolTip(tr("The height of the rendering window."));
    chkWindowAspectRatio->setText(tr("Preserve Aspect Ratio"));
    chkWindowAspectRatio->setToolTip(tr("Preserve the relationship between width and height."));
    grpScale->setTitle(tr("Scale"));
    chkScaleAspectRatio->setText(tr("Preserve Aspect Ratio"));
    chkScaleAspectRatio->setToolTip(tr("Preserve the relationship between the X, Y, and Z scalars."));
    xScale->setToolTip(tr("Scaling factor along the X axis of a volume."));
    yScale->setToolTip(tr("Scaling factor along the Y axis of a volume."));
    zScale->setToolTip(tr("Scaling factor along the Z axis of a volume."));
    grpRotation->setTitle(tr("Rotation"));
    xRotation->setToolTip(tr("Rotation around the X axis."));
    yRotation->setToolTip(tr("Rotation around the Y axis."));
    zRotation->setToolTip(tr("Rotation around the Z axis."));
    lblMode->setText(tr("Mode"));
    // Refilling discards the user's choice: after each call the second entry, "Axis", is selected.
    comboBox1->clear();
    comboBox1->addItem(tr("Quaternion"));
    comboBox1->addItem(tr("Axis"));
    comboBox1->setCurrentIndex(1);
    grpTranslation->setTitle(tr("Translation"));
    xTranslation->setToolTip(tr("Offset along the X axis."));
    yTranslation->setToolTip(tr("Offset along the Y axis."));
    const char* axes[3] = {"X", "Y", "Z"};
    const char* groups[3] = {"Scale", "Rotation", "Translation"};
    // The names are put together from axis and group, such as "lblXScale" or "lblZTranslation",
    // and have to match the label names in init().
    for (const char* group : groups)
        for (const char* axis : axes)
            if (QLabel* l = findChild<QLabel*>(QStringLiteral("lbl%1%2").arg(QLatin1String(axis), QLatin1String(group))))
                l->setText(QStringLiteral("<p align=\"right\">%1</p>").arg(QLatin1String(axis)));
    btnXY->setText(tr("XY"));
    btnYZ->setText(tr("YZ"));
    btnXZ->setText(tr("XZ"));
    textLabel1_3->setText(tr("Background Color"));
    chkBoundingBox->setText(tr("Bounding Box"));
    chkScaleBar->setText(tr("Scale Bar"));
}

void ViewForm::setUp()
{
    app = application();
    // The boxes are limited to the size of the primary screen; without a screen the 9999 from
    // init() stays.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        windowWidth->setMaximum(screen->geometry().width());
        windowHeight->setMaximum(screen->geometry().height());
    }
    GelkWidget* v = view();
    // Without a current view the swatches show blue for the box and white for the scale bar. The
    // background swatch starts black in either case.
    setColorSwatch(btnColor, v ? v->boxColor.get() : QColor(Qt::blue));
    setColorSwatch(btnBGColor, QColor(Qt::black));
    setColorSwatch(btnScaleColor, v ? v->scaleBarColor.get() : QColor(Qt::white));
    connect(chkWindowAspectRatio, &QCheckBox::toggled, this, &ViewForm::toggleWindowAspectRatio);
    connect(chkBoundingBox, &QCheckBox::toggled, this, &ViewForm::showBoundingBox);
    connect(chkScaleBar, &QCheckBox::toggled, this, &ViewForm::showScaleBar);
}

GelkWidget* ViewForm::view() const
{
    return app ? app->currentView : nullptr;
}

VoxelArray* ViewForm::stack() const
{
    // The count and index are checked before the array is asked for, so an empty list of stacks or
    // no selection gives null.
    if (app == nullptr || app->arrayCount() < 1 || app->currentIndex() < 0)
        return nullptr;
    return app->currentArray();
}

// ------------------------------------------------------------ window size

void ViewForm::changeDimensions()
{
    qDebug("Yell new dims\n");
    // Both sizes go out together, whichever box was edited.
    emit changeWindowDimensions(windowWidth->value(), windowHeight->value());
}

void ViewForm::WindowDimensionsChanged(int width, int height)
{
    // The view reports its actual size here. Unblocked, setting the width would send a new request
    // that pairs it with the old height.
    const QSignalBlocker a(windowWidth), b(windowHeight);
    windowWidth->setValue(width);
    windowHeight->setValue(height);
}

// ------------------------------------------------------------------ scale

void ViewForm::changeScale()
{
    // The values are read once, so the signal and the stack receive the same three numbers even if
    // a receiver changes the boxes in between.
    const double x = xScale->doubleValue(), y = yScale->doubleValue(), z = zScale->doubleValue();
    emit changeVoxelScale(x, y, z);
    writeStackScale(view(), stack(), x, y, z);
}

// Shows a scale that was set elsewhere and records it in the current stack. The stack gets the
// values passed in, not the boxes' contents, so rounding or clamping by a box does not reach it.
void ViewForm::scaleChanged(double x, double y, double z)
{
    {
        const QSignalBlocker a(xScale), b(yScale), c(zScale);
        const double values[3] = {x, y, z};
        FloatSpinBox* boxes[3] = {xScale, yScale, zScale};
        // A box that already holds the value is left alone, so its text is not rewritten.
        for (int i = 0; i < 3; ++i)
            if (boxes[i]->doubleValue() != values[i])
                boxes[i]->setDoubleValue(values[i]);
    }
    writeStackScale(view(), stack(), x, y, z);
}

void ViewForm::toggleScaleAspectRatio(bool on)
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    // The lock belongs to the stack, not the dialog. Switching it on also takes the present scale
    // as the reference for the proportions; switching it off leaves the old reference in place
    // until the next time.
    s->preserveScale = on;
    if (on)
        for (int i = 0; i < 3; ++i)
            s->referenceScale[i] = s->scale[i];
}

void ViewForm::changePreserveAspectRatio(bool on)
{
    // Blocked because toggleScaleAspectRatio() would otherwise run and replace the stack's
    // reference scale with its present scale.
    const QSignalBlocker block(chkScaleAspectRatio);
    chkScaleAspectRatio->setChecked(on);
}

void ViewForm::currentArrayChanged()
{
    VoxelArray* s = stack();
    if (s == nullptr)
        return;
    // Loading another stack is not an edit. Unblocked, the check box could overwrite the new
    // stack's reference scale, and setting X would run changeScale() while Y and Z still show the
    // previous stack, writing that mixture into the new one.
    const QSignalBlocker a(chkScaleAspectRatio), b(xScale), c(yScale), d(zScale);
    chkScaleAspectRatio->setChecked(s->preserveScale);
    xScale->setDoubleValue(s->scale[0]);
    yScale->setDoubleValue(s->scale[1]);
    zScale->setDoubleValue(s->scale[2]);
}

// ------------------------------------------------------ rotation, translation

void ViewForm::changeRotation()
{
    // The three angles are sent as a set, so a receiver gets a complete rotation from an edit of
    // one axis.
    emit changeVoxelRotation(xRotation->doubleValue(), yRotation->doubleValue(), zRotation->doubleValue());
}

void ViewForm::rotationChanged(double x, double y, double z)
{
    // The blockers keep a rotation reported to the dialog from being sent out again as a request.
    const QSignalBlocker a(xRotation), b(yRotation), c(zRotation);
    xRotation->setDoubleValue(viewDialogAngle(x));
    yRotation->setDoubleValue(viewDialogAngle(y));
    zRotation->setDoubleValue(viewDialogAngle(z));
}

void ViewForm::customEvent(QEvent* e)
{
    // The type has to be checked before the cast, since other custom events can be delivered to
    // this object too; those are ignored.
    if (e->type() != RotationEvent::Type)
        return;
    auto* r = static_cast<RotationEvent*>(e);
    rotationChanged(r->x(), r->y(), r->z());
}

void ViewForm::changeTranslation()
{
    emit changeVoxelTranslation(xTranslation->doubleValue(), yTranslation->doubleValue(),
                                zTranslation->doubleValue());
}

void ViewForm::translationChanged(double x, double y, double z)
{
    const QSignalBlocker a(xTranslation), b(yTranslation), c(zTranslation);
    xTranslation->setDoubleValue(x);
    yTranslation->setDoubleValue(y);
    zTranslation->setDoubleValue(z);
}

// Turns the view to face one of three planes: XY is no rotation, YZ is 90 degrees around Y and XZ
// is 90 degrees around X. An id that belongs to none of the buttons returns before the translation
// or the rendering is touched.
void ViewForm::disorient(int id)
{
    if (id == disorientationButtons->id(btnXY))
        rotationChanged(0, 0, 0);
    else if (id == disorientationButtons->id(btnYZ))
        rotationChanged(0, 90, 0);
    else if (id == disorientationButtons->id(btnXZ))
        rotationChanged(90, 0, 0);
    else
        return;
    // rotationChanged() and translationChanged() only fill the boxes, with signals blocked. The
    // calls to changeRotation() and changeTranslation() below then send each set once, instead of
    // one signal per box with half-updated values.
    translationChanged(0, 0, 0);
    if (GelkWidget* v = view())
        v->stopRendering();
    changeRotation();
    changeTranslation();
}

// ---------------------------------------------------------------- colours

void ViewForm::setBackground(const QColor& color)
{
    setColorSwatch(btnBGColor, color);
    GelkWidget* v = view();
    if (v == nullptr)
        return;
    // The colour is stored before the flag is raised, so that a render thread reacting to the flag
    // finds the new colour. The last step asks for a redraw. The swatch has changed by now, even
    // when there is no view.
    v->backgroundColor = color;
    if (v->renderThread)
        v->renderThread->clearColorChanged = true;
    v->startRendering();
}

void ViewForm::changeBackgroundColor()
{
    GelkWidget* v = view();
    const QColor color =
        Prompter::color(this, QStringLiteral("Background Color"), v ? v->backgroundColor.get() : QColor(Qt::black));
    // An invalid colour is what a cancelled choice gives; the swatch and the view then keep the
    // old one.
    if (!color.isValid())
        return;
    setBackground(color);
}

void ViewForm::changeBoundingBoxColor()
{
    GelkWidget* v = view();
    const QColor color =
        Prompter::color(this, QStringLiteral("Bounding Box Color"), v ? v->boxColor.get() : QColor(Qt::blue));
    if (!color.isValid())
        return;
    setColorSwatch(btnColor, color);
    if (v == nullptr)
        return;
    v->boxColor = color;
    // The colour is kept in either case, but a redraw is requested only while the box is switched
    // on.
    if (chkBoundingBox->isChecked())
        v->startRendering();
}

void ViewForm::changeScaleBarColor()
{
    if (stack() == nullptr)
        return;
    // The form runs modally and is deleted at the end of this method. Its parent would otherwise
    // keep it until the dialog itself goes, adding one form per click. The nothrow form of new
    // makes the null test below meaningful.
    ScaleBarForm* form = new (std::nothrow) ScaleBarForm(this, "Scale Bar", true, Qt::WindowFlags());
    if (form == nullptr) {
        qWarning("Could not allocate scale bar form");
        return;
    }
    if (form->exec() == QDialog::Accepted) {
        const QColor color = form->getColor();
        setColorSwatch(btnScaleColor, color);
        // The view is fetched after the form has closed, so the colour, corner and length go to
        // the view that is current then.
        if (GelkWidget* v = view()) {
            v->scaleBarColor = color;
            v->scaleBarCorner = form->location();
            v->scaleBarLength = form->getSize();
            if (chkScaleBar->isChecked())
                v->startRendering();
        }
    }
    delete form;
}

// ---------------------------------------------------------------- session

QDomElement ViewForm::saveSession(QDomDocument& document)
{
    // Values come from the view and not from the boxes, which may be rounded or clamped. Without a
    // view the element is returned with no children, and loadSession() then changes nothing, since
    // it skips each absent part. Scale is not written here.
    QDomElement e = dialogElement(document, this, QStringLiteral("viewform"));
    GelkWidget* v = view();
    if (v == nullptr)
        return e;
    auto child = [&](const char* name) {
        // A QDomElement is a handle to shared data, so attributes set on the returned copy end up
        // in the element already appended to e.
        QDomElement c = document.createElement(QString::fromLatin1(name));
        e.appendChild(c);
        return c;
    };
    // QString::number() keeps six significant digits, so 0.1234567 is saved as 0.123457.
    auto number = [](double d) { return QString::number(d); };
    QDomElement window = child("window");
    window.setAttribute(QStringLiteral("width"), v->width());
    window.setAttribute(QStringLiteral("height"), v->height());
    window.setAttribute(QStringLiteral("preserve"), v->aspectLocked ? 1 : 0);
    QDomElement rotation = child("rotation");
    QDomElement translation = child("translation");
    const char* axes[3] = {"x", "y", "z"};
    for (int i = 0; i < 3; ++i) {
        rotation.setAttribute(QString::fromLatin1(axes[i]), number(v->rotation[i]));
        translation.setAttribute(QString::fromLatin1(axes[i]), number(v->translation[i]));
    }
    QDomElement background = child("backgroundcolor");
    setColorAttributes(background, v->backgroundColor.get());
    QDomElement box = child("boundingbox");
    box.setAttribute(QStringLiteral("show"), v->boundingBoxVisible ? 1 : 0);
    setColorAttributes(box, v->boxColor.get());
    QDomElement bar = child("scalebar");
    bar.setAttribute(QStringLiteral("show"), v->scaleBarVisible ? 1 : 0);
    setColorAttributes(bar, v->scaleBarColor.get());
    bar.setAttribute(QStringLiteral("location"), int(v->scaleBarCorner));
    bar.setAttribute(QStringLiteral("barsize"), number(v->scaleBarLength));
    return e;
}

// Applies the parts that are present and leaves the settings of absent ones untouched. It also
// works without a view: the controls are set and the signals sent, and just the direct writes to
// the view are skipped.
void ViewForm::loadSession(QDomElement& element)
{
    GelkWidget* v = view();
    const QDomElement window = firstBelow(element, "window");
    if (!window.isNull()) {
        // A size that was not saved falls back to the view's present size, or to the box when
        // there is no view.
        const int width = intAttribute(window, "width", QString::number(v ? v->width() : windowWidth->value()));
        const int height = intAttribute(window, "height", QString::number(v ? v->height() : windowHeight->value()));
        const bool preserve = intAttribute(window, "preserve", QStringLiteral("0")) > 0;
        windowWidth->setValue(width);
        windowHeight->setValue(height);
        chkWindowAspectRatio->setChecked(preserve);
        // The boxes emit only when their value changes, and they clamp: a saved width of 3000 on a
        // screen 1920 wide shows 1920. These explicit signals send the saved size and flag in
        // full, also when the controls already held them and stayed silent.
        emit changeWindowDimensions(width, height);
        emit toggleWindowAspectRatio(preserve);
    }
    const QDomElement rotation = firstBelow(element, "rotation");
    if (!rotation.isNull()) {
        const double x = realAttribute(rotation, "x", QStringLiteral("0"));
        const double y = realAttribute(rotation, "y", QStringLiteral("0"));
        const double z = realAttribute(rotation, "z", QStringLiteral("0"));
        qDebug("x %f y %f z %f", x, y, z);
        // This fills the boxes silently and brings the angles into range; changeRotation() then
        // sends all three in one signal. The translation below works the same way.
        rotationChanged(x, y, z);
        changeRotation();
    }
    const QDomElement translation = firstBelow(element, "translation");
    if (!translation.isNull()) {
        translationChanged(realAttribute(translation, "x", QStringLiteral("0")),
                           realAttribute(translation, "y", QStringLiteral("0")),
                           realAttribute(translation, "z", QStringLiteral("0")));
        changeTranslation();
    }
    const QDomElement background = firstBelow(element, "backgroundcolor");
    if (!background.isNull())
        setBackground(colorOf(background, "0", "0", "0"));
    const QDomElement box = firstBelow(element, "boundingbox");
    if (!box.isNull()) {
        const QColor color = colorOf(box, "0", "0", "255");
        setColorSwatch(btnColor, color);
        // The colour is stored before the check box is set, so a toggle that shows the box already
        // finds the new colour. The scale bar below follows the same order with its colour, corner
        // and length.
        if (v)
            v->boxColor = color;
        chkBoundingBox->setChecked(intAttribute(box, "show", QStringLiteral("0")) > 0);
    }
    const QDomElement bar = firstBelow(element, "scalebar");
    if (!bar.isNull()) {
        const QColor color = colorOf(bar, "0", "0", "0");
        setColorSwatch(btnScaleColor, color);
        if (v) {
            v->scaleBarColor = color;
            v->scaleBarCorner = intAttribute(bar, "location", QStringLiteral("0"));
            const double length = realAttribute(bar, "barsize", QStringLiteral(".3"));
            // A length that is no finite number would draw nothing sensible.
            v->scaleBarLength = std::isfinite(length) ? length : 0.3;
        }
        chkScaleBar->setChecked(intAttribute(bar, "show", QStringLiteral("0")) > 0);
    }
}

// ------------------------------------------------------- showing, hiding

void ViewForm::showEvent(QShowEvent* e)
{
    // Reports the dialog as shown under its action name; hideEvent() reports the opposite, so the
    // action follows the window however it was opened or closed.
    MainForm::checkWindowAction("windowViewAction", true);
    QDialog::showEvent(e);
}

void ViewForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowViewAction", false);
    QDialog::hideEvent(e);
}
