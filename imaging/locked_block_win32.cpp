/*
 * Hands out global memory by its locked address alone; release recovers the handle from that
 * address.
 */
#include "imaging/locked_block.h"

#include <windows.h>

void* allocate_locked_block(size_t bytes) {
    const HGLOBAL handle = GlobalAlloc(GMEM_MOVEABLE | GMEM_ZEROINIT, bytes == 0 ? 1 : bytes);
    if (!handle) return nullptr;
    void* const block = GlobalLock(handle);
    // The caller gets only null and could not free the handle later.
    if (!block) GlobalFree(handle);
    return block;
}

void release_locked_block(void* block) {
    if (!block) return;
    // A locked movable block knows its handle.
    const HGLOBAL handle = GlobalHandle(block);
    if (!handle) return;
    GlobalUnlock(handle);
    GlobalFree(handle);
}
