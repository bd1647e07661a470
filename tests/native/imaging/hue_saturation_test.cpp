/*
 * Checks the routine that adjusts hue, saturation and lightness of three-byte pixels in place,
 * where a saturation or lightness of 100 means unchanged. Pixels worked by hand and general
 * properties are tested through adjust_hue_saturation itself. The portable, AVX2 and AVX-512 forms
 * are then each run beside reference_adjust, a plain scalar version, on copies of the same bytes
 * and must match it exactly. Truncating integer division is part of the expected result, so
 * reordering the arithmetic in the reference changes what all forms are held to.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "imaging/hue_saturation.h"

namespace {

// Wider than a byte, so the tests can add and subtract channels without wrapping.
struct Pixel {
    int r, g, b;
};

// Runs one pixel as a single row of 3 bytes in red, green, blue order and returns the changed
// copy.
Pixel adjust(Pixel in, int32_t hue, int32_t saturation, int32_t lightness) {
    uint8_t bytes[3] = {uint8_t(in.r), uint8_t(in.g), uint8_t(in.b)};
    adjust_hue_saturation(bytes, 3, 1, hue, saturation, lightness, order_rgb);
    return {bytes[0], bytes[1], bytes[2]};
}

// Every 17th level of each channel: 3,375 pixels.
std::vector<Pixel> pixel_grid() {
    std::vector<Pixel> grid;
    // 17 divides 255, so both ends of each channel are included, and with them black, white and
    // the pure colours.
    for (int r = 0; r < 256; r += 17)
        for (int g = 0; g < 256; g += 17)
            for (int b = 0; b < 256; b += 17) grid.push_back({r, g, b});
    return grid;
}

struct HueCase {
    // Row {200, 100, 50} at saturation 50: the mean is 116, so the high 200 drops by 42 to 158 and
    // the low 50 rises by 33 to 83. Its hue of 20 puts green at 83 + 75 x 20 / 60 = 108.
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
        // The division truncates, as it does in the routine, so the result must be equal and not
        // merely close.
        const int mean = (p.r + p.g + p.b) / 3;
        ASSERT_TRUE(out.r == mean && out.g == mean && out.b == mean) << p.r << "," << p.g << "," << p.b;
    }
}

TEST(HueSaturation, FullSaturationSpreadsOnlyAsFarAsThereIsRoom) {
    for (const Pixel& p : pixel_grid()) {
        const int high = std::max({p.r, p.g, p.b}), low = std::min({p.r, p.g, p.b});
        // At 200 the ends move apart by (high - low) x 100 / 150, held to the space left above the
        // high and below the low channel. For 250 and 5 that is 163, cut to 5.
        const int spread = std::min({(high - low) * 100 / 150, 255 - high, low});
        const Pixel out = adjust(p, 0, 200, 100);
        // Only the largest and smallest channels are compared, as the middle one also depends on
        // the truncated hue.
        ASSERT_EQ(high + spread, std::max({out.r, out.g, out.b})) << p.r << "," << p.g << "," << p.b;
        ASSERT_EQ(low - spread, std::min({out.r, out.g, out.b})) << p.r << "," << p.g << "," << p.b;
    }
}

TEST(HueSaturation, LightnessEndsAtBlackAndWhite) {
    for (const Pixel& p : pixel_grid()) {
        // Hue and saturation are set away from neutral to show that lightness 0 and 200 override
        // them.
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
    // The hue of 359 falls in the last sector: red is 255, green 0, and blue 255 - 255 x 59 / 60 =
    // 5.
    adjust_hue_saturation(blue, 3, 1, 120, 100, 100, order_bgr);
    EXPECT_EQ(5, blue[0]);
    EXPECT_EQ(0, blue[1]);
    EXPECT_EQ(255, blue[2]);
}

TEST(HueSaturation, RowsOfWholePixelsBackToBack) {
    // 7 bytes a row hold 2 pixels; 3 rows are 6 pixels in the first 18 bytes.
    std::vector<uint8_t> bytes(20, 200);
    // Lightness 0 turns every adjusted byte to 0, so a remaining 200 marks one that was not
    // touched. The odd seventh byte shortens the pixel count but is not skipped between rows.
    adjust_hue_saturation(bytes.data(), 7, 3, 0, 100, 0, order_rgb);
    for (size_t i = 0; i < 18; ++i) EXPECT_EQ(0, bytes[i]) << i;
    EXPECT_EQ(200, bytes[18]);
    EXPECT_EQ(200, bytes[19]);
}

TEST(HueSaturation, ArgumentsOutsideTheirRangesAreBroughtIn) {
    const Pixel p = {200, 100, 50};
    const Pixel turned = adjust(p, 350, 100, 100);
    // Both are the same turn as 350: 710 is one full circle more, and -10 one full circle less.
    for (int32_t hue : {710, -10}) {
        const Pixel out = adjust(p, hue, 100, 100);
        EXPECT_TRUE(out.r == turned.r && out.g == turned.g && out.b == turned.b) << hue;
    }
    // Saturation and lightness are limited rather than wrapped: 900 acts as 200, and -40 as 0.
    const Pixel saturated = adjust(p, 0, 200, 100), over = adjust(p, 0, 900, 100);
    EXPECT_TRUE(saturated.r == over.r && saturated.g == over.g && saturated.b == over.b);
    const Pixel black = adjust(p, 0, 100, -40);
    EXPECT_TRUE(black.r == 0 && black.g == 0 && black.b == 0);
}

// The pixel-by-pixel routine the adjustment was first written as, kept as the reference the
// faster forms must match byte for byte.
void reference_adjust(uint8_t* pixels, uint16_t byte_count, uint16_t lines, int32_t hue, int32_t saturation,
                      int32_t lightness, int32_t order) {
    const auto limit = [](int32_t value, int32_t low, int32_t high) {
        return value < low ? low : value > high ? high : value;
    };
    // The remainder of a negative number is negative in C++, so -10 % 360 stays -10; adding 360
    // and reducing again gives 350.
    const uint32_t turn = static_cast<uint32_t>(((hue % 360) + 360) % 360);
    const uint32_t spread = static_cast<uint32_t>(limit(saturation, 0, 200));
    const uint32_t light = static_cast<uint32_t>(limit(lightness, 0, 200));
    // Green is the middle byte in both orders, so only red and blue change places.
    const int32_t red_at = order == order_rgb ? 0 : 2;
    const int32_t blue_at = 2 - red_at;
    // Whole pixels in a row times rows, walked without gaps; leftover bytes of all the rows end up
    // together at the end of the run.
    const uint32_t pixel_count = uint32_t{lines} * (byte_count / 3u);
    for (uint32_t i = 0; i < pixel_count; ++i, pixels += 3) {
        uint32_t r = pixels[red_at], g = pixels[1], b = pixels[blue_at];
        // Grays have no hue, and their zero spread would divide by zero below. They skip to the
        // lightness step.
        if (!(r == g && g == b)) {
            uint32_t high, low, middle, h;
            // Sorts the channels and finds the hue. Each branch subtracts the smaller channel from
            // the larger, so the unsigned differences cannot wrap, and its divisor is above zero.
            // Ties fall to a fixed branch: with red equal to green above blue the last one gives
            // 60, while pure green gives 59 + 60 = 119.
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
            // One subtraction is enough: the hue found above is at most 358 and the turn at most
            // 359.
            if (h >= 360) h -= 360;
            if (spread >= 100) {
                // The smaller of the space above the high channel and below the low one. Limiting
                // the step to it keeps high within 255 and stops low from wrapping below zero.
                const uint32_t room = 255 - high < low ? 255 - high : low;
                uint32_t step = (high - low) * (spread - 100) / 150;
                if (step > room) step = room;
                high += step;
                low -= step;
            } else {
                // The truncated mean still lies between low and high, so neither subtraction can
                // wrap. At a saturation of 0 both ends meet at the mean.
                const uint32_t mean = (high + middle + low) / 3;
                high -= (high - mean) * (100 - spread) / 100;
                low += (mean - low) * (100 - spread) / 100;
            }
            // Rebuilds the pixel from its ends and hue. With low 50, a spread of 150 and hue 10,
            // green is 50 + 150 x 10 / 60 = 75. At a boundary such as 60 the neighbouring sectors
            // agree, because the moving channel has just reached its end.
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
        // Below 100 each channel moves towards 0, above it towards 255. This stands outside the
        // gray test, so grays are adjusted too: 100 at lightness 150 becomes 100 + 155 x 50 / 100
        // = 177.
        if (light < 100) {
            r -= r * (100 - light) / 100;
            g -= g * (100 - light) / 100;
            b -= b * (100 - light) / 100;
        } else if (light > 100) {
            r += (255 - r) * (light - 100) / 100;
            g += (255 - g) * (light - 100) / 100;
            b += (255 - b) * (light - 100) / 100;
        }
        // All three are within 0 to 255 by now, so the casts lose nothing.
        pixels[red_at] = static_cast<uint8_t>(r);
        pixels[1] = static_cast<uint8_t>(g);
        pixels[blue_at] = static_cast<uint8_t>(b);
    }
}

struct Setting {
    int32_t hue, saturation, lightness;
};
// Each range's ends and middle, around 100 (unchanged) and outside the ranges.
const Setting settings[] = {{0, 100, 100},  {0, 0, 100},    {1, 1, 1},     {59, 99, 101},  {60, 101, 99},
                            {119, 150, 0},  {120, 200, 200}, {179, 140, 110}, {181, 60, 90}, {240, 199, 50},
                            {299, 100, 150}, {300, 50, 100}, {359, 130, 199}, {30, 250, -5}, {-90, -10, 230}};

// The run from one form of the routine and from the reference for the same bytes: every
// byte alike, and the bytes after the run's whole pixels untouched.
void expect_like_reference(HueSaturationForm form, const std::vector<uint8_t>& original, uint16_t byte_count,
                           uint16_t lines, const Setting& s, int32_t order) {
    // Both runs work in place, so each needs its own copy of the same bytes.
    std::vector<uint8_t> adjusted = original, expected = original;
    adjust_hue_saturation_in_form(form, adjusted.data(), byte_count, lines, s.hue, s.saturation, s.lightness, order);
    reference_adjust(expected.data(), byte_count, lines, s.hue, s.saturation, s.lightness, order);
    // Compares the whole buffers, including what lies after the last whole pixel, where both
    // copies must still hold the original bytes.
    const auto differs = std::mismatch(adjusted.begin(), adjusted.end(), expected.begin());
    // The iterators are read only when the check fails, since the message is not evaluated
    // otherwise; on success they stand at the end. A failure returns from this helper alone, so
    // the caller's loops go on with the next setting.
    ASSERT_TRUE(differs.first == adjusted.end())
        << "hue " << s.hue << " saturation " << s.saturation << " lightness " << s.lightness << " order " << order
        << ": byte " << (differs.first - adjusted.begin()) << " is " << int(*differs.first) << ", not "
        << int(*differs.second);
}

struct NamedForm {
    // Also becomes the ending of the test name, which may hold only letters, digits and
    // underscores and must differ between forms.
    const char* name;
    HueSaturationForm form;
};

const NamedForm forms[] = {{"portable", HueSaturationForm::portable},
                           {"avx2", HueSaturationForm::avx2},
                           {"avx512", HueSaturationForm::avx512}};

// Every form against the reference; adjust_hue_saturation runs one of them.
class HueSaturationForms : public testing::TestWithParam<NamedForm> {
protected:
    void SetUp() override {
        // Skipping here keeps the test body from running, so unsupported instructions are never
        // executed.
        if (!hue_saturation_form_usable(GetParam().form))
            GTEST_SKIP() << GetParam().name << " form: this processor lacks its instructions";
    }
    HueSaturationForm form() const { return GetParam().form; }
};

TEST_P(HueSaturationForms, RandomRunsMatchTheReference) {
    // A fixed seed, so a failing byte can be reproduced.
    std::mt19937 generator(5);
    // Runs of whole passes of 16 and 32 pixels, with tails, and rows with a byte over.
    const struct {
        // 45, 48 and 51 bytes are 15, 16 and 17 pixels; 93, 96 and 99 are 31, 32 and 33, one to
        // each side of a whole pass. The last two shapes have rows that are not a multiple of 3
        // bytes.
        uint16_t byte_count, lines;
    } shapes[] = {{3, 1},  {45, 1},  {48, 1},  {51, 1},  {93, 1}, {96, 1}, {99, 1}, {3 * 5100, 2}, {3 * 37 + 1, 9},
                  {3 * 16 + 2, 5}};
    for (const auto& shape : shapes) {
        // Seven more bytes than the rows take, so a form that writes past the run changes
        // something the comparison sees.
        std::vector<uint8_t> bytes(size_t{shape.byte_count} * shape.lines + 7);
        for (uint8_t& b : bytes) b = uint8_t(generator());
        for (const Setting& s : settings)
            for (int32_t order : {order_rgb, order_bgr})
                expect_like_reference(form(), bytes, shape.byte_count, shape.lines, s, order);
    }
}

// Every red and green level beside blues at and around the others, so every ordering,
// every tie and every spread between 0 and 255 of each case is met.
TEST_P(HueSaturationForms, EdgePixelsMatchTheReference) {
    std::vector<uint8_t> bytes;
    for (int blue : {0, 1, 2, 127, 128, 254, 255})
        for (int red = 0; red < 256; ++red)
            for (int green = 0; green < 256; ++green)
                bytes.insert(bytes.end(), {uint8_t(red), uint8_t(green), uint8_t(blue)});
    for (int level = 0; level < 256; ++level)
        for (int other : {level - 1, level + 1})
            if (other >= 0 && other < 256)
                for (int pattern = 0; pattern < 6; ++pattern) {
                    // One channel one level off the other two, each channel in turn, both ways.
                    uint8_t pixel[3] = {uint8_t(level), uint8_t(level), uint8_t(level)};
                    // Patterns 0 to 2 move one channel to the other level.
                    pixel[pattern % 3] = uint8_t(other);
                    // Patterns 3 to 5 move a second channel as well, which leaves the third as the
                    // odd one out: pattern 5 changes channels 2 and 0 and keeps 1.
                    if (pattern >= 3) pixel[(pattern + 1) % 3] = uint8_t(other);
                    bytes.insert(bytes.end(), pixel, pixel + 3);
                }
    const uint16_t row_bytes = 3 * 256;
    // Rounds up to whole rows with zero bytes, black pixels, so that the row count below covers
    // every pixel added.
    bytes.resize((bytes.size() + row_bytes - 1) / row_bytes * row_bytes);
    // The pixels are split into rows because their total byte count is far beyond 16 bits; at 768
    // bytes a row there are 1,804 rows, which fit.
    const uint16_t lines = uint16_t(bytes.size() / row_bytes);
    for (const Setting& s : {settings[0], settings[1], settings[5], settings[6], settings[8], settings[12]})
        for (int32_t order : {order_rgb, order_bgr}) expect_like_reference(form(), bytes, row_bytes, lines, s, order);
}

INSTANTIATE_TEST_SUITE_P(Forms, HueSaturationForms, testing::ValuesIn(forms),
                         [](const testing::TestParamInfo<NamedForm>& info) { return std::string(info.param.name); });

}  // namespace
