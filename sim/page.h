// The document on the simulated scanner's glass: the built-in colour test chart or a
// 24-bit BMP, addressed in 1/600 inch from the bed's top-left corner so that every
// resolution samples the same page.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Rgb {
    uint8_t r, g, b;
};
inline bool operator==(Rgb a, Rgb b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
inline bool operator!=(Rgb a, Rgb b) { return !(a == b); }

constexpr Rgb white = {255, 255, 255};
constexpr int32_t chart_width = 5100;   // 8.5 in
constexpr int32_t chart_length = 8400;  // 14 in

// Where the chart prints a feeder page's number ("PAGE n"), in 1/600 inch.
constexpr int32_t page_number_left = 400;
constexpr int32_t page_number_top = 7860;
constexpr int32_t page_number_dot = 60;  // one dot of the 5 x 7 glyphs

// The chart's colour at document point (x, y); page 0 is a flatbed page, pages from 1
// on carry their number. White outside the 8.5 x 14 in chart.
Rgb chart_point(int32_t x, int32_t y, int page);

// Text printed with the chart's 5 x 7 font: whether the glyph cell grid of `text`,
// placed with its top-left corner at (left, top) in dots of `dot` units, is dark at
// (x, y). Characters outside 0-9, A-Z are blank.
bool text_dark(const char* text, int32_t left, int32_t top, int32_t dot, int32_t x, int32_t y);

// The chart's row y, chart_point (x, y, page) for x = 0 .. chart_width - 1, drawn a band
// and a glyph cell at a time.
void chart_row(int32_t y, int page, Rgb* row);

// A number for what row y of the chart shows: two rows with the same number are the
// same row (the bands repeat their rows), so a scan draws and samples only rows whose
// number differs from the row before.
uint64_t chart_row_key(int32_t y, int page);

struct BmpImage {
    int32_t width = 0;
    int32_t height = 0;
    int32_t dpi = 300;
    std::vector<uint8_t> rgb;  // top row first, 3 bytes a pixel
};

// Resolution of a BMP from its horizontal pixels-per-metre field: x 0.0254 rounded to
// the nearest whole number; 300 when the field holds no usable value.
int32_t bmp_dpi(int32_t pixels_per_metre);

// Reads an uncompressed 24-bit BMP (bottom-up or top-down). False for anything else,
// a truncated file or one too large to hold.
bool load_bmp(const std::string& path, BmpImage* image);

// What lies on the glass: the chart, or a BMP at the top-left corner with white beyond.
struct Document {
    bool is_bmp = false;
    BmpImage bmp;
};

// The document at point (x, y) in 1/600 inch for the given page (0 flatbed, 1.. feeder).
// A BMP of d dpi shows its pixel (x * d / 600, y * d / 600); feeder pages of a BMP are
// stamped with their number as the chart's are.
Rgb document_point(const Document& document, int32_t x, int32_t y, int page);

// One delivered line of a scan at `resolution` dpi: pixel i samples the document at
// x = x0 + i * 600 / resolution on the line at y (integer arithmetic, truncated).
void sample_line(const Document& document, int page, int32_t x0, int32_t y, int32_t resolution, uint32_t count,
                 Rgb* out);
