// Making, duplicating and closing palettes, and the dim-dataset switch.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "app/gelkapp.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/palettenumbering.h"
#include "ui/palette/paletteplot.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDebug>

#include <qwt_plot_curve.h>

#include <algorithm>

// Adds, copies and closes palettes while keeping the application's list, the combo box and the
// channels' palette numbers in step. Channels refer to palettes by position, so a new one goes to
// the end, where it disturbs no number, and closing one has to renumber. The raw pointer handed in
// here passes to the application, which owns it from then on. A new palette is appended, then
// assigned to a channel, and only then selected, because the assignment still needs the old
// selection. app must not be null.
void PaletteForm::appendPalette(Palette* p)
{
    app->appendPalette(std::unique_ptr<Palette>(p));
}

void PaletteForm::selectLastPalette()
{
    populatePaletteBox();
    // An empty list gives -1, which selects nothing in the box.
    const int last = cboPalettes->count() - 1;
    cboPalettes->setCurrentIndex(last);
    changeSelectedPalette(last);
}

// Takes ownership of p. For callers that add a single palette; batches call the two steps
// themselves.
void PaletteForm::addPalette(Palette* p)
{
    appendPalette(p);
    selectLastPalette();
    emit paletteListChanged();
}

// The shown palette gives way to the new last one on the first channel of
// the current stack that uses it.
bool PaletteForm::assignNewToShownChannel()
{
    // Must run after the append and before selectLastPalette(): the box still has to show the old
    // palette while the count already includes the new one. With palettes 0 to 2 and 1 shown, the
    // first channel using 1 gets 3.
    const int shown = cboPalettes->currentIndex();
    qDebug("The current palette is %d", shown);
    const int c = channelForPalette(shown);
    if (c < 0)
        return false;
    stack()->channels[size_t(c)].palette = paletteCount() - 1;
    return true;
}

void PaletteForm::newPalette()
{
    if (!app)
        return;
    if (paletteCount() == 0)
        initPlot();
    makeShareContextCurrent();
    appendPalette(new Palette(QString(), 8));
    // A palette that no channel uses does not alter the picture, so rendering starts only after an
    // assignment.
    if (assignNewToShownChannel()) {
        m_links->setRenderListDirty();
        m_links->startRendering();
        emit paletteAssigned();
    }
    selectLastPalette();
    emit paletteListChanged();
}

void PaletteForm::newPalette12bit()
{
    if (!app)
        return;
    if (paletteCount() == 0)
        initPlot();
    // Palette files hold 256 or 4096 entries: stacks of up to 8 bits get an
    // 8-bit palette, deeper ones a 12-bit one.
    int d = 8;
    if (VoxelArray* a = stack())
        d = a->realBitDepth() > 8 ? 12 : 8;
    qDebug("Creating %dbit palette", d);
    makeShareContextCurrent();
    appendPalette(new Palette(QString::asprintf("%dbit", d), d));
    if (assignNewToShownChannel()) {
        m_links->rebuildRenderList(true);
        m_links->startRendering();
        emit paletteAssigned();
    }
    selectLastPalette();
    // The visible range covers the whole new palette, 256 or 4096 entries, and is set after the
    // selection.
    viewStart = 0;
    viewWidth = 1u << d;
    zoomOut();
    replot();
    emit paletteListChanged();
}

void PaletteForm::dupePalette()
{
    if (!hasPalette())
        return;
    makeShareContextCurrent();
    // No channel is switched to the copy here, unlike in the two methods above.
    auto* copy = new Palette(*currentPalette);
    copy->modified = true; // not saved anywhere yet
    addPalette(copy);
}

void PaletteForm::closePalette()
{
    const int n = paletteCount();
    if (n == 0 || !app)
        return;
    // While stacks are loaded, one palette has to remain for them.
    if (app->arrayCount() > 0 && n == 1)
        return;
    int s = cboPalettes->currentIndex();
    if (s < 0 || s >= n)
        return;
    // Zero means that no stack uses the palette, so stack numbers count from 1.
    if (const int stackNumber = PaletteNumbering::firstStackUsing(app->arrays(), s)) {
        m_links->warning(this, tr("Palette in use"),
                         tr("The palette in use by array number ") + QString::number(stackNumber)
                             + tr(". It cannot be closed."));
        return;
    }
    // Edits not in a file are not thrown away unasked, as at the program's end.
    Palette* closing = paletteAt(s);
    if (closing && !closing->isSaved()) {
        const PaletteFormLinks::Answer answer = m_links->askYesNoCancel(
            this, QStringLiteral("Unsaved Palettes"),
            QStringLiteral("Do you want to save the changes to ") + closing->name() + QStringLiteral("?"));
        if (answer == PaletteFormLinks::Cancel)
            return;
        if (answer == PaletteFormLinks::Yes) {
            savePalette(closing);
            // savePalette() returns no result, so the state of the palette is asked again.
            if (!closing->isSaved())
                return; // the save was cancelled or failed: the palette stays
        }
    }
    // No pass may draw with the palette while it goes.
    m_links->stopRendering();
    // The pointer and the curves let go of the palette before it is destroyed. Positions after s
    // move down by one, so the channels' numbers must be adjusted as well: when 1 is closed, the
    // former 2 becomes 1.
    currentPalette = nullptr;
    unbindCurves();
    PaletteNumbering::closeGap(app->arrays(), s);
    // Taken out of the list but kept alive until the context is current; reset() then destroys it
    // at a known point.
    std::unique_ptr<Palette> gone = app->takePalette(s);
    makeShareContextCurrent();
    gone.reset();
    emit paletteListChanged();

    const int left = paletteCount();
    if (left == 0) {
        populatePaletteBox();
        changeSelectedPalette(-1);
        m_links->startRendering();
        return;
    }
    // The next palette moves into the freed place and gets selected. If the last was closed, the
    // one before it is: closing 3 of 0 to 3 gives min(3, 2) = 2.
    s = std::min(s, left - 1);
    currentPalette = paletteAt(s);
    populatePaletteBox();
    cboPalettes->setCurrentIndex(s);
    changeSelectedPalette(s);
    m_links->setRenderListDirty();
    m_links->startRendering();
}

void PaletteForm::toggleSmartBitDepth(bool on)
{
    VoxelArray* a = stack();
    if (!a)
        return;
    m_links->setSmartBitDepth(on);
    const int bits = clampBits(on ? a->realBitDepth() : a->bitDepth());
    // The highest value for that depth: 8 bits give 255, 12 bits give 4095.
    const int top = (1 << bits) - 1;
    Palette* selected = paletteAt(cboPalettes->currentIndex());
    // Palettes of up to 8 bits keep an offset limit of 255 however deep the stack is.
    fspnCurvesOffset->setDoubleMaxValue(selected && selected->depth > 8 ? top : 255);
    wtPlot1->setAxisScale(QwtPlot::xTop, 0, top);
    wtHSVPlot->setAxisScale(QwtPlot::xTop, 0, top);
    if (chkDimwit->isEnabled())
        replot();
    // The flag set above takes effect when the fragment program is written anew, which this asks
    // for.
    m_links->setProgramDirty();
    m_links->startRendering();
}
