// The inner loops of the line routines that have a vector form. The portable form runs on
// every processor; the SSSE3, AVX2 and AVX-512 forms are taken at run time where the
// processor and the system support them, the widest first. All give the same bytes. The
// AVX-512 form reads and writes only the routine's own bytes (masked loads and stores);
// the SSSE3 and AVX2 forms, which have no byte-masked stores, interleave by rewriting the
// bytes between the samples with the values just read from them, within the span from the
// first sample to the last. No form reads or writes outside that span.
#pragma once

#include <cstdint>

struct LineKernels {
    void (*interleave_plane)(uint8_t* destination, const uint8_t* source, uint16_t count);
    void (*swap_red_blue)(uint8_t* pixels, uint16_t pixel_count);
    void (*apply_tone_table)(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step);
};

extern const LineKernels portable_line_kernels;
extern const LineKernels ssse3_line_kernels;
extern const LineKernels avx2_line_kernels;
extern const LineKernels avx512_line_kernels;

// True where ssse3_line_kernels / avx2_line_kernels may run.
bool ssse3_line_kernels_usable();
bool avx2_line_kernels_usable();

// True where avx512_line_kernels may run: the processor has AVX-512 BW and VBMI and the
// system saves the vector registers.
bool avx512_line_kernels_usable();

// The fastest form this processor runs, chosen once.
const LineKernels& line_kernels();
