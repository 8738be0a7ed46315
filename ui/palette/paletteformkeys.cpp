// The palette editor's menu, keys and histogram equalisation.
#include "ui/palette/paletteform.h"

#include "app/floatspinbox.h"
#include "render/palette/palette.h"
#include "render/volume/voxelarray.h"
#include "ui/palette/paletteformlinks.h"
#include "ui/palette/paletteplot.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QMenu>
#include <QMouseEvent>
#include <QKeyEvent>
#include <QToolButton>

#include <algorithm>

// Turns mouse and key events into palette edits, channel switches and menu calls. A change to the
// colours follows one round: alter currentPalette, call touch(), upload, redraw the plot and bars,
// then start rendering. The RGB or HSV mode, read at the start of the arrow handling, decides
// which plot, index box and Palette methods are used. Equalising also needs a channel of the
// current stack that uses the shown palette, since its histogram is the source.
void PaletteForm::popMenu()
{
    // The button is checked first because exec() returns only when the menu has closed.
    btnPalette->setChecked(true);
    paletteMenu->exec(QCursor::pos());
}

void PaletteForm::mousePressEvent(QMouseEvent* e)
{
    if (e->button() == Qt::RightButton)
        popMenu();
    else
        qDebug("Dialog mouse event");
}

// The order of the tests matters: the letters come before the focus check, so only digits are held
// back while a number box has the focus. Keys handled by an early return stay accepted and do not
// reach the parent widget.
void PaletteForm::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_F1) {
        m_links->showHelpPage(QCoreApplication::applicationDirPath() + QStringLiteral("/docs/")
                              + QStringLiteral("palette.html"));
        return;
    }
    qDebug("Key Press event received");
    const bool rgb = rgbMode();
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    PalettePlot* plot = rgb ? wtPlot1 : wtHSVPlot;
    FloatSpinBox* indexBox = rgb ? spnIndex : spnHSVIndex;
    switch (e->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right: {
        if (!hasPalette())
            return;
        const bool left = e->key() == Qt::Key_Left;
        if (shift) {
            Palette& p = *currentPalette;
            if (left)
                rgb ? p.shiftLeftRgb(1) : p.shiftLeftHsv(1);
            else
                rgb ? p.shiftRightRgb(1) : p.shiftRightHsv(1);
            touch();
            refillBars();
        }
        // The index moves one step with or without Shift; Shift additionally shifts the palette by
        // one, in the same mode.
        indexBox->setDoubleValue(indexBox->doubleValue() + (left ? -1 : 1));
        redraw(plot);
        uploadAndRender();
        return;
    }
    case Qt::Key_Up:
    case Qt::Key_Down: {
        if (!hasPalette())
            return;
        Palette& p = *currentPalette;
        const bool up = e->key() == Qt::Key_Up;
        // The box holds a double; its whole part is the entry number, so 12.7 edits entry 12.
        const int i = int(indexBox->doubleValue());
        // With Shift the amount 1 is passed and no entry number, without it just entry i.
        if (shift) {
            if (up)
                rgb ? p.shiftUpRgb(1) : p.shiftUpHsv(1);
            else
                rgb ? p.shiftDownRgb(1) : p.shiftDownHsv(1);
        } else if (up) {
            rgb ? p.incrementRgba(i) : p.incrementHsva(i);
        } else {
            rgb ? p.decrementRgba(i) : p.decrementHsva(i);
        }
        touch();
        uploadOnly();
        // The index itself has not moved, so its handler is called by hand to take in the changed
        // entry.
        if (rgb)
            indexChanged(spnIndex->doubleValue());
        else
            HSVindexChanged(spnHSVIndex->doubleValue());
        redraw(plot);
        refillBars();
        m_links->startRendering();
        return;
    }
    default:
        break;
    }

    const QString text = e->text();
    // Keys such as Shift alone produce no text; the null character then matches none of the tests
    // below.
    const QChar ch = text.isEmpty() ? QChar() : text.at(0);
    const struct
    {
        QChar upper;
        QCheckBox* box;
        void (PaletteForm::*clicked)();
    } letters[] = {{'R', chkEditRed, &PaletteForm::chkEditRedClicked},
                   {'G', chkEditGreen, &PaletteForm::chkEditGreenClicked},
                   {'B', chkEditBlue, &PaletteForm::chkEditBlueClicked},
                   {'A', chkEditAlpha, &PaletteForm::chkEditAlphaClicked}};
    for (const auto& l : letters) {
        if (ch == l.upper || ch == l.upper.toLower()) {
            // The case carries the state: "R" checks the red box, "r" unchecks it. setChecked()
            // does not emit clicked(), so the click handler is called directly afterwards.
            l.box->setChecked(ch == l.upper);
            (this->*l.clicked)();
            return;
        }
    }
    if (ch == 'H' || ch == 'h') {
        equalizeCurrent();
        return;
    }

    // The focus may lie on the line edit inside a spin box, hence the ancestor test. Without this
    // a digit meant for a number could switch the palette.
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* w : std::initializer_list<QWidget*>{spnIndex, spnRed, spnGreen, spnBlue, spnAlpha, fspnAxesScale,
                                                      fspnAxesPower, fspnAxesOffset, fspnCurvesScale,
                                                      fspnCurvesPower, fspnCurvesOffset})
        if (focus && (focus == w || w->isAncestorOf(focus)) && !shift)
            return;
    // isDigit() also accepts digits of other scripts; the limit of 128 leaves 0 to 9.
    if (ch.isDigit() && ch.unicode() < 128) {
        const int n = ch.digitValue();
        VoxelArray* a = stack();
        // The digit is a position in the palette list: with three palettes 0, 1 and 2 work and 3
        // does nothing. It is assigned to the stack's first channel.
        if (n < paletteCount() && a && !a->channels.empty()) {
            changeSelectedPalette(n);
            a->channels[0].palette = n;
            emit paletteAssigned();
            m_links->setRenderListDirty();
            m_links->startRendering();
            qDebug("switching to palette %s", qPrintable(QString(ch)));
        }
    }
    e->ignore();
}

void PaletteForm::equalizeCurrent()
{
    qDebug("Histrogram equilization!");
    const int c = channelForPalette(cboPalettes->currentIndex());
    VoxelArray* a = stack();
    if (c < 0 || !a || !hasPalette()) {
        m_links->information(this, tr("No can do"),
                             tr("Sorry, the palette must be assigned to a channel in\n ")
                                 + tr("in the current stack.  Otherwise, I don't know what to generate it off of."));
        return;
    }
    // The histogram and its mode brought from stack values to palette entries.
    const ChannelStatistics& source = a->channels[size_t(c)].statistics;
    // Only the histogram and mode are filled in; the other statistics keep their defaults.
    ChannelStatistics scaled;
    const DepthScale scale = depthScale();
    scaled.histogram = ChannelStatistics::Histogram(currentPalette->size(), 0);
    for (int v = 0; v < source.histogram.size(); ++v) {
        const double entry = scale.fromStack(v);
        // Several stack values can fall on one entry and their counts add up: at sixteen values to
        // an entry, 32 to 47 all count for entry 2. Values past the end go to the last entry, and
        // negative positions are left out.
        if (entry >= 0 && entry < scaled.histogram.size())
            scaled.histogram[int(entry)] += source.histogram[v];
        else if (entry >= scaled.histogram.size())
            scaled.histogram.last() += source.histogram[v];
    }
    // Clamped before the cast, because converting a negative double to an unsigned integer is
    // undefined.
    scaled.mode = quint32(std::max(0.0, scale.fromStack(source.mode)));
    makeShareContextCurrent();
    currentPalette->equalize(2, scaled);
    touch();
    uploadOnly();
    replot();
    refillBars();
    m_links->startRendering();
}
