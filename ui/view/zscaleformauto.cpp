// The "Auto" page of the depth-correction dialog: mean normalisation and the
// power search by the corrected entropy. A fit asked for while an image
// operation holds the stack runs when the operation's end has been handled.
#include "ui/view/zscaleform.h"
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "imagefile/imagefile.h"
#include "render/volume/voxelarray.h"
#include "threads/filterthread.h"
#include "ui/palette/paletteplot.h"
#include "ui/view/depthfit.h"

#include <QComboBox>
#include <QSpinBox>

double entropyDeficit(double power)
{
    GelkApplication* app = application();
    if (app == nullptr || app->zScaleForm == nullptr || app->currentIndex() < 0 || app->arrayCount() < 1)
        return 0.0;
    VoxelArray* stack = app->currentArray();
    int channel = 0, max = 4;
    double scale = 1.0, offset = 0.0;
    ZCurve* curve = app->zScaleForm->manualParameters(&channel, &scale, &offset, &max);
    int fileChannel = 0;
    ImageFile* file = stack ? firstTimePointFile(*stack, channel, &fileChannel) : nullptr;
    if (curve == nullptr || file == nullptr)
        return 0.0;
    return entropyDeficitOf(*file, fileChannel, *curve, stack->realBitDepth(), scale, power, offset, max);
}

void ZScaleForm::normalizeMean(int channel)
{
    VoxelArray* s = stack();
    if (s == nullptr || channel >= s->numberOfChannels())
        return;
    ZCurve& curve = s->channels[size_t(channel)].zCurve;
    const QVector<double> factors = normalizedMeanFactors(s->channels[size_t(channel)].statistics.sliceMean,
                                                          curve.planes());
    // A channel without any light keeps its curve.
    if (!factors.isEmpty())
        curve.curve = factors;
}

bool ZScaleForm::fitPower(int method, double* power)
{
    const QString caption = tr("Unable to fit Z curve");
    const double from = fspnMin->doubleValue(), to = fspnMax->doubleValue(), step = fspnStep->doubleValue();
    if (!(step > 0.0)) {
        Prompter::information(this, caption, tr("The step must be above 0."));
        return false;
    }
    if (from > to) {
        Prompter::information(this, caption, tr("Min: must not be above Max:."));
        return false;
    }
    VoxelArray* s = stack();
    int fileChannel = 0;
    ImageFile* file = s ? firstTimePointFile(*s, currentChannelIndex(), &fileChannel) : nullptr;
    if (file == nullptr || size_t(fileChannel) >= file->statisticsList().size()) {
        Prompter::information(this, caption, tr("The channel has no intensity statistics."));
        return false;
    }
    if (method == 1) {
        qDebug("stack entropy %f maxentropy %f", file->stackEntropy(fileChannel), file->maxEntropy(fileChannel));
        bool found = false;
        *power = zbrent(entropyDeficit, from, to, step, &found);
        if (!found) {
            Prompter::information(this, tr("No root found"),
                                  tr("The entropy deficit does not reach 0 between %1 and %2; the power with the "
                                     "smallest deficit in that range is used.")
                                      .arg(from)
                                      .arg(to));
            *power = scanMinimum(entropyDeficit, from, to, step);
        }
    } else {
        *power = scanMinimum(entropyDeficit, from, to, step);
    }
    qDebug("pow %f", *power);
    return true;
}

void ZScaleForm::duhfault()
{
    if (stack() == nullptr)
        return;
    // An image operation changes the samples of the stack and the statistics
    // of its files, which the fits read: the fit waits for its end.
    if (app != nullptr && app->filterThread != nullptr && app->filterThread->heldArray() == stack()) {
        m_fitWaiting = true;
        return;
    }
    m_fitWaiting = false;
    const int method = cboAlgorithm->currentIndex();
    if (method == 0) {
        normalizeMean(currentChannelIndex());
    } else if (method == 1 || method == 2) {
        double power = 1.0;
        if (fitPower(method, &power)) {
            fspnCurvesPower->setDoubleValue(power);
            recomputeCurves();
        }
    }
    redraw();
    renderIfOn();
}

void ZScaleForm::operationEnded()
{
    // The planes' statistics on the plot are those of the samples the
    // stack keeps now.
    if (stack() != nullptr)
        changeStatistic(cboStatistic->currentIndex());
    if (m_fitWaiting)
        duhfault();
}
