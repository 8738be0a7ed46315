#include "ui/view/shadertricksform.h"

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

QSpinBox* thresholdBox(QWidget* parent, const char* name)
{
    auto* box = new QSpinBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->setRange(0, 255);
    box->setSingleStep(1);
    box->setValue(0);
    return box;
}

} // namespace

ShaderTricksForm::ShaderTricksForm(QWidget* parent, const char* name, bool modal, Qt::WindowFlags fl)
    : QDialog(parent, fl | Qt::Dialog)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("ShaderTricksForm"));
    setModal(modal);
    setSizeGripEnabled(true);

    auto* layout = new QVBoxLayout(this);
    tabWidget = new QTabWidget(this);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    layout->addWidget(tabWidget);

    Widget8 = new QWidget(tabWidget);
    Widget8->setObjectName(QStringLiteral("Widget8"));
    auto* grid = new QGridLayout(Widget8);
    for (int i = 0; i < LabelCount; ++i)
        labels[i] = new QLabel(Widget8);
    labels[Question]->setAlignment(Qt::AlignCenter);
    labels[Thresholds]->setAlignment(Qt::AlignCenter);
    for (int i = AMin; i <= BMax; ++i)
        labels[i]->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    cboChannelA = new QComboBox(Widget8);
    cboChannelA->setObjectName(QStringLiteral("cboChannelA"));
    cboChannelB = new QComboBox(Widget8);
    cboChannelB->setObjectName(QStringLiteral("cboChannelB"));
    spnAMin = thresholdBox(Widget8, "spnAMin");
    spnAMax = thresholdBox(Widget8, "spnAMax");
    spnBMin = thresholdBox(Widget8, "spnBMin");
    spnBMax = thresholdBox(Widget8, "spnBMax");
    grid->addWidget(labels[Question], 0, 0, 1, 4);
    grid->addWidget(labels[ChannelA], 1, 0);
    grid->addWidget(cboChannelA, 1, 1);
    grid->addWidget(labels[ChannelB], 1, 2);
    grid->addWidget(cboChannelB, 1, 3);
    grid->addWidget(labels[Thresholds], 2, 0, 1, 4);
    grid->addWidget(labels[AMin], 3, 0);
    grid->addWidget(spnAMin, 3, 1);
    grid->addWidget(labels[AMax], 4, 0);
    grid->addWidget(spnAMax, 4, 1);
    grid->addWidget(labels[BMin], 3, 2);
    grid->addWidget(spnBMin, 3, 3);
    grid->addWidget(labels[BMax], 4, 2);
    grid->addWidget(spnBMax, 4, 3);
    tabWidget->addTab(Widget8, QString());

    Widget9 = new QWidget(tabWidget);
    Widget9->setObjectName(QStringLiteral("Widget9"));
    lblRatio = new QLabel(Widget9);
    (new QVBoxLayout(Widget9))->addWidget(lblRatio);
    tabWidget->addTab(Widget9, QString());

    TabPage = new QWidget(tabWidget);
    TabPage->setObjectName(QStringLiteral("TabPage"));
    lblEquation = new QLabel(TabPage);
    (new QVBoxLayout(TabPage))->addWidget(lblEquation);
    tabWidget->addTab(TabPage, QString());

    auto* buttons = new QHBoxLayout;
    btnApply = new QPushButton(this);
    btnApply->setObjectName(QStringLiteral("btnApply"));
    btnApply->setCheckable(true);
    btnStop = new QPushButton(this);
    btnStop->setObjectName(QStringLiteral("btnStop"));
    btnStop->setCheckable(true);
    btnStop->setChecked(true);
    buttons->addWidget(btnApply);
    buttons->addWidget(btnStop);
    layout->addLayout(buttons);

    languageChange();

    connect(btnApply, &QPushButton::clicked, this, &ShaderTricksForm::apply);
    connect(btnStop, &QPushButton::clicked, this, &ShaderTricksForm::stop);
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
    const int top = depth >= 1 && depth <= 16 ? (1 << depth) - 1 : 255;
    Channel* first = &stack->channels[0];
    for (QSpinBox* box : {spnAMin, spnAMax, spnBMin, spnBMax}) {
        const QSignalBlocker block(box);
        box->setMaximum(top);
    }
    loadPair(first, spnAMin, spnAMax);
    loadPair(first, spnBMin, spnBMax);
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
