/*
 * Lets the user put together a scripted movie in a table whose columns are time frames: row 0
 * holds the seconds and action i sits in row i + 1. m_script holds the content, and the table has
 * to keep the same columns in the same order. Choosing a cell loads its action into the control
 * page of its type, and changing a control writes back to the action, so code that fills controls
 * has to mind the signals it sets off. Recorded key frames move between a Custom action and the
 * application's list, with one owner at a time.
 */
#include "ui/movie/moviemaker2form.h"

#include "app/dialogelement.h"
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/palette/palette.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/keyframe.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"
#include "ui/movie/moviemakerform.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <initializer_list>
#include <memory>

namespace {

// The position of a text is its action type: the box's current index goes straight into
// MovieAction and is compared with the Action constants. Timepoints has to stay last, as
// setTypeItems() takes it away and puts it back at the end without shifting the other indices.
const char* const TypeItems[] = {"Rotation", "Scale", "Translate", "Palette", "Pass Through", "Rocking", "Custom",
                                 "Timepoints"};

template <class T>
T* named(QWidget* parent, const char* name)
{
    T* w = new T(parent);
    w->setObjectName(QLatin1String(name));
    return w;
}

QLabel* label(QWidget* parent, const char* name)
{
    return named<QLabel>(parent, name);
}

// Refilling drops the earlier choice: the first item becomes current, or none (index -1) when the
// list is empty. QComboBox emits activated only for the user's own choices, so handlers on that
// signal do not run.
void fill(QComboBox* box, const QStringList& items)
{
    box->clear();
    box->addItems(items);
}

} // namespace

// The order of the three steps matters. build() makes the widgets, languageChange() fills the
// combo boxes and puts placeholder texts in the suffix labels, and init() then adds the time
// frames and picks the rotation page, which replaces those placeholders.
MovieMaker2Form::MovieMaker2Form(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("MovieMaker2Form"));
    setModal(modal);
    build();
    languageChange();
    resize(QSize(563, 413).expandedTo(minimumSizeHint()));
    init();
}

MovieMaker2Form::~MovieMaker2Form() = default;

// Builds the widgets first and connects them last, so the ranges and values set on the way run no
// handler while the script and the table are still being set up.
void MovieMaker2Form::build()
{
    auto* top = new QGridLayout(this);
    top->setContentsMargins(11, 11, 11, 11);
    top->setSpacing(6);
    auto* left = new QVBoxLayout;
    left->setSpacing(6);
    top->addLayout(left, 0, 0);

    auto* typeRow = new QHBoxLayout;
    typeRow->setContentsMargins(0, 0, 0, 0);
    typeRow->setSpacing(6);
    textLabel5 = label(this, "textLabel5");
    cboMovieType = named<QComboBox>(this, "cboMovieType");
    cboMovieType->setDuplicatesEnabled(false);
    typeRow->addWidget(textLabel5);
    typeRow->addWidget(cboMovieType);
    left->addLayout(typeRow);

    wgtstkMovie = named<QStackedWidget>(this, "wgtstkMovie");
    wgtstkMovie->setFrameShape(QFrame::Panel);
    wgtstkMovie->setFrameShadow(QFrame::Sunken);
    left->addWidget(wgtstkMovie);

    // Page 0: time points.
    RotationMovie = named<QWidget>(wgtstkMovie, "RotationMovie");
    {
        auto* g = new QGridLayout(RotationMovie);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(6);
        lblTimepointFrames = label(RotationMovie, "lblTimepointFrames");
        lblTimepointFrames->setAlignment(Qt::AlignCenter);
        g->addWidget(lblTimepointFrames, 0, 1, 1, 2);
        spnFrames = named<QSpinBox>(RotationMovie, "spnFrames");
        spnFrames->setRange(0, 99);
        spnFrames->setValue(1);
        g->addWidget(spnFrames, 1, 1);
        textLabel2_4 = label(RotationMovie, "textLabel2_4");
        g->addWidget(textLabel2_4, 1, 2);
        lblEnding = label(RotationMovie, "lblEnding");
        lblEnding->setAlignment(Qt::AlignVCenter);
        lblEnding->setTextFormat(Qt::RichText);
        g->addWidget(lblEnding, 2, 0);
        lblStarting = label(RotationMovie, "lblStarting");
        lblStarting->setTextFormat(Qt::RichText);
        g->addWidget(lblStarting, 2, 3);
        auto* inner = new QGridLayout;
        inner->setSpacing(6);
        textLabel4 = label(RotationMovie, "textLabel4");
        textLabel5_2 = label(RotationMovie, "textLabel5_2");
        spnStart = named<QSpinBox>(RotationMovie, "spnStart");
        spnEnd = named<QSpinBox>(RotationMovie, "spnEnd");
        for (QSpinBox* s : {spnStart, spnEnd}) {
            // -1 is the minimum and so shows the special text "Auto"; real time points count from
            // 0. arrayChanged() later moves the upper end to the last time point.
            s->setRange(-1, 99);
            s->setValue(-1);
        }
        inner->addWidget(textLabel4, 0, 0);
        inner->addWidget(textLabel5_2, 0, 1);
        inner->addWidget(spnStart, 1, 0);
        inner->addWidget(spnEnd, 1, 1);
        g->addLayout(inner, 2, 1, 1, 2);
        g->addItem(new QSpacerItem(20, 70, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 0, 2, 1);
        g->addItem(new QSpacerItem(20, 70, QSizePolicy::Minimum, QSizePolicy::Expanding), 0, 3, 2, 1);
    }
    // The page constants are stack indices, by which changeType() finds the pages. They are
    // inserted in ascending order because an index beyond the present count would merely append
    // the page.
    wgtstkMovie->insertWidget(TimepointsPage, RotationMovie);

    // Page 1: rocking.
    RockerMovie = named<QWidget>(wgtstkMovie, "RockerMovie");
    {
        auto* v = new QVBoxLayout(RockerMovie);
        v->setContentsMargins(11, 11, 11, 11);
        v->setSpacing(6);
        textLabel2_2 = label(RockerMovie, "textLabel2_2");
        cboRockAxis = named<QComboBox>(RockerMovie, "cboRockAxis");
        textLabel3_2 = label(RockerMovie, "textLabel3_2");
        spnRockAngle = named<QSpinBox>(RockerMovie, "spnRockAngle");
        spnRockAngle->setRange(1, 10000);
        spnRockAngle->setValue(30);
        textLabel4_2 = label(RockerMovie, "textLabel4_2");
        spnRockRotations = named<QSpinBox>(RockerMovie, "spnRockRotations");
        spnRockRotations->setRange(1, 10000);
        const std::pair<QLabel*, QWidget*> rows[] = {
            {textLabel2_2, cboRockAxis}, {textLabel3_2, spnRockAngle}, {textLabel4_2, spnRockRotations}};
        for (const auto& r : rows) {
            auto* h = new QHBoxLayout;
            h->setSpacing(6);
            h->addWidget(r.first);
            h->addWidget(r.second);
            v->addLayout(h);
        }
    }
    wgtstkMovie->insertWidget(RockingPage, RockerMovie);

    // Page 2: recorded key frames.
    CustomMovie = named<QWidget>(wgtstkMovie, "CustomMovie");
    {
        auto* h = new QHBoxLayout(CustomMovie);
        h->setContentsMargins(11, 11, 11, 11);
        h->setSpacing(6);
        h->addItem(new QSpacerItem(116, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        buttonGroup2 = named<QWidget>(CustomMovie, "buttonGroup2");
        buttonGroup2->setProperty("selectedId", 0);
        auto* g = new QGridLayout(buttonGroup2);
        g->setContentsMargins(0, 0, 0, 0);
        g->setSpacing(6);
        g->setAlignment(Qt::AlignTop);
        btnRecord = named<QPushButton>(buttonGroup2, "btnRecord");
        btnStopRecording = named<QPushButton>(buttonGroup2, "btnStopRecording");
        for (QPushButton* b : {btnRecord, btnStopRecording}) {
            b->setCheckable(true);
            b->setMinimumWidth(80);
            b->setFixedHeight(b->sizeHint().height());
        }
        btnStopRecording->setChecked(true);
        recordGroup = new QButtonGroup(buttonGroup2);
        // Checking one button unchecks the other, so each change emits toggled from both. record()
        // and stopRecording() therefore return at once when called with false.
        recordGroup->setExclusive(true);
        recordGroup->addButton(btnRecord, 0);
        recordGroup->addButton(btnStopRecording, 1);
        btnClear = named<QPushButton>(buttonGroup2, "btnClear");
        textLabel1_3 = label(buttonGroup2, "textLabel1_3");
        spnKeyFrames = named<QSpinBox>(buttonGroup2, "spnKeyFrames");
        spnKeyFrames->setRange(0, 1000000);
        g->addWidget(btnRecord, 0, 0, 1, 2);
        g->addWidget(btnStopRecording, 1, 0, 1, 2);
        g->addWidget(btnClear, 2, 0, 1, 2);
        g->addWidget(textLabel1_3, 3, 0);
        g->addWidget(spnKeyFrames, 3, 1);
        h->addWidget(buttonGroup2);
        h->addItem(new QSpacerItem(71, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    wgtstkMovie->insertWidget(CustomPage, CustomMovie);

    // Page 3: pass through.
    PassThrough = named<QWidget>(wgtstkMovie, "PassThrough");
    {
        auto* h = new QHBoxLayout(PassThrough);
        h->setContentsMargins(11, 11, 11, 11);
        h->setSpacing(6);
        h->addItem(new QSpacerItem(51, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
        auto* g = new QGridLayout;
        g->setSpacing(6);
        textLabel1_2 = label(PassThrough, "textLabel1_2");
        cboPassType = named<QComboBox>(PassThrough, "cboPassType");
        textLabel2_3 = label(PassThrough, "textLabel2_3");
        cboPassAxis = named<QComboBox>(PassThrough, "cboPassAxis");
        cboPassAxis->setDuplicatesEnabled(false);
        g->addWidget(textLabel1_2, 0, 0);
        g->addWidget(cboPassType, 0, 1);
        g->addWidget(textLabel2_3, 1, 0);
        g->addWidget(cboPassAxis, 1, 1);
        h->addLayout(g);
        h->addItem(new QSpacerItem(81, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    }
    wgtstkMovie->insertWidget(PassThroughPage, PassThrough);

    // Page 4: palettes.
    PalettePage = named<QWidget>(wgtstkMovie, "PalettePage");
    {
        auto* g = new QGridLayout(PalettePage);
        g->setContentsMargins(11, 11, 11, 11);
        g->setSpacing(6);
        tblPalettes = named<QTableWidget>(PalettePage, "tblPalettes");
        tblPalettes->setRowCount(3);
        tblPalettes->setColumnCount(3);
        tblPalettes->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        g->addWidget(tblPalettes, 0, 0);
    }
    wgtstkMovie->insertWidget(PalettesPage, PalettePage);

    // Page 5: rotation, scale and translation.
    RotTransScale = named<QWidget>(wgtstkMovie, "RotTransScale");
    {
        auto* g = new QGridLayout(RotTransScale);
        g->setContentsMargins(11, 11, 11, 11);
        g->setSpacing(6);
        textLabel1 = label(RotTransScale, "textLabel1");
        textLabel2 = label(RotTransScale, "textLabel2");
        textLabel3 = label(RotTransScale, "textLabel3");
        spnXAxis = new FloatSpinBox(RotTransScale, "spnXAxis");
        spnYAxis = new FloatSpinBox(RotTransScale, "spnYAxis");
        spnZAxis = new FloatSpinBox(RotTransScale, "spnZAxis");
        // Only the X box is set up here; setDefault() gives all three boxes their step, range and
        // value once init() picks the rotation type.
        spnXAxis->setDoubleLineStep(0.05);
        spnXAxis->setDoubleRange(0.0, 30.0);
        spnXAxis->setDoubleValue(1.0);
        lblXSuffix = label(RotTransScale, "lblXSuffix");
        lblYSuffix = label(RotTransScale, "lblYSuffix");
        lblZSuffix = label(RotTransScale, "lblZSuffix");
        const QLabel* names[] = {textLabel1, textLabel2, textLabel3};
        FloatSpinBox* boxes[] = {spnXAxis, spnYAxis, spnZAxis};
        QLabel* suffixes[] = {lblXSuffix, lblYSuffix, lblZSuffix};
        for (int r = 0; r < 3; ++r) {
            g->addWidget(const_cast<QLabel*>(names[r]), r, 0);
            boxes[r]->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
            g->addWidget(boxes[r], r, 1);
            g->addWidget(suffixes[r], r, 2);
        }
    }
    wgtstkMovie->insertWidget(RotTransScalePage, RotTransScale);

    auto* editRow = new QHBoxLayout;
    editRow->setContentsMargins(0, 0, 0, 0);
    editRow->setSpacing(6);
    btnAddTime = named<QPushButton>(this, "btnAddTime");
    btnRemoveTime = named<QPushButton>(this, "btnRemoveTime");
    btnAddAction = named<QPushButton>(this, "btnAddAction");
    btnRemoveAction = named<QPushButton>(this, "btnRemoveAction");
    for (QPushButton* b : {btnAddTime, btnRemoveTime, btnAddAction, btnRemoveAction})
        editRow->addWidget(b);
    left->addLayout(editRow);

    tblTimeFrames = named<QTableWidget>(this, "tblTimeFrames");
    tblTimeFrames->setRowCount(3);
    tblTimeFrames->setColumnCount(3);
    tblTimeFrames->setSelectionMode(QAbstractItemView::SingleSelection);
    tblTimeFrames->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    left->addWidget(tblTimeFrames);

    auto* infoRow = new QHBoxLayout;
    infoRow->setContentsMargins(0, 0, 0, 0);
    infoRow->setSpacing(6);
    chkRotUseOrientation = named<QCheckBox>(this, "chkRotUseOrientation");
    lblFrameCount = label(this, "lblFrameCount");
    lblFrameCount->setFrameShape(QFrame::Panel);
    lblFrameCount->setFrameShadow(QFrame::Sunken);
    btnDisplayTime = named<QPushButton>(this, "btnDisplayTime");
    btnDisplayTime->setCheckable(true);
    infoRow->addWidget(chkRotUseOrientation);
    infoRow->addWidget(lblFrameCount);
    infoRow->addWidget(btnDisplayTime);
    left->addLayout(infoRow);

    auto* runRow = new QHBoxLayout;
    runRow->setContentsMargins(0, 0, 0, 0);
    runRow->setSpacing(6);
    btnBatchMode = named<QPushButton>(this, "btnBatchMode");
    btnBatchMode->setCheckable(true);
    btnPlay = named<QPushButton>(this, "btnPlay");
    btnSave = named<QPushButton>(this, "btnSave");
    btnCancel = named<QPushButton>(this, "btnCancel");
    for (QPushButton* b : {btnBatchMode, btnPlay, btnSave, btnCancel})
        runRow->addWidget(b);
    left->addLayout(runRow);

    tblTimeInfo = named<QTableWidget>(this, "tblTimeInfo");
    tblTimeInfo->setRowCount(3);
    tblTimeInfo->setColumnCount(1);
    top->addWidget(tblTimeInfo, 0, 1);

    // activated reports the user's choices only. When currentChanged() sets the type itself, it
    // has to call changeType() as well.
    connect(cboMovieType, QOverload<int>::of(&QComboBox::activated), this, &MovieMaker2Form::changeType);
    connect(btnAddTime, &QPushButton::clicked, this, [this] { addTimeFrame(); });
    connect(btnRemoveTime, &QPushButton::clicked, this, [this] { removeTimeFrame(); });
    connect(btnAddAction, &QPushButton::clicked, this, [this] { addAction(); });
    connect(btnRemoveAction, &QPushButton::clicked, this, [this] { removeAction(); });
    connect(btnSave, &QPushButton::clicked, this, [this] { save(); });
    connect(btnPlay, &QPushButton::clicked, this, [this] { play(); });
    connect(tblTimeFrames, &QTableWidget::currentCellChanged, this,
            [this](int row, int column, int, int) { currentChanged(row, column); });
    // valueChanged, unlike activated, also fires when code sets a value, so loading an action into
    // these boxes needs signal blockers.
    for (FloatSpinBox* b : {spnXAxis, spnYAxis, spnZAxis})
        connect(b, QOverload<int>::of(&QSpinBox::valueChanged), this, &MovieMaker2Form::actionParameterChanged);
    for (QSpinBox* b : {spnRockAngle, spnRockRotations})
        connect(b, QOverload<int>::of(&QSpinBox::valueChanged), this, &MovieMaker2Form::actionParameterChanged);
    for (QComboBox* b : {cboRockAxis, cboPassType, cboPassAxis})
        connect(b, QOverload<int>::of(&QComboBox::activated), this, &MovieMaker2Form::actionParameterChanged);
    // Reports edited items, not the combo boxes inside the cells; buildPaletteTable() connects
    // those one by one.
    connect(tblPalettes, &QTableWidget::cellChanged, this, &MovieMaker2Form::paletteValueChanged);
    connect(btnCancel, &QPushButton::clicked, this, [this] { cancel(); });
    connect(btnRecord, &QPushButton::toggled, this, &MovieMaker2Form::record);
    connect(btnStopRecording, &QPushButton::toggled, this, &MovieMaker2Form::stopRecording);
    connect(btnClear, &QPushButton::clicked, this, [this] { clear(); });
    connect(btnBatchMode, &QPushButton::toggled, this, &MovieMaker2Form::toggleBatchMode);
    connect(btnDisplayTime, &QPushButton::toggled, this, &MovieMaker2Form::displayTime);
    connect(spnFrames, QOverload<int>::of(&QSpinBox::valueChanged), this, &MovieMaker2Form::changeFramesPerTimePoint);
    connect(spnEnd, QOverload<int>::of(&QSpinBox::valueChanged), this, &MovieMaker2Form::changeEndingTimepoint);
    connect(spnStart, QOverload<int>::of(&QSpinBox::valueChanged), this, &MovieMaker2Form::changeStartingTimepoint);
    // Slots run in the order of connection, so an accepted text is in the stack's labels before
    // autoNumber() is called.
    connect(tblTimeInfo, &QTableWidget::cellChanged, this, &MovieMaker2Form::updateDisplayTime);
    connect(tblTimeInfo, &QTableWidget::cellChanged, this, &MovieMaker2Form::autoNumber);
}

void MovieMaker2Form::languageChange()
{
    setWindowTitle(QStringLiteral("Zorar Ezidar"));
    textLabel5->setText(QStringLiteral("<p align=\"right\">Action</p>"));
    QStringList types;
    for (const char* t : TypeItems)
        types << QLatin1String(t);
    fill(cboMovieType, types);
    tblTimeFrames->setVerticalHeaderLabels({QStringLiteral("Seconds"), QStringLiteral("1"), QStringLiteral("2")});
    btnAddTime->setText(QStringLiteral("Add Timeframe"));
    btnRemoveTime->setText(QStringLiteral("Remove Timeframe"));
    btnAddAction->setText(QStringLiteral("Add Action"));
    btnRemoveAction->setText(QStringLiteral("Remove Action"));
    chkRotUseOrientation->setText(QStringLiteral("Use current orientation"));
    lblFrameCount->setText(QStringLiteral("Frame 0"));
    btnDisplayTime->setText(QStringLiteral("Display Time Info"));
    btnBatchMode->setText(QStringLiteral("Batch mode"));
    btnPlay->setText(QStringLiteral("Preview"));
    btnSave->setText(QStringLiteral("Save"));
    btnCancel->setText(QStringLiteral("Cancel"));
    tblTimeInfo->setHorizontalHeaderLabels({QStringLiteral("Time")});

    lblTimepointFrames->setText(QStringLiteral("15 frames in this timeframe 0 iterations"));
    textLabel2_4->setText(QStringLiteral("frames per timepoint"));
    spnFrames->setSpecialValueText(QStringLiteral("Stopped"));
    lblStarting->setText(QStringLiteral("<p align=\"center\">Starting Next<br>0</p>"));
    lblEnding->setText(QStringLiteral("<p align=\"center\">Ending Previous<br>0</p>"));
    textLabel4->setText(QStringLiteral("Start on timepoint"));
    textLabel5_2->setText(QStringLiteral("Stop on timepoint"));
    spnStart->setSpecialValueText(QStringLiteral("Auto"));
    spnEnd->setSpecialValueText(QStringLiteral("Auto"));

    textLabel2_2->setText(QStringLiteral("Axis"));
    fill(cboRockAxis, {"X", "Y", "Z", "X & Y", "X & Z", "Y & Z"});
    cboRockAxis->setToolTip(QStringLiteral("Axis to rotate around"));
    textLabel3_2->setText(QStringLiteral("Angle"));
    textLabel4_2->setText(QStringLiteral("Rotations"));
    spnRockRotations->setToolTip(QStringLiteral("Number of times to perform the rotation."));

    btnRecord->setText(QStringLiteral("Record"));
    btnStopRecording->setText(QStringLiteral("Stop"));
    btnClear->setText(QStringLiteral("Clear"));
    textLabel1_3->setText(QStringLiteral("Key Frame"));

    textLabel1_2->setText(QStringLiteral("<p align=\"right\">Type</p>"));
    fill(cboPassType, {"Top to Bottom", "Bottom to Top", "Out and In", "Single Plane"});
    textLabel2_3->setText(QStringLiteral("<p align=\"right\">Axis</p>"));
    fill(cboPassAxis, {"X", "Y", "Z"});
    cboPassAxis->setCurrentIndex(2);

    tblPalettes->setHorizontalHeaderLabels({QStringLiteral("Before"), QStringLiteral("Action"), QStringLiteral("After")});

    textLabel1->setText(QStringLiteral("<p align=\"right\">X Axis</p>"));
    textLabel2->setText(QStringLiteral("<p align=\"right\">Y Axis</p>"));
    textLabel3->setText(QStringLiteral("<p align=\"right\">Z Axis</p>"));
    spnXAxis->setSuffix(QString());
    spnYAxis->setSuffix(QString());
    for (QLabel* l : {lblXSuffix, lblYSuffix, lblZSuffix})
        l->setText(QStringLiteral("suffix"));
}

void MovieMaker2Form::init()
{
    // Needed first: addTimeFrame() asks currentStack(), which reads app.
    app = application();
    tblTimeInfo->hide();
    m_script.clear();
    // The table must be as empty as the script before the first addTimeFrame(), since the column
    // the script returns is used as the table's column.
    tblTimeFrames->setColumnCount(0);
    for (int i = 0; i < 3; ++i)
        addTimeFrame();
    changeType(ActionRotation);
    // Each addTimeFrame() moved the current cell to its new column; go back to the first.
    tblTimeFrames->setCurrentCell(0, 0);
}

VoxelArray* MovieMaker2Form::currentStack() const
{
    // Null stands for no open stack, and callers have to test for it. A stack that is returned
    // implies that app is set, which several methods rely on.
    if (!app || app->currentIndex() < 0 || app->arrayCount() < 1)
        return nullptr;
    return app->currentArray();
}

int MovieMaker2Form::timePointCount() const
{
    // In batch mode every file of the series is one time point: 12 files give 12, however many the
    // open stack has.
    if (btnBatchMode->isChecked())
        return int(seriesFiles.size());
    const VoxelArray* stack = currentStack();
    return stack ? stack->numberOfTimePoints() : 0;
}

// ---- Editing --------------------------------------------------------------

void MovieMaker2Form::addSecondsBox(int column)
{
    auto* box = new QSpinBox;
    box->setRange(1, 9999);
    box->setSingleStep(1);
    TimeFrame* t = m_script.at(column);
    box->setValue(std::clamp(t->seconds, 1, 9999));
    // Connected after setValue(), so that showing the seconds does not count as an edit. With the
    // time frame as receiver, the connection ends when it is deleted.
    connect(box, QOverload<int>::of(&QSpinBox::valueChanged), t, &TimeFrame::timeChanged);
    tblTimeFrames->setCellWidget(0, column, box);
}

// The script decides where the time frame goes, or refuses with a negative column, and only then
// does the table follow. setCurrentCell() comes last because it runs currentChanged(), which reads
// the script at that column.
void MovieMaker2Form::addTimeFrame()
{
    m_script.setStack(currentStack(), timePointCount());
    const int c = tblTimeFrames->currentColumn();
    const int column = m_script.addTimeFrame(c);
    if (column < 0)
        return;
    tblTimeFrames->insertColumn(column);
    addSecondsBox(column);
    reDisplayColumn(column);
    tblTimeFrames->setCurrentCell(0, column);
}

void MovieMaker2Form::removeTimeFrame()
{
    const int c = tblTimeFrames->currentColumn();
    if (tblTimeFrames->columnCount() == 1 || c < 0)
        return;
    if (m_script.removeTimeFrame(c))
        tblTimeFrames->removeColumn(c);
}

// Adds an action of the chosen type to the current time frame, then copies the page's values into
// it. The script may refuse; a message appears only when it gives a reason.
void MovieMaker2Form::addAction()
{
    const int c = tblTimeFrames->currentColumn();
    const int type = cboMovieType->currentIndex();
    if (c < 0 || c >= m_script.count())
        return;
    if (!m_script.addAction(c, MovieAction(type))) {
        if (!m_script.errorString().isEmpty())
            Prompter::information(this, QStringLiteral("Add Action Error"), m_script.errorString());
        return;
    }
    reDisplayColumn(c);
    TimeFrame* t = m_script.at(c);
    // This relies on the script putting a Timepoints action at the front of the list and others at
    // the back. The reference points into the list, so it holds only until actions are added or
    // removed.
    MovieAction& a = type == ActionTimepoints ? t->actions.front() : t->actions.back();
    switch (type) {
    case ActionRotation:
    case ActionScale:
    case ActionTranslation:
        a.x = spnXAxis->doubleValue();
        a.y = spnYAxis->doubleValue();
        a.z = spnZAxis->doubleValue();
        qDebug("adding %s %f %f %f", qPrintable(a.typeName().toLower()), a.x, a.y, a.z);
        break;
    case ActionPalette:
        // One entry per channel, in row order. An empty After list has index -1, which is stored
        // as 0.
        for (int r = 0; r < tblPalettes->rowCount(); ++r) {
            auto* action = qobject_cast<QComboBox*>(tblPalettes->cellWidget(r, 1));
            auto* after = qobject_cast<QComboBox*>(tblPalettes->cellWidget(r, 2));
            a.paletteAction.push_back(action ? action->currentIndex() : 0);
            a.afterPalette.push_back(after ? std::max(after->currentIndex(), 0) : 0);
        }
        break;
    case ActionPassThrough:
        MovieScript::setPassAxis(a, cboPassAxis->currentIndex(), cboPassType->currentIndex());
        break;
    case ActionRocking:
        MovieScript::setRocking(a, cboRockAxis->currentIndex(), spnRockAngle->value(), spnRockRotations->value());
        break;
    case ActionCustom:
        if (app) {
            // The action takes over the recorded frames by raw pointer, so from here on it has to
            // free them.
            std::vector<std::unique_ptr<KeyFrame>> frames = app->takeKeyFrames();
            a.keyframes.reserve(frames.size());
            for (auto& f : frames)
                a.keyframes.push_back(f.release());
        }
        break;
    case ActionTimepoints:
        break;
    default:
        qDebug("Unknown action");
    }
    // Runs currentChanged(), which loads the controls from the action at that row. The parameters
    // must be stored by now, or the controls would show an unfilled action. Row 0 is the seconds,
    // so with 2 actions the last one is in row 2.
    tblTimeFrames->setCurrentCell(int(t->actions.size()), c);
}

void MovieMaker2Form::removeAction()
{
    const int row = tblTimeFrames->currentRow();
    const int c = tblTimeFrames->currentColumn();
    // Row numbers go to the script as they are, counted from 1; row 0, the seconds, is refused
    // here. The redisplay below blanks the row that became free.
    if (row < 1 || c < 0)
        return;
    if (m_script.removeAction(c, row))
        reDisplayColumn(c);
}

// Brings one column of the table in line with the script. Rows are added when needed but not taken
// away, since other columns may use them: 3 actions in a table of 3 rows add row 3. Row 0 is
// skipped to leave the seconds box alone.
void MovieMaker2Form::reDisplayColumn(int column)
{
    const TimeFrame* t = m_script.at(column);
    if (!t)
        return;
    const int n = int(t->actions.size());
    while (tblTimeFrames->rowCount() < n + 1) {
        const int r = tblTimeFrames->rowCount();
        tblTimeFrames->insertRow(r);
        tblTimeFrames->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(r)));
    }
    const QStringList texts = m_script.columnTexts(column, tblTimeFrames->rowCount());
    for (int r = 1; r < tblTimeFrames->rowCount(); ++r) {
        // value() gives an empty text past the end of the list, which clears rows left from
        // removed actions. setItem() deletes the item it replaces.
        auto* item = new QTableWidgetItem(texts.value(r - 1));
        item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        tblTimeFrames->setItem(r, column, item);
    }
}

// Shows the page of a type and, for the three types that share a page, gives its boxes fresh units
// and limits. It then marks the action of that type in the current column, if there is one.
// Unknown types leave the page as it is.
void MovieMaker2Form::changeType(int type)
{
    switch (type) {
    case ActionRotation:
    case ActionScale:
    case ActionTranslation:
        wgtstkMovie->setCurrentIndex(RotTransScalePage);
        break;
    case ActionPalette: wgtstkMovie->setCurrentIndex(PalettesPage); break;
    case ActionPassThrough: wgtstkMovie->setCurrentIndex(PassThroughPage); break;
    case ActionRocking: wgtstkMovie->setCurrentIndex(RockingPage); break;
    case ActionCustom: wgtstkMovie->setCurrentIndex(CustomPage); break;
    case ActionTimepoints: wgtstkMovie->setCurrentIndex(TimepointsPage); break;
    default: break;
    }
    if (type == ActionRotation) {
        setSuffix(QStringLiteral(" rotations"));
        setDefault(0.0, -15.0, 15.0, 0.05);
    } else if (type == ActionScale) {
        setSuffix(QStringLiteral(" factor"));
        setDefault(1.0, 0.01, 10.0, 0.01);
    } else if (type == ActionTranslation) {
        setSuffix(QStringLiteral(" offset"));
        setDefault(0.0, -10.0, 10.0, 0.01);
    }
    if (!tblTimeFrames->selectionModel() || !tblTimeFrames->selectionModel()->hasSelection())
        return;
    const int c = std::max(tblTimeFrames->currentColumn(), 0);
    const TimeFrame* t = m_script.at(c);
    const int i = t ? t->indexOfType(type) : -1;
    // Selects the cell without making it current, so currentChanged() does not run from here. That
    // also keeps the two from calling each other in a circle, as currentChanged() calls
    // changeType().
    if (i >= 0) {
        tblTimeFrames->clearSelection();
        if (QTableWidgetItem* item = tblTimeFrames->item(i + 1, c))
            item->setSelected(true);
    }
}

void MovieMaker2Form::setSuffix(QString suffix)
{
    for (QLabel* l : {lblXSuffix, lblYSuffix, lblZSuffix})
        l->setText(suffix);
}

void MovieMaker2Form::setDefault(double value, double minimum, double maximum, double step)
{
    // Blocked because each change would run actionParameterChanged() and write these defaults over
    // the selected action. currentChanged() relies on this: it calls changeType() first and sets
    // the action's own values afterwards.
    for (FloatSpinBox* b : {spnXAxis, spnYAxis, spnZAxis}) {
        const QSignalBlocker block(b);
        b->setDoubleLineStep(step);
        b->setDoubleRange(minimum, maximum);
        b->setDoubleValue(value);
    }
}

// Loads the chosen cell's action into the controls. The type goes first, because changeType()
// resets the shared boxes to defaults that the values set below must replace.
void MovieMaker2Form::currentChanged(int row, int column)
{
    if (column < 0 || column >= m_script.count())
        return;
    m_script.setStack(currentStack(), timePointCount());
    MovieAction* a = m_script.actionAt(column, row);
    if (!a) {
        // The seconds row or an empty cell: the controls keep their values for the next action,
        // but the Before palettes depend on the time frame and are worked out again.
        if (cboMovieType->currentIndex() == ActionPalette)
            paletteAssigned();
        return;
    }
    const int type = a->type();
    // Timepoints may be missing from the box, when there are fewer than two time points; then the
    // choice stays.
    if (type >= 0 && type < cboMovieType->count())
        cboMovieType->setCurrentIndex(type);
    changeType(type);
    switch (type) {
    case ActionRotation:
    case ActionScale:
    case ActionTranslation: {
        qDebug("loading %f %f %f", a->x, a->y, a->z);
        // Without blockers, setting X of an action 1, 2, 3 would run actionParameterChanged() and
        // store the defaults still in the Y and Z boxes over 2 and 3.
        const QSignalBlocker bx(spnXAxis), by(spnYAxis), bz(spnZAxis);
        spnXAxis->setDoubleValue(a->x);
        spnYAxis->setDoubleValue(a->y);
        spnZAxis->setDoubleValue(a->z);
        break;
    }
    case ActionPassThrough: {
        const QSignalBlocker bt(cboPassType), ba(cboPassAxis);
        cboPassType->setCurrentIndex(a->passtype);
        const int axis = MovieScript::passAxisOf(*a);
        if (axis >= 0)
            cboPassAxis->setCurrentIndex(axis);
        break;
    }
    case ActionRocking: {
        // Blocked for the same reason: setting the angle alone would write the box's old rotation
        // count into the action before it was read.
        const QSignalBlocker b1(cboRockAxis), b2(spnRockAngle), b3(spnRockRotations);
        const int axis = MovieScript::rockAxisOf(*a);
        if (axis >= 0)
            cboRockAxis->setCurrentIndex(axis);
        spnRockAngle->setValue(MovieScript::rockAngleOf(*a));
        spnRockRotations->setValue(a->rotations);
        break;
    }
    case ActionPalette:
        loadPaletteAction(column);
        break;
    case ActionCustom:
        // The maximum goes first, since a spin box cuts a larger value down to it.
        spnKeyFrames->setMaximum(int(a->keyframes.size()));
        spnKeyFrames->setValue(int(a->keyframes.size()));
        break;
    case ActionTimepoints:
        // No blockers here: a box whose value changes runs editTimepoints(), which hands the
        // action's own value back to the script and refreshes the labels and the end box.
        showTimepointLabels(m_script.timepointLabels(column));
        spnFrames->setValue(a->fptp);
        spnStart->setValue(a->start);
        spnEnd->setValue(a->end);
        break;
    default:
        break;
    }
    qDebug("row %d col %d description %s", row, column, qPrintable(a->typeName()));
}

// Writes the whole page into the action being edited. That is found by column and chosen type, not
// by row, because changeType() can select an action's cell without making it current. With nothing
// selected the controls only prepare the next addAction().
void MovieMaker2Form::actionParameterChanged(int)
{
    if (!tblTimeFrames->selectionModel() || !tblTimeFrames->selectionModel()->hasSelection())
        return;
    const int c = tblTimeFrames->currentColumn();
    qDebug(" current item: %d timeframe %d", tblTimeFrames->currentRow(), c);
    MovieAction* a = m_script.actionOfType(c, cboMovieType->currentIndex());
    if (!a)
        return;
    switch (a->type()) {
    case ActionRotation:
    case ActionScale:
    case ActionTranslation:
        a->x = spnXAxis->doubleValue();
        a->y = spnYAxis->doubleValue();
        a->z = spnZAxis->doubleValue();
        break;
    case ActionPassThrough:
        MovieScript::setPassAxis(*a, cboPassAxis->currentIndex(), cboPassType->currentIndex());
        break;
    case ActionRocking:
        MovieScript::setRocking(*a, cboRockAxis->currentIndex(), spnRockAngle->value(), spnRockRotations->value());
        break;
    default:
        return;
    }
    qDebug("parameter %f %f %f", a->x, a->y, a->z);
}

// Adds or removes the last type according to the number of time points. Looking at the text first
// lets it be called repeatedly: no second Timepoints appears, and no other type is removed in its
// place.
void MovieMaker2Form::setTypeItems(bool withTimepoints)
{
    const int last = cboMovieType->count() - 1;
    const bool has = last >= 0 && cboMovieType->itemText(last) == QLatin1String("Timepoints");
    if (withTimepoints && !has)
        cboMovieType->addItem(QStringLiteral("Timepoints"));
    else if (!withTimepoints && has)
        cboMovieType->removeItem(last);
}

// Rebuilds what depends on the open stack: the type list, the time labels, the limits of the time
// point boxes and the palette rows. Without a stack the dialog is disabled, but the script is not
// touched, so its time frames are still there when the next stack opens.
void MovieMaker2Form::arrayChanged()
{
    VoxelArray* stack = currentStack();
    if (!stack) {
        // Nothing of a closed stack stays on show: no time points, no channels.
        setTypeItems(false);
        {
            const QSignalBlocker blockPalettes(tblPalettes), blockTimes(tblTimeInfo);
            tblPalettes->setRowCount(0);
            tblTimeInfo->setRowCount(0);
        }
        setEnabled(false);
        adjustSize();
        return;
    }
    setEnabled(true);
    const int n = timePointCount();
    m_script.setStack(stack, n);
    // A single time point has nothing to step through. Unchecking the button runs displayTime(),
    // which hides the table and switches the label off in the view.
    if (n < 2) {
        if (btnDisplayTime->isChecked())
            btnDisplayTime->setChecked(false);
        btnDisplayTime->hide();
        setTypeItems(false);
    } else {
        btnDisplayTime->show();
        // Time points run from 0 to n - 1: 10 of them allow 9 at most. The minimum stays -1 for
        // Auto.
        spnStart->setMaximum(n - 1);
        spnEnd->setMaximum(n - 1);
        setTypeItems(true);
        // Filling the table would otherwise run updateDisplayTime() for each row and, in batch
        // mode, write 00:00:00 over the open stack's own labels.
        const QSignalBlocker block(tblTimeInfo);
        tblTimeInfo->setRowCount(n);
        for (int r = 0; r < n; ++r) {
            const QString text = btnBatchMode->isChecked() ? QStringLiteral("00:00:00")
                                                            : stack->timeLabels.value(r);
            tblTimeInfo->setItem(r, 0, new QTableWidgetItem(text));
        }
    }
    for (int c : m_script.followTimePoints(n))
        reDisplayColumn(c);
    buildPaletteTable(*stack);
    adjustSize();
}

// ---- Time points ----------------------------------------------------------

void MovieMaker2Form::showTimepointLabels(const MovieScript::TimepointLabels& l)
{
    if (l.frames)
        lblTimepointFrames->setText(MovieScript::framesText(l.frameCount, l.passes));
    if (l.starting)
        lblStarting->setText(MovieScript::startingText(l.startingNext));
    if (l.ending)
        lblEnding->setText(MovieScript::endingText(l.endingPrev));
}

// Shared path of the three time point boxes: edit is the script method to call for the current
// column, and its answer says which labels to rewrite.
void MovieMaker2Form::editTimepoints(TimepointEdit edit, int value)
{
    const int k = tblTimeFrames->currentColumn();
    m_script.setStack(currentStack(), timePointCount());
    showTimepointLabels((m_script.*edit)(k, value));
    // The end may have been pulled into reach: show it without running its handler.
    if (const MovieAction* t = m_script.timepointsAction(k)) {
        const QSignalBlocker block(spnEnd);
        spnEnd->setValue(t->end);
    }
}

int MovieMaker2Form::endingPrevious(const int k)
{
    return m_script.endingPrevious(k);
}

int MovieMaker2Form::oddFramesPrevious(const int k)
{
    return m_script.oddFramesPrevious(k);
}

void MovieMaker2Form::changeFramesPerTimePoint(int value)
{
    editTimepoints(&MovieScript::changeFramesPerTimePoint, value);
}

void MovieMaker2Form::changeStartingTimepoint(int value)
{
    editTimepoints(&MovieScript::changeStartingTimepoint, value);
}

void MovieMaker2Form::changeEndingTimepoint(int value)
{
    editTimepoints(&MovieScript::changeEndingTimepoint, value);
}

// ---- Palettes -------------------------------------------------------------

std::vector<int> MovieMaker2Form::channelPalettes() const
{
    std::vector<int> channels;
    if (const VoxelArray* stack = currentStack())
        for (const Channel& c : stack->channels)
            channels.push_back(c.palette);
    return channels;
}

std::vector<int> MovieMaker2Form::paletteStateAt(int timeFrame)
{
    return m_script.paletteStateAt(timeFrame, channelPalettes());
}

QComboBox* MovieMaker2Form::paletteBox(int row, int column) const
{
    return qobject_cast<QComboBox*>(tblPalettes->cellWidget(row, column));
}

// Makes one row per channel with new boxes, each action back at None. The script keeps its stored
// actions; loadPaletteAction() brings them into the boxes when a palette action is chosen.
void MovieMaker2Form::buildPaletteTable(const VoxelArray& stack)
{
    const QSignalBlocker block(tblPalettes);
    const int n = stack.numberOfChannels();
    tblPalettes->setRowCount(n);
    QStringList labels;
    for (int c = 0; c < n; ++c) {
        const Channel& channel = stack.channels[size_t(c)];
        const Palette* p = app ? app->palette(channel.palette) : nullptr;
        const QString name = p ? p->name() : QString();
        auto* before = new QTableWidgetItem(channel.state == Off ? QStringLiteral("Off") : name);
        before->setFlags(before->flags() & ~Qt::ItemIsEditable);
        tblPalettes->setItem(c, 0, before);
        auto* action = new QComboBox;
        // The order is the code: the index is stored as the palette action and compared with
        // PaletteNone, PaletteOff and PaletteFadeOut.
        action->addItems({"None", "Change To", "Off", "Fade In", "Fade Out", "Fade to", "Flash On\\Off", "Flash To"});
        auto* after = new QComboBox;
        after->addItem(name);
        tblPalettes->setCellWidget(c, 1, action);
        tblPalettes->setCellWidget(c, 2, after);
        connect(action, QOverload<int>::of(&QComboBox::activated), this, [this, action] {
            // The row is looked up at the time of the choice by comparing boxes, rather than fixed
            // when connecting.
            for (int r = 0; r < tblPalettes->rowCount(); ++r)
                if (paletteBox(r, 1) == action)
                    paletteValueChanged(r, 1);
        });
        connect(after, QOverload<int>::of(&QComboBox::activated), this, [this, after] {
            for (int r = 0; r < tblPalettes->rowCount(); ++r)
                if (paletteBox(r, 2) == after)
                    paletteValueChanged(r, 2);
        });
        labels << QStringLiteral("Channel ") + QString::number(c);
    }
    tblPalettes->setVerticalHeaderLabels(labels);
}

// Handles a change in one row. A new action (column 1) may call for another After list, and both
// indices are stored; a new After choice (column 2) is stored with -1 in place of an action code.
// Column 0 arrives too, when a Before text is set, and falls through.
void MovieMaker2Form::paletteValueChanged(int row, int column)
{
    QComboBox* action = paletteBox(row, 1);
    QComboBox* after = paletteBox(row, 2);
    if (!action || !after)
        return;
    const int c = tblTimeFrames->currentColumn();
    if (column == 1) {
        const int code = action->currentIndex();
        const QTableWidgetItem* before = tblPalettes->item(row, 0);
        switch (MovieScript::afterListFor(code, after->currentText() == QLatin1String("Off"))) {
        case MovieScript::AfterBefore:
            fill(after, {before ? before->text() : QString()});
            break;
        case MovieScript::AfterPalettes:
            fill(after, app ? app->paletteNames() : QStringList());
            break;
        case MovieScript::AfterOff:
            fill(after, {QStringLiteral("Off")});
            break;
        case MovieScript::AfterKept:
            break;
        }
        // Read after the refill, so the index belongs to the new list; an empty list gives -1,
        // stored as 0.
        m_script.storePaletteRow(c, row, code, std::max(after->currentIndex(), 0));
    } else if (column == 2) {
        m_script.storePaletteRow(c, row, -1, std::max(after->currentIndex(), 0));
    }
}

void MovieMaker2Form::paletteListChanged()
{
    if (!currentStack())
        return;
    const QStringList names = app->paletteNames();
    const QSignalBlocker block(tblPalettes);
    for (int r = 0; r < tblPalettes->rowCount(); ++r) {
        QComboBox* action = paletteBox(r, 1);
        QComboBox* after = paletteBox(r, 2);
        if (!action || !after)
            continue;
        const int code = action->currentIndex();
        // Actions that need no palette list: None shows the Before text again, Off and Fade Out
        // are left as they are.
        if (code == PaletteNone) {
            const QTableWidgetItem* before = tblPalettes->item(r, 0);
            fill(after, {before ? before->text() : QString()});
        } else if (code != PaletteOff && code != PaletteFadeOut) {
            const QSignalBlocker blockAfter(after);
            const int chosen = after->currentIndex();
            fill(after, names);
            // The choice is kept by position and pulled back to the last entry: index 5 in a list
            // cut to 4 names becomes 3.
            after->setCurrentIndex(std::min(chosen, int(names.size()) - 1));
        }
    }
    // The boxes show one time frame only, so the indices stored in the script are limited
    // separately.
    m_script.clampAfterPalettes(int(names.size()));
}

// Works out the Before column for the current time frame. setText() does emit cellChanged, but for
// column 0, which paletteValueChanged() ignores.
void MovieMaker2Form::paletteAssigned()
{
    if (!currentStack())
        return;
    const std::vector<int> state = paletteStateAt(tblTimeFrames->currentColumn());
    const QStringList names = app->paletteNames();
    for (size_t c = 0; c < state.size() && int(c) < tblPalettes->rowCount(); ++c)
        if (QTableWidgetItem* before = tblPalettes->item(int(c), 0))
            before->setText(MovieScript::paletteText(state[c], names));
}

// Shows a stored palette action in the table. setCurrentIndex() emits no activated, so nothing is
// written back to the script, and the bounds checks skip rows or codes the table has no place for.
void MovieMaker2Form::loadPaletteAction(int column)
{
    const QStringList names = app ? app->paletteNames() : QStringList();
    const std::vector<MovieScript::PaletteRow> rows = m_script.paletteRows(column, channelPalettes(), names);
    const QSignalBlocker block(tblPalettes);
    for (size_t c = 0; c < rows.size() && int(c) < tblPalettes->rowCount(); ++c) {
        if (QTableWidgetItem* before = tblPalettes->item(int(c), 0))
            before->setText(rows[c].before);
        QComboBox* action = paletteBox(int(c), 1);
        QComboBox* after = paletteBox(int(c), 2);
        if (action && rows[c].action >= 0 && rows[c].action < action->count())
            action->setCurrentIndex(rows[c].action);
        if (after && rows[c].after >= 0 && rows[c].after < after->count())
            after->setCurrentIndex(rows[c].after);
    }
}

// ---- Time labels and recording -------------------------------------------

void MovieMaker2Form::displayTime(bool on)
{
    GelkWidget* view = app ? app->currentView : nullptr;
    // The flag is set before startRendering() below, so that rendering starts with the new
    // setting.
    if (view && view->renderThread)
        view->renderThread->showTimeLabel = on;
    tblTimeInfo->setVisible(on);
    if (view)
        view->startRendering();
    adjustSize();
}

void MovieMaker2Form::updateDisplayTime(int row, int column)
{
    VoxelArray* stack = currentStack();
    const QTableWidgetItem* item = tblTimeInfo->item(row, column);
    // Only a time point of the current stack has a label to change.
    if (!stack || !item || row < 0 || row >= stack->numberOfTimePoints())
        return;
    // Labels may be fewer than time points: with 2 of them, an edit in row 5 adds empty ones until
    // there are 6.
    while (stack->timeLabels.size() <= row)
        stack->timeLabels << QString();
    stack->timeLabels[row] = item->text();
    const bool batch = btnBatchMode->isChecked();
    // Draws again only when the label could be in view. In batch mode a row counts a file and not
    // a time point of the open stack, so row 0 is tested instead.
    if ((!batch && row == stack->currentTimePoint()) || (batch && row == 0))
        if (GelkWidget* view = app->currentView)
            view->startRendering();
}

void MovieMaker2Form::keyFrameRecorded(int count)
{
    qDebug("FRAME!!! %d", count);
    spnKeyFrames->setMaximum(count);
    spnKeyFrames->setValue(count);
}

// While recording, the table and the editing buttons are locked for a reason: stopRecording()
// finds the Custom action by the current column, so moving to another column would hand the frames
// to the wrong action or to none. Stop and Clear stay usable, as both end a recording.
void MovieMaker2Form::setRecordingControls(bool recording)
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnPlay, btnSave, cboMovieType, tblTimeFrames, btnAddTime,
                                                      btnRemoveTime, btnAddAction, btnRemoveAction, btnBatchMode,
                                                      btnCancel})
        w->setEnabled(!recording);
    // The preset maker must neither record into nor clear the list this one is filling.
    if (app && app->movieMakerForm) {
        app->movieMakerForm->btnRecord->setEnabled(!recording);
        app->movieMakerForm->btnClear->setEnabled(!recording);
    }
}

// Starts recording. Without a Custom action in the current column the new frames gather in the
// application's list, after what is there, and a Custom action added later takes them over.
void MovieMaker2Form::record(bool on)
{
    if (!on || !app)
        return;
    app->recording = true;
    setRecordingControls(true);
    // The Custom action's key frames move into the application's list, which
    // new frames are appended to; frames left there from before are dropped.
    if (MovieAction* a = m_script.actionOfType(tblTimeFrames->currentColumn(), ActionCustom)) {
        app->clearKeyFrames();
        std::vector<KeyFrame*> frames;
        // The swap empties the action before the list takes the frames, so no frame has two
        // owners.
        frames.swap(a->keyframes);
        for (KeyFrame* k : frames)
            app->appendKeyFrame(std::unique_ptr<KeyFrame>(k));
    }
}

// Reverses record(). Without a Custom action in the current column the frames stay in the
// application's list, where addAction() can fetch them.
void MovieMaker2Form::stopRecording(bool on)
{
    if (!on || !app)
        return;
    app->recording = false;
    setRecordingControls(false);
    // And back: the action owns them again, the application's list is empty.
    if (MovieAction* a = m_script.actionOfType(tblTimeFrames->currentColumn(), ActionCustom)) {
        std::vector<std::unique_ptr<KeyFrame>> frames = app->takeKeyFrames();
        // Frames still held are deleted before the taken ones replace them; the pointers are raw,
        // so clearing the list alone would leak them.
        for (KeyFrame* k : a->keyframes)
            delete k;
        a->keyframes.clear();
        // With the room reserved, push_back() does not have to allocate after release() has given
        // a frame up, where a failure would leak it.
        a->keyframes.reserve(frames.size());
        for (auto& k : frames)
            a->keyframes.push_back(k.release());
    }
}

void MovieMaker2Form::clear()
{
    // Goes first: during a recording this runs stopRecording(), which moves the frames back into
    // the action. Had the action been emptied beforehand, it would be filled again here.
    btnStopRecording->setChecked(true);
    btnPlay->setEnabled(true);
    btnSave->setEnabled(true);
    if (MovieAction* a = m_script.actionOfType(tblTimeFrames->currentColumn(), ActionCustom)) {
        for (KeyFrame* k : a->keyframes)
            delete k;
        a->keyframes.clear();
    }
    // Covers frames recorded without a Custom action, which stopRecording() left in this list.
    if (app)
        app->clearKeyFrames();
    spnKeyFrames->setValue(0);
}

// ---- Window ---------------------------------------------------------------

void MovieMaker2Form::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowAdvancedMovieMakerAction", true);
    // The stack may have changed while the dialog was hidden, so its contents are brought up to
    // date at each showing.
    arrayChanged();
    QDialog::showEvent(e);
}

void MovieMaker2Form::hideEvent(QHideEvent* e)
{
    // Runs however the dialog is hidden, so the main window's action does not stay checked.
    MainForm::checkWindowAction("windowAdvancedMovieMakerAction", false);
    QDialog::hideEvent(e);
}
