#include "imaging/parallel.h"

#include <windows.h>

namespace {

constexpr unsigned most_threads = 4;

// The pool of the BandThreads that keeps one, if any, and the environment that sends work
// to it.
const BandThreads* pool_keeper = nullptr;
PTP_POOL band_pool = nullptr;
TP_CALLBACK_ENVIRON band_environment;

// The pool's threads may enter with the stack aligned to 4 bytes only; the bands keep
// vector values on the stack.
__attribute__((force_align_arg_pointer)) VOID CALLBACK take_bands(PTP_CALLBACK_INSTANCE, PVOID queue, PTP_WORK) {
    static_cast<BandQueue*>(queue)->drain();
}

}  // namespace

unsigned parallel_thread_limit() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    const unsigned processors = system.dwNumberOfProcessors;
    return processors == 0 ? 1 : processors < most_threads ? processors : most_threads;
}

BandThreads::BandThreads() {
    if (band_pool) return;
    band_pool = CreateThreadpool(nullptr);
    if (!band_pool) return;
    SetThreadpoolThreadMaximum(band_pool, most_threads - 1);
    InitializeThreadpoolEnvironment(&band_environment);
    SetThreadpoolCallbackPool(&band_environment, band_pool);
    pool_keeper = this;
}

// Closing the pool tells its idle threads to end at once; no callback of ours runs by then,
// as every run_bands waited for its own.
BandThreads::~BandThreads() {
    if (pool_keeper != this) return;
    DestroyThreadpoolEnvironment(&band_environment);
    CloseThreadpool(band_pool);
    band_pool = nullptr;
    pool_keeper = nullptr;
}

void run_bands(BandRoutine routine, void* context, size_t bands, unsigned threads) {
    BandQueue queue{routine, context, bands};
    PTP_WORK work = band_pool && threads > 1 && bands > 1 ? CreateThreadpoolWork(take_bands, &queue, &band_environment)
                                                          : nullptr;
    if (work)
        for (unsigned t = 1; t < threads && t < most_threads && t < bands; ++t) SubmitThreadpoolWork(work);
    queue.drain();
    if (!work) return;
    // Once the calling thread finds no band left, every band is done or being done by a
    // callback: the callbacks not yet started are dropped, the running ones awaited.
    WaitForThreadpoolWorkCallbacks(work, TRUE);
    CloseThreadpoolWork(work);
}
