/*
 * Keeps the shared adjustments record and its defaults, builds and recognises identity tone
 * tables, and places the curves' control points and their handles. Committed curves 0 to 3 belong
 * to the colour family and curve 4 to the other one; fitting scales them from the points rectangle
 * to the graph rectangle and stores the result in the work curves. The handle squares are derived
 * from the work curves, so resetting and fitting both end by rebuilding them.
 */
#include "imaging/adjustments.h"

#include <cstring>

namespace {

// Control point k (0..4) of the diagonal of a rectangle; the other slots hold 0.
void put_on_diagonal(int32_t xs[curve_slots], int32_t ys[curve_slots], const CurveRect& rect) {
    // Right and bottom are exclusive, hence the 1 taken off. For a rectangle 0, 0, 256, 256 both
    // spans are 255, giving x 0, 63, 127, 191, 255 and y 256, 193, 129, 65, 1: y starts at the
    // bottom edge and falls as the curve rises.
    const int64_t width_span = int64_t{rect.right} - rect.left - 1;
    const int64_t height_span = int64_t{rect.bottom} - rect.top - 1;
    for (int32_t s = 0; s < curve_slots; ++s) xs[s] = ys[s] = 0;
    for (int32_t k = 0; k < curve_points; ++k) {
        xs[first_curve_slot + k] = static_cast<int32_t>(rect.left + (k * width_span) / 4);
        ys[first_curve_slot + k] = static_cast<int32_t>(rect.bottom - (k * height_span) / 4);
    }
}

// Rescales one committed curve from the points rectangle to the graph rectangle. A points
// rectangle too narrow to scale from leaves the coordinates as they are.
void fit_curve(const int32_t from_x[curve_slots], const int32_t from_y[curve_slots], int32_t to_x[curve_slots],
               int32_t to_y[curve_slots]) {
    const CurveRect& points = adjustments.curve_points_rect;
    const CurveRect& graph = adjustments.curve_graph_rect;
    const int64_t points_width = int64_t{points.right} - points.left - 1;
    const int64_t points_height = int64_t{points.bottom} - points.top - 1;
    const int64_t graph_width = int64_t{graph.right} - graph.left - 1;
    const int64_t graph_height = int64_t{graph.bottom} - graph.top - 1;
    // Copies every slot first, so slots outside the control points, and an axis that can't be
    // scaled, keep their committed values.
    for (int32_t s = 0; s < curve_slots; ++s) {
        to_x[s] = from_x[s];
        to_y[s] = from_y[s];
    }
    for (int32_t s = first_curve_slot; s < first_curve_slot + curve_points; ++s) {
        // Guards the division; a span is zero when the rectangle is one unit wide. With both left
        // edges at 0, a points span of 255 and a graph span of 510, x 63 becomes 126.
        if (points_width != 0) {
            const int64_t across = (graph_width * (from_x[s] - int64_t{points.left})) / points_width;
            to_x[s] = static_cast<int32_t>(across + graph.left);
        }
        if (points_height != 0) {
            // Heights are measured up from the bottom edge, matching how put_on_diagonal lays the
            // points out.
            const int64_t up = (graph_height * (points.bottom - int64_t{from_y[s]})) / points_height;
            to_y[s] = static_cast<int32_t>(graph.bottom - up);
        }
    }
}

AdjustmentSettings default_adjustments() {
    AdjustmentSettings defaults;
    std::memset(&defaults, 0, sizeof defaults);
    for (ToneTableSet& set : defaults.tone_tables) set_identity_tables(&set);
    return defaults;
}

}  // namespace

// Must stay above the flag that runs reset_adjustments: initialisation follows definition order
// within a file, and a later initialiser would overwrite what the reset stored.
AdjustmentSettings adjustments = default_adjustments();
ToneTableSet tone_scratch;
uint8_t curve_raw_tables[4][256];
CurveRect curve_handle_squares[4][curve_slots];

// Runs once at load: the record begins at its defaults, as after a missing adjustment block.
[[maybe_unused]] static const bool adjustments_at_defaults = (reset_adjustments(), true);

void set_identity_tables(ToneTableSet* set) {
    for (auto& table : set->table)
        for (int32_t v = 0; v < 256; ++v) table[v] = static_cast<uint8_t>(v);
}

bool is_identity_table(const uint8_t table[256]) {
    // One comparison of 256 bytes: the memory transfer asks for every line it finishes.
    static const ToneTableSet identity = [] {
        ToneTableSet set;
        set_identity_tables(&set);
        return set;
    }();
    // Table 0 serves for any comparison, as set_identity_tables fills every table of a set alike.
    return std::memcmp(table, identity.table[0], 256) == 0;
}

// Leaves tone_tables untouched; their identity contents come from default_adjustments at load, so
// a later reset does not restore them.
void reset_adjustments() {
    AdjustmentSettings& a = adjustments;
    a.brightness = 0;
    a.contrast = 0;
    for (int32_t i = 0; i < 4; ++i) {
        a.levels_in_high[i] = 255;
        a.levels_gamma[i] = 100;
        a.levels_in_low[i] = 0;
        a.levels_out_high[i] = 255;
        a.levels_out_low[i] = 0;
        a.levels_mid[i] = 128;
    }
    a.levels_colour_in_high = a.levels_gray_in_high = 255;
    a.levels_colour_gamma = a.levels_gray_gamma = 100;
    a.levels_colour_in_low = a.levels_gray_in_low = 0;
    a.levels_colour_out_low = a.levels_gray_out_low = 0;
    a.levels_colour_out_high = a.levels_gray_out_high = 255;
    for (int32_t r = 0; r < 3; ++r) {
        a.balance_cyan_red[r] = a.balance_magenta_green[r] = a.balance_yellow_blue[r] = 0;
        a.balance_in_high[r] = 255;
        a.balance_out_high[r] = 255;
        a.balance_gamma[r] = 1.0f;
        a.balance_in_low[r] = 0;
        a.balance_out_low[r] = 0;
    }
    a.balance_range = 0;
    // The rectangles must be set before reset_curves, which lays the diagonals out inside
    // curve_graph_rect.
    a.curve_graph_rect = a.curve_points_rect = default_curve_rect;
    a.curve_rect_colour = a.curve_rect_gray = default_curve_rect;
    reset_curves(1, family_colour);
}

// A nonzero all resets both families whatever family says, along with the stored per-family
// percentages and modes. With all at 0, just the named family's curves and working percentages are
// reset, though curve_mode and curve_index change in either case.
void reset_curves(int32_t all, int32_t family) {
    AdjustmentSettings& a = adjustments;
    a.curve_mode = curve_smooth;
    a.curve_index = 0;
    if (all != 0 || family != family_colour) {
        put_on_diagonal(a.curve_x[4], a.curve_y[4], a.curve_graph_rect);
        put_on_diagonal(a.work_curve_x[0], a.work_curve_y[0], a.curve_graph_rect);
        a.curve_percent[0] = 0;
    }
    if (all != 0 || family == family_colour) {
        for (int32_t k = 0; k < 4; ++k) {
            put_on_diagonal(a.curve_x[k], a.curve_y[k], a.curve_graph_rect);
            put_on_diagonal(a.work_curve_x[k], a.work_curve_y[k], a.curve_graph_rect);
            a.curve_percent[k] = 0;
        }
    }
    if (all != 0) {
        for (int32_t& p : a.curve_percent_colour) p = 0;
        a.curve_percent_gray = 0;
        a.curve_mode_colour = curve_smooth;
        a.curve_mode_gray = curve_smooth;
    }
    set_curve_handle_squares();
}

// Reads the committed curves and writes the work curves, so repeated calls don't accumulate
// rounding. Colour maps each curve to its own work curve; any other family copies curve 4 into all
// four and sets just the first percentage.
void fit_curves_to_graph(int32_t family) {
    AdjustmentSettings& a = adjustments;
    if (family == family_colour) {
        for (int32_t k = 0; k < 4; ++k) {
            fit_curve(a.curve_x[k], a.curve_y[k], a.work_curve_x[k], a.work_curve_y[k]);
            a.curve_percent[k] = a.curve_percent_colour[k];
        }
    } else {
        for (int32_t k = 0; k < 4; ++k) fit_curve(a.curve_x[4], a.curve_y[4], a.work_curve_x[k], a.work_curve_y[k]);
        a.curve_percent[0] = a.curve_percent_gray;
    }
    set_curve_handle_squares();
}

void set_curve_handle_squares() {
    for (int32_t c = 0; c < 4; ++c) {
        const int32_t* xs = adjustments.work_curve_x[c];
        const int32_t* ys = adjustments.work_curve_y[c];
        CurveRect* squares = curve_handle_squares[c];
        for (int32_t s = first_curve_slot; s < first_curve_slot + curve_points; ++s) {
            const int32_t x = xs[s], y = ys[s];
            // Each square is 5 by 5, placed by the point's position. In a 0, 0, 256, 256 graph the
            // first point (0, 256) gives 0, 251, 5, 256 and the last (255, 1) gives 251, 0, 256,
            // 5, so the end squares stay inside the graph; points between are centred.
            if (s == first_curve_slot)
                squares[s] = {x, y - 5, x + 5, y};
            else if (s == first_curve_slot + curve_points - 1)
                squares[s] = {x - 4, y - 1, x + 1, y + 4};
            else
                squares[s] = {x - 2, y - 3, x + 3, y + 2};
        }
        // The limits sit 6 pixels outside the end points' squares.
        const CurveRect& first = squares[first_curve_slot];
        const CurveRect& last = squares[first_curve_slot + curve_points - 1];
        // The slots either side of the control points hold these limits. Continuing the example,
        // they are -6, 251, -1, 256 and 257, 0, 262, 5.
        squares[first_curve_slot - 1] = {first.left - 6, first.top, first.right - 6, first.bottom};
        squares[first_curve_slot + curve_points] = {last.left + 6, last.top, last.right + 6, last.bottom};
        squares[0] = {0, 0, 0, 0};
    }
}
