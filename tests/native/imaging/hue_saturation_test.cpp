#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "imaging/hue_saturation.h"

namespace {

struct Pixel {
    int r, g, b;
};

Pixel adjust(Pixel in, int32_t hue, int32_t saturation, int32_t lightness) {
    uint8_t bytes[3] = {uint8_t(in.r), uint8_t(in.g), uint8_t(in.b)};
    adjust_hue_saturation(bytes, 3, 1, hue, saturation, lightness, order_rgb);
    return {bytes[0], bytes[1], bytes[2]};
}

// Every 17th level of each channel: 3,375 pixels.
std::vector<Pixel> pixel_grid() {
    std::vector<Pixel> grid;
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) grid.push_back({r, g, b});
    return grid;
}

struct HueCase {
    Pixel in;
    int32_t hue, saturation, lightness;
    Pixel out;
};
// Worked by hand from the sector bases 0, 59, 119, 179, 239, 299.
const HueCase hue_cases[] = {
    {{100, 100, 100}, 0, 100, 150, {177, 177, 177}},  // gray: lightness only
    {{255, 0, 0}, 120, 100, 100, {0, 255, 0}},
    {{0, 255, 0}, 0, 100, 100, {5, 255, 0}},  // hue 119 rebuilds with 59/60 of the spread
    {{0, 255, 0}, 0, 100, 101, {7, 255, 2}},
    {{200, 100, 50}, 0, 100, 100, {200, 100, 50}},
    {{200, 100, 50}, 0, 50, 100, {158, 108, 83}},
    {{200, 100, 50}, 0, 100, 50, {100, 50, 25}},
    {{200, 100, 50}, 350, 100, 100, {200, 75, 50}},  // 20 + 350 wraps to 10
    {{250, 128, 5}, 0, 200, 100, {255, 127, 0}},     // the spread stops where there is no room
};

TEST(HueSaturation, HandWorkedPixels) {
    for (const HueCase& c : hue_cases) {
        const Pixel out = adjust(c.in, c.hue, c.saturation, c.lightness);
        EXPECT_EQ(c.out.r, out.r) << c.in.r << "," << c.in.g << "," << c.in.b << " hue " << c.hue;
        EXPECT_EQ(c.out.g, out.g) << c.in.r << "," << c.in.g << "," << c.in.b << " hue " << c.hue;
        EXPECT_EQ(c.out.b, out.b) << c.in.r << "," << c.in.g << "," << c.in.b << " hue " << c.hue;
    }
}

TEST(HueSaturation, NoSaturationGivesTheMean) {
    for (const Pixel& p : pixel_grid()) {
        const Pixel out = adjust(p, 0, 0, 100);
        const int mean = (p.r + p.g + p.b) / 3;
        ASSERT_TRUE(out.r == mean && out.g == mean && out.b == mean) << p.r << "," << p.g << "," << p.b;
    }
}

TEST(HueSaturation, FullSaturationSpreadsOnlyAsFarAsThereIsRoom) {
    for (const Pixel& p : pixel_grid()) {
        const int high = std::max({p.r, p.g, p.b}), low = std::min({p.r, p.g, p.b});
        const int spread = std::min({(high - low) * 100 / 150, 255 - high, low});
        const Pixel out = adjust(p, 0, 200, 100);
        ASSERT_EQ(high + spread, std::max({out.r, out.g, out.b})) << p.r << "," << p.g << "," << p.b;
        ASSERT_EQ(low - spread, std::min({out.r, out.g, out.b})) << p.r << "," << p.g << "," << p.b;
    }
}

TEST(HueSaturation, LightnessEndsAtBlackAndWhite) {
    for (const Pixel& p : pixel_grid()) {
        const Pixel dark = adjust(p, 40, 130, 0), light = adjust(p, 40, 130, 200);
        ASSERT_TRUE(dark.r == 0 && dark.g == 0 && dark.b == 0);
        ASSERT_TRUE(light.r == 255 && light.g == 255 && light.b == 255);
    }
}

TEST(HueSaturation, BlueGreenRedOrderAdjustsTheSamePixels) {
    const std::vector<Pixel> grid = pixel_grid();
    std::vector<uint8_t> rgb, bgr;
    for (const Pixel& p : grid) {
        rgb.insert(rgb.end(), {uint8_t(p.r), uint8_t(p.g), uint8_t(p.b)});
        bgr.insert(bgr.end(), {uint8_t(p.b), uint8_t(p.g), uint8_t(p.r)});
    }
    const uint16_t row_bytes = 3 * 225;  // 15 rows of 225 pixels
    adjust_hue_saturation(rgb.data(), row_bytes, 15, 75, 140, 90, order_rgb);
    adjust_hue_saturation(bgr.data(), row_bytes, 15, 75, 140, 90, order_bgr);
    for (size_t i = 0; i < grid.size(); ++i) {
        ASSERT_EQ(rgb[3 * i], bgr[3 * i + 2]) << i;
        ASSERT_EQ(rgb[3 * i + 1], bgr[3 * i + 1]) << i;
        ASSERT_EQ(rgb[3 * i + 2], bgr[3 * i]) << i;
    }

    // Pure blue stored B, G, R is blue, not red: its hue 239 turned by 120 gives 359.
    uint8_t blue[3] = {255, 0, 0};
    adjust_hue_saturation(blue, 3, 1, 120, 100, 100, order_bgr);
    EXPECT_EQ(5, blue[0]);
    EXPECT_EQ(0, blue[1]);
    EXPECT_EQ(255, blue[2]);
}

TEST(HueSaturation, RowsOfWholePixelsBackToBack) {
    // 7 bytes a row hold 2 pixels; 3 rows are 6 pixels in the first 18 bytes.
    std::vector<uint8_t> bytes(20, 200);
    adjust_hue_saturation(bytes.data(), 7, 3, 0, 100, 0, order_rgb);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(0, bytes[i]) << i;
    EXPECT_EQ(200, bytes[18]);
    EXPECT_EQ(200, bytes[19]);
}

TEST(HueSaturation, ArgumentsOutsideTheirRangesAreBroughtIn) {
    const Pixel p = {200, 100, 50};
    const Pixel turned = adjust(p, 350, 100, 100);
    for (int32_t hue : {710, -10}) {
        const Pixel out = adjust(p, hue, 100, 100);
        EXPECT_TRUE(out.r == turned.r && out.g == turned.g && out.b == turned.b) << hue;
    }
    const Pixel saturated = adjust(p, 0, 200, 100), over = adjust(p, 0, 900, 100);
    EXPECT_TRUE(saturated.r == over.r && saturated.g == over.g && saturated.b == over.b);
    const Pixel black = adjust(p, 0, 100, -40);
    EXPECT_TRUE(black.r == 0 && black.g == 0 && black.b == 0);
}

}  // namespace
