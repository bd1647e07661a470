// The SSSE3 form of the line kernels: byte shuffles over passes of 16 pixels (48 bytes,
// three 16-byte blocks). A pass runs only while it lies wholly within the routine's span;
// the rest is done a byte at a time. Without byte-masked stores, the interleave merges its
// samples into the blocks it has just read and stores them whole.
#include "imaging/line_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define QLX_SSSE3 __attribute__((target("ssse3")))

namespace {

constexpr size_t pass_pixels = 16;
constexpr uint8_t zero_lane = 0x80;  // a shuffle index that yields 0

struct alignas(16) ByteIndexes {
    uint8_t index[16];
};

// Block j of the 48 bytes built from 16 plane samples: byte t takes sample (16j + t) / 3
// where (16j + t) % 3 == 0 and is 0 elsewhere.
constexpr ByteIndexes spread_indexes(unsigned block) {
    ByteIndexes spread{};
    for (unsigned t = 0; t < 16; ++t) {
        const unsigned q = 16 * block + t;
        spread.index[t] = q % 3 == 0 ? uint8_t(q / 3) : zero_lane;
    }
    return spread;
}

constexpr ByteIndexes sample_bytes(unsigned block) {
    ByteIndexes mask{};
    for (unsigned t = 0; t < 16; ++t) mask.index[t] = (16 * block + t) % 3 == 0 ? 0xFF : 0;
    return mask;
}

constexpr ByteIndexes spread[3] = {spread_indexes(0), spread_indexes(1), spread_indexes(2)};
constexpr ByteIndexes samples_of[3] = {sample_bytes(0), sample_bytes(1), sample_bytes(2)};

// Red/blue exchange: byte q of a pass takes byte q + 2, q or q - 2 by q % 3. Output block j
// gathers from source block s the bytes that lie there; the others are 0.
constexpr ByteIndexes exchange_indexes(unsigned block, unsigned from_block) {
    ByteIndexes exchange{};
    for (unsigned t = 0; t < 16; ++t) {
        const unsigned q = 16 * block + t;
        const unsigned from = q % 3 == 0 ? q + 2 : q % 3 == 2 ? q - 2 : q;
        exchange.index[t] = from / 16 == from_block ? uint8_t(from % 16) : zero_lane;
    }
    return exchange;
}

constexpr ByteIndexes exchange[3][3] = {
    {exchange_indexes(0, 0), exchange_indexes(0, 1), exchange_indexes(0, 2)},
    {exchange_indexes(1, 0), exchange_indexes(1, 1), exchange_indexes(1, 2)},
    {exchange_indexes(2, 0), exchange_indexes(2, 1), exchange_indexes(2, 2)},
};

QLX_SSSE3 __m128i load_indexes(const ByteIndexes& indexes) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(indexes.index));
}

QLX_SSSE3 __m128i load(const uint8_t* bytes) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)); }

QLX_SSSE3 void store(uint8_t* bytes, __m128i value) { _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value); }

// Merges the samples of one plane block into the 16-byte aligned destination block.
QLX_SSSE3 inline __attribute__((always_inline)) void merge_block(uint8_t* at, __m128i plane, __m128i order,
                                                                  __m128i mine) {
    __m128i* const block = reinterpret_cast<__m128i*>(at);
    _mm_store_si128(block, _mm_or_si128(_mm_andnot_si128(mine, _mm_load_si128(block)), _mm_shuffle_epi8(plane, order)));
}

QLX_SSSE3 void interleave_plane_ssse3(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const __m128i order0 = load_indexes(spread[0]), order1 = load_indexes(spread[1]), order2 = load_indexes(spread[2]);
    const __m128i mine0 = load_indexes(samples_of[0]), mine1 = load_indexes(samples_of[1]),
                  mine2 = load_indexes(samples_of[2]);
    size_t left = count;
    // Samples one by one until the destination is 16-byte aligned (within 15, as 3 and 16
    // have no common factor); the passes then keep it so and no block straddles two cache lines.
    for (; left > 0 && reinterpret_cast<uintptr_t>(destination) % 16 != 0; --left, ++source, destination += 3)
        *destination = *source;
    // A pass writes 48 bytes; the span ends at byte 3 * (left - 1), so a further sample
    // must follow the pass. Two passes at a time keep the shuffle unit busy.
    for (; left > 2 * pass_pixels; left -= 2 * pass_pixels, source += 2 * pass_pixels, destination += 6 * pass_pixels) {
        const __m128i first = load(source), second = load(source + pass_pixels);
        merge_block(destination, first, order0, mine0);
        merge_block(destination + 16, first, order1, mine1);
        merge_block(destination + 32, first, order2, mine2);
        merge_block(destination + 48, second, order0, mine0);
        merge_block(destination + 64, second, order1, mine1);
        merge_block(destination + 80, second, order2, mine2);
    }
    if (left > pass_pixels) {
        const __m128i plane = load(source);
        merge_block(destination, plane, order0, mine0);
        merge_block(destination + 16, plane, order1, mine1);
        merge_block(destination + 32, plane, order2, mine2);
        left -= pass_pixels, source += pass_pixels, destination += 3 * pass_pixels;
    }
    for (; left > 0; --left, ++source, destination += 3) *destination = *source;
}

// All three blocks are read before any is written.
QLX_SSSE3 void swap_red_blue_ssse3(uint8_t* pixels, uint16_t pixel_count) {
    __m128i order[3][3];
    for (unsigned j = 0; j < 3; ++j)
        for (unsigned s = 0; s < 3; ++s) order[j][s] = load_indexes(exchange[j][s]);
    size_t left = pixel_count;
    for (; left >= pass_pixels; left -= pass_pixels, pixels += 3 * pass_pixels) {
        const __m128i a = load(pixels), b = load(pixels + 16), c = load(pixels + 32);
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(a, order[0][0]), _mm_shuffle_epi8(b, order[0][1]));
        const __m128i second =
            _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(a, order[1][0]), _mm_shuffle_epi8(b, order[1][1])),
                         _mm_shuffle_epi8(c, order[1][2]));
        const __m128i third = _mm_or_si128(_mm_shuffle_epi8(b, order[2][1]), _mm_shuffle_epi8(c, order[2][2]));
        store(pixels, first);
        store(pixels + 16, second);
        store(pixels + 32, third);
    }
    for (; left > 0; --left, pixels += 3) {
        const uint8_t red = pixels[0];
        pixels[0] = pixels[2];
        pixels[2] = red;
    }
}

void apply_tone_table_ssse3(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
    portable_line_kernels.apply_tone_table(samples, table, count, step);
}

}  // namespace

const LineKernels ssse3_line_kernels = {interleave_plane_ssse3, swap_red_blue_ssse3, apply_tone_table_ssse3};

bool ssse3_line_kernels_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
