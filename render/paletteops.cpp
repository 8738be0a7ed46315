// The palette editor's operations on a palette: point edits, steps, ramps,
// power curves, shifts along either axis, histogram equalisation and undo.
// Each works on the arrays that the palette's edit flags of its group select;
// RGB-group edits resynchronise the HSV view of the touched entries, HSV-group
// edits the RGB view. Only equalize, undo and redo upload the table.

#include "palette.h"

#include "channelstatistics.h"

#include <QColor>
#include <QDebug>

#include <algorithm>
#include <cmath>

// Maps a component to the palette's own array, so a write through the returned reference edits the
// table in place. Value has no case of its own and is reached through the default. Alpha is one
// array that serves both groups.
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

// The shifts ask for components rather than array pointers because they index the overflow
// histories by the same component.
std::vector<Palette::Component> Palette::selectedRgbComponents() const
{
    std::vector<Component> out;
    if (editRed) out.push_back(Red);
    if (editGreen) out.push_back(Green);
    if (editBlue) out.push_back(Blue);
    if (editAlpha) out.push_back(Alpha);
    return out;
}

// Alpha has a separate flag here, editHsvAlpha, so it can be open to HSV edits while RGB edits
// leave it alone, or the reverse.
std::vector<Palette::Component> Palette::selectedHsvComponents() const
{
    std::vector<Component> out;
    if (editHue) out.push_back(Hue);
    if (editSaturation) out.push_back(Saturation);
    if (editValue) out.push_back(Value);
    if (editHsvAlpha) out.push_back(Alpha);
    return out;
}

// The pointers aim at the palette's member arrays and writes go straight into them. With no flag
// set the list is empty and the callers' loops over it change nothing.
std::vector<std::vector<double>*> Palette::selectedRgb()
{
    std::vector<std::vector<double>*> out;
    for (Component c : selectedRgbComponents())
        out.push_back(&component(c));
    return out;
}

std::vector<std::vector<double>*> Palette::selectedHsv()
{
    std::vector<std::vector<double>*> out;
    for (Component c : selectedHsvComponents())
        out.push_back(&component(c));
    return out;
}

void Palette::syncAllFromRgb()
{
    const int n = size();
    for (int i = 0; i < n; ++i)
        syncHsvFromRgb(i);
}

void Palette::syncAllFromHsv()
{
    const int n = size();
    for (int i = 0; i < n; ++i)
        syncRgbFromHsv(i);
}

// ---------------------------------------------------------------- point edits

void Palette::setRgba(int i, double r, double g, double b, double a)
{
    if (!validIndex(i))
        return;
    const size_t k = size_t(i);
    // A channel whose flag is off keeps its old value and its argument is ignored. With only
    // editRed set, (10, 20, 30, 40) on an entry of (1, 2, 3, 4) gives (10, 2, 3, 4).
    if (editRed) red[k] = r;
    if (editGreen) green[k] = g;
    if (editBlue) blue[k] = b;
    if (editAlpha) alpha[k] = a;
    // Comes after all four writes, so that the HSV view is derived from the finished entry and not
    // from a mix of old and new channels.
    syncHsvFromRgb(i);
    modified = true;
}

void Palette::setHsva(int i, double h, double s, double v, double a)
{
    if (!validIndex(i))
        return;
    const size_t k = size_t(i);
    if (editHue) hue[k] = h;
    if (editSaturation) saturation[k] = s;
    if (editValue) value[k] = v;
    if (editHsvAlpha) alpha[k] = a;
    syncRgbFromHsv(i);
    modified = true;
}

void Palette::incrementRgba(int i)
{
    if (!validIndex(i))
        return;
    for (std::vector<double>* a : selectedRgb())
        (*a)[size_t(i)] += 1.0;
    syncHsvFromRgb(i);
}

void Palette::decrementRgba(int i)
{
    if (!validIndex(i))
        return;
    for (std::vector<double>* a : selectedRgb())
        (*a)[size_t(i)] -= 1.0;
    syncHsvFromRgb(i);
}

void Palette::incrementHsva(int i)
{
    if (!validIndex(i))
        return;
    for (std::vector<double>* a : selectedHsv())
        (*a)[size_t(i)] += 1.0;
    syncRgbFromHsv(i);
}

void Palette::decrementHsva(int i)
{
    if (!validIndex(i))
        return;
    for (std::vector<double>* a : selectedHsv())
        (*a)[size_t(i)] -= 1.0;
    syncRgbFromHsv(i);
}

// ---------------------------------------------------------------- ramps and curves

void Palette::rampRgba(double offset)
{
    if (depth <= 0)
        return;
    const size_t n = red.size();
    // Number of neighbouring entries that share one 8-bit level: 1 for 256 entries, 256 for 65536,
    // where entry 1000 gets level 3. The lower bound of 1 keeps the division below valid for
    // tables of fewer than 256 entries.
    const size_t k = std::max<size_t>(1, n / 256);
    // The integer division makes the steps and the offset is taken off afterwards, with no
    // clamping. With 256 entries and an offset of 10, entry 0 becomes -10 and entry 255 becomes
    // 245.
    for (std::vector<double>* a : selectedRgb())
        for (size_t i = 0; i < n; ++i)
            (*a)[i] = double(i / k) - offset;
    syncAllFromRgb();
}

void Palette::rampHsva(double offset)
{
    if (depth <= 0)
        return;
    const size_t n = red.size();
    const size_t k = std::max<size_t>(1, n / 256);
    for (std::vector<double>* a : selectedHsv())
        for (size_t i = 0; i < n; ++i)
            (*a)[i] = double(i / k) - offset;
    syncAllFromHsv();
}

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
        // Adding 0.5 before the floor rounds to the nearest whole value. For a red of 200, level
        // 128 gives floor(100.5) = 100 and level 255 gives floor(199.72) = 199, because the
        // divisor is 256.
        for (size_t i = 0; i < n; ++i)
            a[i] = std::floor(c[j] / 256.0 * double(i / k) + 0.5);
    }
    // Alpha takes the plain ramp of levels; the colour's own alpha isn't used.
    if (editAlpha)
        for (size_t i = 0; i < n; ++i)
            alpha[i] = double(i / k);
    syncAllFromRgb();
}

// Computes one curve value per entry and writes it to each selected array, held within 0 to 255.
// With 256 entries, scale 1, power 2 and offset 0, entry 128 gets floor((128 / 255)^2 * 255) = 64.
void Palette::applyPowerCurve(const std::vector<std::vector<double>*>& arrays, bool rgbGroup,
                              double scale, double power, double offset)
{
    qDebug("max %d scale %f power %f offset %f\n", 255, scale, power, offset);
    const size_t n = red.size();
    const double m = double(n - 1);
    for (size_t i = 0; i < n; ++i) {
        const double x = double(i) - offset;
        double v = 0.0;
        // Entries before the offset stay at 0. A negative base with a fractional power would give
        // no number at all.
        if (x >= 0.0)
            v = std::floor(std::pow(x / m, power) * 255.0 * scale);
        if (v > 255.0)
            v = 255.0;
        // Written as a negated test because every comparison with NaN is false. A table of one
        // entry gets here with 0 / 0 when offset is 0 and power is not.
        if (!(v >= 0.0)) // below 0, or not a number
            v = 0.0;
        for (std::vector<double>* a : arrays)
            (*a)[i] = v;
        if (rgbGroup)
            syncHsvFromRgb(int(i));
        else
            syncRgbFromHsv(int(i));
    }
}

void Palette::applyPowerCurveRgb(double scale, double power, double offset)
{
    applyPowerCurve(selectedRgb(), true, scale, power, offset);
}

void Palette::applyPowerCurveHsv(double scale, double power, double offset)
{
    applyPowerCurve(selectedHsv(), false, scale, power, offset);
}

// ---------------------------------------------------------------- shifts

void Palette::shiftValues(bool rgbGroup, double delta)
{
    // Values aren't clamped, so an opposite shift brings them back: 250 raised by 10 is 260, and
    // lowering by 10 gives 250 again.
    for (std::vector<double>* a : rgbGroup ? selectedRgb() : selectedHsv())
        for (double& v : *a)
            v += delta;
    if (rgbGroup)
        syncAllFromRgb();
    else
        syncAllFromHsv();
    // The history moves with the table, whatever is selected.
    static const Component rgb[] = {Red, Green, Blue, Alpha};
    static const Component hsv[] = {Hue, Saturation, Value, Alpha};
    // Both lists must keep the same length, or the conditional would yield a pointer that a
    // range-for can't walk. Alpha's history is shared, so a shift in either group moves it.
    for (Component c : rgbGroup ? rgb : hsv) {
        for (double& v : leftOverflow[c])
            v += delta;
        for (double& v : rightOverflow[c])
            v += delta;
    }
}

void Palette::shiftUpRgb(unsigned amount) { shiftValues(true, double(amount)); }
// The amount is converted to double before the minus sign; negating the unsigned value itself
// would wrap to a huge positive number.
void Palette::shiftDownRgb(unsigned amount) { shiftValues(true, -double(amount)); }
void Palette::shiftUpHsv(unsigned amount) { shiftValues(false, double(amount)); }
void Palette::shiftDownHsv(unsigned amount) { shiftValues(false, -double(amount)); }

// Moves values towards entry 0, saving those that drop off in leftOverflow and refilling the far
// end from rightOverflow. shiftRight uses the two the other way round, so the moves undo each
// other: from empty histories, 1 2 3 4 5 shifted left by 3 is 4 5 5 5 5, and shifted right by 3 is
// 1 2 3 4 5 again.
void Palette::shiftLeft(bool rgbGroup, int count)
{
    const size_t n = red.size();
    if (count <= 0 || n == 0)
        return;
    // Capped at the table size, since a larger count would run the iterators below past the end.
    const size_t c = std::min(size_t(count), n);
    for (Component comp : rgbGroup ? selectedRgbComponents() : selectedHsvComponents()) {
        std::vector<double>& x = component(comp);
        std::vector<double>& pushed = leftOverflow[comp];
        std::vector<double>& back = rightOverflow[comp];
        // Read before the move. It repeats the edge value when there is no history to take back.
        double fill = x[n - 1];
        // Appended in index order, which leaves entry c - 1 on top. shiftRight needs that one
        // first, as it refills from c - 1 down to 0.
        pushed.insert(pushed.end(), x.begin(), x.begin() + std::ptrdiff_t(c));
        std::copy(x.begin() + std::ptrdiff_t(c), x.end(), x.begin());
        for (size_t j = n - c; j < n; ++j) {
            // The last saved value is remembered before it is popped, and fills whatever places
            // remain. A history of 7, 9 refills three places as 9, 7, 7.
            if (back.size() == 1)
                fill = back.back();
            if (!back.empty()) {
                x[j] = back.back();
                back.pop_back();
            } else {
                x[j] = fill;
            }
        }
    }
    if (rgbGroup)
        syncAllFromRgb();
    else
        syncAllFromHsv();
}

void Palette::shiftRight(bool rgbGroup, int count)
{
    const size_t n = red.size();
    if (count <= 0 || n == 0)
        return;
    const size_t c = std::min(size_t(count), n);
    for (Component comp : rgbGroup ? selectedRgbComponents() : selectedHsvComponents()) {
        std::vector<double>& x = component(comp);
        std::vector<double>& pushed = rightOverflow[comp];
        std::vector<double>& back = leftOverflow[comp];
        double fill = x[0];
        // Pushes from the last entry downwards, so entry n - c ends on top, ready for shiftLeft to
        // put back first. Decrementing inside the test keeps the unsigned index from wrapping when
        // c equals n.
        for (size_t j = n; j-- > n - c;)
            pushed.push_back(x[j]);
        // The ranges overlap with the destination further on, so the copy has to run from the end;
        // a forward copy would overwrite values not yet moved.
        std::copy_backward(x.begin(), x.end() - std::ptrdiff_t(c), x.end());
        // Runs downwards because the top of the history belongs next to the values that were kept.
        for (size_t j = c; j-- > 0;) {
            if (back.size() == 1)
                fill = back.back();
            if (!back.empty()) {
                x[j] = back.back();
                back.pop_back();
            } else {
                x[j] = fill;
            }
        }
    }
    if (rgbGroup)
        syncAllFromRgb();
    else
        syncAllFromHsv();
}

void Palette::shiftLeftRgb(int count) { shiftLeft(true, count); }
void Palette::shiftRightRgb(int count) { shiftRight(true, count); }
void Palette::shiftLeftHsv(int count) { shiftLeft(false, count); }
void Palette::shiftRightHsv(int count) { shiftRight(false, count); }

// ---------------------------------------------------------------- equalisation

void Palette::equalize(int kind, const ChannelStatistics& statistics)
{
    // First bin that counts: just past the mode, the very first, or twice the mode. The mode is
    // widened before the arithmetic, so the sum and the doubling aren't done in a narrower type.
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
    // Also covers a start at or beyond the last usable bin, and keeps the division below from
    // dividing by zero.
    if (total == 0) {
        qWarning("Palette %s: no samples from bin %lld on; the table is left as it was",
                 qPrintable(m_name), start);
        return;
    }
    const std::vector<std::vector<double>*> arrays = selectedRgb();
    const qint64 zeros = std::min(start, n);
    for (qint64 i = 0; i < zeros; ++i) {
        for (std::vector<double>* a : arrays)
            (*a)[size_t(i)] = 0.0;
        syncHsvFromRgb(int(i));
    }
    quint64 running = 0;
    // Each entry gets the share of samples counted up to and including its bin. Counts of 1, 3 and
    // 4 from the start give 31, 127 and 255.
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
    // Copies the current tables, so it has to run before the edit it is meant to undo. The four
    // stacks grow together, which lets undo test only the first. A new edit makes the undone
    // states unreachable, hence the clearing of redoStack.
    undoStack[0].push_back(red);
    undoStack[1].push_back(green);
    undoStack[2].push_back(blue);
    undoStack[3].push_back(alpha);
    for (auto& s : redoStack)
        s.clear();
}

void Palette::undo()
{
    if (undoStack[0].empty())
        return;
    std::vector<double>* arrays[4] = {&red, &green, &blue, &alpha};
    for (int j = 0; j < 4; ++j) {
        if (undoStack[j].empty())
            continue;
        // The current table is moved to the other stack before the saved one takes its place; in
        // the reverse order it would be lost.
        redoStack[j].push_back(std::move(*arrays[j]));
        *arrays[j] = std::move(undoStack[j].back());
        undoStack[j].pop_back();
    }
    // Only red, green, blue and alpha are kept in the history, so the HSV view has to be rebuilt
    // from them.
    syncAllFromRgb();
    uploadPalette();
}

// The mirror of undo. It pushes onto undoStack directly, since pushUndo would clear the redo
// states still waiting.
void Palette::redo()
{
    if (redoStack[0].empty())
        return;
    std::vector<double>* arrays[4] = {&red, &green, &blue, &alpha};
    for (int j = 0; j < 4; ++j) {
        if (redoStack[j].empty())
            continue;
        undoStack[j].push_back(std::move(*arrays[j]));
        *arrays[j] = std::move(redoStack[j].back());
        redoStack[j].pop_back();
    }
    syncAllFromRgb();
    uploadPalette();
}

// Alpha has to match too, so a grey ramp with a constant alpha of 255 doesn't qualify. The
// comparison is exact, and an empty table counts as gray.
bool Palette::isGray() const
{
    const size_t n = red.size();
    for (size_t i = 0; i < n; ++i)
        if (red[i] != green[i] || red[i] != blue[i] || red[i] != alpha[i])
            return false;
    return true;
}
