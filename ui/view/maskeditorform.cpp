/*
 * Builds the mask editor dialog and fills its canvas with a picture of the current view.
 * Construction runs in a fixed order: widgets, texts, size, then the graphics scene and its view,
 * which need the frame made with the widgets. Each showing grabs a new frame and sets it as the
 * scene's background brush, and canvasImage() renders that scene back into an image. The scene and
 * its view exist together or are both null, and code that draws tests the scene for this.
 */
#include "ui/view/maskeditorform.h"
#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "ui/main/mainform.h"
#include "ui/view/viewgrab.h"

#include <QButtonGroup>
#include <QFrame>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QToolButton>
#include <new>

namespace {

// Side of the square scene in scene units, and of the image from canvasImage() in pixels. Using
// one constant for both keeps that rendering at a scale of 1.
const int kCanvasSize = 256;

} // namespace

// The texts are set before the resize because minimumSizeHint() depends on them: 348 x 276 is a
// lower bound that grows when longer labels need more room.
MaskEditorForm::MaskEditorForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MaskEditorForm"));
    setModal(modal);
    build();
    languageChange();
    resize(QSize(348, 276).expandedTo(minimumSizeHint()));
    init();
}

void MaskEditorForm::build()
{
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);

    canvasFrame = named(new QFrame(this), "canvasFrame");
    canvasFrame->setFrameShape(QFrame::NoFrame);
    canvasFrame->setMinimumSize(128, 128);
    // The canvas spans the four rows of column 0; the controls share columns 1 and 2 beside it,
    // one row each for the axis, slice, brush size and tools.
    grid->addWidget(canvasFrame, 0, 0, 4, 1);

    buttonGroup1 = named(new QGroupBox(this), "buttonGroup1");
    auto* axes = new QHBoxLayout(buttonGroup1);
    m_axisGroup = new QButtonGroup(this);
    m_axisGroup->setExclusive(true);
    // Addresses of the members, so that the loop can store each new button in its own field. The
    // loop index also becomes the button's id in the group: 0 for X, 1 for Y, 2 for Z.
    QToolButton** axisButtons[3] = {&toolButton1, &toolButton2, &toolButton3};
    const char* axisNames[3] = {"toolButton1", "toolButton2", "toolButton3"};
    for (int i = 0; i < 3; ++i) {
        auto* b = named(new QToolButton(buttonGroup1), axisNames[i]);
        b->setCheckable(true);
        axes->addWidget(b);
        m_axisGroup->addButton(b, i);
        *axisButtons[i] = b;
    }
    // An exclusive group starts with nothing checked, so one axis has to be chosen here; this is
    // Z.
    toolButton3->setChecked(true);
    grid->addWidget(buttonGroup1, 0, 1, 1, 2);

    spinBox1 = spinBox(this, "spinBox1", 0, 99, 0);
    textLabel1 = addLabelled(grid, 1, 1, "textLabel1", spinBox1);
    spinBox2 = spinBox(this, "spinBox2", 1, 99, 1);
    textLabel2 = addLabelled(grid, 2, 1, "textLabel2", spinBox2);

    buttonGroup2 = named(new QGroupBox(this), "buttonGroup2");
    auto* tools = new QGridLayout(buttonGroup2);
    pushButton1 = named(new QPushButton(buttonGroup2), "pushButton1");
    pushButton2 = named(new QPushButton(buttonGroup2), "pushButton2");
    pushButton3 = named(new QPushButton(buttonGroup2), "pushButton3");
    pushButton5 = named(new QPushButton(buttonGroup2), "pushButton5");
    pushButton4 = named(new QPushButton(buttonGroup2), "pushButton4");
    pushButton6 = named(new QPushButton(buttonGroup2), "pushButton6");
    radioButton1 = named(new QRadioButton(buttonGroup2), "radioButton1");
    radioButton2 = named(new QRadioButton(buttonGroup2), "radioButton2");
    // Radio buttons with the same parent exclude each other by default in Qt, so these two need no
    // button group. 2D is the initial choice.
    radioButton1->setChecked(true);
    // Positions do not follow the numbers in the names: pushButton5 sits beside pushButton3, and
    // pushButton4 starts the next row. Read as labels, the rows are Draw and Erase, Clear and
    // Drop, Fill and Threshold.
    tools->addWidget(pushButton1, 0, 0);
    tools->addWidget(pushButton2, 0, 1);
    tools->addWidget(pushButton3, 1, 0);
    tools->addWidget(pushButton5, 1, 1);
    tools->addWidget(pushButton4, 2, 0);
    tools->addWidget(pushButton6, 2, 1);
    tools->addWidget(radioButton1, 3, 0);
    tools->addWidget(radioButton2, 3, 1);
    grid->addWidget(buttonGroup2, 3, 1, 1, 2);
}

void MaskEditorForm::init()
{
    canvas = new (std::nothrow) QGraphicsScene(0, 0, kCanvasSize, kCanvasSize, this);
    // The view is attempted only when the scene exists, so a single test below covers both
    // failures.
    canvasView = canvas ? new (std::nothrow) QGraphicsView(canvas, canvasFrame) : nullptr;
    if (canvas == nullptr || canvasView == nullptr) {
        qWarning("Could not allocate memory for canvas setup");
        // Deleting null is harmless, so this also fits the case where the scene itself failed.
        // Resetting both members keeps the rule that they are set or null together; the dialog
        // then works without a picture.
        delete canvas;
        canvas = nullptr;
        canvasView = nullptr;
        return;
    }
    canvasView->setObjectName(QStringLiteral("canvasView"));
    // A view centres a scene smaller than itself by default; this pins the scene's origin to the
    // top left corner, where the tiling starts.
    canvasView->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    auto* layout = new QHBoxLayout(canvasFrame);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(canvasView);
}

void MaskEditorForm::languageChange()
{
    setWindowTitle(tr("Mask of Zero"));
    buttonGroup1->setTitle(tr("Axis"));
    buttonGroup2->setTitle(tr("Stuff"));
    textLabel1->setText(tr("Slice"));
    textLabel2->setText(tr("Brush Size"));
    toolButton1->setText(tr("X"));
    toolButton2->setText(tr("Y"));
    toolButton3->setText(tr("Z"));
    pushButton1->setText(tr("Draw"));
    pushButton2->setText(tr("Erase"));
    pushButton3->setText(tr("Clear"));
    pushButton5->setText(tr("Drop"));
    pushButton4->setText(tr("Fill"));
    pushButton6->setText(tr("Threshold"));
    radioButton1->setText(tr("2D"));
    radioButton2->setText(tr("3D"));
}

// The grab comes before the base class call, so the background is already replaced when the dialog
// handles its showing.
void MaskEditorForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowMaskEditorAction", true);
    // Without a canvas there is nothing to show a grab on.
    if (canvas)
        grabIntoCanvas();
    QDialog::showEvent(e);
}

void MaskEditorForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMaskEditorAction", false);
    QDialog::hideEvent(e);
}

// Takes a new picture only when a stack is loaded, one is selected and a view exists. On each
// early return the canvas keeps its former background. The caller must have checked that the
// canvas exists.
void MaskEditorForm::grabIntoCanvas()
{
    GelkApplication* app = application();
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0 || app->currentView == nullptr)
        return;
    ViewGrab grabber;
    const QImage frame = grabber.grab();
    if (frame.isNull())
        return;
    // The brush tiles from the scene's origin: a larger frame shows its top
    // left 256 x 256 pixels, a smaller one repeats.
    canvas->setBackgroundBrush(QBrush(QPixmap::fromImage(frame)));
    canvas->update();
    canvasView->viewport()->update();
}

// Renders the scene, not the widget, so scrolling or resizing the dialog does not affect the
// result. With a grabbed frame of 100 x 100, pixel (150, 30) shows frame pixel (50, 30).
QImage MaskEditorForm::canvasImage() const
{
    if (canvas == nullptr)
        return QImage();
    QImage image(kCanvasSize, kCanvasSize, QImage::Format_RGB32);
    // A new QImage has undefined content, and a scene without a background brush paints nothing;
    // the fill makes that case plain black.
    image.fill(Qt::black);
    QPainter painter(&image);
    canvas->render(&painter, QRectF(0, 0, kCanvasSize, kCanvasSize), canvas->sceneRect());
    return image;
}
