#pragma once
// The files a folder gives a set, and the members missing from its numbers.
// Every road that lists a folder for a stack (a dropped folder, the dialog's
// wildcard pattern, the Bio-Rad channel files beside a chosen one, the TIFF
// sequence) lists it here, and puts a member missing from the numbers in its
// place here, so that no other file takes a missing or unreadable member's
// place: the load names it instead.
//
// Numbered names: each maximal run of the digits 0-9 in a name is a number,
// counted from 0, left to right. Names that are the same but for their
// numbers are one family. A run that counts the members of a family (the
// runs the caller names, or else every run whose number differs within the
// family) steps by the greatest common divisor of the differences of its
// numbers (by 1 when it holds two numbers only); a number at that step
// missing between the family's first and last is missing from the set. The members expected are every combination
// of the counted runs' numbers; those not listed are the missing members,
// named as the member before them with the numbers replaced, written with
// as many digits. A run whose numbers would take more than twice the
// numbers it holds does not step (numbers that name wavelengths or times
// of day); a family that would take more than twice its members is no grid
// of numbers and misses nothing.

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace numberedset {

// Every entry of `folder` whose name `matches` (the name without folder),
// whatever it is: a file, a folder, a link that leads nowhere, a FIFO, a
// file that cannot be read. "." and ".." are never listed. Sorted by
// sortNames. Empty when the folder cannot be listed.
QStringList listFolder(const QString& folder, const std::function<bool(const QString&)>& matches);

// Sorts names without regard to case (ties in their case-sensitive order).
void sortNames(QStringList& names);

// The names (without folder) missing from the numbered families of
// `names`, in name order. `countedRuns`: the digit runs that count members
// (indices as above); empty, every run whose number differs in a family.
QStringList missingMembers(const QStringList& names, const std::vector<int>& countedRuns = {});

// `names` with the missing members added in their place (sortNames order).
QStringList withMissingMembers(const QStringList& names, const std::vector<int>& countedRuns = {});

// The index of the digit run that starts at or holds `position` of `name`;
// -1 when no run does.
int runAt(const QString& name, int position);

} // namespace numberedset
