// The SSSE3 form of the turn kernels. 24-bit pixels go in tiles of four columns: four rows
// of four pixels are read 16 bytes at a time, spread to one pixel per 32-bit lane, turned as
// a 4 x 4 matrix of lanes and packed back, which gives 12 bytes of each of the four runs.
// A run is stored up in address order, each piece as 16 bytes whose last four are rewritten
// by the next piece, so only the run's own bytes are left changed; the last piece of a run
// stores its 12 bytes alone. 8-bit pixels go in tiles of eight columns by eight rows, each
// piece of a run 8 bytes. What the tiles leave over goes the portable way.
#include "imaging/rotate_kernels.h"
#include "imaging/rotate_kernel_parts.h"

#include <immintrin.h>

#include <cstring>

#define QLX_SSSE3 __attribute__((target("ssse3")))

namespace {

QLX_SSSE3 inline __attribute__((always_inline)) __m128i load(const uint8_t* bytes) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
}

QLX_SSSE3 inline __attribute__((always_inline)) void store(uint8_t* bytes, __m128i value) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), value);
}

QLX_SSSE3 inline __attribute__((always_inline)) __m128i load_8(const uint8_t* bytes) {
    return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(bytes));
}

// The low 12 bytes only.
QLX_SSSE3 inline __attribute__((always_inline)) void store_12(uint8_t* bytes, __m128i value) {
    _mm_storel_epi64(reinterpret_cast<__m128i*>(bytes), value);
    const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(value, 8)));
    std::memcpy(bytes + 8, &last, 4);
}

using turn_parts::ask_ahead;
using turn_parts::ask_rows_ahead;
using turn_parts::turn_in_tiles;
using turn_parts::turn_rest;

// Four columns from x on; 3x + 16 <= row_bytes.
QLX_SSSE3 void turn_pixel_tile(const TurnJob& job, size_t x, size_t columns_ahead) {
    const __m128i spread = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    const __m128i pack = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
    const uint8_t* const column = job.first_row + 3 * x;
    const ptrdiff_t step = job.row_step;
    uint8_t* const run0 = job.first_run + ptrdiff_t(x) * job.column_step;
    uint8_t* const run1 = run0 + job.column_step;
    uint8_t* const run2 = run1 + job.column_step;
    uint8_t* const run3 = run2 + job.column_step;
    const size_t rows = job.rows;
    // The next tile's runs, and how far past this tile's reads it reads the rows (0 where
    // there is no next tile).
    const uint8_t* const ahead = columns_ahead ? run0 + 4 * job.column_step : run0;
    const size_t reach = 3 * x + 28 <= job.row_bytes ? 27 : 0;
    size_t k = 0;
    for (size_t entry = 0; k + 4 <= rows; k += 4) {
        for (size_t asked = 0; asked < 2; ++asked) ask_ahead<4>(ahead, job.column_step, columns_ahead, 3 * rows, entry++);
        const uint8_t* const row = column + ptrdiff_t(k) * step;
        ask_rows_ahead<4>(row, step, reach);
        const __m128i a = _mm_shuffle_epi8(load(row), spread);
        const __m128i b = _mm_shuffle_epi8(load(row + step), spread);
        const __m128i c = _mm_shuffle_epi8(load(row + 2 * step), spread);
        const __m128i d = _mm_shuffle_epi8(load(row + 3 * step), spread);
        const __m128i ab_low = _mm_unpacklo_epi32(a, b), ab_high = _mm_unpackhi_epi32(a, b);
        const __m128i cd_low = _mm_unpacklo_epi32(c, d), cd_high = _mm_unpackhi_epi32(c, d);
        const __m128i p0 = _mm_shuffle_epi8(_mm_unpacklo_epi64(ab_low, cd_low), pack);
        const __m128i p1 = _mm_shuffle_epi8(_mm_unpackhi_epi64(ab_low, cd_low), pack);
        const __m128i p2 = _mm_shuffle_epi8(_mm_unpacklo_epi64(ab_high, cd_high), pack);
        const __m128i p3 = _mm_shuffle_epi8(_mm_unpackhi_epi64(ab_high, cd_high), pack);
        const size_t at = 3 * k;
        // The four bytes past the piece are pixels k + 4 and k + 5, stored next.
        if (k + 6 <= rows) {
            store(run0 + at, p0), store(run1 + at, p1), store(run2 + at, p2), store(run3 + at, p3);
        } else {
            store_12(run0 + at, p0), store_12(run1 + at, p1), store_12(run2 + at, p2), store_12(run3 + at, p3);
        }
    }
    turn_rest(job, x, x + 4, k, 3, portable_turn_kernels.turn_pixels);
}

QLX_SSSE3 void turn_pixels_ssse3(const TurnJob& job, size_t first, size_t end) {
    turn_in_tiles<4, 3, 16, 4>(job, first, end, turn_pixel_tile, portable_turn_kernels.turn_pixels);
}

// Eight columns from x on; x + 8 <= row_bytes.
QLX_SSSE3 void turn_byte_tile(const TurnJob& job, size_t x, size_t columns_ahead) {
    const uint8_t* const column = job.first_row + x;
    const ptrdiff_t step = job.row_step;
    uint8_t* runs[8];
    for (size_t c = 0; c < 8; ++c) runs[c] = job.first_run + ptrdiff_t(x + c) * job.column_step;
    const size_t rows = job.rows;
    // The next tile's runs, and how far past this tile's reads it reads the rows (0 where
    // there is no next tile).
    const uint8_t* const ahead = columns_ahead ? runs[0] + 8 * job.column_step : runs[0];
    const size_t reach = x + 16 <= job.row_bytes ? 15 : 0;
    size_t k = 0;
    for (size_t entry = 0; k + 8 <= rows; k += 8) {
        for (size_t asked = 0; asked < 2; ++asked) ask_ahead<8>(ahead, job.column_step, columns_ahead, rows, entry++);
        const uint8_t* const row = column + ptrdiff_t(k) * step;
        ask_rows_ahead<8>(row, step, reach);
        const __m128i ab = _mm_unpacklo_epi8(load_8(row), load_8(row + step));
        const __m128i cd = _mm_unpacklo_epi8(load_8(row + 2 * step), load_8(row + 3 * step));
        const __m128i abcd_low = _mm_unpacklo_epi16(ab, cd), abcd_high = _mm_unpackhi_epi16(ab, cd);
        const __m128i ef = _mm_unpacklo_epi8(load_8(row + 4 * step), load_8(row + 5 * step));
        const __m128i gh = _mm_unpacklo_epi8(load_8(row + 6 * step), load_8(row + 7 * step));
        const __m128i efgh_low = _mm_unpacklo_epi16(ef, gh), efgh_high = _mm_unpackhi_epi16(ef, gh);
        // Each holds two columns of eight rows.
        const __m128i columns[4] = {_mm_unpacklo_epi32(abcd_low, efgh_low), _mm_unpackhi_epi32(abcd_low, efgh_low),
                                    _mm_unpacklo_epi32(abcd_high, efgh_high),
                                    _mm_unpackhi_epi32(abcd_high, efgh_high)};
        for (size_t c = 0; c < 4; ++c) {
            _mm_storel_epi64(reinterpret_cast<__m128i*>(runs[2 * c] + k), columns[c]);
            _mm_storeh_pi(reinterpret_cast<__m64*>(runs[2 * c + 1] + k), _mm_castsi128_ps(columns[c]));
        }
    }
    turn_rest(job, x, x + 8, k, 1, portable_turn_kernels.turn_bytes);
}

QLX_SSSE3 void turn_bytes_ssse3(const TurnJob& job, size_t first, size_t end) {
    turn_in_tiles<8, 1, 8, 8>(job, first, end, turn_byte_tile, portable_turn_kernels.turn_bytes);
}

}  // namespace

const TurnKernels ssse3_turn_kernels = {turn_pixels_ssse3, turn_bytes_ssse3};

bool ssse3_turn_kernels_usable() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("ssse3");
}
