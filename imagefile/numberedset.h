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
// Families: names that are the same but for the values of their numbers.
// Runs whose numbers change together within a family (each value of one
// goes with one value of the other: T1_15min, T2_30min) count as one run.
// The runs that count the members are the runs the caller names (each
// alone; the numbers of other runs do not matter), or else the one run that
// holds the most numbers (on a tie the last), and names that differ in
// another run are another family (a second wavelength, a second position). A set is the family of the most names
// (on a tie the family whose first name comes first); the other names are
// left out. Names of which no two make a family are one set, all members.
//
// Missing members: a counted run steps by the greatest common divisor of
// the differences of its numbers (by 1 when it holds two numbers only); a
// number at that step missing between the first and the last is missing
// from the set, named as the member before it with the number replaced,
// written with as many digits. A family of two names misses nothing, nor
// does a run that changes together with another. A run whose numbers would
// take more than twice the numbers it holds does not step (numbers that
// name wavelengths or times of day); a family that would take more than
// twice its members is no grid of numbers and misses nothing.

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
    QStringList leftOut; // listed names that are not members: other families, files of no family
};

// The set of the entries of `folder` whose names `matches` (see listFolder).
// `countedRuns`: the digit runs that count members (indices as above);
// empty: the run of the most numbers.
Set listSet(const QString& folder, const std::function<bool(const QString&)>& matches,
            const std::vector<int>& countedRuns = {});

// The set `names` make (names as given: with or without folder).
Set setOf(const QStringList& names, const std::vector<int>& countedRuns = {});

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
