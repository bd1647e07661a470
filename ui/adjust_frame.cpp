// The shared frame of the adjustment dialogs.
#include "ui/adjust_frame.h"

#include <cstdio>

#include "config/number_text.h"
#include "imaging/tone_tables.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "ui/number_fields.h"
#include "ui/placement.h"
#include "ui/thumbnails.h"

// Keeps the state of the open adjustment dialog and turns value changes into thumbnail redraws. A
// scroll move changes the setting and calls the field's clamp routine, which normally rewrites the
// edit; the edit's change notification then stores the number, moves the bar and sets the dirty
// flag. The timer later takes up that flag, rebuilds the tone tables and redraws the after
// picture. Opening must come first, since it resets this state and makes the pictures, and closing
// frees them.
AdjustFrame adjust_frame;

namespace {

// The characters of an edit that its change notification reads.
constexpr int edit_chars = 4;

bool scanner_present() { return scan_settings.optical_resolution != 0; }

// The after picture refreshed from the unadjusted copy, adjusted with the current tables
// and drawn into 841.
void redraw_after(HWND dialog, void (*rebuild)()) {
    // The adjustment works in place, so each redraw starts from the untouched copy; otherwise
    // successive redraws would pile up. The rebuild has to precede the adjustment that reads the
    // tables.
    copy_picture(thumbnail_pictures.pristine, thumbnail_pictures.after);
    if (rebuild) rebuild();
    adjust_thumbnail(thumbnail_pictures.after, current_tone_tables());
    draw_thumbnail(dialog, ADJUST_AFTER, thumbnail_pictures.after, adjust_frame.size);
}

}  // namespace

ToneTableSet* current_tone_tables() { return &adjustments.tone_tables[scan_family(scan_settings.scan_mode)]; }

void rebuild_tone_tables() {
    build_tone_tables(&tone_scratch, current_tone_tables(), scan_family(scan_settings.scan_mode));
}

void frame_open(HWND dialog, int32_t excluded) {
    // The reset drops any dirty flag or timer state left by the previous dialog.
    adjust_frame = AdjustFrame{};
    adjustments.excluded_adjustment = excluded;
    place_window(dialog, place_left_edge);
    GetClientRect(GetDlgItem(dialog, ADJUST_BEFORE), &adjust_frame.before_box);
    GetClientRect(GetDlgItem(dialog, ADJUST_AFTER), &adjust_frame.after_box);
    adjust_frame.rendered = load_thumbnail(adjust_frame.before_box, &adjust_frame.size, 1);
}

void frame_adjust_before() {
    if (adjust_frame.rendered) adjust_thumbnail(thumbnail_pictures.before, current_tone_tables());
}

void frame_settle() {
    // From here on, rebuilt tables include the dialog's own adjustment again.
    adjustments.excluded_adjustment = exclude_none;
    adjust_frame.dirty = 0;
}

void frame_start_timer(HWND dialog) {
    // If no id can be had, timer_running stays 0 and frame_timer never redraws.
    for (UINT_PTR id = 0; id < frame_timer_ids; ++id) {
        if (SetTimer(dialog, id, frame_timer_period, nullptr)) {
            adjust_frame.timer_id = id;
            adjust_frame.timer_running = 1;
            return;
        }
    }
}

void frame_draw_thumbnails(HWND dialog) {
    if (!adjust_frame.rendered) return;
    draw_thumbnail(dialog, ADJUST_BEFORE, thumbnail_pictures.before, adjust_frame.size);
    // No rebuild on a repaint: a value changed since the last timer tick shows only after the next
    // one.
    redraw_after(dialog, nullptr);
}

void frame_paint(HWND dialog) {
    // The dialog's background is erased before the pictures go over it.
    PAINTSTRUCT paint;
    // This also validates the update region, without which WM_PAINT would keep coming, so it runs
    // even when there are no pictures.
    BeginPaint(dialog, &paint);
    frame_draw_thumbnails(dialog);
    EndPaint(dialog, &paint);
}

int frame_timer(HWND dialog, WPARAM id, void (*rebuild)()) {
    // A refused tick leaves the dirty flag set, so a change made while another window is active is
    // drawn on a later tick. Several changes between two ticks cost one rebuild.
    if (!adjust_frame.rendered || !adjust_frame.dirty || !scanner_present() || !adjust_frame.timer_running ||
        id != adjust_frame.timer_id || GetActiveWindow() != dialog)
        return 0;
    adjust_frame.dirty = 0;
    redraw_after(dialog, rebuild);
    return 1;
}

void frame_close(HWND dialog) {
    free_thumbnails();
    // Keeps a late paint or timer message from using the freed pictures.
    adjust_frame.rendered = 0;
    if (adjust_frame.timer_running) KillTimer(dialog, adjust_frame.timer_id);
    adjust_frame.timer_running = 0;
}

void limit_field(const ValueField& field) {
    int32_t& value = *field.value();
    if (value < field.low) value = field.low;
    if (value > field.high) value = field.high;
}

void show_field(HWND dialog, const ValueField& field) {
    // Room for the longest 32-bit value, -2147483648: 11 characters and the terminator.
    char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(*field.value()));
    SetDlgItemTextA(dialog, field.edit, text);
}

const ValueField* field_of_control(const ValueField* fields, int count, int control) {
    for (int k = 0; k < count; ++k)
        if (fields[k].scroll_bar == control || fields[k].edit == control) return &fields[k];
    return nullptr;
}

int frame_scroll(HWND dialog, WPARAM wparam, LPARAM lparam, const ValueField* fields, int count) {
    HWND bar = reinterpret_cast<HWND>(lparam);
    if (!bar) return 0;
    const ValueField* field = field_of_control(fields, count, GetDlgCtrlID(bar));
    // The lookup also matches edit ids, hence the second comparison.
    if (!field || field->scroll_bar != GetDlgCtrlID(bar)) return 0;
    const int code = LOWORD(wparam);
    // SB_ENDSCROLL, sent when the user lets go, stops here and does not rewrite the edit.
    if (code > SB_RIGHT) return 1;
    int32_t& value = *field->value();
    switch (code) {
    case SB_LINELEFT: value -= field->line_step; break;
    case SB_LINERIGHT: value += field->line_step; break;
    case SB_PAGELEFT: value -= field->page_step; break;
    case SB_PAGERIGHT: value += field->page_step; break;
    case SB_THUMBPOSITION:
    // The position arrives as an unsigned word: -30 comes as 65506 and the cast makes it -30
    // again.
    case SB_THUMBTRACK: value = static_cast<int16_t>(HIWORD(wparam)); break;
    case SB_LEFT: value = field->low; break;
    case SB_RIGHT: value = field->high; break;
    default: break;
    }
    // Catches steps past the end: 95 plus a page of 10 gives 105, limited to 100.
    field->clamp(dialog);
    return 1;
}

int frame_edit_changed(HWND dialog, const ValueField& field) {
    char text[edit_chars + 1] = {};
    GetDlgItemTextA(dialog, field.edit, text, sizeof text);
    // The old value stands while the user clears the edit to type a new one.
    if (text[0] == '\0') return 0;
    // A lone sign reads as 0; a wrong character ends the number and the check cuts it off.
    int32_t typed = 0;
    read_whole_number(text, &typed);
    *field.value() = typed;
    // The typed number is already stored, so the clamp routine, if called, limits that number and
    // not the previous one.
    if (!check_integer_field(dialog, field.edit, field.low, field.high, field.clamp)) return 0;
    HWND bar = GetDlgItem(dialog, field.scroll_bar);
    // The range goes first because SetScrollPos confines the position to the range in force; only
    // the second call redraws the bar.
    SetScrollRange(bar, SB_CTL, field.low, field.high, FALSE);
    SetScrollPos(bar, SB_CTL, *field.value(), TRUE);
    adjust_frame.dirty = 1;
    return 1;
}

int frame_check_fields(HWND dialog, const ValueField* fields, int count) {
    for (int k = 0; k < count; ++k)
        if (!check_integer_field(dialog, fields[k].edit, fields[k].low, fields[k].high, fields[k].clamp)) return 0;
    return 1;
}
