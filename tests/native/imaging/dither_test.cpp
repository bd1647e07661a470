/*
 * Checks ordered dithering of colour and gray pixels down to a 256-colour palette with eight
 * levels each of red and green and four of blue. The expected results come from a plain form of
 * the rule written out here: a channel value splits into a base level and a fraction from 0 to 63,
 * and the level goes up by one where the matrix cell is below the fraction. The palette, the
 * lookup tables, single pixels and whole rows are each held against that form, so a change to the
 * rule has to be made on both sides.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "imaging/dither.h"

namespace {

// Level k is 255 x k / 7 rounded to the nearest whole number: k = 1 gives 36.4, so 36, and k = 2
// gives 72.9, so 73.
const uint8_t eight_levels[8] = {0, 36, 73, 109, 146, 182, 219, 255};
const uint8_t four_levels[4] = {0, 85, 170, 255};

// Indexed [y][x]. It holds 0 to 63 once each, so a fraction f raises the level in exactly f of the
// 64 cells.
const uint8_t matrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},   {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},    {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},   {63, 31, 55, 23, 61, 29, 53, 21},
};

// The first value of each 8-level index.
const int first_of_q8[7] = {0, 37, 73, 110, 146, 183, 219};

// Without the cap 255 would give 7 and a raised level of 8; held at 6, it reaches 7 through its
// fraction instead.
int q8(int v) { return std::min(6, static_cast<int>(std::floor(7.0 * v / 255.0))); }
// Quarter steps of 7 from the start of the index, with 3 added for odd indexes. For 128 the index
// is 3, so (7 x (128 - 110) + 3) / 4 = 32; for 255 it is 7 x 36 / 4 = 63.
int f8(int v) { return (7 * (v - first_of_q8[q8(v)]) + (q8(v) % 2 ? 3 : 0)) / 4; }
// No cap is needed here: 255 gives level 3, and its fraction in f4 is 0 because 255 % 85 is 0, so
// the level is never raised to 4.
int q4(int v) { return static_cast<int>(std::floor(3.0 * v / 255.0)); }
int f4(int v) { return static_cast<int>(std::floor(64.0 * (v % 85) / 85.0)); }

struct Levels {
    int r, g, b;
};

Levels reference_levels(int red, int green, int blue, int x, int y) {
    // Pixel coordinates are only reduced modulo 8 here, so x and y must not be negative.
    const int d = matrix[y % 8][x % 8];
    return {q8(red) + (d < f8(red)), q8(green) + (d < f8(green)), q4(blue) + (d < f4(blue))};
}

int reference_index(int red, int green, int blue, int x, int y) {
    const Levels l = reference_levels(red, green, blue, x, y);
    // Red weighs 32, green 4 and blue 1. Levels 7, 7, 3 give (7 x 8 + 7) x 4 + 3 = 255, so an
    // index always fits a byte.
    return (l.r * 8 + l.g) * 4 + l.b;
}

// Undoes the packing of reference_index: 255 comes apart into 7, 7 and 3.
Levels levels_of(uint8_t index) { return {index / 32, index / 4 % 8, index % 4}; }

std::vector<uint8_t> pattern(size_t bytes, uint32_t seed) {
    std::vector<uint8_t> out(bytes);
    for (uint8_t& b : out) {
        // Unsigned arithmetic wraps at 32 bits by definition, so a seed gives the same bytes on
        // every run and platform.
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return out;
}

TEST(FixedPalette, RedOutermostThenGreenThenBlue) {
    // 256 entries of 4 bytes.
    uint8_t table[1024];
    write_fixed_palette(table);
    int index = 0;
    for (int r = 0; r < 8; ++r)
        for (int g = 0; g < 8; ++g)
            for (int b = 0; b < 4; ++b, ++index) {
                const PaletteColour& c = fixed_palette.colours[index];
                EXPECT_EQ((std::vector<int>{c.red, c.green, c.blue}),
                          (std::vector<int>{eight_levels[r], eight_levels[g], four_levels[b]}))
                    << index;
                EXPECT_EQ(palette_index(r, g, b), index);
                // Colour-table entries are blue, green, red, 0.
                EXPECT_EQ((std::vector<int>{table[4 * index], table[4 * index + 1], table[4 * index + 2],
                                            table[4 * index + 3]}),
                          (std::vector<int>{four_levels[b], eight_levels[g], eight_levels[r], 0}))
                    << index;
            }
}

TEST(DitherTables, FollowTheirRules) {
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(dither_matrix[y][x], matrix[y][x]) << y << "," << x;
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(dither_tables.q8[v], q8(v)) << v;
        EXPECT_EQ(dither_tables.f8[v], f8(v)) << v;
        EXPECT_EQ(dither_tables.q4[v], q4(v)) << v;
        EXPECT_EQ(dither_tables.f4[v], f4(v)) << v;
        // The largest matrix value is 63, so even the highest fraction leaves the cell holding 63
        // at the lower level.
        EXPECT_LE(dither_tables.f8[v], 63) << v;
        EXPECT_LE(dither_tables.f4[v], 63) << v;
    }
    // Each index starts at the first value whose 8-level index it is.
    for (int q = 1; q < 7; ++q) {
        EXPECT_EQ(dither_tables.q8[first_of_q8[q]], q);
        // The loop starts at 1 because index 0 has no value before it: first_of_q8[0] - 1 would
        // read entry -1.
        EXPECT_EQ(dither_tables.q8[first_of_q8[q] - 1], q - 1);
        // Also holds for odd indexes, where the 3 added in f8 is lost in the division by 4.
        EXPECT_EQ(dither_tables.f8[first_of_q8[q]], 0);
    }
}

TEST(DitherPixel, WhiteBlackAndMidGrayFollowTheMatrix) {
    int white_level_6 = 0, mid_red_4 = 0, mid_blue_2 = 0;
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) {
            const Levels white = levels_of(dither_pixel(255, 255, 255, x, y));
            // Level 7 in red and green except where the matrix holds 63; blue always 3.
            EXPECT_EQ(white.r, matrix[y][x] == 63 ? 6 : 7) << x << "," << y;
            EXPECT_EQ(white.g, white.r);
            EXPECT_EQ(white.b, 3);
            white_level_6 += white.r == 6;

            EXPECT_EQ(dither_pixel(0, 0, 0, x, y), 0);

            // 128 has an 8-level index of 3 and a 4-level index of 1, both with a fraction of 32,
            // so half the cells go up in every channel.
            const Levels mid = levels_of(dither_pixel(128, 128, 128, x, y));
            EXPECT_EQ(mid.r, matrix[y][x] < 32 ? 4 : 3) << x << "," << y;
            EXPECT_EQ(mid.g, mid.r);
            EXPECT_EQ(mid.b, matrix[y][x] < 32 ? 2 : 1) << x << "," << y;
            mid_red_4 += mid.r == 4;
            mid_blue_2 += mid.b == 2;
        }
    EXPECT_EQ(white_level_6, 1);
    EXPECT_EQ(mid_red_4, 32);
    EXPECT_EQ(mid_blue_2, 32);
    // The matrix repeats every 8 pixels both ways.
    EXPECT_EQ(dither_pixel(200, 90, 30, 3, 5), dither_pixel(200, 90, 30, 3 + 16, 5 + 8));
}

TEST(DitherPixel, EveryValueAgainstThePlainRule) {
    for (int v = 0; v < 256; ++v)
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x) {
                // Both multipliers are odd, so as v runs through 0 to 255 the other two channels
                // also take each value once, in a different order.
                const int other = (v * 37 + 11) % 256, third = (v * 101 + 200) % 256;
                ASSERT_EQ(dither_pixel(v, other, third, x, y), reference_index(v, other, third, x, y))
                    << v << " at " << x << "," << y;
            }
}

// A picture's rows through dither_rows, against the plain rule per pixel.
struct RowsCase {
    const char* name;
    uint32_t width, rows, bytes_per_pixel;
    // Nonzero means the first byte of a pixel is red; zero means it is blue. It has no bearing on
    // one-byte gray.
    int32_t rgb_order;
    // Makes the last stored row use matrix row 0, rather than the first.
    bool y_from_top;
    bool in_place;
};

const RowsCase rows_cases[] = {
    {"bgr in place", 5, 11, 3, 0, false, true},
    {"rgb in place", 7, 9, 3, 1, false, true},
    {"gray in place", 6, 10, 1, 0, false, true},
    {"bgr from the top into a new block", 9, 13, 3, 0, true, false},
    {"one column, one row", 1, 1, 3, 0, false, true},
};

TEST(DitherRows, EveryPixelRowAndPadding) {
    for (const RowsCase& c : rows_cases) {
        SCOPED_TRACE(c.name);
        // Rows are padded to a multiple of 4 bytes: 5 pixels of 3 bytes are 15, so 16. Output rows
        // hold one byte a pixel, so the same 5 pixels take 8.
        const uint32_t source_stride = (c.width * c.bytes_per_pixel + 3) / 4 * 4;
        const uint32_t output_stride = (c.width + 3) / 4 * 4;
        // Kept apart from the block, since an in-place run overwrites the pixels the expected
        // values are worked from.
        const std::vector<uint8_t> original = pattern(size_t{source_stride} * c.rows, c.width * 31 + c.rows);
        std::vector<uint8_t> block = original;
        // Filled with a nonzero byte, so padding that dither_rows failed to clear would show.
        std::vector<uint8_t> separate(size_t{output_stride} * c.rows, 0xEE);
        uint8_t* output = c.in_place ? block.data() : separate.data();

        DitherRows layout;
        layout.width = c.width;
        layout.rows = c.rows;
        layout.source_stride = source_stride;
        layout.bytes_per_pixel = c.bytes_per_pixel;
        layout.rgb_order = c.rgb_order;
        layout.output_stride = output_stride;
        layout.y_from_top = c.y_from_top;
        dither_rows(block.data(), output, layout);

        for (uint32_t row = 0; row < c.rows; ++row) {
            const int y = c.y_from_top ? int(c.rows - 1 - row) : int(row);
            for (uint32_t x = 0; x < output_stride; ++x) {
                // Columns past the width are padding and must be written as 0.
                int want = 0;
                if (x < c.width) {
                    const uint8_t* p = &original[size_t{row} * source_stride + x * c.bytes_per_pixel];
                    if (c.bytes_per_pixel == 1)
                        want = reference_index(p[0], p[0], p[0], int(x), y);
                    else if (c.rgb_order)
                        want = reference_index(p[0], p[1], p[2], int(x), y);
                    else
                        want = reference_index(p[2], p[1], p[0], int(x), y);
                }
                // Output rows follow each other at output_stride even in place, so the result is
                // packed towards the start of the block rather than left at the source row
                // positions.
                ASSERT_EQ(output[size_t{row} * output_stride + x], want) << "row " << row << " column " << x;
            }
        }
        if (!c.in_place) {
            EXPECT_EQ(block, original) << "the source is left as it was";
        }
    }
}

}  // namespace
