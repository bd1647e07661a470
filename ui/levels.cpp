// The Levels dialog: the master levels (index 0 of the levels arrays) of the current family,
// shown as a histogram of the prescan over the input scale with three markers (black point,
// midtone, white point), an output ramp with two markers, and five edits holding the same
// values. Markers and edits follow each other: dragging rewrites an edit, and the edit's
// change notification places the markers. The family's master fields follow index 0 on the
// frame timer and at OK; Cancel puts both back.
#include "ui/levels.h"

#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "acquire/messages.h"
#include "acquire/prescan.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/levels_dialog.h"
#include "imaging/preview_file.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_frame.h"
#include "ui/number_fields.h"
#include "ui/thumbnails.h"

// Level, the dialog procedure at the end, hands messages to helpers that share two global states:
// levels_dialog for geometry, marker boxes and edit bookkeeping, and adjustments for the values. A
// dragged black or white marker changes its value and has a clamp routine write the edit; the
// change notification then enters field_changed before that write returns, and there the number is
// stored, checked and turned into marker places. Opening depends on its order, because the
// histogram is counted through tone tables built without levels, which are rebuilt with them
// afterwards. OK, Cancel and a failed opening end in leave, which undoes what open set up.
LevelsDialogState levels_dialog;

namespace {

LevelsDialogState& levels = levels_dialog;

// The buffers hold one character more for the terminator, so a longer text is cut when it is read:
// "12345" counts as "1234".
constexpr int edit_chars = 4;  // the characters of an edit that its notification reads
constexpr UINT illegal_number_text = 96;
constexpr UINT memory_text = 203;
// Counted in levels by the clamp routines and in pixels by the drag code, which agree because a
// strip has one pixel per level. With white at 255, black can reach 247.
constexpr int32_t min_gap = 8;      // between black and white markers of a row
constexpr int32_t midtone_gap = 4;  // between the midtone and either other marker
constexpr int32_t strip_width = 256;


// The values the dialog started with: index 0 always, all four indexes in the colour family.
struct SavedLevels {
    // The subscript is the same as in the adjustments arrays.
    int32_t in_high[4], gamma[4], in_low[4], out_high[4], out_low[4];
};
SavedLevels saved;

// These accessors return references, so the clamp and drag code can assign through them and change
// the live setting directly.
int32_t& in_low() { return adjustments.levels_in_low[0]; }
int32_t& in_high() { return adjustments.levels_in_high[0]; }
int32_t& gamma() { return adjustments.levels_gamma[0]; }
int32_t& out_low() { return adjustments.levels_out_low[0]; }
int32_t& out_high() { return adjustments.levels_out_high[0]; }

bool colour_family() { return scan_family(scan_settings.scan_mode) == family_colour; }
// Bounds the loops that restore or reset the arrays: outside the colour family, indexes 1 to 3 are
// left untouched.
int indexes_kept() { return colour_family() ? 4 : 1; }

// The family's master fields and index 0 of the arrays, one way or the other.
void masters_to_index() {
    AdjustmentSettings& s = adjustments;
    if (colour_family()) {
        in_high() = s.levels_colour_in_high, gamma() = s.levels_colour_gamma, in_low() = s.levels_colour_in_low;
        out_low() = s.levels_colour_out_low, out_high() = s.levels_colour_out_high;
    } else {
        in_high() = s.levels_gray_in_high, gamma() = s.levels_gray_gamma, in_low() = s.levels_gray_in_low;
        out_low() = s.levels_gray_out_low, out_high() = s.levels_gray_out_high;
    }
}

// The reverse of masters_to_index. It runs before a table build that has to see index 0, and at
// the end of restore_values.
void index_to_masters() {
    AdjustmentSettings& s = adjustments;
    if (colour_family()) {
        s.levels_colour_in_high = in_high(), s.levels_colour_gamma = gamma(), s.levels_colour_in_low = in_low();
        s.levels_colour_out_low = out_low(), s.levels_colour_out_high = out_high();
    } else {
        s.levels_gray_in_high = in_high(), s.levels_gray_gamma = gamma(), s.levels_gray_in_low = in_low();
        s.levels_gray_out_low = out_low(), s.levels_gray_out_high = out_high();
    }
}

// Has to run after masters_to_index, so that the saved index 0 holds the values of the current
// family. It copies four indexes in either family; restore_values decides how many of them go
// back.
void save_values() {
    for (int k = 0; k < 4; ++k) {
        saved.in_high[k] = adjustments.levels_in_high[k];
        saved.gamma[k] = adjustments.levels_gamma[k];
        saved.in_low[k] = adjustments.levels_in_low[k];
        saved.out_high[k] = adjustments.levels_out_high[k];
        saved.out_low[k] = adjustments.levels_out_low[k];
    }
}

void restore_values() {
    for (int k = 0; k < indexes_kept(); ++k) {
        adjustments.levels_in_high[k] = saved.in_high[k];
        adjustments.levels_gamma[k] = saved.gamma[k];
        adjustments.levels_in_low[k] = saved.in_low[k];
        adjustments.levels_out_high[k] = saved.out_high[k];
        adjustments.levels_out_low[k] = saved.out_low[k];
    }
    // The timer may have written edited values into the masters, so they have to be put back along
    // with the arrays.
    index_to_masters();
}

// The frame timer's build: index 0 into the masters, which the builder reads, then the tables.
void rebuild_with_levels() {
    index_to_masters();
    rebuild_tone_tables();
}

// ---------------------------------------------------------------------------------------
// Geometry and drawing.

RECT client_rect_of(HWND dialog, int id) {
    RECT r{};
    GetWindowRect(GetDlgItem(dialog, id), &r);
    // GetWindowRect answers in screen coordinates. A null source window means the screen, and the
    // count of 2 converts both corners of the rectangle.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

// Sets the origins the rest of the code works from: level v is drawn at x0 + v on the input strip
// and at x1 + v on the output strip. It must run before markers are placed.
void take_geometry(HWND dialog) {
    levels.frame = client_rect_of(dialog, LEVELS_FRAME);
    const RECT input = client_rect_of(dialog, LEVELS_INPUT_STRIP);
    const RECT output = client_rect_of(dialog, LEVELS_OUTPUT_STRIP);
    levels.x0 = input.left, levels.in_top = input.top, levels.in_bottom = input.bottom;
    levels.x1 = output.left, levels.out_top = output.top, levels.out_bottom = output.bottom;
}

// The distance between two left edges, so whatever fixed shift a box has from its level cancels
// out.
int32_t input_span() { return levels.in_white.left - levels.in_black.left; }

// Works from the black and white boxes and the stored offset, so these must be current. The box is
// 8 by 8 pixels and starts one pixel below the strip.
void place_midtone() {
    const int32_t left = midtone_left(levels.in_black.left, levels.in_white.left, levels.offset);
    levels.midtone = {left, levels.in_bottom + 1, left + 8, levels.in_bottom + 9};
}

// The outer markers come first, because place_midtone reads their new places.
void place_input_row() {
    levels.in_black = level_marker(levels.x0, levels.in_bottom, in_low());
    levels.in_white = level_marker(levels.x0, levels.in_bottom, in_high());
    place_midtone();
}

void place_output_row() {
    levels.out_black = level_marker(levels.x1, levels.out_bottom, out_low());
    levels.out_white = level_marker(levels.x1, levels.out_bottom, out_high());
}

// The midtone goes straight to level 128 here, without using the stored offset.
void place_default_markers() {
    levels.in_black = level_marker(levels.x0, levels.in_bottom, 0);
    levels.in_white = level_marker(levels.x0, levels.in_bottom, 255);
    levels.midtone = level_marker(levels.x0, levels.in_bottom, 128);
    levels.out_black = level_marker(levels.x1, levels.out_bottom, 0);
    levels.out_white = level_marker(levels.x1, levels.out_bottom, 255);
}

void fill_white(HDC dc, int32_t left, int32_t top, int32_t right, int32_t bottom) {
    const RECT r = {left, top, right, bottom};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
}

void draw_marker(HDC dc, HDC source, HBITMAP bitmap, const MarkerBox& box) {
    // A marker whose bitmap did not load is left out, and the rest of the row is still drawn.
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(source, bitmap);
    BitBlt(dc, box.left, box.top, 8, 8, source, 0, 0, SRCCOPY);
    // Takes the bitmap out of the memory DC again, because a bitmap that is still selected into a
    // DC cannot be deleted later.
    SelectObject(source, old);
}

// A marker row below a strip, blanked (which erases the markers' old places) and drawn.
void draw_input_markers(HDC dc) {
    // The blanked width covers a marker at either end: the drag limits let a box start at x0 - 3
    // at the left and at x0 + 252 at the right, where it ends at 252 + 8 = 260.
    fill_white(dc, levels.x0 - 4, levels.in_bottom, levels.x0 + 260, levels.in_bottom + 9);
    HDC source = CreateCompatibleDC(dc);
    draw_marker(dc, source, levels.black_marker, levels.in_black);
    draw_marker(dc, source, levels.midtone_marker, levels.midtone);
    draw_marker(dc, source, levels.white_marker, levels.in_white);
    DeleteDC(source);
}

void draw_output_markers(HDC dc) {
    fill_white(dc, levels.x1 - 4, levels.out_bottom, levels.x1 + 260, levels.out_bottom + 9);
    HDC source = CreateCompatibleDC(dc);
    draw_marker(dc, source, levels.black_marker, levels.out_black);
    draw_marker(dc, source, levels.white_marker, levels.out_white);
    DeleteDC(source);
}

void draw_gray_ramp(HDC dc) {
    HGLOBAL bar = make_bar_bitmap(0, strip_width);
    if (!bar) return;
    if (auto* header = static_cast<BITMAPINFO*>(GlobalLock(bar))) {
        uint8_t* pixels = reinterpret_cast<uint8_t*>(header) + bitmap_header_bytes;
        // Three equal colour bytes make a gray, so pixel k has the brightness k and the ramp runs
        // from black to white.
        for (int k = 0; k < strip_width; ++k) pixels[3 * k] = pixels[3 * k + 1] = pixels[3 * k + 2] = uint8_t(k);
        const int32_t height = levels.out_bottom - levels.out_top;
        // The same one-line bitmap is painted row by row. The first and last rows are left to the
        // frame: with a height of 20, rows 1 to 18 are filled and rows 0 and 19 stay free.
        for (int32_t row = 1; row <= height - 2; ++row)
            SetDIBitsToDevice(dc, levels.x1, levels.out_top + row, strip_width, 1, 0, 0, 0, 1, pixels, header,
                              DIB_RGB_COLORS);
        GlobalUnlock(bar);
    }
    GlobalFree(bar);
}

// The histogram, the output ramp in its frame and all five markers.
void draw_scales(HDC dc) {
    // Clears the old bars and both marker rows first, since the bars differ in height and would
    // otherwise be drawn over earlier ones.
    fill_white(dc, levels.x0, levels.in_top, levels.x0 + strip_width, levels.in_bottom);
    fill_white(dc, levels.x0 - 4, levels.in_bottom, levels.x0 + 260, levels.in_bottom + 9);
    fill_white(dc, levels.x1 - 4, levels.out_bottom, levels.x1 + 260, levels.out_bottom + 9);
    HGDIOBJ old_pen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (int v = 0; v < 256; ++v) {
        if (levels.bar_tops[v] >= levels.in_bottom) continue;  // no pixel of that level
        MoveToEx(dc, levels.x0 + v, levels.in_bottom - 1, nullptr);
        LineTo(dc, levels.x0 + v, levels.bar_tops[v]);
    }
    // The frame runs one pixel outside the ramp at the left and right, at x1 - 1 and x1 + 256, so
    // it hides no level.
    MoveToEx(dc, levels.x1 - 1, levels.out_top, nullptr);
    LineTo(dc, levels.x1 - 1, levels.out_bottom - 1);
    LineTo(dc, levels.x1 + strip_width, levels.out_bottom - 1);
    LineTo(dc, levels.x1 + strip_width, levels.out_top);
    // LineTo leaves out its end point, but this line ends where the frame began, so that corner is
    // already drawn.
    LineTo(dc, levels.x1 - 1, levels.out_top);
    SelectObject(dc, old_pen);
    draw_gray_ramp(dc);
    draw_input_markers(dc);
    draw_output_markers(dc);
}

// Draws at once instead of waiting for WM_PAINT, so a marker keeps up with the mouse or the
// typing. The draw routine blanks its own background.
void redraw(HWND dialog, void (*draw)(HDC)) {
    HDC dc = GetDC(dialog);
    draw(dc);
    ReleaseDC(dialog, dc);
}

void paint(HWND dialog) {
    PAINTSTRUCT paint;
    // BeginPaint also marks the window as up to date; without it Windows would go on sending
    // WM_PAINT.
    HDC dc = BeginPaint(dialog, &paint);
    RECT meet;
    // The scales are redrawn only when the invalid area touches their frame. The thumbnails below
    // are handed over at each paint.
    if (IntersectRect(&meet, &levels.frame, &paint.rcPaint)) draw_scales(dc);
    frame_draw_thumbnails(dialog);
    EndPaint(dialog, &paint);
}

void load_markers() {
    HMODULE module = module_values.own_module;
    levels.white_marker = LoadBitmapA(module, MAKEINTRESOURCEA(BITMAP_MARKER_WHITE));
    levels.midtone_marker = LoadBitmapA(module, MAKEINTRESOURCEA(BITMAP_MARKER_MIDTONE));
    levels.black_marker = LoadBitmapA(module, MAKEINTRESOURCEA(BITMAP_MARKER_BLACK));
}

// Clearing the handles makes a second call harmless and lets draw_marker skip them if a paint
// still follows.
void free_markers() {
    for (HBITMAP* bitmap : {&levels.white_marker, &levels.midtone_marker, &levels.black_marker}) {
        if (*bitmap) DeleteObject(*bitmap);
        *bitmap = nullptr;
    }
}

// ---------------------------------------------------------------------------------------
// The histogram of the preview image file, through the tables built without levels.

// 0 when the work buffer cannot be had; without a readable preview every bar is empty.
int read_histogram() {
    auto* buffer = static_cast<uint8_t*>(block_alloc(histogram_buffer_bytes));
    if (!buffer) return 0;
    // Every bar starts out empty, so the early return below and an unusable header both leave
    // something draw_scales can draw.
    for (int32_t& top : levels.bar_tops) top = levels.in_bottom;
    if (temp_folder()[0] == '\0') find_temp_folder();
    char path[MAX_PATH];
    const int length = std::snprintf(path, sizeof path, "%s%s", temp_folder(), scanner_preview_file_name());
    HANDLE file = INVALID_HANDLE_VALUE;
    // snprintf returns the length it would have needed, so a result of sizeof path or more means
    // the path was cut and must not be opened. An empty file name would leave just the folder.
    if (length > 0 && length < static_cast<int>(sizeof path) && scanner_preview_file_name()[0] != '\0')
        file = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        preview_state = preview_state_none;
        block_free();
        // A missing preview is no failure: the dialog opens with an empty histogram. Only the
        // buffer allocation above makes open give up.
        return 1;
    }
    uint8_t header_bytes[preview_header_bytes];
    DWORD read = 0;
    // A failed read counts as zero bytes, and preview_facts judges the header by the number of
    // bytes it is given.
    if (!ReadFile(file, header_bytes, preview_header_bytes, &read, nullptr)) read = 0;
    const PreviewFacts facts = preview_facts(header_bytes, read);
    preview_state = facts.preview_state;
    // The job's line size and count are replaced only by a header that could be read.
    if (facts.header_read) {
        scan_job.job_line_bytes = facts.line_width;
        scan_job.job_line_count = facts.line_count;
    }
    const PreviewHeader header = decode_preview_header(header_bytes);
    const int colour_data = header.mode == preview_mode_colour;
    const uint32_t pixels = facts.line_width, lines = facts.line_count;
    const uint32_t rows = histogram_chunk_rows(pixels, colour_data);
    if (facts.header_read && (colour_data || header.mode == 1) && rows != 0) {
        // Being static, the counts survive from one opening to the next, so they are cleared
        // before counting.
        static LevelCounts counts;
        counts = LevelCounts{};
        const int32_t family = scan_family(scan_settings.scan_mode);
        // At this point in open these are the tables built without levels. Read after the second
        // rebuild, the histogram would already show the effect of the levels being edited.
        const ToneTableSet* tables = current_tone_tables();
        // Three bytes for a colour pixel and one for a gray one. The first factor is widened to 64
        // bits so that the product cannot wrap: 1000 pixels by 1500 lines in colour gives
        // 4,500,000 bytes.
        uint64_t left = uint64_t{pixels} * lines * (colour_data ? 3 : 1);
        while (left != 0) {
            const DWORD wanted = static_cast<DWORD>(left < uint64_t{rows} * pixels ? left : uint64_t{rows} * pixels);
            DWORD got = 0;
            // A file shorter than its header promises ends the loop, and the bars are made from
            // what was counted so far.
            if (!ReadFile(file, buffer, wanted, &got, nullptr) || got == 0) break;
            count_histogram_chunk(buffer, got, colour_data, family, tables, &counts);
            left -= got;
        }
        uint32_t master[256];
        master_counts(counts, colour_data && family == family_colour, master);
        histogram_bar_tops(master, pixels, lines, levels.in_top, levels.in_bottom, levels.bar_tops);
    }
    CloseHandle(file);
    block_free();
    return 1;
}

// ---------------------------------------------------------------------------------------
// Clamp routines: the value forced into its range and written into its edit, whose change
// notification then runs the field logic.

void write_number(HWND dialog, int edit, int32_t value) {
    // Room for the longest 32-bit value: "-2147483648" takes 11 characters and the terminator one.
    char text[12];
    std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
    SetDlgItemTextA(dialog, edit, text);
}

// The gap is applied first and the zero limit last, so zero wins: with white at 5 the first line
// gives -3 and the second makes it 0.
void clamp_in_low(HWND dialog) {
    if (in_low() > in_high() - min_gap) in_low() = in_high() - min_gap;
    if (in_low() < 0) in_low() = 0;
    write_number(dialog, LEVELS_IN_LOW_EDIT, in_low());
}

// The mirror of clamp_in_low, with 255 winning over the gap: with black at 250 the first line
// gives 258 and the second brings it back to 255.
void clamp_in_high(HWND dialog) {
    if (in_high() < in_low() + min_gap) in_high() = in_low() + min_gap;
    if (in_high() > 255) in_high() = 255;
    write_number(dialog, LEVELS_IN_HIGH_EDIT, in_high());
}

void clamp_out_low(HWND dialog) {
    if (out_low() > out_high() - min_gap) out_low() = out_high() - min_gap;
    if (out_low() < 0) out_low() = 0;
    write_number(dialog, LEVELS_OUT_LOW_EDIT, out_low());
}

void clamp_out_high(HWND dialog) {
    if (out_high() < out_low() + min_gap) out_high() = out_low() + min_gap;
    if (out_high() > 255) out_high() = 255;
    write_number(dialog, LEVELS_OUT_HIGH_EDIT, out_high());
}

// Gamma is kept in hundredths, so the limits 10 and 999 stand for 0.10 and 9.99, and 100 is a
// gamma of 1.00.
void clamp_gamma(HWND dialog) {
    if (gamma() >= 1000) gamma() = 999;
    if (gamma() < 10) gamma() = 10;
    char text[hundredths_text_size];
    format_hundredths(text, gamma());
    SetDlgItemTextA(dialog, LEVELS_GAMMA_EDIT, text);
}

// The order matters for the input row. The notification of the black edit places both outer
// markers, so the gamma edit's notification finds the span from which it works out the midtone
// offset.
void show_values(HWND dialog) {
    clamp_in_low(dialog);
    clamp_out_low(dialog);
    clamp_gamma(dialog);
    clamp_in_high(dialog);
    clamp_out_high(dialog);
}

// Ranges of the black and white checks. Kept non-empty, so that a clamp routine's value
// always passes the check it triggers, even from values that break the 8-level gap.
int32_t black_high(int32_t white) { return white - min_gap > 0 ? white - min_gap : 0; }
// With black at 250 the lower limit would be 258, which no value up to 255 could meet; capping it
// lets 255 pass.
int32_t white_low(int32_t black) { return black + min_gap < 255 ? black + min_gap : 255; }

// ---------------------------------------------------------------------------------------
// Field logic: an edit's change notification.

void select_text(HWND dialog, int edit) { SendDlgItemMessageA(dialog, edit, EM_SETSEL, 0, 0x7fff); }

// A minus sign is refused everywhere: whole-number fields take digits and a leading '+',
// the gamma field also '.' and the user's own decimal separator (which its own values are
// written with). The first refused character is cut off (replaced when it is the first).
bool refused(HWND dialog, int edit, char* text) {
    const bool hundredths = edit == LEVELS_GAMMA_EDIT;
    const char separator = hundredths ? decimal_separator() : '.';
    for (int i = 0; text[i] != '\0'; ++i) {
        const char c = text[i];
        if ((c >= '0' && c <= '9') || (c == '+' && i == 0) || (hundredths && (c == '.' || c == separator)))
            continue;
        MessageBeep(MB_OK);
        // "12a" becomes "12". When the first character is the wrong one, a digit takes its place;
        // for gamma it is '1', because a '0' would be held back as unfinished input.
        if (i > 0)
            text[i] = '\0';
        else
            text[0] = hundredths ? '1' : '0';
        // This write sends a notification of its own, in which the corrected text goes through the
        // field logic. The outer call must therefore stop, which the result true tells it.
        SetDlgItemTextA(dialog, edit, text);
        select_text(dialog, edit);
        return true;
    }
    return false;
}

int32_t whole_number(const char* text) {
    // The value stays 0 when read_whole_number stores nothing.
    int32_t value = 0;
    read_whole_number(text, &value);
    return value;
}

void field_changed(HWND dialog, int edit) {
    // A change in another edit means the user has moved on, so the held-back edit is checked now,
    // with forced set to stop it from being held back again. Clearing pending first keeps this
    // from recurring. The edit that sent the notification is not read in this pass.
    if (levels.pending != 0 && levels.pending != edit) {
        const int pending = levels.pending;
        levels.pending = 0;
        levels.forced = 1;
        field_changed(dialog, pending);
        return;
    }
    char text[edit_chars + 1] = {};
    GetDlgItemTextA(dialog, edit, text, sizeof text);
    // An emptied edit changes neither value nor marker, so the user can delete the old number
    // before typing a new one.
    if (text[0] == '\0' || refused(dialog, edit, text)) return;
    switch (edit) {
    case LEVELS_IN_LOW_EDIT:
        // Stored before the check, because the clamp routine handed to the check corrects the
        // stored value and not the text. With white at 200, the range is 0 to 192.
        in_low() = whole_number(text);
        if (!check_integer_field(dialog, edit, 0, black_high(in_high()), clamp_in_low)) return;
        place_input_row();
        redraw(dialog, draw_input_markers);
        // Just the flag is set for a keystroke; the tables are rebuilt from the timer, through
        // rebuild_with_levels.
        adjust_frame.dirty = 1;
        return;
    case LEVELS_OUT_LOW_EDIT:
        out_low() = whole_number(text);
        if (!check_integer_field(dialog, edit, 0, black_high(out_high()), clamp_out_low)) return;
        place_output_row();
        redraw(dialog, draw_output_markers);
        adjust_frame.dirty = 1;
        return;
    case LEVELS_GAMMA_EDIT: {
        // The drag has already set the gamma and places the marker itself. Working the offset out
        // again from the rounded gamma could shift the marker under the mouse.
        if (levels.dragged == drag_midtone) return;
        const int32_t typed = parse_hundredths(text);
        if (typed == 0 && !levels.forced) {
            levels.pending = edit;  // "0" or "0." may still become 0.5
            return;
        }
        levels.forced = 0;
        levels.pending = 0;  // checked now, whatever the outcome
        if (!check_hundredths_field(dialog, edit, 10, 999)) {
            // The check may have cut a wrong character off: what stays in the edit counts.
            char now[edit_chars + 1] = {};
            GetDlgItemTextA(dialog, edit, now, sizeof now);
            gamma() = parse_hundredths(now);
            // Writing the clamped number notifies field_changed again. That inner call stores it
            // and places the midtone, so nothing more is done here.
            clamp_gamma(dialog);
            select_text(dialog, edit);
            return;
        }
        gamma() = typed;
        levels.offset = midtone_offset(gamma(), input_span());
        place_midtone();
        redraw(dialog, draw_input_markers);
        adjust_frame.dirty = 1;
        return;
    }
    case LEVELS_IN_HIGH_EDIT:
    case LEVELS_OUT_HIGH_EDIT: {
        const bool input = edit == LEVELS_IN_HIGH_EDIT;
        const int32_t typed = whole_number(text);
        const int32_t black = input ? in_low() : out_low();
        // One or two digits below the black point: the user may be typing a larger number.
        if (!levels.forced && typed < 100 && typed < black + min_gap) {
            levels.pending = edit;
            return;
        }
        levels.forced = 0;
        levels.pending = 0;  // checked now, whatever the outcome
        (input ? in_high() : out_high()) = typed;
        // As with the black edits, a number that fails has been stored already, and the marker is
        // not moved by this call.
        if (!check_integer_field(dialog, edit, white_low(black), 255, input ? clamp_in_high : clamp_out_high)) return;
        if (input) {
            place_input_row();
            redraw(dialog, draw_input_markers);
        } else {
            place_output_row();
            redraw(dialog, draw_output_markers);
        }
        adjust_frame.dirty = 1;
        return;
    }
    default:
        return;
    }
}

// ---------------------------------------------------------------------------------------
// Dragging the markers.

bool inside(const MarkerBox& box, POINT p) { return p.x >= box.left && p.x < box.right && p.y >= box.top && p.y < box.bottom; }

void start_drag(HWND dialog, LPARAM lparam) {
    const POINT p = {GET_X_LPARAM(lparam), GET_Y_LPARAM(lparam)};
    struct Candidate {
        const MarkerBox* box;
        int marker;
    };
    // The order decides who gets a click where boxes overlap. The midtone may come within 4 pixels
    // of its neighbours while a box is 8 wide, so white is tried before the midtone and the
    // midtone before black.
    const Candidate order[] = {{&levels.in_white, drag_in_white}, {&levels.midtone, drag_midtone},
                               {&levels.in_black, drag_in_black}, {&levels.out_white, drag_out_white},
                               {&levels.out_black, drag_out_black}};
    for (const Candidate& c : order) {
        if (!inside(*c.box, p)) continue;
        levels.dragged = c.marker;
        levels.last_x = p.x;
        const bool input = c.marker == drag_in_white || c.marker == drag_midtone || c.marker == drag_in_black;
        const int32_t left = input ? levels.x0 : levels.x1;
        const int32_t bottom = input ? levels.in_bottom : levels.out_bottom;
        RECT row = {left - 3, bottom + 1, left + 260, bottom + 9};
        // ClipCursor expects screen coordinates, while the row was worked out in those of the
        // dialog.
        MapWindowPoints(dialog, nullptr, reinterpret_cast<POINT*>(&row), 2);
        ClipCursor(&row);
        // With the capture, the moves and the button release reach the dialog even when the cursor
        // is over one of its controls.
        SetCapture(dialog);
        return;
    }
}

void end_drag() {
    // leave calls this whether or not a drag is running; the test keeps it from lifting a clip or
    // capture that start_drag did not set.
    if (levels.dragged == drag_none) return;
    levels.dragged = drag_none;
    ClipCursor(nullptr);
    ReleaseCapture();
}

void drag(HWND dialog, LPARAM lparam) {
    const int32_t x = GET_X_LPARAM(lparam);
    // Measured from the last accepted position. A refused move returns without updating last_x: if
    // 110 is refused after 100 and the mouse comes back to 104, the next step is 4, and the marker
    // stays aligned with the cursor.
    const int32_t dx = x - levels.last_x;
    if (dx == 0) return;
    switch (levels.dragged) {
    case drag_in_black:
    case drag_out_black: {
        const bool input = levels.dragged == drag_in_black;
        const MarkerBox& black = input ? levels.in_black : levels.out_black;
        const MarkerBox& white = input ? levels.in_white : levels.out_white;
        const int32_t strip_left = input ? levels.x0 : levels.x1;
        // The two limits are the 8-pixel gap to the white marker and the left end of the strip,
        // where a box starts 3 pixels before level 0.
        if (dx > 0 && white.left - (black.left + dx) < min_gap) return;
        if (dx < 0 && black.left + dx < strip_left - 3) return;
        if (input) {
            levels.offset = midtone_offset(gamma(), input_span());
            in_low() += dx;
            // The box is not moved here. The clamp routine writes the edit, and its notification
            // places and redraws the row, which also updates the boxes that black and white refer
            // to.
            clamp_in_low(dialog);
        } else {
            out_low() += dx;
            clamp_out_low(dialog);
        }
        break;
    }
    case drag_in_white:
    case drag_out_white: {
        const bool input = levels.dragged == drag_in_white;
        const MarkerBox& black = input ? levels.in_black : levels.out_black;
        const MarkerBox& white = input ? levels.in_white : levels.out_white;
        const int32_t strip_left = input ? levels.x0 : levels.x1;
        // A box starts 3 pixels left of its level, so level 255 gives 252 as the furthest start.
        if (dx > 0 && white.left + dx > strip_left + 252) return;
        if (dx < 0 && white.left + dx - black.left < min_gap) return;
        if (input) {
            levels.offset = midtone_offset(gamma(), input_span());
            in_high() += dx;
            clamp_in_high(dialog);
        } else {
            out_high() += dx;
            clamp_out_high(dialog);
        }
        break;
    }
    case drag_midtone: {
        const int32_t span = input_span();
        // With 4 pixels kept free on both sides, little room is left: a span of 13 still allows
        // offsets 4 to 9. At 12 or less the midtone stays put, but last_x follows the mouse.
        if (span <= 12) {
            levels.last_x = x;
            return;
        }
        const int32_t left = levels.midtone.left + dx;
        if (dx > 0 && levels.in_white.left - left < midtone_gap) return;
        if (dx < 0 && left - levels.in_black.left < midtone_gap) return;
        levels.offset = static_cast<float>(left - levels.in_black.left);
        // The reverse of typing a gamma: here the marker's place is given and the gamma follows
        // from it, as a share of the span between black and white.
        gamma() = midtone_gamma(left - levels.in_black.left, span);
        clamp_gamma(dialog);  // the field logic leaves the marker alone while it is dragged
        levels.midtone.left = left;
        levels.midtone.right = left + 8;
        redraw(dialog, draw_input_markers);
        break;
    }
    default:
        return;
    }
    // Only accepted moves get this far; the refused ones have returned above.
    adjust_frame.dirty = 1;
    levels.last_x = x;
}

// ---------------------------------------------------------------------------------------
// Opening and the ways out.

void leave(HWND dialog, INT_PTR result) {
    // The drag has to end first, or the cursor would stay confined to the marker row after the
    // dialog is gone.
    end_drag();
    frame_close(dialog);
    free_markers();
    EndDialog(dialog, result);
}

void open(HWND dialog) {
    // Whatever a previous opening left pending must not run against these values.
    levels.pending = 0;
    levels.forced = 0;
    levels.dragged = drag_none;
    // The current family's masters are loaded before save_values, so that Cancel returns to what
    // the user had when the dialog opened.
    masters_to_index();
    save_values();
    frame_open(dialog, exclude_levels);
    take_geometry(dialog);
    place_default_markers();
    load_markers();
    rebuild_tone_tables();  // without levels, for the before picture and the histogram
    // Follows the build without levels, so the before picture is made while those tables are
    // current.
    frame_adjust_before();
    show_values(dialog);
    if (!read_histogram()) {
        show_message(dialog, memory_text, nullptr);
        // frame_open was told to leave levels out, so the exclusion has to be lifted and the
        // tables built again before leaving, or later users of the tables would miss the levels.
        adjustments.excluded_adjustment = exclude_none;
        rebuild_tone_tables();  // the tables as they were, levels included
        leave(dialog, IDCANCEL);
        return;
    }
    // show_values ran the field logic for five edits, which may have left one waiting. The user
    // starts with nothing pending.
    levels.dragged = drag_none;
    levels.pending = 0;
    frame_start_timer(dialog);
    adjustments.excluded_adjustment = exclude_none;
    // From here on the tables include the levels again; the histogram and the before picture no
    // longer need the reduced ones.
    rebuild_tone_tables();
}

// An empty black-point edit: "Illegal Number" alone; the focus and selection go to it.
bool black_edit_empty(HWND dialog, int edit) {
    char text[edit_chars + 1] = {};
    GetDlgItemTextA(dialog, edit, text, sizeof text);
    if (text[0] != '\0') return false;
    show_message(GetActiveWindow(), illegal_number_text, nullptr);
    SetFocus(GetDlgItem(dialog, edit));
    select_text(dialog, edit);
    return true;
}

int32_t typed_whole(HWND dialog, int edit) {
    char text[edit_chars + 1] = {};
    GetDlgItemTextA(dialog, edit, text, sizeof text);
    return whole_number(text);
}

// Goes through the edits in a fixed order and stops at the first one that fails, which keeps the
// dialog open. The black value of a row is settled before its white one, whose lower limit depends
// on it.
bool checks_pass(HWND dialog) {
    // The typed numbers become the values first: a notification that arrived while another
    // edit's check was pending may not have been taken in.
    if (black_edit_empty(dialog, LEVELS_IN_LOW_EDIT)) return false;
    in_low() = typed_whole(dialog, LEVELS_IN_LOW_EDIT);
    // With white below 8, the upper limit would be negative and no number could pass, so the check
    // is left out. The white check further down still asks for at least black + 8, up to 255.
    if (in_high() >= min_gap && !check_integer_field(dialog, LEVELS_IN_LOW_EDIT, 0, in_high() - min_gap, clamp_in_low))
        return false;
    char text[edit_chars + 1] = {};
    GetDlgItemTextA(dialog, LEVELS_GAMMA_EDIT, text, sizeof text);
    gamma() = parse_hundredths(text);
    if (!check_hundredths_field(dialog, LEVELS_GAMMA_EDIT, 10, 999)) {
        // Puts a valid gamma into both the value and the edit, so the user goes on from a usable
        // number.
        clamp_gamma(dialog);
        select_text(dialog, LEVELS_GAMMA_EDIT);
        return false;
    }
    in_high() = typed_whole(dialog, LEVELS_IN_HIGH_EDIT);
    if (!check_integer_field(dialog, LEVELS_IN_HIGH_EDIT, white_low(in_low()), 255, clamp_in_high)) return false;
    if (black_edit_empty(dialog, LEVELS_OUT_LOW_EDIT)) return false;
    out_low() = typed_whole(dialog, LEVELS_OUT_LOW_EDIT);
    if (out_high() >= min_gap &&
        !check_integer_field(dialog, LEVELS_OUT_LOW_EDIT, 0, out_high() - min_gap, clamp_out_low))
        return false;
    out_high() = typed_whole(dialog, LEVELS_OUT_HIGH_EDIT);
    return check_integer_field(dialog, LEVELS_OUT_HIGH_EDIT, white_low(out_low()), 255, clamp_out_high) != 0;
}

void ok(HWND dialog) {
    // A waiting edit is read and checked below anyway. Left set, it would divert the notifications
    // that the checks' own writes cause.
    levels.pending = 0;
    if (!checks_pass(dialog)) return;
    // The builder reads the masters: they take index 0 before the build, not after it.
    index_to_masters();
    rebuild_tone_tables();
    ToneTableSet* tables = current_tone_tables();
    // Copied after the build, so that table 3 takes the new contents of table 2.
    std::memcpy(tables->table[3], tables->table[2], sizeof tables->table[3]);
    // A distance in pixels from the start of the input strip to the left edge of the midtone box,
    // not a gamma.
    if (colour_family()) adjustments.levels_mid[0] = levels.midtone.left - levels.x0;
    leave(dialog, IDOK);
}

void cancel(HWND dialog) {
    levels.pending = 0;
    // Restoring comes before the build, because the builder reads the masters that restore_values
    // writes last. The edits are not rewritten, as the dialog is about to close.
    restore_values();
    rebuild_tone_tables();
    leave(dialog, IDCANCEL);
}

void use_defaults(HWND dialog) {
    take_geometry(dialog);
    // In the colour family this resets indexes 1 to 3 as well as the master levels shown here.
    for (int k = 0; k < indexes_kept(); ++k) {
        adjustments.levels_in_high[k] = 255;
        adjustments.levels_out_high[k] = 255;
        adjustments.levels_gamma[k] = 100;
        adjustments.levels_in_low[k] = 0;
        adjustments.levels_out_low[k] = 0;
    }
    // Set before show_values, whose first notification already places the midtone from this
    // offset.
    levels.offset = default_midtone_offset;
    place_default_markers();
    // Cleared before the edits are rewritten; otherwise the first notification would be spent on
    // the waiting edit instead of its own.
    levels.pending = 0;
    levels.forced = 0;
    redraw(dialog, draw_scales);
    show_values(dialog);
    adjust_frame.dirty = 1;
}

}  // namespace

extern "C" INT_PTR WINAPI Level(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
    switch (message) {
    case WM_INITDIALOG:
        open(dialog);
        return TRUE;
    case WM_PAINT:
        paint(dialog);
        return TRUE;
    case WM_TIMER:
        // The frame's timer is given this dialog's builder, so that index 0 reaches the masters
        // before the tables are built.
        frame_timer(dialog, wparam, rebuild_with_levels);
        return TRUE;
    case WM_LBUTTONDOWN:
        start_drag(dialog, lparam);
        return TRUE;
    case WM_MOUSEMOVE:
        // Mouse moves matter only between start_drag and end_drag.
        if (levels.dragged != drag_none) drag(dialog, lparam);
        return TRUE;
    case WM_LBUTTONUP:
        end_drag();
        return TRUE;
    case WM_CLOSE:
        // Closing the window counts as Cancel, so the saved values come back and the frame is
        // closed properly.
        cancel(dialog);
        return TRUE;
    case WM_COMMAND: {
        const int control = LOWORD(wparam);
        if (HIWORD(wparam) == EN_CHANGE) {
            // The identifiers of the five edits lie in one range, which also takes in that of the
            // input strip; the strip is no edit and is left out.
            if (control >= LEVELS_IN_LOW_EDIT && control <= LEVELS_OUT_HIGH_EDIT && control != LEVELS_INPUT_STRIP)
                field_changed(dialog, control);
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
