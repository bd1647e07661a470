/*
 * Turns the five working points of each curve into a 256-entry table and lays the tables over a
 * tone table set. Points go from graph pixels to levels through curve_input and curve_output, then
 * become straight pieces or Akima cubics, whose slopes and tangents the dialog's drawing shares.
 * In the percentage shape the points are regenerated before the tables are built from them. Points
 * and shape come from adjustments, and the raw tables stay in curve_raw_tables.
 */
#include "imaging/curves.h"

#include <cmath>
#include <cstring>

namespace {

// trunc(value) limited to 0..255; anything below 1 (and NaN) gives 0.
uint8_t clamp_trunc(double value) {
    if (!(value >= 1.0)) return 0;
    if (value >= 255.0) return 255;
    return static_cast<uint8_t>(value);
}

uint8_t clamp_byte(int64_t value) { return static_cast<uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value); }

// Guards the divisors of curve_input and curve_output, which do not check them: the graph must be
// at least two pixels wide and high.
bool usable_graph(const CurveRect& rect) {
    return int64_t{rect.right} - rect.left - 1 > 0 && int64_t{rect.bottom} - rect.top - 1 > 0;
}

// j runs from -2 to 5: 0 to 3 are the real segments, the others the extrapolated ones.
float slope(const float slopes[curve_slope_count], int32_t j) { return slopes[j + curve_slope_base]; }

void identity_table(uint8_t table[256]) {
    for (int32_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
}

}  // namespace

// The scale ends at 256, one past the last level, so a curve reaching column right - 1 covers
// entry 255. With the default rectangle, x = 21 gives 0 and x = 278 gives 256.
int32_t curve_input(int32_t x, const CurveRect& rect) {
    return static_cast<int32_t>(((int64_t{x} - rect.left) * 256) / (int64_t{rect.right} - rect.left - 1));
}

int32_t curve_output(int32_t y, const CurveRect& rect) {
    return static_cast<int32_t>(((int64_t{rect.bottom} - y) * 256) / (int64_t{rect.bottom} - rect.top - 1));
}

// Needs strictly increasing x, which also rules out a zero divisor; otherwise it returns 0 and
// leaves slopes unwritten.
int32_t curve_extended_slopes(const int32_t x[curve_points], const int32_t y[curve_points],
                              float slopes[curve_slope_count]) {
    for (int32_t j = 0; j + 1 < curve_points; ++j)
        if (x[j + 1] <= x[j]) return 0;
    float* m = slopes + curve_slope_base;
    for (int32_t j = 0; j + 1 < curve_points; ++j)
        m[j] = static_cast<float>(double(int64_t{y[j + 1]} - y[j]) / double(int64_t{x[j + 1]} - x[j]));
    // Continues the slopes linearly so the end points have two neighbours on each side: slopes 1
    // and 2 at the start give 0, then -1. The inner value must be set before the outer one.
    m[-1] = 2 * m[0] - m[1];
    m[-2] = 2 * m[-1] - m[0];
    m[4] = 2 * m[3] - m[2];
    m[5] = 2 * m[4] - m[3];
    return 1;
}

// Each side's slope is weighted by how much the slopes change on the other side, so the straighter
// side dominates: slopes 1, 1, 3, 4 give a tangent of 1.
float akima_start_tangent(const float slopes[curve_slope_count], int32_t j) {
    const double before2 = slope(slopes, j - 2), before = slope(slopes, j - 1);
    const double here = slope(slopes, j), after = slope(slopes, j + 1);
    const double w_after = std::fabs(after - here), w_before = std::fabs(before - before2);
    // Both sides are straight, so the weights would give 0 / 0; the mean of the two slopes is
    // used.
    if (w_after + w_before == 0.0) return static_cast<float>((before + here) / 2);
    return static_cast<float>((before * w_after + here * w_before) / (w_after + w_before));
}

// Equals akima_start_tangent for segment j + 1, so neighbouring cubics meet without a kink.
float akima_end_tangent(const float slopes[curve_slope_count], int32_t j) {
    const double before = slope(slopes, j - 1), here = slope(slopes, j);
    const double after = slope(slopes, j + 1), after2 = slope(slopes, j + 2);
    const double a = std::fabs(after2 - after), b = std::fabs(here - before);
    if (a + b == 0.0) return static_cast<float>((here + after) / 2);
    return static_cast<float>((here * a + after * b) / (a + b));
}

void regenerate_percent_curve(int32_t ch) {
    AdjustmentSettings& s = adjustments;
    const CurveRect& rect = s.curve_graph_rect;
    if (!usable_graph(rect)) return;
    const int64_t width = int64_t{rect.right} - rect.left, height = int64_t{rect.bottom} - rect.top;
    int32_t p = s.curve_percent[ch];
    p = p < -100 ? -100 : p > 100 ? 100 : p;
    const float g = p > 0 ? static_cast<float>(1.0 - double(0.009f) * p)
                          : static_cast<float>(1.0 / (1.0 + double(0.009f) * p));
    // How far the inner points move at 100 percent. They shift towards the steep part of the
    // curve: with the default width of 258 the shifts are 62 and 81, and 50 percent puts the
    // points at x = 21, 54, 109, 182 and 278.
    const int64_t quarter_shift = static_cast<int64_t>(double(0.25f) * width - double(2.0f));
    const int64_t middle_shift = static_cast<int64_t>(0.3 * (width / 4) + double(0.25f) * width - double(2.0f));
    const int64_t shifts[curve_points] = {0, quarter_shift, middle_shift, quarter_shift, 0};
    int32_t* xs = s.work_curve_x[ch] + first_curve_slot;
    int32_t* ys = s.work_curve_y[ch] + first_curve_slot;
    for (int32_t k = 0; k < curve_points; ++k) {
        const int64_t x = rect.left + (k * (width - 1)) / 4 - (p * shifts[k]) / 100;
        xs[k] = static_cast<int32_t>(x);
        if (k == 0) {
            ys[k] = rect.bottom;
        } else if (k == curve_points - 1) {
            // One pixel below the top edge, which curve_output still maps to 256.
            ys[k] = static_cast<int32_t>(rect.bottom - (height - 1));
        } else {
            // Keeps the base of pow from going negative, which would give NaN for a fractional
            // exponent.
            const double along = x > rect.left ? double(x - rect.left) / double(width) : 0.0;
            const int64_t rise = static_cast<int64_t>(double(height) * std::pow(along, double(g)) + 0.5);
            ys[k] = static_cast<int32_t>(rect.bottom - rise);
        }
    }
}

void build_curve_table(int32_t ch, uint8_t raw[256]) {
    const AdjustmentSettings& s = adjustments;
    const CurveRect& rect = s.curve_graph_rect;
    if (!usable_graph(rect)) {
        identity_table(raw);
        return;
    }
    int32_t in[curve_points], out[curve_points];
    for (int32_t k = 0; k < curve_points; ++k) {
        in[k] = curve_input(s.work_curve_x[ch][first_curve_slot + k], rect);
        out[k] = curve_output(s.work_curve_y[ch][first_curve_slot + k], rect);
    }
    float slopes[curve_slope_count];
    // Points out of order give an identity table, although the dialog still draws them joined by
    // straight pieces.
    if (!curve_extended_slopes(in, out, slopes)) {
        identity_table(raw);
        return;
    }

    // Before the first point the curve holds its start; from the last point on it is white
    // when the end sits on the top edge, else black.
    const int32_t first = in[0] < 0 ? 0 : in[0] > 256 ? 256 : in[0];
    for (int32_t v = 0; v < first; ++v) raw[v] = clamp_byte(out[0]);
    const int32_t last = in[curve_points - 1] < 0 ? 0 : in[curve_points - 1];
    // With the default rectangle an end point at y = 186 gives 255 and so white, while y = 187
    // gives 254 and so black.
    for (int32_t v = last; v < 256; ++v) raw[v] = out[curve_points - 1] >= 255 ? 255 : 0;

    for (int32_t j = 0; j + 1 < curve_points; ++j) {
        // Segments are half-open and cut to the table, so with the two fills above each entry is
        // written once.
        const int32_t from = in[j] < 0 ? 0 : in[j];
        const int32_t to = in[j + 1] > 256 ? 256 : in[j + 1];
        const float m = slope(slopes, j);
        if (m == slope(slopes, j + 1) || s.curve_mode == curve_straight) {
            const float intercept = static_cast<float>(out[j] - double(in[j]) * m);
            for (int32_t v = from; v < to; ++v) raw[v] = clamp_trunc(v * double(m) + intercept);
            continue;
        }
        const float t0 = akima_start_tangent(slopes, j);
        const float t1 = akima_end_tangent(slopes, j);
        const double h = double(int64_t{in[j + 1]} - in[j]);
        const float q2 = static_cast<float>((3.0 * m - 2.0 * t0 - t1) / h);
        const float q3 = static_cast<float>((double(t0) + t1 - 2.0 * m) / h / h);
        const float start = static_cast<float>(out[j]);
        for (int32_t v = from; v < to; ++v) {
            const double d = double(int64_t{v} - in[j]);
            const float value = static_cast<float>(((q3 * d + q2) * d + t0) * d + start);
            // The cubic can overshoot its points, hence the limits; the negated test also sends
            // NaN to 0.
            raw[v] = !(value >= 0.0f) ? 0 : value > 255.0f ? 255 : static_cast<uint8_t>(value);
        }
    }
}

void apply_curves(const ToneTableSet* input, ToneTableSet* output) {
    // The table build reads only the points, so a changed percentage has no effect until they are
    // regenerated.
    if (adjustments.curve_mode == curve_percent_shape)
        for (int32_t ch = 0; ch < 4; ++ch) regenerate_percent_curve(ch);
    for (int32_t ch = 0; ch < 4; ++ch) build_curve_table(ch, curve_raw_tables[ch]);

    // Each channel's curve after the master: Tch = Rch o R0, applied to the input.
    uint8_t composed[3][256];
    // If the master maps 100 to 120 and red maps 120 to 110, the red result for 100 is 110.
    for (int32_t ch = 1; ch < 4; ++ch)
        for (int32_t v = 0; v < 256; ++v) composed[ch - 1][v] = curve_raw_tables[ch][curve_raw_tables[0][v]];
    // The copy also carries table 3 over unchanged. Working in place is allowed, as each entry
    // below is replaced from its own value alone.
    if (input != output) std::memcpy(output, input, sizeof *output);
    for (int32_t t = 0; t < 3; ++t)
        for (int32_t v = 0; v < 256; ++v) output->table[t][v] = composed[t][output->table[t][v]];
}
