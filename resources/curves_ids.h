// Resource numbers of the Curves dialog.
#define DIALOG_CURVES 870       // "Curves"
#define CURVES_AREA 871         // frame of the whole dialog; its repaint redraws the graph
#define CURVES_GRAPH 873        // the curve graph
#define CURVES_BAR 874          // the input gradient bar under the graph
#define CURVES_PERCENT_SCROLL 875  // percentage, shown in the percentage shape only
#define CURVES_PERCENT_EDIT 876
#define CURVES_PERCENT_SIGN 877
#define CURVES_INPUT 878        // input under the mouse
#define CURVES_OUTPUT 879       // output there
#define CURVES_SHAPES 880       // frame around the four shape buttons
#define CURVES_RESET 881        // owner-drawn: reset, as Default
#define CURVES_STRAIGHT 882     // owner-drawn: straight segments
#define CURVES_PERCENTAGE 883   // owner-drawn: curve from a percentage
#define CURVES_SMOOTH 884       // owner-drawn: smooth curve

// Bitmaps of the shape buttons, 32 x 32: normal, then active or pressed.
#define BITMAP_CURVE_SMOOTH 650
#define BITMAP_CURVE_SMOOTH_ON 651
#define BITMAP_CURVE_RESET 652
#define BITMAP_CURVE_RESET_ON 653
#define BITMAP_CURVE_STRAIGHT 654
#define BITMAP_CURVE_STRAIGHT_ON 655
#define BITMAP_CURVE_PERCENT 656
#define BITMAP_CURVE_PERCENT_ON 657
