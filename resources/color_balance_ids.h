// Resource numbers of the Color Balance dialog: the tone range buttons and, per colour axis,
// a scroll bar and its edit.
#define DIALOG_COLOR_BALANCE 900  // "Color Balance"
#define BALANCE_SHADOWS 901
#define BALANCE_MIDTONES 902
#define BALANCE_HIGHLIGHTS 903
#define BALANCE_CYAN_RED_SCROLL 904
#define BALANCE_CYAN_RED_EDIT 905
#define BALANCE_MAGENTA_GREEN_SCROLL 906
#define BALANCE_MAGENTA_GREEN_EDIT 907
#define BALANCE_YELLOW_BLUE_SCROLL 908
#define BALANCE_YELLOW_BLUE_EDIT 909
