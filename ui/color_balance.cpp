// The Color Balance dialog: three colour axes (cyan-red, magenta-green, yellow-blue) for each
// of three tone ranges (shadows, midtones, highlights). The fields show the values of the
// current range; every change recomputes that channel's derived balance, and the builder
// folds all three ranges into the colour family's tables.
#include <cstring>

#include "imaging/adjustments.h"
#include "imaging/tone_tables.h"
#include "resources/resource_ids.h"
#include "ui/adjust_frame.h"
#include "ui/color_balance.h"

namespace {

constexpr int32_t tone_ranges = 3;
constexpr int32_t field_count = 3;  // one per channel: 0 red, 1 green, 2 blue

void clamp_cyan_red(HWND dialog);
void clamp_magenta_green(HWND dialog);
void clamp_yellow_blue(HWND dialog);

int32_t* cyan_red() { return &adjustments.balance_cyan_red[adjustments.balance_range]; }
int32_t* magenta_green() { return &adjustments.balance_magenta_green[adjustments.balance_range]; }
int32_t* yellow_blue() { return &adjustments.balance_yellow_blue[adjustments.balance_range]; }

// In channel order, so a field's index is its channel.
const ValueField fields[field_count] = {
    {BALANCE_CYAN_RED_SCROLL, BALANCE_CYAN_RED_EDIT, cyan_red, -100, 100, 1, 10, clamp_cyan_red},
    {BALANCE_MAGENTA_GREEN_SCROLL, BALANCE_MAGENTA_GREEN_EDIT, magenta_green, -100, 100, 1, 10, clamp_magenta_green},
    {BALANCE_YELLOW_BLUE_SCROLL, BALANCE_YELLOW_BLUE_EDIT, yellow_blue, -100, 100, 1, 10, clamp_yellow_blue},
};

// The sliders of a channel, all three tone ranges.
int32_t* sliders_of(int32_t channel) {
    AdjustmentSettings& s = adjustments;
    return channel == 0 ? s.balance_cyan_red : channel == 1 ? s.balance_magenta_green : s.balance_yellow_blue;
}

// What Cancel puts back: the nine sliders, the current range and the derived values.
struct Saved {
    int32_t cyan_red[tone_ranges], magenta_green[tone_ranges], yellow_blue[tone_ranges];
    int32_t range;
    int32_t in_high[3], out_high[3];
    float gamma[3];
    int32_t in_low[3], out_low[3];
};
Saved saved;

void save_values() {
    const AdjustmentSettings& s = adjustments;
    std::memcpy(saved.cyan_red, s.balance_cyan_red, sizeof saved.cyan_red);
    std::memcpy(saved.magenta_green, s.balance_magenta_green, sizeof saved.magenta_green);
    std::memcpy(saved.yellow_blue, s.balance_yellow_blue, sizeof saved.yellow_blue);
    saved.range = s.balance_range;
    std::memcpy(saved.in_high, s.balance_in_high, sizeof saved.in_high);
    std::memcpy(saved.out_high, s.balance_out_high, sizeof saved.out_high);
    std::memcpy(saved.gamma, s.balance_gamma, sizeof saved.gamma);
    std::memcpy(saved.in_low, s.balance_in_low, sizeof saved.in_low);
    std::memcpy(saved.out_low, s.balance_out_low, sizeof saved.out_low);
}

void restore_values() {
    AdjustmentSettings& s = adjustments;
    std::memcpy(s.balance_cyan_red, saved.cyan_red, sizeof saved.cyan_red);
    std::memcpy(s.balance_magenta_green, saved.magenta_green, sizeof saved.magenta_green);
    std::memcpy(s.balance_yellow_blue, saved.yellow_blue, sizeof saved.yellow_blue);
    s.balance_range = saved.range;
    std::memcpy(s.balance_in_high, saved.in_high, sizeof saved.in_high);
    std::memcpy(s.balance_out_high, saved.out_high, sizeof saved.out_high);
    std::memcpy(s.balance_gamma, saved.gamma, sizeof saved.gamma);
    std::memcpy(s.balance_in_low, saved.in_low, sizeof saved.in_low);
    std::memcpy(s.balance_out_low, saved.out_low, sizeof saved.out_low);
}

void clamp_field(HWND dialog, int channel) {
    limit_field(fields[channel]);
    show_field(dialog, fields[channel]);
}
void clamp_cyan_red(HWND dialog) { clamp_field(dialog, 0); }
void clamp_magenta_green(HWND dialog) { clamp_field(dialog, 1); }
void clamp_yellow_blue(HWND dialog) { clamp_field(dialog, 2); }

// The three values of the current range written into their edits, whose change
// notifications move the scroll bars.
void show_values(HWND dialog) {
    for (const ValueField& field : fields) field.clamp(dialog);
}

void check_range_button(HWND dialog) {
    CheckRadioButton(dialog, BALANCE_SHADOWS, BALANCE_HIGHLIGHTS, BALANCE_SHADOWS + adjustments.balance_range);
}

void open(HWND dialog) {
    // The range comes back from the settings file; one outside the three would index past
    // the sliders.
    if (adjustments.balance_range < 0 || adjustments.balance_range >= tone_ranges) adjustments.balance_range = 0;
    frame_open(dialog, exclude_colour_balance);
    frame_adjust_before();  // the tables as they are hold the balance in force at opening
    frame_settle();
    rebuild_tone_tables();
    check_range_button(dialog);
    show_values(dialog);
    frame_start_timer(dialog);
    save_values();
}

void choose_range(HWND dialog, int button) {
    const int32_t range = button - BALANCE_SHADOWS;
    if (range == adjustments.balance_range) return;
    adjustments.balance_range = range;
    check_range_button(dialog);
    show_values(dialog);
    for (const ValueField& field : fields) {
        HWND bar = GetDlgItem(dialog, field.scroll_bar);
        SetScrollRange(bar, SB_CTL, field.low, field.high, FALSE);
        SetScrollPos(bar, SB_CTL, *field.value(), TRUE);
    }
    adjust_frame.dirty = 1;
}

void edit_changed(HWND dialog, int channel) {
    if (frame_edit_changed(dialog, fields[channel])) update_balance_range(sliders_of(channel), channel);
}

void ok(HWND dialog) {
    if (!frame_check_fields(dialog, fields, field_count)) return;
    rebuild_tone_tables();
    // Table 3 goes along with blue.
    ToneTableSet* tables = current_tone_tables();
    std::memcpy(tables->table[3], tables->table[2], sizeof tables->table[3]);
    frame_close(dialog);
    EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
    frame_close(dialog);
    restore_values();
    rebuild_tone_tables();
    EndDialog(dialog, IDCANCEL);
}

void use_defaults(HWND dialog) {
    AdjustmentSettings& s = adjustments;
    for (int32_t range = 0; range < tone_ranges; ++range)
        s.balance_cyan_red[range] = s.balance_magenta_green[range] = s.balance_yellow_blue[range] = 0;
    for (int32_t channel = 0; channel < 3; ++channel) {
        s.balance_in_low[channel] = 0;
        s.balance_in_high[channel] = 255;
        s.balance_out_low[channel] = 0;
        s.balance_out_high[channel] = 255;
        s.balance_gamma[channel] = 1.0f;
    }
    s.balance_range = 0;
    check_range_button(dialog);
    show_values(dialog);
    adjust_frame.dirty = 1;
}

}  // namespace

extern "C" INT_PTR WINAPI Balance(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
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
        if (HIWORD(wparam) == EN_CHANGE) {
            for (int channel = 0; channel < field_count; ++channel)
                if (fields[channel].edit == control) edit_changed(dialog, channel);
            return TRUE;
        }
        switch (control) {
        case BALANCE_SHADOWS:
        case BALANCE_MIDTONES:
        case BALANCE_HIGHLIGHTS:
            if (HIWORD(wparam) == BN_CLICKED) choose_range(dialog, control);
            return TRUE;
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
