#pragma once
// The one listing of numbered sets: the files a folder (or a list of names)
// gives a stack, in the order of their numbers, with the members missing
// from their numbers in their place. Every road that opens a set of files
// (a drop, a dropped folder, the dialog's wildcard pattern, the Bio-Rad
// channel files beside a chosen one, the TIFF sequence, a movie's batch
// series, Kalvern's folder) takes its set here, so that no other file takes
// a missing or unreadable member's place: the load names it instead.
//
// Numbered names: each maximal run of the digits 0-9 in a name is a number,
// counted from 0, left to right. Names are ordered by their text with each
// number compared by its value (t2 before t10; zero-padded names keep the
// order of their text); names of equal numbers by their text.
//
// Families: names whose text between the numbers is the same, compared as
// the order compares it (without regard to case). A number never tells one
// family from another: c1_t01 and c2_t07 are of one family. A set is the
// family of the name the caller starts from, or else the family of the most
// names (on a tie the family whose first name comes first); the other names
// are left out. Names of which no two make a
// family are one set, all members. Of names whose numbers are all the same
// (t1 beside t01, a re-export of another width) the first in order is the
// member and the others are left out: one file per number.
//
// The numbers that count the members: the runs the caller names (each
// alone), or else the one number that varies among the members; runs
// whose numbers change together (each value of one goes with one value of
// the other: T1_15min, T2_30min) count as one number. Where more than one
// number varies (c1_t01 ... c2_t10; a clock time's minutes and seconds),
// every member is taken in the order of its name and none is missing; the
// set says which numbers vary (Set::varying), and so it does where the
// caller names runs and another run varies beside them.
//
// Missing members: a counted number misses a member only where its steps
// leave no doubt. Its step is the smallest difference between neighbouring
// numbers held; every other difference must be a whole multiple of it, the
// step must hold between at least half of the neighbours and between at
// least as many neighbours as there are members missing, and no two
// neighbouring differences may both be larger than the step (an interval
// that holds twice in a row is the series' interval, not a gap). Then each
// number at that step between the first and the last that no member holds
// is missing from the set, named as the member before it with the number
// replaced, written with as many digits. A family of two names misses
// nothing. Of runs that change together, a gap is one where any of them
// that steps shows it and none that steps says otherwise; a run of them
// that does not step is written as "?" in the missing member's name.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace numberedset {

// What a folder (or a list of names) gives a set: the family a load takes,
// in the order of its numbers, each member missing from its numbers in its
// place; and the names beside it that it leaves out.
struct Set
{
    QStringList members; // names without folder
    QStringList leftOut; // listed names that are not members: other families, files of no family, duplicates
    // Of leftOut: the names whose numbers a member holds already, written
    // otherwise (t1 beside t01).
    QStringList duplicates;
    // A number that varies among the members: named by the letters that
    // mark it in the names (empty when none do), its least and its largest
    // value as the names write them.
    struct Number
    {
        QString label;
        QString first;
        QString last;
    };
    // The numbers that vary apart from one another, left to right (runs
    // that change together as one, by the first of them): filled when more
    // than one varies, or when the caller names runs and another varies
    // beside them; empty otherwise.
    std::vector<Number> varying;
};

// What a set's load says beside the names it leaves out: that the names vary
// in more than one number, "the names vary in two numbers (c 1–2, t 01–10):
// 20 files loaded as time points in the order of their names" (`loadedAs`:
// "time points", "slices", ...). Empty when Set::varying is.
QString varyingNote(const Set& set, const QString& loadedAs);

// The set of the entries of `folder` whose names `matches` (see listFolder).
// `countedRuns`: the digit runs that count members (indices as above);
// empty: the one number that varies. `chosen`: a name the set starts from
// (the file a road was given), whose family is the set when it is listed;
// empty: the family of the most names.
Set listSet(const QString& folder, const std::function<bool(const QString&)>& matches,
            const std::vector<int>& countedRuns = {}, const QString& chosen = QString());

// The set `names` make (names as given: with or without folder).
Set setOf(const QStringList& names, const std::vector<int>& countedRuns = {});
// The same for names already in sortNames order (as listFolder gives
// them), which are not sorted again.
Set setOfSorted(const QStringList& sortedNames, const std::vector<int>& countedRuns = {},
                const QString& chosen = QString());

// Every entry of `folder` whose name `matches` (the name without folder),
// whatever it is: a file, a folder, a link that leads nowhere, a FIFO, a
// file that cannot be read (nothing is opened or looked up). "." and ".."
// are never listed. In number order (sortNames). Empty when the folder
// cannot be listed.
QStringList listFolder(const QString& folder, const std::function<bool(const QString&)>& matches);

// Sorts names by their text without regard to case, each number by its
// value (ties in their text's order, then their case-sensitive order).
void sortNames(QStringList& names);

// The index of the digit run that starts at or holds `position` of `name`;
// -1 when no run does.
int runAt(const QString& name, int position);

} // namespace numberedset
