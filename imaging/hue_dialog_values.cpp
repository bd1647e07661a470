// The Hue/Saturation dialog's values: packing, making live, and the swatch rows.
#include "imaging/hue_dialog_values.h"

#include <cstring>

#include "imaging/hue_saturation.h"

namespace {

int32_t limit(int32_t value, int32_t bound) { return value < -bound ? -bound : value > bound ? bound : value; }

// A negative value lands just below 16384: -30 becomes 16354 (0x3FE2) and is written as E2 3F, low
// byte first whatever the host's byte order.
void write_stored(uint8_t* at, int32_t value) {
    const uint16_t stored = static_cast<uint16_t>(value < 0 ? value + packed_negative_offset : value);
    at[0] = static_cast<uint8_t>(stored);
    at[1] = static_cast<uint8_t>(stored >> 8);
}

int32_t read_stored(const uint8_t* at, int32_t bound) {
    int32_t value = at[0] | (at[1] << 8);
    // The bound alone tells the sign, so it must be the one for this field: 150 is a valid hue,
    // but as a saturation it becomes 150 - 16384 and is then limited to -100.
    if (value > bound) value -= packed_negative_offset;
    return limit(value, bound);
}

// Blue, green, red of the six swatch colours.
constexpr uint8_t swatch_colours[swatch_count][3] = {
    {0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255},
};

}  // namespace

// Nothing is limited here: a hue of 200 would be stored as 200 and unpack as -180, so values must
// already be in range.
void pack_hue_saturation(const HueSaturationValues& values, uint8_t packed[packed_hue_saturation_size]) {
    for (int range = 0; range < hue_ranges; ++range) {
        uint8_t* at = packed + range * packed_range_bytes;
        write_stored(at, values.hue[range]);
        write_stored(at + 2, values.saturation[range]);
        write_stored(at + 4, values.lightness[range]);
    }
}

HueSaturationValues unpack_hue_saturation(const uint8_t packed[packed_hue_saturation_size]) {
    HueSaturationValues values{};
    for (int range = 0; range < hue_ranges; ++range) {
        const uint8_t* at = packed + range * packed_range_bytes;
        values.hue[range] = read_stored(at, hue_limit);
        values.saturation[range] = read_stored(at + 2, percent_limit);
        values.lightness[range] = read_stored(at + 4, percent_limit);
    }
    return values;
}

HueSaturationValues live_from_working(const HueSaturationValues& working) {
    HueSaturationValues live{};
    for (int range = 0; range < hue_ranges; ++range) {
        int32_t hue = working.hue[range];
        // One turn only, then the limit: 270 gives -90 and -200 gives 160, while 600 gives 240 and
        // ends at 180.
        if (hue > hue_limit) hue -= 360;
        if (hue < -hue_limit) hue += 360;
        live.hue[range] = limit(hue, hue_limit);
        live.saturation[range] = limit(working.saturation[range], percent_limit);
        live.lightness[range] = limit(working.lightness[range], percent_limit);
    }
    return live;
}

void fill_swatch_rows(uint8_t rows[swatch_count][swatch_row_bytes]) {
    for (int swatch = 0; swatch < swatch_count; ++swatch)
        for (uint16_t pixel = 0; pixel < swatch_row_pixels; ++pixel)
            std::memcpy(rows[swatch] + 3 * pixel, swatch_colours[swatch], 3);
}

uint16_t swatch_pixels(int32_t width) {
    if (width < 1) return 0;
    // The comparison comes before the narrowing, so a width of 65537 gives 40 rather than wrapping
    // to 1.
    return width > swatch_row_pixels ? swatch_row_pixels : static_cast<uint16_t>(width);
}

void shade_swatch_row(const uint8_t row[swatch_row_bytes], uint16_t pixels, int32_t hue, int32_t saturation,
                      int32_t lightness, uint8_t* out) {
    // Limiting first keeps the copy inside the row; `out` needs room for three bytes per remaining
    // pixel, at most 120.
    if (pixels > swatch_row_pixels) pixels = swatch_row_pixels;
    const uint16_t bytes = static_cast<uint16_t>(3 * pixels);
    std::memcpy(out, row, bytes);
    // The adjustment works in place on the copy, so the source row keeps its pure colour for the
    // next call. A hue of -30 is passed as 330, and a saturation or lightness of 0 as the neutral
    // 100.
    adjust_hue_saturation(out, bytes, 1, (hue % 360 + 360) % 360, saturation + 100, lightness + 100, order_bgr);
}
