// The AVX2 form of the turn kernels: the SSSE3 form's tiles twice as wide, the second four
// (or eight) columns in the upper 128-bit lane, so that every shuffle stays within its lane.
// 24-bit pixels: tiles of eight columns, pieces of four rows, each lane giving 12 bytes of
// one run, stored as 16 bytes whose last four the run's next piece rewrites (its last piece
// stores 12). 8-bit pixels: tiles of sixteen columns by eight rows, 8 bytes a piece. What
// the tiles leave over goes the portable way.
#include "imaging/rotate_kernels.h"
#include "imaging/rotate_kernel_parts.h"

#include <immintrin.h>

#include <cstring>

#define QLX_AVX2 __attribute__((target("avx2")))

namespace {

QLX_AVX2 inline __attribute__((always_inline)) __m128i load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

QLX_AVX2 inline __attribute__((always_inline)) __m128i load_8(const uint8_t* bytes) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

QLX_AVX2 inline __attribute__((always_inline)) __m256i lanes(__m128i low, __m128i high) {
    return _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
}

QLX_AVX2 inline __attribute__((always_inline)) void store(uint8_t* bytes, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

// Pixels x .. x + 3 in the low lane, x + 4 .. x + 7 in the high one, each in a 32-bit lane.
QLX_AVX2 inline __attribute__((always_inline)) __m256i pixel_row(const uint8_t* row, __m256i spread) {
    return _mm256_shuffle_epi8(lanes(load(row), load(row + 12)), spread);
}

// Bytes x .. x + 7 in the low lane, x + 8 .. x + 15 in the high one.
QLX_AVX2 inline __attribute__((always_inline)) __m256i byte_row(const uint8_t* row) {
    return lanes(load_8(row), load_8(row + 8));
}

// The low 12 bytes only.
QLX_AVX2 inline __attribute__((always_inline)) void store_12(uint8_t* bytes, __m128i value) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), value);
    const uint32_t last = uint32_t(_mm_extract_epi32(value, 2));
    std::memcpy(bytes + 8, &last, 4);
}

using turn_parts::ask_ahead;
using turn_parts::ask_rows_ahead;
using turn_parts::turn_in_tiles;
using turn_parts::turn_rest;

// Eight columns from x on; 3x + 28 <= row_bytes.
QLX_AVX2 void turn_pixel_tile(const TurnJob& job, size_t x, size_t columns_ahead) {
    const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                            0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m256i pack = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,  //
                                          0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const uint8_t* const column = job.first_row + 3 * x;
    const ptrdiff_t step = job.row_step;
    uint8_t* runs[8];
    for (size_t c = 0; c < 8; ++c) runs[c] = job.first_run + ptrdiff_t(x + c) * job.column_step;
    const size_t rows = job.rows;
    // The next tile's runs, and how far past this tile's reads it reads the rows (0 where
    // there is no next tile).
    const uint8_t* const ahead = columns_ahead ? runs[0] + 8 * job.column_step : runs[0];
    const size_t reach = 3 * x + 52 <= job.row_bytes ? 51 : 0;
    size_t k = 0;
    for (size_t entry = 0; k + 4 <= rows; k += 4) {
        for (size_t asked = 0; asked < 3; ++asked) ask_ahead<8>(ahead, job.column_step, columns_ahead, 3 * rows, entry++);
        const uint8_t* const row = column + ptrdiff_t(k) * step;
        ask_rows_ahead<4>(row, step, reach);
        const __m256i a = pixel_row(row, spread), b = pixel_row(row + step, spread),
                      c = pixel_row(row + 2 * step, spread), d = pixel_row(row + 3 * step, spread);
        const __m256i ab_low = _mm256_unpacklo_epi32(a, b), ab_high = _mm256_unpackhi_epi32(a, b);
        const __m256i cd_low = _mm256_unpacklo_epi32(c, d), cd_high = _mm256_unpackhi_epi32(c, d);
        // Piece p holds column p in its low lane and column p + 4 in its high one.
        const __m256i pieces[4] = {_mm256_shuffle_epi8(_mm256_unpacklo_epi64(ab_low, cd_low), pack),
                                   _mm256_shuffle_epi8(_mm256_unpackhi_epi64(ab_low, cd_low), pack),
                                   _mm256_shuffle_epi8(_mm256_unpacklo_epi64(ab_high, cd_high), pack),
                                   _mm256_shuffle_epi8(_mm256_unpackhi_epi64(ab_high, cd_high), pack)};
        const size_t at = 3 * k;
        // The four bytes past the piece are pixels k + 4 and k + 5, stored next.
        if (k + 6 <= rows) {
            for (size_t p = 0; p < 4; ++p) {
                store(runs[p] + at, _mm256_castsi256_si128(pieces[p]));
                store(runs[p + 4] + at, _mm256_extracti128_si256(pieces[p], 1));
            }
        } else {
            for (size_t p = 0; p < 4; ++p) {
                store_12(runs[p] + at, _mm256_castsi256_si128(pieces[p]));
                store_12(runs[p + 4] + at, _mm256_extracti128_si256(pieces[p], 1));
            }
        }
    }
    turn_rest(job, x, x + 8, k, 3, portable_turn_kernels.turn_pixels);
}

QLX_AVX2 void turn_pixels_avx2(const TurnJob& job, size_t first, size_t end) {
    turn_in_tiles<8, 3, 28, 4>(job, first, end, turn_pixel_tile, portable_turn_kernels.turn_pixels);
}

// Sixteen columns from x on; x + 16 <= row_bytes.
QLX_AVX2 void turn_byte_tile(const TurnJob& job, size_t x, size_t columns_ahead) {
    const uint8_t* const column = job.first_row + x;
    const ptrdiff_t step = job.row_step;
    uint8_t* runs[16];
    for (size_t c = 0; c < 16; ++c) runs[c] = job.first_run + ptrdiff_t(x + c) * job.column_step;
    const size_t rows = job.rows;
    // The next tile's runs, and how far past this tile's reads it reads the rows (0 where
    // there is no next tile).
    const uint8_t* const ahead = columns_ahead ? runs[0] + 16 * job.column_step : runs[0];
    const size_t reach = x + 32 <= job.row_bytes ? 31 : 0;
    size_t k = 0;
    for (size_t entry = 0; k + 8 <= rows; k += 8) {
        for (size_t asked = 0; asked < 4; ++asked) ask_ahead<16>(ahead, job.column_step, columns_ahead, rows, entry++);
        const uint8_t* const row = column + ptrdiff_t(k) * step;
        ask_rows_ahead<8>(row, step, reach);
        const __m256i ab = _mm256_unpacklo_epi8(byte_row(row), byte_row(row + step));
        const __m256i cd = _mm256_unpacklo_epi8(byte_row(row + 2 * step), byte_row(row + 3 * step));
        const __m256i abcd_low = _mm256_unpacklo_epi16(ab, cd), abcd_high = _mm256_unpackhi_epi16(ab, cd);
        const __m256i ef = _mm256_unpacklo_epi8(byte_row(row + 4 * step), byte_row(row + 5 * step));
        const __m256i gh = _mm256_unpacklo_epi8(byte_row(row + 6 * step), byte_row(row + 7 * step));
        const __m256i efgh_low = _mm256_unpacklo_epi16(ef, gh), efgh_high = _mm256_unpackhi_epi16(ef, gh);
        // Each lane holds two columns of eight rows: columns 2c, 2c + 1 low, 2c + 8, 2c + 9 high.
        const __m256i columns[4] = {
            _mm256_unpacklo_epi32(abcd_low, efgh_low), _mm256_unpackhi_epi32(abcd_low, efgh_low),
            _mm256_unpacklo_epi32(abcd_high, efgh_high), _mm256_unpackhi_epi32(abcd_high, efgh_high)};
        for (size_t c = 0; c < 4; ++c) {
            const __m128i low = _mm256_castsi256_si128(columns[c]), high = _mm256_extracti128_si256(columns[c], 1);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(runs[2 * c] + k), low);
            _mm_storeh_pi(reinterpret_cast<__m64*>(runs[2 * c + 1] + k), _mm_castsi128_ps(low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(runs[2 * c + 8] + k), high);
            _mm_storeh_pi(reinterpret_cast<__m64*>(runs[2 * c + 9] + k), _mm_castsi128_ps(high));
        }
    }
    turn_rest(job, x, x + 16, k, 1, portable_turn_kernels.turn_bytes);
}

QLX_AVX2 void turn_bytes_avx2(const TurnJob& job, size_t first, size_t end) {
    turn_in_tiles<16, 1, 16, 8>(job, first, end, turn_byte_tile, portable_turn_kernels.turn_bytes);
}

}  // namespace

const TurnKernels avx2_turn_kernels = {turn_pixels_avx2, turn_bytes_avx2};

bool avx2_turn_kernels_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
