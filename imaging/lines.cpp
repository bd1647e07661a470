#include "imaging/lines.h"

#include "imaging/line_kernels.h"

#include <cstring>

// The word forms below put byte k of a word at address + k.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "line routines assume little-endian words");

namespace {

uint64_t load_word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

}  // namespace

void interleave_plane(uint8_t* destination, const uint8_t* source, uint16_t count) {
    line_kernels().interleave_plane(destination, source, count);
}

void swap_red_blue(uint8_t* pixels, uint16_t pixel_count) { line_kernels().swap_red_blue(pixels, pixel_count); }

void apply_tone_table(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
    line_kernels().apply_tone_table(samples, table, count, step);
}

// One pass: a pixel's three look-ups are independent, so they overlap.
void apply_tone_tables_rgb(uint8_t* pixels, const uint8_t* const tables[3], uint16_t pixel_count) {
    const uint8_t *const t0 = tables[0], *const t1 = tables[1], *const t2 = tables[2];
    uint8_t* const end = pixels + 3 * size_t{pixel_count};
#pragma GCC unroll 4
    for (; pixels != end; pixels += 3) {
        const uint8_t a = pixels[0], b = pixels[1], c = pixels[2];
        pixels[0] = t0[a];
        pixels[1] = t1[b];
        pixels[2] = t2[c];
    }
}

// The counters are 32-bit, so a histogram over many lines counts well past 65535.
// Samples are read a word at a time where they lie close together.
void count_levels(const uint8_t* samples, uint32_t histogram[256], uint16_t count, uint16_t step) {
    if (step == 1) {
        const uint8_t* const end = samples + count;
        for (; end - samples >= 8; samples += 8) {
            const uint64_t word = load_word(samples);
            ++histogram[word & 0xFF];
            ++histogram[word >> 8 & 0xFF];
            ++histogram[word >> 16 & 0xFF];
            ++histogram[word >> 24 & 0xFF];
            ++histogram[word >> 32 & 0xFF];
            ++histogram[word >> 40 & 0xFF];
            ++histogram[word >> 48 & 0xFF];
            ++histogram[word >> 56];
        }
        for (; samples != end; ++samples) ++histogram[*samples];
        return;
    }
    if (step == 3) {
        // One channel of RGB pixels: eight samples from three words, while the next
        // sample is still in the span, so no word reaches past it.
        size_t left = count;
        for (; left > 8; left -= 8, samples += 24) {
            const uint64_t first = load_word(samples), second = load_word(samples + 8),
                           third = load_word(samples + 16);
            ++histogram[first & 0xFF];
            ++histogram[first >> 24 & 0xFF];
            ++histogram[first >> 48 & 0xFF];
            ++histogram[second >> 8 & 0xFF];
            ++histogram[second >> 32 & 0xFF];
            ++histogram[second >> 56];
            ++histogram[third >> 16 & 0xFF];
            ++histogram[third >> 40 & 0xFF];
        }
        for (; left > 0; --left, samples += 3) ++histogram[*samples];
        return;
    }
    const size_t stride = step;
#pragma GCC unroll 4
    for (uint16_t k = 0; k < count; ++k, samples += stride) ++histogram[*samples];
}

// From the last row up: every row moves to an equal or higher address and memmove copies
// overlapping bytes safely, so no byte is overwritten before it has moved. The zeros go
// past the row's old end, over bytes of rows already moved.
void pad_rows(uint8_t* buffer, uint16_t row_bytes, uint16_t added_bytes, uint16_t row_count) {
    const size_t widened = size_t{row_bytes} + added_bytes;
    for (size_t row = row_count; row-- > 0;) {
        uint8_t* const row_start = buffer + row * widened;
        std::memset(row_start + row_bytes, 0, added_bytes);
        std::memmove(row_start, buffer + row * row_bytes, row_bytes);
    }
}

const LineKernels& line_kernels() {
    static const LineKernels& chosen = avx512_line_kernels_usable() ? avx512_line_kernels
                                       : avx2_line_kernels_usable()  ? avx2_line_kernels
                                       : ssse3_line_kernels_usable() ? ssse3_line_kernels
                                                                     : portable_line_kernels;
    return chosen;
}
