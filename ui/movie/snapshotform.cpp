/*
 * Runs the snapshot dialog: the user picks a format, a file name, a size and a scenario, and a
 * click captures the view and writes or prints the picture. takeSnapShot() drives this: it settles
 * name and format, asks about an existing file, runs the scenario, saves the application's
 * grabbedImage and moves the file name on. A capture is drawn into a pbuffer where these are
 * usable and comes from the view otherwise. The composite scenarios hand the work to a
 * SnapShotComposer, which calls back through SnapShotFormHost to change the view and capture it.
 * An error text in m_captureError keeps the picture from being written.
 */
#include "ui/movie/snapshotform.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/gl/pbuffer.h"
#include "render/view/fragmentprogram.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/volume/voxelarray.h"
#include "ui/filechooser.h"
#include "ui/main/embeddedimages.h"
#include "ui/main/mainform.h"
#include "ui/movie/movieoutput.h"
#include "ui/movie/snapshotcomposer.h"
#include "ui/movie/snapshotsettings.h"

#include <QScopeGuard>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

using namespace snapshotsettings;

namespace {

// The previous unit of the width and of the height combo, once for the
// program, updated at every unit change.
int previousWidthUnit = SnapPixels;
int previousHeightUnit = SnapPixels;

// The button's camera: "camera.png" of the program's embedded images.
QIcon cameraIcon()
{
    return QIcon(embeddedPixmap(QStringLiteral("camera.png")));
}

QSpacerItem* sideSpacer(int w)
{
    return new QSpacerItem(w, 20, QSizePolicy::Expanding, QSizePolicy::Minimum);
}

} // namespace

// The dialog's side of the composites: channel states, rotation and stereo
// angle of the current view, and one capture at a time.
class SnapShotFormHost : public SnapShotHost
{
public:
    explicit SnapShotFormHost(SnapShotForm* form) : f(form) {}

    // A null image is how captureOnce() reports failure, so it is turned into the false the
    // composer expects.
    bool capture(QImage& frame) override
    {
        frame = f->captureOnce();
        return !frame.isNull();
    }
    // Without a current stack the list is empty, and the composer then builds and restores empty
    // lists too.
    std::vector<int> channelStates() override
    {
        std::vector<int> states;
        if (VoxelArray* a = application()->currentArray())
            for (const Channel& c : a->channels)
                states.push_back(c.state);
        return states;
    }
    void setChannelStates(const std::vector<int>& states) override
    {
        VoxelArray* a = application()->currentArray();
        if (a == nullptr)
            return;
        // Stops at the shorter of the two lists, so a list of another length changes the channels
        // it covers and leaves the rest alone.
        for (size_t c = 0; c < a->channels.size() && c < states.size(); ++c)
            a->channels[c].state = static_cast<signed char>(states[c]);
    }
    void markRenderListDirty() override
    {
        GelkWidget* view = application()->currentView;
        if (view && view->renderThread)
            view->renderThread->renderListDirty = true;
    }
    // The form does not turn the view itself: the angles go out as its rotate signal, and the
    // connected slots act on them.
    void rotate(double x, double y, double z) override { emit f->rotate(x, y, z); }
    void setStereoPairAngle(double degrees) override
    {
        if (GelkWidget* view = application()->currentView)
            view->setStereoPairAngle(degrees);
    }
    void turnBack() override
    {
        // The pointer is set while takeSnapShot() runs its scenario and is null outside it, hence
        // the test.
        if (f->m_passingSets)
            f->m_passingSets->turnBack();
    }

private:
    // Not owned. The host is a local of the form's own methods, so the form outlives it.
    SnapShotForm* f;
};

// Builds the widgets first, then fills in the texts, then connects the slots and last calls
// init(). Values set during construction therefore reach no slot of the form, which matters for
// the grid boxes: their slots rebuild a table that is created after them.
SnapShotForm::SnapShotForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("SnapShotForm"));
    setModal(modal);

    SnapShotFormLayout = new QVBoxLayout(this);
    SnapShotFormLayout->setObjectName(QStringLiteral("SnapShotFormLayout"));
    SnapShotFormLayout->setContentsMargins(11, 11, 11, 11);
    SnapShotFormLayout->setSpacing(6);

    grpDimensions = new QGroupBox(this);
    grpDimensions->setObjectName(QStringLiteral("grpDimensions"));
    grpDimensionsLayout = new QGridLayout(grpDimensions);
    grpDimensionsLayout->setContentsMargins(11, 11, 11, 11);
    grpDimensionsLayout->setSpacing(6);
    grpDimensionsLayout->setAlignment(Qt::AlignTop);

    auto label = [](QWidget* parent, const char* objectName) {
        auto* l = new QLabel(parent);
        l->setObjectName(QString::fromLatin1(objectName));
        return l;
    };
    auto combo = [](QWidget* parent, const char* objectName) {
        auto* c = new QComboBox(parent);
        c->setObjectName(QString::fromLatin1(objectName));
        return c;
    };
    auto floatBox = [](QWidget* parent, const char* objectName) {
        auto* b = new FloatSpinBox(parent, objectName);
        b->setObjectName(QString::fromLatin1(objectName));
        b->setDoubleLineStep(1);
        b->setDoubleMaxValue(10000);
        b->setDoubleMinValue(1);
        b->setDoubleValue(1);
        return b;
    };

    lblFormat = label(grpDimensions, "lblFormat");
    cboFormat = combo(grpDimensions, "cboFormat");
    lblFilename = label(grpDimensions, "lblFilename");
    snapShotChooser = new FileChooser(grpDimensions, "snapShotChooser");
    snapShotChooser->setMode(FileChooser::SaveFile);
    // Taking the snapshot asks about an existing file (the name may still
    // get the format's extension): the dialog does not ask as well.
    snapShotChooser->setConfirmOverwrite(false);
    lblX = label(grpDimensions, "lblX");
    windowWidth = floatBox(grpDimensions, "windowWidth");
    cboWidthUnits = combo(grpDimensions, "cboWidthUnits");
    lblY = label(grpDimensions, "lblY");
    windowHeight = floatBox(grpDimensions, "windowHeight");
    cboHeightUnits = combo(grpDimensions, "cboHeightUnits");
    lblRes = label(grpDimensions, "lblRes");
    spnResUnits = new QSpinBox(grpDimensions);
    spnResUnits->setObjectName(QStringLiteral("spnResUnits"));
    // The lower bound of 1 keeps a resolution of 0 out of the conversions between lengths and
    // pixels.
    spnResUnits->setRange(1, 2400);
    spnResUnits->setValue(72);
    cboResUnit = combo(grpDimensions, "cboResUnit");
    chkWatermark = new QCheckBox(grpDimensions);
    chkWatermark->setObjectName(QStringLiteral("chkWatermark"));

    grpDimensionsLayout->addWidget(lblFormat, 0, 0, 1, 2);
    grpDimensionsLayout->addWidget(cboFormat, 0, 2, 1, 2);
    grpDimensionsLayout->addWidget(lblFilename, 1, 0, 1, 2);
    grpDimensionsLayout->addWidget(snapShotChooser, 1, 2, 1, 2);
    grpDimensionsLayout->addWidget(lblX, 2, 0);
    grpDimensionsLayout->addWidget(windowWidth, 2, 1, 1, 2);
    grpDimensionsLayout->addWidget(cboWidthUnits, 2, 3);
    grpDimensionsLayout->addWidget(lblY, 3, 0);
    grpDimensionsLayout->addWidget(windowHeight, 3, 1, 1, 2);
    grpDimensionsLayout->addWidget(cboHeightUnits, 3, 3);
    grpDimensionsLayout->addWidget(lblRes, 4, 0);
    grpDimensionsLayout->addWidget(spnResUnits, 4, 1, 1, 2);
    grpDimensionsLayout->addWidget(cboResUnit, 4, 3);
    grpDimensionsLayout->addWidget(chkWatermark, 5, 0, 1, 4);
    SnapShotFormLayout->addWidget(grpDimensions);

    cboScenario = combo(this, "cboScenario");
    SnapShotFormLayout->addWidget(cboScenario);

    stkSnap = new QStackedWidget(this);
    stkSnap->setObjectName(QStringLiteral("stkSnap"));

    // Page 0: the channel grid.
    ChannelPage = new QWidget(stkSnap);
    ChannelPage->setObjectName(QStringLiteral("ChannelPage"));
    ChannelPageLayout = new QGridLayout(ChannelPage);
    ChannelPageLayout->setObjectName(QStringLiteral("ChannelPageLayout"));
    ChannelPageLayout->setContentsMargins(11, 11, 11, 11);
    ChannelPageLayout->setSpacing(6);
    spnGridWidth = new QSpinBox(ChannelPage);
    spnGridWidth->setObjectName(QStringLiteral("spnGridWidth"));
    spnGridWidth->setMinimum(1);
    spnGridWidth->setValue(1);
    textLabel2_2 = label(ChannelPage, "textLabel2_2");
    textLabel2_2->setAlignment(Qt::AlignCenter);
    spnGridHeight = new QSpinBox(ChannelPage);
    spnGridHeight->setObjectName(QStringLiteral("spnGridHeight"));
    spnGridHeight->setMinimum(1);
    spnGridHeight->setValue(1);
    // The 2 x 2 size is a start value; updateLayout() sets the real size and puts a combo box into
    // each cell.
    tblLayout = new QTableWidget(2, 2, ChannelPage);
    tblLayout->setObjectName(QStringLiteral("tblLayout"));
    tblLayout->setShowGrid(true);
    tblLayout->setSelectionMode(QAbstractItemView::SingleSelection);
    tblLayout->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    ChannelPageLayout->addWidget(spnGridWidth, 0, 0);
    ChannelPageLayout->addWidget(textLabel2_2, 0, 1);
    ChannelPageLayout->addWidget(spnGridHeight, 0, 2);
    ChannelPageLayout->addWidget(tblLayout, 1, 0, 1, 3);
    // The pages stand in another order than the scenarios in cboScenario, where the stereo pair
    // comes last. changeScenario() therefore selects a page by its widget and not by the combo's
    // index.
    stkSnap->insertWidget(0, ChannelPage);

    // Page 1: the stereo pair.
    wStereo = new QWidget(stkSnap);
    wStereo->setObjectName(QStringLiteral("wStereo"));
    wStereoLayout = new QHBoxLayout(wStereo);
    wStereoLayout->setObjectName(QStringLiteral("wStereoLayout"));
    wStereoLayout->setContentsMargins(0, 0, 0, 0);
    wStereoLayout->setSpacing(6);
    buttonGroup1 = new QGroupBox(wStereo);
    buttonGroup1->setObjectName(QStringLiteral("buttonGroup1"));
    buttonGroup1->setFlat(true);
    buttonGroup1->setStyleSheet(QStringLiteral("QGroupBox#buttonGroup1 { border: none; }"));
    buttonGroup1Layout = new QGridLayout(buttonGroup1);
    buttonGroup1Layout->setContentsMargins(11, 11, 11, 11);
    buttonGroup1Layout->setSpacing(6);
    buttonGroup1Layout->setAlignment(Qt::AlignTop);
    textLabel1_2 = label(buttonGroup1, "textLabel1_2");
    textLabel1_2->setAlignment(Qt::AlignCenter);
    rdoLeft = new QRadioButton(buttonGroup1);
    rdoLeft->setObjectName(QStringLiteral("rdoLeft"));
    rdoRight = new QRadioButton(buttonGroup1);
    rdoRight->setObjectName(QStringLiteral("rdoRight"));
    rdoRight->setChecked(true);
    auto* eyes = new QButtonGroup(buttonGroup1);
    eyes->addButton(rdoLeft);
    eyes->addButton(rdoRight);
    textLabel2_3 = label(buttonGroup1, "textLabel2_3");
    textLabel2_3->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    spnEyeAngle = new QSpinBox(buttonGroup1);
    spnEyeAngle->setObjectName(QStringLiteral("spnEyeAngle"));
    // The angle is the whole angle between the two eyes; the composer gives one half of it to
    // either side, so 5 to 50 here means 2.5 to 25 degrees per eye.
    spnEyeAngle->setRange(5, 50);
    spnEyeAngle->setValue(7);
    buttonGroup1Layout->addWidget(textLabel1_2, 0, 0, 1, 2);
    buttonGroup1Layout->addWidget(rdoLeft, 1, 0);
    buttonGroup1Layout->addWidget(rdoRight, 1, 1);
    buttonGroup1Layout->addWidget(textLabel2_3, 2, 0);
    buttonGroup1Layout->addWidget(spnEyeAngle, 2, 1);
    wStereoLayout->addWidget(buttonGroup1);
    stkSnap->insertWidget(1, wStereo);

    // Page 2: the orthographic cross.
    OrthographicPage = new QWidget(stkSnap);
    OrthographicPage->setObjectName(QStringLiteral("OrthographicPage"));
    OrthographicPageLayout = new QVBoxLayout(OrthographicPage);
    OrthographicPageLayout->setObjectName(QStringLiteral("OrthographicPageLayout"));
    OrthographicPageLayout->setContentsMargins(11, 11, 11, 11);
    OrthographicPageLayout->setSpacing(6);
    // Parents the box to OrthographicPage, so the page has to exist before the first call.
    auto check = [this](const char* objectName, bool on) {
        auto* c = new QCheckBox(OrthographicPage);
        c->setObjectName(QString::fromLatin1(objectName));
        c->setChecked(on);
        return c;
    };
    layout11 = new QHBoxLayout();
    layout11->setObjectName(QStringLiteral("layout11"));
    chkTop = check("chkTop", true);
    layout11->addItem(sideSpacer(41));
    layout11->addWidget(chkTop);
    layout11->addItem(sideSpacer(51));
    layout13 = new QHBoxLayout();
    layout13->setObjectName(QStringLiteral("layout13"));
    chkLeft = check("chkLeft", false);
    textLabel1_5 = label(OrthographicPage, "textLabel1_5");
    textLabel1_5->setFixedSize(30, 30);
    // A label does not paint its background by itself; without this the grey set in the palette
    // would not show. The square stands for the main view, with the four side boxes placed around
    // it.
    textLabel1_5->setAutoFillBackground(true);
    QPalette grey = textLabel1_5->palette();
    grey.setColor(QPalette::Window, QColor(127, 127, 127));
    textLabel1_5->setPalette(grey);
    chkRight = check("chkRight", true);
    layout13->addItem(sideSpacer(21));
    layout13->addWidget(chkLeft);
    layout13->addWidget(textLabel1_5);
    layout13->addWidget(chkRight);
    layout13->addItem(sideSpacer(21));
    layout12 = new QHBoxLayout();
    layout12->setObjectName(QStringLiteral("layout12"));
    chkBottom = check("chkBottom", false);
    layout12->addItem(sideSpacer(21));
    layout12->addWidget(chkBottom);
    layout12->addItem(sideSpacer(21));
    OrthographicPageLayout->addLayout(layout11);
    OrthographicPageLayout->addLayout(layout13);
    OrthographicPageLayout->addLayout(layout12);
    stkSnap->insertWidget(2, OrthographicPage);
    SnapShotFormLayout->addWidget(stkSnap);

    btnTakeSnapShot = new QToolButton(this);
    btnTakeSnapShot->setObjectName(QStringLiteral("btnTakeSnapShot"));
    btnTakeSnapShot->setIcon(cameraIcon());
    btnTakeSnapShot->setIconSize(QSize(32, 32));
    SnapShotFormLayout->addWidget(btnTakeSnapShot);

    // Has to come before the size is computed, since the texts and combo entries go into
    // minimumSizeHint().
    languageChange();
    resize(QSize(199, 384).expandedTo(minimumSizeHint()));

    // The combo boxes are connected by activated, which reports a choice by the user and stays
    // silent when code sets the index. The spin boxes use valueChanged, which also fires on
    // setValue(), so code that sets the grid boxes has to reckon with their slots.
    connect(btnTakeSnapShot, &QToolButton::clicked, this, &SnapShotForm::takeSnapShot);
    connect(cboScenario, QOverload<int>::of(&QComboBox::activated), this, &SnapShotForm::changeScenario);
    connect(spnGridHeight, QOverload<int>::of(&QSpinBox::valueChanged), this, &SnapShotForm::changeGridH);
    connect(spnGridWidth, QOverload<int>::of(&QSpinBox::valueChanged), this, &SnapShotForm::changeGridW);
    connect(chkWatermark, &QCheckBox::toggled, this, &SnapShotForm::toggleWatermark);
    connect(cboHeightUnits, QOverload<int>::of(&QComboBox::activated), this, &SnapShotForm::heightUnitsChanged);
    connect(cboWidthUnits, QOverload<int>::of(&QComboBox::activated), this, &SnapShotForm::widthUnitsChanged);
    connect(cboResUnit, QOverload<int>::of(&QComboBox::activated), this, &SnapShotForm::resUnitsChanged);
    connect(cboFormat, QOverload<int>::of(&QComboBox::activated), this, &SnapShotForm::formatChanged);

    init();
}

SnapShotForm::~SnapShotForm()
{
    // A pbuffer is normally released at the end of a snapshot; this covers one that is still held
    // when the dialog goes.
    releasePbuffer();
}

// Besides setting the texts it refills the combo boxes, which puts them back to their defaults:
// TIFF, pixels, inches for the resolution and a single image. A call on a dialog in use therefore
// also drops the user's choices there.
void SnapShotForm::languageChange()
{
    setWindowTitle(tr("SnapShot"));
    setWindowIconText(QString());
    grpDimensions->setTitle(tr("Output Settings"));
    lblFormat->setText(tr("Format"));
    lblFilename->setText(tr("Filename"));
    lblX->setText(tr("X"));
    lblY->setText(tr("Y"));
    lblRes->setText(tr("Res"));
    chkWatermark->setText(tr("Show Watermark"));
    textLabel2_2->setText(tr("<p align=\"center\"><b>x</b></p>"));
    buttonGroup1->setTitle(QString());
    textLabel1_2->setText(tr("Dominant Eye"));
    rdoLeft->setText(tr("Left"));
    rdoRight->setText(tr("Right"));
    textLabel2_3->setText(tr("Angle"));
    for (QCheckBox* c : {chkTop, chkLeft, chkRight, chkBottom})
        c->setText(QString());
    textLabel1_5->setText(QString());
    btnTakeSnapShot->setText(QString());
    btnTakeSnapShot->setToolTip(tr("Take a snapshot of the current image."));

    // The position of an item is its meaning: the indices are compared with the Snap constants and
    // passed on as format, unit or scenario. Items may be reworded, but a change of order has to
    // be matched in those constants.
    auto refill = [](QComboBox* c, const QStringList& items, int current) {
        c->clear();
        c->addItems(items);
        c->setCurrentIndex(current);
    };
    refill(cboFormat, {tr("PNG"), tr("Raw"), tr("Tiff"), tr("To Printer")}, SnapTiff);
    refill(cboWidthUnits, {tr("inches"), tr("pixels")}, SnapPixels);
    refill(cboHeightUnits, {tr("inches"), tr("pixels")}, SnapPixels);
    refill(cboResUnit, {tr("cm"), tr("inches")}, 1);
    refill(cboScenario, {tr("Single Image"), tr("Channel Separate"), tr("Orthographic"), tr("Stereo")}, SnapSingle);
}

void SnapShotForm::init()
{
    // The argument matches the format that languageChange() has just selected in the box.
    fileFormatChanged(SnapTiff);
    pbuffer = nullptr;
    PBuffer::loadEntryPoints();
    updateOutputGroup();
    tblLayout->horizontalHeader()->hide();
    tblLayout->verticalHeader()->hide();
    // The default scenario, a single image, has no options page. The page area is hidden before
    // adjustSize() so that the dialog shrinks to what is left.
    stkSnap->hide();
    adjustSize();
}

// Disables the whole output group, format and file name included, when pbuffers cannot be used. A
// snapshot can still be taken then, with the values the disabled boxes hold.
void SnapShotForm::updateOutputGroup()
{
    GelkApplication* app = application();
    const bool usable = app != nullptr && app->pbuffersUsable();
    grpDimensions->setEnabled(usable);
    grpDimensions->setToolTip(usable ? QString()
                                     : tr("Sorry you're video card does not support Pbuffers.\n  So the image will be "
                                          "whatever is on screen.\n  Do not overlap the main window when saving!"));
}

// ------------------------------------------------------------ the snapshot

void SnapShotForm::takeSnapShot()
{
    // The order matters: the format is settled before the name is fixed, the name is fixed before
    // the file is looked up, and the overwrite question comes before the first capture. A return
    // up to that point leaves the picture last grabbed and the capture error untouched.
    GelkApplication* app = application();
    if (app == nullptr || app->currentIndex() < 0 || app->currentArray() == nullptr)
        return;
    const int dpi = dotsPerInch(spnResUnits->value(), cboResUnit->currentIndex());
    qDebug("****  Click!  ****");
    const QString given = snapShotChooser->fileName().trimmed();
    if (given.isEmpty()) {
        // The name may get another extension below, when fixFileName() fits it to the chosen
        // format.
        snapShotChooser->setFileName(QStringLiteral("gelk0000.tif"));
    } else if (cboFormat->currentIndex() != SnapPrinter) {
        // The file written is the one named: a name ending in the extension
        // of another format sets the box, and a name whose extension would
        // be replaced (".jpg", ".jpeg") is answered before anything is written.
        const int named = snapshotsettings::formatOfName(given);
        if (named >= 0 && named != cboFormat->currentIndex()) {
            // Setting the index from code does not run formatChanged(). The name needs no change
            // here, because its extension is what chose the format.
            cboFormat->setCurrentIndex(named);
        } else {
            // The question is asked when the fixed name is something other than the given name
            // with the extension added at its end. Simply adding an extension to a bare name
            // passes without a question. Answer 0 is "Yes"; with another answer the snapshot is
            // dropped and the typed name stays in the chooser.
            const QString fixed = snapshotsettings::fixFileName(given, cboFormat->currentIndex());
            if (named < 0 && fixed != given + formatExtension() &&
                Prompter::ask(Prompter::Warning, this, tr("Unknown file type"),
                              tr("Snapshots are written as PNG, Raw or TIFF files: %1 would be written as %2. Write it?")
                                  .arg(given, fixed),
                              {tr("Yes"), tr("No")}, 0, 1) != 0)
                return;
        }
    }
    fixFileName();
    // Read after the fix, so this is the name the file gets; the next file name is derived from it
    // at the end.
    const QString name = snapShotChooser->fileName();
    if (!confirmOverwrite())
        return;

    // Clears what an earlier snapshot left behind. An old error text would stop this one from
    // being written, and an old picture could be taken for the new one.
    m_captureFailed = false;
    m_captureError.clear();
    app->grabbedImage = QImage();
    // The sides an orthographic set or a stereo pair passes make their
    // slice sets: they go once the pictures are taken.
    PassingSliceSets passing(app);
    m_passingSets = &passing;
    // Clears the pointer on each way out of the method, early returns included. The guard is
    // declared after the slice sets and so is destroyed before them, which means m_passingSets
    // does not outlive the object it points to.
    const auto forget = qScopeGuard([this] { m_passingSets = nullptr; });
    try {
        switch (cboScenario->currentIndex()) {
        case SnapSingle:
            // The single image draws and grabs here directly. The composites go through
            // captureOnce() instead, which does the same two steps for one piece at a time.
            if (app->pbuffersUsable())
                doPbuffer();
            click();
            break;
        case SnapChannels: channelSeparate(); break;
        case SnapOrthographic: orthographic(); break;
        case SnapStereo: crossEyeStereo(); break;
        default: qDebug("unknown snapshot scenario"); break;
        }
    } catch (const std::bad_alloc&) {
        // Running out of memory in a scenario ends up in the same error path as a failed capture,
        // so the pbuffer and the slice sets are released below as usual.
        m_captureFailed = true;
        m_captureError = tr("The snapshot could not be taken: the program's memory is exhausted.");
        qWarning("%s", qPrintable(m_captureError));
    }

    const int format = cboFormat->currentIndex();
    const QString file = snapShotChooser->fileName();
    // A view drawn without the stack is not written as a picture of the
    // background: the snapshot stops and says why.
    if (!m_captureError.isEmpty()) {
        // The picture, the pbuffer and the slice sets are let go before the message is shown. The
        // file name is not moved on, so the next click tries the same file again.
        app->grabbedImage = QImage();
        releasePbuffer();
        passing.end();
        Prompter::warning(this, tr("Cannot write to file"),
                          format == SnapPrinter ? tr("The snapshot was not printed.\n%1").arg(m_captureError)
                                                : tr("The snapshot was not written to %1.\n%2").arg(file, m_captureError));
        return;
    }
    bool written = false;
    switch (format) {
    case SnapPng: written = app->savePng(file, dpi); break;
    // The raw format is the one file format here that is saved without the resolution.
    case SnapRaw: written = app->saveRaw(file); break;
    case SnapTiff: written = app->saveTiff(file, dpi); break;
    case SnapPrinter: written = app->printImage(); break;
    default:
        qWarning("I don't know what format you want");
        app->grabbedImage = QImage();
        break;
    }
    // Comes after the saving and before the result is looked at, so a failed write releases the
    // buffer as well.
    releasePbuffer();
    passing.end();

    if (!written) {
        // A file that was not written keeps its name for the next try.
        if (format != SnapPrinter && format >= 0 && format <= SnapTiff)
            Prompter::warning(this, tr("Cannot write to file"),
                              tr("The snapshot was not written to %1.\n%2").arg(file, app->imageErrorString()));
        return;
    }
    // Reached only after a successful write or print, so the number in the name does not advance
    // for a failure.
    snapShotChooser->setFileName(nextFileName(name, format));
}

// Looks up the name as it stands in the chooser, so takeSnapShot() calls it after fixFileName();
// before that the question could be about a file that is not the one written.
bool SnapShotForm::confirmOverwrite()
{
    // Nothing is removed here: the output replaces the file only once the
    // new one is complete, and the printer writes no file at all.
    if (cboFormat->currentIndex() == SnapPrinter)
        return true;
    const QString name = snapShotChooser->fileName();
    if (!QFile::exists(name))
        return true;
    return MovieOutput::askOverwrite(this, name, 1);
}

QString SnapShotForm::formatExtension()
{
    return snapshotsettings::formatExtension(cboFormat->currentIndex());
}

void SnapShotForm::fixFileName()
{
    snapShotChooser->setFileName(snapshotsettings::fixFileName(snapShotChooser->fileName(), cboFormat->currentIndex()));
}

// Sets the chooser's filter from the argument, but fixes the name by the format selected in the
// box. The two have to agree when this is called, or the name gets the extension of the box's
// format. An unknown format leaves the filter as it was.
void SnapShotForm::fileFormatChanged(int format)
{
    bool ok = false;
    const QString filter = formatFilter(format, &ok);
    if (!ok) {
        qWarning("Impossible format selected for SnapShot");
    } else {
        snapShotChooser->setFilters(filter);
    }
    if (!snapShotChooser->fileName().isEmpty())
        fixFileName();
}

void SnapShotForm::formatChanged(int format)
{
    // The printer needs neither a file name nor a size: getWindowWidth() and getWindowHeight()
    // return a fixed 2048 for it, so those boxes are switched off. The watermark box stays usable.
    const bool files = format != SnapPrinter;
    // The name shows the file the format writes before it is written.
    if (files && !snapShotChooser->fileName().trimmed().isEmpty())
        fixFileName();
    for (QWidget* w : std::initializer_list<QWidget*>{lblFilename, snapShotChooser, lblX, lblY, lblRes, windowWidth,
                                                       windowHeight, spnResUnits, cboWidthUnits, cboHeightUnits,
                                                       cboResUnit})
        w->setEnabled(files);
}

// ------------------------------------------------------------ size and units

int SnapShotForm::getWindowWidth()
{
    // The resolution is passed as it stands in its box, without dotsPerInch(). The length entry of
    // the unit boxes follows the resolution's unit, cm or inches, so length and resolution refer
    // to the same unit.
    if (cboFormat->currentIndex() == SnapPrinter)
        return 2048;
    return toPixels(windowWidth->doubleValue(), cboWidthUnits->currentIndex(), spnResUnits->value());
}

int SnapShotForm::getWindowHeight()
{
    if (cboFormat->currentIndex() == SnapPrinter)
        return 2048;
    return toPixels(windowHeight->doubleValue(), cboHeightUnits->currentIndex(), spnResUnits->value());
}

void SnapShotForm::setWindowWidth(const int px)
{
    // Goes the opposite way to getWindowWidth(): the pixels are shown in the unit now selected. It
    // has no special case for the printer, so the box is filled even while that format disables
    // it.
    windowWidth->setDoubleValue(fromPixels(px, cboWidthUnits->currentIndex(), spnResUnits->value()));
}

void SnapShotForm::setWindowHeight(const int px)
{
    windowHeight->setDoubleValue(fromPixels(px, cboHeightUnits->currentIndex(), spnResUnits->value()));
}

void SnapShotForm::WindowDimensionsChanged(int w, int h)
{
    setWindowWidth(w);
    setWindowHeight(h);
}

// The box holds a bare number, so the unit it was entered in has to be remembered from outside;
// previous refers to the variable for that box. Choosing the same unit again also comes here, and
// then the value is converted from the unit to itself.
void SnapShotForm::unitsChanged(FloatSpinBox* box, int& previous, int unit)
{
    // Computed before the range changes, so that a new minimum cannot alter the number the
    // conversion starts from.
    const double v = convertUnit(box->doubleValue(), previous, unit, spnResUnits->value());
    // The step first: the box keeps its range in doubles across the change.
    if (unit == SnapLengthUnit) {
        box->setDoubleLineStep(0.01);
        box->setDoubleMinValue(0.01);
    } else {
        box->setDoubleLineStep(1);
        box->setDoubleMinValue(1);
    }
    box->setDoubleMaxValue(10000);
    box->setDoubleValue(v);
    // Has to come last: the conversion above still needs the old unit.
    previous = unit;
}

void SnapShotForm::widthUnitsChanged(int unit)
{
    unitsChanged(windowWidth, previousWidthUnit, unit);
}

void SnapShotForm::heightUnitsChanged(int unit)
{
    unitsChanged(windowHeight, previousHeightUnit, unit);
}

// Renames the length entry of both size boxes, so that lengths are read in the unit of the
// resolution. The numbers in the boxes are left as they are and are not converted.
void SnapShotForm::resUnitsChanged(int unit)
{
    const QString name = unit == 0 ? tr("cm") : tr("inches");
    cboWidthUnits->setItemText(0, name);
    cboHeightUnits->setItemText(0, name);
}

// ------------------------------------------------------------ watermark, visibility

void SnapShotForm::toggleWatermark(bool on)
{
    // Without a view or its render thread the click changes the check box alone; showEvent() hands
    // the state over the next time the dialog is shown.
    GelkWidget* view = application() ? application()->currentView : nullptr;
    if (view == nullptr || view->renderThread == nullptr)
        return;
    view->renderThread->showWatermark = on;
    view->startRendering();
}

void SnapShotForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowSnapshotAction", true);
    // The dialog is made before the settings are read: the pbuffer setting
    // is known only now.
    updateOutputGroup();
    GelkWidget* view = application() ? application()->currentView : nullptr;
    if (view != nullptr) {
        // The size boxes start from the size of the view at each showing, which replaces a size
        // typed in before.
        WindowDimensionsChanged(view->width(), view->height());
        if (view->renderThread)
            view->renderThread->showWatermark = chkWatermark->isChecked();
    }
    // The number of channels may have changed while the dialog was hidden, so the grid is set up
    // again.
    configureGrid();
    QDialog::showEvent(e);
}

void SnapShotForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowSnapshotAction", false);
    GelkWidget* view = application() ? application()->currentView : nullptr;
    // The watermark belongs to the open dialog: the flag is cleared here while the check box keeps
    // its state, and showEvent() sets the flag from the box again.
    if (view != nullptr && view->renderThread)
        view->renderThread->showWatermark = false;
    QDialog::hideEvent(e);
}

// ------------------------------------------------------------ capture

void SnapShotForm::doPbuffer()
{
    // Draws the view into the pbuffer and leaves the reading of the picture to click(). Text is
    // scaled by the longer side: a 2048 x 1024 buffer gives 2048 / 512 = 4, while a 300 x 200 one
    // gives max(1, 0) = 1.
    GelkApplication* app = application();
    GelkWidget* view = app ? app->currentView : nullptr;
    if (view == nullptr)
        return;
    QCoreApplication::processEvents();
    view->stopRendering();
    // The buffer is made for the first capture and then reused by the other pieces of a composite,
    // so they share one size. takeSnapShot() releases it at the end, and the next snapshot makes
    // one for the size entered then.
    if (pbuffer == nullptr)
        pbuffer = app->makePbuffer(getWindowWidth(), getWindowHeight());
    if (pbuffer == nullptr)
        return; // the capture comes from the view
    // Text grows with the output by whole steps of 512 pixels; an output
    // smaller than that keeps the view's text size (a quotient of 0 would
    // shrink the text to a single point).
    // A frame not drawn for want of room is said, not taken from the buffer.
    if (!app->drawOffscreen(pbuffer, double(std::max(1, std::max(pbuffer->width(), pbuffer->height()) / 512))) &&
        !app->imageErrorString().isEmpty() && m_captureError.isEmpty()) {
        // Reached when no error is held yet, so an earlier message is not replaced. A failed draw
        // that comes without a message does not count as an error here.
        m_captureFailed = true;
        m_captureError = app->imageErrorString();
    }
}

void SnapShotForm::click()
{
    // Grabs one frame into the application's grabbedImage. The pbuffer may be null, which is the
    // case when the picture comes from the view.
    GelkApplication* app = application();
    if (app == nullptr)
        return;
    // Used for the log line below alone; the pbuffer is passed to captureFrame() whatever this
    // says.
    const bool offscreen = pbuffer != nullptr && app->hasPbuffer() && PBuffer::available();
    if (!app->captureFrame(pbuffer, "Could not allocate memory for buffer")) {
        m_captureFailed = true;
        // An error from doPbuffer() came first and is kept, since it tells why there was no frame
        // to grab.
        if (m_captureError.isEmpty())
            m_captureError = app->imageErrorString();
    } else if (offscreen)
        qDebug("doing Pbuffer");
}

QImage SnapShotForm::captureOnce()
{
    // The application is used without a test, so the callers make sure that it exists; the
    // scenarios run from takeSnapShot(), which has checked it.
    GelkApplication* app = application();
    if (app->pbuffersUsable())
        doPbuffer();
    click();
    QImage frame = app->grabbedImage;
    // Emptied after the frame is taken out, so a next capture that fails yields a null image
    // instead of this piece once more.
    app->grabbedImage = QImage();
    return frame;
}

void SnapShotForm::releasePbuffer()
{
    // Makes a second call harmless, so the error path, the normal end and the destructor can all
    // call it without asking whether a buffer exists.
    if (pbuffer == nullptr)
        return;
    GelkApplication* app = application();
    // The program made for the buffer is deleted in the buffer's own context.
    pbuffer->Activate(nullptr);
    if (app && app->fragmentProgram && pbuffer->fragmentProgramId != 0)
        app->fragmentProgram->deleteProgram(GLuint(pbuffer->fragmentProgramId));
    pbuffer->fragmentProgramId = 0;
    // The context is left before the buffer that owns it is deleted.
    pbuffer->Deactivate();
    delete pbuffer;
    // The null pointer is what tells doPbuffer() to make a new buffer.
    pbuffer = nullptr;
}

// Turns the picture upside down row by row: with a height of 3, row 0 comes from row 2, row 1 from
// itself and row 2 from row 0. On success the old data is freed with delete[], so it has to come
// from new[], and the caller owns the returned array. When memory runs out the result is null and
// the data still belongs to the caller.
GLubyte* SnapShotForm::flipImage(GLubyte* data, int width, int height, int bytesPerPixel)
{
    // Computed in size_t, so that a large picture does not overflow an int.
    const size_t row = size_t(width) * size_t(bytesPerPixel);
    GLubyte* flipped = new (std::nothrow) GLubyte[row * size_t(height)];
    if (flipped == nullptr)
        return nullptr;
    for (int i = 0; i < height; ++i)
        std::memcpy(flipped + size_t(i) * row, data + size_t(height - 1 - i) * row, row);
    delete[] data;
    return flipped;
}

// ------------------------------------------------------------ scenarios

int SnapShotForm::channelCount() const
{
    // Gives -1 when there is no current stack, which keeps that case apart from a stack without
    // channels. The callers test for a negative count.
    GelkApplication* app = application();
    VoxelArray* a = app && app->currentIndex() >= 0 ? app->currentArray() : nullptr;
    return a ? int(a->channels.size()) : -1;
}

void SnapShotForm::changeScenario(int scenario)
{
    switch (scenario) {
    case SnapSingle: stkSnap->hide(); break;
    case SnapChannels:
        stkSnap->setCurrentWidget(ChannelPage);
        stkSnap->show();
        break;
    case SnapOrthographic:
        stkSnap->setCurrentWidget(OrthographicPage);
        stkSnap->show();
        break;
    case SnapStereo:
        stkSnap->setCurrentWidget(wStereo);
        stkSnap->show();
        break;
    default: break;
    }
    // Fits the dialog to the page just shown, or to the space gained when the page area was
    // hidden.
    adjustSize();
}

void SnapShotForm::configureGrid()
{
    const int C = channelCount();
    if (C < 0)
        return;
    // The grid is meant to hold a cell for each channel and one more: three channels make n = 4. A
    // stack with one channel, n = 2, leaves the grid as it is.
    const int n = C + 1;
    if (n == 2)
        return;
    spnGridWidth->setMaximum(n);
    spnGridHeight->setMaximum(n);
    const int s = fittedSide(n);
    spnGridWidth->setValue(s);
    spnGridHeight->setValue(s);
    // Setting the boxes runs their slots, which build the table too, but a value that stays the
    // same sends no signal. This call fills the table in that case as well.
    updateLayout(n);
}

// Fits the other side of the grid to the one the user changed and builds the table again. Without
// the blocked signals the two boxes would answer each other: a new width sets the height, whose
// slot would set the width again.
void SnapShotForm::gridSideChanged(int side, QSpinBox* other)
{
    const int C = channelCount();
    if (C < 0)
        return;
    const int n = C + 1;
    const int v = otherSide(side, other->value(), n);
    // Set without the other box's own slot running.
    const bool blocked = other->blockSignals(true);
    other->setValue(v);
    // Puts back the earlier state instead of plain false, so a block set by a caller stays in
    // force.
    other->blockSignals(blocked);
    updateLayout(n);
}

void SnapShotForm::changeGridW(int w)
{
    gridSideChanged(w, spnGridHeight);
}

void SnapShotForm::changeGridH(int h)
{
    gridSideChanged(h, spnGridWidth);
}

// Here n is the number of channels plus one. The cells are filled from scratch with their initial
// entries, so entries the user picked are lost whenever the size of the grid changes.
void SnapShotForm::updateLayout(const int n)
{
    // The position of an entry is passed to the composer as it is, so the list has to follow the
    // composer's numbering: the channels first, then "All" at C and "Off" at C + 1.
    const QStringList entries = gridEntries(n);
    const int rows = spnGridHeight->value();
    const int columns = spnGridWidth->value();
    tblLayout->clearContents();
    tblLayout->setRowCount(rows);
    tblLayout->setColumnCount(columns);
    for (int i = 0; i < rows * columns; ++i) {
        auto* cell = new QComboBox(tblLayout);
        cell->setEditable(false);
        cell->addItems(entries);
        cell->setCurrentIndex(initialEntry(i, n));
        // The cells are counted row by row: with 3 columns, i = 4 lands in row 1, column 1. The
        // grid boxes have a minimum of 1, so the division is defined.
        tblLayout->setCellWidget(i / columns, i % columns, cell);
        if (i / columns == 0)
            tblLayout->setColumnWidth(i % columns, 50);
    }
}

void SnapShotForm::channelSeparate()
{
    const int C = channelCount();
    if (C < 0)
        return;
    // The size is read from the table and not from the spin boxes, so the entries match the cells
    // that are really there.
    const int columns = tblLayout->columnCount();
    const int rows = tblLayout->rowCount();
    std::vector<int> entries;
    for (int i = 0; i < rows * columns; ++i) {
        auto* cell = qobject_cast<QComboBox*>(tblLayout->cellWidget(i / columns, i % columns));
        entries.push_back(cell ? cell->currentIndex() : C + 1); // no item: "Off"
    }
    SnapShotFormHost host(this);
    SnapShotComposer composer;
    // Width and height are those of one cell: a 2 x 2 grid at 512 x 512 gives a picture of 1024 x
    // 1024.
    const bool ok = composer.channelSeparate(host, getWindowWidth(), getWindowHeight(), columns, rows, entries, C);
    // On failure a null image replaces the partly filled grid. The composer's text goes to the
    // log, while the message for the user comes from m_captureError, which click() and doPbuffer()
    // set during the captures.
    application()->grabbedImage = ok ? composer.result() : QImage();
    if (!ok)
        qWarning("%s", qPrintable(composer.errorString()));
}

void SnapShotForm::orthographic()
{
    GelkApplication* app = application();
    VoxelArray* a = channelCount() >= 0 ? app->currentArray() : nullptr;
    GelkWidget* view = app->currentView;
    if (a == nullptr || view == nullptr)
        return;
    // The parts after the decimal point are cut off toward zero, so 12.7 becomes 12 and -12.7
    // becomes -12. The composer sends these whole degrees back to the view after the last capture.
    const double saved[3] = {std::trunc(double(view->rotation[0])), std::trunc(double(view->rotation[1])),
                             std::trunc(double(view->rotation[2]))};
    // The order has to follow the composer's Side values, Top, Left, Right, Bottom, since it uses
    // them as indices.
    const bool sides[4] = {chkTop->isChecked(), chkLeft->isChecked(), chkRight->isChecked(), chkBottom->isChecked()};
    SnapShotFormHost host(this);
    SnapShotComposer composer;
    // The larger of the stack's width and height is the measure against which the number of slices
    // sets the slab thickness. The entered size is that of the main view; the picture grows by the
    // slabs around it.
    const bool ok = composer.orthographic(host, getWindowWidth(), getWindowHeight(), std::max(a->x(), a->y()), a->z(),
                                          sides, saved);
    app->grabbedImage = ok ? composer.result() : QImage();
    if (!ok)
        qWarning("%s", qPrintable(composer.errorString()));
}

void SnapShotForm::crossEyeStereo()
{
    if (channelCount() < 0)
        return;
    SnapShotFormHost host(this);
    SnapShotComposer composer;
    // Width and height are those of one eye, so 800 x 600 gives a picture of 1600 x 600.
    const bool ok =
        composer.crossEyeStereo(host, getWindowWidth(), getWindowHeight(), spnEyeAngle->value(), rdoRight->isChecked());
    application()->grabbedImage = ok ? composer.result() : QImage();
    if (!ok)
        qWarning("%s", qPrintable(composer.errorString()));
}
