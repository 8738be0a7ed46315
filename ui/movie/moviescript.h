#pragma once
// Editing of the scripted movie: the ordered time frames of the time-frame
// movie dialog, what its table shows of them, the add and remove rules, how
// the editors' values reach an action, and the time-point and palette
// figures the dialog's pages show. No widgets: the dialog forwards to this
// and shows the results.
//
// All of this runs in the GUI thread.

#include "ui/movie/timeframe.h"

#include <QString>
#include <QStringList>
#include <vector>

class VoxelArray;

class MovieScript
{
public:
    // Rocking axis choices, in the order of the dialog's list.
    enum RockAxis { RockX = 0, RockY, RockZ, RockXY, RockXZ, RockYZ };

    explicit MovieScript(std::vector<TimeFrame*>& frames = timeFrames);

    std::vector<TimeFrame*>& frames() { return m_frames; }
    int count() const { return int(m_frames.size()); }
    TimeFrame* at(int column) const;

    // The stack the figures are computed for (null: none) and its number of
    // time points (the batch series' length in batch mode).
    void setStack(const VoxelArray* stack, int timePoints);
    int timePoints() const { return m_timePoints; }
    // Frames of time frame k for the stack set; 0 for a column that is not there.
    int framesOf(int k) const;

    // Fills an empty list with count time frames of 1 second.
    bool fill(int count);
    // Deletes every time frame and empties the list.
    void clear();

    // Inserts a time frame of 1 second after column current (first when
    // current is -1) and returns its column; it starts with a Timepoints
    // action while the stack has several time points. -1 and errorString()
    // when it cannot be allocated.
    int addTimeFrame(int current);
    // The last time frame stays; false when nothing was removed.
    bool removeTimeFrame(int column);

    // False when there is no such column, and with errorString() set when an
    // action there refuses it ("Add Action Error").
    bool addAction(int column, const MovieAction& action);
    // row is the table row (1 for the first action). Timepoints actions stay.
    bool removeAction(int column, int row);
    // The action of a type in a column, null when there is none.
    MovieAction* actionOfType(int column, int type) const;
    // The action shown in a table cell, null for the Seconds row or an empty cell.
    MovieAction* actionAt(int column, int row) const;

    // Adds a default Timepoints action to every time frame without one when
    // n >= 2, removes them all when n < 2. Returns the columns changed.
    std::vector<int> followTimePoints(int n);

    // Rows the table needs: the Seconds row and one per action of the
    // longest time frame, at least minimum.
    int rowsNeeded(int minimum = 3) const;
    // The texts of rows 1 .. rows-1 of a column: action names, then empty.
    QStringList columnTexts(int column, int rows) const;

    QString errorString() const { return m_error; }

    // Editor values to action fields. Every axis not chosen becomes 0, so a
    // changed choice leaves no earlier axis behind.
    static void setPassAxis(MovieAction& action, int axis, int passType);
    static void setRocking(MovieAction& action, int axisChoice, double angle, int rotations);
    // Action fields back to the editor: -1 when no choice matches.
    static int passAxisOf(const MovieAction& action);
    static int rockAxisOf(const MovieAction& action);
    static int rockAngleOf(const MovieAction& action);

    // --- Time points -------------------------------------------------------
    // The time point on which time frame k - 1 ends (0 for k < 1).
    int endingPrevious(int k) const;
    // Frames left toward the next time-point step at the end of time frame k.
    int oddFramesPrevious(int k) const;

    // What the handlers of the Timepoints page ask their labels to show.
    struct TimepointLabels {
        bool frames = false; // lblTimepointFrames: framesText(frameCount, passes)
        int frameCount = 0;
        int passes = 0;
        bool starting = false; // lblStarting: startingText(startingNext)
        int startingNext = -1;
        bool ending = false; // lblEnding: endingText(endingPrev)
        int endingPrev = -1;
    };
    // The Timepoints action the page edits in column k, null when none.
    MovieAction* timepointsAction(int k) const;
    // The three boxes' handlers on time frame k. Each changes the action and
    // keeps its end within reach; the page then shows the action's end.
    TimepointLabels changeFramesPerTimePoint(int k, int value);
    TimepointLabels changeStartingTimepoint(int k, int value);
    TimepointLabels changeEndingTimepoint(int k, int value);
    // The labels when the Timepoints action of column k is loaded.
    TimepointLabels timepointLabels(int k) const;

    static QString framesText(int frames, int passes);
    static QString startingText(int timePoint); // -1: none
    static QString endingText(int timePoint);   // -1: none

    // --- Palettes ------------------------------------------------------------
    // The palette of each channel when time frame i begins, starting from the
    // current stack's channel palettes. A channel beyond an earlier Palette
    // action's lists keeps the palette it had.
    std::vector<int> paletteStateAt(int i, const std::vector<int>& channelPalettes) const;
    // The entry of the palette names for an index; empty when there is none.
    static QString paletteText(int index, const QStringList& names);

    // What the After list of a palette row holds once its action is chosen.
    enum AfterList {
        AfterBefore,   // one entry, the row's Before text
        AfterPalettes, // the application's palette names
        AfterOff,      // one entry, "Off"
        AfterKept      // unchanged
    };
    static AfterList afterListFor(int paletteAction, bool afterShowsOff);

    // Stores a row's choices in the Palette action of a column; false when
    // there is none or the row is beyond its lists. action -1 keeps the code.
    bool storePaletteRow(int column, int row, int action, int after);
    // Keeps every stored After index within a list of count palettes.
    void clampAfterPalettes(int count);

    // One row of the palette page as a Palette action loads it.
    struct PaletteRow {
        QString before;
        int action = PaletteNone;
        int after = 0;
    };
    // Rows for the channels both in the action's lists and in the stack.
    std::vector<PaletteRow> paletteRows(int column, const std::vector<int>& channelPalettes,
                                        const QStringList& names) const;

private:
    int wrap(int t) const;

    std::vector<TimeFrame*>& m_frames;
    const VoxelArray* m_stack = nullptr;
    int m_timePoints = 1;
    QString m_error;
};
