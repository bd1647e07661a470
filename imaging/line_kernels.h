// The inner loops of the line routines that have a vector form. The portable form runs on
// every processor; the AVX-512 form (byte permutes of VBMI, masked loads and stores) is
// taken at run time where the processor and the system support it. Both give the same
// bytes and touch the same bytes.
#pragma once

#include <cstdint>

struct LineKernels {
    void (*interleave_plane)(uint8_t* destination, const uint8_t* source, uint16_t count);
    void (*swap_red_blue)(uint8_t* pixels, uint16_t pixel_count);
    void (*apply_tone_table)(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step);
};

extern const LineKernels portable_line_kernels;
extern const LineKernels avx512_line_kernels;

// True where avx512_line_kernels may run: the processor has AVX-512 BW and VBMI and the
// system saves the vector registers.
bool avx512_line_kernels_usable();

// The fastest form this processor runs, chosen once.
const LineKernels& line_kernels();
