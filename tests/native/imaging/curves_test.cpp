/*
 * Checks how five control points per curve become 256-entry lookup tables, and how those points
 * are rescaled, reset and given handle squares. The tests share the global adjustments: they set
 * working or committed points, a shape mode or a percentage there, build, then read the per-curve
 * results in curve_raw_tables and the combined tables that the build returns. Points are held in
 * graph pixels with y growing downwards, while curve inputs and outputs run from 0 to 256 upwards.
 * The last three tests need no build, because fitting and resetting write straight into the shared
 * state. Expected values come from hand-worked numbers, simple line formulas or an independent
 * double-precision spline.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "imaging/curves.h"
#include "imaging/tone_tables.h"
#include "tests/native/imaging/adjustment_fixture.h"

namespace {

class Curves : public AdjustmentTest {
protected:
    // Only the curves step, from identity tables.
    static const ToneTableSet& build_curves(int32_t family) {
        // Clears any exclusion left by an earlier step of the same test, so the curves do take
        // part in this build.
        adjustments.excluded_adjustment = exclude_none;
        return build(family);
    }

    // Every curve on the diagonal of unit_graph, smooth shape.
    static void use_unit_graph() {
        // Both rectangles must match, or a later fit would rescale the points. They are set before
        // the reset because the reset lays the diagonal out in the current graph.
        adjustments.curve_graph_rect = adjustments.curve_points_rect = unit_graph;
        reset_curves(1, family_colour);
    }
};

// Plain Akima curve in double precision: Hermite cubics with Akima's tangents.
double akima_reference(const double x[5], const double y[5], double v) {
    // The four real slopes sit at m[2] to m[5]. Two more are extrapolated linearly at each end, so
    // that the tangents at the outer points also have two slopes on either side.
    double m[8];
    for (int j = 0; j < 4; ++j) m[j + 2] = (y[j + 1] - y[j]) / (x[j + 1] - x[j]);
    m[1] = 2 * m[2] - m[3];
    m[0] = 2 * m[1] - m[2];
    m[6] = 2 * m[5] - m[4];
    m[7] = 2 * m[6] - m[5];
    auto tangent = [&](int i) {  // tangent at point i, from m(i-2) .. m(i+1)
        const double w1 = std::fabs(m[i + 3] - m[i + 2]), w2 = std::fabs(m[i + 1] - m[i]);
        // The slope on one side is weighted by how much the slopes change on the other side, so
        // the flatter side wins. Equal slopes on both sides make both weights zero, and the plain
        // mean avoids dividing by zero.
        return w1 + w2 == 0 ? (m[i + 1] + m[i + 2]) / 2 : (w1 * m[i + 1] + w2 * m[i + 2]) / (w1 + w2);
    };
    // A value exactly on an interior point belongs to the segment on its right. The search stops
    // at segment 3, so values past the last point would extend that cubic.
    int j = 0;
    while (j < 3 && v >= x[j + 1]) ++j;
    const double h = x[j + 1] - x[j], t = (v - x[j]) / h;
    const double t0 = tangent(j), t1 = tangent(j + 1);
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
    return h00 * y[j] + h10 * h * t0 + h01 * y[j + 1] + h11 * h * t1;
}

TEST_F(Curves, DiagonalPointsStandForTheQuarters) {
    // Pixels scale by 256 / (size - 1) and are cut down: x = 85 gives 64 * 256 / 257 = 63, and y =
    // 393 gives 69 * 256 / 277 = 63. The last point reaches 256, one past the last table index.
    const int32_t inputs[5] = {0, 63, 127, 191, 256};
    for (int32_t ch = 0; ch < 4; ++ch)
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(inputs[k], curve_input(adjustments.work_curve_x[ch][first_curve_slot + k], default_curve_rect));
            EXPECT_EQ(inputs[k], curve_output(adjustments.work_curve_y[ch][first_curve_slot + k], default_curve_rect));
        }
    const ToneTableSet& tables = build_curves(family_colour);
    for (int32_t ch = 0; ch < 4; ++ch) EXPECT_TRUE(is_identity(curve_raw_tables[ch])) << ch;
    for (int32_t t = 0; t < 4; ++t) EXPECT_TRUE(is_identity(tables.table[t])) << t;
}

TEST_F(Curves, PercentageZeroPutsThePointsOnTheDiagonal) {
    int32_t diagonal_x[5], diagonal_y[5];
    for (int32_t k = 0; k < 5; ++k) {
        diagonal_x[k] = adjustments.work_curve_x[1][first_curve_slot + k];
        diagonal_y[k] = adjustments.work_curve_y[1][first_curve_slot + k];
        // Wiping the points first proves that the build puts them back from the percentage rather
        // than leaving them untouched.
        adjustments.work_curve_x[1][first_curve_slot + k] = adjustments.work_curve_y[1][first_curve_slot + k] = 0;
    }
    adjustments.curve_mode = curve_percent_shape;
    const ToneTableSet& tables = build_curves(family_colour);
    for (int32_t k = 0; k < 5; ++k) {
        EXPECT_EQ(diagonal_x[k], adjustments.work_curve_x[1][first_curve_slot + k]) << k;
        EXPECT_EQ(diagonal_y[k], adjustments.work_curve_y[1][first_curve_slot + k]) << k;
    }
    for (int32_t t = 0; t < 3; ++t) EXPECT_TRUE(is_identity(tables.table[t]));
}

struct PercentCase {
    int32_t percent;
    // Graph pixels, not curve values. For 50 percent the second x is 21 + 257 / 4 - 50 * 62 / 100
    // = 21 + 64 - 31 = 54; a negative percentage shifts the interior points right instead.
    int32_t x[5], y[5];
};
// Points worked out by hand for the default graph (W = 258, H = 278): the shifts are 62, 81,
// 62 and g is 1 - 0.9 or 1 / (1 - 0.9) in single precision.
const PercentCase percent_cases[] = {
    {100, {21, 23, 68, 151, 278}, {462, 291, 228, 202, 185}},
    {-100, {21, 147, 230, 275, 278}, {462, 462, 428, 224, 185}},
    {50, {21, 54, 109, 182, 278}, {462, 372, 308, 248, 185}},
};

TEST_F(Curves, PercentageShapeRegeneratesAllFourCurves) {
    for (const PercentCase& c : percent_cases) {
        // Repeats the fixture's setup so that the points and percentages of the previous case do
        // not carry over.
        SetUp();
        adjustments.curve_mode = curve_percent_shape;
        // A single curve gets the percentage, so curve 1 can show below that the others stay on
        // the diagonal.
        for (int32_t ch = 0; ch < 4; ++ch) adjustments.curve_percent[ch] = ch == 2 ? c.percent : 0;
        build_curves(family_colour);
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(c.x[k], adjustments.work_curve_x[2][first_curve_slot + k]) << c.percent << " point " << k;
            EXPECT_EQ(c.y[k], adjustments.work_curve_y[2][first_curve_slot + k]) << c.percent << " point " << k;
        }
        EXPECT_TRUE(is_identity(curve_raw_tables[1]));
        const uint8_t* green = curve_raw_tables[2];
        for (int32_t v = 1; v < 256; ++v) ASSERT_LE(green[v - 1], green[v]) << c.percent << " v " << v;
        // A positive percentage must lift the curve above the diagonal and a negative one must
        // not.
        EXPECT_EQ(c.percent > 0, green[64] > 64) << c.percent;
    }
}

TEST_F(Curves, PercentageBeyondTheRangeIsTakenAtItsLimit) {
    adjustments.curve_mode = curve_percent_shape;
    adjustments.curve_percent[0] = 100;
    build_curves(family_colour);
    uint8_t at_limit[256];
    // The next build overwrites the raw table, so the result at the limit has to be copied out
    // before the comparison.
    std::memcpy(at_limit, curve_raw_tables[0], sizeof at_limit);
    // Without the limit the exponent 1 - 0.009 * percent would fall from 0.1 at 100 to -8 here and
    // turn the curve upside down.
    adjustments.curve_percent[0] = 1000;
    build_curves(family_colour);
    EXPECT_EQ(0, std::memcmp(at_limit, curve_raw_tables[0], sizeof at_limit));
}

TEST_F(Curves, StraightShapeJoinsThePointsWithLines) {
    use_unit_graph();
    const int32_t in[5] = {0, 64, 128, 192, 256}, out[5] = {0, 128, 192, 224, 256};
    set_working_curve(0, in, out);
    adjustments.curve_mode = curve_straight;
    build_curves(family_colour);
    const uint8_t* raw = curve_raw_tables[0];
    for (int32_t v = 0; v < 64; ++v) ASSERT_EQ(2 * v, raw[v]) << v;
    for (int32_t v = 64; v < 128; ++v) ASSERT_EQ(v + 64, raw[v]) << v;
    // The last two segments share the slope 1/2, so one formula covers both: 128 gives 192, 192
    // gives 224 and 255 gives 255.
    for (int32_t v = 128; v < 256; ++v) ASSERT_EQ(std::min(255, 128 + v / 2), raw[v]) << v;
}

TEST_F(Curves, SmoothShapeFollowsAkimaSpline) {
    use_unit_graph();
    const int32_t in[5] = {0, 50, 110, 180, 256}, out[5] = {0, 90, 120, 200, 256};
    set_working_curve(3, in, out);
    build_curves(family_colour);
    const double x[5] = {0, 50, 110, 180, 256}, y[5] = {0, 90, 120, 200, 256};
    for (int32_t v = 0; v < 256; ++v) {
        const double expected = std::min(255.0, std::max(0.0, akima_reference(x, y, v)));
        // One level of tolerance absorbs the rounding to whole bytes.
        ASSERT_NEAR(expected, curve_raw_tables[3][v], 1.0) << v;
    }
    // The fifth point is left out because its input, 256, is not a table index.
    for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(out[k], curve_raw_tables[3][in[k]]) << "passes through point " << k;
}

TEST_F(Curves, SmoothShapeUsesTheMeanSlopeWhereBothWeightsVanish) {
    // Slopes 1, 1, 0.5, 0.5: segment 1 is a cubic whose end tangent has two zero weights.
    use_unit_graph();
    const int32_t in[5] = {0, 64, 128, 192, 256}, out[5] = {0, 64, 128, 160, 192};
    set_working_curve(0, in, out);
    float slopes[curve_slope_count];
    ASSERT_TRUE(curve_extended_slopes(in, out, slopes));
    // At the third point the two slopes on the left are both 1 and the two on the right both 0.5,
    // so both weights are zero and the tangent is (1 + 0.5) / 2 = 0.75.
    EXPECT_EQ(0.75f, akima_end_tangent(slopes, 1));
    // At the second point the slopes change on the right side alone, so the left slope, 1, takes
    // all the weight.
    EXPECT_EQ(1.0f, akima_start_tangent(slopes, 1));
    build_curves(family_colour);
    const uint8_t* raw = curve_raw_tables[0];
    EXPECT_EQ(98, raw[96]) << "64 + 32 + 0.25 * 32^2 / 64 - 0.25 * 32^3 / 64^2";
    for (int32_t v = 0; v < 64; ++v) ASSERT_EQ(v, raw[v]) << "straight where the slopes agree";
    // Equal neighbouring slopes must give an exact line here, although the segment before arrives
    // with tangent 0.75. The plain reference would carry that tangent on and give 146 at input
    // 160, where this expects 144.
    for (int32_t v = 128; v < 256; ++v) ASSERT_EQ(128 + (v - 128) / 2, raw[v]) << v;
}

TEST_F(Curves, EndsBeyondTheFirstAndLastPoints) {
    // First point slid right along the top edge, last point left along the bottom edge.
    use_unit_graph();
    // Inputs below 40 and from 200 up have no segment, so the table holds the nearest end point's
    // output there. The 257 lies beyond a byte and must come out as 255.
    const int32_t in[5] = {40, 80, 120, 160, 200}, top_out[5] = {257, 200, 150, 100, 0};
    set_working_curve(0, in, top_out);
    adjustments.curve_mode = curve_straight;
    build_curves(family_colour);
    for (int32_t v = 0; v < 40; ++v) ASSERT_EQ(255, curve_raw_tables[0][v]) << v;
    for (int32_t v = 200; v < 256; ++v) ASSERT_EQ(0, curve_raw_tables[0][v]) << v;

    const int32_t rising_out[5] = {0, 50, 100, 150, 257};
    set_working_curve(0, in, rising_out);
    build_curves(family_colour);
    for (int32_t v = 0; v < 40; ++v) ASSERT_EQ(0, curve_raw_tables[0][v]) << v;
    for (int32_t v = 200; v < 256; ++v) ASSERT_EQ(255, curve_raw_tables[0][v]) << v;
}

TEST_F(Curves, ChannelCurvesFollowTheMasterCurve) {
    use_unit_graph();
    const int32_t in[5] = {0, 64, 128, 192, 256};
    const int32_t master[5] = {0, 100, 160, 210, 256}, red[5] = {0, 40, 100, 180, 256};
    set_working_curve(0, in, master);
    set_working_curve(1, in, red);
    adjustments.brightness = 20;
    adjustments.excluded_adjustment = exclude_curves;
    // Taken by value, since the build returns a reference and a second build follows. It holds the
    // brightness step without curves, which is what the curves receive as input.
    const ToneTableSet before = build(family_colour);
    adjustments.excluded_adjustment = exclude_none;
    const ToneTableSet& tables = build(family_colour);
    for (int32_t v = 0; v < 256; ++v) {
        // The master curve is applied first and the channel's own curve to its result; swapping
        // the two would give different tables.
        const uint8_t m = curve_raw_tables[0][before.table[0][v]];
        ASSERT_EQ(curve_raw_tables[1][m], tables.table[0][v]) << v;
        ASSERT_EQ(m, tables.table[1][v]) << "green curve on the diagonal";
        ASSERT_EQ(m, tables.table[2][v]);
        ASSERT_EQ(before.table[3][v], tables.table[3][v]) << "table 3 passes through";
    }
    // Guards the red check above: if curve 1 were an identity, the order of the two curves could
    // not be seen.
    EXPECT_FALSE(is_identity(curve_raw_tables[1]));
}

TEST_F(Curves, GrayCurveActsTwice) {
    use_unit_graph();
    const int32_t in[5] = {0, 64, 128, 192, 256}, out[5] = {0, 96, 192, 224, 256};
    for (int32_t k = 0; k < 5; ++k) {
        // Row 4 holds the committed gray curve. The fit copies it into all four working curves, so
        // the master and the channel stage both apply the same curve R.
        adjustments.curve_x[4][first_curve_slot + k] = in[k];
        adjustments.curve_y[4][first_curve_slot + k] = 257 - out[k];
    }
    adjustments.curve_mode = curve_straight;
    fit_curves_to_graph(family_gray);
    const ToneTableSet& tables = build_curves(family_gray);
    const uint8_t* raw = curve_raw_tables[0];
    EXPECT_EQ(192, raw[128]);
    EXPECT_EQ(224, tables.table[0][128]) << "R(R(128)) = R(192)";
    for (int32_t v = 0; v < 256; ++v) ASSERT_EQ(raw[raw[v]], tables.table[0][v]) << v;
}

TEST_F(Curves, FitRescalesCommittedPointsToTheGraph) {
    // A diagonal in a 101 x 101 rectangle lands on the default graph's diagonal.
    const int32_t graph_x[5] = {21, 85, 149, 213, 278}, graph_y[5] = {462, 393, 324, 255, 185};
    // The diagonal is laid out in the small rectangle, then the graph is switched while
    // curve_points_rect still names the small one. That difference is what the fit has to scale
    // away.
    adjustments.curve_graph_rect = {0, 0, 101, 101};
    reset_curves(1, family_colour);
    adjustments.curve_graph_rect = default_curve_rect;
    adjustments.curve_points_rect = {0, 0, 101, 101};
    adjustments.curve_percent_colour[2] = 30;
    adjustments.curve_percent_gray = -20;
    fit_curves_to_graph(family_colour);
    for (int32_t ch = 0; ch < 4; ++ch)
        for (int32_t k = 0; k < 5; ++k) {
            EXPECT_EQ(graph_x[k], adjustments.work_curve_x[ch][first_curve_slot + k]) << ch << " " << k;
            EXPECT_EQ(graph_y[k], adjustments.work_curve_y[ch][first_curve_slot + k]) << ch << " " << k;
        }
    EXPECT_EQ(30, adjustments.curve_percent[2]);

    // The gray family's curve goes to all four working curves.
    adjustments.curve_x[4][first_curve_slot + 2] = 60;
    fit_curves_to_graph(family_gray);
    // 21 + 60 * 257 / 100 = 175 after cutting down: the committed points are still read in the
    // 101-pixel rectangle on this second fit.
    for (int32_t ch = 0; ch < 4; ++ch) EXPECT_EQ(175, adjustments.work_curve_x[ch][first_curve_slot + 2]) << ch;
    EXPECT_EQ(-20, adjustments.curve_percent[0]);
    // The gray fit replaces percentage 0 alone, so the value from the colour fit remains here.
    EXPECT_EQ(30, adjustments.curve_percent[2]);
}

TEST_F(Curves, ResetCurvesOfOneFamily) {
    const int32_t moved = 100;
    // Run before each reset, so that a value back at its default can only come from the reset
    // under test.
    auto move_all = [&] {
        for (int32_t row = 0; row < 5; ++row) adjustments.curve_x[row][first_curve_slot + 2] = moved;
        for (int32_t ch = 0; ch < 4; ++ch) {
            adjustments.work_curve_x[ch][first_curve_slot + 2] = moved;
            adjustments.curve_percent[ch] = 10;
        }
        adjustments.curve_percent_colour[1] = adjustments.curve_percent_gray = 10;
        adjustments.curve_mode = adjustments.curve_mode_colour = adjustments.curve_mode_gray = curve_straight;
        adjustments.curve_index = 2;
    };
    // The middle point of the default graph: 21 + 2 * 257 / 4 = 149.
    const int32_t diagonal = 149;

    move_all();
    // With 0 as first argument the gray reset touches committed row 4, working curve 0 and the
    // current mode and index, and leaves the stored gray mode alone.
    reset_curves(0, family_gray);
    EXPECT_EQ(diagonal, adjustments.curve_x[4][first_curve_slot + 2]);
    EXPECT_EQ(diagonal, adjustments.work_curve_x[0][first_curve_slot + 2]);
    EXPECT_EQ(moved, adjustments.curve_x[0][first_curve_slot + 2]);
    EXPECT_EQ(moved, adjustments.work_curve_x[1][first_curve_slot + 2]);
    EXPECT_EQ(0, adjustments.curve_percent[0]);
    EXPECT_EQ(10, adjustments.curve_percent[1]);
    EXPECT_EQ(curve_smooth, adjustments.curve_mode);
    EXPECT_EQ(0, adjustments.curve_index);
    EXPECT_EQ(curve_straight, adjustments.curve_mode_gray);

    move_all();
    reset_curves(0, family_colour);
    EXPECT_EQ(moved, adjustments.curve_x[4][first_curve_slot + 2]);
    for (int32_t ch = 0; ch < 4; ++ch) {
        EXPECT_EQ(diagonal, adjustments.curve_x[ch][first_curve_slot + 2]);
        EXPECT_EQ(diagonal, adjustments.work_curve_x[ch][first_curve_slot + 2]);
        EXPECT_EQ(0, adjustments.curve_percent[ch]);
    }
    // A reset of one family clears the working percentages but keeps the stored ones.
    EXPECT_EQ(10, adjustments.curve_percent_colour[1]);

    move_all();
    // With 1 the family no longer limits the reset: all five rows and the stored modes and
    // percentages of both families go back.
    reset_curves(1, family_gray);
    for (int32_t row = 0; row < 5; ++row) EXPECT_EQ(diagonal, adjustments.curve_x[row][first_curve_slot + 2]);
    EXPECT_EQ(0, adjustments.curve_percent_colour[1]);
    EXPECT_EQ(0, adjustments.curve_percent_gray);
    EXPECT_EQ(curve_smooth, adjustments.curve_mode_colour);
    EXPECT_EQ(curve_smooth, adjustments.curve_mode_gray);
    // The five points occupy slots 2 to 6; the slots around them are cleared to zero.
    for (int32_t s : {0, 1, 7}) EXPECT_EQ(0, adjustments.curve_x[0][s]);
}

TEST_F(Curves, HandleSquaresFollowThePoints) {
    reset_curves(1, family_colour);
    const CurveRect* squares = curve_handle_squares[0];
    auto expect_rect = [](const CurveRect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
        EXPECT_EQ(left, r.left);
        EXPECT_EQ(top, r.top);
        EXPECT_EQ(right, r.right);
        EXPECT_EQ(bottom, r.bottom);
    };
    // Squares are 5 pixels wide. The end squares are shifted to stay inside the graph at its
    // corners, while interior ones run from x - 2 to x + 3 and from y - 3 to y + 2.
    expect_rect(squares[2], 21, 457, 26, 462);   // first point (21, 462)
    expect_rect(squares[4], 147, 321, 152, 326);  // middle point (149, 324)
    expect_rect(squares[6], 274, 184, 279, 189);  // last point (278, 185)
    // Squares 1 and 7 belong to no point: they lie 6 pixels outside the first and last squares.
    expect_rect(squares[1], 15, 457, 20, 462);
    expect_rect(squares[7], 280, 184, 285, 189);

    adjustments.curve_x[0][first_curve_slot + 1] = 100;
    fit_curves_to_graph(family_colour);
    // The fit recomputes the square from the moved committed point (100, 393).
    expect_rect(curve_handle_squares[0][3], 98, 390, 103, 395);
}

}  // namespace
