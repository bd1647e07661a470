// What a path of the source may leave behind, counted from outside the code under test:
// open handles, threads, blocks of the small block allocator and process heap in use
// (where global memory lives).
#pragma once

#include <windows.h>

#include <cstddef>

struct Leftovers {
    DWORD handles = 0;
    int threads = 0;
    int blocks = 0;
    SIZE_T heap_bytes = 0;
};

// Now. Wine's GetProcessHandleCount reports 0, so the handle table is probed.
// The open handles of the process, counted by probing handle values (Wine 8 answers 0 to
// GetProcessHandleCount).
DWORD open_handles();

Leftovers leftovers();

// Expects the counts of `before` again; heap use may have moved by less than heap_slack.
void expect_nothing_left(const Leftovers& before, SIZE_T heap_slack);
