// Work split into bands that may run at the same time, on the calling thread and a few
// others, all ended before the call returns. Natively every call starts its own threads.
// Under Windows, where starting a thread costs more than a block's share of the work
// saves, the other threads come from a pool that a BandThreads keeps for a whole image;
// without one the bands run on the calling thread.
#pragma once

#include <atomic>
#include <cstddef>

using BandRoutine = void (*)(void* context, size_t band);

// Threads worth using at most: the processor's, up to 4; 1 on a single processor.
unsigned parallel_thread_limit();

// Runs routine(context, b) once for every band b < bands, on the calling thread and up to
// threads - 1 others. Returns when every band has finished; by then no other thread runs
// code of ours for the call. Bands that no other thread takes, for instance because none
// could be had, run on the calling thread.
void run_bands(BandRoutine routine, void* context, size_t bands, unsigned threads);

// While one exists, run_bands under Windows may share its bands with up to three threads of
// a pool of its own, started as they are first needed; they have ended, or are ending and
// run none of our code, when it is destroyed. A second one made while the first exists adds
// nothing. Natively it does nothing.
class BandThreads {
public:
    BandThreads();
    ~BandThreads();
    BandThreads(const BandThreads&) = delete;
    BandThreads& operator=(const BandThreads&) = delete;
};

// Every thread of a call takes the next band not yet taken until none is left, so a thread
// that starts late finds less to do, or nothing.
struct BandQueue {
    BandRoutine routine;
    void* context;
    size_t bands;
    std::atomic<size_t> next{0};

    void drain() {
        for (size_t band; (band = next.fetch_add(1, std::memory_order_relaxed)) < bands;) routine(context, band);
    }
};
