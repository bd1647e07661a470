// A zero-filled block of memory, locked for direct access while the image path uses it.
// On Windows it is movable global memory (GlobalAlloc / GlobalLock); natively plain heap.
#pragma once

#include <cstddef>

// Returns the block's address, or null when the memory cannot be had.
void* allocate_locked_block(size_t bytes);

// Unlocks and frees a block from allocate_locked_block; a null block is ignored.
void release_locked_block(void* block);
