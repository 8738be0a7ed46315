/*
 * Edits the list of time frames behind the movie dialog and works out the figures its pages show.
 * Edits go straight into the caller's list by reference, and the actions are looked up there again
 * on each call, so no second copy can go stale. The time-point figures are derived recursively
 * from the earlier time frames, and the palette figures by walking forward over them. Call
 * setStack() before asking for figures, since frame counts and wrapping depend on the stack and
 * its number of time points.
 */
#include "ui/movie/moviescript.h"

#include <QDebug>

#include <algorithm>
#include <new>

MovieScript::MovieScript(std::vector<TimeFrame*>& frames)
    : m_frames(frames)
{
}

TimeFrame* MovieScript::at(int column) const
{
    if (column < 0 || column >= count())
        return nullptr;
    return m_frames[size_t(column)];
}

// A negative number of time points is stored as 0, which the divisions and wrap() treat as "no
// time points".
void MovieScript::setStack(const VoxelArray* stack, int timePoints)
{
    m_stack = stack;
    m_timePoints = std::max(timePoints, 0);
}

int MovieScript::framesOf(int k) const
{
    const TimeFrame* t = at(k);
    return t ? t->frames(m_stack) : 0;
}

// A list that already has n or more time frames is left as it is. After a failure the time frames
// added so far stay in the list.
bool MovieScript::fill(int n)
{
    m_error.clear();
    try {
        while (count() < n) {
            // Reserving first means push_back cannot throw once the time frame is allocated, so
            // the new object is not leaked.
            m_frames.reserve(m_frames.size() + 1);
            m_frames.push_back(new TimeFrame(1));
        }
    } catch (const std::bad_alloc&) {
        m_error = QStringLiteral("Could not allocate memory for TimeFrame");
        qWarning("%s", qPrintable(m_error));
        return false;
    }
    return true;
}

void MovieScript::clear()
{
    for (TimeFrame* t : m_frames)
        delete t;
    m_frames.clear();
}

int MovieScript::addTimeFrame(int current)
{
    m_error.clear();
    // A column past the end appends: with 3 time frames, current 7 gives column 3.
    const int column = std::clamp(current + 1, 0, count());
    // Declared outside the try block so that the handler can delete it when adding the action
    // throws. The room reserved below keeps the later insert from reallocating.
    TimeFrame* t = nullptr;
    try {
        m_frames.reserve(m_frames.size() + 1);
        t = new TimeFrame(1);
        if (m_timePoints > 1)
            t->addAction(MovieAction(ActionTimepoints));
    } catch (const std::bad_alloc&) {
        delete t;
        m_error = QStringLiteral("Could not allocate memory for TimeFrame");
        qWarning("%s", qPrintable(m_error));
        return -1;
    }
    m_frames.insert(m_frames.begin() + column, t);
    return column;
}

bool MovieScript::removeTimeFrame(int column)
{
    if (count() <= 1 || !at(column))
        return false;
    delete m_frames[size_t(column)];
    m_frames.erase(m_frames.begin() + column);
    return true;
}

// errorString() tells the two failures apart: it is empty for a missing column and filled when the
// time frame refuses the action.
bool MovieScript::addAction(int column, const MovieAction& action)
{
    m_error.clear();
    TimeFrame* t = at(column);
    if (!t)
        return false;
    if (!t->addAction(action)) {
        m_error = action.typeName() + QStringLiteral(" is not compatible with the other actions in this timeframe.");
        return false;
    }
    return true;
}

// Table row 0 holds the seconds, so row r is action r - 1. Timepoints actions are refused here
// because followTimePoints() adds and removes them with the stack.
bool MovieScript::removeAction(int column, int row)
{
    TimeFrame* t = at(column);
    const MovieAction* a = actionAt(column, row);
    if (!t || !a || a->type() == ActionTimepoints)
        return false;
    return t->removeAction(row - 1);
}

// The pointer leads into the time frame's own list; look it up again after actions are added or
// removed.
MovieAction* MovieScript::actionOfType(int column, int type) const
{
    TimeFrame* t = at(column);
    if (!t)
        return nullptr;
    const int i = t->indexOfType(type);
    return i < 0 ? nullptr : &t->actions[size_t(i)];
}

MovieAction* MovieScript::actionAt(int column, int row) const
{
    TimeFrame* t = at(column);
    if (!t || row < 1 || size_t(row) > t->actions.size())
        return nullptr;
    return &t->actions[size_t(row - 1)];
}

// A time frame that refuses the new action is not reported as changed.
std::vector<int> MovieScript::followTimePoints(int n)
{
    std::vector<int> changed;
    for (int c = 0; c < count(); ++c) {
        TimeFrame* t = m_frames[size_t(c)];
        const bool has = t->indexOfType(ActionTimepoints) >= 0;
        if (n < 2 && has) {
            // Timepoints actions are always first.
            t->removeAction(t->indexOfType(ActionTimepoints));
            changed.push_back(c);
        } else if (n >= 2 && !has && t->addAction(MovieAction(ActionTimepoints))) {
            changed.push_back(c);
        }
    }
    return changed;
}

int MovieScript::rowsNeeded(int minimum) const
{
    int rows = minimum;
    // The extra row is the Seconds row: 4 actions need 5 rows.
    for (const TimeFrame* t : m_frames)
        rows = std::max(rows, int(t->actions.size()) + 1);
    return rows;
}

QStringList MovieScript::columnTexts(int column, int rows) const
{
    QStringList texts;
    const TimeFrame* t = at(column);
    for (int r = 1; r < rows; ++r)
        texts << ((t && size_t(r) <= t->actions.size()) ? t->actions[size_t(r - 1)].typeName() : QString());
    return texts;
}

void MovieScript::setPassAxis(MovieAction& a, int axis, int passType)
{
    a.x = axis == 0 ? 1.0 : 0.0;
    a.y = axis == 1 ? 1.0 : 0.0;
    a.z = axis == 2 ? 1.0 : 0.0;
    a.passtype = passType;
}

// A two-axis choice gives both axes the same angle. An angle of 0 leaves no axis above zero, so
// rockAxisOf() then finds no choice.
void MovieScript::setRocking(MovieAction& a, int choice, double angle, int rotations)
{
    const bool x = choice == RockX || choice == RockXY || choice == RockXZ;
    const bool y = choice == RockY || choice == RockXY || choice == RockYZ;
    const bool z = choice == RockZ || choice == RockXZ || choice == RockYZ;
    a.x = x ? angle : 0.0;
    a.y = y ? angle : 0.0;
    a.z = z ? angle : 0.0;
    a.rotations = rotations;
}

// The first positive axis wins; setPassAxis() sets at most one.
int MovieScript::passAxisOf(const MovieAction& a)
{
    if (a.x > 0)
        return 0;
    if (a.y > 0)
        return 1;
    if (a.z > 0)
        return 2;
    return -1;
}

int MovieScript::rockAxisOf(const MovieAction& a)
{
    const bool x = a.x > 0, y = a.y > 0, z = a.z > 0;
    if (x && !y && !z)
        return RockX;
    if (!x && y && !z)
        return RockY;
    if (!x && !y && z)
        return RockZ;
    if (x && y && !z)
        return RockXY;
    if (x && !y && z)
        return RockXZ;
    if (!x && y && z)
        return RockYZ;
    // None or all three axes are set, which no list entry stands for.
    return -1;
}

int MovieScript::rockAngleOf(const MovieAction& a)
{
    // The axes in use share one angle and the others are 0, so the largest is the angle; a
    // fraction is dropped.
    return int(std::max({a.x, a.y, a.z}));
}

// --- Time points -----------------------------------------------------------

int MovieScript::wrap(int t) const
{
    // Counting past the last time point goes on from 0: with 10 time points, 12 becomes 2. The
    // test avoids a modulo by zero.
    return m_timePoints > 0 ? t % m_timePoints : 0;
}

MovieAction* MovieScript::timepointsAction(int k) const
{
    TimeFrame* t = at(k);
    if (!t || t->actions.empty() || t->actions.front().type() != ActionTimepoints)
        return nullptr;
    return &t->actions.front();
}

// A fixed end is taken as it is. Otherwise the start, or for -1 the end of the time frame before,
// is advanced by whole steps; the recursion stops at 0 before the first column.
int MovieScript::endingPrevious(int k) const
{
    if (k < 1)
        return 0;
    k = std::min(k, count());
    const MovieAction* t = timepointsAction(k - 1);
    // A time frame without a Timepoints action stays on the time point it began with.
    if (!t)
        return endingPrevious(k - 1);
    if (t->end != -1)
        return t->end;
    const int s = t->start != -1 ? t->start : endingPrevious(k - 1);
    if (t->fptp <= 0)
        return s;
    // Frames left over from the time frame before count toward the first step. With start 2, 5
    // frames per time point, 15 frames and 3 carried, 18 / 5 gives 3 steps and the result is 5.
    return wrap((framesOf(k - 1) + oddFramesPrevious(k - 2)) / t->fptp + s);
}

// At 4 frames per time point, 15 frames leave 3 over; a second such time frame leaves (15 + 3) % 4
// = 2. A time frame that is stopped or has no Timepoints action carries nothing on.
int MovieScript::oddFramesPrevious(int k) const
{
    if (k < 0 || k >= count())
        return 0;
    const MovieAction* t = timepointsAction(k);
    if (!t || t->fptp <= 0)
        return 0;
    const int carried = k > 0 ? oddFramesPrevious(k - 1) : 0;
    return (framesOf(k) + carried) % t->fptp;
}

MovieScript::TimepointLabels MovieScript::changeFramesPerTimePoint(int k, int v)
{
    TimepointLabels l;
    MovieAction* t = timepointsAction(k);
    if (!t)
        return l;
    v = std::max(v, 0);
    // Stored before anything else, because endingPrevious() and changeEndingTimepoint() below read
    // it from the action.
    t->fptp = v;
    const int f = framesOf(k);
    l.frames = true;
    l.frameCount = f;
    l.starting = true;
    if (v == 0) {
        // The box shows the end; setting it to the start runs its handler.
        if (t->end != t->start)
            changeEndingTimepoint(k, t->start);
        l.passes = 0;
        l.startingNext = endingPrevious(k);
        return l;
    }
    // 30 frames at 5 per time point are 6 steps, which over 4 time points make 1 whole pass.
    const int steps = f / v;
    const int passes = m_timePoints > 0 ? steps / m_timePoints : 0;
    l.passes = t->end == -1 ? passes : 0;
    l.startingNext = wrap(endingPrevious(k) + steps);
    // Without a whole pass some time points are out of reach, so a fixed end too far away is
    // pulled back. With start 2, end 7 and 3 steps it becomes 5. An end below the start lies after
    // the wrap: with 10 time points, start 8 and 3 steps, end 3 becomes 1.
    if (passes == 0 && t->end != -1) {
        const int s = t->start != -1 ? t->start : endingPrevious(k);
        if (t->end > s && t->end > s + steps)
            changeEndingTimepoint(k, s + steps);
        else if (t->end < s && t->end > wrap(s + steps))
            changeEndingTimepoint(k, wrap(s + steps));
    }
    return l;
}

MovieScript::TimepointLabels MovieScript::changeStartingTimepoint(int k, int v)
{
    TimepointLabels l;
    MovieAction* t = timepointsAction(k);
    if (!t)
        return l;
    t->start = v;
    // An automatic end needs no change, as it is worked out from the start when asked for.
    if (t->end == -1)
        return l;
    if (t->fptp <= 0) {
        t->end = v;
        return l;
    }
    const int steps = framesOf(k) / t->fptp;
    // The run passes over every time point, so the end chosen stays reachable from any start.
    if (steps >= m_timePoints)
        return l;
    // With 10 time points, start 8 and 3 steps end on 1.
    t->end = wrap(steps + v);
    return l;
}

MovieScript::TimepointLabels MovieScript::changeEndingTimepoint(int k, int v)
{
    TimepointLabels l;
    MovieAction* t = timepointsAction(k);
    if (!t)
        return l;
    const int s = t->start != -1 ? t->start : endingPrevious(k);
    if (t->fptp <= 0) {
        // A stopped time frame ends either automatically or on its start.
        if (v < t->end)
            t->end = -1;
        if (v > t->end)
            t->end = s;
        return l;
    }
    const int f = framesOf(k);
    const int steps = f / t->fptp;
    const int passes = m_timePoints > 0 ? steps / m_timePoints : 0;
    l.frames = true;
    l.frameCount = f;
    // The automatic end is taken at once when the run makes at least one whole pass.
    if (v == -1 && passes > 0) {
        t->end = -1;
        l.passes = passes;
        return l;
    }
    // The last time point the run gets to; a value raised beyond it is held there.
    const int reach = wrap(s + steps);
    if (v > t->end) {
        if ((v > s && v > s + steps) || (v < s && v > reach))
            v = reach;
    } else if (v < t->end) {
        // Lowering the end below the start leaves the run: with start 2 and reach 5, a value of 1
        // turns into the automatic end.
        if (v < s && v < reach)
            v = -1;
        // After a wrap the time points between reach and start are never shown. With start 8 and
        // reach 1, lowering the end to 7 skips that gap and lands on 1.
        if (v < s && v > reach)
            v = reach;
    }
    t->end = v;
    l.passes = 0;
    return l;
}

MovieScript::TimepointLabels MovieScript::timepointLabels(int k) const
{
    TimepointLabels l;
    const MovieAction* t = timepointsAction(k);
    if (!t)
        return l;
    const int f = framesOf(k);
    l.frames = true;
    l.frameCount = f;
    l.passes = (t->fptp > 0 && t->end == -1) ? f / t->fptp : 0;
    l.ending = true;
    // The first column has nothing before it and the last nothing after it; -1 makes the label say
    // "none".
    l.endingPrev = k == 0 ? -1 : endingPrevious(k);
    l.starting = true;
    l.startingNext = k == count() - 1 ? -1 : endingPrevious(k + 1);
    return l;
}

QString MovieScript::framesText(int frames, int passes)
{
    return QString::asprintf("%d frames in this timeframe %d iterations", frames, passes);
}

QString MovieScript::startingText(int timePoint)
{
    return timePoint < 0 ? QStringLiteral("<p align=\"center\">Starting Next<br>none</p>")
                         : QString::asprintf("<p align=\"center\">Starting Next<br>%d</p>", timePoint);
}

QString MovieScript::endingText(int timePoint)
{
    return timePoint < 0 ? QStringLiteral("<p align=\"center\">Ending Previous<br>none</p>")
                         : QString::asprintf("<p align=\"center\">Ending Previous<br>%d</p>", timePoint);
}

// --- Palettes --------------------------------------------------------------

std::vector<int> MovieScript::paletteStateAt(int i, const std::vector<int>& channelPalettes) const
{
    // Forward from the stack's palettes: each Palette action sets the channels
    // it does not leave alone.
    std::vector<int> state = channelPalettes;
    // Only time frames before i count, so its own Palette action is not included; an i past the
    // end gives the state after the whole script.
    const int last = std::min(i, count());
    for (int j = 0; j < last; ++j) {
        const MovieAction* a = actionOfType(j, ActionPalette);
        if (!a)
            continue;
        // The lists may differ in length, so only channels present in all three are touched. The
        // latest action other than PaletteNone decides: a channel set to 3 in column 0 and left
        // alone in column 1 is still 3 at column 2.
        const size_t n = std::min({state.size(), a->paletteAction.size(), a->afterPalette.size()});
        for (size_t c = 0; c < n; ++c)
            if (a->paletteAction[c] != PaletteNone)
                state[c] = a->afterPalette[c];
    }
    return state;
}

QString MovieScript::paletteText(int index, const QStringList& names)
{
    return index >= 0 && index < names.size() ? names.at(index) : QString();
}

MovieScript::AfterList MovieScript::afterListFor(int action, bool afterShowsOff)
{
    switch (action) {
    case PaletteNone:
        return AfterBefore;
    case PaletteChangeTo:
        return AfterPalettes;
    case PaletteOff:
    case PaletteFadeOut:
    case PaletteFlash:
        return AfterOff;
    // These actions need a palette to go to, so a list showing "Off" is filled with the names
    // again; otherwise it is left alone.
    case PaletteFadeIn:
    case PaletteFadeTo:
    case PaletteFlashTo:
        return afterShowsOff ? AfterPalettes : AfterKept;
    default:
        return AfterKept;
    }
}

bool MovieScript::storePaletteRow(int column, int row, int action, int after)
{
    MovieAction* a = actionOfType(column, ActionPalette);
    if (!a || row < 0 || size_t(row) >= a->paletteAction.size() || size_t(row) >= a->afterPalette.size())
        return false;
    // A negative action keeps the stored code, but the After index is stored either way.
    if (action >= 0)
        a->paletteAction[size_t(row)] = action;
    a->afterPalette[size_t(row)] = after;
    return true;
}

void MovieScript::clampAfterPalettes(int n)
{
    // With no palettes at all the indices are kept for when some come back.
    if (n <= 0)
        return;
    // With 3 palettes an index of 5 becomes 2; smaller ones stay.
    for (int c = 0; c < count(); ++c)
        if (MovieAction* a = actionOfType(c, ActionPalette))
            for (int& after : a->afterPalette)
                after = std::min(after, n - 1);
}

std::vector<MovieScript::PaletteRow> MovieScript::paletteRows(int column, const std::vector<int>& channelPalettes,
                                                              const QStringList& names) const
{
    std::vector<PaletteRow> rows;
    const MovieAction* a = actionOfType(column, ActionPalette);
    if (!a)
        return rows;
    // The state before this column's own action, which is what the Before text has to show. An
    // index without a name gives an empty text.
    const std::vector<int> state = paletteStateAt(column, channelPalettes);
    const size_t n = std::min({state.size(), a->paletteAction.size(), a->afterPalette.size()});
    for (size_t c = 0; c < n; ++c)
        rows.push_back({paletteText(state[c], names), a->paletteAction[c], a->afterPalette[c]});
    return rows;
}
