// Hover help: resting the pointer on one of the Manual form's picture buttons for 600 ms
// shows a small yellow label with the adjustment's name. The preview timer drives the
// check; the mouse hook and the pressed drawing of the buttons keep it quiet while the
// left button is down.
#include "ui/hover_help.h"

#include "twain/state.h"

namespace {

struct HoverEntry {
    int control;
    UINT string_id;
};

// Ends at the first control of -1.
const HoverEntry hover_table[] = {
    {753, 75}, {754, 76}, {755, 77}, {756, 78}, {757, 79}, {758, 80}, {-1, 0},
};

constexpr DWORD hover_delay = 600;
constexpr int longest_text = 34;

int current_index = -1;
HWND label = nullptr;
bool hover_started = false;
DWORD hover_start = 0;
bool pressed = false;

HFONT label_font() {
    return CreateFontA(14, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

// What the label shows, kept while it lives so that it can paint itself again.
HFONT shown_font = nullptr;
char shown_text[longest_text + 1] = {};
int shown_length = 0;
WNDPROC static_procedure = nullptr;

// A black frame with the text centred on yellow inside it.
void paint_label(HWND window, HDC dc) {
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    RECT inside = client;
    InflateRect(&inside, -1, -1);
    HGDIOBJ old_font = SelectObject(dc, shown_font);
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 0));
    SetBkMode(dc, OPAQUE);
    UINT old_align = SetTextAlign(dc, TA_CENTER | TA_TOP);
    ExtTextOutA(dc, (client.left + client.right) / 2, 1, ETO_OPAQUE | ETO_CLIPPED, &inside, shown_text,
                static_cast<UINT>(shown_length), nullptr);
    SetTextAlign(dc, old_align);
    SelectObject(dc, old_font);
}

// The label is drawn at once when it is created; should something cover it later, it
// draws the same again rather than the static control's bare frame.
LRESULT CALLBACK label_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_ERASEBKGND) return 1;
    if (message == WM_PAINT) {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        paint_label(window, dc);
        EndPaint(window, &paint);
        return 0;
    }
    return CallWindowProcA(static_procedure, window, message, wparam, lparam);
}

// The label below and to the right of the pointer (in the form's client coordinates), or
// to its left where it would reach the form's right edge.
void create_label(HWND form, POINT pointer, const char* text, int length) {
    shown_font = label_font();
    lstrcpynA(shown_text, text, sizeof shown_text);
    shown_length = length;
    HDC form_dc = GetDC(form);
    HGDIOBJ old_font = SelectObject(form_dc, shown_font);
    SIZE extent{};
    GetTextExtentPoint32A(form_dc, text, length, &extent);
    SelectObject(form_dc, old_font);
    ReleaseDC(form, form_dc);

    int width = extent.cx + 3;
    int height = extent.cy;
    RECT frame;
    GetWindowRect(form, &frame);
    int x = pointer.x;
    if (x + width + 8 > (frame.right - frame.left) - 2) x = x - width - 8;
    label = CreateWindowExA(WS_EX_TOPMOST, "STATIC", "", WS_CHILD | WS_VISIBLE | SS_BLACKFRAME, x + 8,
                            pointer.y + 18, width, height, form, nullptr, module_values.own_module, nullptr);
    if (label) {
        static_procedure = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(label, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(label_procedure)));
        HDC dc = GetDC(label);
        paint_label(label, dc);
        ReleaseDC(label, dc);
    } else {
        DeleteObject(shown_font);
        shown_font = nullptr;
    }
    // Painted already: no repaint of the form, and so of the label, follows.
    ValidateRect(form, nullptr);
}

// The label dies with its form; a handle left over from a form that is gone is forgotten
// with its pending state (and never taken for a window that has its number now).
bool label_showing() {
    if (label && IsWindow(label) &&
        GetWindowLongPtrA(label, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(label_procedure))
        return true;
    if (label) {
        current_index = -1;
        hover_started = false;
    }
    label = nullptr;
    if (shown_font) DeleteObject(shown_font);
    shown_font = nullptr;
    return false;
}

bool is_source_window(HWND window) {
    return window && (window == source.manual_form || window == source.auto_form || window == source.preview_window);
}

}  // namespace

void remove_hover_label() {
    if (label_showing()) DestroyWindow(label);
    if (shown_font) DeleteObject(shown_font);
    shown_font = nullptr;
    label = nullptr;
    current_index = -1;
    hover_started = false;
}

void set_hover_pressed(bool is_pressed) { pressed = is_pressed; }

void hover_tick(HWND main_form) { hover_tick_at(main_form, GetTickCount()); }

void hover_tick_at(HWND form, DWORD now) {
    // A pending label is forgotten as well as a showing one, so that after a press the
    // pointer has to rest the full time again.
    if (pressed || !is_source_window(GetActiveWindow()) || !form) {
        remove_hover_label();
        return;
    }
    POINT pointer;
    if (!GetCursorPos(&pointer)) return;
    ScreenToClient(form, &pointer);

    for (int i = 0; hover_table[i].control != -1; ++i) {
        HWND button = GetDlgItem(form, hover_table[i].control);
        if (!button || !IsWindowVisible(button)) continue;
        RECT area;
        GetWindowRect(button, &area);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
        if (!PtInRect(&area, pointer)) continue;

        if (i != current_index) {
            hover_started = false;
        } else if (label_showing()) {
            return;
        }
        if (label_showing()) {
            // The label of another button goes at once; this one starts its own wait.
            remove_hover_label();
        }
        current_index = i;
        if (!hover_started) {
            hover_start = now;
            hover_started = true;
        }
        if (now - hover_start < hover_delay) return;
        char text[longest_text + 1] = {};
        int length = LoadStringA(text_module(), hover_table[i].string_id, text, sizeof text);
        create_label(form, pointer, text, length);
        return;
    }
    remove_hover_label();
}

HWND hover_label() { return label_showing() ? label : nullptr; }

extern "C" LRESULT CALLBACK MouseFilter(int code, WPARAM wparam, LPARAM lparam) {
    if (code == HC_ACTION && (wparam == WM_LBUTTONDOWN || wparam == WM_LBUTTONUP)) {
        pressed = wparam == WM_LBUTTONDOWN;
        remove_hover_label();
    }
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
