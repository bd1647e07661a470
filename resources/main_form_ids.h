// Resource numbers of the two main forms: the Auto form and the Manual form, which adds
// rotation, Default and the six picture buttons of the adjustment dialogs.
#define DIALOG_AUTO_FORM 710       // "Flatbed Scanner", Auto
#define DIALOG_MANUAL_FORM 730     // "Flatbed Scanner", Manual
#define MAIN_ORIGINAL_SIZE 711     // drop-down list: A4 .. Custom
#define MAIN_SCAN_TYPE 712         // drop-down list: True Color, Gray, Photo, B/W
#define MAIN_RESOLUTION 713        // drop-down list: 150, 300, 600 dpi
#define MAIN_AUTO 714              // radio button "&Auto"
#define MAIN_MANUAL 715            // radio button "&Manual"
#define MAIN_IMAGE_SIZE 716        // expected image size text
#define MAIN_SCAN 718              // "&Scan"
#define MAIN_ABOUT 724             // "A&bout"
#define MAIN_ROTATION 725          // drop-down list: None, Right 90, Left 90 (Manual form)
#define MAIN_DEFAULT 761           // "&Default" (Manual form)
#define MAIN_BRIGHTNESS_CONTRAST 753  // owner-drawn picture buttons (Manual form)
#define MAIN_SHARP 754
#define MAIN_CURVES 755
#define MAIN_LEVELS 756
#define MAIN_COLOR_BALANCE 757
#define MAIN_HUE_SATURATION 758

// Pictures of the buttons, 32 x 32: normal, then pressed. Curves uses 650 / 651.
#define BITMAP_BRIGHTNESS_CONTRAST 641
#define BITMAP_BRIGHTNESS_CONTRAST_ON 642
#define BITMAP_SHARP 645
#define BITMAP_SHARP_ON 646
#define BITMAP_LEVELS 660
#define BITMAP_LEVELS_ON 661
#define BITMAP_COLOR_BALANCE 665
#define BITMAP_COLOR_BALANCE_ON 666
#define BITMAP_HUE_SATURATION 670
#define BITMAP_HUE_SATURATION_ON 671
