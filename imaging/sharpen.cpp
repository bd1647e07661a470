#include "imaging/sharpen.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/adjustments.h"

SharpenBuffers sharpen_buffers;
int32_t sharpen_context_valid;
uint16_t sharpen_chunk_lines;

namespace {

// One filtered sample at byte o of the row here.
template <int32_t Level, uint32_t Step>
inline uint8_t filtered_sample(const uint8_t* above, const uint8_t* here, const uint8_t* below, size_t o) {
    // Every sum fits 16 bits (at most 9 * 255), which lets the vectors hold eight samples.
    const uint16_t p = here[o];
    const uint16_t s4 = static_cast<uint16_t>(above[o] + below[o] + here[o - Step] + here[o + Step]);
    if constexpr (Level == -2) {
        const uint16_t s9 = static_cast<uint16_t>(s4 + p + above[o - Step] + above[o + Step] + below[o - Step] +
                                                  below[o + Step]);
        return static_cast<uint8_t>(s9 / 9);
    } else if constexpr (Level == -1) {
        return static_cast<uint8_t>((p + s4 / 4) / 2);
    } else {
        int16_t value;
        if constexpr (Level == 3)
            value = static_cast<int16_t>(static_cast<uint16_t>(5 * p / 2) - static_cast<uint16_t>(3 * s4 / 8));
        else if constexpr (Level == 2)
            value = static_cast<int16_t>(static_cast<uint16_t>(2 * p) - static_cast<uint16_t>(s4 / 4));
        else
            value = static_cast<int16_t>(static_cast<uint16_t>(3 * p / 2) - static_cast<uint16_t>(s4 / 8));
        return static_cast<uint16_t>(value) <= 255u ? static_cast<uint8_t>(value) : static_cast<uint8_t>(p);
    }
}

#if defined(__SSE2__)
// Sixteen samples at once in two halves of eight 16-bit lanes, with the arithmetic of
// filtered_sample: the same sums, the same truncating shifts and divisions (the blur's
// division by 9 as a multiply by 7282 and a shift by 16, exact for every sum up to
// 9 x 255), and the same rule that a sharpened value outside 0..255 keeps the sample.
template <int32_t Level>
inline __m128i filtered_lanes(__m128i p, __m128i s4, __m128i s9) {
    if constexpr (Level == -2) {
        return _mm_mulhi_epu16(s9, _mm_set1_epi16(7282));
    } else if constexpr (Level == -1) {
        return _mm_srli_epi16(_mm_add_epi16(p, _mm_srli_epi16(s4, 2)), 1);
    } else {
        __m128i value;
        if constexpr (Level == 3)
            value = _mm_sub_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(p, 2), p), 1),
                                  _mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(s4, 1), s4), 3));
        else if constexpr (Level == 2)
            value = _mm_sub_epi16(_mm_slli_epi16(p, 1), _mm_srli_epi16(s4, 2));
        else
            value = _mm_sub_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_slli_epi16(p, 1), p), 1), _mm_srli_epi16(s4, 3));
        // Every value lies in -382..637, so a signed comparison tells 0..255.
        const __m128i inside =
            _mm_and_si128(_mm_cmpgt_epi16(value, _mm_set1_epi16(-1)), _mm_cmplt_epi16(value, _mm_set1_epi16(256)));
        return _mm_or_si128(_mm_and_si128(inside, value), _mm_andnot_si128(inside, p));
    }
}

template <int32_t Level, uint32_t Step>
inline void filter_16(uint8_t* out, const uint8_t* above, const uint8_t* here, const uint8_t* below, size_t o) {
    const __m128i zero = _mm_setzero_si128();
    auto load = [](const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); };
    const __m128i a = load(above + o), b = load(below + o), l = load(here + o - Step), r = load(here + o + Step),
                  c = load(here + o);
    __m128i halves[2];
    for (int h = 0; h < 2; ++h) {
        auto widen = [h, zero](__m128i v) { return h == 0 ? _mm_unpacklo_epi8(v, zero) : _mm_unpackhi_epi8(v, zero); };
        const __m128i p = widen(c);
        const __m128i s4 = _mm_add_epi16(_mm_add_epi16(widen(a), widen(b)), _mm_add_epi16(widen(l), widen(r)));
        __m128i s9 = zero;
        if constexpr (Level == -2) {
            const __m128i corners =
                _mm_add_epi16(_mm_add_epi16(widen(load(above + o - Step)), widen(load(above + o + Step))),
                              _mm_add_epi16(widen(load(below + o - Step)), widen(load(below + o + Step))));
            s9 = _mm_add_epi16(_mm_add_epi16(s4, p), corners);
        }
        halves[h] = filtered_lanes<Level>(p, s4, s9);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + o), _mm_packus_epi16(halves[0], halves[1]));
}
#endif

// One row: columns 1 .. width - 2, read from the unfiltered rows above, here and below and
// written to out. Step is the pixel size; each byte is filtered with the bytes of the same
// channel, so the three channels of a colour row run in one pass over consecutive bytes. A
// sharpened value outside 0..255 keeps the sample as it was, which is its unfiltered value
// here[o]; the select keeps the loop free of branches, and the blocks of 16 let the compiler
// use vector instructions. The rows never overlap: out is in the strip, the others in the
// work and context buffers.
template <int32_t Level, uint32_t Step>
void filter_samples(uint8_t* __restrict out, const uint8_t* __restrict above, const uint8_t* __restrict here,
                    const uint8_t* __restrict below, uint32_t width) {
    const size_t end = width > 1 ? size_t{width - 1} * Step : 0;
    size_t o = Step;
#if defined(__SSE2__)
    // A block's reads reach here[o + 15 + Step], which lies within the row while
    // o + 16 <= end.
    for (; o + 16 <= end; o += 16) filter_16<Level, Step>(out, above, here, below, o);
#else
    for (; o + 16 <= end; o += 16)
        for (size_t k = 0; k < 16; ++k) out[o + k] = filtered_sample<Level, Step>(above, here, below, o + k);
#endif
    for (; o < end; ++o) out[o] = filtered_sample<Level, Step>(above, here, below, o);
}

using RowFilter = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t);

template <uint32_t Step>
RowFilter row_filter(int32_t level) {
    switch (level) {
        case 3: return filter_samples<3, Step>;
        case 2: return filter_samples<2, Step>;
        case 1: return filter_samples<1, Step>;
        case -1: return filter_samples<-1, Step>;
        case -2: return filter_samples<-2, Step>;
        default: return nullptr;
    }
}

}  // namespace

uint32_t sharpen_row_bytes(int32_t layout, uint32_t width, int32_t family) {
    switch (layout) {
        case layout_raw_colour: return 3 * width;
        case layout_raw_single: return family == family_colour ? 3 * width : width;
        case layout_bitmap_24: return (3 * width + 3) / 4 * 4;
        case layout_bitmap_8: return (width + 3) / 4 * 4;
        default: return 0;
    }
}

void sharpen_strip(uint16_t lines, int32_t layout, uint16_t width, int32_t level, int32_t family) {
    const uint32_t row_bytes = sharpen_row_bytes(layout, width, family);
    const bool colour = layout == layout_raw_colour || layout == layout_bitmap_24;
    const RowFilter filter_row = colour ? row_filter<3>(level) : row_filter<1>(level);
    const SharpenBuffers& buffers = sharpen_buffers;
    if (lines == 0 || row_bytes == 0 || filter_row == nullptr) return;
    if (buffers.strip == nullptr || buffers.work == nullptr || buffers.context == nullptr) return;
    const uint32_t work_rows = buffers.work_bytes / row_bytes;
    if (work_rows < 3 || buffers.context_bytes / row_bytes < 3) return;

    if (layout == layout_bitmap_24 || layout == layout_bitmap_8) sharpen_chunk_lines = lines;
    // The chunk logic needs three rows per chunk but the last; the work buffer bounds it.
    uint32_t chunk_lines = sharpen_chunk_lines < 3 ? 3 : sharpen_chunk_lines;
    if (chunk_lines > work_rows) chunk_lines = work_rows;

    uint8_t* const work = buffers.work;
    uint8_t* const context = buffers.context;
    uint8_t* chunk = buffers.strip;
    uint32_t remaining = lines;
    while (remaining > 0) {
        const uint32_t n = remaining < chunk_lines ? remaining : chunk_lines;
        std::memcpy(work, chunk, size_t{n} * row_bytes);
        // The chunk's row i as the filter reads it: row -1 is the row above, and a chunk of
        // one or two rows is read as three, its missing rows copies of its last.
        const uint8_t* above = sharpen_context_valid ? context + 2 * row_bytes : work;
        sharpen_context_valid = 1;
        const uint32_t rows = n < 3 ? 3 : n;
        auto work_row = [&](int64_t i) -> const uint8_t* {
            if (i < 0) return above;
            return work + size_t(i < n ? i : n - 1) * row_bytes;
        };

        for (uint32_t i = 0; i + 2 < rows; ++i)
            filter_row(chunk + size_t{i} * row_bytes, work_row(int64_t{i} - 1), work_row(i), work_row(i + 1), width);

        // Saved after the first pass, which still read the previous context as its row above.
        for (uint32_t k = 0; k < 3; ++k)
            std::memcpy(context + k * row_bytes, work_row(int64_t{rows} - 3 + k), row_bytes);

        // A call's last chunk of one or two rows ends the call; of two, its last row stays.
        if (remaining < 3) break;

        const uint8_t* below = remaining > n ? chunk + size_t{n} * row_bytes : context + 2 * row_bytes;
        filter_row(chunk + size_t{n - 2} * row_bytes, context, context + row_bytes, context + 2 * row_bytes, width);
        filter_row(chunk + size_t{n - 1} * row_bytes, context + row_bytes, context + 2 * row_bytes, below, width);

        chunk += size_t{n} * row_bytes;
        remaining -= n;
    }
}
