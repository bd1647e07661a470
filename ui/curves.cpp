// The Curves dialog: five control points of the current working curve dragged on a graph, in
// a smooth, straight or percentage shape, shown live in the after thumbnail. OK commits the
// working curves to the current family's committed curves; Cancel puts back what the dialog
// started with. The graph's arithmetic is imaging/curve_dialog; this file draws it and
// turns the mouse and the buttons into its calls.
#include "ui/curves.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "imaging/adjustments.h"
#include "imaging/curve_dialog.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_frame.h"
#include "ui/number_fields.h"
#include "ui/thumbnails.h"

namespace {

// One pair of limits serves the percentage field's own clamping and the check made on OK, so both
// accept the same range.
constexpr int32_t percent_low = -100, percent_high = 100;

struct CurvesDialog {
    RECT shapes_box{};  // client rectangles of 880, 871, 874 and 873
    RECT area_box{};
    RECT bar_box{};
    RECT graph_box{};
    CurvePolyline drawn;  // the polyline last drawn, erased by drawing it again in white
    int32_t drag_point = 0;  // 2..6 while a point is dragged
    // Client coordinates of the last press or move, from which the next move's distance is
    // measured.
    POINT last_mouse{};
};
// This object outlives each run of the dialog, so open() resets it before anything else uses it.
CurvesDialog curves_dialog;

// What Cancel puts back. In the gray families row 0 and percentage 0 are the gray curve's.
struct SavedCurves {
    int32_t x[4][curve_slots], y[4][curve_slots];
    int32_t percent[4];
    int32_t mode;
    // The index as it was before open() may force it to 0, so that both ways out can put back the
    // real one.
    uint16_t index;
    CurveRect graph, points;
};
SavedCurves saved;

int32_t family() { return scan_family(scan_settings.scan_mode); }
// Every family except colour edits a single curve, so tests throughout the dialog turn on this
// one.
bool gray_families() { return family() != family_colour; }
int32_t current_curve() { return adjustments.curve_index; }

// Declared ahead because percent_field holds a pointer to this function while the function itself
// reads percent_field.
void clamp_percent(HWND dialog);
// The field holds this function and not an address, so the number it edits is looked up at each
// use and belongs to whichever curve is current then.
int32_t* current_percent() { return &adjustments.curve_percent[current_curve()]; }
const ValueField percent_field = {CURVES_PERCENT_SCROLL, CURVES_PERCENT_EDIT, current_percent, percent_low,
                                  percent_high, 1, 10, clamp_percent};

void clamp_percent(HWND dialog) {
    limit_field(percent_field);
    show_field(dialog, percent_field);
}

// GetWindowRect answers in screen coordinates. Mapping from a null window means from the screen,
// and the count of 2 treats the rectangle as its two corner points, so both corners are converted
// in one call.
RECT client_box(HWND dialog, int control) {
    RECT box{};
    GetWindowRect(GetDlgItem(dialog, control), &box);
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&box), 2);
    return box;
}

// One pixel inside the graph control's frame.
CurveRect graph_inside(const RECT& box) { return {box.left + 1, box.top + 1, box.right - 1, box.bottom - 1}; }

// Index 0 is black for the master or gray curve, then red, green and blue. The mask keeps the
// lookup inside the table whatever index comes in: 5 & 3 gives 1, red.
COLORREF curve_colour(int32_t index) {
    static const COLORREF colours[4] = {RGB(0, 0, 0), RGB(255, 0, 0), RGB(0, 255, 0), RGB(0, 0, 255)};
    return colours[index & 3];
}

// The tables, with the gray families' single curve kept in all four working curves: the
// dialog edits curve 0 only, and the builder composes curve 1 after it, so that the curve
// acts twice in table 0 now as it will once the committed curve is fitted again.
void rebuild_curve_tables() {
    AdjustmentSettings& a = adjustments;
    // Edits reach row 0 only, so the copies are refreshed before every build. The loop starts at 1
    // because row 0 is the source.
    if (gray_families())
        for (int32_t k = 1; k < 4; ++k) {
            std::memcpy(a.work_curve_x[k], a.work_curve_x[0], sizeof a.work_curve_x[k]);
            std::memcpy(a.work_curve_y[k], a.work_curve_y[0], sizeof a.work_curve_y[k]);
            a.curve_percent[k] = a.curve_percent[0];
        }
    rebuild_tone_tables();
}

void show_percent_fields(HWND dialog, bool shown) {
    for (int control : {CURVES_PERCENT_SCROLL, CURVES_PERCENT_EDIT, CURVES_PERCENT_SIGN})
        ShowWindow(GetDlgItem(dialog, control), shown ? SW_SHOW : SW_HIDE);
}

// ---------------------------------------------------------------------------------------
// The graph.

// Drawing stays inside the graph, its bottom edge's row included.
int clip_to_graph(HDC dc) {
    // Returns the SaveDC state, which the caller must hand to RestoreDC. GDI leaves the right and
    // bottom edges out of a clip rectangle, so bottom + 1 is what lets the line along g.bottom
    // show.
    const CurveRect& g = adjustments.curve_graph_rect;
    const int state = SaveDC(dc);
    IntersectClipRect(dc, g.left, g.top, g.right, g.bottom + 1);
    return state;
}

// Draws or erases the handles, depending on the colour passed. The loop covers only the slots of
// the draggable points; the other slots of a curve have no handle here.
void fill_squares(HDC dc, COLORREF colour) {
    HBRUSH brush = CreateSolidBrush(colour);
    for (int32_t point = first_curve_slot; point < first_curve_slot + curve_points; ++point) {
        const CurveRect& s = curve_handle_squares[current_curve()][point];
        const RECT square = {s.left, s.top, s.right, s.bottom};
        FillRect(dc, &square, brush);
    }
    DeleteObject(brush);
}

void draw_polyline(HDC dc, const CurvePolyline& line) {
    // An empty polyline has no first point to move to. It is empty before the first drawing and
    // again after each erase, so erasing twice in a row does no harm.
    if (line.count == 0) return;
    MoveToEx(dc, line.x[0], line.y[0], nullptr);
    for (int32_t k = 1; k < line.count; ++k) LineTo(dc, line.x[k], line.y[k]);
}

void draw_grid(HDC dc) {
    const CurveRect& g = adjustments.curve_graph_rect;
    const int width = g.right - g.left, height = g.bottom - g.top;
    HPEN dotted = CreatePen(PS_DOT, 1, RGB(0, 0, 0));
    HGDIOBJ old = SelectObject(dc, dotted);
    for (int k = 1; k <= 3; ++k) {
        // Multiplying before dividing keeps the rounding error under one pixel. With a width of
        // 255 the third line falls at 765 / 4 = 191, while 3 * (255 / 4) would put it at 189.
        const int x = g.left + (k * width) / 4, y = g.top + (k * height) / 4;
        MoveToEx(dc, x, g.top, nullptr);
        LineTo(dc, x, g.bottom);
        MoveToEx(dc, g.left, y, nullptr);
        LineTo(dc, g.right, y);
    }
    SelectObject(dc, old);
    DeleteObject(dotted);
}

// Grid, bottom edge and the current curve, whose polyline is recorded for erasing.
void draw_graph(HDC dc) {
    const CurveRect& g = adjustments.curve_graph_rect;
    const int state = clip_to_graph(dc);
    SetROP2(dc, R2_COPYPEN);
    draw_grid(dc);
    HPEN pen = CreatePen(PS_SOLID, 1, curve_colour(current_curve()));
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, g.left, g.bottom, nullptr);
    LineTo(dc, g.right, g.bottom);
    // Tracing into curves_dialog.drawn before drawing keeps the record equal to what is on screen,
    // which erase_curve depends on.
    trace_curve(current_curve(), &curves_dialog.drawn);
    draw_polyline(dc, curves_dialog.drawn);
    // The old pen goes back first, because GDI does not delete a pen that is still selected into a
    // device context.
    SelectObject(dc, old);
    DeleteObject(pen);
    // The percentage shape has no handles, in line with button_down, which starts no drag in that
    // shape.
    if (adjustments.curve_mode != curve_percent_shape) fill_squares(dc, curve_colour(current_curve()));
    RestoreDC(dc, state);
}

void erase_curve(HDC dc) {
    const int state = clip_to_graph(dc);
    SetROP2(dc, R2_COPYPEN);
    // The handles are whitened whatever the shape. choose_shape has already stored the new shape
    // when it redraws, so a test of the mode here would leave the old handles standing when
    // changing to percentage.
    fill_squares(dc, RGB(255, 255, 255));
    HGDIOBJ old = SelectObject(dc, GetStockObject(WHITE_PEN));
    // The same path through the same points covers the pixels drawn before. It also wipes the grid
    // dots it crosses, so a caller has to follow with draw_graph, which restores the grid.
    draw_polyline(dc, curves_dialog.drawn);
    SelectObject(dc, old);
    curves_dialog.drawn.count = 0;
    RestoreDC(dc, state);
}

// Draws directly and not through WM_PAINT, so a drag shows at once and the white background is not
// filled again. The erase must come first, since draw_graph overwrites the recorded polyline.
void redraw_curve(HWND dialog) {
    HDC dc = GetDC(dialog);
    erase_curve(dc);
    draw_graph(dc);
    ReleaseDC(dialog, dc);
}

// The input gradient under the graph: gray for the master curve, else the curve's colour.
void draw_bar(HDC dc) {
    const RECT& bar = curves_dialog.bar_box;
    // Two pixels less than the control, one for the frame on each side. A control too narrow to
    // have an inside gets no bar.
    const int32_t pixels = bar.right - bar.left - 2;
    if (pixels <= 0) return;
    HGLOBAL bitmap = make_bar_bitmap(0, pixels);
    if (!bitmap) return;
    auto* header = static_cast<BITMAPINFO*>(GlobalLock(bitmap));
    if (header) {
        // The pixels follow the header directly, three bytes each in the order blue, green, red.
        // For curve 1 only bgr[2] takes the value, which gives a ramp of pure red; for curve 0 all
        // three are equal, which gives gray.
        uint8_t* row = reinterpret_cast<uint8_t*>(header) + header->bmiHeader.biSize;
        const int32_t curve = current_curve();
        for (int32_t i = 0; i < pixels; ++i) {
            const uint8_t value = curve_bar_value(i, pixels);
            uint8_t* bgr = row + 3 * i;
            bgr[0] = curve == 0 || curve == 3 ? value : 0;
            bgr[1] = curve == 0 || curve == 2 ? value : 0;
            bgr[2] = curve == 0 || curve == 1 ? value : 0;
        }
        for (int y = 1; y <= bar.bottom - bar.top - 2; ++y)
            SetDIBitsToDevice(dc, bar.left + 1, bar.top + y, pixels, 1, 0, 0, 0, 1, row, header, DIB_RGB_COLORS);
        GlobalUnlock(bitmap);
    }
    GlobalFree(bitmap);
}

void paint(HWND dialog) {
    PAINTSTRUCT ps;
    // BeginPaint and EndPaint run even when the graph area needs nothing, because they validate
    // the update region; without them Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(dialog, &ps);
    RECT meet;
    if (IntersectRect(&meet, &ps.rcPaint, &curves_dialog.area_box)) {
        const CurveRect& g = adjustments.curve_graph_rect;
        const RECT graph = {g.left, g.top, g.right, g.bottom};
        FillRect(dc, &graph, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        draw_graph(dc);
        draw_bar(dc);
    }
    EndPaint(dialog, &ps);
    frame_draw_thumbnails(dialog);
}

// The shape buttons are drawn again with the shape now chosen.
void redraw_shape_buttons(HWND dialog) {
    // This only invalidates. The buttons are drawn when later messages are handled, so callers may
    // call it before they change the shape and still get the new pictures. RDW_ALLCHILDREN is
    // needed because the buttons are child windows with their own update regions.
    RedrawWindow(dialog, &curves_dialog.shapes_box, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_ALLCHILDREN);
}

// ---------------------------------------------------------------------------------------
// The shape buttons.

struct ShapeButton {
    int control;
    int normal, active;  // bitmaps; active while pressed or while its shape is chosen
    int32_t shape;       // -1: the reset button, never active by shape
};
const ShapeButton shape_buttons[] = {
    {CURVES_RESET, BITMAP_CURVE_RESET, BITMAP_CURVE_RESET_ON, -1},
    {CURVES_STRAIGHT, BITMAP_CURVE_STRAIGHT, BITMAP_CURVE_STRAIGHT_ON, curve_straight},
    {CURVES_PERCENTAGE, BITMAP_CURVE_PERCENT, BITMAP_CURVE_PERCENT_ON, curve_percent_shape},
    {CURVES_SMOOTH, BITMAP_CURVE_SMOOTH, BITMAP_CURVE_SMOOTH_ON, curve_smooth},
};

void draw_shape_button(const DRAWITEMSTRUCT& item) {
    // Drawing asked for by a focus change alone is ignored, as the pictures have no focus state.
    if (item.CtlType != ODT_BUTTON || !(item.itemAction & (ODA_DRAWENTIRE | ODA_SELECT))) return;
    const ShapeButton* button = nullptr;
    for (const ShapeButton& b : shape_buttons)
        if (static_cast<int>(item.CtlID) == b.control) button = &b;
    if (!button) return;
    const bool on = (item.itemState & ODS_SELECTED) || adjustments.curve_mode == button->shape;
    RECT box = item.rcItem;
    HBITMAP bitmap = LoadBitmapA(module_values.own_module, MAKEINTRESOURCEA(on ? button->active : button->normal));
    if (bitmap) {
        HDC source = CreateCompatibleDC(item.hDC);
        HGDIOBJ old = SelectObject(source, bitmap);
        SetStretchBltMode(item.hDC, COLORONCOLOR);
        // The pictures are read as 32 by 32 pixels and stretched to the button, whose size follows
        // the dialog font. COLORONCOLOR drops surplus lines when shrinking instead of combining
        // their colours.
        StretchBlt(item.hDC, box.left, box.top, box.right - box.left, box.bottom - box.top, source, 0, 0, 32, 32,
                   SRCCOPY);
        // The bitmap has to leave the memory context before it can be deleted. It is loaded anew
        // for each drawing, so it must be freed here each time.
        SelectObject(source, old);
        DeleteDC(source);
        DeleteObject(bitmap);
        return;
    }
    // Without its picture (no resources left) the button still shows whether it is in.
    DrawFrameControl(item.hDC, &box, DFC_BUTTON, DFCS_BUTTONPUSH | (on ? DFCS_PUSHED : 0));
}

void choose_shape(HWND dialog, int32_t shape) {
    // Choosing the current shape again changes nothing, so it neither redraws nor marks the
    // settings dirty.
    if (adjustments.curve_mode == shape) return;
    redraw_shape_buttons(dialog);
    // The mode must be stored before the steps below, since the drawing and the rebuilt tables go
    // by it.
    adjustments.curve_mode = shape;
    show_percent_fields(dialog, shape == curve_percent_shape);
    if (shape == curve_percent_shape) clamp_percent(dialog);
    redraw_curve(dialog);
    rebuild_curve_tables();
    adjust_frame.dirty = 1;
}

void use_defaults(HWND dialog) {
    redraw_shape_buttons(dialog);
    HDC dc = GetDC(dialog);
    // The old curve is erased before the graph rectangle and the points change, while the recorded
    // polyline and the clip still match the screen.
    erase_curve(dc);
    adjustments.curve_graph_rect = graph_inside(client_box(dialog, CURVES_GRAPH));
    adjustments.curve_points_rect = adjustments.curve_graph_rect;
    show_percent_fields(dialog, false);
    reset_curves(1, family());
    fit_curves_to_graph(family());
    clamp_percent(dialog);
    erase_curve(dc);  // whatever the percentage's redraw put there
    draw_graph(dc);
    ReleaseDC(dialog, dc);
    adjust_frame.dirty = 1;
}

void percent_changed(HWND dialog) {
    // A change that the frame does not accept leaves both the graph and the tables as they are.
    if (!frame_edit_changed(dialog, percent_field)) return;
    redraw_curve(dialog);
    rebuild_curve_tables();
}

// ---------------------------------------------------------------------------------------
// The mouse.

void confine_cursor(HWND dialog) {
    RECT box{};
    GetWindowRect(GetDlgItem(dialog, CURVES_GRAPH), &box);
    // ClipCursor wants screen coordinates, so this rectangle is not mapped to the dialog. The
    // dialog takes no mouse capture; holding the pointer in the graph keeps the moves and the
    // release coming during a drag. Each confinement must be ended by button_up or close_frame.
    const RECT confined = {box.left + 1, box.top + 2, box.right - 1, box.bottom - 1};
    ClipCursor(&confined);
}

void show_readouts(HWND dialog, int32_t x, int32_t y) {
    const CurveRect& g = adjustments.curve_graph_rect;
    // Blanks clear the readouts when the pointer is outside the graph. Twelve characters hold any
    // 32-bit number: "-2147483648" takes 11 and the terminator one.
    char input[12] = "   ", output[12] = "   ";
    if (in_curve_graph(x, y, g)) {
        const int32_t in = curve_readout_input(x, g);
        // During a drag the output comes from the pointer's height, because the tables are not
        // rebuilt on each move and may lag behind the curve. Otherwise it is the table's value for
        // the input under the pointer, with the mask keeping the index within 0..255.
        const int32_t out = curves_dialog.drag_point ? curve_readout_output(y, g)
                                                     : curve_raw_tables[current_curve()][in & 0xff];
        std::snprintf(input, sizeof input, "%d", static_cast<int>(in));
        std::snprintf(output, sizeof output, "%d", static_cast<int>(out));
    }
    SetDlgItemTextA(dialog, CURVES_INPUT, input);
    SetDlgItemTextA(dialog, CURVES_OUTPUT, output);
}

void button_down(HWND dialog, int32_t x, int32_t y) {
    curves_dialog.last_mouse = {x, y};
    if (adjustments.curve_mode == curve_percent_shape) return;
    const int32_t ch = current_curve();
    // Zero means no handle was hit, which is unambiguous because the draggable slots start at 2. A
    // point taken by its handle does not jump to the pointer; it moves by later distances, so an
    // off-centre grip causes no jerk.
    if (const int32_t point = curve_square_at(ch, x, y)) {
        curves_dialog.drag_point = point;
        confine_cursor(dialog);
        adjust_frame.dirty = 1;
        return;
    }
    if (!in_curve_graph(x, y, adjustments.curve_graph_rect)) return;
    confine_cursor(dialog);
    const int32_t point = curve_point_for_click(ch, x);
    if (!point) return;
    // A click away from the handles picks a point by its x position and brings it to the pointer
    // at once; the drag then goes on from there.
    jump_curve_point(ch, point, x, y);
    curves_dialog.drag_point = point;
    redraw_curve(dialog);
    adjust_frame.dirty = 1;
}

void mouse_moved(HWND dialog, int32_t x, int32_t y) {
    show_readouts(dialog, x, y);
    if (curves_dialog.drag_point) {
        // The point moves by the distance since the last message. From (100, 80) to (103, 78) it
        // is passed 3 and -2, where a negative y is upwards on the screen.
        drag_curve_point(current_curve(), curves_dialog.drag_point, x - curves_dialog.last_mouse.x,
                         y - curves_dialog.last_mouse.y);
        redraw_curve(dialog);
        adjust_frame.dirty = 1;
    }
    // Kept up to date without a drag too, so the distance always refers to the message just
    // before.
    curves_dialog.last_mouse = {x, y};
}

void button_up() {
    if (curves_dialog.drag_point) {
        // Moves only mark the settings dirty and leave the tables to the timer, so the final
        // position is built here without waiting for a tick.
        rebuild_curve_tables();
        curves_dialog.drag_point = 0;
    }
    // Done without a drag as well, because a press that found no point to move has still confined
    // the cursor.
    ClipCursor(nullptr);
}

// ---------------------------------------------------------------------------------------
// Opening and the ways out.

void copy_curve(const int32_t from_x[curve_slots], const int32_t from_y[curve_slots], int32_t to_x[curve_slots],
                int32_t to_y[curve_slots]) {
    // The size is spelled out because array parameters are pointers, so sizeof to_x would give the
    // size of a pointer and copy only a slot or two.
    std::memcpy(to_x, from_x, sizeof(int32_t) * curve_slots);
    std::memcpy(to_y, from_y, sizeof(int32_t) * curve_slots);
}

void open(HWND dialog) {
    AdjustmentSettings& a = adjustments;
    curves_dialog = CurvesDialog{};
    frame_open(dialog, exclude_curves);
    a.curve_points_rect = gray_families() ? a.curve_rect_gray : a.curve_rect_colour;
    // Taken before the graph rectangle is replaced by this dialog's own, but after the points
    // rectangle is set to the current family's.
    saved.graph = a.curve_graph_rect;
    saved.points = a.curve_points_rect;

    curves_dialog.shapes_box = client_box(dialog, CURVES_SHAPES);
    curves_dialog.area_box = client_box(dialog, CURVES_AREA);
    curves_dialog.bar_box = client_box(dialog, CURVES_BAR);
    curves_dialog.graph_box = client_box(dialog, CURVES_GRAPH);
    a.curve_graph_rect = graph_inside(curves_dialog.graph_box);

    for (int32_t k = 0; k < 4; ++k) {
        // Committed rows 0 to 3 belong to the colour family and row 4 is the gray curve. With a
        // gray family, k = 0 reads row 4 and k = 1..3 still read rows 1..3.
        const int32_t row = gray_families() && k == 0 ? 4 : k;
        copy_curve(a.curve_x[row], a.curve_y[row], saved.x[k], saved.y[k]);
        saved.percent[k] = a.curve_percent_colour[k];
        a.curve_percent[k] = a.curve_percent_colour[k];
    }
    // Replaces the colour percentage the loop has just put in slot 0, in the saved copy and the
    // working one alike.
    if (gray_families()) saved.percent[0] = a.curve_percent[0] = a.curve_percent_gray;
    a.curve_mode = gray_families() ? a.curve_mode_gray : a.curve_mode_colour;
    saved.mode = a.curve_mode;
    saved.index = a.curve_index;
    // The settings file could hold any index; only four curves exist.
    if (gray_families() || a.curve_index > 3) a.curve_index = 0;

    fit_curves_to_graph(family());
    rebuild_tone_tables();  // without curves, for the before picture
    frame_adjust_before();
    frame_settle();
    rebuild_tone_tables();

    if (a.curve_mode == curve_percent_shape)
        clamp_percent(dialog);
    else
        show_percent_fields(dialog, false);
    // Started last, so that ticks begin only once the curves, tables and fields are set up.
    frame_start_timer(dialog);
}

void close_frame(HWND dialog) {
    // The dialog can be closed from the keyboard while the button is still down, so the
    // confinement and the drag are ended here and not left to button_up.
    ClipCursor(nullptr);
    curves_dialog.drag_point = 0;
    frame_close(dialog);
}

void ok(HWND dialog) {
    AdjustmentSettings& a = adjustments;
    // The working points are now in this graph's coordinates. The rectangle is stored for the
    // family along with them, because open() needs it to fit the points to the graph of the next
    // run.
    a.curve_points_rect = a.curve_graph_rect;
    (gray_families() ? a.curve_rect_gray : a.curve_rect_colour) = a.curve_points_rect;
    // A percentage that fails the check keeps the dialog open, with no curve, percentage or mode
    // committed yet.
    if (!check_integer_field(dialog, CURVES_PERCENT_EDIT, percent_low, percent_high, clamp_percent)) return;
    if (gray_families()) {
        copy_curve(a.work_curve_x[0], a.work_curve_y[0], a.curve_x[4], a.curve_y[4]);
        a.curve_percent_gray = a.curve_percent[0];
        a.curve_mode_gray = a.curve_mode;
        // open() forced the index to 0 for the single gray curve, so the earlier choice is given
        // back. In the colour family the index stays as it is.
        a.curve_index = saved.index;
    } else {
        for (int32_t k = 0; k < 4; ++k) {
            copy_curve(a.work_curve_x[k], a.work_curve_y[k], a.curve_x[k], a.curve_y[k]);
            a.curve_percent_colour[k] = a.curve_percent[k];
        }
        a.curve_mode_colour = a.curve_mode;
    }
    rebuild_curve_tables();
    close_frame(dialog);
    EndDialog(dialog, IDOK);
}

void cancel(HWND dialog) {
    AdjustmentSettings& a = adjustments;
    // The rectangles go back before the curves are fitted again below, since the saved points
    // belong to the saved rectangles.
    a.curve_graph_rect = saved.graph;
    a.curve_points_rect = saved.points;
    close_frame(dialog);
    if (gray_families()) {
        copy_curve(saved.x[0], saved.y[0], a.curve_x[4], a.curve_y[4]);
        // All four working rows get the gray curve, the same state that rebuild_curve_tables
        // maintains, so the plain table builder is enough at the end.
        for (int32_t k = 0; k < 4; ++k) copy_curve(saved.x[0], saved.y[0], a.work_curve_x[k], a.work_curve_y[k]);
        a.curve_percent_gray = a.curve_percent[0] = saved.percent[0];
        for (int32_t k = 1; k < 4; ++k) a.curve_percent[k] = saved.percent[k];
        a.curve_mode_gray = saved.mode;
    } else {
        for (int32_t k = 0; k < 4; ++k) {
            copy_curve(saved.x[k], saved.y[k], a.curve_x[k], a.curve_y[k]);
            copy_curve(saved.x[k], saved.y[k], a.work_curve_x[k], a.work_curve_y[k]);
            a.curve_percent_colour[k] = a.curve_percent[k] = saved.percent[k];
        }
        a.curve_mode_colour = saved.mode;
    }
    a.curve_mode = saved.mode;
    a.curve_index = saved.index;
    fit_curves_to_graph(family());
    rebuild_tone_tables();
    EndDialog(dialog, IDCANCEL);
}

}  // namespace

// open() prepares everything on WM_INITDIALOG; after that the mouse, the scroll bar, the edit
// field and the buttons change the working curves. The timer is given rebuild_curve_tables so that
// the gray copies are refreshed before a build. Every way out goes through ok() or cancel(), which
// alone end the dialog.
extern "C" INT_PTR WINAPI Curve(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        open(dialog);
        return TRUE;
    case WM_PAINT:
        paint(dialog);
        return TRUE;
    case WM_TIMER:
        frame_timer(dialog, wparam, rebuild_curve_tables);
        return TRUE;
    case WM_HSCROLL:
        return frame_scroll(dialog, wparam, lparam, &percent_field, 1);
    case WM_DRAWITEM:
        draw_shape_button(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
        return TRUE;
    case WM_MOUSEMOVE:
        // The halves of lparam are signed. A pointer 5 pixels left of the client area arrives as
        // 0xFFFB, which must read as -5 and not 65531 for the graph tests and distances to work.
        mouse_moved(dialog, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
        return TRUE;
    case WM_LBUTTONDOWN:
        button_down(dialog, static_cast<int16_t>(LOWORD(lparam)), static_cast<int16_t>(HIWORD(lparam)));
        return TRUE;
    case WM_LBUTTONUP:
        button_up();
        return TRUE;
    case WM_CLOSE:
        cancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int control = LOWORD(wparam);
        // Tested before the control numbers, so that a text change is not taken for a button
        // press. Changes in other edit fields are accepted and ignored.
        if (HIWORD(wparam) == EN_CHANGE) {
            if (control == CURVES_PERCENT_EDIT) percent_changed(dialog);
            return TRUE;
        }
        switch (control) {
        case IDOK: ok(dialog); return TRUE;
        // Escape arrives here too, as the dialog manager sends IDCANCEL for it.
        case IDCANCEL: cancel(dialog); return TRUE;
        case ADJUST_DEFAULT:
        case CURVES_RESET: use_defaults(dialog); return TRUE;
        case CURVES_SMOOTH: choose_shape(dialog, curve_smooth); return TRUE;
        case CURVES_STRAIGHT: choose_shape(dialog, curve_straight); return TRUE;
        case CURVES_PERCENTAGE: choose_shape(dialog, curve_percent_shape); return TRUE;
        default: return FALSE;
        }
    }
    default:
        return FALSE;
    }
}
