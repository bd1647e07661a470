// The values of the Hue/Saturation dialog away from its window: the committed copy of the
// hue, saturation and lightness arrays packed for the adjustment file and unpacked again,
// the working values made live, and the six colour swatches that preview the Master
// setting being edited. Portable: the dialog only moves the bytes and draws the rows.
#pragma once

#include <cstddef>
#include <cstdint>

// Colour ranges: 0 Master, 1 R, 2 Y, 3 G, 4 C, 5 B, 6 M.
constexpr int hue_ranges = 7;
constexpr int32_t hue_limit = 180;      // degrees either way
constexpr int32_t percent_limit = 100;  // saturation and lightness either way

// A negative value is stored as the value plus this; a stored hue above 180, or a stored
// saturation or lightness above 100, stands for a negative value.
constexpr int32_t packed_negative_offset = 16384;
constexpr size_t packed_range_bytes = 6;  // hue, saturation, lightness, 16 bits each
constexpr size_t packed_hue_saturation_size = hue_ranges * packed_range_bytes;  // 42

struct HueSaturationValues {
    int32_t hue[hue_ranges];
    int32_t saturation[hue_ranges];
    int32_t lightness[hue_ranges];
};

// Packs per range hue, saturation and lightness as 16-bit little-endian values, a negative
// value plus 16384. The values are expected inside their ranges.
void pack_hue_saturation(const HueSaturationValues& values, uint8_t packed[packed_hue_saturation_size]);

// The values a packed copy stands for. A stored value that no packing makes (beyond its
// range once the negative offset is taken off, as a damaged file may hold) is limited to
// the range, so that what is unpacked can be shown and applied as it is.
HueSaturationValues unpack_hue_saturation(const uint8_t packed[packed_hue_saturation_size]);

// The working values as the scan uses them: each hue brought into -180..180 by one turn
// (above 180 minus 360, below -180 plus 360), saturation and lightness limited to -100..100.
HueSaturationValues live_from_working(const HueSaturationValues& working);

// The swatches: six rows of 40 pixels, 3 bytes a pixel in blue, green, red order, of pure
// red, yellow, green, cyan, blue and magenta, beside the R, Y, G, C, B, M buttons.
constexpr int swatch_count = 6;
constexpr uint16_t swatch_row_pixels = 40;
constexpr size_t swatch_row_bytes = 3 * swatch_row_pixels;
void fill_swatch_rows(uint8_t rows[swatch_count][swatch_row_bytes]);

// The number of pixels of a swatch row that a swatch `width` pixels wide shows: the width,
// but never more than the row holds (0 for a width below 1).
uint16_t swatch_pixels(int32_t width);

// Copies the first `pixels` pixels (at most swatch_row_pixels) of a colour row into `out`
// and applies the Master setting to them: hue as (hue + 360) mod 360, saturation and
// lightness offset by +100, the pixels in blue, green, red order.
void shade_swatch_row(const uint8_t row[swatch_row_bytes], uint16_t pixels, int32_t hue, int32_t saturation,
                      int32_t lightness, uint8_t* out);
