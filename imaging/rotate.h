// Quarter turns of an image fed strip by strip, top to bottom, into a whole-image buffer.
//
// rows = 0 starts an image: the destination is allocated (allocate_locked_block, zero-filled,
// row_bytes * height + 65536 bytes for 24- and 8-bit pixels, row_bytes * 8 * ((height + 7) / 8)
// + 65536 bytes for 1-bit pixels) and returned, or null when it cannot be had; source is not
// read. Every later call places the next strip of rows rows of row_bytes bytes and returns the
// destination (null when no image was started). Strips whose row_bytes, height or bits differ
// from the start call's, and rows beyond the image (height, for 1-bit pixels height rounded up
// to a multiple of 8), are not placed. The caller owns the destination and frees it with
// release_locked_block. Rows of short strips may be held back and placed together with
// later ones; the destination is complete once all the image's rows have been passed.
// Large blocks of 8- and 24-bit rows may be shared among a few threads (see parallel.h;
// under Windows only while a BandThreads exists), all of which have finished when the call
// returns.
//
// Destination rows are not padded: height bytes (8-bit), 3 * height bytes (24-bit, the pixel
// bytes keep their order) or (height + 7) / 8 bytes (1-bit, leftmost pixel in the most
// significant bit); there are row_bytes, row_bytes / 3 or 8 * row_bytes of them.
//
// A one-bit image turned right is expected to begin with (8 - height % 8) % 8 zero rows
// inserted by the caller, so that its top row lands in destination column height - 1; its
// strips then add up to height rounded up to a multiple of 8.
#pragma once

#include <cstdint>

using RotateRoutine = uint8_t* (*)(const uint8_t* source, int32_t row_bytes, int32_t rows, int32_t height,
                                   int32_t bits);

// Clockwise: source pixel (x, r) goes to destination row x, column height - 1 - r.
uint8_t* rotate_right_90(const uint8_t* source, int32_t row_bytes, int32_t rows, int32_t height, int32_t bits);

// Counter-clockwise: source pixel (x, r) goes to destination row W - 1 - x, column r.
uint8_t* rotate_left_90(const uint8_t* source, int32_t row_bytes, int32_t rows, int32_t height, int32_t bits);

// Indexed by the rotation setting: 0 none (no routine), 1 Right 90, 2 Left 90.
extern const RotateRoutine rotate_routines[3];
