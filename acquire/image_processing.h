// The line processing that the whole-image acquisition and the memory transfer share:
// the rotation pre-pass over the raw work file, plane interleaving, tone tables, hue and
// one-bit inversion, the sharpening buffers and the readiness check after the data.
#pragma once

#include <windows.h>

#include <cstdint>

// The work buffer both readers process raw lines in: 1 MB, of which all but the last
// 128 KB take lines; raw colour lines are read to colour_read_offset and interleaved
// down to its start.
constexpr SIZE_T work_buffer_bytes = 0x100000;
constexpr uint32_t work_buffer_usable = work_buffer_bytes - 0x20000;
constexpr uint32_t colour_read_offset = 65000;

// The whole image after the rotation pre-pass, and where the next line is read from.
struct TurnedImage {
    uint8_t* image = nullptr;  // the rotation's destination, released with release_locked_block
    const uint8_t* read_position = nullptr;
};

// Turns the whole raw image the way the job was prepared, strip by strip from the raw
// work file, which it then deletes, and describes the job as the turned image. False when
// its memory could not be had, or the job is turned already or its image does not lie
// within its lines (turned->image, if set, is still to be released).
bool rotate_raw_image(TurnedImage* turned);

// One raw colour line of three planes becomes RGB pixels.
void interleave_line(uint8_t* pixels, const uint8_t* planes, uint16_t plane_bytes);

// Tone tables and hue (colour, not in a prescan), the gray table, or the one-bit
// inversion (the scanner delivers 1 = black, the finished image holds 1 = white) over n
// lines of line_bytes from `lines` on.
void adjust_lines(uint8_t* lines, uint32_t n, uint32_t line_bytes, int prescan);

// The sharpening filter's two blocks from the block allocator, filtering the work buffer.
struct SharpenSet {
    bool on = false;
    int held = 0;  // blocks taken from the block allocator, to be given back with block_free
};

SharpenSet take_sharpen_buffers(uint8_t* work, uint32_t line_bytes, int prescan);

// Rows the filter takes per chunk for raw lines of line_bytes: as many as fit in 64 KB,
// and never fewer than the three its chunks need, so that rows longer than 21,845 bytes
// are sharpened too (the work buffer holds four of them).
uint16_t sharpen_chunk_height(uint32_t line_bytes);

// The scanner must still be ready after its data; false after the message.
bool ready_after_acquisition();
