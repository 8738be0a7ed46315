// Curve files (.mzp) and the session element of the depth-correction dialog.
#include "ui/view/zscaleform.h"
#include "app/dialogelement.h"
#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "app/prompter.h"
#include "render/volume/voxelarray.h"
#include "render/volume/zcurvefilecontents.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDomDocument>
#include <QFile>
#include <QFileInfo>
#include <QSignalBlocker>
#include <QSpinBox>

#include <new>

namespace {

// Used by both file dialogs. The filter does not add the extension to a typed name, so save()
// appends it itself.
const QString curveFilter = QStringLiteral("Z Curve (*.mzp)");
// A curve file holds a short line per plane; anything far larger is not one.
const qint64 largestCurveFile = qint64(64) << 20;

QString number(double value)
{
    return QString::number(value, 'g', 6);
}

// Chooses the entry with the text; false (and no change) without one.
bool chooseText(QComboBox* box, const QString& text)
{
    const int index = box->findText(text);
    if (index < 0)
        return false;
    // The blocker lives until the return, so slots connected to the box do not run. A caller that
    // needs the effect of the new choice must bring it about itself, as loadSession does with
    // showChannel.
    const QSignalBlocker block(box);
    box->setCurrentIndex(index);
    return true;
}

// Sets a value without telling the connected slots, so restoring a session number starts no
// recomputation of the curves.
void setBlocked(FloatSpinBox* box, double value)
{
    const QSignalBlocker block(box);
    box->setDoubleValue(value);
}

} // namespace

void ZScaleForm::save()
{
    VoxelArray* s = stack();
    if (s == nullptr) {
        Prompter::information(this, tr("Unable to save Z curve"), tr("Please load a stack first."));
        return;
    }
    QString name = Prompter::saveFileName(this, tr("Specify a filename"), app->stackPath, curveFilter);
    if (name.isEmpty())
        return; // cancelled
    // The extension is added before the test for an existing file, so the question is about the
    // file really written: "a" is tested as "a.mzp", while "a.MZP" stays as typed.
    if (!name.endsWith(QLatin1String(".mzp"), Qt::CaseInsensitive))
        name += QStringLiteral(".mzp");
    // Stays false for a new name; writeZCurveFile is told to overwrite only after the user has
    // said yes.
    bool overwrite = false;
    if (QFileInfo::exists(name)) {
        if (Prompter::question(this, tr("Overwrite File"), tr("Overwrite ") + name + QStringLiteral("?"))
            != QMessageBox::Yes)
            return;
        overwrite = true;
    }
    // Entry 0 is the choice of all channels, and then the first channel's curve alone is written
    // to stand for all. With a single channel chosen, every channel's curve is written, not just
    // the chosen one: on a three-channel stack, entry 2 gives three curves.
    const bool all = cboChannel->currentIndex() <= 0;
    std::vector<const ZCurve*> curves;
    for (const Channel& channel : s->channels) {
        // These pointers refer to the curves inside the stack and own nothing, so the channel list
        // must not change until the file is written.
        curves.push_back(&channel.zCurve);
        if (all)
            break;
    }
    const QString error = writeZCurveFile(name, curves, all, overwrite);
    if (!error.isEmpty())
        Prompter::warning(this, tr("Unable to save Z curve"), error);
}

void ZScaleForm::load()
{
    VoxelArray* s = stack();
    if (s == nullptr) {
        Prompter::information(this, tr("Unable to load Z curve"), tr("Please load a stack first."));
        return;
    }
    const QString name = Prompter::openFileName(this, tr("Load Z Curve"), app->stackPath, curveFilter).trimmed();
    if (name.isEmpty() || !QFileInfo::exists(name))
        return;
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return;
    const QString caption = tr("Error loading Z curve");
    const QString shortName = QFileInfo(name).fileName();
    // Tested before reading, so that a huge file chosen by mistake is not parsed. A file of
    // exactly 64 MiB still passes.
    if (file.size() > largestCurveFile) {
        Prompter::information(this, caption, shortName + tr(" is too large to be a Z curve file."));
        return;
    }
    // Every block is checked before any is applied, so a bad file changes no curve.
    ZCurveFileContents contents;
    // The blocks are read into a local object, so running out of memory here leaves the stack's
    // curves as they were. The plane and channel counts of the stack are passed along for the
    // reader to check against.
    try {
        contents = readZCurveFile(file, name, s->z(), s->numberOfChannels());
    } catch (const std::bad_alloc&) {
        Prompter::information(this, caption, tr("Could not allocate memory for the Z curve ") + shortName);
        return;
    }
    file.close();
    if (!contents.error.isEmpty()) {
        Prompter::information(this, caption, contents.error);
        return;
    }
    if (contents.blocks.empty()) {
        Prompter::information(this, caption, shortName + tr(" holds no Z curve."));
        return;
    }
    const bool several = s->numberOfChannels() > 1;
    for (const ZCurveBlock& block : contents.blocks) {
        // A block for all channels is stored in channel 0; any other goes to the channel it names.
        const int target = block.allChannels ? 0 : block.channel;
        if (several && !block.allChannels) {
            // Choice entries are one above channel indexes, because entry 0 means all. The choice
            // is moved before the factors are stored, so the curve is written after any handling
            // of the change.
            cboChannel->setCurrentIndex(target + 1);
            showChannel(target + 1);
        }
        s->channels[size_t(target)].zCurve.curve = block.factors;
    }
    // The loop leaves the choice on the last block's channel. It ends on entry 0 after a block for
    // all channels or with a one-channel stack, otherwise on the first channel: blocks for
    // channels 0 and 2 step through entries 1 and 3, then return to 1.
    const int chosen = contents.lastWasAll || !several ? 0 : 1;
    cboChannel->setCurrentIndex(chosen);
    showChannel(chosen);
    // The plot holds a copy of the factors, so it has to be refreshed after the curves change.
    redraw();
    renderIfOn();
}

QDomElement ZScaleForm::saveSession(QDomDocument& document)
{
    QDomElement e = dialogElement(document, this, QStringLiteral("zscaleform"));
    // Despite its name, this element holds only plot settings, no factors.
    QDomElement curves = document.createElement(QStringLiteral("curves"));
    curves.setAttribute(QStringLiteral("scale"), spnMax->value());
    // Choices are stored by their text rather than their index, since loadSession looks them up
    // with chooseText.
    curves.setAttribute(QStringLiteral("orientation"), cboOrientation->currentText());
    curves.setAttribute(QStringLiteral("statistic"), cboStatistic->currentText());
    e.appendChild(curves);
    QDomElement correction = document.createElement(QStringLiteral("zcorrection"));
    correction.setAttribute(QStringLiteral("lazy"), chkLazy->isChecked() ? 1 : 0);
    correction.setAttribute(QStringLiteral("channel"), cboChannel->currentText());
    correction.setAttribute(QStringLiteral("state"), correctionOn() ? 1 : 0);
    e.appendChild(correction);
    QDomElement automatic = document.createElement(QStringLiteral("auto"));
    automatic.setAttribute(QStringLiteral("algorithm"), cboAlgorithm->currentText());
    automatic.setAttribute(QStringLiteral("min"), number(fspnMin->doubleValue()));
    automatic.setAttribute(QStringLiteral("max"), number(fspnMax->doubleValue()));
    automatic.setAttribute(QStringLiteral("step"), number(fspnStep->doubleValue()));
    e.appendChild(automatic);
    QDomElement manual = document.createElement(QStringLiteral("manual"));
    manual.setAttribute(QStringLiteral("presets"), cboCurvesPresets->currentText());
    manual.setAttribute(QStringLiteral("scale"), number(fspnCurvesScale->doubleValue()));
    manual.setAttribute(QStringLiteral("power"), number(fspnCurvesPower->doubleValue()));
    manual.setAttribute(QStringLiteral("offset"), number(fspnCurvesOffset->doubleValue()));
    manual.setAttribute(QStringLiteral("muloffset"), number(fspnCurvesMulOffset->doubleValue()));
    e.appendChild(manual);
    return e;
}

// The controls are set with their signals blocked: the curves of a session
// come with its stacks, and no control's change handling may cap, copy or
// replace them here.
void ZScaleForm::loadSession(QDomElement& element)
{
    const QDomElement curves = element.firstChildElement(QStringLiteral("curves"));
    if (!curves.isNull()) {
        bool ok = false;
        const int scale = curves.attribute(QStringLiteral("scale"), QStringLiteral("4")).toInt(&ok);
        // A scale that is not a number leaves the present one alone; a missing one counts as 4.
        if (ok) {
            {
                const QSignalBlocker block(spnMax);
                spnMax->setValue(scale);
            }
            // The blocked signal did not reach the axis, so it is set here. The value is read back
            // from the box, which may have limited it to its own range.
            applyMaxScale(spnMax->value());
        }
        chooseText(cboOrientation, curves.attribute(QStringLiteral("orientation"), QStringLiteral("Horizontal")));
        chooseText(cboStatistic, curves.attribute(QStringLiteral("statistic"), QStringLiteral("Mean")));
    }
    const QDomElement correction = element.firstChildElement(QStringLiteral("zcorrection"));
    if (!correction.isNull()) {
        {
            const QSignalBlocker block(chkLazy);
            chkLazy->setChecked(correction.attribute(QStringLiteral("lazy"), QStringLiteral("0")).toInt() > 0);
        }
        // The plot is set up and pending events are handled before the channel is chosen, so that
        // neither can undo the restored choice.
        initPlot();
        QCoreApplication::processEvents();
        const QString channel = correction.attribute(QStringLiteral("channel"), QStringLiteral("All"));
        // A channel name that the list lacks leaves the choice and the plot as they are.
        if (chooseText(cboChannel, channel))
            showChannel(cboChannel->currentIndex());
        bool ok = false;
        // Any number above 0 switches the correction on and 0 or less switches it off; text that
        // is not a number leaves it unchanged.
        const int state = correction.attribute(QStringLiteral("state"), QStringLiteral("0")).toInt(&ok);
        if (ok)
            changeZCorrection(state > 0);
    }
    const QDomElement automatic = element.firstChildElement(QStringLiteral("auto"));
    if (!automatic.isNull()) {
        chooseText(cboAlgorithm, automatic.attribute(QStringLiteral("algorithm")));
        // Unlike the scale above, text that is not a number is taken as 0 here, and the defaults
        // apply only to missing attributes. fitPower refuses a step that is not above 0 when a fit
        // is started.
        setBlocked(fspnMin, automatic.attribute(QStringLiteral("min"), QStringLiteral("0")).toDouble());
        setBlocked(fspnMax, automatic.attribute(QStringLiteral("max"), QStringLiteral("4")).toDouble());
        setBlocked(fspnStep, automatic.attribute(QStringLiteral("step"), QStringLiteral("0.01")).toDouble());
    }
    const QDomElement manual = element.firstChildElement(QStringLiteral("manual"));
    if (!manual.isNull()) {
        // Only the preset's name is shown again; the numbers come from their own attributes below,
        // so values edited after choosing a preset survive.
        chooseText(cboCurvesPresets, manual.attribute(QStringLiteral("presets")));
        setBlocked(fspnCurvesScale, manual.attribute(QStringLiteral("scale"), QStringLiteral("1")).toDouble());
        setBlocked(fspnCurvesPower, manual.attribute(QStringLiteral("power"), QStringLiteral("1")).toDouble());
        setBlocked(fspnCurvesOffset, manual.attribute(QStringLiteral("offset"), QStringLiteral("0")).toDouble());
        setBlocked(fspnCurvesMulOffset, manual.attribute(QStringLiteral("muloffset"), QStringLiteral("1")).toDouble());
    }
}
