// The sharpen/soften filter: a 3 x 3 neighbourhood filter over the rows of a strip, in place,
// carrying the last unfiltered row of one strip into the next so that an image filtered
// strip by strip from the top sees its rows as one picture.
#pragma once

#include <cstdint>

// Row formats of sharpen_strip.
constexpr int32_t layout_raw_colour = 0;  // 3 bytes per pixel, 3 * width bytes
constexpr int32_t layout_raw_single = 1;  // width bytes (3 * width in the colour family)
constexpr int32_t layout_bitmap_24 = 3;   // 3 bytes per pixel, rows padded to 4 bytes
constexpr int32_t layout_bitmap_8 = 4;    // 1 byte per pixel, rows padded to 4 bytes

// The filter's buffers, set up by its caller for the duration of an image.
struct SharpenBuffers {
    uint8_t* strip;        // the rows to filter, changed in place
    uint8_t* work;         // unfiltered copies of a chunk's rows
    uint32_t work_bytes;   // at least three rows and at least the chunk height
    uint8_t* context;      // the last three unfiltered rows of the previous chunk
    uint32_t context_bytes;  // at least three rows
};
extern SharpenBuffers sharpen_buffers;

// 0 before an image's first strip (the caller clears it); the filter sets it to 1.
extern int32_t sharpen_context_valid;

// Rows filtered per chunk. Raw layouts: set by the caller to 65535 / row bytes before the
// first strip; bitmap layouts: set by the filter to the strip's row count.
extern uint16_t sharpen_chunk_lines;

// Row length in bytes of a layout, 0 for an unknown one.
uint32_t sharpen_row_bytes(int32_t layout, uint32_t width, int32_t family);

// Filters `lines` rows of `width` pixels in sharpen_buffers.strip at level -2..3 (3 strongest
// sharpening, 0 off, -1 soften, -2 blur); family is scan_mode mod 3. Columns 1 .. width - 2
// change; levels 1 to 3 keep a sample whose result falls outside 0..255. The rows above and
// below the image's first and each call's last row are the rows themselves. Does nothing
// when a buffer is missing or too small for three rows, or for another level or layout.
void sharpen_strip(uint16_t lines, int32_t layout, uint16_t width, int32_t level, int32_t family);
