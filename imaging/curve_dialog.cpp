/*
 * Turns the working curve points into the line the graph shows, and turns clicks and drags back
 * into point moves. curve_square_at and curve_point_for_click yield a slot that drag_curve_point
 * and jump_curve_point can take. Both moves change the point in adjustments together with its
 * handle square, because the hit tests look at the squares alone. Tracing the percentage shape
 * rewrites points and squares too, so it is not a read-only step.
 */
#include "imaging/curve_dialog.h"

#include <cmath>
#include <cstdlib>

#include "imaging/curves.h"

namespace {

constexpr int32_t column_step = 5;       // the drawn curve bends every fifth pixel column
constexpr int32_t square_spacing = 6;    // neighbouring squares' left edges stay this far apart
constexpr int32_t segment_min_width = 10;  // a narrower segment takes no clicks
constexpr int32_t top_snap = 5;          // a click this close below the top lands on it
constexpr int32_t last_point = first_curve_slot + curve_points - 1;

void add_vertex(CurvePolyline* line, int64_t x, int64_t y) {
    if (line->count >= curve_polyline_capacity) return;
    line->x[line->count] = static_cast<int32_t>(x);
    line->y[line->count] = static_cast<int32_t>(y);
    ++line->count;
}

// y kept one pixel inside the graph's top and bottom edges.
int64_t inside_rows(int64_t y, const CurveRect& graph) {
    if (y < int64_t{graph.top} + 1) return int64_t{graph.top} + 1;
    if (y > int64_t{graph.bottom} - 1) return int64_t{graph.bottom} - 1;
    return y;
}

// Uses the same straight-or-smooth choice and the same cubic as build_curve_table, but in graph
// pixels, where y grows downwards.
void trace_points(int32_t ch, CurvePolyline* line) {
    const AdjustmentSettings& s = adjustments;
    const CurveRect& graph = s.curve_graph_rect;
    const int32_t* xs = s.work_curve_x[ch] + first_curve_slot;
    const int32_t* ys = s.work_curve_y[ch] + first_curve_slot;
    // A first point on the bottom edge has y equal to graph.bottom, which is already outside the
    // graph's rows; one pixel up starts the pen inside.
    add_vertex(line, xs[0], int64_t{ys[0]} - 1);
    float slopes[curve_slope_count];
    // Points out of order (never left so by the dialog) are joined by straight pieces.
    const bool smooth_possible = curve_extended_slopes(xs, ys, slopes) != 0;
    for (int32_t j = 0; j + 1 < curve_points; ++j) {
        const float m = slopes[j + curve_slope_base];
        if (smooth_possible && m != slopes[j + 1 + curve_slope_base] && s.curve_mode != curve_straight) {
            const float t0 = akima_start_tangent(slopes, j);
            const float t1 = akima_end_tangent(slopes, j);
            const int64_t width = int64_t{xs[j + 1]} - xs[j];
            const double h = double(width);
            // With d counted from the left point, the cubic leaves ys[j] with slope t0 and reaches
            // ys[j + 1] with slope t1. If both tangents equal m, q2 and q3 are 0 and the piece is
            // straight.
            const float q2 = static_cast<float>((3.0 * m - 2.0 * t0 - t1) / h);
            const float q3 = static_cast<float>((double(t0) + t1 - 2.0 * m) / h / h);
            const float start = static_cast<float>(ys[j]);
            // Both ends are left out because the points themselves are vertices: a width of 12
            // adds columns 5 and 10, a width of 5 adds none.
            for (int64_t d = column_step; d < width; d += column_step) {
                const double dd = double(d);
                const float value = static_cast<float>(((q3 * dd + q2) * dd + t0) * dd + start);
                add_vertex(line, xs[j] + d, inside_rows(static_cast<int64_t>(value), graph));
            }
        }
        add_vertex(line, xs[j + 1], ys[j + 1]);
    }
}

void trace_percentage(int32_t ch, CurvePolyline* line) {
    AdjustmentSettings& s = adjustments;
    const CurveRect& graph = s.curve_graph_rect;
    // Must come first: the squares and the first vertex below are read from the points this
    // writes.
    regenerate_percent_curve(ch);
    const int32_t* xs = s.work_curve_x[ch] + first_curve_slot;
    const int32_t* ys = s.work_curve_y[ch] + first_curve_slot;
    // The offset by k slides the square from right of and above the first point to left of and
    // below the last, so both end squares fit the corners. With the default rectangle, point (21,
    // 462) gets {21, 457, 26, 462} and point (278, 185) gets {274, 184, 279, 189}.
    for (int32_t k = 0; k < curve_points; ++k)
        curve_handle_squares[ch][first_curve_slot + k] = {xs[k] - k, ys[k] + k - 5, xs[k] - k + 5, ys[k] + k};

    const int64_t width = int64_t{graph.right} - graph.left, height = int64_t{graph.bottom} - graph.top;
    add_vertex(line, xs[0], int64_t{ys[0]} - 1);
    if (width <= 0) return;
    int32_t p = s.curve_percent[ch];
    p = p < -100 ? -100 : p > 100 ? 100 : p;
    // Same exponent as in regenerate_percent_curve, so the line passes by the regenerated points:
    // 100 gives about 0.1, 0 gives 1, -100 gives about 10.
    const float g = p > 0 ? static_cast<float>(1.0 - double(0.009f) * p)
                          : static_cast<float>(1.0 / (1.0 + double(0.009f) * p));
    // Samples the power function itself, whereas build_curve_table runs a spline through the five
    // regenerated points.
    for (int64_t d = 0; d < width; d += column_step) {
        const double rise = double(height) * std::pow(double(d) / double(width), double(g)) + 0.5;
        add_vertex(line, graph.left + d, inside_rows(graph.bottom - static_cast<int64_t>(rise), graph));
    }
    add_vertex(line, int64_t{graph.right} - 1, int64_t{graph.top} + 1);
}

bool in_square(const CurveRect& square, int32_t x, int32_t y) {
    return square.left <= x && x < square.right && square.top <= y && y < square.bottom;
}

void move_square(CurveRect* square, int32_t dx, int32_t dy) {
    square->left += dx;
    square->right += dx;
    square->top += dy;
    square->bottom += dy;
}

}  // namespace

void trace_curve(int32_t ch, CurvePolyline* line) {
    line->count = 0;
    if (adjustments.curve_mode == curve_percent_shape)
        trace_percentage(ch, line);
    else
        trace_points(ch, line);
}

bool in_curve_graph(int32_t x, int32_t y, const CurveRect& graph) {
    return graph.left <= x && x < graph.right && graph.top <= y && y < graph.bottom;
}

// The left column reads 0 and the last column inside, right - 1, reads 255. x must lie in the
// graph: one pixel to its left masks to 65535 and gives a reading far above 255.
int32_t curve_readout_input(int32_t x, const CurveRect& graph) {
    const int64_t span = int64_t{graph.right} - graph.left - 1;
    if (span <= 0) return 0;
    return static_cast<int32_t>(((int64_t{x} - graph.left) & 0xffff) * 255 / span);
}

// Counts upwards from the last row inside: bottom - 1 reads 0 and top reads 255.
int32_t curve_readout_output(int32_t y, const CurveRect& graph) {
    const int64_t span = int64_t{graph.bottom} - graph.top - 1;
    if (span <= 0) return 0;
    return static_cast<int32_t>(((int64_t{graph.bottom} - y - 1) & 0xffff) * 255 / span);
}

// The step divides by n, not n - 1, so the last pixel stays below 255: with n = 100, pixel 99
// gives 252.
uint8_t curve_bar_value(int32_t i, int32_t n) {
    if (n <= 0) return 0;
    const float step = 255.0f / static_cast<float>(n);
    const float value = static_cast<float>(i) * step;
    return static_cast<uint8_t>(value < 0.0f ? 0 : value > 255.0f ? 255 : static_cast<int32_t>(value));
}

// Where squares overlap, the lower slot wins.
int32_t curve_square_at(int32_t ch, int32_t x, int32_t y) {
    for (int32_t point = first_curve_slot; point <= last_point; ++point)
        if (in_square(curve_handle_squares[ch][point], x, y)) return point;
    return 0;
}

int32_t curve_point_for_click(int32_t ch, int32_t x) {
    const CurveRect* squares = curve_handle_squares[ch];
    for (int32_t i = first_curve_slot; i < last_point; ++i) {
        const int32_t left = squares[i].left, next = squares[i + 1].left;
        if (int64_t{next} - left < segment_min_width) continue;
        if (!(left <= x && x < next)) continue;
        // The outer segments give their inner point, so a click cannot move an end point.
        if (i == first_curve_slot) return i + 1;
        if (i + 1 == last_point) return i;
        // The nearer left edge wins and a tie goes right: between lefts 50 and 70, x = 59 gives i
        // and x = 60 gives i + 1.
        return int64_t{x} - left < int64_t{next} - x ? i : i + 1;
    }
    return 0;
}

void jump_curve_point(int32_t ch, int32_t point, int32_t x, int32_t y) {
    AdjustmentSettings& s = adjustments;
    const CurveRect& graph = s.curve_graph_rect;
    int32_t* xs = s.work_curve_x[ch];
    int32_t* ys = s.work_curve_y[ch];
    int64_t to_x = x;
    // With the default rectangle these limits are columns 27 to 268.
    if (to_x > int64_t{graph.right} - 11) to_x = int64_t{graph.right} - 11;
    if (to_x < int64_t{graph.left} + 6) to_x = int64_t{graph.left} + 6;
    // Two points on one column would give the curve two outputs for one input.
    if (to_x <= xs[point - 1]) to_x = int64_t{xs[point - 1]} + 1;
    // Applied last, so the right neighbour's limit wins if there is no column free between the
    // two.
    if (to_x >= xs[point + 1]) to_x = int64_t{xs[point + 1]} - 1;
    const bool on_top = int64_t{y} - graph.top <= top_snap;
    const int32_t to_y = on_top ? graph.top : y;
    xs[point] = static_cast<int32_t>(to_x);
    ys[point] = to_y;
    const int32_t left = xs[point];
    // On the top edge the square hangs below the point, since above it would leave the graph.
    curve_handle_squares[ch][point] =
        on_top ? CurveRect{left, graph.top, left + 5, graph.top + 5} : CurveRect{left, to_y - 5, left + 5, to_y};
}

void drag_curve_point(int32_t ch, int32_t point, int32_t dx, int32_t dy) {
    const CurveRect& graph = adjustments.curve_graph_rect;
    CurveRect* squares = curve_handle_squares[ch];
    CurveRect& square = squares[point];

    // A point in a corner goes one way only, the way the mouse went more.
    if (square.left == graph.left && (square.bottom == graph.bottom || square.top == graph.top)) {
        if (std::abs(dx) <= std::abs(dy))
            dx = 0;
        else
            dy = 0;
    }
    // Taken from the square before the move, so an end point must reach the top or bottom edge in
    // one drag before it can slide along it in another.
    const bool between_edges = square.top > graph.top && square.bottom < graph.bottom;
    if (point == first_curve_slot) {
        // The first point keeps to the left edge, or slides along the top or bottom edge.
        if (between_edges)
            dx = 0;
        else if (square.left > graph.left)
            dy = 0;
    } else if (point == last_point) {
        if (between_edges)
            dx = 0;
        else if (square.right < graph.right)
            dy = 0;
    }

    // Neighbours stay apart; the end points' limits are the squares 1 and 7.
    if (dx < 0) {
        const int64_t least = int64_t{squares[point - 1].left} + square_spacing;
        // The move is shortened to leave exactly 6 pixels: with lefts at 100 and 110, dx = -7
        // becomes -4. If the gap is already smaller, dx turns positive and restores it.
        if (!(int64_t{square.left} + dx > least)) dx = static_cast<int32_t>(least - square.left);
    } else {
        const int64_t most = int64_t{squares[point + 1].left} - square_spacing;
        // A dx of 0 comes here too, so a purely vertical drag also restores a gap that is too
        // small on the right.
        if (!(int64_t{square.left} + dx < most)) dx = static_cast<int32_t>(most - square.left);
    }
    // Inside the graph's top and bottom; a square already beyond an edge is not pulled back.
    if (dy < 0 && int64_t{square.top} + dy < graph.top) dy = square.top > graph.top ? graph.top - square.top : 0;
    if (dy > 0 && int64_t{square.bottom} + dy > graph.bottom)
        dy = square.bottom < graph.bottom ? graph.bottom - square.bottom : 0;

    // Point and square move by the same limited amounts, which keeps the offset between them.
    adjustments.work_curve_x[ch][point] += dx;
    adjustments.work_curve_y[ch][point] += dy;
    move_square(&square, dx, dy);
}
