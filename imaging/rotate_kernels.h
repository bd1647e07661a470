// The inner loops of the quarter turns of 8- and 24-bit pixels. A block of source rows is
// placed into the destination column by column: source column x becomes one run of pixels
// of a destination row, the run's pixels taken from the block's rows in the run's address
// order. The portable form runs on every processor; the SSSE3 and AVX2 forms, taken at run
// time where the processor supports them, move tiles of pixels through registers and give
// the same bytes. No form writes outside the runs of the columns it is given, nor reads
// outside the block's rows, so disjoint ranges of columns may be placed at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

struct TurnJob {
    const uint8_t* first_row;  // the source row whose pixel leads every run
    ptrdiff_t row_step;        // bytes from one source row to the next in the runs' order
    size_t row_bytes;          // bytes of a source row that may be read
    size_t rows;               // pixels per run
    uint8_t* first_run;        // the run of source column 0
    ptrdiff_t column_step;     // bytes from the run of column x to that of column x + 1
};

struct TurnKernels {
    // Columns first .. end - 1 of 24-bit (3-byte) or 8-bit pixels.
    void (*turn_pixels)(const TurnJob& job, size_t first, size_t end);
    void (*turn_bytes)(const TurnJob& job, size_t first, size_t end);
};

extern const TurnKernels portable_turn_kernels;
extern const TurnKernels ssse3_turn_kernels;
extern const TurnKernels avx2_turn_kernels;

// True where ssse3_turn_kernels / avx2_turn_kernels may run.
bool ssse3_turn_kernels_usable();
bool avx2_turn_kernels_usable();

// The fastest form this processor runs, chosen once.
const TurnKernels& turn_kernels();

// How the turns place a block: with which kernels, on how many threads at most (1 keeps to
// the calling thread) and from what block size on (in source bytes) more than one thread
// is worth starting. The default is turn_kernels(), parallel_thread_limit() and a size that
// pays for the threads; tests and benchmarks choose others.
struct TurnForm {
    const TurnKernels* kernels;
    unsigned threads;
    size_t parallel_bytes;
};
TurnForm default_turn_form();
TurnForm turn_form();
void set_turn_form(const TurnForm& form);
