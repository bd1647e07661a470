/*
 * Shares bands between the caller and threads started for each call, all draining one queue.
 */
#include "imaging/parallel.h"

#include <system_error>
#include <thread>

namespace {
constexpr unsigned most_threads = 4;
}

BandThreads::BandThreads() = default;
BandThreads::~BandThreads() = default;

unsigned parallel_thread_limit() {
    const unsigned processors = std::thread::hardware_concurrency();
    // hardware_concurrency gives 0 when the count is unknown.
    return processors == 0 ? 1 : processors < most_threads ? processors : most_threads;
}

void run_bands(BandRoutine routine, void* context, size_t bands, unsigned threads) {
    BandQueue queue{routine, context, bands};
    std::thread helpers[most_threads - 1];
    unsigned started = 0;
    // The caller counts as one thread: 3 bands with threads = 4 start 2 helpers.
    for (; started + 1 < threads && started + 1 < most_threads && started + 1 < bands; ++started) {
        try {
            helpers[started] = std::thread(&BandQueue::drain, &queue);
        } catch (const std::system_error&) {
            break;  // the calling thread takes what the missing threads would have
        }
    }
    queue.drain();
    // The queue lives in this stack frame, so every helper must end before it goes.
    for (unsigned t = 0; t < started; ++t) helpers[t].join();
}
