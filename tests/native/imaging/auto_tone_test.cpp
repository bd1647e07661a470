#include "imaging/auto_tone.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "config/adjustment_file.h"
#include "imaging/preview_file.h"
#include "tests/native/imaging/adjustment_fixture.h"

namespace {

class AutoToneTest : public AdjustmentTest {
protected:
    void TearDown() override {
        for (const std::string& path : written) std::remove(path.c_str());
    }

    // A file of this test process alone: the plain and the sanitized test runs of a test
    // run side by side.
    std::string test_file(const char* name) {
        written.push_back(testing::TempDir() + name + "_" + std::to_string(getpid()) + ".tmp");
        return written.back();
    }

    // A preview image file of the given rows (R, G, B per pixel) under the test's folder.
    std::string write_preview(uint16_t lines, uint16_t pixels, uint8_t mode, const std::vector<uint8_t>& rows) {
        const std::string path = test_file("auto_tone_preview");
        PreviewHeader header;
        header.lines = lines;
        header.pixels_per_line = pixels;
        header.mode = mode;
        header.covered_length = 1400;
        uint8_t bytes[preview_header_bytes];
        encode_preview_header(header, bytes);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (!file) return path;
        std::fwrite(bytes, 1, sizeof bytes, file);
        if (!rows.empty()) std::fwrite(rows.data(), 1, rows.size(), file);
        std::fclose(file);
        return path;
    }

    // What the tables must hold for the given points: the one case checked entry by entry
    // below pins the arithmetic, these compare the measurement only.
    static ToneTableSet tables_for(TonePoints points, int32_t family) {
        const ToneTableSet kept = adjustments.tone_tables[family];
        write_auto_tables(points, family);
        const ToneTableSet result = adjustments.tone_tables[family];
        adjustments.tone_tables[family] = kept;
        return result;
    }

    std::vector<std::string> written;

    static bool same_tables(const ToneTableSet& a, const ToneTableSet& b) {
        return std::equal(&a.table[0][0], &a.table[0][0] + sizeof a.table, &b.table[0][0]);
    }
};

TEST_F(AutoToneTest, WithoutAPreviewTheStartValuesStretch) {
    EXPECT_EQ(auto_tone_tables_from(nullptr, family_colour), 2);
    const ToneTableSet& set = adjustments.tone_tables[family_colour];
    for (int32_t k = 0; k <= 9; ++k) EXPECT_EQ(set.table[0][k], 2) << k;
    EXPECT_EQ(set.table[0][10], 4);
    EXPECT_EQ(set.table[0][128], 145);
    for (int32_t k = 241; k < 256; ++k) EXPECT_EQ(set.table[0][k], 255) << k;
    for (int32_t t = 1; t < 4; ++t)
        EXPECT_TRUE(std::equal(set.table[0], set.table[0] + 256, set.table[t])) << "table " << t;
    EXPECT_EQ(auto_tone_tables_from(test_file("no_such_preview").c_str(), family_gray), 2);
    EXPECT_EQ(adjustments.tone_tables[family_gray].table[0][128], 145);
}

TEST_F(AutoToneTest, OneBitFamilyIsTheIdentityButZero) {
    auto_tone_tables_from(nullptr, family_one_bit);
    const ToneTableSet& set = adjustments.tone_tables[family_one_bit];
    EXPECT_EQ(set.table[0][0], 1);
    for (int32_t k = 1; k < 256; ++k) ASSERT_EQ(set.table[3][k], k);
}

TEST_F(AutoToneTest, GammaCurveEnds) {
    uint8_t gamma[256];
    build_auto_gamma(gamma);
    EXPECT_EQ(gamma[0], 1);  // 0 is raised to 1
    EXPECT_EQ(gamma[1], 2);
    EXPECT_EQ(gamma[131], 145);
    EXPECT_EQ(gamma[255], 255);
    for (int32_t j = 1; j < 256; ++j) ASSERT_GE(gamma[j], gamma[j - 1]);
}

TEST_F(AutoToneTest, AutoHueSaturationIsAMildBoost) {
    adjustments.hue[3] = 40;
    adjustments.lightness[6] = -20;
    auto_tone_tables_from(nullptr, family_colour);
    for (int32_t range = 0; range < 7; ++range) {
        EXPECT_EQ(adjustments.hue[range], 0);
        EXPECT_EQ(adjustments.saturation[range], 10);
        EXPECT_EQ(adjustments.lightness[range], 0);
        const uint8_t* packed = packed_hue_saturation + 6 * range;
        EXPECT_EQ(std::vector<uint8_t>(packed, packed + 6), (std::vector<uint8_t>{0, 0, 10, 0, 0, 0})) << range;
    }
}

// Counts given as (value, count) pairs per channel.
struct Counts {
    std::vector<std::pair<int, uint32_t>> red, green, blue;
};
struct PointCase {
    const char* name;
    Counts counts;
    TonePoints expected;
};

ToneHistograms histograms_of(const Counts& counts) {
    ToneHistograms h{};
    for (auto [v, n] : counts.red) h.channel[0][v] += n;
    for (auto [v, n] : counts.green) h.channel[1][v] += n;
    for (auto [v, n] : counts.blue) h.channel[2][v] += n;
    return h;
}

// Thresholds: 1.75 % (white) and 0.75 % (black) of each channel's count over 8..248.
const PointCase point_cases[] = {
    {"two red peaks", {{{100, 10000}, {200, 10000}}, {}, {}}, {200, 100}},
    // 174 of 10,000 above 100 stay below the 175 of the white threshold, 175 reach it.
    {"just below the white share", {{{240, 174}, {100, 9826}}, {}, {}}, {100, 100}},
    {"the white share reached", {{{240, 175}, {100, 9825}}, {}, {}}, {240, 100}},
    {"black share reached at 20", {{{20, 75}, {150, 9925}}, {}, {}}, {150, 20}},
    // Green reaches its share at 230 before red, which lies all at 100.
    {"green decides the white point", {{{100, 10000}}, {{230, 10000}}, {}}, {230, 100}},
    {"blue decides the black point", {{{200, 10000}}, {{200, 10000}}, {{30, 10000}}}, {200, 30}},
    // Values outside 8..248 count for nothing: every threshold is 0, both walks stop at once.
    {"all white paper", {{{250, 50000}}, {{255, 50000}}, {{249, 50000}}}, {248, 8}},
    // An empty green and blue take red's thresholds, so red decides alone.
    {"empty green and blue", {{{60, 1000}, {180, 1000}}, {}, {}}, {180, 60}},
    // Ten green samples give a threshold of 0, replaced by red's 175: green never stops.
    {"a green threshold of 0", {{{100, 10000}}, {{240, 10}}, {}}, {100, 100}},
    // Under 58 red samples the red thresholds are 0 as well: both walks stop at once.
    {"too few samples", {{{100, 50}}, {}, {}}, {248, 8}},
};

TEST_F(AutoToneTest, PercentileWalksFindThePoints) {
    for (const PointCase& c : point_cases) {
        const TonePoints points = find_tone_points(histograms_of(c.counts));
        EXPECT_EQ(points.white, c.expected.white) << c.name;
        EXPECT_EQ(points.black, c.expected.black) << c.name;
    }
}

TEST_F(AutoToneTest, LimitsHoldTheStretchWide) {
    // White 100 is raised to 208, black 100 lowered to 48.
    const ToneTableSet limited = tables_for({208, 48}, family_colour);
    EXPECT_TRUE(same_tables(tables_for({100, 100}, family_colour), limited));
}

// Rows of pixels with the given R, G, B everywhere.
std::vector<uint8_t> uniform_rows(size_t lines, size_t pixels, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> rows;
    for (size_t i = 0; i < lines * pixels; ++i) rows.insert(rows.end(), {r, g, b});
    return rows;
}

TEST_F(AutoToneTest, ColourPreviewCountsEveryChannel) {
    // Upper third red 230, the rest red 40; green and blue at 128 all over.
    const size_t pixels = 400, lines = 60;
    std::vector<uint8_t> rows = uniform_rows(20, pixels, 230, 128, 128);
    const std::vector<uint8_t> rest = uniform_rows(40, pixels, 40, 128, 128);
    rows.insert(rows.end(), rest.begin(), rest.end());
    const std::string path = write_preview(lines, pixels, 0, rows);
    EXPECT_EQ(auto_tone_tables_from(path.c_str(), family_colour), 0);
    // Red: 8,000 at 230 and 16,000 at 40; white at 230, black at 40 (limited to 48 later).
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_for({230, 40}, family_colour)));
}

TEST_F(AutoToneTest, GrayFamilyCountsRedOfAColourPreviewOnly) {
    const std::string path = write_preview(30, 100, 0, uniform_rows(30, 100, 220, 10, 10));
    EXPECT_EQ(auto_tone_tables_from(path.c_str(), family_gray), 0);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_gray], tables_for({220, 220}, family_gray)));
    // A preview in another mode is not counted: empty histograms stop both walks at once.
    const std::string other = write_preview(30, 100, 1, uniform_rows(30, 100, 220, 10, 10));
    EXPECT_EQ(auto_tone_tables_from(other.c_str(), family_gray), 1);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_gray], tables_for({248, 8}, family_gray)));
}

TEST_F(AutoToneTest, OnlyWholeThreeLineGroupsAndPresentRowsCount) {
    // 5 lines in the header: 3 are read. The first 3 rows are red 100, the next 2 red 200.
    std::vector<uint8_t> rows = uniform_rows(3, 50, 100, 100, 100);
    const std::vector<uint8_t> later = uniform_rows(2, 50, 200, 200, 200);
    rows.insert(rows.end(), later.begin(), later.end());
    EXPECT_EQ(auto_tone_tables_from(write_preview(5, 50, 0, rows).c_str(), family_colour), 0);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_for({100, 100}, family_colour)));
    // A file that ends after one row of the 30 its header promises counts that row (400
    // samples: enough for thresholds above 0).
    EXPECT_EQ(auto_tone_tables_from(write_preview(30, 400, 0, uniform_rows(1, 400, 60, 60, 60)).c_str(), family_colour),
              0);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], tables_for({60, 60}, family_colour)));
}

TEST_F(AutoToneTest, UnmeasurableRowsKeepTheStartValues) {
    const ToneTableSet start = tables_for(start_tone_points, family_colour);
    // No pixels per line, and rows longer than a 65,000-byte block.
    EXPECT_EQ(auto_tone_tables_from(write_preview(30, 0, 0, {}).c_str(), family_colour), 0);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], start));
    EXPECT_EQ(auto_tone_tables_from(write_preview(3, 30000, 0, uniform_rows(3, 30000, 200, 200, 200)).c_str(),
                                    family_colour), 0);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], start));
    // A header cut short is no preview at all.
    const std::string path = test_file("auto_tone_short");
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    std::fwrite("\x03\x00\x10", 1, 3, file);
    std::fclose(file);
    EXPECT_EQ(auto_tone_tables_from(path.c_str(), family_colour), 2);
    EXPECT_TRUE(same_tables(adjustments.tone_tables[family_colour], start));
}

}  // namespace
