/*
 * Checks how brightness and contrast, levels, curves and colour balance are combined into four
 * 256-entry lookup tables for a picture family. A test changes fields of the global adjustments,
 * calls build for a family and reads the resulting tables, along with derived values that the
 * builder writes back into the settings. Because the settings are global, loops call SetUp again
 * before each new configuration. Further tests cover leaving one step out, settings that would
 * make a step's arithmetic break down, and what a reset restores or keeps.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "imaging/curves.h"
#include "imaging/tone_tables.h"
#include "tests/native/imaging/adjustment_fixture.h"

namespace {

using ToneTables = AdjustmentTest;

// The family values also serve as indexes into adjustments.tone_tables.
const int32_t families[] = {family_colour, family_gray, family_one_bit};

TEST_F(ToneTables, DefaultsGiveIdentityInEveryFamily) {
    for (int32_t family : families) {
        // Overwrites the destination first, so tables left by an earlier build cannot pass. An
        // entry not rewritten would read 90, which is right for level 90 alone.
        std::memset(&adjustments.tone_tables[family], 0x5a, sizeof(ToneTableSet));
        const ToneTableSet& tables = build(family);
        for (int32_t t = 0; t < 4; ++t)
            EXPECT_TRUE(is_identity(tables.table[t])) << "family " << family << " table " << t;
        EXPECT_EQ(0, std::memcmp(&tables, &tone_scratch, sizeof tables)) << "scratch ends equal to the destination";
    }
}

TEST_F(ToneTables, AnIdentityIsToldFromATableThatChangesOneLevel) {
    ToneTableSet set;
    set_identity_tables(&set);
    EXPECT_TRUE(is_identity_table(set.table[0]));
    for (int32_t v : {0, 1, 128, 254, 255}) {
        uint8_t table[256];
        std::memcpy(table, set.table[0], sizeof table);
        // Moves a single entry by one level, the smallest change there is. Level 255 goes down
        // because 256 does not fit in a byte.
        table[v] = static_cast<uint8_t>(v == 255 ? 254 : v + 1);
        EXPECT_FALSE(is_identity_table(table)) << "level " << v;
    }
}

struct BrightnessCase {
    int32_t brightness, contrast, family, input, expected;
};
// The single-precision 1.92f, 0.48f and 0.01f take part at their float values.
const BrightnessCase brightness_cases[] = {
    {100, 0, family_colour, 0, 191},   {100, 0, family_colour, 1, 192},  {100, 0, family_gray, 0, 191},
    {100, 0, family_one_bit, 0, 48},   {0, 100, family_colour, 0, 0},    {0, 100, family_colour, 96, 0},
    {0, 100, family_colour, 97, 4},    {0, 100, family_colour, 128, 128}, {0, 100, family_colour, 159, 251},
    {0, 100, family_colour, 160, 255}, {0, 100, family_colour, 255, 255}, {0, -100, family_colour, 0, 96},
    {0, -100, family_colour, 128, 128}, {0, -100, family_colour, 255, 159}, {-100, 0, family_colour, 255, 63},
};

TEST_F(ToneTables, BrightnessAndContrastActOnAllFourTables) {
    // At contrast 100 the expected values fit a slope of about 4 around 128: input 97 lies 31
    // below, and 128 - 124 = 4. At -100 the slope is a quarter: 255 gives 128 + 127 / 4 = 159.75,
    // stored as 159. Results outside 0 to 255 are limited, as inputs 96 and 160 show.
    for (const BrightnessCase& c : brightness_cases) {
        adjustments.brightness = c.brightness;
        adjustments.contrast = c.contrast;
        const ToneTableSet& tables = build(c.family);
        for (int32_t t = 0; t < 4; ++t)
            EXPECT_EQ(c.expected, tables.table[t][c.input])
                << "brightness " << c.brightness << " contrast " << c.contrast << " family " << c.family << " input "
                << c.input << " table " << t;
    }
}

TEST_F(ToneTables, NeutralBrightnessContrastCopiesWithoutRounding) {
    ToneTableSet input, output;
    for (int32_t t = 0; t < 4; ++t)
        for (int32_t v = 0; v < 256; ++v) input.table[t][v] = static_cast<uint8_t>((v * 37 + t * 11) & 255);
    // Calls the step directly, with its input in scrambled order: 37 is odd, so each table holds
    // all 256 levels once, and t * 11 sets the tables apart. With neutral settings the bytes must
    // come out exactly as they went in.
    apply_brightness_contrast(&input, &output, family_colour);
    EXPECT_EQ(0, std::memcmp(&input, &output, sizeof input));
}

TEST_F(ToneTables, LevelsBlackPointUsesTheFamilyMaster) {
    for (int32_t family : families) {
        // The loop runs inside one test, so the settings of the previous family have to be cleared
        // by hand.
        SetUp();
        if (family == family_colour)
            adjustments.levels_colour_in_low = 100;
        else
            adjustments.levels_gray_in_low = 100;
        const ToneTableSet& tables = build(family);
        // The builder copies the master of the family being built into index 0, so that entry
        // reflects the latest build and not a setting of its own.
        EXPECT_EQ(100, adjustments.levels_in_low[0]) << "index 0 mirrors the family's master";
        for (int32_t t = 0; t < 3; ++t) {
            for (int32_t v = 0; v <= 100; ++v) ASSERT_EQ(0, tables.table[t][v]) << "family " << family << " v " << v;
            // The slope is 255 / 155 = 1.645, so one level above the black point gives 1.6, stored
            // as 1. Level 255 ends a hair under 255 in single precision and loses its fraction.
            EXPECT_EQ(1, tables.table[t][101]);
            EXPECT_EQ(254, tables.table[t][255]) << "single-precision slope and offset";
        }
        EXPECT_TRUE(is_identity(tables.table[3])) << "the master leaves table 3 as it came";
    }
}

TEST_F(ToneTables, LevelsGammaTwoMapsQuarterToHalf) {
    for (int32_t family : {family_colour, family_gray}) {
        SetUp();
        // Gamma is stored in hundredths, so 200 means 2.0. Level 64 becomes 255 * sqrt(64 / 255) =
        // 127.7 and rounds to 128. Both masters are set so that either family finds its own.
        adjustments.levels_colour_gamma = adjustments.levels_gray_gamma = 200;
        const ToneTableSet& tables = build(family);
        EXPECT_EQ(128, tables.table[0][64]) << "family " << family;
        EXPECT_EQ(0, tables.table[0][0]);
        EXPECT_EQ(255, tables.table[0][255]);
    }
}

TEST_F(ToneTables, LevelsChannelsActInTheColourFamilyOnly) {
    adjustments.levels_in_low[1] = 100;   // red
    adjustments.levels_gamma[3] = 200;    // blue
    const ToneTableSet& colour = build(family_colour);
    // Levels settings keep the master at index 0 and the channels at 1 to 3, while the tables
    // start with red at 0. Setting 1 therefore shows up in table 0 and setting 3 in table 2.
    EXPECT_EQ(0, colour.table[0][100]);
    EXPECT_EQ(254, colour.table[0][255]);
    EXPECT_TRUE(is_identity(colour.table[1]));
    EXPECT_EQ(128, colour.table[2][64]);

    // Built from the same settings: the gray family reads its own master, which is still at its
    // default, and ignores the channel entries.
    const ToneTableSet& gray = build(family_gray);
    EXPECT_TRUE(is_identity(gray.table[0]));
}

TEST_F(ToneTables, LevelsOutputPointsBoundEveryEntry) {
    // Inputs far below the black point would otherwise fall to 0 under an output black of 50,
    // and inputs far above the white point rise to 255 over an output white of 200.
    adjustments.levels_colour_in_low = 100;
    adjustments.levels_colour_out_low = 50;
    const ToneTableSet& raised = build(family_colour);
    for (int32_t v = 0; v <= 100; ++v) ASSERT_EQ(50, raised.table[0][v]) << v;
    EXPECT_EQ(255, raised.table[0][255]);

    // Drops the raised black points, which would otherwise combine with the white points set next.
    SetUp();
    adjustments.levels_colour_in_high = 100;
    adjustments.levels_colour_out_high = 200;
    const ToneTableSet& lowered = build(family_colour);
    for (int32_t v = 100; v < 256; ++v) ASSERT_EQ(200, lowered.table[0][v]) << v;
    // Inputs 0 to 100 stretch over outputs 0 to 200, a slope of 2, so 50 gives 100.
    EXPECT_EQ(100, lowered.table[0][50]);
    for (int32_t v = 1; v < 256; ++v) ASSERT_LE(lowered.table[0][v - 1], lowered.table[0][v]) << v;
}

TEST_F(ToneTables, ColourBalanceHighlightsOnRed) {
    // The slider arrays are indexed by tone range (0 shadows, 1 midtones, 2 highlights), whereas
    // the derived balance fields below are indexed by channel.
    adjustments.balance_cyan_red[2] = 100;
    const ToneTableSet& tables = build(family_colour);
    // A slider of 100 would move the white point down by 255 to 0. It stops at 1, which keeps it
    // above the black point of 0.
    EXPECT_EQ(1, adjustments.balance_in_high[0]);
    EXPECT_EQ(255, adjustments.balance_out_high[0]);
    EXPECT_EQ(0, tables.table[0][0]);
    for (int32_t v = 1; v < 256; ++v) ASSERT_EQ(255, tables.table[0][v]) << v;
    EXPECT_TRUE(is_identity(tables.table[1]));
    EXPECT_TRUE(is_identity(tables.table[2]));
}

TEST_F(ToneTables, ColourBalanceMidtonesOnRed) {
    adjustments.balance_cyan_red[1] = -40;
    const ToneTableSet& tables = build(family_colour);
    // This is 1 / (1 - 40 * 0.009) = 1 / 0.64. Here the gamma is used directly as the exponent:
    // 255 * (64 / 255)^1.5625 = 29.4, stored as 29. A value above 1 thus darkens, the opposite of
    // the levels gamma.
    EXPECT_FLOAT_EQ(1.5625f, adjustments.balance_gamma[0]);
    EXPECT_EQ(29, tables.table[0][64]);
    EXPECT_EQ(87, tables.table[0][128]);
    EXPECT_EQ(164, tables.table[0][192]);
    EXPECT_TRUE(is_identity(tables.table[1]));
}

TEST_F(ToneTables, ColourBalanceVisitsShadowsBeforeHighlights) {
    // Shadows -100 put red's black point at 254 first; highlights +100 then find their
    // white point of 1 at or below it and lift it to 255. The other order would give 0 and 1.
    adjustments.balance_cyan_red[0] = -100;
    adjustments.balance_cyan_red[2] = 100;
    adjustments.balance_range = 1;
    // The second pass starts from the derived points that the first one left in the settings and
    // must reach the same result, so a rebuild does not depend on earlier builds.
    for (int32_t pass = 0; pass < 2; ++pass) {
        const ToneTableSet& tables = build(family_colour);
        EXPECT_EQ(254, adjustments.balance_in_low[0]);
        EXPECT_EQ(255, adjustments.balance_in_high[0]);
        for (int32_t v = 0; v < 255; ++v) ASSERT_EQ(0, tables.table[0][v]) << v;
        EXPECT_EQ(255, tables.table[0][255]);
    }
    EXPECT_EQ(1, adjustments.balance_range) << "the dialog's range is put back";
}

TEST_F(ToneTables, ColourBalanceOnlyInTheColourFamily) {
    adjustments.balance_cyan_red[1] = -40;
    adjustments.balance_yellow_blue[0] = 50;
    for (int32_t family : {family_gray, family_one_bit}) EXPECT_TRUE(is_identity(build(family).table[0]));
}

TEST_F(ToneTables, UpdateBalanceRangeFollowsTheSliderOfTheShownRange) {
    const int32_t sliders[3] = {-50, 30, -60};
    adjustments.balance_range = 0;
    // The function picks the slider of the current balance_range and writes the derived fields of
    // the channel given as second argument. A negative shadow slider raises the input black point
    // and leaves the output black point at 0.
    update_balance_range(sliders, 1);
    EXPECT_EQ(127, adjustments.balance_in_low[1]);  // (-255 * -50) / 100
    EXPECT_EQ(0, adjustments.balance_out_low[1]);
    adjustments.balance_range = 1;
    update_balance_range(sliders, 1);
    EXPECT_FLOAT_EQ(static_cast<float>(1.0 - 30 * 0.009), adjustments.balance_gamma[1]);
    adjustments.balance_range = 2;
    update_balance_range(sliders, 1);
    EXPECT_EQ(255, adjustments.balance_in_high[1]);  // 255 - (-153), limited
    EXPECT_EQ(102, adjustments.balance_out_high[1]);  // -153 + 255
    EXPECT_EQ(255, adjustments.balance_in_high[0]) << "other channels untouched";
}

// A configuration with all four table steps active, or with step `neutral` at its default.
void configure_all_but(int32_t neutral) {
    // The values are chosen to act on a fresh SetUp. The curve change is relative, so calling this
    // twice without a reset would lower the point by 80.
    if (neutral != exclude_brightness_contrast) {
        adjustments.brightness = 30;
        adjustments.contrast = 20;
    }
    if (neutral != exclude_levels) {
        adjustments.levels_colour_gamma = 150;
        adjustments.levels_colour_in_low = 10;
        adjustments.levels_out_high[2] = 230;
    }
    if (neutral != exclude_curves) adjustments.work_curve_y[0][first_curve_slot + 2] -= 40;
    if (neutral != exclude_colour_balance) {
        adjustments.balance_cyan_red[1] = 30;
        adjustments.balance_yellow_blue[2] = -20;
    }
}

TEST_F(ToneTables, ExcludedStepEqualsThatStepAtItsDefault) {
    // Relies on the four table steps having consecutive exclusion values, with brightness/contrast
    // first and colour balance last.
    for (int32_t excluded = exclude_brightness_contrast; excluded <= exclude_colour_balance; ++excluded) {
        SetUp();
        configure_all_but(excluded);
        // Kept as a copy, because the build further down is for the same family and must not alter
        // the expected tables.
        const ToneTableSet expected = build(family_colour);
        // Guards against an empty comparison: if the remaining steps did nothing, two identity
        // sets would match whatever the exclusion did.
        ASSERT_FALSE(is_identity(expected.table[0]));

        SetUp();
        configure_all_but(exclude_none);
        adjustments.excluded_adjustment = excluded;
        const ToneTableSet& tables = build(family_colour);
        EXPECT_EQ(0, std::memcmp(&expected, &tables, sizeof expected)) << "excluded " << excluded;
    }
}

TEST_F(ToneTables, SharpAndHueExclusionsLeaveTheTablesWhole) {
    configure_all_but(exclude_none);
    const ToneTableSet expected = build(family_colour);
    // Sharpening and hue/saturation work on pixels and not through these tables, so leaving them
    // out must not change a single entry.
    for (int32_t excluded : {exclude_sharp, exclude_hue_saturation}) {
        adjustments.excluded_adjustment = excluded;
        EXPECT_EQ(0, std::memcmp(&expected, &build(family_colour), sizeof expected)) << "excluded " << excluded;
    }
}

// Pairs a message with a function that damages the global settings. It is applied after SetUp, so
// each entry starts from defaults and breaks only what it names.
struct BrokenSetting {
    const char* what;
    std::function<void()> apply;
};
// Each breaks an invariant that the dialogs keep but a damaged settings file need not.
const BrokenSetting broken_settings[] = {
    {"equal master black and white points",
     [] { adjustments.levels_colour_in_low = adjustments.levels_colour_in_high = adjustments.levels_gray_in_low =
              adjustments.levels_gray_in_high = 128; }},
    {"master gamma 0", [] { adjustments.levels_colour_gamma = adjustments.levels_gray_gamma = 0; }},
    {"negative master gamma", [] { adjustments.levels_colour_gamma = adjustments.levels_gray_gamma = -50; }},
    {"equal output points with a gamma",
     [] {
         // Equal output points leave an output range of 0. The gamma is moved off its default so
         // that the gamma arithmetic has to cope with that range.
         adjustments.levels_out_low[2] = adjustments.levels_out_high[2] = 90;
         adjustments.levels_gamma[2] = 150;
     }},
    {"crossed channel black and white points",
     [] {
         // The black point lies above the white point, so the input range is 100 - 200 = -100.
         adjustments.levels_in_low[3] = 200;
         adjustments.levels_in_high[3] = 100;
     }},
    {"midtone slider beyond its range",
     [] { adjustments.balance_cyan_red[1] = adjustments.balance_yellow_blue[1] = 120; }},
    {"midtone slider beyond its range below", [] { adjustments.balance_magenta_green[1] = -150; }},
    {"tone range out of bounds", [] { adjustments.balance_range = 9; }},
    {"curve inputs equal",
     [] {
         // Makes the first two points share one input in all four curves, a span of 0 between
         // neighbours.
         for (int32_t ch = 0; ch < 4; ++ch)
             adjustments.work_curve_x[ch][first_curve_slot + 1] = adjustments.work_curve_x[ch][first_curve_slot];
     }},
    {"curve inputs decreasing",
     [] { adjustments.work_curve_x[0][first_curve_slot + 3] = adjustments.work_curve_x[0][first_curve_slot + 1]; }},
    {"graph one pixel wide", [] { adjustments.curve_graph_rect = {10, 10, 11, 300}; }},
    {"graph one pixel high, percentage shape",
     [] {
         // The rectangle is 290 pixels wide but 1 high. Percentage mode and a nonzero percentage
         // are set with it so that the height is tested on that path.
         adjustments.curve_graph_rect = {10, 10, 300, 11};
         adjustments.curve_mode = curve_percent_shape;
         adjustments.curve_percent[0] = 40;
     }},
};

TEST_F(ToneTables, BrokenSettingsMakeTheirStepNeutral) {
    for (const BrokenSetting& broken : broken_settings) {
        for (int32_t family : families) {
            SetUp();
            broken.apply();
            const ToneTableSet& tables = build(family);
            // Gray and black and white pictures are judged by table 0 alone, colour pictures by
            // the three channel tables. With the other steps at their defaults, a neutral step
            // shows as an identity.
            const int32_t used = family == family_colour ? 3 : 1;
            for (int32_t t = 0; t < used; ++t)
                EXPECT_TRUE(is_identity(tables.table[t])) << broken.what << ", family " << family << ", table " << t;
        }
    }
}

TEST_F(ToneTables, ToneRangeOutOfBoundsChangesNothing) {
    adjustments.balance_range = 9;
    adjustments.balance_cyan_red[0] = 50;
    // Range 9 has no slider in the three-element array, so the call must return without reading it
    // or writing a result. In range 0 the slider of 50 would have given 255 * 50 / 100 = 127.
    update_balance_range(adjustments.balance_cyan_red, 0);
    EXPECT_EQ(0, adjustments.balance_out_low[0]);
    // Channel 3 is out of bounds as well, since there are three balance channels.
    update_balance_range(adjustments.balance_cyan_red, 3);
    build(family_colour);
    EXPECT_EQ(9, adjustments.balance_range) << "the builder puts back what it found";
    EXPECT_EQ(127, adjustments.balance_out_low[0]) << "the builder visits the three ranges itself";
}

TEST_F(ToneTables, BrokenCurveLeavesTheOtherStepsWorking) {
    adjustments.brightness = 100;
    adjustments.work_curve_x[0][first_curve_slot + 4] = adjustments.work_curve_x[0][first_curve_slot + 3];
    // The same 191 as in the brightness cases: the curve step is passed over on its own, and the
    // brightness result goes through unchanged.
    EXPECT_EQ(191, build(family_colour).table[0][0]);
}

TEST_F(ToneTables, ResetAdjustmentsRestoresTheDefaults) {
    // Moves settings of every kind off their defaults, including some that a reset keeps, so that
    // both halves of its contract can be seen below.
    configure_all_but(exclude_none);
    adjustments.levels_mid[2] = 7;
    adjustments.levels_gray_out_high = 12;
    adjustments.balance_range = 2;
    adjustments.balance_gamma[1] = 3.0f;
    adjustments.curve_rect_gray = {1, 2, 3, 4};
    adjustments.curve_mode_gray = curve_straight;
    adjustments.curve_percent_colour[3] = 50;
    adjustments.hue[0] = 30;
    adjustments.excluded_adjustment = exclude_levels;
    build(family_colour);
    // A copy taken before the reset, to be compared with the stored tables afterwards.
    const ToneTableSet built = adjustments.tone_tables[family_colour];

    reset_adjustments();
    const AdjustmentSettings& a = adjustments;
    EXPECT_EQ(0, a.brightness);
    EXPECT_EQ(0, a.contrast);
    for (int32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(255, a.levels_in_high[i]);
        EXPECT_EQ(100, a.levels_gamma[i]);
        EXPECT_EQ(0, a.levels_in_low[i]);
        EXPECT_EQ(255, a.levels_out_high[i]);
        EXPECT_EQ(0, a.levels_out_low[i]);
        EXPECT_EQ(128, a.levels_mid[i]);
    }
    EXPECT_EQ(100, a.levels_colour_gamma);
    EXPECT_EQ(0, a.levels_colour_in_low);
    EXPECT_EQ(255, a.levels_gray_out_high);
    for (int32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(0, a.balance_cyan_red[r]);
        EXPECT_EQ(0, a.balance_yellow_blue[r]);
        EXPECT_EQ(255, a.balance_in_high[r]);
        EXPECT_EQ(255, a.balance_out_high[r]);
        // An exact comparison is fine here, since 1.0 has an exact single-precision value and is
        // assigned, not computed.
        EXPECT_EQ(1.0f, a.balance_gamma[r]);
        EXPECT_EQ(0, a.balance_in_low[r]);
        EXPECT_EQ(0, a.balance_out_low[r]);
    }
    EXPECT_EQ(0, a.balance_range);
    for (const CurveRect* rect :
         {&a.curve_graph_rect, &a.curve_points_rect, &a.curve_rect_colour, &a.curve_rect_gray}) {
        EXPECT_EQ(21, rect->left);
        EXPECT_EQ(184, rect->top);
        EXPECT_EQ(279, rect->right);
        EXPECT_EQ(462, rect->bottom);
    }
    EXPECT_EQ(curve_smooth, a.curve_mode_gray);
    EXPECT_EQ(0, a.curve_percent_colour[3]);
    EXPECT_EQ(30, a.hue[0]) << "hue/saturation/lightness keep their values";
    EXPECT_EQ(exclude_levels, a.excluded_adjustment);
    // After a reset the stored tables still describe the old settings, so a caller has to build
    // again before using them.
    EXPECT_EQ(0, std::memcmp(&built, &a.tone_tables[family_colour], sizeof built)) << "tables are not reset";
}

}  // namespace
