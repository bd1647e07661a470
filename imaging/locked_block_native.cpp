#include "imaging/locked_block.h"

#include <cstdlib>

void* allocate_locked_block(size_t bytes) {
    // calloc(0) may return null; a block of no bytes is still a success.
    return std::calloc(bytes == 0 ? 1 : bytes, 1);
}

void release_locked_block(void* block) { std::free(block); }
