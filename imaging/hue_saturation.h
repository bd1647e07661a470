// Hue, saturation and lightness applied to 24-bit pixels in place, in integer arithmetic
// only (no floating point, no tables), after the tone tables. Where the processor has AVX2 or
// AVX-512 the pixels are adjusted 16 or 32 at a time, with the same results.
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

// The forms of the pixel loop; adjust_hue_saturation runs the widest this processor has.
// Tests and benchmarks run each form the processor has.
enum class HueSaturationForm { portable, avx2, avx512 };

bool hue_saturation_form_usable(HueSaturationForm form);

// adjust_hue_saturation in the given form (the portable one where the processor lacks it).
void adjust_hue_saturation_in_form(HueSaturationForm form, uint8_t* pixels, uint16_t byte_count, uint16_t lines,
                                   int32_t hue, int32_t saturation, int32_t lightness, int32_t order);
