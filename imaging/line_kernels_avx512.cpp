// The AVX-512 form of the line kernels. Each loop takes passes of 192 bytes (64 pixels,
// three 64-byte blocks); the last, shorter pass reads and writes through masks, so no byte
// outside the routine's span is read or written. Masked-off bytes of a store keep their
// memory untouched, which is what lets the strided routines write only their own bytes.
#include "imaging/line_kernels.h"

#include <immintrin.h>

#include <cstddef>

#define QLX_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace {

constexpr size_t pass_bytes = 192;

// Mask of the first n bytes of a block, n clamped to 64.
uint64_t first_bytes(size_t n) { return n >= 64 ? ~uint64_t{0} : (uint64_t{1} << n) - 1; }

// The bytes of the block at offset at that lie within the first length bytes of a run.
uint64_t bytes_of_run(size_t length, size_t at) { return first_bytes(length > at ? length - at : 0); }

// Bytes t of block j of a pass with (64j + t) % 3 == 0: the samples of one channel.
constexpr uint64_t every_third_from(unsigned start) {
    uint64_t mask = 0;
    for (unsigned t = start; t < 64; t += 3) mask |= uint64_t{1} << t;
    return mask;
}
constexpr uint64_t every_third[3] = {every_third_from(0), every_third_from(2), every_third_from(1)};

struct alignas(64) ByteIndexes {
    uint8_t index[64];
};

// Block j of the 192 bytes built from 64 plane samples: byte t takes sample (64j + t) / 3
// (only the bytes with (64j + t) % 3 == 0 are stored).
constexpr ByteIndexes spread_indexes(unsigned block) {
    ByteIndexes spread{};
    for (unsigned t = 0; t < 64; ++t) spread.index[t] = uint8_t((64 * block + t) / 3);
    return spread;
}
constexpr ByteIndexes spread[3] = {spread_indexes(0), spread_indexes(1), spread_indexes(2)};

// Red/blue exchange over a pass: byte q takes byte q + 2, q or q - 2 by q % 3. Block j is
// picked from a 128-byte window of the pass that holds all its sources: bytes 0-127,
// 32-159 and 64-191.
constexpr size_t exchange_window[3] = {0, 32, 64};

constexpr ByteIndexes exchange_indexes(unsigned block) {
    ByteIndexes exchange{};
    for (unsigned t = 0; t < 64; ++t) {
        const unsigned q = 64 * block + t;
        const unsigned from = q % 3 == 0 ? q + 2 : q % 3 == 2 ? q - 2 : q;
        exchange.index[t] = uint8_t(from - exchange_window[block]);
    }
    return exchange;
}
constexpr ByteIndexes exchange[3] = {exchange_indexes(0), exchange_indexes(1), exchange_indexes(2)};

struct PassOrder {
    __m512i block[3];
};

QLX_AVX512 PassOrder load_order(const ByteIndexes (&indexes)[3]) {
    return {{_mm512_load_si512(indexes[0].index), _mm512_load_si512(indexes[1].index),
             _mm512_load_si512(indexes[2].index)}};
}

QLX_AVX512 __m512i load_part(const uint8_t* run, size_t length, size_t at) {
    return _mm512_maskz_loadu_epi8(bytes_of_run(length, at), run + at);
}

// Stores 64 plane samples over the first length bytes of a pass.
QLX_AVX512 void spread_pass(uint8_t* destination, const uint8_t* source, size_t samples, size_t length,
                            const PassOrder& order) {
    const __m512i plane = _mm512_maskz_loadu_epi8(first_bytes(samples), source);
    for (unsigned j = 0; j < 3; ++j)
        _mm512_mask_storeu_epi8(destination + 64 * j, every_third[j] & bytes_of_run(length, 64 * j),
                                _mm512_permutex2var_epi8(plane, order.block[j], plane));
}

QLX_AVX512 void interleave_plane_avx512(uint8_t* destination, const uint8_t* source, uint16_t count) {
    const PassOrder order = load_order(spread);
    size_t left = count;
    for (; left >= 64; left -= 64, source += 64, destination += pass_bytes)
        spread_pass(destination, source, 64, pass_bytes, order);
    // The last sample of a short pass lands on byte 3 * (left - 1).
    if (left > 0) spread_pass(destination, source, left, 3 * left - 2, order);
}

// Every load of a pass lies within the pass and comes before its stores, so no load waits
// for an earlier store to the same bytes.
QLX_AVX512 void exchange_pass(uint8_t* pixels, size_t length, const PassOrder& order) {
    const __m512i block0 = load_part(pixels, length, 0), block1 = load_part(pixels, length, 64),
                  block2 = load_part(pixels, length, 128), middle0 = load_part(pixels, length, 32),
                  middle1 = load_part(pixels, length, 96);
    const __m512i exchanged[3] = {_mm512_permutex2var_epi8(block0, order.block[0], block1),
                                  _mm512_permutex2var_epi8(middle0, order.block[1], middle1),
                                  _mm512_permutex2var_epi8(block1, order.block[2], block2)};
    for (unsigned j = 0; j < 3; ++j)
        _mm512_mask_storeu_epi8(pixels + 64 * j, bytes_of_run(length, 64 * j), exchanged[j]);
}

QLX_AVX512 void swap_red_blue_avx512(uint8_t* pixels, uint16_t pixel_count) {
    const PassOrder order = load_order(exchange);
    size_t left = pixel_count;
    for (; left >= 64; left -= 64, pixels += pass_bytes) exchange_pass(pixels, pass_bytes, order);
    if (left > 0) exchange_pass(pixels, 3 * left, order);
}

// A 256-entry table as four 64-byte quarters: bits 0-6 of a sample pick an entry from a
// pair of quarters, bit 7 picks the pair.
struct ToneQuarters {
    __m512i quarter[4];
};

QLX_AVX512 void tone_pass(uint8_t* samples, size_t length, const uint64_t (&sample_bytes)[3],
                          const ToneQuarters& table) {
    for (unsigned j = 0; j < 3; ++j) {
        const uint64_t mine = sample_bytes[j] & bytes_of_run(length, 64 * j);
        const __m512i values = _mm512_maskz_loadu_epi8(mine, samples + 64 * j);
        const __m512i low = _mm512_permutex2var_epi8(table.quarter[0], values, table.quarter[1]);
        const __m512i high = _mm512_permutex2var_epi8(table.quarter[2], values, table.quarter[3]);
        _mm512_mask_storeu_epi8(samples + 64 * j, mine,
                                _mm512_mask_blend_epi8(_mm512_movepi8_mask(values), low, high));
    }
}

// Steps 1 and 3 (gray samples, one channel of RGB pixels) run here; other steps, which no
// caller uses, run the portable loop.
QLX_AVX512 void apply_tone_table_avx512(uint8_t* samples, const uint8_t table[256], uint16_t count, uint16_t step) {
    if ((step != 1 && step != 3) || count == 0) {
        portable_line_kernels.apply_tone_table(samples, table, count, step);
        return;
    }
    const ToneQuarters quarters = {{_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64),
                                    _mm512_loadu_si512(table + 128), _mm512_loadu_si512(table + 192)}};
    const uint64_t all = ~uint64_t{0};
    const uint64_t sample_bytes[3] = {step == 1 ? all : every_third[0], step == 1 ? all : every_third[1],
                                      step == 1 ? all : every_third[2]};
    // From the first sample to the last one inclusive.
    size_t left = size_t{step} * (count - 1) + 1;
    for (; left >= pass_bytes; left -= pass_bytes, samples += pass_bytes)
        tone_pass(samples, pass_bytes, sample_bytes, quarters);
    if (left > 0) tone_pass(samples, left, sample_bytes, quarters);
}

}  // namespace

const LineKernels avx512_line_kernels = {interleave_plane_avx512, swap_red_blue_avx512, apply_tone_table_avx512};

bool avx512_line_kernels_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vbmi");
}
