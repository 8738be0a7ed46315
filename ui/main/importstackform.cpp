/*
 * Builds the raw import dialog, checks what the user typed and passes the load to the loading
 * thread. The boxes themselves hold the layout: layout() gathers them anew into a RawLayout, which
 * serves both the size estimate and the check in openStack. A new file name, or a change to a box
 * that counts towards the size, refreshes the read-outs and the colour that marks a file as too
 * short. Each showing resets the dimensions, slice range, channels and offset, so numbers set
 * before the dialog is shown do not last, while the file name does.
 */
#include "ui/main/importstackform.h"

#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "threads/filethread.h"
#include "threads/loadrequest.h"
#include "ui/filechooser.h"
#include "ui/main/rawlayout.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

// The file's size in bytes; 0 when it does not exist.
qint64 sizeOf(const QString& name)
{
    const QFileInfo info(name);
    return info.exists() ? info.size() : 0;
}

} // namespace

ImportStackForm::ImportStackForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ImportStackForm"));
    setModal(modal);
    // init creates the widgets that languageChange writes to, so it comes first. The resize comes
    // last because the minimum size depends on the captions.
    init();
    languageChange();
    resize(QSize(307, 273).expandedTo(minimumSizeHint()));
}

void ImportStackForm::init()
{
    auto* grid = named(new QGridLayout(this), "ImportStackFormLayout");
    grid->setContentsMargins(11, 11, 11, 11);
    grid->setSpacing(6);

    m_labels[0] = named(new QLabel(this), "textLabelFilename");
    fchRaw = named(new FileChooser(this), "fchRaw");
    grid->addWidget(m_labels[0], 0, 0);
    grid->addWidget(fchRaw, 0, 1, 1, 3);

    // X, Y, Z with the slice range to their right.
    auto* block = new QGridLayout();
    block->setSpacing(6);
    spnX = spinBox(this, "spnX", 1, 4096, 1);
    spnY = spinBox(this, "spnY", 1, 4096, 1);
    spnZ = spinBox(this, "spnZ", 1, 4096, 1);
    // Slices count from 0, so the highest is one less than the largest Z. The step can only be 1
    // until updateSlices widens its range.
    spnFirst = spinBox(this, "spnFirst", 0, 4095, 0);
    spnLast = spinBox(this, "spnLast", 0, 4095, 0);
    spnStep = spinBox(this, "spnStep", 1, 1, 1);
    spnSubsample = spinBox(this, "spnSubsample", 1, 5, 1);
    // No caption is given here: languageChange sets the texts by index, so a label stored under
    // another index would get another field's caption.
    m_labels[1] = addLabelled(block, 0, 0, nullptr, spnX);
    m_labels[2] = addLabelled(block, 1, 0, nullptr, spnY);
    m_labels[3] = addLabelled(block, 2, 0, nullptr, spnZ);
    m_labels[4] = addLabelled(block, 0, 2, nullptr, spnFirst);
    m_labels[5] = addLabelled(block, 1, 2, nullptr, spnLast);
    m_labels[6] = addLabelled(block, 2, 2, nullptr, spnStep);
    m_labels[7] = addLabelled(block, 3, 2, nullptr, spnSubsample);
    grid->addLayout(block, 1, 0, 1, 3);

    m_sizeFrame = new QFrame(this);
    m_sizeFrame->setFrameShape(QFrame::StyledPanel);
    auto* sizes = new QVBoxLayout(m_sizeFrame);
    sizes->setSpacing(6);
    lblReal = named(new QLabel(m_sizeFrame), "lblReal");
    lblEstimated = named(new QLabel(m_sizeFrame), "lblEstimated");
    for (QLabel* l : {lblReal, lblEstimated}) {
        l->setFrameShape(QFrame::Panel);
        l->setFrameShadow(QFrame::Sunken);
        // Without this the label would not paint its Window colour, and the red set by
        // updateEstimatedSize would not show.
        l->setAutoFillBackground(true);
    }
    // Captions above the two read-outs.
    m_labels[8] = new QLabel(m_sizeFrame);
    m_labels[9] = new QLabel(m_sizeFrame);
    sizes->addWidget(m_labels[8]);
    sizes->addWidget(lblReal);
    sizes->addWidget(m_labels[9]);
    sizes->addWidget(lblEstimated);
    grid->addWidget(m_sizeFrame, 1, 3);

    auto* samples = new QGridLayout();
    samples->setSpacing(6);
    spnCh = spinBox(this, "spnCh", 1, 100, 1);
    cboBitDepth = named(new QComboBox(this), "cboBitDepth");
    cboBitDepth->setEditable(false);
    spnOffset = spinBox(this, "spnOffset", 0, 9999, 0);
    chkEndian = named(new QCheckBox(this), "chkEndian");
    // Samples are always read least significant byte first.
    chkEndian->setEnabled(false);
    m_labels[10] = addLabelled(samples, 0, 0, nullptr, spnCh);
    m_labels[11] = addLabelled(samples, 1, 0, nullptr, cboBitDepth);
    m_labels[12] = addLabelled(samples, 2, 0, nullptr, spnOffset);
    samples->addWidget(chkEndian, 2, 2);
    grid->addLayout(samples, 2, 0, 1, 3);

    buttonGroup1 = named(new QButtonGroup(this), "buttonGroup1");
    auto* textures = new QHBoxLayout();
    rdo2D = named(new QRadioButton(this), "rdo2D");
    rdo3D = named(new QRadioButton(this), "rdo3D");
    buttonGroup1->addButton(rdo2D);
    buttonGroup1->addButton(rdo3D);
    rdo2D->setChecked(true);
    textures->addWidget(rdo2D);
    textures->addWidget(rdo3D);
    grid->addLayout(textures, 3, 0, 1, 4);

    auto* buttons = new QHBoxLayout();
    buttons->addStretch();
    btnOpen = named(new QPushButton(this), "btnOpen");
    btnCancel = named(new QPushButton(this), "btnCancel");
    QPalette p = btnOpen->palette();
    p.setColor(QPalette::Button, QColor(228, 228, 228));
    p.setColor(QPalette::Base, QColor(230, 222, 220));
    p.setColor(QPalette::Window, QColor(230, 222, 220));
    p.setColor(QPalette::Highlight, QColor(0, 0, 128));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(128, 128, 128));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(128, 128, 128));
    btnOpen->setPalette(p);
    buttons->addWidget(btnOpen);
    buttons->addWidget(btnCancel);
    grid->addLayout(buttons, 4, 0, 1, 4);

    setTabOrder(fchRaw, spnX);
    setTabOrder(spnX, spnY);
    setTabOrder(spnY, spnZ);
    setTabOrder(spnZ, spnFirst);
    setTabOrder(spnFirst, spnLast);
    setTabOrder(spnLast, spnStep);
    setTabOrder(spnStep, spnCh);
    setTabOrder(spnCh, cboBitDepth);
    setTabOrder(cboBitDepth, spnOffset);
    setTabOrder(spnOffset, btnOpen);
    setTabOrder(btnOpen, btnCancel);

    connect(btnOpen, &QPushButton::clicked, this, &ImportStackForm::openStack);
    // Cancel only hides the dialog; the object and its chosen file remain for the next showing.
    connect(btnCancel, &QPushButton::clicked, this, &QWidget::hide);
    connect(fchRaw, &FileChooser::fileNameChanged, this, &ImportStackForm::updateRealSize);
    for (QSpinBox* box : {spnCh, spnX, spnY, spnZ, spnOffset})
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImportStackForm::updateEstimatedSize);
    // activated reports choices by the user only, so languageChange can refill the list without
    // setting off a new estimate.
    connect(cboBitDepth, QOverload<int>::of(&QComboBox::activated), this, &ImportStackForm::updateEstimatedSize);
    connect(spnZ, QOverload<int>::of(&QSpinBox::valueChanged), this, &ImportStackForm::updateSlices);
}

void ImportStackForm::languageChange()
{
    setWindowTitle(tr("Import Stack"));
    const char* texts[13] = {"Filename",   "X",          "Y",          "Z",
                             "First Slice", "Last Slice", "Step",       "Sub sample",
                             "File size:", "Specified size:", "Channels", "Bit Depth", "Byte Offset"};
    for (int i = 0; i < 13; ++i)
        m_labels[i]->setText(tr(texts[i]));
    chkEndian->setText(tr("Swap Endian"));
    chkEndian->setToolTip(tr("Samples of 12 and 16 bits are read least significant byte first."));
    lblReal->setText(tr("000000000000000 B"));
    lblEstimated->setText(tr("0 B"));
    rdo2D->setText(tr("2D Texmaps"));
    rdo3D->setText(tr("3D Texmaps"));
    btnOpen->setText(tr("Open"));
    btnCancel->setText(tr("Cancel"));
    // Clearing the list loses the selection, so the index is kept and put back. On the first call
    // the list is empty and the index is -1, which becomes 0, the 8 bit entry.
    const int index = cboBitDepth->currentIndex();
    cboBitDepth->clear();
    // layout() passes the position in this list to bitDepthOfIndex, so the order of the entries
    // carries meaning and their text does not.
    cboBitDepth->addItems({tr("8"), tr("12"), tr("16")});
    cboBitDepth->setCurrentIndex(index < 0 ? 0 : index);
    spnSubsample->setSuffix(tr("x"));
    // A spin box shows this text in place of its minimum: 1 reads "Off", while 2 reads "2x".
    spnSubsample->setSpecialValueText(tr("Off"));
}

FileThread* ImportStackForm::fileThread() const
{
    // A thread given to setFileThread takes precedence. Otherwise the application's is looked up
    // at each call, and the result is null when there is no application.
    if (m_thread != nullptr)
        return m_thread;
    GelkApplication* app = application();
    return app ? app->fileThread : nullptr;
}

RawLayout ImportStackForm::layout() const
{
    RawLayout l;
    l.x = spnX->value();
    l.y = spnY->value();
    l.z = spnZ->value();
    l.channels = spnCh->value();
    l.bitDepth = RawLayout::bitDepthOfIndex(cboBitDepth->currentIndex());
    l.offset = spnOffset->value();
    l.first = spnFirst->value();
    l.last = spnLast->value();
    l.step = spnStep->value();
    return l;
}

void ImportStackForm::setFileName(QString fileName)
{
    fchRaw->setFileName(fileName);
}

void ImportStackForm::updateRealSize(const QString& name)
{
    const QFileInfo info(name);
    lblReal->setText(info.exists() ? RawLayout::sizeText(info.size()) : tr("unknown"));
    // The estimate's colour depends on the file's size too, so it is worked out again even though
    // the layout has not changed.
    updateEstimatedSize();
}

void ImportStackForm::updateEstimatedSize()
{
    const qint64 size = layout().totalBytes();
    lblEstimated->setText(RawLayout::sizeText(size));
    QPalette p = lblEstimated->palette();
    // Red means that the layout needs more bytes than the file has. An estimate of 1000 bytes is
    // red for a file of 999 but not for one of 1000 or more, as spare bytes are accepted. A
    // missing file counts as 0 bytes, so any positive estimate is red. The normal colour is
    // borrowed from lblReal, whose palette is not changed here, so the red can be undone.
    p.setColor(QPalette::Window, size > sizeOf(fchRaw->fileName()) ? QColor(225, 0, 0)
                                                                    : lblReal->palette().color(QPalette::Window));
    lblEstimated->setPalette(p);
}

void ImportStackForm::updateSlices(int z)
{
    // The maxima are raised before the last slice is set, or its value would be cut to the old
    // limit. With z = 10 first, last and step may go up to 9 and last becomes 9. A smaller z pulls
    // a first slice that is now too high down to the new maximum.
    spnFirst->setMaximum(z - 1);
    spnLast->setMaximum(z - 1);
    // A step of at least 1, also for a stack of one slice.
    spnStep->setMaximum(qMax(1, z - 1));
    spnLast->setValue(z - 1);
}

void ImportStackForm::showEvent(QShowEvent* e)
{
    spnX->setValue(1);
    spnY->setValue(1);
    {
        // With its signals blocked, resetting Z does not run updateSlices or the estimate. The
        // slice range and step are therefore reset one by one below, and updateEstimatedSize is
        // called explicitly once all the boxes are set.
        const QSignalBlocker block(spnZ);
        spnZ->setValue(1);
    }
    spnStep->setValue(1);
    spnCh->setValue(1);
    spnFirst->setValue(0);
    spnLast->setValue(0);
    spnOffset->setValue(0);
    updateEstimatedSize();
    QDialog::showEvent(e);
}

void ImportStackForm::openStack()
{
    // Read once, so the values that are checked are the same ones that go to the thread.
    const RawLayout l = layout();
    const QString name = fchRaw->fileName();
    const QFileInfo info(name);
    // An empty answer means the layout is accepted; otherwise it is the text shown to the user.
    // This and the other early returns leave the dialog open with its values, so the user can
    // correct them and try again.
    const QString why = l.refusal(name, info.exists(), info.exists() ? info.size() : 0);
    if (!why.isEmpty()) {
        Prompter::information(this, tr("File Load Error"), why);
        return;
    }
    FileThread* thread = fileThread();
    // Tested before the thread is used; without one the attempt ends with a logged warning and no
    // message box.
    if (thread == nullptr) {
        qWarning("There is no loading thread");
        return;
    }
    if (thread->isRunning()) {
        // The request belongs to the running load until it ends.
        Prompter::information(this, tr("File Load Error"),
                              tr("A stack is still being loaded.  Wait until it is loaded, or cancel it, before "
                                 "opening another."));
        return;
    }
    qDebug("*** made it here ***");
    // The whole request is filled in before start(), because the thread works from it once it is
    // running.
    thread->setTimePoints(1);
    thread->setRawFormat(int(l.offset), int(l.x), int(l.y), int(l.z), int(l.channels), l.bitDepth);
    thread->setLoadOptions(int(l.first), int(l.last), int(l.step), spnSubsample->value(),
                           rdo3D->isChecked() ? LoadRequest::Texture3D : LoadRequest::Texture2D, false, -1, false);
    // A list of lists with a single entry: one group that holds the one raw file.
    thread->setFiles({QStringList{name}});
    hide();
    // Lets the hiding and the repaint beneath it be handled before the load begins. Other waiting
    // events are handled here as well, so their slots can run before start().
    QCoreApplication::processEvents();
    thread->start();
}
