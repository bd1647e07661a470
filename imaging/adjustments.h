// The adjustment settings: one process-wide record that the adjustment dialogs edit, the
// adjustment file saves and restores, and the tone-table builder folds into tables.
// Everything here is touched on the user-interface thread only.
#pragma once

#include <cstdint>

// Scan family, scan_mode mod 3: selects the tone-table set and the pixel size.
constexpr int32_t family_colour = 0;
constexpr int32_t family_gray = 1;
constexpr int32_t family_one_bit = 2;  // photo and black and white

// Four 256-entry tables: 0 red, 1 green, 2 blue, 3 carried along (no image path reads it).
// The gray and one-bit families use table 0 only.
struct ToneTableSet {
    uint8_t table[4][256];
};
static_assert(sizeof(ToneTableSet) == 1024, "a table set is 1,024 bytes");

// A pixel rectangle of the Curves graph, edges as the dialog's client coordinates give them.
struct CurveRect {
    int32_t left, top, right, bottom;
};

// What the "before" thumbnail of a dialog leaves out. The builder honours 1 to 4, the
// thumbnail renderer 5 and 6.
constexpr int32_t exclude_none = 0;
constexpr int32_t exclude_brightness_contrast = 1;
constexpr int32_t exclude_levels = 2;
constexpr int32_t exclude_curves = 3;
constexpr int32_t exclude_colour_balance = 4;
constexpr int32_t exclude_sharp = 5;
constexpr int32_t exclude_hue_saturation = 6;

// Working curve shapes.
constexpr int32_t curve_smooth = 0;    // Akima spline through the points
constexpr int32_t curve_straight = 1;  // straight segments
constexpr int32_t curve_percent_shape = 3;  // gamma curve from a percentage

// Curve point slots: 2 to 6 hold the five control points, 0, 1 and 7 hold 0.
constexpr int32_t curve_slots = 8;
constexpr int32_t first_curve_slot = 2;
constexpr int32_t curve_points = 5;

// All fields are 32-bit signed unless noted. The sharpening level is kept with the scan
// settings, not here.
struct AdjustmentSettings {
    ToneTableSet tone_tables[3];  // index = scan family

    int32_t brightness;  // -100..100
    int32_t contrast;    // -100..100

    // Levels; index 0 master, 1 red, 2 green, 3 blue. Gamma is x100, 100 neutral.
    int32_t levels_in_high[4];
    int32_t levels_gamma[4];
    int32_t levels_in_low[4];
    int32_t levels_out_high[4];
    int32_t levels_out_low[4];
    int32_t levels_mid[4];  // the Levels dialog's midtone marker; not read by the builder
    int32_t levels_colour_in_high, levels_colour_gamma, levels_colour_in_low;
    int32_t levels_colour_out_low, levels_colour_out_high;
    int32_t levels_gray_in_high, levels_gray_gamma, levels_gray_in_low;
    int32_t levels_gray_out_low, levels_gray_out_high;

    // Committed curves: rows 0..3 the colour family's master, red, green, blue, row 4 the
    // gray family's curve. Working curves 0..3 are what the builder reads.
    int32_t curve_x[5][curve_slots], curve_y[5][curve_slots];
    int32_t work_curve_x[4][curve_slots], work_curve_y[4][curve_slots];
    int32_t curve_mode;  // working shape: curve_smooth, curve_straight or curve_percent_shape
    int32_t curve_mode_colour, curve_mode_gray;
    int32_t curve_percent[4];  // working percentages, -100..100
    int32_t curve_percent_colour[4];
    int32_t curve_percent_gray;
    uint16_t curve_index;           // curve shown by the Curves dialog, 0..3
    CurveRect curve_graph_rect;     // where the working points are expressed
    CurveRect curve_points_rect;    // where the current family's committed points are expressed
    CurveRect curve_rect_colour, curve_rect_gray;

    // Colour balance sliders per tone range (0 shadows, 1 midtones, 2 highlights), -100..100.
    int32_t balance_cyan_red[3], balance_magenta_green[3], balance_yellow_blue[3];
    int32_t balance_range;  // tone range the Color Balance dialog shows
    // Derived colour balance per channel (0 red, 1 green, 2 blue).
    int32_t balance_in_high[3], balance_out_high[3];
    float balance_gamma[3];
    int32_t balance_in_low[3], balance_out_low[3];

    // Hue (degrees), saturation and lightness per colour range: 0 Master, 1 R, 2 Y, 3 G,
    // 4 C, 5 B, 6 M. Only the Master entry is applied to images.
    int32_t hue[7], saturation[7], lightness[7];

    int32_t excluded_adjustment;  // exclude_none .. exclude_hue_saturation
};

// The record starts at its defaults with identity tables.
extern AdjustmentSettings adjustments;

// Working copy for build_tone_tables.
extern ToneTableSet tone_scratch;

// Raw curve tables of the last build (master, red, green, blue), for the Curves readout.
extern uint8_t curve_raw_tables[4][256];

// The Curves dialog's handle squares, per working curve: squares 2..6 belong to the control
// points, 1 and 7 are the limits beside the end points; square 0 is unused.
extern CurveRect curve_handle_squares[4][curve_slots];

// Default graph rectangle of all four curve rectangles.
constexpr CurveRect default_curve_rect = {21, 184, 279, 462};

// Every field except tone_tables, hue/saturation/lightness and excluded_adjustment to its
// default, then reset_curves with all families.
void reset_adjustments();

// Puts curves on the diagonal of curve_graph_rect: with all non-zero both families' committed
// and working curves (and every shape and percentage to 0); otherwise only the given family's.
void reset_curves(int32_t all, int32_t family);

// Copies the family's committed curves into the working curves, rescaled from
// curve_points_rect to curve_graph_rect; the gray curve goes to all four working curves.
void fit_curves_to_graph(int32_t family);

// Sets the handle squares of the four working curves from their points.
void set_curve_handle_squares();

// Fills a table set with identity tables.
void set_identity_tables(ToneTableSet* set);

// Whether a tone table maps every level to itself.
bool is_identity_table(const uint8_t table[256]);
