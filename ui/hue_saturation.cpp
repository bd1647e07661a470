// The Hue/Saturation dialog: hue, saturation and lightness of the Master colour range,
// edited in working copies of the three arrays. The timer and OK make them live (what the
// scan and the thumbnails apply); OK also commits them to the packed copy that the
// adjustment file keeps, and Cancel brings the committed values back. Six swatches show
// what the setting being edited does to pure colours, at once, while the after thumbnail
// follows on the next timer tick.
#include "ui/hue_saturation.h"

#include <cstring>

#include "config/adjustment_file.h"
#include "imaging/adjustments.h"
#include "imaging/hue_dialog_values.h"
#include "resources/resource_ids.h"
#include "ui/adjust_frame.h"
#include "ui/thumbnails.h"

static_assert(packed_hue_saturation_size == packed_hue_saturation_bytes, "the adjustment file's packed area");

namespace {

constexpr int32_t master_range = 0;

struct HueDialog {
    HueSaturationValues working{};
    int32_t current_range = master_range;  // only Master can be chosen
    uint8_t colour_rows[swatch_count][swatch_row_bytes]{};
    RECT swatch_box{};  // control 930's client rectangle, the size of every swatch
    RECT dialog_box{};  // the dialog's client rectangle
};
HueDialog hue_dialog;

void clamp_hue(HWND dialog);
void clamp_saturation(HWND dialog);
void clamp_lightness(HWND dialog);

int32_t* working_hue() { return &hue_dialog.working.hue[hue_dialog.current_range]; }
int32_t* working_saturation() { return &hue_dialog.working.saturation[hue_dialog.current_range]; }
int32_t* working_lightness() { return &hue_dialog.working.lightness[hue_dialog.current_range]; }

const ValueField fields[] = {
    {HUE_SCROLL, HUE_EDIT, working_hue, -hue_limit, hue_limit, 1, 10, clamp_hue},
    {SATURATION_SCROLL, SATURATION_EDIT, working_saturation, -percent_limit, percent_limit, 1, 10, clamp_saturation},
    {LIGHTNESS_SCROLL, LIGHTNESS_EDIT, working_lightness, -percent_limit, percent_limit, 1, 10, clamp_lightness},
};
constexpr int field_count = 3;

void clamp_hue(HWND dialog) {
    limit_field(fields[0]);
    show_field(dialog, fields[0]);
}
void clamp_saturation(HWND dialog) {
    limit_field(fields[1]);
    show_field(dialog, fields[1]);
}
void clamp_lightness(HWND dialog) {
    limit_field(fields[2]);
    show_field(dialog, fields[2]);
}

void show_values(HWND dialog) {
    clamp_hue(dialog);
    clamp_saturation(dialog);
    clamp_lightness(dialog);
}

HueSaturationValues live_values() {
    HueSaturationValues values;
    std::memcpy(values.hue, adjustments.hue, sizeof values.hue);
    std::memcpy(values.saturation, adjustments.saturation, sizeof values.saturation);
    std::memcpy(values.lightness, adjustments.lightness, sizeof values.lightness);
    return values;
}

void make_live(const HueSaturationValues& values) {
    std::memcpy(adjustments.hue, values.hue, sizeof values.hue);
    std::memcpy(adjustments.saturation, values.saturation, sizeof values.saturation);
    std::memcpy(adjustments.lightness, values.lightness, sizeof values.lightness);
}

// The timer's step between refreshing the after picture and adjusting it.
void make_working_live() { make_live(live_from_working(hue_dialog.working)); }

// Each swatch control 930..935 gets its colour row with the working Master setting,
// stretched inside its black frame.
void draw_swatches(HWND dialog) {
    const LONG swatch_width = hue_dialog.swatch_box.right - hue_dialog.swatch_box.left;
    const LONG swatch_height = hue_dialog.swatch_box.bottom - hue_dialog.swatch_box.top;
    const LONG width = swatch_width - 2;
    // The row is shown from its first width - 4 pixels; it holds 40, which a swatch much
    // wider than designed (large dialog fonts) must not read beyond.
    const uint16_t pixels = swatch_pixels(width);
    const int shown = static_cast<int>(pixels) - 4;
    if (shown < 1 || swatch_height - 2 < 1) return;
    const HueSaturationValues& working = hue_dialog.working;
    for (int swatch = 0; swatch < swatch_count; ++swatch) {
        HWND item = GetDlgItem(dialog, HUE_SWATCH_RED + swatch);
        if (!item) continue;
        HGLOBAL bar = make_bar_bitmap(0, pixels);
        if (!bar) return;
        auto* header = static_cast<BITMAPINFOHEADER*>(GlobalLock(bar));
        if (header) {
            uint8_t* row = reinterpret_cast<uint8_t*>(header) + header->biSize;
            shade_swatch_row(hue_dialog.colour_rows[swatch], pixels, working.hue[master_range],
                             working.saturation[master_range], working.lightness[master_range], row);
            if (HDC dc = GetDC(item)) {
                StretchDIBits(dc, 1, 1, width, swatch_height - 2, 0, 0, shown, 1, row,
                              reinterpret_cast<BITMAPINFO*>(header), DIB_RGB_COLORS, SRCCOPY);
                ReleaseDC(item, dc);
            }
            GlobalUnlock(bar);
        }
        GlobalFree(bar);
    }
}

void paint(HWND dialog) {
    PAINTSTRUCT painting;
    BeginPaint(dialog, &painting);
    RECT meeting;
    if (IntersectRect(&meeting, &painting.rcPaint, &hue_dialog.dialog_box)) draw_swatches(dialog);
    frame_draw_thumbnails(dialog);
    EndPaint(dialog, &painting);
}

void open(HWND dialog) {
    hue_dialog = HueDialog{};
    frame_open(dialog, exclude_hue_saturation);
    hue_dialog.working = live_values();
    frame_adjust_before();  // hue, saturation and lightness left out; no table is built
    frame_settle();
    fill_swatch_rows(hue_dialog.colour_rows);
    for (int range = HUE_RANGE_RED; range <= HUE_RANGE_MAGENTA; ++range)
        EnableWindow(GetDlgItem(dialog, range), FALSE);
    GetClientRect(GetDlgItem(dialog, HUE_SWATCH_RED), &hue_dialog.swatch_box);
    GetClientRect(dialog, &hue_dialog.dialog_box);
    hue_dialog.current_range = master_range;
    CheckRadioButton(dialog, HUE_RANGE_MASTER, HUE_RANGE_MAGENTA, HUE_RANGE_MASTER);
    show_values(dialog);
    frame_start_timer(dialog);
}

void ok(HWND dialog) {
    if (!frame_check_fields(dialog, fields, field_count)) return;
    make_working_live();
    pack_hue_saturation(live_values(), packed_hue_saturation);
    frame_close(dialog);
    EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
    make_live(unpack_hue_saturation(packed_hue_saturation));
    frame_close(dialog);
    EndDialog(dialog, IDCANCEL);
}

void use_defaults(HWND dialog) {
    hue_dialog.working = HueSaturationValues{};
    draw_swatches(dialog);
    show_values(dialog);
    adjust_frame.dirty = 1;
}

}  // namespace

extern "C" INT_PTR WINAPI HueSat(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        open(dialog);
        return TRUE;
    case WM_PAINT:
        paint(dialog);
        return TRUE;
    case WM_TIMER:
        frame_timer(dialog, wparam, make_working_live);
        return TRUE;
    case WM_HSCROLL: {
        const int handled = frame_scroll(dialog, wparam, lparam, fields, field_count);
        if (handled && LOWORD(wparam) <= SB_RIGHT) draw_swatches(dialog);
        return handled;
    }
    case WM_CLOSE:
        cancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int control = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE) {
            if (const ValueField* field = field_of_control(fields, field_count, control))
                if (frame_edit_changed(dialog, *field)) draw_swatches(dialog);
            return TRUE;
        }
        switch (control) {
        case IDOK: ok(dialog); return TRUE;
        case IDCANCEL: cancel(dialog); return TRUE;
        case ADJUST_DEFAULT: use_defaults(dialog); return TRUE;
        case HUE_RANGE_MASTER:
            // The only range that can be chosen, and always the current one.
            CheckRadioButton(dialog, HUE_RANGE_MASTER, HUE_RANGE_MAGENTA, HUE_RANGE_MASTER);
            return TRUE;
        default: return FALSE;
        }
    }
    default:
        return FALSE;
    }
}
