#include "imaging/parallel.h"

// Under Windows the bands run on the calling thread. Threads of the call's own cost more to
// start and end for each block than the block's turn saves, and the system's pool would
// keep its threads on, idle, for seconds after every scan.
unsigned parallel_thread_limit() { return 1; }

void run_bands(BandRoutine routine, void* context, size_t bands, unsigned) {
    BandQueue queue{routine, context, bands};
    queue.drain();
}
