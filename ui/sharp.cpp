// The Sharp dialog: the sharpening level of the scan settings, which the scan applies pixel
// by pixel. It builds no tables: the before picture is the current tables without
// sharpening, the after picture the tables with sharpening at the level being edited.
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "ui/adjust_dialogs.h"
#include "ui/adjust_frame.h"

namespace {

void clamp_sharpness(HWND dialog);

int32_t* sharpness() { return &scan_settings.sharpness; }

const ValueField sharpness_field = {SHARP_SCROLL, SHARP_EDIT, sharpness, -2, 3, 1, 1, clamp_sharpness};

int32_t saved_sharpness = 0;

void clamp_sharpness(HWND dialog) {
    limit_field(sharpness_field);
    show_field(dialog, sharpness_field);
}

void open(HWND dialog) {
    frame_open(dialog, exclude_sharp);
    frame_adjust_before();  // sharpening left out
    frame_settle();
    clamp_sharpness(dialog);
    frame_start_timer(dialog);
    saved_sharpness = scan_settings.sharpness;
}

void ok(HWND dialog) {
    if (!frame_check_fields(dialog, &sharpness_field, 1)) return;
    frame_close(dialog);
    EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
    scan_settings.sharpness = saved_sharpness;
    frame_close(dialog);
    EndDialog(dialog, IDCANCEL);
}

void use_defaults(HWND dialog) {
    scan_settings.sharpness = 0;
    clamp_sharpness(dialog);
    adjust_frame.dirty = 1;
}

}  // namespace

extern "C" INT_PTR WINAPI Sharp(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        open(dialog);
        return TRUE;
    case WM_PAINT:
        frame_paint(dialog);
        return TRUE;
    case WM_TIMER:
        frame_timer(dialog, wparam, nullptr);
        return TRUE;
    case WM_HSCROLL:
        return frame_scroll(dialog, wparam, lparam, &sharpness_field, 1);
    case WM_CLOSE:
        cancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int control = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE) {
            if (control == SHARP_EDIT) frame_edit_changed(dialog, sharpness_field);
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
