#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/curve_dialog.h"
#include "imaging/curves.h"
#include "tests/native/imaging/adjustment_fixture.h"

namespace {

// The default rectangle: W = 258, H = 278. Its diagonal puts the points at x = 21, 85, 149,
// 213, 278 and y = 462, 393, 324, 255, 185.
constexpr CurveRect graph = default_curve_rect;
constexpr int32_t diagonal_x[5] = {21, 85, 149, 213, 278};
constexpr int32_t diagonal_y[5] = {462, 393, 324, 255, 185};

class CurveDialog : public AdjustmentTest {
protected:
    void SetUp() override {
        AdjustmentTest::SetUp();
        adjustments.curve_graph_rect = adjustments.curve_points_rect = graph;
        reset_curves(1, family_colour);
    }
    static int32_t& x(int32_t point) { return adjustments.work_curve_x[0][point]; }
    static int32_t& y(int32_t point) { return adjustments.work_curve_y[0][point]; }
    static const CurveRect& square(int32_t point) { return curve_handle_squares[0][point]; }
    static std::vector<int32_t> edges(const CurveRect& r) { return {r.left, r.top, r.right, r.bottom}; }
};

// Plain Akima value in double precision between the points (x[k], y[k]).
double akima_reference(const double px[5], const double py[5], double v) {
    double m[8];
    for (int j = 0; j < 4; ++j) m[j + 2] = (py[j + 1] - py[j]) / (px[j + 1] - px[j]);
    m[1] = 2 * m[2] - m[3];
    m[0] = 2 * m[1] - m[2];
    m[6] = 2 * m[5] - m[4];
    m[7] = 2 * m[6] - m[5];
    auto tangent = [&](int i) {
        const double w1 = std::fabs(m[i + 3] - m[i + 2]), w2 = std::fabs(m[i + 1] - m[i]);
        return w1 + w2 == 0 ? (m[i + 1] + m[i + 2]) / 2 : (w1 * m[i + 1] + w2 * m[i + 2]) / (w1 + w2);
    };
    int j = 0;
    while (j < 3 && v >= px[j + 1]) ++j;
    const double h = px[j + 1] - px[j], t = (v - px[j]) / h;
    const double h00 = 2 * t * t * t - 3 * t * t + 1, h10 = t * t * t - 2 * t * t + t;
    const double h01 = -2 * t * t * t + 3 * t * t, h11 = t * t * t - t * t;
    return h00 * py[j] + h10 * h * tangent(j) + h01 * py[j + 1] + h11 * h * tangent(j + 1);
}

TEST_F(CurveDialog, TheDiagonalIsDrawnFromAboveTheFirstPointThroughEveryPoint) {
    CurvePolyline line;
    trace_curve(0, &line);
    ASSERT_GE(line.count, 6);
    EXPECT_EQ(line.x[0], 21);
    EXPECT_EQ(line.y[0], 461) << "one pixel above the first point";
    // In pixels the last segment is a little steeper (70 over 65 against 69 over 64), so the
    // two last segments bend, by less than a pixel; the first two are single pieces.
    EXPECT_EQ((std::vector<int32_t>{line.x[1], line.y[1], line.x[2], line.y[2]}),
              (std::vector<int32_t>{85, 393, 149, 324})) << "straight pieces to the points";
    int32_t point = 2;
    for (int32_t k = 3; k < line.count; ++k) {
        if (line.x[k] == diagonal_x[point + 1]) {
            EXPECT_EQ(line.y[k], diagonal_y[point + 1]);
            ++point;
            continue;
        }
        EXPECT_EQ((line.x[k] - diagonal_x[point]) % 5, 0) << k;
        const double on_line = diagonal_y[point] + double(diagonal_y[point + 1] - diagonal_y[point]) *
                                                       (line.x[k] - diagonal_x[point]) /
                                                       (diagonal_x[point + 1] - diagonal_x[point]);
        EXPECT_NEAR(line.y[k], on_line, 1.0) << k;
    }
    EXPECT_EQ(point, 4) << "it ends on the last point";
    EXPECT_EQ(line.count, 3 + (12 + 1) * 2) << "12 bends in each of the two last segments";
}

TEST_F(CurveDialog, ASmoothCurveBendsEveryFifthColumnAndStraightShapeDropsTheBends) {
    y(4) = 250;  // the middle point raised: every segment bends
    CurvePolyline smooth;
    trace_curve(0, &smooth);
    double px[5], py[5];
    for (int k = 0; k < 5; ++k) px[k] = x(first_curve_slot + k), py[k] = y(first_curve_slot + k);
    int32_t vertex = 1;
    for (int j = 0; j < 4; ++j) {
        for (int32_t d = 5; d < px[j + 1] - px[j]; d += 5, ++vertex) {
            ASSERT_LT(vertex, smooth.count);
            EXPECT_EQ(smooth.x[vertex], int32_t(px[j]) + d);
            double want = akima_reference(px, py, px[j] + d);
            want = std::min(std::max(want, double(graph.top + 1)), double(graph.bottom - 1));
            EXPECT_NEAR(smooth.y[vertex], want, 1.0) << "segment " << j << " column " << d;
        }
        ASSERT_LT(vertex, smooth.count);
        EXPECT_EQ(smooth.x[vertex], px[j + 1]);
        EXPECT_EQ(smooth.y[vertex], py[j + 1]) << "each segment ends on its point";
        ++vertex;
    }
    EXPECT_EQ(vertex, smooth.count);

    adjustments.curve_mode = curve_straight;
    CurvePolyline straight;
    trace_curve(0, &straight);
    ASSERT_EQ(straight.count, 5) << "the move, then one piece to each next point";
    for (int k = 1; k < 5; ++k) EXPECT_EQ(straight.y[k], py[k]);

    adjustments.curve_mode = curve_smooth;
    CurvePolyline again;
    trace_curve(0, &again);
    ASSERT_EQ(again.count, smooth.count);
    for (int32_t k = 0; k < again.count; ++k) EXPECT_EQ(again.y[k], smooth.y[k]) << k;
}

TEST_F(CurveDialog, ThePercentageShapeRegeneratesThePointsAndDrawsThePowerCurve) {
    adjustments.curve_mode = curve_percent_shape;
    adjustments.curve_percent[0] = 50;
    x(4) = 100;  // whatever the points were, the percentage replaces them
    CurvePolyline line;
    trace_curve(0, &line);

    const double g = double(float(1.0 - double(0.009f) * 50));
    const int32_t shift1 = int32_t(double(0.25f) * 258 - 2.0), shift2 = int32_t(0.3 * (258 / 4) + double(0.25f) * 258 - 2.0);
    const int32_t shifts[5] = {0, shift1, shift2, shift1, 0};
    for (int k = 0; k < 5; ++k) {
        const int32_t px = 21 + (k * 257) / 4 - (50 * shifts[k]) / 100;
        const int32_t py = k == 0 ? 462 : k == 4 ? 185 : 462 - int32_t(278 * std::pow((px - 21) / 258.0, g) + 0.5);
        EXPECT_EQ(x(first_curve_slot + k), px) << k;
        EXPECT_EQ(y(first_curve_slot + k), py) << k;
        EXPECT_EQ(edges(square(first_curve_slot + k)), (std::vector<int32_t>{px - k, py + k - 5, px - k + 5, py + k}));
    }
    ASSERT_EQ(line.count, 1 + (258 + 4) / 5 + 1);
    EXPECT_EQ(line.x[0], 21);
    EXPECT_EQ(line.y[0], 461);
    for (int32_t d = 0, k = 1; d < 258; d += 5, ++k) {
        int32_t want = 462 - int32_t(278 * std::pow(d / 258.0, g) + 0.5);
        want = std::min(std::max(want, 185), 461);
        EXPECT_EQ(line.x[k], 21 + d);
        EXPECT_EQ(line.y[k], want) << d;
    }
    EXPECT_EQ(line.x[line.count - 1], 278);
    EXPECT_EQ(line.y[line.count - 1], 185);
}

TEST_F(CurveDialog, ReadoutsAndGradientValues) {
    struct Readout { int32_t at, want; };
    for (const Readout& r : {Readout{21, 0}, Readout{278, 255}, Readout{150, 129 * 255 / 257}, Readout{22, 0}})
        EXPECT_EQ(curve_readout_input(r.at, graph), r.want) << r.at;
    for (const Readout& r : {Readout{461, 0}, Readout{184, 255}, Readout{300, 161 * 255 / 277}})
        EXPECT_EQ(curve_readout_output(r.at, graph), r.want) << r.at;
    EXPECT_EQ(curve_readout_input(5, CurveRect{5, 5, 6, 6}), 0) << "a one-pixel graph divides by nothing";
    EXPECT_EQ(curve_readout_output(5, CurveRect{5, 5, 6, 6}), 0);

    EXPECT_TRUE(in_curve_graph(21, 184, graph));
    EXPECT_TRUE(in_curve_graph(278, 461, graph));
    EXPECT_FALSE(in_curve_graph(279, 300, graph));
    EXPECT_FALSE(in_curve_graph(100, 462, graph));
    EXPECT_FALSE(in_curve_graph(20, 300, graph));

    for (int32_t i = 0; i < 255; ++i) EXPECT_EQ(curve_bar_value(i, 255), i) << "a step of exactly 1";
    EXPECT_EQ(curve_bar_value(0, 100), 0);
    EXPECT_EQ(curve_bar_value(99, 100), 252);  // 99 x 2.55f
    EXPECT_EQ(curve_bar_value(3, 0), 0) << "no bar, no division";
}

TEST_F(CurveDialog, SquaresAreHitInOrderAndClicksPickTheNearerInteriorPoint) {
    // Squares' left edges on the diagonal: 21, 83, 147, 211, 274.
    EXPECT_EQ(curve_square_at(0, 21, 461), 2);
    EXPECT_EQ(curve_square_at(0, 85, 393), 3);
    EXPECT_EQ(curve_square_at(0, 276, 186), 6);
    EXPECT_EQ(curve_square_at(0, 100, 300), 0);
    EXPECT_EQ(curve_square_at(0, 26, 461), 0) << "right edge out";

    struct Click { int32_t x, point; };
    const Click clicks[] = {
        {22, 3},   // far left: point 3, never the first point
        {82, 3},   {100, 3}, {114, 3}, {115, 4}, {140, 4},
        {250, 5},  // the last segment moves point 5
        {273, 5},  {274, 0}, {20, 0},
    };
    for (const Click& c : clicks) EXPECT_EQ(curve_point_for_click(0, c.x), c.point) << c.x;

    // A segment whose left squares lie closer than 10 pixels takes no clicks.
    curve_handle_squares[0][3].left = 30;
    EXPECT_EQ(curve_point_for_click(0, 25), 0);
    EXPECT_EQ(curve_point_for_click(0, 31), 3);
}

TEST_F(CurveDialog, AClickedPointJumpsToTheMouse) {
    jump_curve_point(0, 3, 100, 188);  // 4 pixels below the top edge: on it
    EXPECT_EQ(x(3), 100);
    EXPECT_EQ(y(3), 184);
    EXPECT_EQ(edges(square(3)), (std::vector<int32_t>{100, 184, 105, 189}));

    jump_curve_point(0, 3, 30, 190);  // 6 below: where the mouse is
    EXPECT_EQ(y(3), 190);
    EXPECT_EQ(edges(square(3)), (std::vector<int32_t>{30, 185, 35, 190}));

    jump_curve_point(0, 3, 22, 300);
    EXPECT_EQ(x(3), 27) << "left + 6";
    jump_curve_point(0, 5, 277, 300);
    EXPECT_EQ(x(5), 268) << "right - 11";

    // Never onto a neighbour's column: the inputs stay strictly increasing.
    x(2) = 60;
    jump_curve_point(0, 3, 60, 300);
    EXPECT_EQ(x(3), 61);
}

TEST_F(CurveDialog, InteriorPointsStopSixPixelsFromTheirNeighbours) {
    drag_curve_point(0, 4, -100, 0);
    EXPECT_EQ(square(4).left, square(3).left + 6);
    EXPECT_EQ(x(4), 149 - (147 - 89));
    drag_curve_point(0, 4, 200, 0);
    EXPECT_EQ(square(4).left, square(5).left - 6);
    drag_curve_point(0, 4, -10, 5);
    EXPECT_EQ(square(4).left, 205 - 10);
    EXPECT_EQ(y(4), 329);

    // Up and down only as far as the graph's top and bottom.
    drag_curve_point(0, 3, 0, 100);
    EXPECT_EQ(square(3).bottom, 462);
    EXPECT_EQ(y(3), 460);
    drag_curve_point(0, 3, 0, -400);
    EXPECT_EQ(square(3).top, 184);
    EXPECT_EQ(y(3), 187);
}

TEST_F(CurveDialog, TheFirstPointClimbsTheLeftEdgeThenSlidesAlongTheTop) {
    drag_curve_point(0, 2, 3, -10);  // in the corner: the larger component only
    EXPECT_EQ(x(2), 21);
    EXPECT_EQ(y(2), 452);
    drag_curve_point(0, 2, 8, -5);  // between top and bottom: vertical only
    EXPECT_EQ(x(2), 21);
    EXPECT_EQ(y(2), 447);
    drag_curve_point(0, 2, 0, -400);
    EXPECT_EQ(square(2).top, 184);
    EXPECT_EQ(y(2), 189);
    drag_curve_point(0, 2, 20, 3);  // top-left corner: along the top
    EXPECT_EQ(x(2), 41);
    EXPECT_EQ(y(2), 189);
    drag_curve_point(0, 2, 5, 30);  // on the top edge, right of the left edge: horizontal only
    EXPECT_EQ(x(2), 46);
    EXPECT_EQ(y(2), 189);
    drag_curve_point(0, 2, -100, 0);  // back no further than where it started
    EXPECT_EQ(x(2), 21);

    // Left of its first point the curve holds that point's output.
    drag_curve_point(0, 2, 40, 0);
    ASSERT_EQ(x(2), 61);
    build(family_colour);
    const int32_t first_input = (61 - 21) * 256 / 257, held = (462 - 189) * 256 / 277;
    for (int32_t v = 0; v < first_input; ++v) ASSERT_EQ(curve_raw_tables[0][v], held) << v;
}

TEST_F(CurveDialog, TheLastPointKeepsToTheRightEdge) {
    drag_curve_point(0, 6, 10, 10);  // on the top edge at the right edge: free, but not past it
    EXPECT_EQ(x(6), 278);
    EXPECT_EQ(y(6), 195);
    drag_curve_point(0, 6, -8, 5);  // between the edges: vertical only
    EXPECT_EQ(x(6), 278);
    EXPECT_EQ(y(6), 200);
    drag_curve_point(0, 6, 0, -100);  // back up to the top edge, no further
    EXPECT_EQ(square(6).top, 184);
    EXPECT_EQ(y(6), 185);
}

}  // namespace
