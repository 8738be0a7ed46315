// The palette editor's operations on a palette: point edits, steps, ramps,
// power curves, shifts along either axis, histogram equalisation and undo.
// Each works on the arrays that the palette's edit flags of its group select;
// RGB-group edits resynchronise the HSV view of the touched entries, HSV-group
// edits the RGB view. Only equalize, undo and redo upload the table.

#include "render/palette/palette.h"

#include "imagefile/channelstatistics.h"

#include <QColor>
#include <QDebug>

#include <algorithm>
#include <cmath>

std::vector<double>& Palette::component(Component c)
{
    switch (c) {
    case Red: return red;
    case Green: return green;
    case Blue: return blue;
    case Alpha: return alpha;
    case Hue: return hue;
    case Saturation: return saturation;
    default: return value;
    }
}

const Palette::Component* Palette::groupComponents(bool rgbGroup)
{
    static const Component rgb[4] = {Red, Green, Blue, Alpha};
    static const Component hsv[4] = {Hue, Saturation, Value, Alpha};
    return rgbGroup ? rgb : hsv;
}

std::array<bool, 4> Palette::editFlags(bool rgbGroup) const
{
    if (rgbGroup)
        return {editRed, editGreen, editBlue, editAlpha};
    return {editHue, editSaturation, editValue, editHsvAlpha};
}

std::vector<Palette::Component> Palette::selectedComponents(bool rgbGroup) const
{
    const std::array<bool, 4> on = editFlags(rgbGroup);
    const Component* comps = groupComponents(rgbGroup);
    std::vector<Component> out;
    for (int j = 0; j < 4; ++j)
        if (on[j])
            out.push_back(comps[j]);
    return out;
}

std::vector<std::vector<double>*> Palette::selected(bool rgbGroup)
{
    std::vector<std::vector<double>*> out;
    for (Component c : selectedComponents(rgbGroup))
        out.push_back(&component(c));
    return out;
}

void Palette::syncEntry(bool rgbGroup, int i)
{
    if (rgbGroup)
        syncHsvFromRgb(i);
    else
        syncRgbFromHsv(i);
}

void Palette::syncAll(bool rgbGroup)
{
    const int n = size();
    for (int i = 0; i < n; ++i)
        syncEntry(rgbGroup, i);
}

// ---------------------------------------------------------------- point edits

void Palette::setEntry(bool rgbGroup, int i, const std::array<double, 4>& values)
{
    if (!validIndex(i))
        return;
    const std::array<bool, 4> on = editFlags(rgbGroup);
    const Component* comps = groupComponents(rgbGroup);
    for (int j = 0; j < 4; ++j)
        if (on[j])
            component(comps[j])[size_t(i)] = values[j];
    syncEntry(rgbGroup, i);
    modified = true;
}

void Palette::setRgba(int i, double r, double g, double b, double a) { setEntry(true, i, {r, g, b, a}); }
void Palette::setHsva(int i, double h, double s, double v, double a) { setEntry(false, i, {h, s, v, a}); }

void Palette::stepEntry(bool rgbGroup, int i, double delta)
{
    if (!validIndex(i))
        return;
    for (std::vector<double>* a : selected(rgbGroup))
        (*a)[size_t(i)] += delta;
    syncEntry(rgbGroup, i);
}

void Palette::incrementRgba(int i) { stepEntry(true, i, 1.0); }
void Palette::decrementRgba(int i) { stepEntry(true, i, -1.0); }
void Palette::incrementHsva(int i) { stepEntry(false, i, 1.0); }
void Palette::decrementHsva(int i) { stepEntry(false, i, -1.0); }

// ---------------------------------------------------------------- ramps and curves

void Palette::ramp(bool rgbGroup, double offset)
{
    if (depth <= 0)
        return;
    const size_t n = red.size();
    const size_t k = std::max<size_t>(1, n / 256);
    for (std::vector<double>* a : selected(rgbGroup))
        for (size_t i = 0; i < n; ++i)
            (*a)[i] = double(i / k) - offset;
    syncAll(rgbGroup);
}

void Palette::rampRgba(double offset) { ramp(true, offset); }
void Palette::rampHsva(double offset) { ramp(false, offset); }

void Palette::rampToColor(const QColor& colour)
{
    // Entry i takes the colour scaled by (i div k) / 256: the 8-bit ramp's
    // value at the same fraction of the table, whatever its size.
    const size_t n = red.size();
    const size_t k = std::max<size_t>(1, n / 256);
    const double c[3] = {double(colour.red()), double(colour.green()), double(colour.blue())};
    const bool on[3] = {editRed, editGreen, editBlue};
    std::vector<double>* arrays[3] = {&red, &green, &blue};
    for (int j = 0; j < 3; ++j) {
        if (!on[j])
            continue;
        std::vector<double>& a = *arrays[j];
        for (size_t i = 0; i < n; ++i)
            a[i] = std::floor(c[j] / 256.0 * double(i / k) + 0.5);
    }
    if (editAlpha)
        for (size_t i = 0; i < n; ++i)
            alpha[i] = double(i / k);
    syncAll(true);
}

void Palette::applyPowerCurve(bool rgbGroup, double scale, double power, double offset)
{
    const std::vector<std::vector<double>*> arrays = selected(rgbGroup);
    qDebug("max %d scale %f power %f offset %f\n", 255, scale, power, offset);
    const size_t n = red.size();
    const double m = double(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i) - offset;
        double v = 0.0;
        if (x >= 0.0)
            v = std::floor(std::pow(x / m, power) * 255.0 * scale);
        if (v > 255.0)
            v = 255.0;
        if (!(v >= 0.0)) // below 0, or not a number
            v = 0.0;
        for (std::vector<double>* a : arrays)
            (*a)[i] = v;
        syncEntry(rgbGroup, int(i));
    }
}

void Palette::applyPowerCurveRgb(double scale, double power, double offset)
{
    applyPowerCurve(true, scale, power, offset);
}

void Palette::applyPowerCurveHsv(double scale, double power, double offset)
{
    applyPowerCurve(false, scale, power, offset);
}

// ---------------------------------------------------------------- shifts

void Palette::shiftValues(bool rgbGroup, double delta)
{
    for (std::vector<double>* a : selected(rgbGroup))
        for (double& v : *a)
            v += delta;
    syncAll(rgbGroup);
    // The history moves with the table, whatever is selected.
    const Component* comps = groupComponents(rgbGroup);
    for (int j = 0; j < 4; ++j) {
        const Component c = comps[j];
        for (double& v : leftOverflow[c])
            v += delta;
        for (double& v : rightOverflow[c])
            v += delta;
    }
}

void Palette::shiftUpRgb(unsigned amount) { shiftValues(true, double(amount)); }
void Palette::shiftDownRgb(unsigned amount) { shiftValues(true, -double(amount)); }
void Palette::shiftUpHsv(unsigned amount) { shiftValues(false, double(amount)); }
void Palette::shiftDownHsv(unsigned amount) { shiftValues(false, -double(amount)); }

// The value refilling an entry a shift has vacated: the top of the history
// pushed out on that side, else the fill value, which becomes the history's
// last (bottom) value once it is reached.
static double takeBack(std::vector<double>& back, double& fill)
{
    if (back.size() == 1)
        fill = back.back();
    if (back.empty())
        return fill;
    const double v = back.back();
    back.pop_back();
    return v;
}

// Moves the entries of [first, last) `count` places towards first. The
// entries pushed out go onto `pushed`, the one farthest from first on top;
// the places vacated at the far end are refilled from `back`. Reverse
// iterators make this the shift the other way.
template <typename Iterator>
static void shiftTowardsFirst(Iterator first, Iterator last, size_t count, std::vector<double>& pushed,
                              std::vector<double>& back)
{
    const std::ptrdiff_t n = last - first;
    const std::ptrdiff_t c = std::ptrdiff_t(count);
    double fill = first[n - 1];
    pushed.insert(pushed.end(), first, first + c);
    std::copy(first + c, last, first);
    for (std::ptrdiff_t j = n - c; j < n; ++j)
        first[j] = takeBack(back, fill);
}

void Palette::shiftAlong(bool rgbGroup, int count, bool left)
{
    const size_t n = red.size();
    if (count <= 0 || n == 0)
        return;
    const size_t c = std::min(size_t(count), n);
    for (Component comp : selectedComponents(rgbGroup)) {
        std::vector<double>& x = component(comp);
        if (left)
            shiftTowardsFirst(x.begin(), x.end(), c, leftOverflow[comp], rightOverflow[comp]);
        else
            shiftTowardsFirst(x.rbegin(), x.rend(), c, rightOverflow[comp], leftOverflow[comp]);
    }
    syncAll(rgbGroup);
}

void Palette::shiftLeftRgb(int count) { shiftAlong(true, count, true); }
void Palette::shiftRightRgb(int count) { shiftAlong(true, count, false); }
void Palette::shiftLeftHsv(int count) { shiftAlong(false, count, true); }
void Palette::shiftRightHsv(int count) { shiftAlong(false, count, false); }

// ---------------------------------------------------------------- equalisation

void Palette::equalize(int kind, const ChannelStatistics& statistics)
{
    qint64 start;
    switch (kind) {
    case 0: start = qint64(statistics.mode) + 1; break;
    case 1: start = 0; break;
    case 2: start = 2 * qint64(statistics.mode); break;
    default:
        qWarning("Palette %s: no equalisation of kind %d", qPrintable(m_name), kind);
        return;
    }
    const qint64 n = qint64(red.size());
    const ChannelStatistics::Histogram& histogram = statistics.histogram;
    // Only the bins the histogram has count; values past its last bin are
    // drawn as the top of the ramp.
    const qint64 bins = std::min<qint64>(n, histogram.size());
    quint64 total = 0;
    for (qint64 i = start; i < bins; ++i)
        total += histogram[int(i)];
    if (total == 0) {
        qWarning("Palette %s: no samples from bin %lld on; the table is left as it was",
                 qPrintable(m_name), start);
        return;
    }
    const std::vector<std::vector<double>*> arrays = selected(true);
    const qint64 zeros = std::min(start, n);
    for (qint64 i = 0; i < zeros; ++i) {
        for (std::vector<double>* a : arrays)
            (*a)[size_t(i)] = 0.0;
        syncHsvFromRgb(int(i));
    }
    quint64 running = 0;
    for (qint64 i = start; i < n; ++i) {
        if (i < bins)
            running += histogram[int(i)];
        const double v = std::floor(255.0 * double(running) / double(total));
        for (std::vector<double>* a : arrays)
            (*a)[size_t(i)] = v;
        syncHsvFromRgb(int(i));
    }
    uploadPalette();
}

// ---------------------------------------------------------------- history

void Palette::pushUndo()
{
    undoStack[0].push_back(red);
    undoStack[1].push_back(green);
    undoStack[2].push_back(blue);
    undoStack[3].push_back(alpha);
    for (auto& s : redoStack)
        s.clear();
}

// Swaps the red, green, blue and alpha tables for the tops of `from`,
// keeping the current ones on `to`; nothing happens when `from` is empty.
void Palette::restoreHistory(std::array<std::vector<std::vector<double>>, 4>& from,
                             std::array<std::vector<std::vector<double>>, 4>& to)
{
    if (from[0].empty())
        return;
    std::vector<double>* arrays[4] = {&red, &green, &blue, &alpha};
    for (int j = 0; j < 4; ++j) {
        if (from[j].empty())
            continue;
        to[j].push_back(std::move(*arrays[j]));
        *arrays[j] = std::move(from[j].back());
        from[j].pop_back();
    }
    syncAll(true);
    uploadPalette();
}

void Palette::undo() { restoreHistory(undoStack, redoStack); }
void Palette::redo() { restoreHistory(redoStack, undoStack); }

bool Palette::isGray() const
{
    const size_t n = red.size();
    for (size_t i = 0; i < n; ++i)
        if (red[i] != green[i] || red[i] != blue[i] || red[i] != alpha[i])
            return false;
    return true;
}
