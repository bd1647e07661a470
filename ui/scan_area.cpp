// The scan area drawn in the preview: the selection in client pixels, the hit test that
// picks the cursor, the press, drag and release that draw, move and resize it, and the
// conversion of the selection into the scan area in hundredths of an inch.
#include "ui/scan_area.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "acquire/scan_job.h"
#include "config/number_text.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/main_form.h"
#include "ui/number_fields.h"
#include "ui/outline.h"
#include "ui/preview.h"

PreviewGeometry preview_geometry;
// The selection is shared by the mouse handlers, the timer's outline steps and the conversion into
// the area. During a resize its left may pass its right and its top its bottom; area_release puts
// them in order.
ScanArea scan_area;

// Width and length in hundredths of an inch: A4's 827 is 8.27 inches. The position in the table is
// the index select_paper_size takes.
const PaperSize standard_paper_sizes[8] = {
    {827, 1170},  // A4
    {717, 1012},  // B5
    {583, 827},   // A5
    {827, 1300},  // FLS
    {850, 1400},  // Legal
    {850, 1100},  // Letter
    {550, 850},   // Half Letter
    {776, 1075},  // 16K
};

namespace {

constexpr int width_field = 704, height_field = 705;
constexpr int frame_control = 701, box_control = 702;

bool scanner_present() { return scan_settings.optical_resolution != 0; }

bool mouse_enabled() { return scan_settings.paper_index == custom_paper_index && scanner_present(); }

RECT grown(const RECT& r, int by) { return RECT{r.left - by, r.top - by, r.right + by, r.bottom + by}; }

// PtInRect leaves the right and bottom edges out and needs ordered edges, so this is for
// normalised rectangles only.
bool inside(const RECT& r, int x, int y) { return PtInRect(&r, POINT{x, y}) != FALSE; }

HCURSOR system_cursor(LPCSTR id) { return LoadCursorA(nullptr, id); }

HCURSOR arrow() { return module_values.arrow_cursor ? module_values.arrow_cursor : system_cursor(IDC_ARROW); }

HCURSOR area_cursor(int index) {
    HCURSOR cursor = module_values.area_cursors[index];
    return cursor ? cursor : system_cursor(IDC_CROSS);
}

HCURSOR cursor_for(int state) {
    switch (state) {
    case cursor_inside: return area_cursor(1);
    case cursor_left_right: return system_cursor(IDC_SIZEWE);
    case cursor_top_bottom: return system_cursor(IDC_SIZENS);
    case cursor_nwse: return system_cursor(IDC_SIZENWSE);
    case cursor_nesw: return system_cursor(IDC_SIZENESW);
    case cursor_in_box: return area_cursor(0);
    default: return arrow();
    }
}

// A client rectangle of a control of the preview window.
RECT control_rect(HWND preview, int id) {
    RECT r{};
    HWND item = GetDlgItem(preview, id);
    if (!item) return r;
    GetWindowRect(item, &r);
    MapWindowPoints(nullptr, preview, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void normalise(RECT& r) {
    if (r.left > r.right) std::swap(r.left, r.right);
    if (r.top > r.bottom) std::swap(r.top, r.bottom);
}

// Floating point, truncated toward zero after adding 0.5.
int32_t rounded(double value) { return static_cast<int32_t>(value + 0.5); }

void set_text(HWND window, int id, const char* text) {
    if (window) SetDlgItemTextA(window, id, text);
}

// One dimension of the area in the chosen unit.
void show_dimension(int id, int32_t hundredths) {
    char text[32];
    static_assert(sizeof text >= hundredths_text_size, "room for the formatter");
    switch (scan_settings.unit) {
    case 0: format_hundredths(text, hundredths); break;
    // Hundredths of an inch become hundredths of a centimetre: 827 * 254 / 100 gives 2100, that is
    // 21.00.
    case 1: format_hundredths(text, hundredths * 254 / 100); break;
    default:
        // Part pixels round up: 827 hundredths at 75 per inch are 620.25 pixels, and (62025 + 99)
        // / 100 gives 621. The product is taken in 64 bits so that it cannot overflow.
        std::snprintf(text, sizeof text, "%ld",
                      static_cast<long>((int64_t{scan_settings.resolution} * hundredths + 99) / 100));
        break;
    }
    set_text(source.preview_window, id, text);
}

void confine_pointer(HWND preview) {
    // ClipCursor wants screen coordinates. The confinement outlasts this call and holds until
    // area_release lifts it.
    RECT screen = preview_geometry.box;
    MapWindowPoints(preview, nullptr, reinterpret_cast<POINT*>(&screen), 2);
    ClipCursor(&screen);
}

}  // namespace

// The mouse handlers call this in pairs around a change of the selection: the first call takes the
// old outline off, the second puts the new one on. The phase must then still match the outline on
// the screen.
void draw_area_outline(HWND preview) { draw_outline(preview, scan_area.selection, LineProc); }

void take_preview_geometry(HWND preview) {
    preview_geometry.frame = control_rect(preview, frame_control);
    preview_geometry.box = control_rect(preview, box_control);
    place_selection_from_area();
}

void place_selection_from_area() {
    const ScanSettings& s = scan_settings;
    const RECT& box = preview_geometry.box;
    const double w = preview_geometry.width(), h = preview_geometry.height();
    const double bed_w = s.bed_width, bed_l = s.bed_length;
    const double l = s.area_left, t = s.area_top, r = s.area_right, b = s.area_bottom;
    RECT& sel = scan_area.selection;
    // The 1 keeps the selection a pixel inside the box's edge and the 0.5 rounds; recompute_area
    // takes the 1 off again. The bed's sizes divide here and must not be zero.
    sel.top = static_cast<LONG>(t * h / bed_l + box.top + 1.5);
    sel.left = static_cast<LONG>(l * w / bed_w + box.left + 1.5);
    sel.right = sel.left + static_cast<LONG>((r - l) / bed_w * w - 2 + 0.5);
    sel.bottom = sel.top + static_cast<LONG>((b - t) / bed_l * h - 2 + 0.5);
    scan_area.handles = grown(sel, handle_margin);
}

void recompute_area() {
    if (scan_job.acquisition_busy) return;
    ScanSettings& s = scan_settings;
    const RECT& box = preview_geometry.box;
    const RECT& sel = scan_area.selection;
    const double w = preview_geometry.width(), h = preview_geometry.height();
    if (w > 0 && h > 0) {
        const double bed_w = s.bed_width, bed_l = s.bed_length;
        s.area_top = rounded(bed_l * (std::min(sel.top, sel.bottom) - box.top - 1) / h);
        s.area_bottom = rounded(bed_l * (std::max(sel.top, sel.bottom) - box.top + 1) / h);
        s.area_left = rounded(bed_w * (std::min(sel.left, sel.right) - box.left - 1) / w);
        s.area_right = rounded(bed_w * (std::max(sel.left, sel.right) - box.left + 1) / w);
        s.area_width = rounded(bed_w * (std::abs(sel.right - sel.left) + 2) / w);
        // Left and width are rounded separately and can together pass the bed by one. With bed 850
        // and w 400, a selection from 101 to 399 pixels right of box.left gives left 213 and width
        // 638, sum 851, so the width becomes 637.
        if (s.area_width + s.area_left > s.bed_width) s.area_width = s.bed_width - s.area_left;
        s.area_length = rounded(bed_l * (std::abs(sel.bottom - sel.top) + 2) / h);
        if (s.area_length + s.area_top > s.bed_length) s.area_length = s.bed_length - s.area_top;
    }
    s.x_resolution = s.y_resolution = s.resolution;
    show_dimension(width_field, s.area_width);
    show_dimension(height_field, s.area_length);
    update_image_size();
}

void select_paper_size(int paper_index) {
    if (paper_index < 0 || paper_index >= custom_paper_index) return;
    stop_preview_timer();
    const PaperSize& paper = standard_paper_sizes[paper_index];
    const RECT& box = preview_geometry.box;
    const int32_t w = preview_geometry.width(), h = preview_geometry.height();
    const int32_t bed_w = scan_settings.bed_width, bed_l = scan_settings.bed_length;
    RECT& sel = scan_area.selection;
    sel.left = box.left + 1;
    sel.top = box.top + 1;
    sel.right = (w - 2) * paper.width / bed_w + box.left + 1;
    // A paper longer than the bed is cut off a pixel above the box's lower edge; the area then
    // follows from this cut selection, not from the paper's table size.
    sel.bottom = std::min<LONG>((h - 2) * paper.length / bed_l + box.top + 1, box.bottom - 1);
    scan_area.handles = grown(sel, handle_margin);
    recompute_area();
    start_preview_timer();
    // The paint clears the old outline with everything else.
    if (source.preview_window) InvalidateRect(source.preview_window, &box, FALSE);
}

void area_hover(HWND, int x, int y) {
    // A drag keeps the cursor state and the grabbed sides found at its press, because area_drag
    // picks the edges to move by them.
    if (!mouse_enabled() || scan_area.dragging) return;
    scan_area.last = POINT{x, y};
    const RECT& sel = scan_area.selection;
    const int mid_x = (sel.left + sel.right) / 2, mid_y = (sel.top + sel.bottom) / 2;
    const int m = handle_margin;
    int state = scan_area.cursor_state;
    // Tested before the handles, which cover the selection as well: only the band around the
    // selection is left for resizing.
    if (inside(sel, x, y)) {
        state = cursor_inside;
    } else if (inside(scan_area.handles, x, y)) {
        // A side's middle stretch, more than the margin away from both corners, resizes one
        // dimension; the ends of the band count as corners, which resize two.
        if (sel.top + m < y && y < sel.bottom - m)
            state = cursor_left_right;
        else if (sel.left + m < x && x < sel.right - m)
            state = cursor_top_bottom;
        else if ((y <= sel.top + m && x <= sel.left + m && y <= mid_y && x <= mid_x) ||
                 (y >= sel.bottom - m && x >= sel.right - m && y > mid_y && x > mid_x))
            state = cursor_nwse;
        else if ((y <= sel.top + m && x >= sel.right - m && y <= mid_y && x > mid_x) ||
                 (y >= sel.bottom - m && x <= sel.left + m && y > mid_y && x <= mid_x))
            state = cursor_nesw;
        // The half of the selection the pointer is in decides which edges area_drag will move; a
        // point exactly in the middle goes to the left and top.
        scan_area.grab_right = x > mid_x;
        scan_area.grab_bottom = y > mid_y;
    } else if (inside(preview_geometry.box, x, y)) {
        state = cursor_in_box;
    } else {
        state = cursor_outside;
    }
    if (state != scan_area.cursor_state) {
        scan_area.cursor_state = state;
        SetCursor(cursor_for(state));
    }
}

void area_press(HWND preview, int x, int y) {
    if (!mouse_enabled()) return;
    // A press acts on what the pointer is over, as the hover found it.
    area_hover(preview, x, y);
    RECT& sel = scan_area.selection;
    const RECT& box = preview_geometry.box;
    if (inside(sel, x, y)) {
        // The size at the press is kept so that a selection squeezed against the box's edge
        // regains it when dragged back.
        scan_area.move_width = std::abs(sel.right - sel.left);
        scan_area.move_height = std::abs(sel.bottom - sel.top);
        scan_area.offset_x = std::abs(sel.left - x);
        scan_area.offset_y = std::abs(sel.top - y);
        SetCursor(area_cursor(2));
        scan_area.operation = operation_move;
    } else if (inside(scan_area.handles, x, y)) {
        scan_area.operation = operation_resize;
    } else if (inside(box, x, y)) {
        if (y == box.top) ++y;
        if (x == box.left) ++x;
        draw_area_outline(preview);
        sel = RECT{x, y, x, y};
        draw_area_outline(preview);
        SetCursor(area_cursor(0));
        // A new area is drawn as a resize from an empty rectangle. The state is cursor_in_box
        // here, so area_drag moves both an x and a y edge; which of each pair does not matter, as
        // they may cross.
        scan_area.operation = operation_resize;
    } else {
        return;
    }
    stop_preview_timer();
    scan_area.dragging = true;
    confine_pointer(preview);
    recompute_area();
}

void area_drag(HWND preview, int x, int y) {
    if (!scan_area.dragging) return;
    scan_area.last = POINT{x, y};
    RECT& sel = scan_area.selection;
    const RECT& box = preview_geometry.box;
    if (scan_area.operation == operation_move) {
        draw_area_outline(preview);
        sel.left = x - scan_area.offset_x;
        sel.top = y - scan_area.offset_y;
        sel.right = sel.left + scan_area.move_width;
        sel.bottom = sel.top + scan_area.move_height;
        // Each edge on its own: at the box's edges the selection is squeezed, not stopped.
        if (sel.top <= box.top) sel.top = box.top + 1;
        if (sel.left <= box.left) sel.left = box.left + 1;
        if (sel.right >= box.right) sel.right = box.right - 1;
        if (sel.bottom >= box.bottom) sel.bottom = box.bottom - 1;
        draw_area_outline(preview);
        // No recomputing during a move; the area and the size texts are brought up to date by
        // area_release.
        return;
    }
    if (y <= box.top) y = box.top + 1;
    if (x <= box.left) x = box.left + 1;
    if (y >= box.bottom - 1) y = box.bottom - 1;
    if (x >= box.right - 1) x = box.right - 1;
    draw_area_outline(preview);
    const int state = scan_area.cursor_state;
    // Each test shuts out the state that moves the other dimension alone, so the corners and a
    // newly drawn area move in both.
    if (state != cursor_top_bottom) (scan_area.grab_right ? sel.right : sel.left) = x;
    if (state != cursor_left_right) (scan_area.grab_bottom ? sel.bottom : sel.top) = y;
    if (state == cursor_nwse || state == cursor_nesw) {
        // Crossing in one dimension puts the dragged corner on the other diagonal, so the cursor
        // flips; crossing in both brings it back to the first. For cursor_nwse crossed once, nesw
        // is true.
        const bool inverted = (sel.top < sel.bottom && sel.left > sel.right) || (sel.top > sel.bottom && sel.left < sel.right);
        const bool nesw = (state == cursor_nwse) == inverted;
        SetCursor(system_cursor(nesw ? IDC_SIZENESW : IDC_SIZENWSE));
    }
    draw_area_outline(preview);
    recompute_area();
}

void area_release(HWND preview, int x, int y) {
    if (!mouse_enabled()) return;
    RECT& sel = scan_area.selection;
    const RECT& box = preview_geometry.box;
    if (scan_area.operation != operation_none) {
        // Erased before normalise and the corrections alter the selection; draw_outline orders
        // crossed edges itself, so the same pixels are hit.
        draw_area_outline(preview);
        normalise(sel);
        const bool flat = sel.bottom - sel.top < 2, narrow = sel.right - sel.left < 2;
        if (flat || narrow) {
            if (flat) {
                // A collapsed dimension becomes one pixel at its middle: top and bottom both 50
                // give 49 and 50. The tests below push the result back inside the box.
                sel.top = (sel.top + sel.bottom) / 2 - 1;
                sel.bottom = sel.top + 1;
            }
            if (narrow) {
                sel.left = (sel.left + sel.right) / 2 - 1;
                sel.right = sel.left + 1;
            }
            if (sel.top <= box.top) {
                sel.top = box.top + 1;
                sel.bottom = sel.top + 1;
            }
            if (sel.left <= box.left) {
                sel.left = box.left + 1;
                sel.right = sel.left + 1;
            }
            if (sel.right >= box.right - 1) {
                sel.right = box.right - 1;
                sel.left = sel.right - 1;
            }
            if (sel.bottom >= box.bottom - 1) {
                sel.bottom = box.bottom - 1;
                sel.top = sel.bottom - 1;
            }
        }
        // The smallest area: bed / box pixels across and down, about six with the usual box.
        const int32_t w = preview_geometry.width(), h = preview_geometry.height();
        const int32_t bed_w = scan_settings.bed_width, bed_l = scan_settings.bed_length;
        // An integer test for fewer pixels than bed / box, which are then raised to that number.
        // Across, with bed 850 and w 140, 5 pixels give 82, below 100, and become 85000 / 14000 =
        // 6; 7 pixels give 115 and stay.
        if ((sel.bottom - sel.top) * h * 100 / bed_l < 100) sel.bottom = sel.top + (bed_l * 100) / (h * 100);
        if ((sel.right - sel.left) * w * 100 / bed_w < 100) sel.right = sel.left + (bed_w * 100) / (w * 100);
        draw_area_outline(preview);
        recompute_area();
        start_preview_timer();
    }
    ClipCursor(nullptr);
    // Refreshed before area_hover, which tests the pointer against the handles and would return at
    // once if dragging were still set.
    scan_area.handles = grown(sel, handle_margin);
    scan_area.operation = operation_none;
    scan_area.dragging = false;
    area_hover(preview, x, y);
}

void area_double_click(HWND preview, int x, int y) {
    if (!mouse_enabled() || !inside(preview_geometry.box, x, y)) return;
    draw_area_outline(preview);
    scan_area.selection = grown(preview_geometry.box, -1);
    // Holds until the button's second release: area_release sets the handles from the selection
    // again, whether or not an operation was running.
    scan_area.handles = grown(preview_geometry.box, 5);
    draw_area_outline(preview);
    recompute_area();
}
