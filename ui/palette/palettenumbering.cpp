/*
 * Palette numbers are positions in a list, so firstStackUsing is asked before a removal and
 * closeGap runs once after it.
 */
#include "ui/palette/palettenumbering.h"

#include "render/volume/voxelarray.h"

int PaletteNumbering::firstStackUsing(const std::vector<VoxelArray*>& stacks, int p)
{
    for (size_t s = 0; s < stacks.size(); ++s) {
        // An empty slot is skipped but still counts in the returned position.
        if (!stacks[s])
            continue;
        for (const Channel& c : stacks[s]->channels)
            if (c.palette == p || (c.state == Toggle && c.alternatePalette == p))
                return int(s) + 1;
    }
    return 0;
}

void PaletteNumbering::closeGap(const std::vector<VoxelArray*>& stacks, int p)
{
    for (VoxelArray* a : stacks) {
        if (!a)
            continue;
        for (Channel& c : a->channels) {
            // The channel's own number is lowered first, since the alternate may copy it: with p =
            // 2, palette 4 becomes 3 and alternate 2 becomes 3.
            if (c.palette > p)
                --c.palette;
            if (c.alternatePalette == p)
                c.alternatePalette = c.palette;
            else if (c.alternatePalette > p)
                --c.alternatePalette;
        }
    }
}
