// The pictures of the prescanned page that the adjustment dialogs and the preview pane draw:
// packed bottom-up bitmaps (a 40-byte BITMAPINFOHEADER, a 256-entry colour table for 8-bit
// pictures, the pixels, 1,024 spare bytes), scaled from the preview image file's rows with
// keep/drop maps, and adjusted in place with the current tone tables, sharpening and
// hue/saturation. Byte layouts and arithmetic only; the Windows side reads the file and
// owns the memory.
#pragma once

#include <cstddef>
#include <cstdint>

#include "imaging/adjustments.h"

// The most preview image rows a picture is made from: a whole-bed prescan of the scanner.
// A prescan of fewer lines is made into a picture from the lines it has.
constexpr uint32_t preview_buffer_rows = 1051;

constexpr uint32_t bitmap_header_bytes = 40;
constexpr uint32_t colour_table_bytes = 1024;  // 256 entries of blue, green, red, 0
constexpr uint32_t picture_spare_bytes = 1024;

// Width and height of a picture.
struct PictureSize {
    uint16_t width = 0;
    uint16_t height = 0;
};

// The fields of a BITMAPINFOHEADER, in their order.
struct BitmapHeader {
    uint32_t size = bitmap_header_bytes;
    int32_t width = 0;
    int32_t height = 0;
    uint16_t planes = 1;
    uint16_t bit_count = 0;
    uint32_t compression = 0;
    uint32_t size_image = 0;
    int32_t x_pels_per_meter = 0;
    int32_t y_pels_per_meter = 0;
    uint32_t clr_used = 0;
    uint32_t clr_important = 0;
};

// The 40 header bytes, little-endian.
void write_bitmap_header(const BitmapHeader& header, uint8_t out[bitmap_header_bytes]);
BitmapHeader read_bitmap_header(const uint8_t in[bitmap_header_bytes]);

// A row of that many bytes padded with zeros to a multiple of 4.
constexpr uint64_t padded_row_bytes(uint64_t bytes) { return (bytes + 3) / 4 * 4; }

// Where the parts of a picture lie in its block. Counted in 64 bits so that a size too
// large for the platform shows before anything is allocated.
struct PictureLayout {
    uint16_t bit_count = 0;       // 24 for the colour family, 8 for gray and black and white
    uint64_t row_bytes = 0;       // padded
    uint64_t pixels_offset = 0;   // 40 (24-bit) or 1,064 (8-bit)
    uint64_t pixel_bytes = 0;     // height x row_bytes
    uint64_t block_bytes = 0;     // header, colour table, pixels and the spare bytes
};
PictureLayout picture_layout(uint32_t width, uint32_t height, int32_t family);

// The colour tables of 8-bit pictures: gray family entry i = (i, i, i); black-and-white
// family entries 0..127 black and 128..255 white, which shows the picture thresholded at 128.
void write_gray_ramp(uint8_t table[colour_table_bytes]);
void write_threshold_table(uint8_t table[colour_table_bytes]);

// Writes a picture's header and, for 8-bit pictures, its colour table at the start of the
// block. Resolutions in dots per inch become pixels per metre (dpi x 10000 / 254).
void write_picture_header(uint8_t* block, uint32_t width, uint32_t height, int32_t family, uint16_t x_resolution,
                          uint16_t y_resolution);

// The keep/drop map of `source` rows or columns onto `target`: counts[i] is how often
// source i is written (0, 1 or 2). Shrinking keeps source i when an accumulator, grown by
// target for each source, reaches source (source is then taken off); growing writes each
// source once and a second time when the accumulator, grown by target - source, reaches
// source. Targets up to twice the source come out whole; the written total is returned.
uint32_t build_scale_map(uint8_t* counts, uint32_t source, uint32_t target);

// Fills a picture's pixels (height rows of padded_row_bytes each, zeroed beforehand) from
// buffer_rows rows (at most preview_buffer_rows) of 3 x source_columns bytes (red, green,
// blue per pixel), bottom row first. The colour family exchanges red and blue in the buffer and writes 3 bytes a
// pixel (blue, green, red); the gray and black-and-white families write the red byte.
// Returns 1, or 0 when the column map's memory cannot be had.
int build_picture_pixels(uint8_t* buffer, uint32_t buffer_rows, uint16_t source_columns, uint32_t width,
                         uint32_t height, int32_t family, uint8_t* pixels);

// Adjusts a picture in place, as the block holds it (header, colour table, pixels): the
// sharpen filter at `sharpness` (unless 0 or excluded_adjustment is exclude_sharp; skipped
// when its buffers cannot be had), the tone tables (8-bit: table 0; 24-bit: red through 0,
// green 1, blue 2; the padding after each row is left alone), then for 24-bit pictures the
// Master hue, saturation and lightness (unless all 0 or excluded_adjustment is
// exclude_hue_saturation).
void adjust_thumbnail(uint8_t* picture, const ToneTableSet* tables, int32_t sharpness);
