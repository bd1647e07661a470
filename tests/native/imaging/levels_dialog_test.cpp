#include "imaging/levels_dialog.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace {

// The offset of the midtone marker for a gamma, with the exact 31/5760 per gamma step.
double reference_offset(int32_t gamma, int32_t span) {
    const double step = 31.0 / 5760.0;
    if (gamma > 100) return (0.5 - (100 - 10000 / gamma) * step) * span;
    return ((100 - gamma) * step + 0.5) * span;
}

TEST(LevelsMidtone, OffsetFollowsTheGamma) {
    struct Case { int32_t gamma, span; };
    const Case cases[] = {{100, 255}, {10, 255}, {50, 255}, {99, 255}, {101, 255}, {200, 255},
                          {999, 255}, {100, 100}, {300, 40}, {10, 13}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "gamma " << c.gamma << " span " << c.span);
        EXPECT_NEAR(midtone_offset(c.gamma, c.span), reference_offset(c.gamma, c.span), 1e-4);
    }
    EXPECT_FLOAT_EQ(midtone_offset(100, 255), 127.5f);
    // 10000 / gamma is a whole-number division: 198 and 199 both give 50.
    EXPECT_EQ(midtone_offset(199, 255), midtone_offset(198, 255));
    EXPECT_NE(midtone_offset(201, 255), midtone_offset(199, 255));
}

TEST(LevelsMidtone, MarkerStaysFourPixelsInside) {
    // Gamma 1.00 is the middle; 0.10 lies 4 pixels from the white marker; 9.99 would lie
    // closer than 4 to the black one and is held there.
    EXPECT_EQ(midtone_left(7, 262, midtone_offset(100, 255)), 7 + 127);
    EXPECT_EQ(midtone_left(7, 262, midtone_offset(10, 255)), 262 - 4);
    EXPECT_EQ(midtone_left(7, 262, midtone_offset(999, 255)), 7 + 4);
    EXPECT_EQ(midtone_left(20, 40, 30.0f), 36);
    EXPECT_EQ(midtone_left(20, 40, 2.0f), 24);
    EXPECT_EQ(midtone_left(20, 40, 10.9f), 30);
    EXPECT_EQ(midtone_left(20, 26, 3.0f), 24) << "too close together: the black side wins";
}

TEST(LevelsMidtone, GammaFromTheMarker) {
    struct Case { int32_t offset, span, gamma; };
    // 100 - (0.5 - offset / span) * span * 180 / (span - 8), truncated; below the middle
    // 10000 over that.
    const Case cases[] = {
        {4, 255, 1000},  // 4 pixels from black: 10000 / 10
        {251, 255, 10},  // 4 pixels from white
        {127, 255, 101}, // 0.5 pixel left of the middle: 10000 / trunc(99.64)
        {128, 255, 99},
        {64, 128, 100},
        {8, 13, 46},     // exactly 46: 3 half pixels x 90 / 5 = 54
        {15, 19, 10},    // exactly 10: 11 x 90 / 11
        {6, 14, 142},    // 10000 / 70
        {5, 8, 100},     // no room to move
    };
    for (const Case& c : cases) EXPECT_EQ(midtone_gamma(c.offset, c.span), c.gamma) << c.offset << " of " << c.span;
    for (int32_t span = 13; span <= 255; ++span) {
        int32_t previous = 100000;
        for (int32_t offset = 4; offset <= span - 4; ++offset) {
            const int32_t gamma = midtone_gamma(offset, span);
            ASSERT_GE(gamma, 10) << offset << " of " << span;
            ASSERT_LE(gamma, 1000) << offset << " of " << span;
            ASSERT_LE(gamma, previous) << "moving right never raises the gamma";
            previous = gamma;
        }
        EXPECT_EQ(midtone_gamma(4, span), 1000) << span;
        EXPECT_EQ(midtone_gamma(span - 4, span), 10) << span;
    }
}

TEST(LevelsMarkers, SquareBelowTheStrip) {
    const MarkerBox box = level_marker(15, 200, 0);
    EXPECT_EQ((std::vector<int32_t>{box.left, box.top, box.right, box.bottom}), (std::vector<int32_t>{12, 201, 20, 209}));
    const MarkerBox white = level_marker(15, 200, 255);
    EXPECT_EQ(white.left, 15 + 252);
    EXPECT_EQ(white.right - white.left, 8);
}

TEST(LevelsHistogram, ChunkRows) {
    EXPECT_EQ(histogram_chunk_rows(425, 1), 153u);  // 154 rounded down to a multiple of 3
    EXPECT_EQ(histogram_chunk_rows(425, 0), 154u);
    EXPECT_EQ(histogram_chunk_rows(1, 1), 65535u);
    EXPECT_EQ(histogram_chunk_rows(30000, 1), 0u);
    EXPECT_EQ(histogram_chunk_rows(0, 1), 0u);
}

ToneTableSet test_tables() {
    ToneTableSet set;
    for (int v = 0; v < 256; ++v) {
        set.table[0][v] = uint8_t(255 - v);
        set.table[1][v] = uint8_t(v / 2);
        set.table[2][v] = uint8_t(v < 128 ? 0 : 255);
        set.table[3][v] = uint8_t(v);
    }
    return set;
}

TEST(LevelsHistogram, CountsEachChannelThroughItsTable) {
    const ToneTableSet tables = test_tables();
    std::vector<uint8_t> rgb;
    for (int k = 0; k < 3000; ++k) {
        rgb.push_back(uint8_t(k * 7));
        rgb.push_back(uint8_t(k * 13 + 1));
        rgb.push_back(uint8_t(k));
    }
    uint32_t want[3][256] = {};
    uint32_t want_green[256] = {};
    for (size_t k = 0; k < rgb.size(); k += 3) {
        for (int ch = 0; ch < 3; ++ch) ++want[ch][tables.table[ch][rgb[k + ch]]];
        ++want_green[tables.table[0][rgb[k + 1]]];
    }

    std::vector<uint8_t> samples = rgb;
    LevelCounts counts{};
    count_histogram_chunk(samples.data(), uint32_t(samples.size()), 1, family_colour, &tables, &counts);
    for (int ch = 0; ch < 3; ++ch)
        for (int v = 0; v < 256; ++v) ASSERT_EQ(counts.channel[ch][v], want[ch][v]) << ch << " " << v;
    EXPECT_EQ(samples[0], tables.table[0][rgb[0]]) << "the samples are passed through in place";
    uint32_t master[256];
    master_counts(counts, 1, master);
    for (int v = 0; v < 256; ++v) EXPECT_EQ(master[v], (want[0][v] + want[1][v] + want[2][v]) / 3) << v;

    // The gray family counts the green bytes through table 0 only.
    samples = rgb;
    LevelCounts gray{};
    count_histogram_chunk(samples.data(), uint32_t(samples.size()), 1, family_gray, &tables, &gray);
    master_counts(gray, 0, master);
    for (int v = 0; v < 256; ++v) ASSERT_EQ(master[v], want_green[v]) << v;
    EXPECT_EQ(samples[0], rgb[0]) << "red untouched";

    // Gray data: every byte through table 0.
    std::vector<uint8_t> bytes = {0, 0, 10, 255};
    LevelCounts single{};
    count_histogram_chunk(bytes.data(), 4, 0, family_gray, &tables, &single);
    EXPECT_EQ(single.channel[0][255], 2u);
    EXPECT_EQ(single.channel[0][245], 1u);
    EXPECT_EQ(single.channel[0][0], 1u);
}

TEST(LevelsHistogram, BarsScaleToTheCap) {
    // 400 x 300 pixels: cap 937. Strip 100..160 is 61 pixels high.
    uint32_t master[256] = {};
    master[1] = 937;
    master[2] = 5000;
    master[3] = 468;
    master[4] = 1;
    master[5] = 8;
    int32_t tops[256];
    histogram_bar_tops(master, 400, 300, 100, 160, tops);
    EXPECT_EQ(tops[0], 160) << "no pixels: no bar";
    EXPECT_EQ(tops[1], 160 - 61) << "at the cap: full height";
    EXPECT_EQ(tops[2], 160 - 61) << "beyond the cap: full height";
    EXPECT_EQ(tops[3], 160 - 30);  // 61 / 937 * 468 = 30.47
    EXPECT_EQ(tops[4], 160);       // 0.07 rounds to nothing
    EXPECT_EQ(tops[5], 160 - 1);   // 0.52 rounds to 1

    // Fewer than 128 pixels: every pixel's level is a full bar, not a division by zero.
    uint32_t few[256] = {};
    few[9] = 3;
    histogram_bar_tops(few, 10, 10, 0, 59, tops);
    EXPECT_EQ(tops[9], -1);
    EXPECT_EQ(tops[8], 59);
}

}  // namespace
