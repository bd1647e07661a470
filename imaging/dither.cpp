#include "imaging/dither.h"

namespace {

// Red and green levels round 255 * r / 7; blue levels are exact thirds of 255.
constexpr uint8_t eight_level(uint32_t r) { return static_cast<uint8_t>((255 * r + 3) / 7); }

constexpr FixedPalette make_fixed_palette() {
    FixedPalette palette{};
    for (uint32_t r = 0; r < 8; ++r)
        for (uint32_t g = 0; g < 8; ++g)
            for (uint32_t b = 0; b < 4; ++b)
                palette.colours[palette_index(r, g, b)] = {eight_level(r), eight_level(g),
                                                           static_cast<uint8_t>(85 * b)};
    return palette;
}

// Q8(v) = min(6, 7v / 255); F8(v) = (7 (v - s) + k) / 4 with s the first value of v's index
// and k 3 for odd indexes, 0 for even ones; Q4(v) = 3v / 255; F4(v) = 64 (v mod 85) / 85.
constexpr DitherTables make_dither_tables() {
    DitherTables t{};
    uint32_t first_of_index = 0;
    for (uint32_t v = 0; v < 256; ++v) {
        uint32_t q8 = 7 * v / 255;
        if (q8 > 6) q8 = 6;
        if (v == 0 || q8 != t.q8[v - 1]) first_of_index = v;
        const uint32_t k = (q8 & 1) ? 3 : 0;
        t.q8[v] = static_cast<uint8_t>(q8);
        t.f8[v] = static_cast<uint8_t>((7 * (v - first_of_index) + k) / 4);
        t.q4[v] = static_cast<uint8_t>(3 * v / 255);
        t.f4[v] = static_cast<uint8_t>(64 * (v % 85) / 85);
    }
    return t;
}

}  // namespace

constexpr FixedPalette fixed_palette = make_fixed_palette();
constexpr DitherTables dither_tables = make_dither_tables();

const uint8_t dither_matrix[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},   {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37},  {63, 31, 55, 23, 61, 29, 53, 21},
};

void write_fixed_palette(uint8_t colour_table[1024]) {
    for (uint32_t i = 0; i < 256; ++i) {
        const PaletteColour& c = fixed_palette.colours[i];
        uint8_t* entry = colour_table + 4 * i;
        entry[0] = c.blue;
        entry[1] = c.green;
        entry[2] = c.red;
        entry[3] = 0;
    }
}

void dither_rows(const uint8_t* source, uint8_t* output, const DitherRows& layout) {
    const uint32_t step = layout.bytes_per_pixel;
    // Offsets of red and blue in a pixel; an 8-bit sample is all three.
    const uint32_t red_at = step == 1 ? 0 : layout.rgb_order ? 0 : 2;
    const uint32_t blue_at = step == 1 ? 0 : 2 - red_at;
    const uint32_t green_at = step == 1 ? 0 : 1;
    for (uint32_t row = 0; row < layout.rows; ++row) {
        const uint8_t* in = source + size_t{row} * layout.source_stride;
        uint8_t* out = output + size_t{row} * layout.output_stride;
        const uint32_t y = layout.y_from_top ? layout.rows - 1 - row : row;
        for (uint32_t x = 0; x < layout.width; ++x, in += step)
            out[x] = dither_pixel(in[red_at], in[green_at], in[blue_at], x, y);
        for (uint32_t x = layout.width; x < layout.output_stride; ++x) out[x] = 0;
    }
}
