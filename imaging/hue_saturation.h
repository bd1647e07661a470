// Hue, saturation and lightness applied to 24-bit pixels in place, in integer arithmetic
// only (no floating point, no tables), after the tone tables. Where the processor has AVX2
// the pixels are adjusted 16 at a time, with the same results.
#pragma once

#include <cstdint>

// Pixel byte orders.
constexpr int32_t order_rgb = 0;  // raw scan lines; any other value means B, G, R (bitmap rows)
constexpr int32_t order_bgr = 1;

// pixels holds `lines` rows of byte_count / 3 pixels each, back to back. hue is the shift in
// degrees 0..359 ((hue[0] + 360) mod 360), saturation and lightness 0..200 (the setting + 100,
// so 100 leaves them). Values outside those ranges are brought into them (hue mod 360, the
// others limited to 0..200).
void adjust_hue_saturation(uint8_t* pixels, uint16_t byte_count, uint16_t lines, int32_t hue, int32_t saturation,
                           int32_t lightness, int32_t order);
