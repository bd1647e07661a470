// The adjustment file: every field of block 2 at its offset, whole-file round trips, the
// gamma's hundredths, short and long files, and blocks the tone-table builder could not use.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <vector>

#include "config/adjustment_file.h"

namespace {

// The braces widen each byte to uint32_t before the shift; promoted to int, a top byte of 0x80 or
// more would be shifted into the sign bit.
int32_t read_le32(const uint8_t* bytes, size_t offset) {
    return static_cast<int32_t>(uint32_t{bytes[offset]} | uint32_t{bytes[offset + 1]} << 8 |
                                uint32_t{bytes[offset + 2]} << 16 | uint32_t{bytes[offset + 3]} << 24);
}

// Working on the unsigned value gives negative numbers their two's complement bytes: -5 becomes FB
// FF FF FF.
void write_le32(uint8_t* bytes, size_t offset, int32_t value) {
    const uint32_t v = static_cast<uint32_t>(value);
    for (int b = 0; b < 4; ++b) bytes[offset + b] = static_cast<uint8_t>(v >> (8 * b));
}

// A 32-bit integer field of the record and the block-2 offset the file's layout gives it.
struct Spot {
    size_t file_offset;
    size_t member_offset;
};

int32_t& field(AdjustmentSettings& a, const Spot& spot) {
    return *reinterpret_cast<int32_t*>(reinterpret_cast<char*>(&a) + spot.member_offset);
}

// Every 32-bit integer field of block 2, written out from the layout table of the file
// (balance_gamma and curve_index have their own encodings and are listed separately).
std::vector<Spot> integer_spots() {
    // Only the addresses inside this record matter, since each member offset is the distance from
    // its start; its values are not read.
    static AdjustmentSettings a;
    std::vector<Spot> spots;
    auto add = [&](size_t offset, int32_t& member) {
        spots.push_back({offset, static_cast<size_t>(reinterpret_cast<char*>(&member) - reinterpret_cast<char*>(&a))});
    };
    add(0, a.brightness);
    add(4, a.contrast);
    add(8, a.balance_range);
    // Each of the three groups takes 32 bytes: seven integers here and the gamma in the last four,
    // so group 0 fills 12 to 43 with its gamma at 40.
    for (size_t i = 0; i < 3; ++i) {
        add(12 + 32 * i, a.balance_cyan_red[i]);
        add(16 + 32 * i, a.balance_magenta_green[i]);
        add(20 + 32 * i, a.balance_yellow_blue[i]);
        add(24 + 32 * i, a.balance_in_high[i]);
        add(28 + 32 * i, a.balance_in_low[i]);
        add(32 + 32 * i, a.balance_out_high[i]);
        add(36 + 32 * i, a.balance_out_low[i]);
    }
    // Four sets of 24 bytes, in the order master, red, green, blue; the blue one starts at 180 and
    // ends at 203, right before the gray master fields.
    for (size_t i = 0; i < 4; ++i) {
        add(108 + 24 * i, a.levels_in_low[i]);
        add(112 + 24 * i, a.levels_in_high[i]);
        add(116 + 24 * i, a.levels_out_low[i]);
        add(120 + 24 * i, a.levels_out_high[i]);
        add(124 + 24 * i, a.levels_gamma[i]);
        add(128 + 24 * i, a.levels_mid[i]);
    }
    add(204, a.levels_gray_in_low);
    add(208, a.levels_gray_gamma);
    add(212, a.levels_gray_in_high);
    add(216, a.levels_colour_in_low);
    add(220, a.levels_colour_gamma);
    add(224, a.levels_colour_in_high);
    add(228, a.levels_gray_out_low);
    add(232, a.levels_gray_out_high);
    add(236, a.levels_colour_out_low);
    add(240, a.levels_colour_out_high);
    add(244, a.curve_rect_colour.left);
    add(248, a.curve_rect_colour.right);
    add(252, a.curve_rect_colour.top);
    add(256, a.curve_rect_colour.bottom);
    add(260, a.curve_rect_gray.left);
    add(264, a.curve_rect_gray.right);
    add(268, a.curve_rect_gray.top);
    add(272, a.curve_rect_gray.bottom);
    add(276, a.curve_percent_gray);
    add(280, a.curve_mode);
    add(284, a.curve_mode_gray);
    add(288, a.curve_mode_colour);
    // Each of the four curves takes 136 bytes: eight slots of 16 bytes, each with the working and
    // the committed point, then two percentages. Curve 0 starts at 292 and has its percentages at
    // 420 and 424; curve 3 ends at 835.
    for (size_t k = 0; k < 4; ++k) {
        for (size_t s = 0; s < 8; ++s) {
            add(292 + 136 * k + 16 * s, a.work_curve_x[k][s]);
            add(296 + 136 * k + 16 * s, a.work_curve_y[k][s]);
            add(300 + 136 * k + 16 * s, a.curve_x[k][s]);
            add(304 + 136 * k + 16 * s, a.curve_y[k][s]);
        }
        add(420 + 136 * k, a.curve_percent[k]);
        add(424 + 136 * k, a.curve_percent_colour[k]);
    }
    // The fifth curve, the gray one, has committed points only, so a slot is 8 bytes and the eight
    // of them end at 899, where curve_index follows.
    for (size_t s = 0; s < 8; ++s) {
        add(836 + 8 * s, a.curve_x[4][s]);
        add(840 + 8 * s, a.curve_y[4][s]);
    }
    return spots;
}

constexpr size_t gamma_offsets[3] = {40, 72, 104};
constexpr size_t curve_index_offset = 900;

constexpr CurveRect colour_rect = {30, 190, 300, 470};  // left, top, right, bottom
constexpr CurveRect gray_rect = {25, 180, 290, 460};

class AdjustmentFile : public testing::Test {
protected:
    // adjustments and packed_hue_saturation are globals that outlive a test, so each test starts
    // by putting them back. The copy is taken last, so that defaults holds the identity tables as
    // well.
    void SetUp() override {
        reset_adjustments();
        for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
        std::memset(packed_hue_saturation, 0, sizeof packed_hue_saturation);
        defaults = adjustments;
    }

    // A record that the builder can use, with every field of the file away from its default.
    static AdjustmentSettings usable_record() {
        AdjustmentSettings a = adjustments;
        a.brightness = 37;
        a.contrast = -12;
        a.balance_range = 2;
        // 1.5625 is the one that loses digits when kept as hundredths; 0.75 and 1.25 come back
        // exactly, so the tests correct only balance_gamma[0] to 1.56.
        const float gammas[3] = {1.5625f, 0.75f, 1.25f};
        for (int32_t i = 0; i < 3; ++i) {
            // Adding or subtracting the index gives each element of an array its own value, so two
            // groups swapped in the file would show.
            a.balance_cyan_red[i] = 10 + i;
            a.balance_magenta_green[i] = -20 - i;
            a.balance_yellow_blue[i] = 30 + i;
            a.balance_in_high[i] = 250 - i;
            a.balance_in_low[i] = 3 + i;
            a.balance_out_high[i] = 240 + i;
            a.balance_out_low[i] = 7 + i;
            a.balance_gamma[i] = gammas[i];
        }
        for (int32_t i = 0; i < 4; ++i) {
            a.levels_in_low[i] = 5 + i;
            a.levels_in_high[i] = 200 + i;
            a.levels_out_low[i] = 9 + i;
            a.levels_out_high[i] = 230 + i;
            a.levels_gamma[i] = 150 + i;
            a.levels_mid[i] = 120 + i;
        }
        a.levels_gray_in_low = 11, a.levels_gray_gamma = 80, a.levels_gray_in_high = 222;
        a.levels_gray_out_low = 13, a.levels_gray_out_high = 244;
        a.levels_colour_in_low = 12, a.levels_colour_gamma = 90, a.levels_colour_in_high = 223;
        a.levels_colour_out_low = 14, a.levels_colour_out_high = 245;
        a.curve_rect_colour = colour_rect;
        a.curve_rect_gray = gray_rect;
        a.curve_percent_gray = 33;
        a.curve_mode = curve_straight;
        a.curve_mode_gray = curve_percent_shape;
        a.curve_mode_colour = curve_straight;
        for (int32_t k = 0; k < 4; ++k) {
            // The five real points sit in slots 2 to 6. x rises and y falls with p, since pixel
            // rows count downwards: working curve 0 runs from (32, 467) to (288, 267), and its
            // committed curve from (34, 465) to (286, 269).
            for (int32_t p = 0; p < 5; ++p) {
                a.work_curve_x[k][2 + p] = colour_rect.left + 2 + k + 64 * p;
                a.work_curve_y[k][2 + p] = colour_rect.bottom - 3 - 50 * p - k;
                a.curve_x[k][2 + p] = colour_rect.left + 4 + k + 63 * p;
                a.curve_y[k][2 + p] = colour_rect.bottom - 5 - 49 * p - k;
            }
            // The unused slots are carried as they are.
            for (int32_t s : {0, 1, 7}) {
                a.work_curve_x[k][s] = 1000 + 10 * k + s;
                a.work_curve_y[k][s] = 2000 + 10 * k + s;
                a.curve_x[k][s] = 3000 + 10 * k + s;
                a.curve_y[k][s] = -4000 - 10 * k - s;
            }
            a.curve_percent[k] = -40 + k;
            a.curve_percent_colour[k] = 50 - k;
        }
        // The gray curve runs from (28, 453) to (276, 273), inside gray_rect.
        for (int32_t p = 0; p < 5; ++p) {
            a.curve_x[4][2 + p] = gray_rect.left + 3 + 62 * p;
            a.curve_y[4][2 + p] = gray_rect.bottom - 7 - 45 * p;
        }
        a.curve_x[4][0] = 77, a.curve_y[4][1] = 78, a.curve_x[4][7] = -79;
        a.curve_index = 2;
        return a;
    }

    // Tables, packed copy and the usable record, as a whole file.
    static std::vector<uint8_t> usable_file() {
        // Writes through the global record and leaves it as stored, so a caller can copy
        // adjustments right afterwards as the expected result.
        adjustments = usable_record();
        // The values wrap at 256, and the offset 7 * f tells apart tables with the same factor,
        // such as table 1 of family 0 and table 0 of family 1, both with factor 4.
        for (int32_t f = 0; f < 3; ++f)
            for (int32_t t = 0; t < 4; ++t)
                for (int32_t v = 0; v < 256; ++v)
                    adjustments.tone_tables[f].table[t][v] = static_cast<uint8_t>(v * (3 + f + t) + 7 * f);
        for (size_t b = 0; b < packed_hue_saturation_bytes; ++b) packed_hue_saturation[b] = static_cast<uint8_t>(0xA0 + b);
        std::vector<uint8_t> file(adjustment_file_bytes);
        store_adjustments(file.data());
        return file;
    }

    // Leaves the records away from both the file and the defaults.
    static void disturb() {
        for (ToneTableSet& set : adjustments.tone_tables)
            for (auto& table : set.table) std::memset(table, 0x55, sizeof table);
        std::memset(packed_hue_saturation, 0x33, sizeof packed_hue_saturation);
        adjustments.brightness = -99;
        adjustments.curve_index = 1;
        // The file has no place for these two rectangles, so restoring must set them itself; a
        // wrong start value shows whether it does.
        adjustments.curve_graph_rect = adjustments.curve_points_rect = {1, 2, 3, 4};
        adjustments.balance_gamma[1] = 9.0f;
    }

    // Taken by value because field needs a record it may change. Gammas are compared exactly, so
    // the expected one must already be cut to what the file keeps.
    static void expect_block_fields(AdjustmentSettings got, AdjustmentSettings want) {
        for (const Spot& spot : integer_spots())
            EXPECT_EQ(field(got, spot), field(want, spot)) << "field at file offset " << spot.file_offset;
        for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(got.balance_gamma[i], want.balance_gamma[i]) << "balance_gamma " << i;
        EXPECT_EQ(got.curve_index, want.curve_index);
    }

    static void expect_tables_of(const std::vector<uint8_t>& file) {
        // A family's set is 4 tables of 256 bytes, hence 1024; the 42 packed bytes follow the
        // third set at 3072.
        for (int32_t f = 0; f < 3; ++f)
            EXPECT_EQ(0, std::memcmp(adjustments.tone_tables[f].table, file.data() + 1024 * f, 1024)) << "family " << f;
        EXPECT_EQ(0, std::memcmp(packed_hue_saturation, file.data() + 3072, 42));
    }

    static void expect_identity_tables() {
        for (int32_t f = 0; f < 3; ++f)
            for (int32_t t = 0; t < 4; ++t)
                for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(adjustments.tone_tables[f].table[t][v], v);
        for (uint8_t b : packed_hue_saturation) ASSERT_EQ(b, 0);
    }

    static void expect_rect(const CurveRect& got, const CurveRect& want) {
        EXPECT_EQ(got.left, want.left);
        EXPECT_EQ(got.top, want.top);
        EXPECT_EQ(got.right, want.right);
        EXPECT_EQ(got.bottom, want.bottom);
    }

    // The record after reset_adjustments, with identity tables.
    AdjustmentSettings defaults;
};

// Checks the layout table against itself first, then encodes a record in which each integer field
// has its own value and looks for each at its offset.
TEST_F(AdjustmentFile, EveryFieldSitsAtItsOffset) {
    const std::vector<Spot> spots = integer_spots();

    // The layout table covers bytes 0..903 once each; 904..919 are reserved.
    std::vector<int> cover(settings_block_bytes, 0);
    auto mark = [&](size_t offset) {
        for (size_t b = offset; b < offset + 4; ++b) ++cover[b];
    };
    for (const Spot& spot : spots) mark(spot.file_offset);
    for (size_t offset : gamma_offsets) mark(offset);
    mark(curve_index_offset);
    // A count of 0 would be a gap and 2 an overlap. The 904 bytes are 226 fields: 222 spots, three
    // gammas and curve_index.
    for (size_t b = 0; b < settings_block_bytes; ++b) ASSERT_EQ(cover[b], b < 904 ? 1 : 0) << "byte " << b;

    // Distinct values everywhere, so a field written to the wrong place or over another shows.
    AdjustmentSettings a = adjustments;
    int32_t n = 0;
    // The first spot gets 0x5A010203, whose four bytes all differ, so a wrong byte order shows
    // too. With 222 spots the sum stays below 0x5B000000, so the top byte is 0x5A throughout.
    for (const Spot& spot : spots) field(a, spot) = static_cast<int32_t>(0x5A000000u + 0x00010203u * uint32_t(++n));
    a.balance_gamma[0] = 1.5625f;
    a.balance_gamma[1] = -0.5f;
    a.balance_gamma[2] = 2.0f;
    a.curve_index = 3;

    uint8_t block[settings_block_bytes];
    // The filler makes a byte the encoder skips visible; the reserved bytes, too, must be written
    // as 0 to pass.
    std::memset(block, 0xEE, sizeof block);
    encode_settings_block(a, block);
    n = 0;
    for (const Spot& spot : spots)
        EXPECT_EQ(read_le32(block, spot.file_offset), static_cast<int32_t>(0x5A000000u + 0x00010203u * uint32_t(++n)))
            << "offset " << spot.file_offset;
    // 1.5625 x 100 is 156.25, cut to 156.
    EXPECT_EQ(read_le32(block, 40), 156);
    EXPECT_EQ(read_le32(block, 72), -50);
    EXPECT_EQ(read_le32(block, 104), 200);
    EXPECT_EQ(read_le32(block, 900), 3);
    for (size_t b = 904; b < settings_block_bytes; ++b) EXPECT_EQ(block[b], 0) << "reserved byte " << b;

    // Little-endian, and a negative gamma sign-extended.
    EXPECT_EQ(block[0], 0x03);
    EXPECT_EQ(block[3], 0x5A);
    const uint8_t minus_fifty[4] = {0xCE, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(0, std::memcmp(block + 72, minus_fifty, 4));
}

TEST_F(AdjustmentFile, BlockOneIsTheThreeTableSetsThenThePackedCopy) {
    const std::vector<uint8_t> file = usable_file();
    // Three sets of 1024 bytes, 42 packed bytes and 920 of settings make 4034.
    ASSERT_EQ(file.size(), 4034u);
    EXPECT_EQ(file[0], adjustments.tone_tables[0].table[0][0]);
    EXPECT_EQ(file[256 + 10], adjustments.tone_tables[0].table[1][10]);
    EXPECT_EQ(file[1024 + 3 * 256 + 255], adjustments.tone_tables[1].table[3][255]);
    EXPECT_EQ(file[2048 + 2 * 256 + 100], adjustments.tone_tables[2].table[2][100]);
    EXPECT_EQ(file[3072], 0xA0);
    EXPECT_EQ(file[3113], 0xA0 + 41);
    EXPECT_EQ(read_le32(file.data(), 3114), 37);  // block 2 follows: brightness
}

TEST_F(AdjustmentFile, SaveThenRestoreGivesBackEveryField) {
    for (int32_t family : {family_colour, family_gray, family_one_bit}) {
        SCOPED_TRACE(family);
        const std::vector<uint8_t> file = usable_file();
        AdjustmentSettings saved = adjustments;
        // Hue, lightness and the excluded adjustment are not in the file, so restoring must leave
        // them alone. They are set after saving and noted before disturb, which does not touch
        // them.
        for (int32_t i = 0; i < 7; ++i) adjustments.hue[i] = 5 * i, adjustments.lightness[i] = -i;
        adjustments.excluded_adjustment = exclude_levels;
        AdjustmentSettings outside_the_file = adjustments;
        disturb();

        restore_adjustments(file.data(), file.size(), family);

        saved.balance_gamma[0] = 1.56f;  // 1.5625 is kept as 156 hundredths
        expect_block_fields(adjustments, saved);
        expect_tables_of(file);
        // The colour family takes the colour rectangle; gray and one-bit share the gray one.
        const CurveRect& graph = family == family_colour ? colour_rect : gray_rect;
        expect_rect(adjustments.curve_graph_rect, graph);
        expect_rect(adjustments.curve_points_rect, graph);
        for (int32_t i = 0; i < 7; ++i) {
            EXPECT_EQ(adjustments.hue[i], outside_the_file.hue[i]);
            EXPECT_EQ(adjustments.lightness[i], outside_the_file.lightness[i]);
        }
        EXPECT_EQ(adjustments.excluded_adjustment, exclude_levels);

        // What was read saves to the same bytes again (1.56 is stored as 156 too).
        std::vector<uint8_t> again(adjustment_file_bytes);
        store_adjustments(again.data());
        EXPECT_EQ(again, file);
    }
}

// Hundredths are cut toward zero, so 1.5599 gives 155 and -0.004 gives 0, yet 0.64f must still
// give 64. What passes 16 bits wraps: 400 is 40000 hundredths, stored as 40000 - 65536 = -25536.
// NaN and 1e30 are expected to give 0.
TEST_F(AdjustmentFile, GammaIsKeptAsHundredthsInSixteenBits) {
    struct Case {
        float gamma;
        int32_t stored;
    };
    const Case cases[] = {
        {1.5625f, 156}, {1.0f, 100},      {0.999f, 99},     {1.5599f, 155}, {-1.5f, -150},
        {-0.004f, 0},   {400.0f, -25536}, {-400.0f, 25536},
        {0.64f, 64},  // 1 - 40 x 0.009, just below 0.64 in single precision
        {std::numeric_limits<float>::quiet_NaN(), 0}, {1e30f, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(stored_balance_gamma(c.gamma), c.stored) << c.gamma;

    // Whatever a file holds saves back unchanged, however often it is loaded and saved.
    for (int32_t stored = -32768; stored <= 32767; ++stored)
        ASSERT_EQ(stored_balance_gamma(balance_gamma_from_stored(stored)), stored);

    EXPECT_EQ(balance_gamma_from_stored(156), 1.56f);
    EXPECT_EQ(balance_gamma_from_stored(100), 1.0f);
    EXPECT_EQ(balance_gamma_from_stored(-150), -1.5f);
}

TEST_F(AdjustmentFile, ShortAndLongFiles) {
    struct Case {
        size_t length;
        bool tables_from_file;
        bool settings_from_file;
    };
    // The lengths sit on both sides of each limit: 3114 bytes complete the tables and 4034 the
    // settings. One byte less makes the part count as missing, so 4033 gives tables from the file
    // and default settings.
    const Case cases[] = {
        {0, false, false},    {100, false, false}, {3113, false, false}, {3114, true, false},
        {3500, true, false},  {4033, true, false}, {4034, true, true},   {6000, true, true},
    };
    std::vector<uint8_t> file = usable_file();
    AdjustmentSettings saved = adjustments;
    saved.balance_gamma[0] = 1.56f;
    file.resize(6000, 0xEE);  // whatever follows the two blocks is not read

    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        disturb();
        // A length of 0 comes with a null pointer, which restoring must not read.
        restore_adjustments(c.length ? file.data() : nullptr, c.length, family_colour);
        if (c.tables_from_file)
            expect_tables_of(file);
        else
            expect_identity_tables();
        expect_block_fields(adjustments, c.settings_from_file ? saved : defaults);
        const CurveRect& graph = c.settings_from_file ? colour_rect : default_curve_rect;
        expect_rect(adjustments.curve_graph_rect, graph);
        expect_rect(adjustments.curve_points_rect, graph);
    }
}

// Changes a few fields of a file that works and checks the verdict twice: from the decoder
// directly and through restore_adjustments, where a refused block gives default settings but the
// tables are still taken from the file.
TEST_F(AdjustmentFile, BlocksTheBuilderCannotUseCountAsMissing) {
    // The values make sense next to usable_record: 108 set to 200 equals levels_in_high[0], and 60
    // set to 249 equals balance_in_high[1], so black meets white. In 292 + 272 + 48 the curve is 2
    // and the slot 3; its value 34 equals the working x of slot 2.
    struct Patch {
        size_t offset;  // in block 2
        int32_t value;
    };
    // The same patch can be usable in one family and not in another: working pixels 58 and 59 pass
    // in the colour graph, 270 pixels wide, and fail in the gray one, 265 wide with another left
    // edge.
    struct Case {
        const char* what;
        std::vector<Patch> patches;
        int32_t family;
        bool usable;
    };
    // Offsets from the layout table; values against usable_record().
    const Case cases[] = {
        {"levels master black = white", {{108, 200}}, family_colour, false},
        {"levels blue output black = white", {{188, 233}}, family_colour, false},
        {"levels red gamma 0", {{148, 0}}, family_colour, false},
        {"levels green gamma negative", {{172, -5}}, family_colour, false},
        {"levels white point 256", {{112, 256}}, family_colour, false},
        {"levels midtone marker -1", {{128, -1}}, family_colour, false},
        {"gray master gamma 0", {{208, 0}}, family_gray, false},
        {"colour master black above white", {{216, 224}}, family_colour, false},
        {"gray master output black = white", {{228, 244}}, family_gray, false},
        {"balance green black = white", {{60, 249}}, family_colour, false},
        {"balance blue output black above white", {{100, 243}}, family_colour, false},
        {"balance gamma 0", {{40, 0}}, family_colour, false},
        {"balance gamma negative", {{72, -50}}, family_colour, false},
        // Gammas a save could not write back as they were read (it keeps 16 bits).
        {"balance gamma beyond 16 bits", {{40, 100000}}, family_colour, false},
        {"balance gamma 32768, not sign-extended", {{104, 32768}}, family_colour, false},
        {"balance_range 3", {{8, 3}}, family_colour, false},
        {"balance_range -1", {{8, -1}}, family_colour, false},
        {"balance slider 101", {{12, 101}}, family_colour, false},
        {"brightness 101", {{0, 101}}, family_colour, false},
        {"contrast -101", {{4, -101}}, family_colour, false},
        {"curve_index 4", {{900, 4}}, family_colour, false},
        {"curve_index beyond 16 bits", {{900, 0x10000}}, family_colour, false},
        {"curve_mode 2", {{280, 2}}, family_colour, false},
        {"curve_mode_colour 4", {{288, 4}}, family_colour, false},
        {"curve percentage 101", {{420, 101}}, family_colour, false},
        {"gray percentage -101", {{276, -101}}, family_gray, false},
        {"working curve 2 with two equal inputs", {{292 + 272 + 48, 34}}, family_colour, false},
        {"committed red curve falling", {{292 + 136 + 64 + 8, 30}}, family_colour, false},
        {"gray curve with two equal inputs", {{836 + 48, 25 + 3 + 62 * 3}}, family_gray, false},
        {"colour rectangle one pixel wide", {{248, 31}}, family_colour, false},
        // Coordinates no dialog could have saved; the handle squares around them overflowed.
        {"working point at the lowest 32-bit value", {{328, INT32_MIN}}, family_colour, false},
        {"working point beyond 16 bits", {{296 + 136 + 48, 40000}}, family_colour, false},
        {"colour rectangle beyond 16 bits", {{244, -40000}}, family_colour, false},
        {"committed point below its rectangle", {{292 + 48 + 12, 471}}, family_colour, false},
        {"committed gray point right of its rectangle", {{836 + 48, 291}}, family_gray, false},
        {"working point outside the graph, inside 16 bits", {{328, 600}}, family_colour, true},
        {"gray rectangle without height", {{268, 460}}, family_gray, false},
        // Pixels 58 and 59 stand for distinct inputs in the colour graph, for one in the gray graph.
        {"working curves in the colour graph", {{324, 58}, {340, 59}}, family_colour, true},
        {"working curves in the gray graph", {{324, 58}, {340, 59}}, family_gray, false},
        {"reserved bytes are not read", {{904, 0x12345678}, {916, -1}}, family_one_bit, true},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> file = usable_file();
        // Patch offsets count from block 2, which starts after table_block_bytes.
        for (const Patch& p : c.patches) write_le32(file.data(), table_block_bytes + p.offset, p.value);

        // The decoder leaves a record alone when it refuses the block.
        AdjustmentSettings untouched;
        // memcpy carries the padding bytes over as well, which plain assignment need not do; the
        // memcmp below needs them equal.
        std::memcpy(&untouched, &adjustments, sizeof untouched);
        AdjustmentSettings target;
        std::memcpy(&target, &adjustments, sizeof target);
        EXPECT_EQ(decode_settings_block(file.data() + table_block_bytes, c.family, &target), c.usable);
        if (!c.usable) {
            EXPECT_EQ(0, std::memcmp(&target, &untouched, sizeof target));
        }

        // Scrambled first, so that the tables and settings checked next can only come from this
        // restore.
        disturb();
        restore_adjustments(file.data(), file.size(), c.family);
        expect_tables_of(file);
        if (c.usable) {
            AdjustmentSettings expected = usable_record();
            expected.balance_gamma[0] = 1.56f;
            // The patched value has to come back as it is. A reserved offset such as 904 matches
            // no spot, so its patch changes nothing here.
            for (const Patch& p : c.patches)
                for (const Spot& spot : integer_spots())
                    if (spot.file_offset == p.offset) field(expected, spot) = p.value;
            expect_block_fields(adjustments, expected);
        } else {
            // A refused block is replaced as a whole: one bad field also brings the good ones back
            // to their defaults.
            expect_block_fields(adjustments, defaults);
            expect_rect(adjustments.curve_graph_rect, default_curve_rect);
        }
    }
}

}  // namespace
