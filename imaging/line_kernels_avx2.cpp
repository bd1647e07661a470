// The AVX2 form of the line kernels: byte shuffles over passes of 32 pixels (96 bytes,
// three 32-byte blocks). AVX2 shuffles bytes only within each 16-byte lane, so the blocks
// are first arranged so that every lane holds the bytes it draws from. A pass runs only
// while it lies wholly within the routine's span; the rest goes to the SSSE3 form. Like
// that form, the interleave merges its samples into the blocks it has just read.
#include "imaging/line_kernels.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#define QLX_AVX2 __attribute__((target("avx2")))

namespace {

constexpr size_t pass_pixels = 32;
constexpr uint8_t zero_lane = 0x80;  // a shuffle index that yields 0

struct alignas(32) ByteIndexes {
    uint8_t index[32];
};

// Lane h of interleave block j takes its samples from this half of the 32 samples:
// bytes 0-31 need samples 0-10, bytes 32-47 samples 10-15, 48-63 samples 16-21 and
// bytes 64-95 samples 21-31.
constexpr unsigned spread_half[3][2] = {{0, 0}, {0, 1}, {1, 1}};

// Byte t of block j takes sample (32j + t) / 3 where (32j + t) % 3 == 0 and is 0 elsewhere.
constexpr ByteIndexes spread_indexes(unsigned block) {
    ByteIndexes spread{};
    for (unsigned t = 0; t < 32; ++t) {
        const unsigned q = 32 * block + t;
        spread.index[t] = q % 3 == 0 ? uint8_t(q / 3 - 16 * spread_half[block][t / 16]) : zero_lane;
    }
    return spread;
}

constexpr bool spread_within_lanes(unsigned block) {
    for (unsigned t = 0; t < 32; ++t)
        if ((32 * block + t) % 3 == 0 && (32 * block + t) / 3 / 16 != spread_half[block][t / 16]) return false;
    return true;
}
static_assert(spread_within_lanes(0) && spread_within_lanes(1) && spread_within_lanes(2),
              "every interleave lane draws from its own half of the samples");

constexpr ByteIndexes sample_bytes(unsigned block) {
    ByteIndexes mask{};
    for (unsigned t = 0; t < 32; ++t) mask.index[t] = (32 * block + t) % 3 == 0 ? 0xFF : 0;
    return mask;
}

constexpr ByteIndexes spread[3] = {spread_indexes(0), spread_indexes(1), spread_indexes(2)};
constexpr ByteIndexes samples_of[3] = {sample_bytes(0), sample_bytes(1), sample_bytes(2)};

// The exchange works on two 48-byte groups at once, one per lane: vectors a, b and c hold
// bytes 0-15, 16-31 and 32-47 of both groups. Output part j takes from part s the bytes
// q + 2, q or q - 2 (by q % 3) that lie there; the others are 0. Both lanes alike.
constexpr ByteIndexes exchange_indexes(unsigned part, unsigned from_part) {
    ByteIndexes exchange{};
    for (unsigned t = 0; t < 32; ++t) {
        const unsigned q = 16 * part + t % 16;
        const unsigned from = q % 3 == 0 ? q + 2 : q % 3 == 2 ? q - 2 : q;
        exchange.index[t] = from / 16 == from_part ? uint8_t(from % 16) : zero_lane;
    }
    return exchange;
}

constexpr ByteIndexes exchange[3][3] = {
    {exchange_indexes(0, 0), exchange_indexes(0, 1), exchange_indexes(0, 2)},
    {exchange_indexes(1, 0), exchange_indexes(1, 1), exchange_indexes(1, 2)},
    {exchange_indexes(2, 0), exchange_indexes(2, 1), exchange_indexes(2, 2)},
};

QLX_AVX2 __m256i load_indexes(const ByteIndexes& indexes) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(indexes.index));
}

QLX_AVX2 __m256i load(const uint8_t* bytes) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(bytes)); }

QLX_AVX2 void store(uint8_t* bytes, __m256i value) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(bytes), value);
}

// Merges the samples of one plane block into the 32-byte aligned destination block.
QLX_AVX2 inline __attribute__((always_inline)) void merge_block(uint8_t* at, __m256i halves, __m256i order,
                                                                 __m256i mine) {
    __m256i* const block = reinterpret_cast<__m256i*>(at);
    _mm256_store_si256(block, _mm256_or_si256(_mm256_andnot_si256(mine, _mm256_load_si256(block)),
                                              _mm256_shuffle_epi8(halves, order)));
}

// One pass: 32 samples into the 96 bytes at destination.
QLX_AVX2 inline __attribute__((always_inline)) void interleave_pass(uint8_t* destination, const uint8_t* source,
                                                                     const __m256i (&order)[3],
                                                                     const __m256i (&mine)[3]) {
    const __m256i plane = load(source);
    merge_block(destination, _mm256_permute2x128_si256(plane, plane, 0x00), order[0], mine[0]);
    merge_block(destination + 32, plane, order[1], mine[1]);
    merge_block(destination + 64, _mm256_permute2x128_si256(plane, plane, 0x11), order[2], mine[2]);
}

QLX_AVX2 void interleave_plane_avx2(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const __m256i order[3] = {load_indexes(spread[0]), load_indexes(spread[1]), load_indexes(spread[2])};
    const __m256i mine[3] = {load_indexes(samples_of[0]), load_indexes(samples_of[1]),
                             load_indexes(samples_of[2])};
    size_t left = count;
    // Samples one by one until the destination is 32-byte aligned (within 31, as 3 and 32
    // have no common factor); the passes then keep it so and no block straddles two cache lines.
    for (; left > 0 && reinterpret_cast<uintptr_t>(destination) % 32 != 0; --left, ++source, destination += 3)
        *destination = *source;
    // A pass writes 96 bytes; the span ends at byte 3 * (left - 1), so a further sample
    // must follow the pass. Two passes at a time keep the shuffle unit busy.
    for (; left > 2 * pass_pixels; left -= 2 * pass_pixels, source += 2 * pass_pixels, destination += 6 * pass_pixels) {
        interleave_pass(destination, source, order, mine);
        interleave_pass(destination + 3 * pass_pixels, source + pass_pixels, order, mine);
    }
    if (left > pass_pixels) {
        interleave_pass(destination, source, order, mine);
        left -= pass_pixels, source += pass_pixels, destination += 3 * pass_pixels;
    }
    if (left > 0) ssse3_line_kernels.interleave_plane(destination, source, uint16_t(left));
}

// All three blocks are read before any is written.
QLX_AVX2 void swap_red_blue_avx2(uint8_t* pixels, uint16_t pixel_count) {
    __m256i order[3][3];
    for (unsigned j = 0; j < 3; ++j)
        for (unsigned s = 0; s < 3; ++s) order[j][s] = load_indexes(exchange[j][s]);
    size_t left = pixel_count;
    for (; left >= pass_pixels; left -= pass_pixels, pixels += 3 * pass_pixels) {
        const __m256i v0 = load(pixels), v1 = load(pixels + 32), v2 = load(pixels + 64);
        // Group 0 is bytes 0-47 (low lanes), group 1 bytes 48-95 (high lanes).
        const __m256i a = _mm256_blend_epi32(v0, v1, 0xF0);          // 0-15 | 48-63
        const __m256i b = _mm256_permute2x128_si256(v0, v2, 0x21);   // 16-31 | 64-79
        const __m256i c = _mm256_blend_epi32(v1, v2, 0xF0);          // 32-47 | 80-95
        const __m256i first = _mm256_or_si256(_mm256_shuffle_epi8(a, order[0][0]), _mm256_shuffle_epi8(b, order[0][1]));
        const __m256i second =
            _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(a, order[1][0]), _mm256_shuffle_epi8(b, order[1][1])),
                            _mm256_shuffle_epi8(c, order[1][2]));
        const __m256i third = _mm256_or_si256(_mm256_shuffle_epi8(b, order[2][1]), _mm256_shuffle_epi8(c, order[2][2]));
        store(pixels, _mm256_permute2x128_si256(first, second, 0x20));
        store(pixels + 32, _mm256_blend_epi32(third, first, 0xF0));
        store(pixels + 64, _mm256_permute2x128_si256(second, third, 0x31));
    }
    if (left > 0) ssse3_line_kernels.swap_red_blue(pixels, uint16_t(left));
}

void apply_tone_table_avx2(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
    portable_line_kernels.apply_tone_table(samples, table, count, step);
}

}  // namespace

const LineKernels avx2_line_kernels = {interleave_plane_avx2, swap_red_blue_avx2, apply_tone_table_avx2};

bool avx2_line_kernels_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
