// Resource numbers of the data source, shared by the resource script and the code.
// Plain macros so that windres's preprocessor and C++ read the same file.
#ifndef QLX_RESOURCE_IDS_H
#define QLX_RESOURCE_IDS_H

// Cursors of the preview window's scan area.
#define CURSOR_CROSSHAIR 610  // inside the image box, and while drawing a new area
#define CURSOR_HAND_OPEN 611  // over the scan area: it can be moved
#define CURSOR_HAND_GRAB 612  // while the scan area is being moved

// Dialog templates.
#define DIALOG_PROGRESS 770     // "Transferring Image...": message, percentage, Cancel
#define PROGRESS_MESSAGE 771
#define PROGRESS_PERCENT 772
#define DIALOG_ABOUT 780        // "About"
#define ABOUT_DRIVER_TITLE 781
#define ABOUT_VERSION 782
#define ABOUT_NOTICE_1 783
#define ABOUT_NOTICE_2 784

// The adjustment dialogs. Every one has the before and after thumbnails and the Default
// button beside OK (1) and Cancel (2).
#define ADJUST_DEFAULT 761
#define ADJUST_BEFORE 840
#define ADJUST_AFTER 841
#define DIALOG_BRIGHTNESS_CONTRAST 850  // "Brightness/Contrast"
#define BRIGHTNESS_SCROLL 852
#define BRIGHTNESS_EDIT 853
#define CONTRAST_SCROLL 854
#define CONTRAST_EDIT 855
#define DIALOG_SHARP 860                // "Sharp"
#define SHARP_SCROLL 861
#define SHARP_EDIT 862

// Bitmaps.

// The other adjustment dialogs, a header each.
#include "color_balance_ids.h"
#include "hue_saturation_ids.h"
#include "curves_ids.h"
#include "levels_ids.h"
#include "main_form_ids.h"
#include "preview_ids.h"

#endif
