#pragma once
// Palette numbers in the stacks' channels when a palette leaves the
// application's list: whether a channel still uses it (as its palette or as
// the palette its Toggle state swaps in), and the renumbering that keeps
// every channel on the same palette afterwards.

#include <vector>

class VoxelArray;

class PaletteNumbering
{
public:
    // The position, counted from 1, of the first stack with a channel on
    // palette p: as its palette, or as its alternate while it toggles
    // between the two. 0 when none uses it.
    static int firstStackUsing(const std::vector<VoxelArray*>& stacks, int p);
    // After palette p has gone: lowers every palette number above p by one
    // in both fields; an alternate that named p (unused, as the channel does
    // not toggle) becomes the channel's own palette.
    static void closeGap(const std::vector<VoxelArray*>& stacks, int p);
};
