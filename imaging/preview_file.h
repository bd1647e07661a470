// The preview image file: a 7-byte header, then the image rows top row first, each
// pixels_per_line x 3 bytes (red, green, blue), no padding between rows. The prescan
// writes it; the preview window, the dialog thumbnails, the Levels histogram and the
// automatic tone tables read it. Byte layout only, little-endian.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t preview_header_bytes = 7;
constexpr uint8_t preview_mode_colour = 0;  // 3 bytes a pixel
// preview_state when there is no usable preview image.
constexpr int32_t preview_state_none = 2;

struct PreviewHeader {
    uint16_t lines = 0;  // rows in the file
    uint16_t pixels_per_line = 0;
    uint8_t mode = preview_mode_colour;
    uint16_t covered_length = 0;  // hundredths of an inch of the bed that the image covers
};

// Bytes 0-1 lines, 2-3 pixels per line, 4 mode, 5-6 covered length.
void encode_preview_header(const PreviewHeader& header, uint8_t out[preview_header_bytes]);
PreviewHeader decode_preview_header(const uint8_t in[preview_header_bytes]);

// What the main form takes from the start of a preview file.
struct PreviewFacts {
    int32_t preview_state = preview_state_none;
    bool header_read = false;  // a whole header was there; the two counts come from it
    uint16_t line_width = 0;   // pixels per line
    uint16_t line_count = 0;   // lines rounded down to a multiple of 3
};

// The facts of the first `length` bytes of a preview file (null or fewer than 7 bytes: it
// could not be read). preview_state is the mode byte when both counts are nonzero, else
// preview_state_none.
PreviewFacts preview_facts(const uint8_t* bytes, size_t length);
