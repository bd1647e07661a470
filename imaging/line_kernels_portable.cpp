// The portable form of the line kernels: plain loops over bytes and 64-bit words.
#include "imaging/line_kernels.h"

#include <cstddef>
#include <cstring>

// The word forms below put byte k of a word at address + k.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "line kernels assume little-endian words");

namespace {

void store_word(uint8_t* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

// One byte store per sample is the limit here (the bytes between must not be written),
// so the loop is only unrolled to keep the loop overhead off the store ports.
void interleave_plane_portable(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const uint8_t* const end = source + count;
#pragma GCC unroll 8
    for (; source != end; ++source, destination += 3) *destination = *source;
}

void swap_red_blue_portable(uint8_t* pixels, uint16_t pixel_count) {
    uint8_t* const end = pixels + 3 * size_t{pixel_count};
#pragma GCC unroll 4
    for (; pixels != end; pixels += 3) {
        const uint8_t red = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = red;
    }
}

// Contiguous samples (step 1) are looked up eight at a time and stored as one word, which
// halves the memory operations per sample; the table must not overlap the samples.
void apply_tone_table_portable(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
    if (step == 1) {
        uint8_t* const end = samples + count;
        for (; end - samples >= 8; samples += 8) {
            store_word(samples, uint64_t{table[samples[0]]} | uint64_t{table[samples[1]]} << 8 |
                                    uint64_t{table[samples[2]]} << 16 | uint64_t{table[samples[3]]} << 24 |
                                    uint64_t{table[samples[4]]} << 32 | uint64_t{table[samples[5]]} << 40 |
                                    uint64_t{table[samples[6]]} << 48 | uint64_t{table[samples[7]]} << 56);
        }
        for (; samples != end; ++samples) *samples = table[*samples];
        return;
    }
    const size_t stride = step;
#pragma GCC unroll 4
    for (uint16_t k = 0; k < count; ++k, samples += stride) *samples = table[*samples];
}

}  // namespace

const LineKernels portable_line_kernels = {interleave_plane_portable, swap_red_blue_portable,
                                           apply_tone_table_portable};
