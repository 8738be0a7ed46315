#pragma once
// How the C library's heap hands out and takes back the program's large
// blocks (a stack's slices, the driver's texture storage, a frame's pixels).

// Makes every block of 128 KiB or more a mapping of its own, which goes
// back to the system when freed, whatever block was freed before. Without
// it the C library raises that threshold after the first large free (up to
// 32 MB), and later large blocks come from a thread's arena, which keeps
// the address space after they are freed: slice sets given back would
// still leave the view no room to draw under an address-space limit. Call
// it first thing, before any thread or GL context exists.
void heapGivesBackLargeBlocks();
