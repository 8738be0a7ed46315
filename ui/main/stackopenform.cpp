/*
 * Builds the stack-open dialog, shows what the chosen files hold, and turns the form into a load
 * request for the FileThread. A file comes in through setup() or setupTiff(), which pick one of
 * three pages; the name and check box slots then probe the file and fill the ranges, voxel sizes
 * and notes, and calculateMemory() estimates the load. Open runs openStack(), which checks that
 * the thread is idle and the files are unchanged, writes the request into the thread and starts
 * it. The probes are shared through m_described, which hideEvent() empties, so a description must
 * reach the thread before the dialog is hidden. buildFileList_knownList() starts a load from a
 * ready list of files without using the form's fields.
 */
#include "ui/main/stackopenform.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/openfailure.h"
#include "app/prompter.h"
#include "app/viewcalls.h"
#include "imagefile/imagefile.h"
#include "threads/filethread.h"
#include "ui/filechooser.h"
#include "ui/main/stackopenextension.h"

#include <QApplication>
#include <QCheckBox>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QSpacerItem>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTableWidget>
#include <QVBoxLayout>

#include <new>

namespace {

// Returns the widget or layout it was given, so that one expression can create, name and store it
// with its own type kept.
template <typename W>
W* named(W* widget, const char* name)
{
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QString folderOf(const QString& name)
{
    return QDir::toNativeSeparators(QFileInfo(name).absolutePath());
}

const char* const channelFilters = "All known formats (*.pic *.tif);; Biorad (*.pic);;Perkin Elmer (*.tif);;All File (*.*)";

} // namespace

// The order matters: all widgets exist before languageChange() writes their texts, the size is
// taken once the texts are in, and init() comes last because it sets the row count through the
// connections made just above it.
StackOpenForm::StackOpenForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl)
{
    setObjectName(QLatin1String(name ? name : "StackOpenForm"));
    setModal(modal);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setFocusPolicy(Qt::StrongFocus);

    // The main area and, beside it, the details pane (made by init()).
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    // With this constraint the dialog keeps to its layout's size hint, so it grows and shrinks as
    // the details pane is shown or hidden, and the user cannot resize it by hand.
    outer->setSizeConstraint(QLayout::SetFixedSize);
    m_main = new QWidget(this);
    outer->addWidget(m_main, 0, Qt::AlignTop);
    auto* formLayout = named(new QVBoxLayout(m_main), "StackOpenFormLayout");
    formLayout->setContentsMargins(11, 11, 11, 11);
    formLayout->setSpacing(6);

    wskOpen = named(new QStackedWidget(m_main), "wskOpen");
    formLayout->addWidget(wskOpen);

    singleChannel = named(new QWidget(wskOpen), "singleChannel");
    auto* singleLayout = named(new QVBoxLayout(singleChannel), "singleChannelLayout");
    singleLayout->setContentsMargins(11, 11, 11, 11);
    singleLayout->setSpacing(6);
    tblChannels = named(new QTableWidget(0, 2, singleChannel), "tblChannels");
    tblChannels->setFrameShape(QFrame::NoFrame);
    tblChannels->setFrameShadow(QFrame::Sunken);
    singleLayout->addWidget(tblChannels);
    auto* layout10 = named(new QHBoxLayout(), "layout10");
    layout10->setSpacing(6);
    textLabel1_3 = named(new QLabel(singleChannel), "textLabel1_3");
    spnNumChannels = named(new QSpinBox(singleChannel), "spnNumChannels");
    spnNumChannels->setRange(1, 100);
    chkTimeSeries = named(new QCheckBox(singleChannel), "chkTimeSeries");
    layout10->addWidget(textLabel1_3);
    layout10->addWidget(spnNumChannels);
    layout10->addWidget(chkTimeSeries);
    singleLayout->addLayout(layout10);
    textLabel2 = named(new QLabel(singleChannel), "textLabel2");
    textLabel2->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
    singleLayout->addWidget(textLabel2);
    lblFilesTaken = named(new QLabel(singleChannel), "lblFilesTaken");
    lblFilesTaken->hide();
    Prompter::plain(lblFilesTaken); // names and the readers' reasons
    singleLayout->addWidget(lblFilesTaken);
    // Each page is inserted at the index of its constant, because the rest of the form tells the
    // pages apart by comparing wskOpen->currentIndex() with these constants. A new page needs its
    // own constant and a case in each of those switches.
    wskOpen->insertWidget(SingleChannelPage, singleChannel);

    multiChannel = named(new QWidget(wskOpen), "multiChannel");
    auto* multiLayout = named(new QVBoxLayout(multiChannel), "multiChannelLayout");
    multiLayout->setContentsMargins(11, 11, 11, 11);
    multiLayout->setSpacing(6);
    auto* layout59_2 = named(new QHBoxLayout(), "layout59_2");
    layout59_2->setSpacing(6);
    textLabel1_5_2 = named(new QLabel(multiChannel), "textLabel1_5_2");
    fchMultiChannel = new FileChooser(multiChannel, "fchMultiChannel");
    fchMultiChannel->setProperty(
        "filter", QStringLiteral("All Known formats (*.dv *.lsm *.r3d *.stk *.tif *.vff);;Deltavision (*.dv *.r3d);;"
                                 "Metamorph (*.stk);; VFF (*.vff);; Zeiss (*.lsm);; All Files (*)"));
    layout59_2->addWidget(textLabel1_5_2);
    layout59_2->addWidget(fchMultiChannel);
    multiLayout->addLayout(layout59_2);
    chkMultiTimeSeries = named(new QCheckBox(multiChannel), "chkMultiTimeSeries");
    multiLayout->addWidget(chkMultiTimeSeries);
    textLabel2_2 = named(new QLabel(multiChannel), "textLabel2_2");
    multiLayout->addWidget(textLabel2_2);
    wskOpen->insertWidget(MultiChannelPage, multiChannel);

    tiffSeries = named(new QWidget(wskOpen), "tiffSeries");
    auto* tiffLayout = named(new QVBoxLayout(tiffSeries), "tiffSeriesLayout");
    tiffLayout->setContentsMargins(11, 11, 11, 11);
    tiffLayout->setSpacing(6);
    lblPattern = named(new QLabel(tiffSeries), "lblPattern");
    lblPattern->setAlignment(Qt::AlignVCenter);
    lblPattern->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tiffLayout->addWidget(lblPattern);
    auto* layout11 = named(new QGridLayout(), "layout11");
    layout11->setContentsMargins(0, 0, 0, 0);
    layout11->setSpacing(6);
    lblChannels = named(new QLabel(tiffSeries), "lblChannels");
    lblBitDepth = named(new QLabel(tiffSeries), "lblBitDepth");
    lblSlices = named(new QLabel(tiffSeries), "lblSlices");
    lblTimePoints = named(new QLabel(tiffSeries), "lblTimePoints");
    // setupTiff() writes bold tags into these four labels, so their format is fixed as rich text
    // instead of being guessed from each string.
    for (QLabel* l : {lblChannels, lblBitDepth, lblSlices, lblTimePoints})
        l->setTextFormat(Qt::RichText);
    layout11->addWidget(lblChannels, 0, 0);
    layout11->addWidget(lblBitDepth, 0, 1);
    layout11->addWidget(lblSlices, 1, 0);
    layout11->addWidget(lblTimePoints, 1, 1);
    tiffLayout->addLayout(layout11);
    wskOpen->insertWidget(TiffSeriesPage, tiffSeries);

    lblMemory = named(new QLabel(m_main), "lblMemory");
    lblMemory->setAlignment(Qt::AlignCenter);
    formLayout->addWidget(lblMemory);
    auto* layout25 = named(new QHBoxLayout(), "layout25");
    layout25->setSpacing(6);
    layout25->addItem(new QSpacerItem(60, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    btnOpen = named(new QPushButton(m_main), "btnOpen");
    btnCancel = named(new QPushButton(m_main), "btnCancel");
    btnDetails = named(new QPushButton(m_main), "btnDetails");
    btnDetails->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    layout25->addWidget(btnOpen);
    layout25->addWidget(btnCancel);
    layout25->addWidget(btnDetails);
    formLayout->addLayout(layout25);

    languageChange();
    m_main->resize(m_main->minimumSizeHint().expandedTo(QSize(348, 214)));

    connect(btnOpen, &QPushButton::clicked, this, &StackOpenForm::openStack);
    connect(btnDetails, &QPushButton::clicked, this, &StackOpenForm::toggleExtension);
    connect(spnNumChannels, qOverload<int>(&QSpinBox::valueChanged), this, &StackOpenForm::setNumberOfChannels);
    connect(fchMultiChannel, &FileChooser::fileNameChanged, this, &StackOpenForm::multiTimeSeriesChecked);
    connect(chkTimeSeries, &QCheckBox::clicked, this, &StackOpenForm::timeSeriesChecked);
    // clicked comes from the user's clicks and not from setChecked(), so when
    // buildFileList_manyPerFile() clears this box in code the slot does not run.
    connect(chkMultiTimeSeries, &QCheckBox::clicked, this, &StackOpenForm::multiTimeSeriesChecked);
    init();
}

StackOpenForm::~StackOpenForm() = default;

// Besides the fixed captions this writes the starting text of the counts, the memory line and the
// details button, so a call on a filled form replaces the figures shown there until they are next
// worked out.
void StackOpenForm::languageChange()
{
    setWindowTitle(tr("File Open"));
    tblChannels->setHorizontalHeaderLabels({tr("Channel"), tr("File")});
    textLabel1_3->setText(tr("Number of Channels"));
    chkTimeSeries->setText(tr("Time Series"));
    const QString hint = tr("For time series use * or ? wildcards to denote\nthe numbered portion of the file name.");
    textLabel2->setText(hint);
    textLabel1_5_2->setText(tr("Filename"));
    chkMultiTimeSeries->setText(tr("Time Series"));
    textLabel2_2->setText(hint);
    lblPattern->setText(tr("<p align=\"center\">Filename Pattern</p>"));
    lblChannels->setText(tr("Channels: 0"));
    lblBitDepth->setText(tr("Bit depth: 0"));
    lblSlices->setText(tr("Slices: 0"));
    lblTimePoints->setText(tr("Time Points: 0"));
    lblMemory->setText(tr("Memory required: 0M"));
    btnOpen->setText(tr("Open"));
    btnCancel->setText(tr("Cancel"));
    btnDetails->setText(tr("Details >>>"));
}

// The pane has to exist before the row count is set, since adding rows can lead through
// setNumberOfChannels() and fileNameChanged() to calls on m_extension.
void StackOpenForm::init()
{
    detailsShown = false;
    m_extension = new StackOpenExtension(this);
    // The cast holds because the constructor installed a QHBoxLayout on the dialog itself; a
    // different outer layout there would make it invalid.
    static_cast<QHBoxLayout*>(layout())->addWidget(m_extension, 0, Qt::AlignTop);
    m_extension->hide();
    setFocusPolicy(Qt::StrongFocus);
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
    connect(m_extension, &StackOpenExtension::calculateMemory, this, &StackOpenForm::calculateMemory);
    loadTimer = nullptr;
    pendingArray = nullptr;
    loadProgress = nullptr;
    tblChannels->setColumnCount(2);
    tblChannels->setRowCount(0);
    tblChannels->horizontalHeader()->hide();
    tblChannels->verticalHeader()->hide();
    tblChannels->setContentsMargins(0, 0, 0, 0);
    // The range 1 to 100 has left the box at 1, so this change emits valueChanged and
    // setNumberOfChannels() makes the two rows. The direct call that follows then finds two rows
    // and returns at once.
    spnNumChannels->setValue(2);
    setNumberOfChannels(2);
}

// A thread set on the form itself goes before the application's. The result is null when there is
// neither, so methods that use it unchecked depend on threadIdle() having returned true first.
FileThread* StackOpenForm::fileThread() const
{
    if (m_thread != nullptr)
        return m_thread;
    GelkApplication* app = application();
    return app ? app->fileThread : nullptr;
}

// A message of kind None shows nothing and returns 0; for the other kinds the result is what the
// prompt returned. Warning leaves the switch to share the last line, which also serves a kind the
// switch does not list.
int StackOpenForm::tell(const OpenMessage& message)
{
    switch (message.kind) {
    case OpenMessage::None:
        return 0;
    case OpenMessage::Critical:
        return Prompter::critical(this, message.caption, message.text);
    case OpenMessage::Information:
        return Prompter::information(this, message.caption, message.text);
    case OpenMessage::Warning:
        break;
    }
    return Prompter::warning(this, message.caption, message.text);
}

// Prepares the form each time it is shown: a starting folder taken from the palettes if no stack
// folder is known yet, an empty file list and the default encoding. A caller that wants another
// encoding must therefore set it after show().
void StackOpenForm::showEvent(QShowEvent* event)
{
    if (GelkApplication* app = application()) {
        if (app->stackPath.isEmpty() && !app->palettePath.isEmpty())
            app->stackPath = app->palettePath;
    }
    // The file column gets what the channel column leaves, less 20 pixels: a table 400 wide with a
    // first column of 100 gives 280.
    tblChannels->setColumnWidth(1, tblChannels->width() - tblChannels->columnWidth(0) - 20);
    // Swapping with an empty temporary releases the vector's storage as well as its entries, which
    // clear() need not do.
    std::vector<QStringList>().swap(fileList);
    chooseEncoding(false);
    m_extension->toggleMaps();
    setFocus();
    QDialog::showEvent(event);
}

// Checks btn3D when the governing default is 1, else btn2D.
int StackOpenForm::chooseEncoding(bool fourD)
{
    GelkApplication* app = application();
    // Without an application the default counts as 0 and checks btn2D. A stored value other than 1
    // does the same, yet is returned unchanged.
    const int encode = app ? (fourD ? app->default4DEncode : app->defaultEncode) : 0;
    if (encode == 1)
        m_extension->btn3D->setChecked(true);
    else
        m_extension->btn2D->setChecked(true);
    return encode;
}

// Escape hides the dialog instead of rejecting it. The base class is not called for other keys, so
// an Enter that reaches the dialog presses no default button and the event passes on to the
// parent.
void StackOpenForm::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape)
        hide();
    else
        event->ignore();
}

bool StackOpenForm::checkFile(QString file)
{
    OpenMessage message;
    if (StackFileNames::checkFile(file, &message))
        return true;
    tell(message);
    return false;
}

QStringList StackOpenForm::expandPattern(QString pattern)
{
    return StackFileNames::expandPattern(pattern);
}

// ------------------------------------------------------------ identifying

void StackOpenForm::setup(QString file)
{
    if (!checkFile(file))
        return;
    const std::shared_ptr<ImageFile> probe = described(QStringList{file});
    const StackAttributes& a = probe->attributes();
    const QString shortName = QFileInfo(file).fileName();
    // The cases for an unknown type and a single-slice TIFF return after their message and leave
    // the form as it was. The others break out to the end, where the memory line is refreshed and
    // the dialog shown.
    switch (a.fileType) {
    case UNKNOWN: {
        // A file a reader took and refused leads with its reason, as on the
        // command line; only a file no reader takes is of an unknown type.
        bool unknownType = false;
        const QString why = openfailure::whyNotOpened(file, probe.get(), &unknownType);
        if (unknownType)
            tell({OpenMessage::Warning, tr("Unknown file type"),
                  why + tr(" You may want to try Import Raw Stack.")});
        else
            tell({OpenMessage::Warning, tr("File load error"), why});
        return;
    }
    case TIFF:
        tell({OpenMessage::Warning, tr("Tif load"),
              shortName + tr(" appears to be a single slice tiff file. If you want to load a series of tiff files, "
                             "please use Load Sequence Tiff.")});
        return;
    case BIORAD: {
        // A name in m_olympusFile is what marks the form as holding an Olympus stack:
        // calculateMemory() and openStack() test it before they look at the thread's files. Cases
        // that choose another kind of stack empty it for that reason.
        m_olympusFile.clear();
        const QStringList siblings = StackFileNames::bioradSiblings(file);
        wskOpen->setCurrentIndex(SingleChannelPage);
        // One to four related files get a row each, so three names give three rows filled in
        // order. With none, or more than four, only the chosen file is entered, in the first of
        // two rows.
        if (!siblings.isEmpty() && siblings.size() <= 4) {
            // The rows must exist before they are filled. The loop below is also bounded by the
            // choosers, because setNumberOfChannels() can stop short when a chooser cannot be
            // allocated.
            setNumberOfChannels(siblings.size());
            for (int i = 0; i < siblings.size() && size_t(i) < channelChoosers.size(); ++i)
                channelChoosers[size_t(i)]->setFileName(siblings[i]);
        } else {
            // The rows take the file first: the row left from the last stack
            // is not described for a row count it no longer has.
            startChannels(file);
            setNumberOfChannels(2);
        }
        break;
    }
    case DELTAVISION:
    case METAMORPH:
    case VFF:
    case ZEISS:
        m_olympusFile.clear();
        wskOpen->setCurrentIndex(MultiChannelPage);
        fchMultiChannel->setFileName(file);
        break;
    case MTIFF:
        m_olympusFile.clear();
        // A multi-page TIFF with one channel may be one of several channel files, so it goes to
        // the rows with a second one left open. A file that already holds several channels goes to
        // the page that takes a single name.
        if (a.channels == 1) {
            wskOpen->setCurrentIndex(SingleChannelPage);
            startChannels(file);
            setNumberOfChannels(2);
        } else {
            wskOpen->setCurrentIndex(MultiChannelPage);
            fchMultiChannel->setFileName(file);
        }
        break;
    case OLYMPUS:
        wskOpen->setCurrentIndex(TiffSeriesPage);
        // Open loads this file (the whole stack), not what the thread last held.
        m_olympusFile = file;
        showOlympus(a);
        break;
    default: // DICOM, Leica, Perkin Elmer: the page and rows of last time stay
        break;
    }
    calculateMemory();
    QDialog::show();
}

// Shows the counts and also stores the channels and time points, because openStack() and
// calculateMemory() take them from these fields without probing the file again. The voxel size is
// put at 1.0 in each direction.
void StackOpenForm::showOlympus(const StackAttributes& a)
{
    lblChannels->setText(QString::asprintf("Channels: %d", a.channels));
    lblBitDepth->setText(QString::asprintf("Bit Depth: %d", a.bitDepth));
    lblSlices->setText(QString::asprintf("Slices: %d", a.fileZ));
    lblTimePoints->setText(QString::asprintf("Time Points: %d", a.timePoints));
    m_extension->setRanges(a.fileZ, a.timePoints);
    m_extension->setDim(1.0, 1.0, 1.0);
    m_olympusChannels = a.channels;
    m_olympusTimePoints = a.timePoints;
}

void StackOpenForm::startChannels(const QString& file)
{
    // The other rows held the channels of an earlier stack: Open would
    // merge them with this one.
    for (size_t i = 1; i < channelChoosers.size(); ++i)
        channelChoosers[i]->setFileName(QString());
    // The first row is filled after the others are emptied, so whatever reacts to its new name
    // finds no leftover channels beside it.
    if (!channelChoosers.empty())
        channelChoosers[0]->setFileName(file);
}

// The files are not passed in: the FileThread must already hold the request for the series,
// because calculateMemory() and openStack() read it from there while m_olympusFile is empty. That
// is also why the name is cleared before anything else.
void StackOpenForm::setupTiff(QString pattern, int channels, int bitDepth, int slices, int timePoints)
{
    m_olympusFile.clear();
    wskOpen->setCurrentIndex(TiffSeriesPage);
    // The label holds markup, so the pattern is escaped; a file name with an ampersand or an angle
    // bracket would otherwise be read as part of it.
    lblPattern->setText(QStringLiteral("<p align=\"center\">Filename pattern: ") + pattern.toHtmlEscaped() + QStringLiteral("</p>"));
    lblChannels->setText(QStringLiteral("Channels: <b>%1</b>").arg(channels));
    lblBitDepth->setText(QStringLiteral("Bit depth: <b>%1</b>").arg(bitDepth));
    lblSlices->setText(QStringLiteral("Slices: <b>%1</b>").arg(slices));
    lblTimePoints->setText(QStringLiteral("Time points: <b>%1</b>").arg(timePoints));
    calculateMemory();
    m_extension->setRanges(slices, timePoints);
    // The TIFF readers take no voxel size from a file (its resolution is
    // not one): unknown, as for a multi-page file.
    m_extension->clearDim();
    QDialog::show();
    // This has to follow show(), because showEvent() picks the default for a single time point.
    // The call here replaces that choice with the 4D default.
    chooseEncoding(true);
    m_extension->toggleMaps();
}

// Probes one file and fills the pane from it. For a pattern that is the first match, and the
// number of matches becomes the number of time points: 12 matching files give 12. An empty,
// missing or unreadable file leads to the wide defaults at the end.
void StackOpenForm::fileNameChanged(const QString& name, bool isPattern)
{
    QString file = name;
    int timePoints = 1;
    if (isPattern) {
        const QStringList names = expandPattern(name);
        timePoints = names.size();
        // expandPattern() returns bare names, so the pattern's folder is put back in front before
        // the file is looked up.
        if (!names.isEmpty())
            file = folderOf(name) + QDir::separator() + names.front();
    }
    if (!file.isEmpty() && QFileInfo::exists(file)) {
        const std::shared_ptr<ImageFile> probe = described(QStringList{file});
        const StackAttributes& a = probe->attributes();
        if (a.fileType != UNKNOWN) {
            // On the channel page several single-page TIFF rows are slices of one stack, so the
            // number of rows replaces the file's own depth: five such rows give a range of 5.
            // m_rowSlices must be up to date here, which showFilesTaken() sees to.
            const bool rowSlices =
                wskOpen->currentIndex() == SingleChannelPage && a.fileType == TIFF && m_rowSlices > 1;
            m_extension->setRanges(rowSlices ? m_rowSlices : a.fileZ, timePoints);
            // A size this file does not give is unknown, not the last file's.
            m_extension->clearDim();
            m_extension->setDim(a.dimX, a.dimY, a.dimZ);
            const QString folder = folderOf(name);
            if (GelkApplication* app = application())
                app->stackPath = folder;
            // The choosers all move to this folder, so the next channel is looked for beside the
            // file just chosen.
            for (FileChooser* chooser : channelChoosers)
                chooser->setPath(folder);
            fchMultiChannel->setPath(folder);
            return;
        }
    }
    // With nothing to measure, the slice range is left wide enough not to hold the user back, with
    // one time point and a voxel size of 1.0.
    m_extension->setRanges(9999, 1);
    m_extension->setDim(1.0, 1.0, 1.0);
}

// Runs for a click on the box and for a new name in any row. showFilesTaken() comes first because
// it sets m_rowSlices, which fileNameChanged() then reads.
void StackOpenForm::timeSeriesChecked()
{
    showFilesTaken();
    const bool series = chkTimeSeries->isChecked();
    fileNameChanged(channelChoosers.empty() ? QString() : channelChoosers.front()->fileName(), series);
    // The encoding follows the default only while the pane is closed; once the user can see and
    // change it, the choice is kept.
    if (!detailsShown)
        chooseEncoding(series);
    m_extension->toggleMaps();
    m_extension->showTimeStep(series);
    // showTimeStep() can change the room the pane needs, so an open pane is hidden, the dialog
    // fitted without it, and the pane shown again.
    if (detailsShown) {
        showExtension(false);
        adjustSize();
        showExtension(true);
    }
}

// Does for the single-name page what timeSeriesChecked() does for the rows. The row count plays no
// part here, so the note on the files taken is not rebuilt.
void StackOpenForm::multiTimeSeriesChecked()
{
    const bool series = chkMultiTimeSeries->isChecked();
    fileNameChanged(fchMultiChannel->fileName(), series);
    if (!detailsShown)
        chooseEncoding(series);
    m_extension->toggleMaps();
    m_extension->showTimeStep(series);
    if (detailsShown) {
        showExtension(false);
        adjustSize();
        showExtension(true);
    }
}

// Makes the table have n rows by adding or removing at the end, so the names in the remaining rows
// are kept. channelChoosers must stay the same length as the table, with entry i in row i. A
// negative n or the present count does nothing.
void StackOpenForm::setNumberOfChannels(int n)
{
    if (n < 0 || n == tblChannels->rowCount())
        return;
    // When the count comes from code the spin box is brought into line with its signals blocked;
    // otherwise its valueChanged would call this method again before the rows had been changed.
    if (spnNumChannels->value() != n) {
        const bool blocked = spnNumChannels->blockSignals(true);
        spnNumChannels->setValue(n);
        spnNumChannels->blockSignals(blocked);
    }
    while (tblChannels->rowCount() > n) {
        qDebug("Row %d of %d removed", tblChannels->rowCount(), n);
        tblChannels->removeRow(tblChannels->rowCount() - 1);
        // The table owns its cell widgets and disposes of the chooser along with the row, so only
        // the pointer is dropped here. Deleting it as well would free it twice.
        if (!channelChoosers.empty())
            channelChoosers.pop_back();
    }
    while (tblChannels->rowCount() < n) {
        const int row = tblChannels->rowCount();
        FileChooser* chooser = new (std::nothrow) FileChooser();
        if (chooser == nullptr) {
            qWarning("Could not allocate file chooser");
            break; // rows and choosers stay in step: no row without a chooser
        }
        qDebug("Row %d added", row);
        tblChannels->insertRow(row);
        auto* label = new QTableWidgetItem(QStringLiteral("Channel %1").arg(row + 1));
        label->setFlags(label->flags() & ~Qt::ItemIsEditable);
        tblChannels->setItem(row, 0, label);
        chooser->setFilters(QLatin1String(channelFilters));
        chooser->setMode(FileChooser::File);
        channelChoosers.push_back(chooser);
        // From here the table owns the chooser, which was created without a parent.
        tblChannels->setCellWidget(row, 1, chooser);
        // Slots run in the order they were connected: timeSeriesChecked() first brings the row
        // count and ranges up to date, and calculateMemory() then works from them.
        connect(chooser, &FileChooser::fileNameChanged, this, &StackOpenForm::timeSeriesChecked);
        connect(chooser, &FileChooser::fileNameChanged, this, &StackOpenForm::calculateMemory);
    }
    const int rowSlices = m_rowSlices;
    showFilesTaken();
    // Removing a row can change the number of TIFF slices without any chooser reporting a new
    // name. Going from three filled TIFF rows to two changes m_rowSlices from 3 to 2, and only
    // this call carries the new depth to the pane.
    if (m_rowSlices != rowSlices && !channelChoosers.empty())
        fileNameChanged(channelChoosers.front()->fileName(), chkTimeSeries->isChecked());
    spnNumChannels->setFocus();
}

// Works out what the filled rows make together, writes it below the table and sets m_rowSlices.
// The type is judged from the first file alone; blank rows and patterns without a match are left
// out of the count.
void StackOpenForm::showFilesTaken()
{
    // Each row gives one file of a time point: the file, or its pattern's first.
    QStringList files;
    for (FileChooser* chooser : channelChoosers) {
        const QString name = chooser->fileName();
        if (name.trimmed().isEmpty())
            continue;
        const QStringList series =
            chkTimeSeries->isChecked() ? StackFileNames::expandPatternPaths(name) : QStringList{name};
        if (!series.isEmpty())
            files << series.front();
    }
    const ImageFileType type =
        files.size() < 2 || !QFileInfo(files.front()).isFile() ? UNKNOWN : ImageFile::detectFileType(files.front());
    // Two or more TIFF files give their number; any other case gives 0, which tells the rest of
    // the form that the rows are channels and not slices.
    m_rowSlices = type == TIFF ? int(files.size()) : 0;
    QString text = type == UNKNOWN ? QString() : ImageFile::filesTakenText(type, int(files.size()));
    if (!text.isEmpty() && type != TIFF) {
        // Channel files say the time points they give the stack, or why
        // they cannot be one stack, before Open is pressed.
        const std::shared_ptr<ImageFile> together = described(files);
        const StackAttributes& a = together->attributes();
        text = a.fileType == UNKNOWN ? together->shownMessages().join(QLatin1Char('\n'))
                                     : ImageFile::filesTakenText(type, int(files.size()), a.timePoints);
    }
    // A multi-page file whose own description of its layout is not followed
    // says so here, before it is opened.
    if (files.size() == 1 && QFileInfo(files.front()).isFile() && ImageFile::detectFileType(files.front()) == MTIFF)
        text = described(QStringList{files.front()})->descriptionNote;
    lblFilesTaken->setText(text);
    lblFilesTaken->setVisible(!text.isEmpty());
}

// Descriptions are made through m_described, so that showChangedFilesAgain() can ask which files
// have changed since and a load can take over a description already made.
std::shared_ptr<ImageFile> StackOpenForm::described(const QStringList& files)
{
    return m_described.of(files);
}

// Gives the thread the description of the first list in its request, so the files must have been
// set beforehand. With no list, or an empty first one, the thread is given none, so it cannot keep
// one from an earlier request.
void StackOpenForm::handDescription()
{
    FileThread* thread = fileThread();
    const std::vector<QStringList> files = thread->files();
    if (files.empty() || files.front().isEmpty())
        thread->setDescribedFiles(nullptr, QStringList());
    else
        thread->setDescribedFiles(described(files.front()), files.front());
    // The load holds what it needs; what the dialog held goes with it.
    m_described.clear();
}

// Returns the lists in the form in which they were described. Rows a and b give {a}, {b} and {a,
// b}, because showFilesTaken() may have described the two together. A TIFF series held by the
// thread gives nothing, so it is not checked for changes.
std::vector<QStringList> StackOpenForm::shownFiles() const
{
    const auto firstOf = [](const QString& name, bool series) {
        const QStringList names = series ? StackFileNames::expandPatternPaths(name) : QStringList{name};
        return names.isEmpty() ? QString() : names.front();
    };
    std::vector<QStringList> shown;
    switch (wskOpen->currentIndex()) {
    case SingleChannelPage: {
        QStringList rows;
        for (FileChooser* chooser : channelChoosers) {
            const QString file = firstOf(chooser->fileName().trimmed(), chkTimeSeries->isChecked());
            if (!file.isEmpty()) {
                shown.push_back(QStringList{file});
                rows << file;
            }
        }
        if (rows.size() > 1)
            shown.push_back(rows);
        break;
    }
    case MultiChannelPage: {
        const QString file = firstOf(fchMultiChannel->fileName().trimmed(), chkMultiTimeSeries->isChecked());
        if (!file.isEmpty())
            shown.push_back(QStringList{file});
        break;
    }
    case TiffSeriesPage:
        if (!m_olympusFile.isEmpty())
            shown.push_back(QStringList{m_olympusFile});
        break;
    default:
        break;
    }
    return shown;
}

// Returns true when a shown file has changed, after refreshing the form and telling the user;
// openStack() then stops, and a second press of Open does the load. A file can stand in more than
// one list, so each name is reported once.
bool StackOpenForm::showChangedFilesAgain()
{
    QStringList changed;
    for (const QStringList& files : shownFiles())
        for (const QString& file : m_described.changed(files))
            // A file that is gone, or a folder now, is named by the load.
            if (QFileInfo(file).isFile() && !changed.contains(QFileInfo(file).fileName()))
                changed << QFileInfo(file).fileName();
    if (changed.isEmpty())
        return false;
    // The page's own slot is run again, so the ranges, voxel sizes and notes are filled in the
    // same way as when the name was chosen.
    switch (wskOpen->currentIndex()) {
    case SingleChannelPage:
        timeSeriesChecked();
        break;
    case MultiChannelPage:
        multiTimeSeriesChecked();
        break;
    case TiffSeriesPage: {
        const std::shared_ptr<ImageFile> now = described(QStringList{m_olympusFile});
        if (now->attributes().fileType == OLYMPUS)
            showOlympus(now->attributes());
        break;
    }
    default:
        break;
    }
    calculateMemory();
    tell({OpenMessage::Information, tr("File changed"),
          tr("%1 changed on disk after it was chosen.  The form now shows what it holds; press Open to load it.")
              .arg(changed.join(QStringLiteral(", ")))});
    return true;
}

// Runs however the dialog is hidden, by Cancel, Escape or a load. Whatever a load should reuse
// must be handed to the thread before hide().
void StackOpenForm::hideEvent(QHideEvent* event)
{
    m_described.clear();
    QDialog::hideEvent(event);
}

// Leaves detailsShown alone, so the slots that hide and reshow the pane to fit the dialog do not
// change the user's setting.
void StackOpenForm::showExtension(bool show)
{
    m_extension->setVisible(show);
    adjustSize();
}

// detailsShown decides more than what is visible: transferDetails() passes the pane's values on
// only while it is true.
void StackOpenForm::toggleExtension()
{
    detailsShown = !detailsShown;
    showExtension(detailsShown);
    btnDetails->setText(tr("&Details ") + (detailsShown ? QStringLiteral("<<<") : QStringLiteral(">>>")));
}

void StackOpenForm::openBioradStack()
{
    hide();
}

void StackOpenForm::buildFileList_millionTiffs()
{
}

// ------------------------------------------------------------ load requests

bool StackOpenForm::threadIdle()
{
    FileThread* thread = fileThread();
    if (thread == nullptr) {
        qWarning("There is no loading thread");
        return false;
    }
    if (thread->isRunning()) {
        // The request belongs to the running load until it ends.
        tell({OpenMessage::Warning, tr("File Load Error"),
              tr("A stack is still being loaded.  Wait until it is loaded, or cancel it, before opening another.")});
        return false;
    }
    return true;
}

// With the pane closed its values are not used and the range is switched off. The time step is not
// among the options passed here; where it applies, it works by leaving files out of the request.
void StackOpenForm::transferDetails()
{
    FileThread* thread = fileThread();
    if (!detailsShown) {
        thread->setUseRange(false);
        return;
    }
    StackOpenExtension* e = m_extension;
    thread->setLoadOptions(e->spnFirst->value(), e->spnLast->value(), e->spnStep->value(), e->spnSubsample->value(),
                           e->btn3D->isChecked() ? LoadRequest::Texture3D : LoadRequest::Texture2D,
                           e->chkResliceZ->isChecked(), e->spnZSlices->value(), e->chkConserveMem->isChecked());
    thread->setScale(e->spnXDim->doubleValue(), e->spnYDim->doubleValue(), e->spnZDim->doubleValue());
}

void StackOpenForm::startThread()
{
    // This must come before hide(), whose hideEvent() drops the descriptions, and after the
    // caller's setFiles(), since the lists are read back from the thread.
    handDescription();
    hide();
    QCoreApplication::processEvents(); // the dialog is gone before the load begins
    fileThread()->start();
}

// The idle check comes first because everything after it may write to the thread. The changed-file
// check follows, so that a request is not built from figures the user has not seen.
void StackOpenForm::openStack()
{
    if (!threadIdle())
        return;
    if (showChangedFilesAgain())
        return;
    switch (wskOpen->currentIndex()) {
    case SingleChannelPage:
        buildFileList_onePerFile();
        break;
    case MultiChannelPage:
        buildFileList_manyPerFile();
        break;
    case TiffSeriesPage: {
        FileThread* thread = fileThread();
        if (m_olympusFile.isEmpty() && thread->request().fileType != TIFF) {
            // Another load ran since the series was chosen and took its request.
            tell({OpenMessage::Information, tr("File Load Error"),
                  tr("The series is no longer set up for loading.  Choose it again with Load Sequence Tiff.")});
            return;
        }
        const int timeStep = m_extension->timeStep();
        if (!m_olympusFile.isEmpty()) {
            // The whole request is written anew from what showOlympus() stored, because the thread
            // may still hold the files of another load.
            thread->setFiles({QStringList{m_olympusFile}});
            thread->setFileType(UNKNOWN);
            thread->setChannels(m_olympusChannels);
            thread->setTimePoints(m_olympusTimePoints);
            transferDetails();
            handDescription();
        } else if (detailsShown) {
            const int C = thread->channels();
            transferDetails();
            fileList = thread->files();
            fileList = StackFileNames::pruneTimeSteps(fileList, C, timeStep);
            // The thread holds one list per channel and time point, so the count is worked out
            // again after pruning: 10 lists left for 2 channels are 5 time points. A channel count
            // of 0 gives 0 instead of a division by zero.
            thread->setTimePoints(C > 0 ? int(fileList.size()) / C : 0);
            thread->setFiles(fileList);
        } else {
            thread->setUseRange(false);
        }
        // Hidden once the description is handed on: hiding lets go of what
        // the dialog described.
        hide();
        thread->start(); // an empty request ends at once with "No files to load"
        break;
    }
    default:
        qDebug("Uh %d tab doesn't exist\n", wskOpen->currentIndex());
        break;
    }
}

void StackOpenForm::buildFileList_onePerFile()
{
    if (!threadIdle())
        return;
    std::vector<QStringList>().swap(fileList);
    int rows = tblChannels->rowCount();
    // Only empty rows at the end are removed, and the first row stays. Names a, b, blank, blank
    // shrink to two rows, while a, blank, c keeps all three. Each call also drops the last
    // chooser, so back() is the next row up.
    while (rows > 1 && channelChoosers.back()->fileName().isEmpty())
        setNumberOfChannels(--rows);
    qDebug("starting to buildfilelist %d", rows);
    QStringList names;
    for (FileChooser* chooser : channelChoosers)
        names << chooser->fileName();
    // Lets the name checks put a question to the user without knowing about the dialog; true means
    // that the first button, Yes, was chosen.
    const auto askConstant = [this](const QString& file, int channel) {
        QString text = QStringLiteral("Do you want to load ") + file + QStringLiteral("\nin channel") +
                       QString::number(channel) + QStringLiteral(" as a constant?");
        // "Yes" is the default; Escape counts as "No!".
        return Prompter::ask(Prompter::Information, this, tr("Files to Open"), text, {tr("Yes"), tr("No!")}, 0, 1) == 0;
    };
    // The request is built in a local and reaches the thread only after onePerFile() has
    // succeeded, so a refusal leaves the thread's previous request as it was.
    StackFileNames::Request request;
    OpenMessage message;
    const auto describe = [this](const QStringList& files) { return described(files); };
    if (!StackFileNames::onePerFile(names, chkTimeSeries->isChecked(), m_extension->timeStep(), askConstant, describe,
                                    &request, &message)) {
        tell(message);
        return;
    }
    if (GelkApplication* app = application())
        app->stackPath = folderOf(names.front());
    fileList = request.channelLists;
    FileThread* thread = fileThread();
    thread->setChannels(request.channels);
    thread->setTimePoints(request.timePoints);
    transferDetails();
    // The files must be in place before startThread(), which describes the first of these lists
    // for the load.
    thread->setFiles(request.files);
    thread->setLeftOut(request.leftOut);
    thread->setVaryingNote(request.varyingNote);
    startThread();
}

void StackOpenForm::buildFileList_manyPerFile()
{
    if (!threadIdle())
        return;
    std::vector<QStringList>().swap(fileList);
    StackFileNames::Request request;
    OpenMessage message;
    bool clearSeries = false;
    const auto describe = [this](const QStringList& files) { return described(files); };
    if (!StackFileNames::manyPerFile(fchMultiChannel->fileName(), chkMultiTimeSeries->isChecked(),
                                     m_extension->timeStep(), describe, &request, &message, &clearSeries)) {
        // The box is cleared before the message appears, so the user already sees the corrected
        // setting behind the prompt.
        if (clearSeries)
            chkMultiTimeSeries->setChecked(false);
        tell(message);
        return;
    }
    FileThread* thread = fileThread();
    thread->setChannels(request.channels);
    thread->setTimePoints(request.timePoints);
    transferDetails();
    thread->setFiles(request.files);
    thread->setLeftOut(request.leftOut);
    thread->setVaryingNote(request.varyingNote);
    startThread();
}

// Loads lists that the caller has already put together, along with its notes on files left out.
// The pane plays no part, so the range is switched off. An empty list is ignored without a
// message.
void StackOpenForm::buildFileList_knownList(std::vector<QStringList> files, int channels, int timePoints,
                                            QStringList leftOut, QString varyingNote)
{
    if (files.empty())
        return;
    if (!threadIdle())
        return;
    StackFileNames::Request request;
    OpenMessage message;
    const auto channelsOf = [this](const QStringList& list) { return described(list)->attributes().channels; };
    if (!StackFileNames::knownList(files, channels, timePoints, channelsOf, &request, &message)) {
        tell(message);
        return;
    }
    if (GelkApplication* app = application())
        app->stackPath = folderOf(files.front().front());
    FileThread* thread = fileThread();
    thread->setChannels(request.channels);
    thread->setTimePoints(request.timePoints);
    thread->setUseRange(false);
    thread->setFiles(request.files);
    thread->setLeftOut(leftOut);
    thread->setVaryingNote(varyingNote);
    // A description made to count the channels serves the load too.
    const std::shared_ptr<ImageFile> known = m_described.held(request.files.front());
    thread->setDescribedFiles(known, request.files.front());
    // The dialog is not hidden on this path, so hideEvent() does not do this. The description just
    // passed on outlives the clearing because known shares ownership of it.
    m_described.clear();
    thread->start();
}

// ------------------------------------------------------------ memory

void StackOpenForm::calculateMemory()
{
    // The current page first supplies a file to probe and the counts it knows, the probe then
    // gives the image size and whatever is still open, and the pane adds the range and options. If
    // the page has no usable file, the label says so and nothing is probed.
    MemoryInputs in;
    QString probeFile;
    // Kept at 1 or more because it is used as a divisor below.
    int timeStep = std::max(m_extension->timeStep(), 1);
    bool oneFile = false; // a file that is not a series: its own time points count
    // Sets the file to probe and the number of time points, and returns false if there is none. A
    // pattern with 12 matches gives 12 and probes the first; a plain name gives 1 for now and sets
    // oneFile, so that the file's own count can replace it.
    auto fromChooser = [&](const QString& text, bool series) {
        if (series) {
            const QStringList names = StackFileNames::expandPatternPaths(text);
            if (names.isEmpty())
                return false;
            probeFile = names.front();
            in.timePoints = names.size();
            return true;
        }
        if (text.isEmpty() || !QFileInfo::exists(text))
            return false;
        probeFile = text;
        in.timePoints = 1;
        oneFile = true;
        return true;
    };
    bool usable = false;
    switch (wskOpen->currentIndex()) {
    case TiffSeriesPage: {
        qDebug("Working out tiff memory consumption");
        FileThread* thread = fileThread();
        // The Olympus file is tested first, because the thread may still hold the files of an
        // earlier load.
        if (!m_olympusFile.isEmpty()) {
            probeFile = m_olympusFile;
            in.channels = m_olympusChannels;
            in.timePoints = std::max(m_olympusTimePoints, 1);
            usable = true;
        } else if (thread != nullptr && !thread->files().empty() && !thread->files().front().isEmpty()) {
            probeFile = thread->files().front().front();
            in.channels = thread->channels();
            in.timePoints = thread->timePoints() / timeStep;
            usable = true;
        }
        break;
    }
    case MultiChannelPage:
        qDebug("Working out Zeiss memory consumption");
        usable = fromChooser(fchMultiChannel->fileName(), chkMultiTimeSeries->isChecked());
        // The value -1 marks a channel count that is not known yet; it is replaced by the probe's
        // count further down.
        in.channels = -1; // from the probe
        break;
    case SingleChannelPage: {
        qDebug("Working out Biorad memory consumption");
        int filled = 0;
        for (FileChooser* chooser : channelChoosers)
            filled += chooser->fileName().isEmpty() ? 0 : 1;
        // Single-page TIFF rows are slices of the probe's channels.
        in.channels = m_rowSlices > 1 ? -1 : filled;
        // The size is taken from the first row only, so with that row blank there is no estimate
        // even if others are filled.
        usable = !channelChoosers.empty() && fromChooser(channelChoosers.front()->fileName(), chkTimeSeries->isChecked());
        break;
    }
    default:
        break;
    }
    if (!usable) {
        lblMemory->setText(StackFileNames::notEnoughInfo());
        return;
    }
    const std::shared_ptr<ImageFile> probe = described(QStringList{probeFile});
    const StackAttributes& a = probe->attributes();
    if (in.channels < 0)
        in.channels = a.channels;
    // A single file can hold a whole time series, so its own count replaces the 1 set above, with
    // 0 raised to 1. For a pattern the number of matching files stands.
    if (oneFile)
        in.timePoints = std::max(a.timePoints, 1);
    in.fileX = a.fileX;
    in.fileY = a.fileY;
    in.bitDepth = a.bitDepth;
    StackOpenExtension* e = m_extension;
    // The depth is not copied from the probe: it enters through the pane's first, last and step,
    // so the estimate follows the range set there.
    in.first = e->first();
    in.last = e->last();
    in.step = e->step();
    in.subsample = e->spnSubsample->value();
    in.conserve = e->chkConserveMem->isChecked();
    in.twoD = e->btn2D->isChecked();
    // The load makes first the slice set the view faces.
    if (GelkApplication* app = application())
        in.firstSet = viewcalls::drawnSliceSet(app->currentView);
    lblMemory->setText(StackFileNames::memoryLabel(in));
}
