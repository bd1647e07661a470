/*
 * Checks a resampler that shrinks images strip by strip, by comparing it with a slow computation
 * over the whole image. test_image makes a repeatable picture, reference averages the input pixels
 * under each output pixel by overlap area, and streamed feeds the same picture to the resampler in
 * strips of varying height. Both results must agree byte for byte, row padding included, so any
 * change to rounding or thresholds has to be made on both sides. Further tests pin hand-worked
 * means, the one-bit thresholds, the output sizes and the shapes that are refused.
 */
#include "imaging/resample.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <cstdint>
#include <vector>

namespace {

// Rows lie row_bytes apart, which may exceed the packed width. One-bit rows hold eight pixels a
// byte, the leftmost in the top bit, and a set bit is white.
struct Image {
    uint32_t width = 0, length = 0, row_bytes = 0;
    std::vector<uint8_t> bytes;
};

uint32_t channels(ResampleKind kind) { return kind == ResampleKind::rgb ? 3 : 1; }
bool one_bit(ResampleKind kind) {
    return kind == ResampleKind::one_bit_threshold || kind == ResampleKind::one_bit_dither;
}

// A deterministic picture with smooth and sharp parts, so that rounding and edges matter.
Image test_image(ResampleKind kind, uint32_t width, uint32_t length, uint32_t seed) {
    Image image;
    image.width = width;
    image.length = length;
    image.row_bytes = one_bit(kind) ? (width + 7) / 8 : width * channels(kind);
    image.bytes.assign(static_cast<size_t>(image.row_bytes) * length, 0);
    // The arithmetic is unsigned and wraps by definition, so a seed gives the same picture on
    // every platform.
    uint32_t state = seed * 2654435761u + 1;
    for (uint32_t y = 0; y < length; ++y) {
        uint8_t* row = image.bytes.data() + static_cast<size_t>(y) * image.row_bytes;
        for (uint32_t x = 0; x < width; ++x) {
            state = state * 1103515245u + 12345u;
            // Only the top byte is used, because the low bits of a generator with a power-of-two
            // modulus repeat after short periods.
            const uint32_t noise = state >> 24;
            // The ramp climbs by 7 per pixel and wraps, which gives the sharp edges: on row 0, x =
            // 36 gives 252 and x = 37 gives 259 - 256 = 3.
            const uint32_t ramp = (x * 7 + y * 3) % 256;
            if (one_bit(kind)) {
                if (((ramp + noise) & 0xff) >= 128) row[x / 8] = static_cast<uint8_t>(row[x / 8] | (0x80 >> (x % 8)));
            } else {
                // Channel 1 is the noise, while channels 0 and 2 are the ramp, shifted by 0 and
                // 170. Gray has channel 0 only, so its pictures are the ramp alone.
                for (uint32_t c = 0; c < channels(kind); ++c)
                    row[x * channels(kind) + c] = static_cast<uint8_t>(c == 1 ? noise : (ramp + c * 85) % 256);
            }
        }
    }
    return image;
}

uint32_t sample(const Image& image, ResampleKind kind, uint32_t x, uint32_t y, uint32_t c) {
    const uint8_t* row = image.bytes.data() + static_cast<size_t>(y) * image.row_bytes;
    // Bits read as 0 or 255, so one-bit input goes through the same averaging as gray.
    if (one_bit(kind)) return (row[x / 8] >> (7 - x % 8) & 1) ? 255 : 0;
    return row[x * channels(kind) + c];
}

// Length shared by two half-open intervals; the clamp gives 0 rather than a negative weight when
// they are apart.
int64_t overlap(int64_t a0, int64_t a1, int64_t b0, int64_t b1) {
    return std::max<int64_t>(0, std::min(a1, b1) - std::max(a0, b0));
}

// The plain whole-image form of the rule: every output sample from every input pixel that
// overlaps it, with the unreduced resolutions as lengths.
Image reference(const Image& in, ResampleKind kind, uint32_t out_width, uint32_t out_length, uint16_t from_x,
                uint16_t to_x, uint16_t from_y, uint16_t to_y, uint32_t out_row_bytes) {
    static const int bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
    Image out;
    out.width = out_width;
    out.length = out_length;
    out.row_bytes = out_row_bytes;
    out.bytes.assign(static_cast<size_t>(out_row_bytes) * out_length, 0);
    for (uint32_t j = 0; j < out_length; ++j) {
        // Input row y covers y * to_y up to (y + 1) * to_y, and output row j covers j * from_y up
        // to (j + 1) * from_y, so all edges are whole numbers. At 300 to 200, output row 1 spans
        // 300 to 600: it starts in input row 1 (200 to 400, weight 100) and takes all of row 2
        // (weight 200).
        const uint32_t y_first = static_cast<uint32_t>(uint64_t{j} * from_y / to_y);
        for (uint32_t k = 0; k < out_width; ++k) {
            const uint32_t x_first = static_cast<uint32_t>(uint64_t{k} * from_x / to_x);
            for (uint32_t c = 0; c < channels(kind); ++c) {
                uint64_t sum = 0, total = 0;
                for (uint32_t y = y_first; y < in.length && uint64_t{y} * to_y < uint64_t{j + 1} * from_y; ++y) {
                    const int64_t wy = overlap(int64_t{y} * to_y, int64_t{y + 1} * to_y, int64_t{j} * from_y,
                                               int64_t{j + 1} * from_y);
                    // The width limit cuts off an output pixel that reaches past the image. With
                    // 301 pixels at 300 to 200, output pixel 200 spans 60000 to 60300 but input
                    // ends at 60200, so total counts 200 per unit of height and the mean is over
                    // real pixels only.
                    for (uint32_t x = x_first; x < in.width && uint64_t{x} * to_x < uint64_t{k + 1} * from_x; ++x) {
                        const int64_t wx = overlap(int64_t{x} * to_x, int64_t{x + 1} * to_x, int64_t{k} * from_x,
                                                   int64_t{k + 1} * from_x);
                        sum += sample(in, kind, x, y, c) * static_cast<uint64_t>(wx * wy);
                        total += static_cast<uint64_t>(wx * wy);
                    }
                }
                // Rounds half up in integers: 0 and 255 with weight 1 each give (510 + 2) / 4 =
                // 128. The total is never 0 for a nonempty image, as sizes round up by at most
                // half an output pixel or to a single pixel, so the last one still overlaps the
                // input.
                const uint64_t mean = (2 * sum + total) / (2 * total);
                uint8_t* row = out.bytes.data() + static_cast<size_t>(j) * out_row_bytes;
                if (!one_bit(kind)) {
                    row[k * channels(kind) + c] = static_cast<uint8_t>(mean);
                } else {
                    // Matrix entries 0 to 15 give thresholds from 8 to 248 in steps of 16, picked
                    // by output position. They are compared with the mean after rounding, not the
                    // exact fraction.
                    const uint64_t threshold =
                        kind == ResampleKind::one_bit_threshold ? 128 : 16 * bayer[j % 4][k % 4] + 8;
                    if (mean >= threshold) row[k / 8] = static_cast<uint8_t>(row[k / 8] | (0x80 >> (k % 8)));
                }
            }
        }
    }
    return out;
}

// Runs the streaming resampler over the image in strips of the given heights, in turn.
Image streamed(const Image& in, const ResampleShape& shape, const std::vector<uint32_t>& strip_heights) {
    Resampler resampler;
    Image out;
    out.width = shape.out_width;
    out.length = shape.out_length;
    out.row_bytes = shape.out_row_bytes;
    EXPECT_TRUE(resampler_begin(&resampler, shape));
    std::vector<uint8_t> strip_out;
    uint32_t taken = 0;
    for (size_t s = 0; taken < in.length; ++s) {
        // Heights are used in rotation and the last strip is cut to what remains: 77 rows in
        // strips of 7, 1 and 13 end with 7, 1 and 6.
        uint32_t n = std::min(strip_heights[s % strip_heights.size()], in.length - taken);
        // Output never has more rows than input, so n rows of room are enough for n input rows.
        // The 0xAA fill exposes bytes the resampler leaves unwritten, padding included, since the
        // reference holds zeros there.
        strip_out.assign(static_cast<size_t>(n) * shape.out_row_bytes, 0xAA);
        uint32_t rows = resample_rows(&resampler, in.bytes.data() + static_cast<size_t>(taken) * in.row_bytes, n,
                                      in.row_bytes, strip_out.data());
        EXPECT_LE(rows, n);
        out.bytes.insert(out.bytes.end(), strip_out.begin(), strip_out.begin() + rows * shape.out_row_bytes);
        taken += n;
    }
    // An output row that reaches past the last input row may still be pending, so finish gets room
    // for one more row, and whatever it returns is appended before the resampler is ended.
    strip_out.assign(shape.out_row_bytes, 0xAA);
    uint32_t last = resample_finish(&resampler, strip_out.data());
    out.bytes.insert(out.bytes.end(), strip_out.begin(), strip_out.begin() + last * shape.out_row_bytes);
    resampler_end(&resampler);
    return out;
}

// Picture size, resolutions for each axis and the strip heights that streamed repeats in turn.
struct ResampleCase {
    ResampleKind kind;
    uint32_t width, length;
    uint16_t from_x, to_x, from_y, to_y;
    std::vector<uint32_t> strips;
};

const ResampleCase cases[] = {
    {ResampleKind::rgb, 600, 90, 600, 200, 600, 200, {1}},                // a whole factor of three
    {ResampleKind::rgb, 301, 77, 300, 200, 300, 200, {7, 1, 13}},         // 3 : 2, partial edges
    {ResampleKind::gray, 257, 101, 300, 201, 300, 201, {64}},             // no common factor
    {ResampleKind::gray, 151, 150, 150, 1, 150, 1, {5}},                  // down to one pixel
    {ResampleKind::gray, 120, 99, 600, 599, 300, 150, {2, 3}},            // x and y apart
    {ResampleKind::gray, 64, 40, 300, 300, 300, 300, {9}},                // equal resolutions
    // Vertical weights up to 599: products of a sample and its weight beyond 16 bits.
    {ResampleKind::gray, 70, 90, 300, 200, 600, 599, {4}},
    {ResampleKind::rgb, 40, 50, 600, 400, 600, 599, {1, 6}},
    {ResampleKind::one_bit_dither, 70, 90, 300, 200, 600, 597, {8}},
    {ResampleKind::one_bit_threshold, 333, 97, 600, 200, 600, 200, {11}}, // rows of odd bits
    {ResampleKind::one_bit_threshold, 100, 60, 300, 250, 300, 120, {1, 4}},
    {ResampleKind::one_bit_dither, 203, 88, 300, 200, 300, 200, {3, 17}},
    {ResampleKind::one_bit_dither, 50, 50, 150, 149, 150, 149, {50}},
};

TEST(Resample, StreamedStripsMatchTheWholeImageReference) {
    uint32_t seed = 1;
    for (const ResampleCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << static_cast<int>(c.kind) << ", " << c.width << " x " << c.length
                                        << ", " << c.from_x << " -> " << c.to_x << " by " << c.from_y << " -> "
                                        << c.to_y);
        const Image in = test_image(c.kind, c.width, c.length, seed++);
        ResampleShape shape;
        shape.kind = c.kind;
        shape.in_width = c.width;
        shape.in_length = c.length;
        shape.out_width = resampled_size(c.width, c.from_x, c.to_x);
        shape.out_length = resampled_size(c.length, c.from_y, c.to_y);
        shape.from_x = c.from_x;
        shape.to_x = c.to_x;
        shape.from_y = c.from_y;
        shape.to_y = c.to_y;
        // One-bit rows padded to four bytes, as the upright finished image has them.
        const uint32_t packed = resample_row_bytes(c.kind, shape.out_width);
        // For example, 333 pixels at 600 to 200 become 111, which take 14 bytes and are padded to
        // 16.
        shape.out_row_bytes = one_bit(c.kind) ? (packed + 3) / 4 * 4 : packed;
        const Image expected = reference(in, c.kind, shape.out_width, shape.out_length, c.from_x, c.to_x, c.from_y,
                                         c.to_y, shape.out_row_bytes);
        const Image got = streamed(in, shape, c.strips);
        ASSERT_EQ(got.bytes.size(), expected.bytes.size());
        EXPECT_TRUE(got.bytes == expected.bytes);
        // At equal resolutions each output pixel covers exactly one input pixel, so the input must
        // come back unchanged. The byte comparison also needs equal row lengths, which the
        // unpadded gray case has.
        if (c.from_x == c.to_x && c.from_y == c.to_y) {
            EXPECT_TRUE(got.bytes == in.bytes);
        }
    }
}

TEST(Resample, MeansOfKnownBlocks) {
    // 600 -> 200 dpi: each output pixel is the mean of three by three input pixels.
    Image in;
    in.width = 6;
    in.length = 3;
    in.row_bytes = 6;
    in.bytes = {0, 0, 0, 10, 20, 30, 0, 0, 0, 40, 50, 60, 0, 0, 1, 70, 80, 91};
    ResampleShape shape;
    shape.kind = ResampleKind::gray;
    shape.in_width = 6;
    shape.in_length = 3;
    shape.out_width = 2;
    shape.out_length = 1;
    shape.from_x = shape.from_y = 600;
    shape.to_x = shape.to_y = 200;
    shape.out_row_bytes = 2;
    // Strips of two rows split the three-row block into 2 + 1, so partial sums must survive from
    // one call to the next.
    const Image out = streamed(in, shape, {2});
    // 1/9 rounds to 0; 451/9 = 50.1 rounds to 50.
    EXPECT_EQ(out.bytes, (std::vector<uint8_t>{0, 50}));

    // 300 -> 200 dpi across a three-pixel row: the output's first pixel has all of input 0
    // and half of input 1 (weights 2 and 1 of 3), the second the other half and input 2.
    Image edge;
    edge.width = 3;
    edge.length = 1;
    edge.row_bytes = 3;
    edge.bytes = {0, 255, 100};
    // Kind and out_row_bytes carry over from the first shape, as this output is also two gray
    // pixels wide.
    shape.in_width = 3;
    shape.in_length = 1;
    shape.out_width = 2;
    shape.out_length = 1;
    shape.from_x = shape.from_y = 300;
    shape.to_x = shape.to_y = 200;
    const Image out2 = streamed(edge, shape, {1});
    EXPECT_EQ(out2.bytes, (std::vector<uint8_t>{85, 152}));  // 255/3 = 85; (255 + 200)/3 = 151.67
}

TEST(Resample, OneBitThroughGrayKeepsTheModesThreshold) {
    // Every second pixel white: a mean of 127.5, 128 after rounding, which black and white
    // makes white and the Photo matrix white wherever 16 * B4 + 8 is 128 or less.
    Image in;
    in.width = 16;
    in.length = 4;
    in.row_bytes = 2;
    // 0x55 is 01010101, so each output pixel averages one black and one white input pixel.
    in.bytes.assign(8, 0x55);
    ResampleShape shape;
    shape.in_width = 16;
    shape.in_length = 4;
    shape.out_width = 8;
    shape.out_length = 4;
    shape.from_x = 600;
    shape.to_x = 300;
    shape.from_y = shape.to_y = 600;
    shape.out_row_bytes = 1;
    shape.kind = ResampleKind::one_bit_threshold;
    EXPECT_EQ(streamed(in, shape, {4}).bytes, (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF}));
    shape.kind = ResampleKind::one_bit_dither;
    // B4 entries at most 7 give thresholds of at most 120: rows 0 8 2 10 / 12 4 14 6 /
    // 3 11 1 9 / 15 7 13 5.
    EXPECT_EQ(streamed(in, shape, {1}).bytes, (std::vector<uint8_t>{0xAA, 0x55, 0xAA, 0x55}));
}

struct SizeCase {
    uint32_t pixels;
    uint16_t from, to;
    uint32_t size;
};

TEST(Resample, SizesRoundHalfUp) {
    // 2550 * 199 / 300 is exactly 1691.5 and goes up to 1692. One pixel at 600 to 1 would round to
    // 0 but is kept at 1, while an empty side stays 0.
    const SizeCase size_cases[] = {
        {2550, 300, 200, 1700}, {2550, 300, 199, 1692}, {5100, 600, 200, 1700}, {1275, 150, 100, 850},
        {1, 600, 1, 1},         {3, 300, 100, 1},       {5, 300, 100, 2},       {300, 300, 300, 300},
        {0, 300, 200, 0},
    };
    for (const SizeCase& c : size_cases)
        EXPECT_EQ(resampled_size(c.pixels, c.from, c.to), c.size) << c.pixels << " " << c.from << " " << c.to;
}

TEST(Resample, RefusesShapesItCannotMake) {
    ResampleShape good;
    good.kind = ResampleKind::gray;
    good.in_width = good.in_length = 10;
    good.out_width = good.out_length = 5;
    good.from_x = good.from_y = 300;
    good.to_x = good.to_y = 150;
    good.out_row_bytes = 5;
    Resampler r;
    // The unaltered shape must be accepted first; otherwise the refusals below could come from a
    // fault shared by all the copies.
    ASSERT_TRUE(resampler_begin(&r, good));
    resampler_end(&r);
    // Each copy breaks one rule: a target resolution above the source, rows of 4 bytes for 5 gray
    // pixels, a zero resolution, and an image without rows.
    ResampleShape enlarging = good;
    enlarging.to_x = 301;
    ResampleShape short_rows = good;
    short_rows.out_row_bytes = 4;
    ResampleShape no_resolution = good;
    no_resolution.from_y = 0;
    ResampleShape empty = good;
    empty.in_length = 0;
    // The same resampler is used again after each refusal. A refused begin must leave it in a
    // state where resample_rows yields no rows and resampler_end can still be called.
    for (const ResampleShape& bad : {enlarging, short_rows, no_resolution, empty}) {
        EXPECT_FALSE(resampler_begin(&r, bad));
        uint8_t out[8] = {};
        EXPECT_EQ(resample_rows(&r, out, 1, 8, out), 0u);
        resampler_end(&r);
    }
}

}  // namespace
