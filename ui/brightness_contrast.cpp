// The Brightness/Contrast dialog: brightness and contrast of the adjustment settings, folded
// into the current family's tone tables. In the one-bit family (photo and black and white)
// only brightness applies: the contrast field is disabled and stays empty.
#include "imaging/adjustments.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "ui/adjust_dialogs.h"
#include "ui/adjust_frame.h"

namespace {

// Lets the user change brightness and contrast directly in the shared settings while the frame
// previews the result. Scroll and edit messages go through the field table to the frame, and the
// timer folds the new values into the tone tables. OK rebuilds the tables a last time, while
// Cancel and closing the window put back the pair saved at opening and rebuild from it.
void clamp_brightness(HWND dialog);
void clamp_contrast(HWND dialog);

int32_t* brightness() { return &adjustments.brightness; }
int32_t* contrast() { return &adjustments.contrast; }

// Brightness must stay first: OK checks only the first entry when contrast is disabled.
const ValueField fields[] = {
    {BRIGHTNESS_SCROLL, BRIGHTNESS_EDIT, brightness, -100, 100, 1, 10, clamp_brightness},
    {CONTRAST_SCROLL, CONTRAST_EDIT, contrast, -100, 100, 1, 10, clamp_contrast},
};
constexpr int field_count = 2;
const ValueField& brightness_field = fields[0];
const ValueField& contrast_field = fields[1];

struct Saved {
    int32_t brightness, contrast;
};
Saved saved;

bool contrast_disabled() { return scan_family(scan_settings.scan_mode) == family_one_bit; }

void clamp_brightness(HWND dialog) {
    limit_field(brightness_field);
    show_field(dialog, brightness_field);
}

void clamp_contrast(HWND dialog) {
    limit_field(contrast_field);
    // A disabled contrast is still limited to its range; only its edit is left alone.
    if (!contrast_disabled()) show_field(dialog, contrast_field);
}

void show_values(HWND dialog) {
    clamp_brightness(dialog);
    clamp_contrast(dialog);
}

void open(HWND dialog) {
    frame_open(dialog, exclude_brightness_contrast);
    rebuild_tone_tables();  // without brightness and contrast, for the before picture
    frame_adjust_before();
    frame_settle();
    // The exclusion is lifted by now, so this build brings in brightness and contrast for the
    // after picture.
    rebuild_tone_tables();
    if (contrast_disabled()) {
        EnableWindow(GetDlgItem(dialog, CONTRAST_SCROLL), FALSE);
        EnableWindow(GetDlgItem(dialog, CONTRAST_EDIT), FALSE);
    }
    // Comes after frame_settle, so a dirty flag set by the edits' notifications survives and the
    // first tick redraws.
    show_values(dialog);
    frame_start_timer(dialog);
    // Saved after limiting: a stored brightness of 130 has become 100, and Cancel returns to 100.
    saved = {adjustments.brightness, adjustments.contrast};
}

void ok(HWND dialog) {
    const int checked = contrast_disabled() ? 1 : field_count;
    if (!frame_check_fields(dialog, fields, checked)) return;
    // Takes up a change made since the last timer tick.
    rebuild_tone_tables();
    frame_close(dialog);
    EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
    frame_close(dialog);
    adjustments.brightness = saved.brightness;
    adjustments.contrast = saved.contrast;
    // The tables may hold previewed values, so they are rebuilt once the saved pair is back.
    rebuild_tone_tables();
    EndDialog(dialog, IDCANCEL);
}

void use_defaults(HWND dialog) {
    adjustments.brightness = 0;
    adjustments.contrast = 0;
    show_values(dialog);
    // Set directly, so the redraw does not depend on the edits' notifications. Cancel can still
    // undo the defaults, as the saved pair is untouched.
    adjust_frame.dirty = 1;
}

}  // namespace

extern "C" INT_PTR WINAPI BrigCont(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        open(dialog);
        return TRUE;
    case WM_PAINT:
        frame_paint(dialog);
        return TRUE;
    case WM_TIMER:
        frame_timer(dialog, wparam, rebuild_tone_tables);
        return TRUE;
    case WM_HSCROLL:
        return frame_scroll(dialog, wparam, lparam, fields, field_count);
    case WM_CLOSE:
        cancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int control = LOWORD(wparam);
        // Tested before the switch, which looks only at the control id and would treat a
        // notification as a command.
        if (HIWORD(wparam) == EN_CHANGE) {
            if (const ValueField* field = field_of_control(fields, field_count, control))
                frame_edit_changed(dialog, *field);
            return TRUE;
        }
        switch (control) {
        case IDOK: ok(dialog); return TRUE;
        case IDCANCEL: cancel(dialog); return TRUE;
        case ADJUST_DEFAULT: use_defaults(dialog); return TRUE;
        default: return FALSE;
        }
    }
    default:
        return FALSE;
    }
}
