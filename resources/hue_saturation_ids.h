// Resource numbers of the Hue/Saturation dialog: a scroll bar and an edit for each of hue,
// saturation and lightness, the colour range buttons and the colour swatches beside them.
#define DIALOG_HUE_SATURATION 910  // "Hue/Saturation"
#define HUE_SCROLL 911
#define HUE_EDIT 912
#define SATURATION_SCROLL 913
#define SATURATION_EDIT 914
#define LIGHTNESS_SCROLL 915
#define LIGHTNESS_EDIT 916
#define HUE_RANGE_MASTER 920
#define HUE_RANGE_RED 921
#define HUE_RANGE_YELLOW 922
#define HUE_RANGE_GREEN 923
#define HUE_RANGE_CYAN 924
#define HUE_RANGE_BLUE 925
#define HUE_RANGE_MAGENTA 926
#define HUE_SWATCH_RED 930
#define HUE_SWATCH_YELLOW 931
#define HUE_SWATCH_GREEN 932
#define HUE_SWATCH_CYAN 933
#define HUE_SWATCH_BLUE 934
#define HUE_SWATCH_MAGENTA 935
