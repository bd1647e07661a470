// A native transfer's DIB saved as a BMP file: the file header, then the packed DIB
// (header, colour table, pixels) as the source laid it out.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

// What a DIB holds, read from its header after the block was checked.
struct DibSummary {
    int32_t width = 0;
    int32_t height = 0;  // rows; the header's sign only says the order
    uint16_t bits = 0;
    uint32_t colours = 0;     // entries of the colour table
    uint32_t stride = 0;      // bytes per row, a multiple of 4
    uint32_t pixel_offset = 0;  // from the start of the DIB: header, colour table, masks
    uint32_t dib_bytes = 0;   // header to the last pixel row
    int32_t x_pels_per_metre = 0;
};

// Checks that the block holds a DIB whose header, colour table and pixels fit inside it;
// false with the reason otherwise.
bool read_dib_summary(const uint8_t* dib, size_t block_bytes, DibSummary* summary, std::string& error);

// Writes the DIB held by the global memory block as the BMP file `path`; false with the
// reason (nothing is left at `path` then). The block stays the caller's.
bool save_dib_as_bmp(HGLOBAL dib, const std::string& path, DibSummary* summary, std::string& error);
