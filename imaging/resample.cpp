#include "imaging/resample.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/locked_block.h"

namespace {

// The scanner's Photo matrix; a one-bit pixel is black below 16 * B4 + 8.
constexpr uint8_t bayer4[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
constexpr uint32_t black_and_white_threshold = 128;

uint32_t common_divisor(uint32_t a, uint32_t b) {
    while (b != 0) {
        uint32_t r = a % b;
        a = b;
        b = r;
    }
    return a;
}

uint32_t channels_of(ResampleKind kind) { return kind == ResampleKind::rgb ? 3 : 1; }

bool one_bit(ResampleKind kind) {
    return kind == ResampleKind::one_bit_threshold || kind == ResampleKind::one_bit_dither;
}

size_t align8(size_t bytes) { return (bytes + 7) / 8 * 8; }

// Exact division of the rounding's dividends (below 2^30) by an invariant divisor: with
// 2^(l-1) < d <= 2^l and m = ceil(2^(30+l) / d), n / d = (n * m) >> (30 + l) for every
// n < 2^30 (Granlund and Montgomery).
struct Reciprocal {
    uint64_t multiplier = 0;
    uint32_t shift = 0;
};

Reciprocal reciprocal_of(uint32_t divisor) {
    uint32_t l = 0;
    while ((uint64_t{1} << l) < divisor) ++l;
    Reciprocal r;
    r.shift = 30 + l;
    r.multiplier = ((uint64_t{1} << r.shift) + divisor - 1) / divisor;
    return r;
}

// The rounded mean of a weighted sum: (2A + T) / (2T); white where nothing was covered.
inline uint32_t rounded_mean(uint32_t sum, uint32_t total, const Reciprocal& by_twice_total) {
    if (total == 0) return 255;
    return static_cast<uint32_t>((uint64_t{2 * sum + total} * by_twice_total.multiplier) >> by_twice_total.shift);
}

// Sums of whole runs of `run` accumulated input columns when each input column lies in
// one output column; the last output column takes what is left of the covered row.
template <uint32_t channels>
void sum_runs(uint32_t* sums, const uint32_t* columns, uint32_t width, uint32_t out_width, uint32_t run) {
    for (uint32_t k = 0; k < out_width; ++k) {
        const uint32_t first = k * run;
        const uint32_t end = k + 1 == out_width || first + run > width ? width : first + run;
        uint32_t sum[channels] = {};
        for (uint32_t i = first; i < end; ++i) {
#pragma GCC unroll 3
            for (uint32_t c = 0; c < channels; ++c) sum[c] += columns[i * channels + c];
        }
#pragma GCC unroll 3
        for (uint32_t c = 0; c < channels; ++c) sums[k * channels + c] = sum[c];
    }
}

// The general case: an input column gives its first weight to its output column and its
// second to the next. Output columns are at least as long as input columns, so the
// target advances by at most one from column to column; the sums of the column under way
// and of the next are kept apart from memory until the target moves on.
template <uint32_t channels>
void sum_weighted(Resampler* r, const uint32_t* columns) {
    const uint32_t width = r->shape.in_width;
    const uint32_t* target = r->column_target;
    const uint16_t* first = r->column_first;
    const uint16_t* second = r->column_second;
    uint32_t* sums = r->row_sums;
    std::memset(sums, 0, sizeof(uint32_t) * (r->shape.out_width + 2) * channels);
    uint32_t k = target[0];
    uint32_t here[channels] = {}, next[channels] = {};
    for (uint32_t i = 0; i < width; ++i) {
        if (target[i] != k) {
#pragma GCC unroll 3
            for (uint32_t c = 0; c < channels; ++c) {
                sums[k * channels + c] += here[c];
                here[c] = next[c];
                next[c] = 0;
            }
            k = target[i];
        }
        const uint32_t w1 = first[i], w2 = second[i];
#pragma GCC unroll 3
        for (uint32_t c = 0; c < channels; ++c) {
            const uint32_t v = columns[i * channels + c];
            here[c] += v * w1;
            next[c] += v * w2;
        }
    }
#pragma GCC unroll 3
    for (uint32_t c = 0; c < channels; ++c) {
        sums[k * channels + c] += here[c];
        sums[(k + 1) * channels + c] += next[c];
    }
}

// Horizontal sums of the accumulated input columns into row_sums, by output column.
void sum_columns(Resampler* r) {
    const ResampleShape& s = r->shape;
    const uint32_t* columns = r->accumulated;
    if (r->unit_in_x == 1) {
        const uint32_t covered = s.out_width * r->unit_out_x;
        const uint32_t width = s.in_width < covered ? s.in_width : covered;
        if (r->channels == 3) sum_runs<3>(r->row_sums, columns, width, s.out_width, r->unit_out_x);
        else sum_runs<1>(r->row_sums, columns, width, s.out_width, r->unit_out_x);
        return;
    }
    if (r->channels == 3) sum_weighted<3>(r, columns);
    else sum_weighted<1>(r, columns);
}

// acc[n] += bytes[n] * weight for n < samples; weight fits 16 bits. With SSE2, 16 samples
// at a time: each 16-bit sample's product is put together from its low and high halves.
void accumulate_bytes(uint32_t* __restrict acc, const uint8_t* __restrict bytes, size_t samples, uint32_t weight) {
    size_t n = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    const __m128i factor = _mm_set1_epi16(static_cast<short>(weight));
    for (; n + 16 <= samples; n += 16) {
        const __m128i sixteen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + n));
        const __m128i halves[2] = {_mm_unpacklo_epi8(sixteen, zero), _mm_unpackhi_epi8(sixteen, zero)};
        for (int h = 0; h < 2; ++h) {
            const __m128i low = _mm_mullo_epi16(halves[h], factor);
            const __m128i high = _mm_mulhi_epu16(halves[h], factor);
            __m128i* at = reinterpret_cast<__m128i*>(acc + n + 8 * h);
            _mm_storeu_si128(at, _mm_add_epi32(_mm_loadu_si128(at), _mm_unpacklo_epi16(low, high)));
            _mm_storeu_si128(at + 1, _mm_add_epi32(_mm_loadu_si128(at + 1), _mm_unpackhi_epi16(low, high)));
        }
    }
#endif
    for (; n < samples; ++n) acc[n] += bytes[n] * weight;
}

// Each byte of one-bit pixels as eight gray samples, first pixel first: 255 white, 0 black.
struct GrayOfBits {
    uint8_t samples[256][8];
    constexpr GrayOfBits() : samples() {
        for (int byte = 0; byte < 256; ++byte)
            for (int bit = 0; bit < 8; ++bit) samples[byte][bit] = (byte >> (7 - bit) & 1) ? 255 : 0;
    }
};
constexpr GrayOfBits gray_of_bits;

// Adds an input row, each sample times its vertical weight, to the accumulated columns;
// one-bit rows as their gray samples.
void accumulate(Resampler* r, const uint8_t* row, uint32_t weight) {
    const uint32_t width = r->shape.in_width;
    if (one_bit(r->shape.kind)) {
        for (uint32_t i = 0; i < (width + 7) / 8; ++i)
            std::memcpy(r->gray_row + 8 * i, gray_of_bits.samples[row[i]], 8);
        accumulate_bytes(r->accumulated, r->gray_row, width, weight);
    } else {
        accumulate_bytes(r->accumulated, row, static_cast<size_t>(width) * r->channels, weight);
    }
    r->accumulated_weight += weight;
}

// Writes the output row under way and starts the next one empty.
void emit_row(Resampler* r, uint8_t* out) {
    const ResampleShape& s = r->shape;
    const uint32_t vertical = r->accumulated_weight;
    sum_columns(r);
    const uint32_t* acc = r->row_sums;
    // Every column but those at the right edge is covered by a whole output unit.
    const uint32_t full_total = r->unit_out_x * vertical;
    const Reciprocal full = reciprocal_of(2 * full_total);
    auto divisor = [&](uint32_t total) { return total == full_total ? full : reciprocal_of(2 * total); };
    std::memset(out, 0, s.out_row_bytes);
    if (!one_bit(s.kind)) {
        const uint32_t channels = r->channels;
        for (uint32_t k = 0; k < s.out_width; ++k) {
            const uint32_t total = r->column_cover[k] * vertical;
            const Reciprocal by = divisor(total);
            for (uint32_t c = 0; c < channels; ++c, ++acc, ++out)
                *out = static_cast<uint8_t>(rounded_mean(*acc, total, by));
        }
    } else {
        const uint8_t* dither_row = bayer4[r->rows_out & 3];
        const bool dither = s.kind == ResampleKind::one_bit_dither;
        for (uint32_t k = 0; k < s.out_width; ++k) {
            const uint32_t total = r->column_cover[k] * vertical;
            const uint32_t level = rounded_mean(acc[k], total, divisor(total));
            const uint32_t threshold = dither ? 16u * dither_row[k & 3] + 8u : black_and_white_threshold;
            if (level >= threshold) out[k >> 3] = static_cast<uint8_t>(out[k >> 3] | (0x80u >> (k & 7)));
        }
    }
    std::memset(r->accumulated, 0, sizeof(uint32_t) * s.in_width * r->channels);
    r->accumulated_weight = 0;
    ++r->rows_out;
}

}  // namespace

uint32_t resampled_size(uint32_t pixels, uint16_t from, uint16_t to) {
    if (pixels == 0 || from == 0) return 0;
    const uint64_t size = (2 * uint64_t{pixels} * to + from) / (2 * uint64_t{from});
    return size == 0 ? 1 : static_cast<uint32_t>(size);
}

uint32_t resample_row_bytes(ResampleKind kind, uint32_t width) {
    return one_bit(kind) ? (width + 7) / 8 : width * channels_of(kind);
}

bool resampler_begin(Resampler* r, const ResampleShape& shape) {
    *r = Resampler{};
    const ResampleShape& s = shape;
    if (s.in_width == 0 || s.in_length == 0 || s.out_width == 0 || s.out_length == 0) return false;
    if (s.from_x == 0 || s.to_x == 0 || s.to_x > s.from_x || s.from_y == 0 || s.to_y == 0 || s.to_y > s.from_y)
        return false;
    if (s.out_row_bytes < resample_row_bytes(s.kind, s.out_width)) return false;
    r->shape = s;
    r->channels = channels_of(s.kind);
    const uint32_t gx = common_divisor(s.from_x, s.to_x), gy = common_divisor(s.from_y, s.to_y);
    r->unit_in_x = s.to_x / gx;
    r->unit_out_x = s.from_x / gx;
    r->unit_in_y = s.to_y / gy;
    r->unit_out_y = s.from_y / gy;

    // One block: the per-column tables, then the sums and the accumulation.
    const size_t targets = align8(sizeof(uint32_t) * s.in_width);
    const size_t weights = align8(sizeof(uint16_t) * s.in_width);
    const size_t cover = align8(sizeof(uint32_t) * s.out_width);
    const size_t sums = align8(sizeof(uint32_t) * (s.out_width + 2) * r->channels);
    const size_t acc = align8(sizeof(uint32_t) * s.in_width * r->channels);
    const size_t gray = one_bit(s.kind) ? align8(s.in_width) : 0;  // whole bytes of eight pixels
    auto* block = static_cast<uint8_t*>(allocate_locked_block(targets + 2 * weights + cover + sums + acc + gray));
    if (!block) return false;
    r->block = block;
    r->column_target = reinterpret_cast<uint32_t*>(block);
    r->column_first = reinterpret_cast<uint16_t*>(block + targets);
    r->column_second = reinterpret_cast<uint16_t*>(block + targets + weights);
    r->column_cover = reinterpret_cast<uint32_t*>(block + targets + 2 * weights);
    r->row_sums = reinterpret_cast<uint32_t*>(block + targets + 2 * weights + cover);
    r->accumulated = reinterpret_cast<uint32_t*>(block + targets + 2 * weights + cover + sums);
    r->gray_row = gray ? block + targets + 2 * weights + cover + sums + acc : nullptr;
    std::memset(r->column_cover, 0, cover);
    std::memset(r->accumulated, 0, acc);

    // An input column covers at most two output columns, as the output's are the longer.
    // Columns past the output's right edge give weight 0 to a spare sum beyond it.
    const uint64_t in_unit = r->unit_in_x, out_unit = r->unit_out_x;
    for (uint32_t i = 0; i < s.in_width; ++i) {
        const uint64_t start = i * in_unit, end = start + in_unit;
        uint64_t k = start / out_unit;
        uint64_t boundary = (k + 1) * out_unit;
        uint32_t w1 = static_cast<uint32_t>((end < boundary ? end : boundary) - start);
        uint32_t w2 = static_cast<uint32_t>(in_unit - w1);
        if (k >= s.out_width) {
            k = s.out_width;
            w1 = w2 = 0;
        } else if (k + 1 >= s.out_width) {
            w2 = 0;
        }
        r->column_target[i] = static_cast<uint32_t>(k);
        r->column_first[i] = static_cast<uint16_t>(w1);
        r->column_second[i] = static_cast<uint16_t>(w2);
        if (k < s.out_width) r->column_cover[k] += w1;
        if (k + 1 < s.out_width) r->column_cover[k + 1] += w2;
    }
    return true;
}

uint32_t resample_rows(Resampler* r, const uint8_t* rows, uint32_t count, size_t row_stride, uint8_t* out) {
    if (!r->block) return 0;
    const ResampleShape& s = r->shape;
    uint32_t written = 0;
    for (uint32_t j = 0; j < count; ++j, rows += row_stride) {
        if (r->rows_in >= s.in_length || r->rows_out >= s.out_length) {
            ++r->rows_in;
            continue;
        }
        // Input row rows_in covers [start, end); the output row under way ends at boundary.
        const uint64_t start = uint64_t{r->rows_in} * r->unit_in_y, end = start + r->unit_in_y;
        const uint64_t boundary = uint64_t{r->rows_out + 1} * r->unit_out_y;
        ++r->rows_in;
        if (end < boundary) {
            accumulate(r, rows, r->unit_in_y);
            continue;
        }
        accumulate(r, rows, static_cast<uint32_t>(boundary - start));
        emit_row(r, out + static_cast<size_t>(written) * s.out_row_bytes);
        ++written;
        if (end > boundary && r->rows_out < s.out_length) accumulate(r, rows, static_cast<uint32_t>(end - boundary));
    }
    return written;
}

uint32_t resample_finish(Resampler* r, uint8_t* out) {
    if (!r->block || r->accumulated_weight == 0 || r->rows_out >= r->shape.out_length) return 0;
    emit_row(r, out);
    return 1;
}

void resampler_end(Resampler* r) {
    release_locked_block(r->block);
    r->block = nullptr;
}
