/*
 * Shows one VoxelArray as a row of labels, a channel table and a time-point player, and writes the
 * user's choices back to it. The constructor builds and connects the widgets with placeholder
 * texts; setArray then stores the array and fills them through refresh. Until an array is set, the
 * methods that read it return at once. Choices in the table go through changePalette into the
 * channel, under the render mutex. The slider, the begin and end buttons and nextFrame all pass
 * through changeTimePoint, while play, stop and the rate box only set fields of the render thread,
 * which is looked up anew at each call.
 */
#include "ui/main/gelkstackitem.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "imagefile/wholecharacters.h"
#include "render/view/gelkwidget.h"
#include "render/view/glthread.h"
#include "render/view/renderpause.h"
#include "render/volume/voxelarray.h"
#include "ui/main/embeddedimages.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QSignalBlocker>
#include <QSlider>
#include <QSpinBox>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
// The channel table asks for the room its lines and columns take, so that
// the row shows every one of them whole.
class ChannelTable : public QTableWidget
{
public:
    using QTableWidget::QTableWidget;
    QSize sizeHint() const override
    {
        // The frame counts on both sides, hence twice its width. The headers are left out of the
        // sum, which fits the table because refresh hides both of them.
        int w = 2 * frameWidth(), h = 2 * frameWidth();
        for (int c = 0; c < columnCount(); ++c)
            w += columnWidth(c);
        for (int r = 0; r < rowCount(); ++r)
            h += rowHeight(r);
        return {w, h};
    }
    // A minimum equal to the hint keeps a layout from squeezing the table. Its scroll bars are
    // switched off, so a row that did not fit could not be reached.
    QSize minimumSizeHint() const override { return sizeHint(); }
};

GLThread* renderThread()
{
    GelkApplication* app = application();
    // Null without an application, without a current view or while the view has no render thread,
    // so callers test the result before using it.
    return app && app->currentView ? app->currentView->renderThread : nullptr;
}

bool makingMovie()
{
    // Without an application the answer is false, and the player methods carry on.
    GelkApplication* app = application();
    return app && app->makingMovie;
}

void redraw()
{
    GelkApplication* app = application();
    if (app == nullptr)
        return;
    // The flag is set ahead of startRendering, so that the rendering started there already finds
    // it set.
    if (GLThread* t = renderThread())
        t->renderListDirty = true;
    viewcalls::startRendering(app->currentView);
}
} // namespace

GelkStackItem::GelkStackItem(QWidget* parent, const char* name, Qt::WindowFlags fl) : QWidget(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("GelkStackItem"));
    image0 = QPixmap::fromImage(playerImage(0));
    image1 = QPixmap::fromImage(playerImage(1));
    image2 = QPixmap::fromImage(playerImage(2));
    image3 = QPixmap::fromImage(playerImage(3));

    GelkStackItemLayout = new QGridLayout(this);
    GelkStackItemLayout->setContentsMargins(11, 11, 11, 11);
    GelkStackItemLayout->setSpacing(1);
    layout8 = new QVBoxLayout();
    lblFilename = new QLabel(this);
    lblFilename->setObjectName(QStringLiteral("lblFilename"));
    Prompter::plain(lblFilename);
    lblFileType = new QLabel(this);
    lblFileType->setObjectName(QStringLiteral("lblFileType"));
    lblStackDims = new QLabel(this);
    lblStackDims->setObjectName(QStringLiteral("lblStackDims"));
    lblDim = new QLabel(this);
    lblDim->setObjectName(QStringLiteral("lblDim"));
    lblDetails = new QLabel(this);
    lblDetails->setObjectName(QStringLiteral("lblDetails"));
    for (QLabel* l : {lblFilename, lblFileType, lblStackDims, lblDim, lblDetails})
        layout8->addWidget(l);
    GelkStackItemLayout->addLayout(layout8, 0, 0);

    tblChannels = new ChannelTable(this);
    tblChannels->setObjectName(QStringLiteral("tblChannels"));
    // The column has to exist before its header item is set, because QTableWidget ignores a header
    // item for a column it does not have.
    tblChannels->setColumnCount(1);
    tblChannels->setHorizontalHeaderItem(0, new QTableWidgetItem());
    tblChannels->setRowCount(1);
    tblChannels->setColumnCount(3);
    tblChannels->setShowGrid(false);
    tblChannels->setFrameShape(QFrame::NoFrame);
    tblChannels->setFocusPolicy(Qt::NoFocus);
    tblChannels->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblChannels->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    tblChannels->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Expanding);
    GelkStackItemLayout->addWidget(tblChannels, 0, 1);

    layout6 = new QHBoxLayout();
    layout6->setSpacing(6);
    lblFrameRate = new QLabel(this);
    lblFrameRate->setObjectName(QStringLiteral("lblFrameRate"));
    spnFrameRate = new QSpinBox(this);
    spnFrameRate->setObjectName(QStringLiteral("spnFrameRate"));
    spnFrameRate->setRange(1, 30);
    spnFrameRate->setValue(1);
    layout6->addWidget(lblFrameRate);
    layout6->addWidget(spnFrameRate);
    GelkStackItemLayout->addLayout(layout6, 1, 0);

    grpTime = new QGroupBox(this);
    grpTime->setObjectName(QStringLiteral("grpTime"));
    auto* timeLayout = new QHBoxLayout(grpTime);
    btnStart = new QToolButton(grpTime);
    btnStart->setObjectName(QStringLiteral("btnStart"));
    btnStop = new QToolButton(grpTime);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnPlay = new QToolButton(grpTime);
    btnPlay->setObjectName(QStringLiteral("btnPlay"));
    btnEnd = new QToolButton(grpTime);
    btnEnd->setObjectName(QStringLiteral("btnEnd"));
    btnStart->setIcon(image0);
    btnStop->setIcon(image1);
    btnPlay->setIcon(image2);
    btnEnd->setIcon(image3);
    movieSlider = new QSlider(Qt::Horizontal, grpTime);
    movieSlider->setObjectName(QStringLiteral("movieSlider"));
    lblFrame = new QLabel(grpTime);
    lblFrame->setObjectName(QStringLiteral("lblFrame"));
    lblFrame->setFrameStyle(QFrame::WinPanel | QFrame::Sunken);
    for (QWidget* w : std::initializer_list<QWidget*>{btnStart, btnStop, btnPlay, btnEnd, movieSlider, lblFrame})
        timeLayout->addWidget(w);
    GelkStackItemLayout->addWidget(grpTime, 2, 0, 1, 2);

    setMinimumSize(50, 0);
    // Needs every label and button above to exist, since it writes to them without a test. It runs
    // before the resize so that the minimum size is measured with the texts in place.
    languageChange();
    resize(QSize(473, 149).expandedTo(minimumSizeHint()));

    // Connected after the box got its range and value, so building the row does not call
    // changeFrameRate.
    connect(spnFrameRate, qOverload<int>(&QSpinBox::valueChanged), this, &GelkStackItem::changeFrameRate);
    connect(btnStart, &QToolButton::clicked, this, &GelkStackItem::gotoBegin);
    connect(btnStop, &QToolButton::clicked, this, &GelkStackItem::stop);
    connect(btnPlay, &QToolButton::clicked, this, &GelkStackItem::play);
    connect(btnEnd, &QToolButton::clicked, this, &GelkStackItem::gotoEnd);
    // sliderMoved is sent only while the handle is held down. Moving the slider from code with the
    // handle free therefore does not come back into changeTimePoint.
    connect(movieSlider, &QSlider::sliderMoved, this, &GelkStackItem::changeTimePoint);
    init();
}

void GelkStackItem::init() {}

void GelkStackItem::languageChange()
{
    setWindowTitle(QStringLiteral("StackItem"));
    // The header item is there after construction, but the table's clear() in refresh deletes it,
    // so a later call finds null here.
    if (QTableWidgetItem* header = tblChannels->horizontalHeaderItem(0))
        header->setText(QStringLiteral("Flash"));
    lblFilename->setText(QStringLiteral("Filename"));
    lblFileType->setText(QStringLiteral("File type"));
    lblStackDims->setText(QStringLiteral("x: y: z: "));
    lblDim->setTextFormat(Qt::RichText);
    lblDim->setText(QString::fromUtf8("x: µm y: µm z: µm"));
    lblDetails->setText(QStringLiteral("stacks: channels:"));
    lblFrameRate->setText(QStringLiteral("FrameRate"));
    lblFrame->setText(QStringLiteral("00"));
    grpTime->setTitle(QString());
    btnStart->setToolTip(QStringLiteral("Rewind to first time point."));
    btnStop->setToolTip(QStringLiteral("Stop moving through the time points."));
    btnPlay->setToolTip(QStringLiteral("Play the time points."));
    btnEnd->setToolTip(QStringLiteral("Move to last time point."));
}

void GelkStackItem::setArray(VoxelArray* a)
{
    // The order matters: refresh gives the slider the new stack's range, and only then can
    // timePointChanged set its position without it being cut to the old range. With null both
    // calls return and the widgets keep what they showed.
    array = a;
    refresh();
    timePointChanged();
}

QString GelkStackItem::fileTypeText(int fileType, int bitDepth, int realBitDepth)
{
    // Indexed by the numeric file type, so the order of the labels and the bound of 12 below
    // belong together. Each label ends in a space because the depth is appended directly: type 8
    // with depths 16 and 12 gives "Tiff 16bit really 12bit".
    static const char* const labels[] = {"Biorad ", "DICOM ", "Deltavision ", "Leica ", "Metamorph ", "MTiff ",
                                         "Olympus OMF ", "Perkin Elmer ", "Tiff ", "VFF ", "Zeiss ", "Unknown raw "};
    QString text = fileType >= 0 && fileType < 12 ? QString::fromLatin1(labels[fileType])
                                                  : QStringLiteral("not a clue ");
    if (bitDepth == realBitDepth)
        text += QString::asprintf("%dbit", bitDepth);
    else
        text += QString::asprintf("%dbit really %dbit", bitDepth, realBitDepth);
    return text;
}

void GelkStackItem::refreshFileType()
{
    if (array != nullptr)
        lblFileType->setText(
            fileTypeText(int(array->attributes->fileType), array->bitDepth(), array->realBitDepth()));
}

int GelkStackItem::stateChoice(int state)
{
    // Gives an index into the On, Off, Flash, Toggle list that refresh fills. It is the way back
    // from the states table in changePalette: stored 6 shows as choice 3, Toggle. Any value
    // without an entry of its own, such as 4, shows as Flash.
    switch (state) {
    case 0: return 0;
    case 1: return 1;
    case 6: return 3;
    default: return 2;
    }
}

void GelkStackItem::refresh()
{
    if (array == nullptr)
        return;
    lblFilename->setText(wholecharacters::left(array->name(), 30));
    refreshFileType();

    // A factor below 1 counts as 1, which keeps the divisions below from dividing by zero.
    const int s = array->subsample > 1 ? array->subsample : 1;
    int first = 0, last = 0;
    // The layer range is taken from the first file alone; without one it stays 0-0.
    if (!array->files.empty() && array->files[0] != nullptr) {
        first = array->files[0]->firstLayer;
        last = array->files[0]->lastLayer;
    }
    const int fileZ = array->fileZ();
    // Layers are shown in subsampled counts: the range is rounded down, the total up, so that a
    // last incomplete group still counts. With 25 layers in the file, s = 2 and layers 4 to 21
    // this reads "z: 2-10 of 13".
    QString dims = QString::asprintf("x: %d y: %d \nz: %d-%d of %d", array->x(), array->y(), first / s, last / s,
                                     (fileZ + s - 1) / s);
    if (array->step() > 1)
        dims += QStringLiteral(" step ") + QString::number(array->step());
    if (s > 1)
        dims += QStringLiteral(" subsampled ") + QString::number(s) + QStringLiteral("x");
    lblStackDims->setText(dims);
    updateDimensions();

    const int T = array->numberOfTimePoints();
    const int C = array->numberOfChannels();
    lblDetails->setText(QStringLiteral("time points: ") + QString::number(T) + QStringLiteral(" channels: ") +
                        QString::number(C));
    // A single time point leaves nothing to play, so the whole player is then hidden as well as
    // disabled.
    setPlayerEnabled(T > 1);
    // Time points count from 0: five of them give the range 0 to 4, and none leaves the slider at
    // the single position 0.
    movieSlider->setRange(0, T > 0 ? T - 1 : 0);

    // Holds back the table's own signals until the method returns. The boxes put into its cells
    // are separate objects and are not blocked by it.
    QSignalBlocker block(tblChannels);
    tblChannels->clear();
    tblChannels->setRowCount(C);
    tblChannels->setColumnCount(3);
    tblChannels->horizontalHeader()->hide();
    tblChannels->verticalHeader()->hide();
    tblChannels->setSelectionMode(QAbstractItemView::NoSelection);
    for (int i = 0; i < C; ++i) {
        auto* name = new QTableWidgetItem(QString::asprintf("Channel %d", i));
        name->setFlags(name->flags() & ~Qt::ItemIsEditable);
        tblChannels->setItem(i, 0, name);

        // Created without a parent: setCellWidget hands the box to the table, which owns it from
        // then on. It stays empty until refreshPalettes below fills it.
        auto* palettes = new QComboBox();
        palettes->setEditable(false);
        tblChannels->setCellWidget(i, 1, palettes);
        // activated is sent for a choice by the user, not for setCurrentIndex, so filling the
        // boxes from code never writes to the channel. The row is captured by value, and the
        // second argument of changePalette is the table column the box sits in.
        connect(palettes, qOverload<int>(&QComboBox::activated), this, [this, i] { changePalette(i, 1); });

        auto* states = new QComboBox();
        states->addItems(QStringLiteral("On\tOff\tFlash\tToggle").split(QLatin1Char('\t')));
        states->setCurrentIndex(stateChoice(array->channels[size_t(i)].state));
        tblChannels->setCellWidget(i, 2, states);
        connect(states, qOverload<int>(&QComboBox::activated), this, [this, i] { changePalette(i, 2); });
    }
    // The palette names have to be in the boxes before the columns are measured, or column 1 would
    // be sized for empty boxes.
    refreshPalettes();
    tblChannels->resizeColumnToContents(0);
    tblChannels->resizeColumnToContents(1);
    tblChannels->setColumnWidth(1, tblChannels->columnWidth(1) + 40);
    tblChannels->resizeColumnToContents(2);
    tblChannels->setColumnWidth(2, tblChannels->columnWidth(2) + 15);
    // Row heights and column widths feed the table's sizeHint, so they are settled before
    // updateGeometry makes the layout ask for it again and adjustSize fits the row around it.
    tblChannels->resizeRowsToContents();
    // The table shows every line and column whole: no scroll bars.
    tblChannels->updateGeometry();
    adjustSize();
}

QComboBox* GelkStackItem::comboAt(int row, int col) const
{
    // Null for a cell without a widget or with one that is not a combo box; both callers test for
    // that.
    return qobject_cast<QComboBox*>(tblChannels->cellWidget(row, col));
}

void GelkStackItem::refreshPalettes()
{
    if (array == nullptr)
        return;
    GelkApplication* app = application();
    const QStringList names = app ? app->paletteNames() : QStringList();
    // Bounded by the table as well as the array, because this slot can be called while the table
    // still has the rows of an earlier refresh. The row made by the constructor has no box and is
    // skipped.
    for (int i = 0; i < tblChannels->rowCount() && i < array->numberOfChannels(); ++i) {
        QComboBox* box = comboAt(i, 1);
        if (box == nullptr)
            continue;
        // Clearing and refilling moves the current index several times; blocking keeps those steps
        // from reaching anything connected to the box.
        QSignalBlocker block(box);
        box->clear();
        box->addItems(names);
        const int palette = array->channels[size_t(i)].palette;
        qDebug("setting palette %d to %d", i, palette);
        // The palette number stored in the channel is the position in paletteNames, so the list's
        // order decides which name is shown.
        box->setCurrentIndex(palette);
    }
}

void GelkStackItem::updateDimensions()
{
    if (array == nullptr)
        return;
    const StackAttributes* a = array->attributes.get();
    // x and y are shown only as a pair: if either is unknown the whole line is hidden, even when z
    // is known. An unknown z merely drops its own part. Sizes carry four decimals, so 0.25 reads
    // 0.2500.
    if (isKnownVoxelSize(a->dimX) && isKnownVoxelSize(a->dimY)) {
        if (isKnownVoxelSize(a->dimZ))
            lblDim->setText(QString::fromUtf8("x: %1µm y: %2µm z: %3µm")
                                .arg(a->dimX, 0, 'f', 4)
                                .arg(a->dimY, 0, 'f', 4)
                                .arg(a->dimZ, 0, 'f', 4));
        else
            lblDim->setText(QString::fromUtf8("x: %1µm y: %2µm").arg(a->dimX, 0, 'f', 4).arg(a->dimY, 0, 'f', 4));
        lblDim->show();
    } else {
        lblDim->hide();
    }
    adjustSize();
}

// Takes the new value from the box in the given cell rather than from the signal. Column 1 is the
// palette, column 2 the display state, and other columns change nothing.
void GelkStackItem::changePalette(int row, int col)
{
    // The row was fixed when the box was connected, so it is checked against the channels the
    // array has now.
    if (array == nullptr || row < 0 || row >= array->numberOfChannels())
        return;
    QComboBox* box = comboAt(row, col);
    if (box == nullptr)
        return;
    Channel& channel = array->channels[size_t(row)];
    // The render thread's flash step changes a channel's state and palette
    // in its pass: written under the render mutex that the pass holds.
    GelkWidget* view = application() ? application()->currentView : nullptr;
    if (col == 1) {
        // The index is stored unchanged as the palette number, the reverse of what refreshPalettes
        // does. It is -1 when nothing is selected, for example in an empty list.
        const int palette = box->currentIndex();
        if (palette < 0)
            return;
        // Only the assignment is done under the mutex. The redraw and the signal stay outside, so
        // connected slots do not run within the guarded call.
        runWithRenderMutex(view, [&] { channel.palette = palette; });
        redraw();
        emit paletteAssigned();
    } else if (col == 2) {
        // Maps a list position to the stored state and has to stay the inverse of stateChoice:
        // choice 3, Toggle, is stored as 6. The test below keeps the index within these four
        // entries.
        static const signed char states[] = {0, 1, 2, 6};
        const int choice = box->currentIndex();
        if (choice < 0 || choice > 3)
            return;
        runWithRenderMutex(view, [&] { channel.state = states[choice]; });
        redraw();
        emit paletteStateChanged();
    }
}

void GelkStackItem::changeTimePoint(int t)
{
    // While a movie is being made, requests from the player must not move the time point.
    if (array == nullptr || makingMovie())
        return;
    array->setCurrentTimePoint(t);
    // Read back from the array instead of using t, so the label shows the time point the array
    // really took.
    lblFrame->setText(timePointNumber(array->currentTimePoint()));
    emit timepointChanged();
    if (GelkApplication* app = application())
        viewcalls::startRendering(app->currentView);
}

void GelkStackItem::gotoBegin()
{
    if (array == nullptr || makingMovie())
        return;
    // Setting the slider does not by itself select a time point, so changeTimePoint is called
    // explicitly. gotoEnd works the same way.
    movieSlider->setValue(0);
    changeTimePoint(0);
}

void GelkStackItem::gotoEnd()
{
    if (array == nullptr || makingMovie())
        return;
    const int last = array->numberOfTimePoints() - 1;
    movieSlider->setValue(last);
    changeTimePoint(last);
}

void GelkStackItem::play()
{
    if (makingMovie())
        return;
    if (GLThread* t = renderThread()) {
        // The rate is written before playing is switched on, so the thread does not start with an
        // older rate. This also picks up a rate chosen while there was no render thread to receive
        // it.
        t->timePointsPerSecond = spnFrameRate->value();
        t->playing = true;
    }
    if (GelkApplication* app = application())
        viewcalls::startRendering(app->currentView);
}

void GelkStackItem::stop()
{
    if (makingMovie())
        return;
    // Only clears the flag; the time point reached stays selected.
    if (GLThread* t = renderThread())
        t->playing = false;
}

void GelkStackItem::changeFrameRate(int n)
{
    if (GLThread* t = renderThread())
        t->timePointsPerSecond = n;
}

// Brings slider and label in line with a time point the array already has. Unlike changeTimePoint
// it does not write to the array or start rendering, and it also works while a movie is being
// made.
void GelkStackItem::timePointChanged()
{
    if (array == nullptr)
        return;
    movieSlider->setValue(array->currentTimePoint());
    lblFrame->setText(timePointNumber(array->currentTimePoint()));
    emit timepointChanged();
}

void GelkStackItem::nextFrame()
{
    if (array == nullptr)
        return;
    // The step beyond the last time point is not tested here; it is left to setCurrentTimePoint,
    // and the slider then follows whatever the array reports.
    changeTimePoint(array->currentTimePoint() + 1);
    // If the user is holding the handle, setValue would send sliderMoved and enter changeTimePoint
    // a second time for the same step.
    QSignalBlocker block(movieSlider);
    movieSlider->setValue(array->currentTimePoint());
}

void GelkStackItem::setPlayerEnabled(bool on)
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnStart, btnStop, btnPlay, btnEnd, movieSlider, lblFrame,
                                                      lblFrameRate, spnFrameRate})
        w->setEnabled(on);
    lblFrameRate->setVisible(on);
    spnFrameRate->setVisible(on);
    grpTime->setVisible(on);
}

// Disables the controls without hiding them, so the row keeps its size during the movie.
void GelkStackItem::prepForMovie()
{
    for (QWidget* w : std::initializer_list<QWidget*>{btnStart, btnPlay, btnStop, btnEnd, spnFrameRate, movieSlider})
        w->setEnabled(false);
}

void GelkStackItem::returnFromMovie()
{
    // Enables the controls whatever the number of time points. For a stack with only one they
    // remain out of sight, because setPlayerEnabled has hidden them.
    for (QWidget* w : std::initializer_list<QWidget*>{btnStart, btnPlay, btnStop, btnEnd, spnFrameRate, movieSlider})
        w->setEnabled(true);
}
