/*
 * Builds a row of labelled controls for frame rate, width, height and watermark and reads the
 * user's choices back through getters. The constructor creates the widgets first and then fills in
 * the translated texts and the rate items; setDefault supplies the range and starting values
 * afterwards. The combo box items are added straight from FrameRates, so an item's index is also
 * its index in that table.
 */
#include "ui/movie/widthheightwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>

#include <iterator>

namespace {
// Frames per second of the frame-rate items, in item order.
constexpr int FrameRates[] = {1, 5, 10, 15, 30};
// An index into FrameRates, not a rate: item 3 is 15 frames per second.
constexpr int DefaultRateItem = 3;
} // namespace

WidthHeightWidget::WidthHeightWidget(QWidget* parent, const char* name, Qt::WindowFlags fl)
    : QWidget(parent, fl)
{
    setObjectName(name ? QString::fromLatin1(name) : QStringLiteral("WidthHeightWidget"));
    // The widgets must exist before languageChange, which writes to them without checking for
    // null.
    init();
    languageChange();
    resize(QSize(406, 42).expandedTo(minimumSizeHint()));
}

void WidthHeightWidget::init()
{
    WidthHeightWidgetLayout = new QHBoxLayout(this);
    WidthHeightWidgetLayout->setObjectName("WidthHeightWidgetLayout");
    WidthHeightWidgetLayout->setContentsMargins(11, 11, 11, 11);
    WidthHeightWidgetLayout->setSpacing(6);

    textLabel2_2 = new QLabel(this);
    textLabel2_2->setObjectName("textLabel2_2");
    WidthHeightWidgetLayout->addWidget(textLabel2_2);

    cboFrameRate = new QComboBox(this);
    cboFrameRate->setObjectName("cboFrameRate");
    cboFrameRate->setEditable(false);
    WidthHeightWidgetLayout->addWidget(cboFrameRate);

    textLabel1 = new QLabel(this);
    textLabel1->setObjectName("textLabel1");
    WidthHeightWidgetLayout->addWidget(textLabel1);

    spnWidth = new QSpinBox(this);
    spnWidth->setObjectName("spnWidth");
    WidthHeightWidgetLayout->addWidget(spnWidth);

    textLabel2 = new QLabel(this);
    textLabel2->setObjectName("textLabel2");
    WidthHeightWidgetLayout->addWidget(textLabel2);

    spnHeight = new QSpinBox(this);
    spnHeight->setObjectName("spnHeight");
    WidthHeightWidgetLayout->addWidget(spnHeight);

    chkWatermark = new QCheckBox(this);
    chkWatermark->setObjectName("chkWatermark");
    WidthHeightWidgetLayout->addWidget(chkWatermark);
}

void WidthHeightWidget::languageChange()
{
    setWindowTitle(tr("Form1"));
    textLabel2_2->setText(tr("Framerate"));
    // clear() drops the selection, so the choice is saved first and survives a change of language.
    // On the first run the box is empty and the index is -1, which selects item 0.
    const int current = cboFrameRate->currentIndex();
    cboFrameRate->clear();
    for (int rate : FrameRates)
        cboFrameRate->addItem(QString::number(rate));
    cboFrameRate->setCurrentIndex(current >= 0 ? current : 0);
    textLabel1->setText(tr("Width"));
    textLabel2->setText(tr("Height"));
    chkWatermark->setText(tr("Show Watermark"));
}

void WidthHeightWidget::setDefault(const int minimum, const int maximum, const int value, const bool watermark)
{
    // The ranges go in before the values because a spin box clamps to its current range: with the
    // default 0 to 99, a value of 512 would end up as 99.
    spnWidth->setRange(minimum, maximum);
    spnHeight->setRange(minimum, maximum);
    spnWidth->setValue(value);
    spnHeight->setValue(value);
    chkWatermark->setChecked(watermark);
    cboFrameRate->setCurrentIndex(DefaultRateItem);
}

int WidthHeightWidget::getWidth()
{
    return spnWidth->value();
}

int WidthHeightWidget::getHeight()
{
    return spnHeight->value();
}

bool WidthHeightWidget::getWatermark()
{
    return chkWatermark->isChecked();
}

int WidthHeightWidget::getFrameRate()
{
    const int item = cboFrameRate->currentIndex();
    // A combo box without a selection reports -1, which must not reach the array.
    if (item >= 0 && item < int(std::size(FrameRates)))
        return FrameRates[item];
    return FrameRates[DefaultRateItem];
}
