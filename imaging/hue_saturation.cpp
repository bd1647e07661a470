#include "imaging/hue_saturation.h"

namespace {

int32_t limit(int32_t value, int32_t low, int32_t high) { return value < low ? low : value > high ? high : value; }

}  // namespace

void adjust_hue_saturation(uint8_t* pixels, uint16_t byte_count, uint16_t lines, int32_t hue, int32_t saturation,
                           int32_t lightness, int32_t order) {
    // Every value below stays within 0..255 and every product below 65536, so unsigned
    // arithmetic gives the 16-bit results exactly.
    const uint32_t turn = static_cast<uint32_t>(((hue % 360) + 360) % 360);
    const uint32_t spread = static_cast<uint32_t>(limit(saturation, 0, 200));
    const uint32_t light = static_cast<uint32_t>(limit(lightness, 0, 200));
    const int32_t red_at = order == order_rgb ? 0 : 2;
    const int32_t blue_at = 2 - red_at;
    const uint32_t pixel_count = uint32_t{lines} * (byte_count / 3u);

    for (uint32_t i = 0; i < pixel_count; ++i, pixels += 3) {
        uint32_t r = pixels[red_at], g = pixels[1], b = pixels[blue_at];
        if (!(r == g && g == b)) {
            // Largest M, smallest m, the remaining value and the hue. The sector bases are
            // 0, 59, 119, 179, 239, 299, as the images have always been adjusted.
            uint32_t high, low, middle, h;
            if (r < g) {
                if (g < b) {
                    high = b, low = r, middle = g, h = 179 + (b - g) * 60 / (b - r);
                } else if (r < b) {
                    high = g, low = r, middle = b, h = 119 + (b - r) * 60 / (g - r);
                } else {
                    high = g, low = b, middle = r, h = 59 + (g - r) * 60 / (g - b);
                }
            } else if (g < b) {
                if (r < b)
                    high = b, low = g, middle = r, h = 239 + (r - g) * 60 / (b - g);
                else
                    high = r, low = g, middle = b, h = 299 + (r - b) * 60 / (r - g);
            } else {
                high = r, low = b, middle = g, h = (g - b) * 60 / (r - b);
            }

            h += turn;
            if (h >= 360) h -= 360;

            if (spread >= 100) {
                // Spread the extremes apart, no further than either can go.
                const uint32_t room = 255 - high < low ? 255 - high : low;
                uint32_t step = (high - low) * (spread - 100) / 150;
                if (step > room) step = room;
                high += step;
                low -= step;
            } else {
                const uint32_t mean = (high + middle + low) / 3;
                high -= (high - mean) * (100 - spread) / 100;
                low += (mean - low) * (100 - spread) / 100;
            }

            const uint32_t d = high - low;
            if (h <= 60) {
                r = high, g = low + d * h / 60, b = low;
            } else if (h <= 120) {
                r = high - d * (h - 60) / 60, g = high, b = low;
            } else if (h <= 180) {
                r = low, g = high, b = low + d * (h - 120) / 60;
            } else if (h <= 240) {
                r = low, g = high - d * (h - 180) / 60, b = high;
            } else if (h <= 300) {
                r = low + d * (h - 240) / 60, g = low, b = high;
            } else {
                r = high, g = low, b = high - d * (h - 300) / 60;
            }
        }

        if (light < 100) {
            r -= r * (100 - light) / 100;
            g -= g * (100 - light) / 100;
            b -= b * (100 - light) / 100;
        } else if (light > 100) {
            r += (255 - r) * (light - 100) / 100;
            g += (255 - g) * (light - 100) / 100;
            b += (255 - b) * (light - 100) / 100;
        }

        pixels[red_at] = static_cast<uint8_t>(r);
        pixels[1] = static_cast<uint8_t>(g);
        pixels[blue_at] = static_cast<uint8_t>(b);
    }
}
