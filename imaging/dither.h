// The fixed 8-8-4 palette and the ordered dither that maps 24-bit (or 8-bit gray) pixels
// onto it, for drawing pictures on displays of 8 bits per pixel or fewer.
#pragma once

#include <cstddef>
#include <cstdint>

// Palette index of red and green levels 0..7 and blue level 0..3: red outermost.
constexpr uint8_t palette_index(uint32_t red, uint32_t green, uint32_t blue) {
    return static_cast<uint8_t>((red * 8 + green) * 4 + blue);
}

// One palette colour.
struct PaletteColour {
    uint8_t red, green, blue;
};

// Entry (r * 8 + g) * 4 + b holds red level r, green level g, blue level b; red and green
// levels are 255 * r / 7 rounded (0, 36, 73, ... 255), blue levels 85 * b.
struct FixedPalette {
    PaletteColour colours[256];
};
extern const FixedPalette fixed_palette;

// Writes the palette as 256 colour-table entries of a bitmap (blue, green, red, 0 each).
void write_fixed_palette(uint8_t colour_table[1024]);

// The 8 x 8 ordered-dither matrix, values 0..63, indexed [y mod 8][x mod 8].
extern const uint8_t dither_matrix[8][8];

// Quantisation of a sample: the 8-level index (0..6) with its fraction (0..63) and the
// 4-level index (0..3) with its fraction (0..63). A sample goes one level up where the
// matrix value is below its fraction.
struct DitherTables {
    uint8_t q8[256], f8[256], q4[256], f4[256];
};
extern const DitherTables dither_tables;

// The palette index of one pixel at row y, column x.
inline uint8_t dither_pixel(uint8_t red, uint8_t green, uint8_t blue, uint32_t x, uint32_t y) {
    const DitherTables& t = dither_tables;
    const uint8_t d = dither_matrix[y & 7][x & 7];
    const uint32_t r = t.q8[red] + (d < t.f8[red] ? 1u : 0u);
    const uint32_t g = t.q8[green] + (d < t.f8[green] ? 1u : 0u);
    const uint32_t b = t.q4[blue] + (d < t.f4[blue] ? 1u : 0u);
    return palette_index(r, g, b);
}

// How the rows of a bitmap are dithered.
struct DitherRows {
    uint32_t width = 0;           // pixels per row
    uint32_t rows = 0;
    uint32_t source_stride = 0;   // bytes from one source row to the next
    uint32_t bytes_per_pixel = 3; // 3 (24-bit) or 1 (8-bit: the sample is red, green and blue)
    int32_t rgb_order = 0;        // 24-bit pixels: 0 blue, green, red; non-zero red, green, blue
    uint32_t output_stride = 0;   // bytes from one output row to the next; columns past the
                                  // width up to it are written with index 0
    bool y_from_top = false;      // false: y counts from the first row in memory (the bottom
                                  // row of a bitmap); true: from the last (its top row)
};

// Writes one palette index per pixel. Output and source may start at the same address when
// the output stride is not larger than the source stride: every output byte lies at or below
// the source bytes still to be read.
void dither_rows(const uint8_t* source, uint8_t* output, const DitherRows& layout);
