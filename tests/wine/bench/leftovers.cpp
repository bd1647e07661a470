#include "tests/wine/bench/leftovers.h"

#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <cstdint>

#include "acquire/messages.h"

namespace {

int thread_count() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return -1;
    THREADENTRY32 entry = {};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Thread32First(snapshot, &entry); more; more = Thread32Next(snapshot, &entry))
        if (entry.th32OwnerProcessID == GetCurrentProcessId()) ++count;
    CloseHandle(snapshot);
    return count;
}


SIZE_T heap_bytes_in_use() {
    HANDLE heap = GetProcessHeap();
    SIZE_T total = 0;
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry = {};
    while (HeapWalk(heap, &entry))
        if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    HeapUnlock(heap);
    return total;
}

}  // namespace

// Handles are multiples of 4, the lowest free one taken first, and a test process holds
// far fewer than 2048.
DWORD open_handles() {
    DWORD count = 0;
    DWORD flags = 0;
    for (uintptr_t value = 4; value < 0x2000; value += 4)
        if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    return count;
}

Leftovers leftovers() {
    Leftovers now;
    now.handles = open_handles();
    now.threads = thread_count();
    now.blocks = blocks_held();
    now.heap_bytes = heap_bytes_in_use();
    return now;
}

void expect_nothing_left(const Leftovers& before, SIZE_T heap_slack) {
    // What the system does on its own after a path (a message box's sound, for one) may
    // hold a handle or a thread for a moment: the counts are taken again for up to a
    // few seconds before they count as left behind.
    Leftovers after = leftovers();
    for (int wait = 0; wait < 60; ++wait) {
        if (after.handles == before.handles && after.threads == before.threads && after.blocks == before.blocks &&
            after.heap_bytes < before.heap_bytes + heap_slack)
            break;
        Sleep(50);
        after = leftovers();
    }
    EXPECT_EQ(after.handles, before.handles) << "handles";
    EXPECT_EQ(after.threads, before.threads) << "threads";
    EXPECT_EQ(after.blocks, before.blocks) << "blocks of the block allocator";
    EXPECT_LT(after.heap_bytes, before.heap_bytes + heap_slack) << "heap in use before: " << before.heap_bytes;
}
