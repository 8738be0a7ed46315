// The movie maker's widgets, texts, set-up and small slots.
#include "ui/movie/moviemakerform.h"
#include "app/gelkapp.h"
#include "render/gl/pbuffer.h"
#include "render/volume/voxelarray.h"
#include "ui/filechooser.h"
#include "ui/main/mainform.h"
#include "ui/movie/aviwriter.h"
#include "ui/movie/moviemaker2form.h"
#include "ui/movie/movieframes.h"
#include "ui/movie/viewcapture.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>

namespace {

// The position in this list is what settings() passes on as the rotation or rocking axis, so the
// order must stay in step with the code that reads those settings.
const char* const axisItems[] = {"X", "Y", "Z", "X , Y", "X , Z", "Y , Z", "X , Y , Z", "X & Y", "X & Z", "Y & Z"};

// The range is set before the value because a spin box clamps to its current range, which is 0 to
// 99 on a new one. The parent owns the widget.
QSpinBox* spinBox(QWidget* parent, const char* name, int low, int high, int value)
{
    auto* s = new QSpinBox(parent);
    s->setObjectName(QString::fromLatin1(name));
    s->setRange(low, high);
    s->setValue(value);
    return s;
}

// Made without a text; languageChange() supplies it, so a new label needs a line there as well.
QLabel* label(QWidget* parent, const char* name)
{
    auto* l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    return l;
}

// The duplicates setting concerns entries typed by a user; items added from code are not checked
// against it, and these boxes are not editable.
QComboBox* combo(QWidget* parent, const char* name, bool noDuplicates = false)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setEditable(false);
    c->setDuplicatesEnabled(!noDuplicates);
    return c;
}

QPushButton* button(QWidget* parent, const char* name, bool toggle = false)
{
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(toggle);
    return b;
}

QCheckBox* checkBox(QWidget* parent, const char* name)
{
    auto* c = new QCheckBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    return c;
}

QWidget* page(QWidget* parent, const char* name)
{
    auto* w = new QWidget(parent);
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// Clearing drops the selection, so it is set again to the given default and not to what the user
// had chosen. The activated signal is for user choices, so changeType() and formatChanged() do not
// run from here.
void fill(QComboBox* c, const QStringList& items, int current)
{
    c->clear();
    c->addItems(items);
    c->setCurrentIndex(current);
}

QStringList axisList()
{
    QStringList l;
    for (const char* a : axisItems)
        l << QString::fromLatin1(a);
    return l;
}

// While one movie maker records key frames, the other may neither record
// into nor clear the list being filled.
void lockOtherRecorder(GelkApplication* app, bool recording)
{
    // Without the second form there is nothing to lock.
    if (app == nullptr || app->movieMaker2Form == nullptr)
        return;
    app->movieMaker2Form->btnRecord->setEnabled(!recording);
    app->movieMaker2Form->btnClear->setEnabled(!recording);
}

} // namespace

// The order matters: build() makes the widgets, languageChange() fills them, and the slots are
// connected after that, so filling does not set them off. init() comes last because it sets values
// and sizes on finished widgets.
MovieMakerForm::MovieMakerForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MovieMakerForm"));
    setModal(modal);
    setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Preferred);
    build();
    languageChange();
    resize(QSize(300, 639).expandedTo(minimumSizeHint()));

    connect(cboMovieType, QOverload<int>::of(&QComboBox::activated), this, &MovieMakerForm::changeType);
    connect(btnPlay, &QPushButton::clicked, this, &MovieMakerForm::play);
    connect(btnSave, &QPushButton::clicked, this, &MovieMakerForm::save);
    connect(cboFormat, QOverload<int>::of(&QComboBox::activated), this, &MovieMakerForm::formatChanged);
    connect(btnDisplayTime, &QPushButton::toggled, this, &MovieMakerForm::displayTime);
    // Record and Stop form an exclusive pair, so pressing one toggles both and runs both slots.
    // The button being released reports first, which gives the slot of the pressed button the last
    // word on whether recording is on.
    connect(btnRecord, &QPushButton::toggled, this, &MovieMakerForm::record);
    connect(btnStop, &QPushButton::toggled, this, &MovieMakerForm::stop);
    connect(btnClear, &QPushButton::clicked, this, &MovieMakerForm::clear);
    connect(tblTimePoints, &QTableWidget::cellChanged, this, &MovieMakerForm::updateDisplayTime);
    connect(btnCancel, &QPushButton::clicked, this, &MovieMakerForm::cancel);
    connect(btnBatchMode, &QPushButton::toggled, this, &MovieMakerForm::toggleBatchMode);
    connect(cboFormat, QOverload<int>::of(&QComboBox::activated), this, &MovieMakerForm::showFrameRate);
    // The second slot on this signal: slots run in the order of their connection, so
    // updateDisplayTime() has run before autoNumber() does.
    connect(tblTimePoints, &QTableWidget::cellChanged, this, &MovieMakerForm::autoNumber);
    init();
}

// The writer is a plain pointer and freed here; null is fine for delete. The widgets go with their
// parent, and the application object is not owned.
MovieMakerForm::~MovieMakerForm()
{
    delete aviWriter;
}

// Creates widgets and layouts without texts. The main grid has the settings in column 0, from
// output in row 0 down to batch mode in row 6, and the time table in column 1; the code does not
// add them in row order.
void MovieMakerForm::build()
{
    MovieMakerFormLayout = new QGridLayout(this);
    MovieMakerFormLayout->setContentsMargins(11, 11, 11, 11);
    MovieMakerFormLayout->setSpacing(6);

    layout20 = new QHBoxLayout();
    layout20->setContentsMargins(0, 0, 0, 0);
    layout20->setSpacing(6);
    textLabel5 = label(this, "textLabel5");
    textLabel5->setFrameShape(QFrame::NoFrame);
    textLabel5->setFrameShadow(QFrame::Plain);
    layout20->addWidget(textLabel5);
    cboMovieType = combo(this, "cboMovieType", true);
    layout20->addWidget(cboMovieType);
    MovieMakerFormLayout->addLayout(layout20, 1, 0);

    // The page numbers follow this construction order, not the order of the movie type box.
    // changeType() translates between the two, so a page added or moved here needs a change in its
    // table.
    wgtstkMovie = new QStackedWidget(this);
    wgtstkMovie->setObjectName("wgtstkMovie");
    wgtstkMovie->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);

    // Page 0: rotation.
    RotationMovie = page(wgtstkMovie, "RotationMovie");
    RotationMovieLayout = new QGridLayout(RotationMovie);
    RotationMovieLayout->setContentsMargins(11, 11, 11, 11);
    RotationMovieLayout->setSpacing(6);
    textLabel7 = label(RotationMovie, "textLabel7");
    RotationMovieLayout->addWidget(textLabel7, 0, 0);
    textLabel8 = label(RotationMovie, "textLabel8");
    RotationMovieLayout->addWidget(textLabel8, 1, 0);
    cboRotAxis = combo(RotationMovie, "cboRotAxis");
    RotationMovieLayout->addWidget(cboRotAxis, 0, 1);
    spnRotRotations = spinBox(RotationMovie, "spnRotRotations", 1, 99, 1);
    RotationMovieLayout->addWidget(spnRotRotations, 1, 1);
    spnRotFrames = spinBox(RotationMovie, "spnRotFrames", 1, 10000, 60);
    RotationMovieLayout->addWidget(spnRotFrames, 2, 1);
    textLabel9 = label(RotationMovie, "textLabel9");
    textLabel9->setWordWrap(true);
    textLabel9->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    RotationMovieLayout->addWidget(textLabel9, 2, 0);
    chkRotUseOrientation = checkBox(RotationMovie, "chkRotUseOrientation");
    RotationMovieLayout->addWidget(chkRotUseOrientation, 3, 0, 1, 2);
    wgtstkMovie->insertWidget(0, RotationMovie);

    // Page 1: rocking.
    RockerMovie = page(wgtstkMovie, "RockerMovie");
    RockerMovieLayout = new QGridLayout(RockerMovie);
    RockerMovieLayout->setContentsMargins(11, 11, 11, 11);
    RockerMovieLayout->setSpacing(6);
    chkRockUseOrientation = checkBox(RockerMovie, "chkRockUseOrientation");
    RockerMovieLayout->addWidget(chkRockUseOrientation, 4, 0);
    layout11 = new QHBoxLayout();
    layout11->setSpacing(6);
    textLabel5_2 = label(RockerMovie, "textLabel5_2");
    layout11->addWidget(textLabel5_2);
    spnRockFperPoint = spinBox(RockerMovie, "spnRockFperPoint", 1, 10000, 30);
    layout11->addWidget(spnRockFperPoint);
    RockerMovieLayout->addLayout(layout11, 3, 0);
    layout9 = new QHBoxLayout();
    layout9->setSpacing(6);
    textLabel4_2 = label(RockerMovie, "textLabel4_2");
    layout9->addWidget(textLabel4_2);
    spnRockRotations = spinBox(RockerMovie, "spnRockRotations", 1, 10000, 1);
    layout9->addWidget(spnRockRotations);
    RockerMovieLayout->addLayout(layout9, 2, 0);
    layout8 = new QHBoxLayout();
    layout8->setSpacing(6);
    textLabel3_2 = label(RockerMovie, "textLabel3_2");
    layout8->addWidget(textLabel3_2);
    spnRockAngle = spinBox(RockerMovie, "spnRockAngle", 1, 10000, 30);
    layout8->addWidget(spnRockAngle);
    RockerMovieLayout->addLayout(layout8, 1, 0);
    layout7 = new QHBoxLayout();
    layout7->setSpacing(6);
    textLabel2_2 = label(RockerMovie, "textLabel2_2");
    layout7->addWidget(textLabel2_2);
    cboRockAxis = combo(RockerMovie, "cboRockAxis");
    layout7->addWidget(cboRockAxis);
    RockerMovieLayout->addLayout(layout7, 0, 0);
    wgtstkMovie->insertWidget(1, RockerMovie);

    // Page 2: recorded key frames.
    CustomMovie = page(wgtstkMovie, "CustomMovie");
    CustomMovieLayout = new QGridLayout(CustomMovie);
    CustomMovieLayout->setContentsMargins(11, 11, 11, 11);
    CustomMovieLayout->setSpacing(6);
    buttonGroup7 = new QGroupBox(CustomMovie);
    buttonGroup7->setObjectName("buttonGroup7");
    buttonGroup7->setFlat(true);
    buttonGroup7->setTitle(QString());
    // The selector names the object, so only this group box loses its border and not boxes styled
    // inside it. It must match the object name set above.
    buttonGroup7->setStyleSheet(QStringLiteral("QGroupBox#buttonGroup7 { border: 0px; }"));
    buttonGroup7Layout = new QGridLayout(buttonGroup7);
    buttonGroup7Layout->setContentsMargins(0, 0, 0, 0);
    buttonGroup7Layout->setSpacing(6);
    buttonGroup7Layout->setAlignment(Qt::AlignTop);
    textLabel1_3 = label(buttonGroup7, "textLabel1_3");
    buttonGroup7Layout->addWidget(textLabel1_3, 3, 0);
    // The range stays 0 to 0 until keyFrameRecorded() raises it, so no key frame can be picked
    // before one exists.
    spnKeyFrames = spinBox(buttonGroup7, "spnKeyFrames", 0, 0, 0);
    buttonGroup7Layout->addWidget(spnKeyFrames, 3, 1);
    btnClear = button(buttonGroup7, "btnClear");
    buttonGroup7Layout->addWidget(btnClear, 2, 0, 1, 2);
    btnRecord = button(buttonGroup7, "btnRecord", true);
    btnRecord->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    buttonGroup7Layout->addWidget(btnRecord, 0, 0, 1, 2);
    btnStop = button(buttonGroup7, "btnStop", true);
    btnStop->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Fixed);
    // Checked before the signals are connected, so the dialog starts out stopped without running
    // stop().
    btnStop->setChecked(true);
    buttonGroup7Layout->addWidget(btnStop, 1, 0, 1, 2);
    // Exclusive, so exactly one of the two buttons is down and a click on the pressed one does not
    // release it. The group box owns this object.
    m_keyGroup = new QButtonGroup(buttonGroup7);
    m_keyGroup->setExclusive(true);
    m_keyGroup->addButton(btnRecord);
    m_keyGroup->addButton(btnStop);
    CustomMovieLayout->addWidget(buttonGroup7, 0, 0);
    wgtstkMovie->insertWidget(2, CustomMovie);

    // Page 3: pass through.
    PassThrough = page(wgtstkMovie, "PassThrough");
    PassThroughLayout = new QGridLayout(PassThrough);
    PassThroughLayout->setContentsMargins(11, 11, 11, 11);
    PassThroughLayout->setSpacing(6);
    textLabel1_2 = label(PassThrough, "textLabel1_2");
    PassThroughLayout->addWidget(textLabel1_2, 0, 0);
    textLabel2_3 = label(PassThrough, "textLabel2_3");
    PassThroughLayout->addWidget(textLabel2_3, 1, 0);
    lblPass = label(PassThrough, "lblPass");
    PassThroughLayout->addWidget(lblPass, 2, 0, 1, 2);
    // The 1 is a placeholder: arrayChanged() puts in the stack's z() value.
    spnPassFrames = spinBox(PassThrough, "spnPassFrames", 1, 999999, 1);
    PassThroughLayout->addWidget(spnPassFrames, 2, 2);
    cboPassAxis = combo(PassThrough, "cboPassAxis", true);
    PassThroughLayout->addWidget(cboPassAxis, 1, 1, 1, 2);
    cboPassType = combo(PassThrough, "cboPassType");
    PassThroughLayout->addWidget(cboPassType, 0, 1, 1, 2);
    chkPassUseOrientation = checkBox(PassThrough, "chkPassUseOrientation");
    PassThroughLayout->addWidget(chkPassUseOrientation, 3, 0, 1, 3);
    wgtstkMovie->insertWidget(3, PassThrough);

    // Page 4: time points only.
    TimeOnlyPage = page(wgtstkMovie, "TimeOnlyPage");
    TimeOnlyPageLayout = new QGridLayout(TimeOnlyPage);
    TimeOnlyPageLayout->setContentsMargins(11, 11, 11, 11);
    TimeOnlyPageLayout->setSpacing(6);
    spnTotalFrames = spinBox(TimeOnlyPage, "spnTotalFrames", 1, 999999, 1);
    TimeOnlyPageLayout->addWidget(spnTotalFrames, 0, 1);
    textLabel1_4 = label(TimeOnlyPage, "textLabel1_4");
    TimeOnlyPageLayout->addWidget(textLabel1_4, 0, 0);
    wgtstkMovie->insertWidget(4, TimeOnlyPage);
    MovieMakerFormLayout->addWidget(wgtstkMovie, 2, 0);

    // Starts without rows; fillTimeTable() adds one for each time point. It spans grid rows 0 to 3
    // beside the settings.
    tblTimePoints = new QTableWidget(0, 1, this);
    tblTimePoints->setObjectName("tblTimePoints");
    MovieMakerFormLayout->addWidget(tblTimePoints, 0, 1, 4, 1);
    btnInfoFormat = button(this, "btnInfoFormat");
    MovieMakerFormLayout->addWidget(btnInfoFormat, 4, 1);

    // Output settings.
    grpOutput = new QGroupBox(this);
    grpOutput->setObjectName("grpOutput");
    grpOutputLayout = new QGridLayout(grpOutput);
    grpOutputLayout->setContentsMargins(11, 11, 11, 11);
    grpOutputLayout->setSpacing(6);
    grpOutputLayout->setAlignment(Qt::AlignTop);
    textLabel1 = label(grpOutput, "textLabel1");
    grpOutputLayout->addWidget(textLabel1, 0, 0, 1, 2);
    cboFormat = combo(grpOutput, "cboFormat");
    grpOutputLayout->addWidget(cboFormat, 0, 2);
    fchPattern = new FileChooser(grpOutput, "fchPattern");
    fchPattern->setMode(1);
    // Saving asks about the files the movie would replace (numbered frames
    // or the normalised name): the dialog does not ask as well.
    fchPattern->setConfirmOverwrite(false);
    grpOutputLayout->addWidget(fchPattern, 2, 1, 1, 2);
    textLabel3 = label(grpOutput, "textLabel3");
    grpOutputLayout->addWidget(textLabel3, 3, 0);
    // Both size boxes start at 1 pixel; init() replaces that with the size of the view if it is
    // valid.
    spnHeight = spinBox(grpOutput, "spnHeight", 1, 10000, 1);
    grpOutputLayout->addWidget(spnHeight, 4, 1, 1, 2);
    textLabel4 = label(grpOutput, "textLabel4");
    grpOutputLayout->addWidget(textLabel4, 4, 0);
    textLabel2 = label(grpOutput, "textLabel2");
    grpOutputLayout->addWidget(textLabel2, 2, 0);
    spnWidth = spinBox(grpOutput, "spnWidth", 1, 10000, 1);
    grpOutputLayout->addWidget(spnWidth, 3, 1, 1, 2);
    lblFrameRate = label(grpOutput, "lblFrameRate");
    grpOutputLayout->addWidget(lblFrameRate, 1, 0, 1, 2);
    cboFrameRate = combo(grpOutput, "cboFrameRate", true);
    grpOutputLayout->addWidget(cboFrameRate, 1, 2);
    chkWatermark = checkBox(grpOutput, "chkWatermark");
    grpOutputLayout->addWidget(chkWatermark, 5, 0, 1, 3);
    MovieMakerFormLayout->addWidget(grpOutput, 0, 0);

    // 4-D settings.
    grp4D = new QGroupBox(this);
    grp4D->setObjectName("grp4D");
    grp4D->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    grp4DLayout = new QGridLayout(grp4D);
    grp4DLayout->setContentsMargins(11, 11, 11, 11);
    grp4DLayout->setSpacing(6);
    grp4DLayout->setAlignment(Qt::AlignTop);
    chkUseTimePoint = checkBox(grp4D, "chkUseTimePoint");
    grp4DLayout->addWidget(chkUseTimePoint, 0, 0, 1, 2);
    textLabel6 = label(grp4D, "textLabel6");
    textLabel6->setWordWrap(true);
    textLabel6->setAlignment(Qt::AlignVCenter | Qt::AlignLeft);
    grp4DLayout->addWidget(textLabel6, 1, 0);
    spnFperPoint = spinBox(grp4D, "spnFperPoint", 1, 10000, 1);
    grp4DLayout->addWidget(spnFperPoint, 1, 1);
    btnDisplayTime = button(grp4D, "btnDisplayTime", true);
    grp4DLayout->addWidget(btnDisplayTime, 3, 0, 1, 2);
    textLabel1_5 = label(grp4D, "textLabel1_5");
    grp4DLayout->addWidget(textLabel1_5, 2, 0);
    spnBlank = spinBox(grp4D, "spnBlank", 0, 99, 0);
    grp4DLayout->addWidget(spnBlank, 2, 1);
    MovieMakerFormLayout->addWidget(grp4D, 3, 0);

    // Progress, buttons, batch mode.
    layout24 = new QHBoxLayout();
    layout24->setContentsMargins(0, 0, 0, 0);
    layout24->setSpacing(6);
    sldFrame = new QSlider(Qt::Horizontal, this);
    sldFrame->setObjectName("sldFrame");
    sldFrame->setRange(0, 99);
    sldFrame->setValue(0);
    layout24->addWidget(sldFrame);
    txtFrame = label(this, "txtFrame");
    txtFrame->setFrameShadow(QFrame::Sunken);
    txtFrame->setFrameShape(QFrame::Panel);
    layout24->addWidget(txtFrame);
    MovieMakerFormLayout->addLayout(layout24, 4, 0);

    layout11_2 = new QHBoxLayout();
    layout11_2->setContentsMargins(0, 0, 0, 0);
    layout11_2->setSpacing(6);
    btnPlay = button(this, "btnPlay");
    btnSave = button(this, "btnSave");
    btnCancel = button(this, "btnCancel");
    // The cap keeps the row narrow in a dialog of fixed width: three buttons of 55 pixels and two
    // gaps of 6 take at most 177 pixels.
    for (QPushButton* b : {btnPlay, btnSave, btnCancel}) {
        b->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
        b->setMaximumWidth(55);
        layout11_2->addWidget(b);
    }
    MovieMakerFormLayout->addLayout(layout11_2, 5, 0);

    btnBatchMode = button(this, "btnBatchMode", true);
    MovieMakerFormLayout->addWidget(btnBatchMode, 6, 0);
}

// Sets the texts and refills the choice boxes, so a call after start-up also puts the selections
// back to the defaults given here. It leaves the type box with four entries; "Time Only" returns
// with the next arrayChanged() that finds several time points.
void MovieMakerForm::languageChange()
{
    setWindowTitle(tr("Movie Maker"));
    textLabel5->setText(tr("Movie Type"));
    // The position is the movie type used by settings() and changeType(). "Time Only" is not in
    // the list because arrayChanged() appends it as entry 4 when there are several time points.
    fill(cboMovieType, {tr("Custom"), tr("Pass Through"), tr("Rotation"), tr("Rocking")}, 2);
    textLabel7->setText(tr("Axis"));
    textLabel8->setText(tr("Rotations"));
    fill(cboRotAxis, axisList(), 0);
    cboRotAxis->setToolTip(tr("Axis to rotate around."));
    spnRotRotations->setToolTip(tr("Number of rotations to perform."));
    textLabel9->setText(tr("Frames per Rotation"));
    chkRotUseOrientation->setText(tr("Use current orientation"));
    chkRockUseOrientation->setText(tr("Use current orientation"));
    textLabel5_2->setText(tr("Frames per Move"));
    textLabel4_2->setText(tr("Rotations"));
    spnRockRotations->setToolTip(tr("Number of times to perform the rotation."));
    textLabel3_2->setText(tr("Angle"));
    textLabel2_2->setText(tr("Axis"));
    fill(cboRockAxis, axisList(), 0);
    cboRockAxis->setToolTip(tr("Axis to rotate around"));
    buttonGroup7->setTitle(QString());
    textLabel1_3->setText(tr("Key Frame"));
    btnClear->setText(tr("Clear"));
    btnRecord->setText(tr("Record"));
    btnStop->setText(tr("Stop"));
    textLabel1_2->setText(tr("Type"));
    textLabel2_3->setText(tr("Axis"));
    lblPass->setText(tr("Frames for\npass through"));
    fill(cboPassAxis, {tr("X"), tr("Y"), tr("Z")}, 2);
    fill(cboPassType, {tr("Top to Bottom"), tr("Bottom to Top"), tr("Out and In"), tr("Single Plane")}, 0);
    chkPassUseOrientation->setText(tr("Use current orientation"));
    spnTotalFrames->setWhatsThis(tr("Total Frames in movie"));
    textLabel1_4->setText(tr("Total Frames"));
    tblTimePoints->setHorizontalHeaderLabels({tr("Time Point")});
    btnInfoFormat->setText(tr("Info Format"));
    grpOutput->setTitle(tr("Output Settings"));
    textLabel1->setText(tr("Format"));
    // The order has to match the MovieFrames format numbers, since showFrameRate() and
    // formatExtension() use the index directly as a format.
    fill(cboFormat, {tr("AVI"), tr("PNG"), tr("Quicktime VR"), tr("Raw"), tr("Tiff")}, 0);
    cboFormat->setToolTip(tr("The format the movie will be saved in."));
    fchPattern->setProperty("filter", QString());
    textLabel3->setText(tr("Width"));
    spnHeight->setToolTip(tr("Height in pixels of movie output."));
    textLabel4->setText(tr("Height"));
    textLabel2->setText(tr("Filename"));
    spnWidth->setToolTip(tr("Width in pixels of movie output."));
    lblFrameRate->setText(tr("Framerate"));
    // frameRate() turns positions, not these texts, into numbers, so both lists must be changed
    // together.
    fill(cboFrameRate, {"1", "5", "10", "15", "30"}, 0);
    chkWatermark->setText(tr("Show Watermark"));
    grp4D->setTitle(tr("4D Settings"));
    chkUseTimePoint->setText(tr("Use Current Time Point"));
    textLabel6->setText(tr("Frames per\ntime point"));
    spnFperPoint->setToolTip(tr("For 4D movies wait this many \nframes before advancing to the next \ntime point."));
    btnDisplayTime->setText(tr("Display Time Info"));
    textLabel1_5->setText(tr("Padding frames"));
    txtFrame->setText(QStringLiteral("0000"));
    btnPlay->setText(tr("Preview"));
    btnSave->setText(tr("Save"));
    btnCancel->setText(tr("Cancel"));
    btnBatchMode->setText(tr("Batch mode"));
    btnBatchMode->setToolTip(tr("If you don't know what this is, don't push it!"));
}

void MovieMakerForm::init()
{
    frameCounter = 0;
    aviWriter = nullptr;
    programGenerated = 0;
    app = application();
    if (!m_capture)
        m_capture = std::make_unique<ViewCapture>();
    // Without a valid view size the boxes keep their 1. A view larger than 10000 pixels is clamped
    // by their range.
    const QSize view = m_capture->viewSize();
    if (view.isValid()) {
        spnWidth->setValue(view.width());
        spnHeight->setValue(view.height());
    }
    // Entry 3 is 15 frames per second, replacing the first entry chosen by languageChange().
    cboFrameRate->setCurrentIndex(3);
    PBuffer::loadEntryPoints();
    updateOutputSize();
    btnInfoFormat->hide();
    // Hidden before the width is measured, because a hidden widget takes no room in the layout and
    // the dialog is to be as wide as its settings column.
    tblTimePoints->hide();
    // The layout places the group before its width is read.
    MovieMakerFormLayout->activate();
    dialogWidth = std::max(grpOutput->width(), minimumSizeHint().width());
    // Equal minimum and maximum fix the width, while the height remains free for adjustSize() to
    // follow the groups shown and hidden.
    setMinimumWidth(dialogWidth);
    setMaximumWidth(dialogWidth);
    adjustSize();
    // Called directly, because filling the format box does not send the activated signal. Index 0
    // is the AVI entry selected there.
    formatChanged(0);
}

// The size boxes are usable only with off-screen drawing; otherwise imageWidth() and imageHeight()
// report the view's own size and the boxes would have no effect.
void MovieMakerForm::updateOutputSize()
{
    const bool usable = pbuffersUsable();
    spnWidth->setEnabled(usable);
    spnHeight->setEnabled(usable);
    if (usable) {
        // Written again here because an earlier call may have left the other tip in place: this
        // runs at set-up and again at each showing.
        spnWidth->setToolTip(tr("Width in pixels of movie output."));
        spnHeight->setToolTip(tr("Height in pixels of movie output."));
        return;
    }
    const QString tip = tr("Sorry you're video card does not support Pbuffers.") + "\n" +
                        tr("  So the image will be whatever is on screen.") + "\n" +
                        tr("  Do not overlap the main window when saving!");
    spnWidth->setToolTip(tip);
    spnHeight->setToolTip(tip);
}

// Takes ownership and destroys the former capture. Null is allowed, as the methods that use it
// after set-up test for it; no replacement is made then, so sizes come out as 0.
void MovieMakerForm::setCapture(std::unique_ptr<MovieCapture> capture)
{
    m_capture = std::move(capture);
}

bool MovieMakerForm::pbuffersUsable() const
{
    return m_capture && m_capture->offscreenUsable();
}

// Gives null without an application, without a selected stack or with an empty list, so callers
// have a single test to make.
VoxelArray* MovieMakerForm::currentStack() const
{
    if (app == nullptr || app->currentIndex() < 0 || app->arrayCount() == 0)
        return nullptr;
    return app->currentArray();
}

// Copies the widgets' values into a plain structure, so later changes in the dialog do not reach
// it. The fields of the types not chosen are filled too. With the start values this gives type 2,
// axis 0 and one rotation of 60 frames.
PresetMovie::Settings MovieMakerForm::settings() const
{
    PresetMovie::Settings s;
    s.type = cboMovieType->currentIndex();
    s.rotAxis = cboRotAxis->currentIndex();
    s.rotRotations = spnRotRotations->value();
    s.rotFrames = spnRotFrames->value();
    s.rotUseOrientation = chkRotUseOrientation->isChecked();
    s.rockAxis = cboRockAxis->currentIndex();
    s.rockAngle = spnRockAngle->value();
    s.rockFrames = spnRockFperPoint->value();
    s.rockRotations = spnRockRotations->value();
    s.rockUseOrientation = chkRockUseOrientation->isChecked();
    s.passFrames = spnPassFrames->value();
    s.passAxis = cboPassAxis->currentIndex();
    s.passType = cboPassType->currentIndex();
    s.passUseOrientation = chkPassUseOrientation->isChecked();
    s.totalFrames = spnTotalFrames->value();
    // The count comes from the application, which holds the key frames; the spin box on the page
    // merely displays it.
    s.keyFrames = app ? app->keyFrameCount() : 0;
    return s;
}

void MovieMakerForm::showEvent(QShowEvent* e)
{
    // The action is found by this name, and hideEvent() must use the same one for the menu entry
    // to follow the window.
    MainForm::checkWindowAction("windowMovie_MakerAction", true);
    // The dialog is made before the settings are read: whether frames can be
    // drawn off-screen is known only now.
    updateOutputSize();
    chkWatermark->setChecked(m_capture && m_capture->watermark());
    // Brings the time table and the 4-D group in line with the stack that is current now, whatever
    // changed while the dialog was hidden.
    arrayChanged();
    QDialog::showEvent(e);
}

void MovieMakerForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowMovie_MakerAction", false);
    QDialog::hideEvent(e);
}

// ---------------------------------------------------------------- recording

void MovieMakerForm::record(bool)
{
    // The argument is not used: this also runs when Record is released, and stop() then follows
    // and clears the flag.
    if (app)
        app->recording = true;
    // No preview or save can be started from here while the key frame list is still growing.
    btnPlay->setEnabled(false);
    btnSave->setEnabled(false);
    lockOtherRecorder(app, true);
}

// Also runs when Stop is released by a press on Record; record() comes after it then and turns
// recording on.
void MovieMakerForm::stop(bool)
{
    if (app)
        app->recording = false;
    btnPlay->setEnabled(true);
    btnSave->setEnabled(true);
    lockOtherRecorder(app, false);
}

// The maximum goes first, since the value is clamped to it: with a maximum of 0, setting 3 would
// leave 0. Signals are blocked so that the update does not pass for a key frame picked by the
// user.
void MovieMakerForm::keyFrameRecorded(int count)
{
    const QSignalBlocker block(spnKeyFrames);
    spnKeyFrames->setMaximum(count);
    spnKeyFrames->setValue(count);
}

void MovieMakerForm::clear()
{
    // Ends a running recording through the button's signal before the list is emptied. If Stop is
    // already down no signal is sent, which is why the two buttons are enabled explicitly below.
    btnStop->setChecked(true);
    btnPlay->setEnabled(true);
    btnSave->setEnabled(true);
    if (app)
        app->clearKeyFrames();
    const QSignalBlocker block(spnKeyFrames);
    spnKeyFrames->setValue(0);
}

// ---------------------------------------------------------------- stack changes

void MovieMakerForm::arrayChanged()
{
    // Decides between three states: no stack, several time points, or a single one. The "Time
    // Only" type and the 4-D group are offered for several. Each path ends in adjustSize(), as
    // groups may have appeared or gone.
    VoxelArray* stack = currentStack();
    if (stack == nullptr) {
        // With batch mode on, the series supplies the time points, so the 4-D settings stay even
        // if no stack is open.
        if ((app == nullptr || app->currentIndex() < 0) && !btnBatchMode->isChecked()) {
            if (cboMovieType->count() > 4)
                cboMovieType->removeItem(4);
            grp4D->hide();
        }
        adjustSize();
        return;
    }
    // In batch mode each entry of the series counts as one time point: 12 entries give 12, however
    // many the open stack has.
    const int n = btnBatchMode->isChecked() ? int(seriesFiles.size()) : stack->numberOfTimePoints();
    // Replaces the user's number at each stack change; the box clamps it to between 1 and 999999.
    spnPassFrames->setValue(stack->z());
    if (n > 1) {
        // The count shows whether the fifth entry is already there, so repeated calls do not add
        // it twice.
        if (cboMovieType->count() < 5)
            cboMovieType->addItem(tr("Time Only"));
        spnTotalFrames->setValue(n);
        grp4D->show();
        btnDisplayTime->setDown(m_capture && m_capture->timeLabel());
        fillTimeTable(n);
        adjustSize();
        return;
    }
    // Toggling sends the button's signal, so displayTime() runs and the time display is switched
    // off along with the button.
    if (btnDisplayTime->isChecked())
        btnDisplayTime->toggle();
    if (cboMovieType->count() > 4)
        cboMovieType->removeItem(4);
    grp4D->hide();
    adjustSize();
}

// For a normal stack the rows are rewritten from its labels. In batch mode existing rows keep
// their text and only added ones are filled, so typed times survive.
void MovieMakerForm::fillTimeTable(int rows)
{
    VoxelArray* stack = currentStack();
    // Without this, each cell set below would run updateDisplayTime() and autoNumber().
    const QSignalBlocker block(tblTimePoints);
    const int before = tblTimePoints->rowCount();
    tblTimePoints->setRowCount(rows);
    const bool batch = btnBatchMode->isChecked();
    // The old row count has to be read before it is changed: in batch mode, going from 3 rows to 5
    // fills rows 3 and 4 with "00:00:00" and leaves 0 to 2 alone.
    for (int r = batch ? before : 0; r < rows; ++r) {
        QString text = QStringLiteral("00:00:00");
        // A stack may have fewer labels than time points; the remaining rows then keep the zero
        // time.
        if (!batch && stack && r < stack->timeLabels.size())
            text = stack->timeLabels[r];
        // The table takes ownership of the item and deletes the one it replaces.
        tblTimePoints->setItem(r, 0, new QTableWidgetItem(text));
    }
}

void MovieMakerForm::cancel()
{
    running = false;
}

// ---------------------------------------------------------------- output settings

int MovieMakerForm::imageWidth()
{
    // The box counts only where frames can be drawn off-screen; otherwise a frame is as wide as
    // the view. Without a capture the width is 0, which callers have to expect.
    if (pbuffersUsable())
        return spnWidth->value();
    return m_capture ? m_capture->viewSize().width() : 0;
}

// Follows the same choice as imageWidth(), so both sides come from the same source.
int MovieMakerForm::imageHeight()
{
    if (pbuffersUsable())
        return spnHeight->value();
    return m_capture ? m_capture->viewSize().height() : 0;
}

// Translates the position in the box to frames per second. The default also covers an index of -1,
// when nothing is selected, and gives the same 15 as the start setting.
int MovieMakerForm::frameRate()
{
    switch (cboFrameRate->currentIndex()) {
    case 0: return 1;
    case 1: return 5;
    case 2: return 10;
    case 3: return 15;
    case 4: return 30;
    default: return 15;
    }
}

// Only an AVI uses the rate, so the row is hidden for other formats. It is connected to the user's
// choice; code that changes the format itself has to call it.
void MovieMakerForm::showFrameRate()
{
    const bool avi = cboFormat->currentIndex() == MovieFrames::Avi;
    lblFrameRate->setVisible(avi);
    cboFrameRate->setVisible(avi);
    adjustSize();
}

// The index is passed on as the format number, which relies on the order of entries in
// languageChange().
QString MovieMakerForm::formatExtension()
{
    return MovieFrames::extension(cboFormat->currentIndex());
}

void MovieMakerForm::changeType(int type)
{
    if (type >= 0 && type <= 3)
        wgtstkMovie->show();
    // Turns the position in the type box into a page number: Custom (0) shows page 2, Pass Through
    // (1) page 3, Rotation (2) page 0, Rocking (3) page 1 and Time Only (4) page 4.
    static const int pages[] = {2, 3, 0, 1, 4};
    // The check keeps an index of -1 or one past the table from reading outside it; the page then
    // stays as it is.
    if (type >= 0 && type <= 4)
        wgtstkMovie->setCurrentIndex(pages[type]);
    adjustSize();
}
