#pragma once
// A time point of a loaded stack as it is shown, in an ImageFile of its own,
// for the workers that must not change or refill the stack's own samples
// (export, statistics).

#include <memory>

class ImageFile;
class QString;
class VoxelArray;

// Time point t's samples: a copy of the buffer in memory or, for a stack
// that dropped its samples after upload, read again from its files, then
// brought to what is shown (VoxelArray::replayOperations). Null when t is
// not a time point of the stack or the samples cannot be had; when an
// operation done since the load could not be applied again, *why says so;
// when the files could not be read, *unread gets the reader's reason when
// it gave one.
// With a box (xmin, xmax, ymin, ymax, zmin, zmax, inclusive) only that part
// is copied; null when the box does not fit. The stack itself is only read. Throws
// std::bad_alloc when there is no memory for the copy, so that the caller
// can say so rather than blame the files.
std::unique_ptr<ImageFile> copyTimePoint(const VoxelArray& array, int t, const int* box = nullptr,
                                         QString* why = nullptr, QString* unread = nullptr);
