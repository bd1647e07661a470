// The scan area in the preview window: the selection in client pixels of the preview, the
// mouse that draws, moves and resizes it, and its conversion into the scan area of the
// scan settings (hundredths of an inch). The box shows the whole bed, scaled separately
// across and down.
#pragma once

#include <windows.h>

#include <cstdint>

// Client pixels of the preview window, taken once when it is created.
struct PreviewGeometry {
    RECT frame{};  // control 701: rulers and image
    RECT box{};    // control 702: the image box
    int width() const { return box.right - box.left; }
    int height() const { return box.bottom - box.top; }
};
extern PreviewGeometry preview_geometry;

enum AreaCursorState {
    cursor_inside = 0,       // in the selection: it can be moved
    cursor_left_right = 1,   // on a left or right edge
    cursor_top_bottom = 2,   // on a top or bottom edge
    cursor_nwse = 3,         // top-left or bottom-right corner
    cursor_nesw = 4,         // top-right or bottom-left corner
    cursor_in_box = 5,       // elsewhere in the image box: a new area is drawn
    cursor_outside = 6,
};

enum AreaOperation { operation_none = 0, operation_move = 1, operation_resize = 2 };

struct ScanArea {
    // Edges may cross while the user drags; normalised at the button's release.
    RECT selection{};
    RECT handles{};  // the selection grown by handle_margin
    int cursor_state = cursor_outside;
    bool grab_right = false;   // the pointer was right of the selection's middle
    bool grab_bottom = false;  // ... below it
    int operation = operation_none;
    bool dragging = false;
    int move_width = 0, move_height = 0;  // of the selection at the press of a move
    int offset_x = 0, offset_y = 0;       // the pointer from its left and top edge
    POINT last{};
};
extern ScanArea scan_area;

constexpr int handle_margin = 6;

// Width and length in hundredths of an inch of the Original Size positions 0..7.
struct PaperSize {
    int32_t width;
    int32_t length;
};
extern const PaperSize standard_paper_sizes[8];
constexpr int32_t custom_paper_index = 8;

// Takes the frame and box rectangles of the preview window and places the selection from
// the stored scan area.
void take_preview_geometry(HWND preview);
void place_selection_from_area();

// The mouse on the preview window, at client point (x, y). The hover sets the cursor for
// what a press there would do; the others are the press, drag and release of the left
// button and its double click. Each does nothing unless the Original Size is Custom and
// a scanner is present.
void area_hover(HWND preview, int x, int y);
void area_press(HWND preview, int x, int y);
void area_drag(HWND preview, int x, int y);
void area_release(HWND preview, int x, int y);
void area_double_click(HWND preview, int x, int y);

// The outline of the current selection with the static patterns (drawing and erasing).
void draw_area_outline(HWND preview);
