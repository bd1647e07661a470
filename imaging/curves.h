// The curves step of the tone-table builder: the working curves of the adjustment settings
// become raw 256-entry tables (Akima spline, straight segments or the percentage gamma
// shape), which are then composed with the master curve.
#pragma once

#include <cstdint>

#include "imaging/adjustments.h"

// Extended segment slopes of a five-point curve: slopes[j + curve_slope_base] is m(j) for
// j = -2..5; m0..m3 are the segments' slopes, the others their linear extension.
constexpr int32_t curve_slope_base = 2;
constexpr int32_t curve_slope_count = 8;

// Input (0..256) that a point's x stands for in a rectangle; the point one pixel inside the
// right edge is 256. The rectangle must be at least two pixels wide.
int32_t curve_input(int32_t x, const CurveRect& rect);

// Output (0..256) that a point's y stands for; the bottom edge is 0. The rectangle must be at
// least two pixels high.
int32_t curve_output(int32_t y, const CurveRect& rect);

// Fills the extended slopes of the points (x[k], y[k]). Returns 0, leaving the slopes
// untouched, when the x values are not strictly increasing.
int32_t curve_extended_slopes(const int32_t x[curve_points], const int32_t y[curve_points],
                              float slopes[curve_slope_count]);

// Akima tangents at the start and end of segment j (0..3). Where both weights are 0 the
// tangent is the mean of the two slopes it lies between.
float akima_start_tangent(const float slopes[curve_slope_count], int32_t j);
float akima_end_tangent(const float slopes[curve_slope_count], int32_t j);

// Regenerates the points of working curve ch (0..3) in the percentage shape from
// curve_percent[ch] (limited to -100..100). A graph rectangle narrower or lower than two
// pixels leaves the points as they are.
void regenerate_percent_curve(int32_t ch);

// The raw table of working curve ch from its current points and curve_mode. A curve whose
// inputs are not strictly increasing, or a degenerate graph rectangle, gives the identity.
void build_curve_table(int32_t ch, uint8_t raw[256]);

// The curves step, input -> output: regenerates the points in the percentage shape, keeps the
// four raw tables in curve_raw_tables and writes table ch - 1 = Rch(R0(input)) for ch = 1..3.
// Table 3 passes through.
void apply_curves(const ToneTableSet* input, ToneTableSet* output);
