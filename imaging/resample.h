// Area-averaging resampler: a finished image at the resolution it was scanned at becomes
// the image at a smaller requested resolution, strip by strip as its rows arrive.
//
// Each output pixel is the area-weighted mean of the input pixels it covers. Along an
// axis scanned at `from` dpi and delivered at `to` dpi, input pixel i covers
// [i * to, (i + 1) * to) and output pixel k covers [k * from, (k + 1) * from); a weight is
// the length of an overlap, in whole units, and the weight of an input pixel is the
// product of its two axes' weights. With A the weighted sum of the samples and T the sum
// of the weights, the output sample is A / T rounded half up: (2A + T) / (2T), integer
// division. An output pixel at the image's right or bottom edge that the input covers
// only in part is the mean of what it covers.
//
// One-bit rows (1 = white, first pixel in the most significant bit) are taken through
// gray: a white pixel counts 255, a black one 0; the mean Y becomes white again when it
// reaches the mode's threshold: 128 for black and white, 16 * B4[row % 4][column % 4] + 8
// for the Photo mode's 4 x 4 Bayer matrix B4, at the output pixel's place.
#pragma once

#include <cstddef>
#include <cstdint>

enum class ResampleKind { rgb, gray, one_bit_threshold, one_bit_dither };

struct ResampleShape {
    ResampleKind kind = ResampleKind::gray;
    uint32_t in_width = 0;   // pixels of an input row
    uint32_t in_length = 0;  // input rows of the whole image
    uint32_t out_width = 0;
    uint32_t out_length = 0;
    uint16_t from_x = 0;  // resolution scanned across
    uint16_t to_x = 0;    // resolution delivered across, 1..from_x
    uint16_t from_y = 0;
    uint16_t to_y = 0;
    uint32_t out_row_bytes = 0;  // bytes written for each output row; those past its pixels are 0
};

// The streaming state, carried from strip to strip: the column weights, the input
// columns summed with their vertical weights for the output row under way, and that row's
// horizontal sums, made when it is complete.
struct Resampler {
    ResampleShape shape;
    uint32_t channels = 0;
    uint32_t unit_in_x = 0, unit_out_x = 0;  // to_x and from_x without their common divisor
    uint32_t unit_in_y = 0, unit_out_y = 0;
    uint32_t* column_target = nullptr;  // per input column: the output column it starts in
    uint16_t* column_first = nullptr;   // its weight there; the rest goes to the next column
    uint16_t* column_second = nullptr;
    uint32_t* column_cover = nullptr;   // per output column: the weight all input columns give it
    uint32_t* row_sums = nullptr;       // (out_width + 2) x channels: the output row's sums
    uint32_t* accumulated = nullptr;    // in_width x channels: input columns, vertically weighted
    uint32_t accumulated_weight = 0;    // vertical weight in `accumulated`
    uint8_t* gray_row = nullptr;        // a one-bit input row as gray samples
    uint32_t rows_in = 0;
    uint32_t rows_out = 0;
    void* block = nullptr;
};

// The pixels an axis of `pixels` at `from` dpi has at `to` dpi: pixels * to / from
// rounded half up, and at least 1 for a non-empty axis.
uint32_t resampled_size(uint32_t pixels, uint16_t from, uint16_t to);

// Bytes of an input row of a shape's kind and width, before any padding.
uint32_t resample_row_bytes(ResampleKind kind, uint32_t width);

// Prepares a resampler. False for a shape it cannot take (an empty side, a resolution of
// 0, an enlargement, output rows too short) or when its memory cannot be had.
bool resampler_begin(Resampler* resampler, const ResampleShape& shape);

// Takes `count` input rows, `row_stride` bytes apart, and writes each output row they
// complete to `out`, one after another, out_row_bytes each; `out` must hold `count` rows.
// Rows past the image's input length are ignored. Returns the rows written.
uint32_t resample_rows(Resampler* resampler, const uint8_t* rows, uint32_t count, size_t row_stride, uint8_t* out);

// At the image's end: writes the last output row when the input covered it only in part
// and it was not written yet. Returns the rows written (0 or 1).
uint32_t resample_finish(Resampler* resampler, uint8_t* out);

// Frees the resampler's memory; a resampler never begun, or ended already, is ignored.
void resampler_end(Resampler* resampler);
