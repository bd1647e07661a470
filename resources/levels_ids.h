// Resource numbers of the levels dialog.
#define DIALOG_LEVELS 890        // "Levels"
#define LEVELS_FRAME 891
#define LEVELS_IN_LOW_EDIT 893   // input black
#define LEVELS_GAMMA_EDIT 894    // midtone gamma, two decimals
#define LEVELS_IN_HIGH_EDIT 895  // input white
#define LEVELS_INPUT_STRIP 896   // its left edge, top and bottom place the histogram
#define LEVELS_OUT_LOW_EDIT 897  // output black
#define LEVELS_OUT_HIGH_EDIT 898 // output white
#define LEVELS_OUTPUT_STRIP 899  // its left edge, top and bottom place the output ramp

// The 8 x 8 marker bitmaps below the strips.
#define BITMAP_MARKER_WHITE 662  // input and output white
#define BITMAP_MARKER_MIDTONE 663
#define BITMAP_MARKER_BLACK 664  // input and output black
