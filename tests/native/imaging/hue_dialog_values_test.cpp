/*
 * Checks the values behind a hue/saturation dialog: their packed form in a file, the limits put on
 * values being edited, and the colour swatches that preview a setting. Packing is tested byte by
 * byte against little-endian cases and then as a round trip, with out-of-range stored values
 * tested on the unpacking side alone. The swatch tests fill the rows first and then shade them,
 * since shading takes a filled row as its source. Buffers are preset to marker bytes so that a
 * missed write or a write too far is seen.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "config/adjustment_file.h"
#include "imaging/hue_dialog_values.h"

namespace {

// Ties the dialog code's size to the file code's at compile time, so neither can change alone.
static_assert(packed_hue_saturation_size == packed_hue_saturation_bytes, "the file's packed area");

// Reads the two bytes low first. The shift binds tighter than the |, so only the high byte is
// moved.
uint16_t stored_at(const uint8_t* packed, size_t offset) { return uint16_t(packed[offset] | packed[offset + 1] << 8); }

// ---------------------------------------------------------------------------------------
// Packing.

struct StoredCase {
    // A negative value is stored with 16384 added: -30 becomes 16354, which is 0x3FE2, so the
    // bytes are E2 then 3F.
    int32_t value;
    uint8_t low, high;  // the two bytes, little-endian
};
const StoredCase hue_stored[] = {
    {-30, 0xE2, 0x3F}, {0, 0, 0}, {180, 0xB4, 0}, {-180, 0x4C, 0x3F}, {-1, 0xFF, 0x3F}, {1, 1, 0},
};
const StoredCase percent_stored[] = {
    {100, 0x64, 0}, {-100, 0x9C, 0x3F}, {-1, 0xFF, 0x3F}, {0, 0, 0}, {37, 0x25, 0},
};

TEST(HueDialogPacking, NegativeValuesAreStoredPlus16384) {
    for (const StoredCase& c : hue_stored) {
        SCOPED_TRACE(c.value);
        // The braces zero the other settings, so only the one under test is nonzero.
        HueSaturationValues values{};
        values.hue[0] = c.value;
        uint8_t packed[packed_hue_saturation_size];
        pack_hue_saturation(values, packed);
        EXPECT_EQ(packed[0], c.low);
        EXPECT_EQ(packed[1], c.high);
        EXPECT_EQ(unpack_hue_saturation(packed).hue[0], c.value);
    }
    for (const StoredCase& c : percent_stored) {
        SCOPED_TRACE(c.value);
        HueSaturationValues values{};
        // Range 3 and range 6 check the spacing as well as the value: saturation sits 2 bytes into
        // its range and lightness 4, so these land at bytes 20 and 40.
        values.saturation[3] = c.value;
        values.lightness[6] = c.value;
        uint8_t packed[packed_hue_saturation_size];
        pack_hue_saturation(values, packed);
        EXPECT_EQ(packed[3 * 6 + 2], c.low);
        EXPECT_EQ(packed[3 * 6 + 3], c.high);
        EXPECT_EQ(packed[6 * 6 + 4], c.low);
        EXPECT_EQ(packed[6 * 6 + 5], c.high);
        const HueSaturationValues back = unpack_hue_saturation(packed);
        EXPECT_EQ(back.saturation[3], c.value);
        EXPECT_EQ(back.lightness[6], c.value);
    }
}

TEST(HueDialogPacking, EachRangeHoldsHueSaturationLightnessInOrder) {
    HueSaturationValues values{};
    for (int range = 0; range < hue_ranges; ++range) {
        // Each range gets different numbers, so swapped ranges or swapped fields cannot cancel
        // out.
        values.hue[range] = range * 50 - 170;        // -170 .. 130
        values.saturation[range] = 90 - range * 30;  // 90 .. -90
        values.lightness[range] = range * 3 - 9;     // -9 .. 9
    }
    uint8_t packed[packed_hue_saturation_size];
    // A byte that packing leaves unwritten keeps 0xAA and fails the comparisons below.
    std::memset(packed, 0xAA, sizeof packed);
    pack_hue_saturation(values, packed);
    // Worked out separately from pack_hue_saturation: -170 is stored as 16214, and 130 as itself.
    const auto stored = [](int32_t v) { return uint16_t(v < 0 ? v + 16384 : v); };
    for (int range = 0; range < hue_ranges; ++range) {
        SCOPED_TRACE(range);
        EXPECT_EQ(stored_at(packed, 6 * range), stored(values.hue[range]));
        EXPECT_EQ(stored_at(packed, 6 * range + 2), stored(values.saturation[range]));
        EXPECT_EQ(stored_at(packed, 6 * range + 4), stored(values.lightness[range]));
    }
    const HueSaturationValues back = unpack_hue_saturation(packed);
    // One comparison over the whole struct, so a difference in any range or field fails it.
    EXPECT_EQ(std::memcmp(&back, &values, sizeof values), 0);
}

TEST(HueDialogPacking, EveryValueInRangeComesBack) {
    for (int32_t hue = -hue_limit; hue <= hue_limit; ++hue) {
        HueSaturationValues values{};
        for (int range = 0; range < hue_ranges; ++range) values.hue[range] = hue;
        // Scales the hue to the percentage range. The division truncates towards zero, so
        // neighbouring hues may share a percentage, but both limits are met exactly.
        const int32_t percent = hue * percent_limit / hue_limit;
        for (int range = 0; range < hue_ranges; ++range) values.saturation[range] = values.lightness[range] = percent;
        uint8_t packed[packed_hue_saturation_size];
        pack_hue_saturation(values, packed);
        const HueSaturationValues back = unpack_hue_saturation(packed);
        ASSERT_EQ(std::memcmp(&back, &values, sizeof values), 0) << hue;
    }
}

TEST(HueDialogPacking, DamagedStoredValuesAreLimitedToTheirRanges) {
    struct Damaged {
        // The same 16 bits are read as a hue and as a percentage, and the two can differ because
        // the ranges do: 150 is a valid hue but too large for a percentage.
        uint16_t stored;
        int32_t hue, percent;
    };
    const Damaged cases[] = {
        {0xFFFF, 180, 100},        // 65535 - 16384 lies far above either range
        {150, 150, -100},          // a saturation of 150 reads as 150 - 16384
        {16384 - 200, -180, -100}, // -200 once the offset is off
        {16384 + 5, 5, 5},         // the offset taken off an unsigned value gives 5
    };
    for (const Damaged& c : cases) {
        SCOPED_TRACE(c.stored);
        uint8_t packed[packed_hue_saturation_size] = {};
        // Puts the stored value in all three fields of range 0, low byte first.
        packed[0] = packed[2] = packed[4] = uint8_t(c.stored);
        packed[1] = packed[3] = packed[5] = uint8_t(c.stored >> 8);
        const HueSaturationValues values = unpack_hue_saturation(packed);
        EXPECT_EQ(values.hue[0], c.hue);
        EXPECT_EQ(values.saturation[0], c.percent);
        EXPECT_EQ(values.lightness[0], c.percent);
        // The next range was stored as zeros and must not pick up anything from the damaged one.
        EXPECT_EQ(values.hue[1], 0);
    }
}

// ---------------------------------------------------------------------------------------
// Working values made live.

TEST(HueDialogLive, HueTurnsOnceAndPercentagesAreLimited) {
    struct LiveCase {
        // One full turn at most is added or taken off the hue, and what is still outside is
        // limited. 540 - 360 gives 180, while 1000 - 360 = 640 ends at 180. Percentages are
        // limited without any turning.
        int32_t working, hue, percent;
    };
    const LiveCase cases[] = {
        {0, 0, 0},       {180, 180, 100},  {-180, -180, -100}, {181, -179, 100},
        {-181, 179, -100}, {359, -1, 100}, {540, 180, 100},    {1000, 180, 100},
        {-1000, -180, -100}, {42, 42, 42},
    };
    for (const LiveCase& c : cases) {
        SCOPED_TRACE(c.working);
        HueSaturationValues working{};
        // All three fields start from the same number, which shows that only the hue wraps: 181
        // becomes -179 as a hue but 100 as a percentage.
        working.hue[5] = working.saturation[5] = working.lightness[5] = c.working;
        const HueSaturationValues live = live_from_working(working);
        EXPECT_EQ(live.hue[5], c.hue);
        EXPECT_EQ(live.saturation[5], c.percent);
        EXPECT_EQ(live.lightness[5], c.percent);
        EXPECT_EQ(live.hue[0], 0);
    }
}

// ---------------------------------------------------------------------------------------
// Swatches.

struct Bgr {
    // Members are in the byte order of a swatch row, so three bytes in a row initialise it
    // directly.
    uint8_t b, g, r;
    bool operator==(const Bgr& o) const { return b == o.b && g == o.g && r == o.r; }
};
// Used by the test library to print a failed comparison. The casts matter because a uint8_t would
// be streamed as a character.
std::ostream& operator<<(std::ostream& out, const Bgr& p) {
    return out << "(b " << int(p.b) << ", g " << int(p.g) << ", r " << int(p.r) << ")";
}

// Red, yellow, green, cyan, blue and magenta, a sixth of the colour circle apart.
const Bgr swatch_colour[swatch_count] = {
    {0, 0, 255}, {0, 255, 255}, {0, 255, 0}, {255, 255, 0}, {255, 0, 0}, {255, 0, 255},
};

TEST(HueDialogSwatches, RowsArePureColoursInBlueGreenRedOrder) {
    uint8_t rows[swatch_count][swatch_row_bytes];
    // 0x5A is not a byte of any pure colour, so a pixel left unfilled cannot match.
    std::memset(rows, 0x5A, sizeof rows);
    fill_swatch_rows(rows);
    for (int swatch = 0; swatch < swatch_count; ++swatch)
        for (int pixel = 0; pixel < swatch_row_pixels; ++pixel) {
            const Bgr got{rows[swatch][3 * pixel], rows[swatch][3 * pixel + 1], rows[swatch][3 * pixel + 2]};
            ASSERT_EQ(got, swatch_colour[swatch]) << swatch << " " << pixel;
        }
}

TEST(HueDialogSwatches, AWiderSwatchShowsNoMoreThanTheRow) {
    // Widths below zero give no pixels, and those above 40 are cut to 40.
    const std::pair<int32_t, uint16_t> cases[] = {{-3, 0}, {0, 0}, {1, 1}, {26, 26}, {40, 40}, {41, 40}, {300, 40}};
    for (const auto& [width, pixels] : cases) EXPECT_EQ(swatch_pixels(width), pixels) << width;
}

// Worked by hand from the hue/saturation/lightness rules (sector bases 0, 59, 119, 179,
// 239, 299; s and l offset by 100), on the red and the yellow swatch.
struct ShadeCase {
    int swatch;
    // Dialog settings, where 0 means unchanged for all three. No saturation turns red into its
    // mean, 255 / 3 = 85, in every channel.
    int32_t hue, saturation, lightness;
    Bgr out;
};
const ShadeCase shade_cases[] = {
    {0, 0, 0, 0, {0, 0, 255}},         // red stays red
    {0, 120, 0, 0, {0, 255, 0}},       // to green
    {0, -120, 0, 0, {255, 0, 0}},      // 240: to blue, which shows the byte order
    {0, 180, 0, 0, {255, 255, 0}},     // to cyan
    {0, -180, 0, 0, {255, 255, 0}},    // (−180 + 360) mod 360 is the same turn
    {0, 0, -100, 0, {85, 85, 85}},     // no saturation: gray at the mean
    {0, 0, 0, -100, {0, 0, 0}},        // no light
    {0, 0, 0, 100, {255, 255, 255}},   // all light
    {0, 0, 0, -50, {0, 0, 128}},       // 255 - 255 x 50 / 100
    {1, 0, 0, 0, {0, 255, 255}},       // yellow at 60 rebuilds as it was
    {1, -60, 0, 0, {0, 0, 255}},       // 60 - 60 = 0: red
};

TEST(HueDialogSwatches, ShadingAppliesTheMasterSettingToTheRow) {
    uint8_t rows[swatch_count][swatch_row_bytes];
    fill_swatch_rows(rows);
    for (const ShadeCase& c : shade_cases) {
        SCOPED_TRACE(testing::Message() << "swatch " << c.swatch << " h " << c.hue << " s " << c.saturation << " l "
                                        << c.lightness);
        // One pixel longer than a full row and filled with a marker, so there is always a byte
        // after the shaded pixels to look at.
        std::vector<uint8_t> out(swatch_row_bytes + 3, 0x77);
        shade_swatch_row(rows[c.swatch], 26, c.hue, c.saturation, c.lightness, out.data());
        for (int pixel = 0; pixel < 26; ++pixel)
            ASSERT_EQ((Bgr{out[3 * pixel], out[3 * pixel + 1], out[3 * pixel + 2]}), c.out) << pixel;
        EXPECT_EQ(out[3 * 26], 0x77) << "nothing past the pixels asked for";
    }
}

TEST(HueDialogSwatches, ShadingNeverReadsOrWritesPastTheRow) {
    uint8_t rows[swatch_count][swatch_row_bytes];
    fill_swatch_rows(rows);
    std::vector<uint8_t> out(swatch_row_bytes + 30, 0x77);
    // Asks for 50 pixels, ten more than a row shows; the 30 spare bytes have room for those ten,
    // so an overrun lands inside the buffer and is caught. Full lightness makes every written byte
    // 255, which differs from the marker.
    shade_swatch_row(rows[4], 50, 0, 0, 100, out.data());
    for (size_t k = 0; k < swatch_row_bytes; ++k) ASSERT_EQ(out[k], 255) << k;
    for (size_t k = swatch_row_bytes; k < out.size(); ++k) ASSERT_EQ(out[k], 0x77) << k;
}

}  // namespace
