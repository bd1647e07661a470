// The Curves dialog's graph, without the window: the polyline it draws for a working curve,
// the Input and Output readouts, the gradient bar's values and what the mouse does to the
// control points and their handle squares (curve_handle_squares). Everything works on the
// adjustment settings in graph pixels, as the dialog's client coordinates give them.
#pragma once

#include <cstdint>

#include "imaging/adjustments.h"

// The vertices of a drawn curve: the first is where the pen moves to, every other one is the
// end of a line piece. Long enough for a graph a few thousand pixels wide; a longer curve is
// cut short rather than overrun.
constexpr int32_t curve_polyline_capacity = 1024;
struct CurvePolyline {
    int32_t count = 0;
    int32_t x[curve_polyline_capacity];
    int32_t y[curve_polyline_capacity];
};

// The polyline of working curve ch in the current curve_mode over curve_graph_rect. Smooth
// and straight: from one pixel above the first point through the points, a smooth segment in
// pieces to every fifth column (kept inside the graph by a pixel). Percentage: the points and
// their squares are regenerated from the percentage first, and the power curve is drawn at
// every fifth column up to the top right corner.
void trace_curve(int32_t ch, CurvePolyline* line);

// Whether a client position lies in the graph (left and top edges in, right and bottom out).
bool in_curve_graph(int32_t x, int32_t y, const CurveRect& graph);

// The Input readout at x, and the Output readout at y while a point is dragged (0..255 inside
// the graph). A graph too small to divide by reads 0.
int32_t curve_readout_input(int32_t x, const CurveRect& graph);
int32_t curve_readout_output(int32_t y, const CurveRect& graph);

// Value of pixel i of the gradient bar's n pixels: trunc(i * (255 / n)) in single precision.
uint8_t curve_bar_value(int32_t i, int32_t n);

// The control point (2..6) of working curve ch whose handle square holds the position,
// tested in that order; 0 when none.
int32_t curve_square_at(int32_t ch, int32_t x, int32_t y);

// The point that a click at x in the graph moves, from the segments 2-3 .. 5-6 of curve ch
// whose left squares lie at least 10 pixels apart: the first with left(i) <= x < left(i+1);
// never an end point. 0 when no segment lies under x.
int32_t curve_point_for_click(int32_t ch, int32_t x);

// Point (3..5) of curve ch jumps to a click at (x, y): x limited to left + 6 .. right - 11 and
// kept strictly between its neighbours, y on the top edge when the click is 5 pixels or less
// below it; its square becomes (x, y - 5, x + 5, y), or (x, top, x + 5, top + 5) on the edge.
void jump_curve_point(int32_t ch, int32_t point, int32_t x, int32_t y);

// Point (2..6) of curve ch dragged by (dx, dy): a corner moves along the larger component,
// the end points keep to the left and right edges or slide along the top and bottom, every
// square stays more than 6 pixels from its neighbours' (the limits 1 and 7 for the end points)
// and inside the graph's top and bottom. The point and its square move by what is left.
void drag_curve_point(int32_t ch, int32_t point, int32_t dx, int32_t dy);
