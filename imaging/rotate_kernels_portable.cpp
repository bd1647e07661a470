// The portable form of the turn kernels: a pixel at a time, each run stored up in address
// order. The vector forms use it for the columns and rows their tiles leave over.
#include "imaging/rotate_kernels.h"

#include <cstring>

namespace {

void turn_pixels_portable(const TurnJob& job, size_t first, size_t end) {
    for (size_t x = first; x < end; ++x) {
        const uint8_t* const column = job.first_row + 3 * x;
        uint8_t* const run = job.first_run + ptrdiff_t(x) * job.column_step;
        for (size_t k = 0; k < job.rows; ++k) std::memcpy(run + 3 * k, column + ptrdiff_t(k) * job.row_step, 3);
    }
}

void turn_bytes_portable(const TurnJob& job, size_t first, size_t end) {
    for (size_t x = first; x < end; ++x) {
        const uint8_t* const column = job.first_row + x;
        uint8_t* const run = job.first_run + ptrdiff_t(x) * job.column_step;
        for (size_t k = 0; k < job.rows; ++k) run[k] = column[ptrdiff_t(k) * job.row_step];
    }
}

}  // namespace

const TurnKernels portable_turn_kernels = {turn_pixels_portable, turn_bytes_portable};
