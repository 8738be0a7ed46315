/*
 * Builds the threshold dialog and moves values both ways between its spin boxes and the Channel
 * records of the application's current VoxelArray. changeArray(), thresholdsChanged() and the two
 * list slots read a record through chosen() and show it with loadPair(). The spin box slots write
 * the record through minChanged() and maxChanged(), which push the other threshold along so that
 * an edit does not leave the minimum above the maximum. Box changes made by the code run under a
 * QSignalBlocker, so they do not come back as edits. Until init() sets app, at the end of
 * construction, chosen() returns null.
 */
#include "ui/view/shadertricksform.h"

#include "app/formwidgets.h"
#include "app/gelkapp.h"
#include "render/volume/voxelarray.h"
#include "ui/main/mainform.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QLabel>
#include <QPushButton>
#include <QShowEvent>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// Label indices: the question, "Channel A", "Channel B", "Thresholds", then
// the four "Min"/"Max" labels (A min, A max, B min, B max).
enum { Question, ChannelA, ChannelB, Thresholds, AMin, AMax, BMin, BMax, LabelCount };

} // namespace

ShaderTricksForm::ShaderTricksForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ShaderTricksForm"));
    setModal(modal);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    tabWidget = named(new QTabWidget(this), "tabWidget");
    layout->addWidget(tabWidget);

    Widget8 = named(new QWidget(tabWidget), "Widget8");
    auto* grid = new QGridLayout(Widget8);
    for (int heading : {Question, Thresholds}) {
        labels[heading] = new QLabel(Widget8);
        labels[heading]->setAlignment(Qt::AlignCenter);
    }
    cboChannelA = named(new QComboBox(Widget8), "cboChannelA");
    cboChannelB = named(new QComboBox(Widget8), "cboChannelB");
    // 0 to 255 is a starting range; changeArray() raises or lowers the maximum to suit the bit
    // depth of the current stack.
    spnAMin = spinBox(Widget8, "spnAMin", 0, 255, 0);
    spnAMax = spinBox(Widget8, "spnAMax", 0, 255, 0);
    spnBMin = spinBox(Widget8, "spnBMin", 0, 255, 0);
    spnBMax = spinBox(Widget8, "spnBMax", 0, 255, 0);
    grid->addWidget(labels[Question], 0, 0, 1, 4);
    labels[ChannelA] = addLabelled(grid, 1, 0, nullptr, cboChannelA);
    labels[ChannelB] = addLabelled(grid, 1, 2, nullptr, cboChannelB);
    grid->addWidget(labels[Thresholds], 2, 0, 1, 4);
    labels[AMin] = addLabelled(grid, 3, 0, nullptr, spnAMin);
    labels[AMax] = addLabelled(grid, 4, 0, nullptr, spnAMax);
    labels[BMin] = addLabelled(grid, 3, 2, nullptr, spnBMin);
    labels[BMax] = addLabelled(grid, 4, 2, nullptr, spnBMax);
    for (int i = AMin; i <= BMax; ++i)
        labels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    tabWidget->addTab(Widget8, QString());

    Widget9 = named(new QWidget(tabWidget), "Widget9");
    lblRatio = new QLabel(Widget9);
    (new QVBoxLayout(Widget9))->addWidget(lblRatio);
    tabWidget->addTab(Widget9, QString());

    TabPage = named(new QWidget(tabWidget), "TabPage");
    lblEquation = new QLabel(TabPage);
    (new QVBoxLayout(TabPage))->addWidget(lblEquation);
    tabWidget->addTab(TabPage, QString());

    auto* buttons = new QHBoxLayout;
    btnApply = named(new QPushButton(this), "btnApply");
    btnApply->setCheckable(true);
    btnStop = named(new QPushButton(this), "btnStop");
    btnStop->setCheckable(true);
    btnStop->setChecked(true);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnStop);
    layout->addLayout(buttons);

    // The texts go in after the widgets exist, because languageChange() dereferences the labels
    // and addresses the three tabs by the index at which they were added.
    languageChange();

    connect(btnApply, &QPushButton::clicked, this, &ShaderTricksForm::apply);
    connect(btnStop, &QPushButton::clicked, this, &ShaderTricksForm::stop);
    // activated fires for a choice by the user but not for setCurrentIndex() or clear(), so code
    // that refills the lists has to load the boxes itself, as changeArray() does.
    connect(cboChannelA, qOverload<int>(&QComboBox::activated), this, &ShaderTricksForm::channelAChanged);
    connect(cboChannelB, qOverload<int>(&QComboBox::activated), this, &ShaderTricksForm::channelBChanged);
    connect(spnAMax, qOverload<int>(&QSpinBox::valueChanged), this, &ShaderTricksForm::AMaxChanged);
    connect(spnAMin, qOverload<int>(&QSpinBox::valueChanged), this, &ShaderTricksForm::AMinChanged);
    connect(spnBMax, qOverload<int>(&QSpinBox::valueChanged), this, &ShaderTricksForm::BMaxChanged);
    connect(spnBMin, qOverload<int>(&QSpinBox::valueChanged), this, &ShaderTricksForm::BMinChanged);
    init();
}

void ShaderTricksForm::init()
{
    app = application();
}

void ShaderTricksForm::languageChange()
{
    setWindowTitle(tr("Shader Tricks"));
    labels[Question]->setText(tr("What part of channel A is colocal to B"));
    labels[ChannelA]->setText(tr("Channel A"));
    labels[ChannelB]->setText(tr("Channel B"));
    labels[Thresholds]->setText(tr("Thresholds"));
    labels[AMin]->setText(tr("Min"));
    labels[AMax]->setText(tr("Max"));
    labels[BMin]->setText(tr("Min"));
    labels[BMax]->setText(tr("Max"));
    lblRatio->setText(tr("<p align=\"center\"><font size=\"+3\">A-B / A+B</font></p>"));
    lblEquation->setText(tr("<p align=\"center\"><font size=\"+2\">You wish I had that much time</font></p>"));
    tabWidget->setTabText(0, tr("Colocaliztion"));
    tabWidget->setTabText(1, tr("Ratio"));
    tabWidget->setTabText(2, tr("Equation"));
    btnApply->setText(tr("Apply"));
    btnStop->setText(tr("Stop"));
}

Channel* ShaderTricksForm::chosen(QComboBox* list) const
{
    // The pointer leads into the stack's own channels, so writing through it changes the record
    // itself; it is looked up again for each use instead of being kept. An empty list has index -1
    // and gives null, as does an index left over from a stack with more channels.
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return nullptr;
    VoxelArray* stack = app->currentArray();
    const int index = list->currentIndex();
    if (stack == nullptr || index < 0 || index >= stack->numberOfChannels())
        return nullptr;
    return &stack->channels[size_t(index)];
}

void ShaderTricksForm::loadPair(Channel* channel, QSpinBox* low, QSpinBox* high)
{
    // Loading is not an edit: the boxes' slots would otherwise write a value
    // clamped by a new range, or a minimum over the maximum still shown, into
    // the channel.
    const QSignalBlocker blockLow(low);
    const QSignalBlocker blockHigh(high);
    low->setValue(channel->thresholdMin);
    high->setValue(channel->thresholdMax);
}

// Refills both lists for the current stack, selects channel 0 in both and loads its thresholds
// into both pairs. Without a stack the lists stay empty, so chosen() returns null and later edits
// of the boxes write nothing.
void ShaderTricksForm::changeArray()
{
    cboChannelA->clear();
    cboChannelB->clear();
    if (app == nullptr || app->arrayCount() == 0 || app->currentIndex() < 0)
        return;
    VoxelArray* stack = app->currentArray();
    if (stack == nullptr || stack->numberOfChannels() == 0)
        return;
    for (int c = 0; c < stack->numberOfChannels(); ++c) {
        const QString item = QStringLiteral("Channel ") + QString::number(c);
        cboChannelA->addItem(item);
        cboChannelB->addItem(item);
    }
    cboChannelA->setCurrentIndex(0);
    cboChannelB->setCurrentIndex(0);
    const int depth = stack->bitDepth();
    // The largest sample value of the depth: 8 bits give 255 and 12 bits give 4095. A depth
    // outside 1 to 16 falls back to 255.
    const int top = depth >= 1 && depth <= 16 ? (1 << depth) - 1 : 255;
    Channel* first = &stack->channels[0];
    // Lowering a maximum can clamp the value shown and emit valueChanged. The lists already point
    // at channel 0 of the new stack, so without the blocker the previous stack's clamped threshold
    // would be written into it.
    for (QSpinBox* box : {spnAMin, spnAMax, spnBMin, spnBMax}) {
        const QSignalBlocker block(box);
        box->setMaximum(top);
    }
    loadPair(first, spnAMin, spnAMax);
    loadPair(first, spnBMin, spnBMax);
}

void ShaderTricksForm::thresholdsChanged()
{
    // Each list is resolved separately, since A and B may name different channels and either may
    // have no valid choice.
    if (Channel* channel = chosen(cboChannelA))
        loadPair(channel, spnAMin, spnAMax);
    if (Channel* channel = chosen(cboChannelB))
        loadPair(channel, spnBMin, spnBMax);
}

void ShaderTricksForm::channelAChanged(int)
{
    if (Channel* channel = chosen(cboChannelA))
        loadPair(channel, spnAMin, spnAMax);
}

void ShaderTricksForm::channelBChanged(int)
{
    if (Channel* channel = chosen(cboChannelB))
        loadPair(channel, spnBMin, spnBMax);
}

void ShaderTricksForm::minChanged(QComboBox* list, QSpinBox* high, int value)
{
    Channel* channel = chosen(list);
    if (channel == nullptr)
        return;
    // The record is written first, then the maximum follows if the new minimum has passed it: with
    // 50 to 100 shown, a minimum of 120 makes the pair 120 to 120. The blocker keeps the maximum's
    // own slot from running for this change.
    channel->thresholdMin = value;
    if (value > high->value()) {
        channel->thresholdMax = value;
        const QSignalBlocker block(high);
        high->setValue(value);
    }
}

void ShaderTricksForm::maxChanged(QComboBox* list, QSpinBox* low, int value)
{
    Channel* channel = chosen(list);
    if (channel == nullptr)
        return;
    // The mirror of minChanged(): with 50 to 100 shown, a maximum of 30 pulls the minimum down to
    // 30.
    channel->thresholdMax = value;
    if (value < low->value()) {
        channel->thresholdMin = value;
        const QSignalBlocker block(low);
        low->setValue(value);
    }
}

void ShaderTricksForm::AMinChanged(int value)
{
    minChanged(cboChannelA, spnAMax, value);
}

void ShaderTricksForm::AMaxChanged(int value)
{
    maxChanged(cboChannelA, spnAMin, value);
}

void ShaderTricksForm::BMinChanged(int value)
{
    minChanged(cboChannelB, spnBMax, value);
}

void ShaderTricksForm::BMaxChanged(int value)
{
    maxChanged(cboChannelB, spnBMin, value);
}

void ShaderTricksForm::apply()
{
    // setChecked() does not emit clicked, so releasing the other button does not call stop() in
    // return; stop() relies on the same.
    btnStop->setChecked(false);
}

void ShaderTricksForm::stop()
{
    btnApply->setChecked(false);
}

void ShaderTricksForm::showEvent(QShowEvent* e)
{
    MainForm::checkWindowAction("windowShaderTricksAction", true);
    QDialog::showEvent(e);
}

void ShaderTricksForm::hideEvent(QHideEvent* e)
{
    MainForm::checkWindowAction("windowShaderTricksAction", false);
    QDialog::hideEvent(e);
}
