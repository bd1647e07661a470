#include "imaging/lines.h"

#include <cstring>

// The word forms below put byte k of a word at address + k.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "line routines assume little-endian words");

namespace {

uint64_t load_word(const uint8_t* bytes) {
    uint64_t word;
    std::memcpy(&word, bytes, sizeof word);
    return word;
}

void store_word(uint8_t* bytes, uint64_t word) { std::memcpy(bytes, &word, sizeof word); }

}  // namespace

// One byte store per sample is the limit here (the bytes between must not be written),
// so the loop is only unrolled to keep the loop overhead off the store ports.
void interleave_plane(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const uint8_t* const end = source + count;
#pragma GCC unroll 8
    for (; source != end; ++source, destination += 3) *destination = *source;
}

void swap_red_blue(uint8_t* pixels, uint16_t pixel_count) {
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
void apply_tone_table(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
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

// The counters are 32-bit, so a histogram over many lines counts well past 65535.
// Contiguous samples are read a word at a time.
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
