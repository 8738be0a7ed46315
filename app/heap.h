#pragma once
// How the C library's heap hands out and takes back the program's large
// blocks (a stack's slices, the driver's texture storage, a frame's pixels).

// Under an address-space limit, makes every block of 128 KiB or more a
// mapping of its own, which goes back to the system when freed, whatever
// block was freed before. The library's own rule raises that threshold
// after the first large free (up to 32 MB), and later large blocks come
// from a thread's arena, which keeps their address space after they are
// freed: slice sets given back would still leave the view no room to draw.
// Without a limit the library's rule stays: it reuses freed blocks without
// faulting their pages in again, and turning the view for a movie takes
// about a quarter of the time it takes with a mapping per block.
// Called first thing in main and when a road that turns the view starts
// (the limit may be set while the program runs); once set, it stays.
void heapGivesBackLargeBlocks();
