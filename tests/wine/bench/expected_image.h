// The finished image a scan of the simulated scanner's chart must give, computed here
// from the simulator's sampling and data rules, independently of the source's code: rows
// top first, colour red-green-blue, gray one byte, one bit 8 pixels a byte with 1 = white.
#pragma once

#include <cstdint>
#include <vector>

struct ExpectedImage {
    uint32_t width = 0;
    uint32_t length = 0;
    uint32_t bits = 0;       // 24, 8 or 1
    uint32_t row_bytes = 0;  // 3 x width, width, or (width + 7) / 8
    std::vector<uint8_t> rows;
    const uint8_t* row(uint32_t j) const { return rows.data() + static_cast<size_t>(j) * row_bytes; }
};

// A scan in scan_mode (0 colour, 1 gray, 2 photo, 5 black and white) at dpi of the area
// left, top, width, length in hundredths of an inch, of feeder page `page` (0 flatbed).
ExpectedImage expected_scan(int scan_mode, int dpi, int left, int top, int width, int length, int page = 0);

// The image turned right (1) or left (2).
ExpectedImage turned(const ExpectedImage& image, int rotation);

// Whether pixel row `actual` (at least the image's meaningful bytes) shows row j; bits
// past the width of a one-bit row are not compared.
bool same_row(const ExpectedImage& image, uint32_t j, const uint8_t* actual);

// The sharpen filter at level (-2 .. 3, not 0) as the acquisition runs it, computed the
// plain way: strips of strip_lines rows from the top, each filtered in chunks of
// chunk_lines. A row reads the row above it (itself for the image's first row; across a
// strip boundary the previous strip's last row, unfiltered) and the row below it within
// its strip (itself for a strip's last row); a strip whose last chunk has two rows leaves
// its last row as it was. Columns 1 .. width - 2 change, each byte of a colour pixel as its
// own channel; a sample whose result leaves 0..255 keeps its value.
void sharpen_reference(ExpectedImage* image, uint32_t strip_lines, uint32_t chunk_lines, int level);
