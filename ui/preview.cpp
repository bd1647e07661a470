// The preview window (dialog 700): the prescan of the whole bed with its rulers, the scan
// area's outline and size, the unit list and the Clear, Prescan and Help buttons. Its
// messages arrive through Setting; the scan area's mouse handling is in scan_area.
#include "ui/preview.h"

#include <windowsx.h>

#include <cstdio>
#include <cstring>
#include <initializer_list>

#include "acquire/messages.h"
#include "acquire/prescan.h"
#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "device/protocol.h"
#include "device/scanner.h"
#include "imaging/adjustments.h"
#include "imaging/lines.h"
#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_frame.h"
#include "ui/hover_help.h"
#include "ui/outline.h"
#include "ui/rulers.h"
#include "ui/scan_area.h"
#include "ui/thumbnails.h"

namespace {

constexpr UINT preview_timer_period = 100;  // milliseconds
constexpr UINT_PTR preview_timer_ids = 16;  // the first of the ids 0..15 that the system grants

// An id of 0 can be granted, so a flag of its own tells whether the timer runs.
struct PreviewTimer {
    bool running = false;
    UINT_PTR id = 0;
};
PreviewTimer preview_timer;

// The very first paint after the module was loaded is left unserved: the window stays
// invalid and asks again.
bool first_paint_passed = false;

constexpr UINT unit_strings = 344;  // "in", "cm", "pixel"
constexpr UINT help_path_string = 395;
constexpr UINT help_display_topic = 0;  // HH_DISPLAY_TOPIC
constexpr WORD html_help_ordinal = 14;  // HtmlHelpA
const char html_help_class_key[] = "CLSID\\{ADB880A6-D8FF-11CF-9377-00AA003B7A11}\\InprocServer32";

bool scanner_present() { return scan_settings.optical_resolution != 0; }

// The current family's tables over the picture: 8-bit pictures through table 0, 24-bit
// ones red through 0, green 1 and blue 2; the padding after each row is left alone.
void apply_tables(HGLOBAL picture, const ToneTableSet& tables) {
    auto* block = static_cast<uint8_t*>(GlobalLock(picture));
    if (!block) return;
    const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(block);
    const uint32_t width = static_cast<uint32_t>(header->biWidth);
    const uint32_t height = static_cast<uint32_t>(header->biHeight);
    const bool colour = header->biBitCount == 24;
    // A picture that is not 24-bit is taken to carry a full palette of 256 four-byte entries, so
    // its pixels start 1024 bytes after the header.
    uint8_t* pixels = block + sizeof(BITMAPINFOHEADER) + (colour ? 0 : 256 * sizeof(RGBQUAD));
    // Rows are padded to a multiple of four bytes: 5 colour pixels take 15 bytes, and (15 + 3) / 4
    // * 4 gives 16.
    const uint32_t row_bytes = ((colour ? 3 : 1) * width + 3) / 4 * 4;
    for (uint32_t row = 0; row < height; ++row, pixels += row_bytes) {
        const auto count = static_cast<uint16_t>(width);
        if (colour) {
            // The bytes of a pixel lie in the order blue, green, red, so red starts at offset 2,
            // and each pass steps 3 bytes to stay on its own channel.
            apply_tone_table(pixels + 2, tables.table[0], count, 3);
            apply_tone_table(pixels + 1, tables.table[1], count, 3);
            apply_tone_table(pixels + 0, tables.table[2], count, 3);
        } else {
            apply_tone_table(pixels, tables.table[0], count, 1);
        }
    }
    GlobalUnlock(picture);
}

// The empty box: white with a black frame inset by one pixel.
void draw_empty_box(HWND preview) {
    HWND box = GetDlgItem(preview, PREVIEW_BOX);
    HDC dc = box ? GetDC(box) : nullptr;
    if (!dc) return;
    RECT all;
    GetClientRect(box, &all);
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    RECT inset = {all.left + 1, all.top + 1, all.right - 1, all.bottom - 1};
    FrameRect(dc, &inset, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    ReleaseDC(box, dc);
}

void draw_rulers(HWND preview, HDC dc) {
    // The margins are cleared first because draw_ruler only adds ticks and labels; for pixels it
    // draws nothing, and the clearing alone takes the former ruler off.
    clear_ruler_margins(preview, dc);
    draw_ruler(preview, dc, scan_settings.unit);
}

void initialise(HWND preview) {
    ShowWindow(preview, SW_HIDE);
    HDC screen = GetDC(nullptr);
    if (screen) {
        display_bits_per_pixel = GetDeviceCaps(screen, BITSPIXEL) * GetDeviceCaps(screen, PLANES);
        ReleaseDC(nullptr, screen);
    }
    // Set before recompute_area and start_preview_timer below, which reach the window through this
    // field rather than a parameter.
    source.preview_window = preview;
    SetWindowTextA(preview, module_values.app_name);
    // Places the selection from the stored area; recompute_area further down turns it back into
    // the area and fills the size texts, so the geometry must be known first.
    take_preview_geometry(preview);
    for (UINT k = 0; k < 3; ++k) {
        char text[32] = {};
        LoadStringA(text_module(), unit_strings + k, text, sizeof text);
        SendDlgItemMessageA(preview, PREVIEW_UNIT, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    }
    // The strings go in as inch, centimetre, pixel, so that a list position equals the unit's
    // number; choose_unit relies on the same match.
    SendDlgItemMessageA(preview, PREVIEW_UNIT, CB_SETCURSEL, static_cast<WPARAM>(scan_settings.unit), 0);
    recompute_area();
    if (!scanner_present()) {
        for (int id : {PREVIEW_PRESCAN, PREVIEW_HELP, PREVIEW_UNIT}) EnableWindow(GetDlgItem(preview, id), FALSE);
    }
    start_preview_timer();
    outline_pen.phase = 0;
}

void paint(HWND preview) {
    if (!first_paint_passed) {
        first_paint_passed = true;
        return;
    }
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(preview, &ps);
    RECT meet;
    if (dc && IntersectRect(&meet, &ps.rcPaint, &preview_geometry.frame) && scanner_present()) {
        const RECT& frame = preview_geometry.frame;
        const RECT inside = {frame.left + 1, frame.top + 1, frame.right - 1, frame.bottom - 1};
        FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        draw_rulers(preview, dc);
        recompute_area();
        repaint_preview();
    }
    EndPaint(preview, &ps);
}

void timer_tick(HWND preview, WPARAM id) {
    // KillTimer leaves a WM_TIMER already posted in the queue, so a late tick of a stopped or
    // replaced timer is dropped here.
    if (!preview_timer.running || id != preview_timer.id) return;
    hover_tick(current_main_form());
    if (!scanner_present()) return;
    HWND active = GetActiveWindow();
    // The null test matters: without it a main form that does not exist would equal an absent
    // active window. The outline thus marches only while a main form or the preview is active.
    if (active && (active == source.manual_form || active == source.auto_form || active == preview))
        step_outline(preview, scan_area.selection);
}

void choose_unit(HWND preview) {
    const LRESULT position = SendDlgItemMessageA(preview, PREVIEW_UNIT, CB_GETCURSEL, 0, 0);
    if (position < 0 || position == scan_settings.unit) return;
    scan_settings.unit = static_cast<int32_t>(position);
    HDC dc = GetDC(preview);
    if (dc) {
        draw_rulers(preview, dc);
        ReleaseDC(preview, dc);
    }
    recompute_area();
}

void delete_preview_file() {
    const char* name = scanner_preview_file_name();
    // With an empty name the path would be the folder itself. The two parts are joined without a
    // separator, so the folder text must bring its own trailing backslash.
    if (temp_folder()[0] == '\0' || name[0] == '\0') return;
    char path[MAX_PATH];
    const int length = std::snprintf(path, sizeof path, "%s%s", temp_folder(), name);
    // snprintf returns the length the full path needs, so a path cut short by the buffer is not
    // passed to DeleteFileA.
    if (length > 0 && length < static_cast<int>(sizeof path)) DeleteFileA(path);
}

void clear(HWND preview) {
    SetFocus(GetDlgItem(preview, PREVIEW_CLEAR));
    // Hiding and showing the window makes its area invalid, and the resulting WM_PAINT brings the
    // box up to date after the file is deleted.
    ShowWindow(preview, SW_HIDE);
    delete_preview_file();
    ShowWindow(preview, SW_SHOW);
}

// The HTML Help control, found through its registered class location or else by its file
// name, and kept loaded: a help window it opened lives on after the call.
HMODULE html_help_control() {
    static HMODULE control = nullptr;
    if (control) return control;
    HKEY key;
    if (RegOpenKeyExA(HKEY_CLASSES_ROOT, html_help_class_key, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        char stored[MAX_PATH] = {};
        // One byte is held back, so the text ends with a zero even when the registry value was
        // stored without one.
        DWORD size = sizeof stored - 1;
        DWORD type = 0;
        if (RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(stored), &size) == ERROR_SUCCESS &&
            (type == REG_SZ || type == REG_EXPAND_SZ)) {
            char expanded[MAX_PATH] = {};
            const DWORD length = ExpandEnvironmentStringsA(stored, expanded, sizeof expanded);
            // The returned length counts the terminating zero, and a value above the buffer size
            // means the expansion did not fit.
            if (length > 0 && length <= sizeof expanded) control = LoadLibraryA(expanded);
        }
        RegCloseKey(key);
    }
    if (!control) control = LoadLibraryA("hhctrl.ocx");
    return control;
}

void open_help(HWND preview) {
    char path[MAX_PATH + 128] = {};
    const UINT length = GetWindowsDirectoryA(path, 256);
    // With too small a buffer the call returns the size it needs, hence the upper test. At most
    // 255 characters plus a tail of at most 127 fit the 388 bytes of path, which the strcat below
    // depends on.
    if (length == 0 || length > 255) return;
    char tail[128] = {};
    if (LoadStringA(text_module(), help_path_string, tail, sizeof tail) <= 0) return;
    std::strcat(path, tail);
    HMODULE control = html_help_control();
    if (!control) return;
    using HtmlHelpProc = HWND(WINAPI*)(HWND, LPCSTR, UINT, DWORD_PTR);
    auto html_help = reinterpret_cast<HtmlHelpProc>(
        reinterpret_cast<void*>(GetProcAddress(control, MAKEINTRESOURCEA(html_help_ordinal))));
    if (html_help) html_help(preview, path, help_display_topic, 0);
}

// The checks before a prescan, in order; the message of the first that fails, or 0.
UINT prescan_refusal() {
    if (scanner_open() != 0) return 104;  // "Scanner Not Ready"
    uint8_t status = 0;
    if (!scanner_get_status(&status)) return 104;
    if (const UINT message = status_message_id(status)) return message;
    uint8_t ext_status[ext_status_size] = {};
    if (!scanner_get_ext_status(ext_status)) return 206;  // "Machine Error"
    const uint8_t flags = ext_status_flags(ext_status);
    if (flags & EXT_JAM) return 117;              // "Document JAM on machine"
    if (flags & EXT_DOCUMENT_LOADED) return 116;  // "Prescan is not supported ADF scanning"
    return 0;
}

void prescan(HWND preview) {
    SetFocus(GetDlgItem(preview, PREVIEW_PRESCAN));
    // Neither the outline nor the hover help is stepped during the checks and the scan; the
    // restart at the end is reached on both paths.
    stop_preview_timer();
    if (const UINT refusal = prescan_refusal()) {
        show_message(preview, refusal, nullptr);
    } else {
        HWND form = current_main_form();
        if (form) ShowWindow(form, SW_HIDE);
        ShowWindow(preview, SW_HIDE);
        run_prescan();
        if (form) ShowWindow(form, SW_SHOW);
        ShowWindow(preview, SW_SHOW);
    }
    start_preview_timer();
}

bool command(HWND preview, WPARAM wparam) {
    switch (LOWORD(wparam)) {
    case PREVIEW_CLEAR: clear(preview); return true;
    case PREVIEW_UNIT:
        if (HIWORD(wparam) == CBN_SELCHANGE) choose_unit(preview);
        return true;
    case PREVIEW_PRESCAN: prescan(preview); return true;
    case PREVIEW_HELP: open_help(preview); return true;
    default: return false;
    }
}

}  // namespace

bool preview_message(HWND preview, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result) {
    const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
    *result = TRUE;
    switch (message) {
    case WM_INITDIALOG: initialise(preview); return true;
    case WM_PAINT: paint(preview); return true;
    case WM_TIMER: timer_tick(preview, wparam); return true;
    case WM_MOUSEMOVE:
        if (scan_area.dragging) area_drag(preview, x, y);
        else area_hover(preview, x, y);
        return true;
    case WM_LBUTTONDOWN: area_press(preview, x, y); return true;
    case WM_LBUTTONUP: area_release(preview, x, y); return true;
    case WM_LBUTTONDBLCLK: area_double_click(preview, x, y); return true;
    case WM_COMMAND:
        if (command(preview, wparam)) return true;
        break;
    default: break;
    }
    *result = FALSE;
    return false;
}

void repaint_preview() {
    HWND preview = source.preview_window;
    if (scan_job.acquisition_busy || !preview) return;
    const int32_t family = scan_family(scan_settings.scan_mode);
    if (scan_settings.manual_mode) rebuild_tone_tables();
    else auto_tone_tables();
    draw_empty_box(preview);
    HWND box = GetDlgItem(preview, PREVIEW_BOX);
    RECT box_rect = {};
    if (box) GetClientRect(box, &box_rect);
    PictureSize size;
    // The picture is loaded for each repaint and freed again, because apply_tables alters its
    // pixels in place; applying the tables to a kept copy would correct it twice.
    if (box && load_thumbnail(box_rect, &size, 0)) {
        apply_tables(thumbnail_pictures.before, adjustments.tone_tables[family]);
        draw_thumbnail(preview, PREVIEW_BOX, thumbnail_pictures.before, size);
        free_thumbnails();
    }
    // Drawn last, on a box just painted over: in exclusive-or mode this puts the outline on, while
    // over a surviving one it would erase it.
    draw_area_outline(preview);
}

void start_preview_timer() {
    HWND preview = source.preview_window;
    // Stopping first keeps a second start from leaving two timers alive with only one id
    // remembered.
    stop_preview_timer();
    if (!preview) return;
    for (UINT_PTR id = 0; id < preview_timer_ids; ++id) {
        // With a window given, SetTimer returns nonzero on success even for id 0, so the requested
        // id is kept rather than the result. If none is granted, running stays false.
        if (SetTimer(preview, id, preview_timer_period, nullptr)) {
            preview_timer = PreviewTimer{true, id};
            return;
        }
    }
}

void stop_preview_timer() {
    if (preview_timer.running && source.preview_window) KillTimer(source.preview_window, preview_timer.id);
    preview_timer.running = false;
}

bool preview_timer_running() { return preview_timer.running; }

void reset_outline_phase() { outline_pen.phase = 0; }

void set_arrow_cursor_state() {
    // area_hover sets a cursor only when its state changes, so recording cursor_outside here makes
    // the next hover over the area put its cursor back.
    if (scan_area.cursor_state == cursor_outside) return;
    scan_area.cursor_state = cursor_outside;
    SetCursor(module_values.arrow_cursor ? module_values.arrow_cursor : LoadCursorA(nullptr, IDC_ARROW));
}
