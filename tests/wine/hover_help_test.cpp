// Hover help over the Manual form's picture buttons: when the label comes and goes, where
// it opens and what it looks like on the screen, the mouse hook fed with real input, and
// how far the hook reaches (only the host's own thread, never another program).
#include <windows.h>
#include <tlhelp32.h>
#include <winternl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config/settings_file.h"
#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/scanner_session.h"
#include "tests/wine/bench/screenshot.h"
#include "tests/wine/bench/source_objects.h"
#include "twain/proc_address.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/hover_help.h"

namespace {

// ---------------------------------------------------------------------------------------
// The other program of the hook test: this executable started again as
//   hover_help_test.exe --hover-window-program <x> <y> <event prefix>
// shows a plain window at (x, y), signals "<prefix>-ready", signals "<prefix>-moved" once
// the pointer has moved over it a few times, and on "<prefix>-done" ends with the number of
// times QLX7K1.ds was loaded into it (any hook procedure of the source would load it).
// It runs before the test bench's main, which it never reaches.

constexpr int window_program_size = 200;
int window_moves = 0;
HANDLE window_moved_event = nullptr;
int source_loads = 0;

struct DllNotificationData {
    ULONG flags;
    const UNICODE_STRING* full_name;
    const UNICODE_STRING* base_name;
    void* base;
    ULONG size;
};
using DllNotification = VOID(CALLBACK*)(ULONG reason, const DllNotificationData* data, void* context);
using RegisterDllNotification = NTSTATUS(NTAPI*)(ULONG flags, DllNotification notification, void* context,
                                                 void** cookie);

VOID CALLBACK note_dll_load(ULONG reason, const DllNotificationData* data, void*) {
    if (reason != 1 || !data || !data->base_name) return;  // 1: loaded
    std::wstring name(data->base_name->Buffer, data->base_name->Length / sizeof(wchar_t));
    CharUpperW(&name[0]);
    if (name == L"QLX7K1.DS") ++source_loads;
}

LRESULT CALLBACK window_program_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    if (message == WM_MOUSEMOVE && ++window_moves == 3) SetEvent(window_moved_event);
    return DefWindowProcA(window, message, wparam, lparam);
}

int run_window_program(int x, int y, const std::string& prefix) {
    auto register_notification =
        proc_address<RegisterDllNotification>(GetModuleHandleA("ntdll.dll"), "LdrRegisterDllNotification");
    void* cookie = nullptr;
    if (!register_notification || register_notification(0, note_dll_load, nullptr, &cookie) != 0) return 200;
    HANDLE ready = OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + "-ready").c_str());
    window_moved_event = OpenEventA(EVENT_MODIFY_STATE, FALSE, (prefix + "-moved").c_str());
    HANDLE done = OpenEventA(SYNCHRONIZE, FALSE, (prefix + "-done").c_str());
    if (!ready || !window_moved_event || !done) return 201;

    WNDCLASSA window_class{};
    window_class.lpfnWndProc = window_program_procedure;
    window_class.hInstance = GetModuleHandleA(nullptr);
    window_class.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    window_class.lpszClassName = "HoverWindowProgram";
    RegisterClassA(&window_class);
    HWND window = CreateWindowExA(WS_EX_TOPMOST, "HoverWindowProgram", "", WS_POPUP | WS_VISIBLE, x, y,
                                  window_program_size, window_program_size, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    if (!window) return 202;
    SetEvent(ready);
    const DWORD start = GetTickCount();
    while (GetTickCount() - start < 120000) {
        if (MsgWaitForMultipleObjects(1, &done, FALSE, 100, QS_ALLINPUT) == WAIT_OBJECT_0) break;
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
    }
    DestroyWindow(window);
    return source_loads + (GetModuleHandleA("QLX7K1.ds") ? 100 : 0);
}

// Runs the other program when this process was started as one.
const bool window_program_checked = [] {
    const char* line = GetCommandLineA();
    const char* option = std::strstr(line, "--hover-window-program ");
    if (!option) return false;
    int x = 0, y = 0;
    char prefix[100] = {};
    if (std::sscanf(option, "--hover-window-program %d %d %99s", &x, &y, prefix) != 3) ExitProcess(203);
    ExitProcess(static_cast<UINT>(run_window_program(x, y, prefix)));
}();

// ---------------------------------------------------------------------------------------
// Driving the pointer, the activation and the clock.

// Waits for a condition, pumping this thread's messages meanwhile.
template <typename Condition>
bool pump_until(Condition condition, DWORD milliseconds = 10000) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (condition()) return true;
        if (GetTickCount() - start >= milliseconds) return false;
        Sleep(10);
    }
}

// The pointer moved to a point of the screen as real input, so that hooks see it. The
// desktop's X window reports the warps of earlier moves a little later and may put the
// pointer back for a moment: it has to stay at the point for a while.
bool move_pointer(POINT screen) {
    SetCursorPos(screen.x, screen.y);
    DWORD there_since = GetTickCount();
    return pump_until([&] {
        POINT now{};
        GetCursorPos(&now);
        if (now.x != screen.x || now.y != screen.y) {
            SetCursorPos(screen.x, screen.y);
            there_since = GetTickCount();
            return false;
        }
        return GetTickCount() - there_since >= 250;
    });
}

void send_button(DWORD flags) {
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    SendInput(1, &input, sizeof input);
}

// Other programs on the desktop may take the activation away: ask for it until it holds.
bool activate(HWND window) {
    return pump_until([&] {
        SetForegroundWindow(window);
        SetActiveWindow(window);
        return GetActiveWindow() == window;
    });
}

RECT client_rect_of(HWND form, int id) {
    RECT area{};
    GetWindowRect(GetDlgItem(form, id), &area);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

POINT to_screen(HWND form, POINT client) {
    ClientToScreen(form, &client);
    return client;
}

// The label's font as the help names it, and the size a text takes in it on the form.
HFONT label_font() {
    return CreateFontA(14, 0, 0, 0, FW_DONTCARE, FALSE, FALSE, FALSE, ANSI_CHARSET, OUT_DEFAULT_PRECIS,
                       CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, "MS Sans Serif");
}

SIZE text_size(HWND form, const char* text) {
    HFONT font = label_font();
    HDC dc = GetDC(form);
    HGDIOBJ old = SelectObject(dc, font);
    SIZE size{};
    GetTextExtentPoint32A(dc, text, static_cast<int>(std::strlen(text)), &size);
    SelectObject(dc, old);
    ReleaseDC(form, dc);
    DeleteObject(font);
    return size;
}

RECT label_rect(HWND form) {
    RECT area{};
    HWND label = hover_label();
    if (!label) return area;
    GetWindowRect(label, &area);
    MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
    return area;
}

// ---------------------------------------------------------------------------------------
// Reading the label back from the screen.

struct Pixels {
    int width = 0, height = 0;
    std::vector<COLORREF> colours;
    COLORREF at(int x, int y) const { return colours[static_cast<size_t>(y) * width + x]; }
};

Pixels read_pixels(HDC source_dc, int width, int height) {
    Pixels pixels;
    pixels.width = width;
    pixels.height = height;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HDC memory = CreateCompatibleDC(source_dc);
    HBITMAP picture = CreateDIBSection(source_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, picture);
    BitBlt(memory, 0, 0, width, height, source_dc, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* bgrx = static_cast<const BYTE*>(bits);
    for (int k = 0; k < width * height; ++k, bgrx += 4) pixels.colours.push_back(RGB(bgrx[2], bgrx[1], bgrx[0]));
    SelectObject(memory, old);
    DeleteObject(picture);
    DeleteDC(memory);
    return pixels;
}

Pixels label_on_screen() {
    HWND label = hover_label();
    RECT client;
    GetClientRect(label, &client);
    HDC dc = GetDC(label);
    Pixels pixels = read_pixels(dc, client.right, client.bottom);
    ReleaseDC(label, dc);
    return pixels;
}

// The text as black ink on yellow, drawn on its own in a bitmap of the label's size.
Pixels reference_text(const char* text, int width, int height) {
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP picture = CreateCompatibleBitmap(screen, width, height);
    HGDIOBJ old_picture = SelectObject(memory, picture);
    RECT all{0, 0, width, height};
    HBRUSH yellow = CreateSolidBrush(RGB(255, 255, 0));
    FillRect(memory, &all, yellow);
    DeleteObject(yellow);
    HFONT font = label_font();
    HGDIOBJ old_font = SelectObject(memory, font);
    SetBkMode(memory, TRANSPARENT);
    SetTextColor(memory, RGB(0, 0, 0));
    IntersectClipRect(memory, 1, 1, width - 1, height - 1);
    TextOutA(memory, 1, 1, text, static_cast<int>(std::strlen(text)));
    SelectObject(memory, old_font);
    DeleteObject(font);
    Pixels pixels = read_pixels(memory, width, height);
    SelectObject(memory, old_picture);
    DeleteObject(picture);
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
    return pixels;
}

// The pixels inside the one-pixel border that are not yellow, cut to their bounds.
struct Ink {
    int left = 0, right = 0;  // margins between the border and the ink
    std::vector<std::string> rows;
};

Ink ink_of(const Pixels& pixels) {
    const COLORREF yellow = RGB(255, 255, 0);
    int left = pixels.width, right = -1, top = pixels.height, bottom = -1;
    for (int y = 1; y < pixels.height - 1; ++y)
        for (int x = 1; x < pixels.width - 1; ++x)
            if (pixels.at(x, y) != yellow) {
                left = std::min(left, x), right = std::max(right, x);
                top = std::min(top, y), bottom = std::max(bottom, y);
            }
    Ink ink;
    if (right < 0) return ink;
    ink.left = left - 1;
    ink.right = pixels.width - 2 - right;
    for (int y = top; y <= bottom; ++y) {
        std::string row;
        for (int x = left; x <= right; ++x) row += pixels.at(x, y) == yellow ? '.' : '#';
        ink.rows.push_back(row);
    }
    return ink;
}

// The label as the help draws it: a black border one pixel wide, yellow inside, and the
// text in black ink, centred.
void expect_label_look(const char* text) {
    ASSERT_NE(hover_label(), nullptr);
    Pixels shown = label_on_screen();
    ASSERT_GT(shown.width, 2);
    ASSERT_GT(shown.height, 2);
    int border_faults = 0;
    for (int x = 0; x < shown.width; ++x)
        border_faults += (shown.at(x, 0) != 0) + (shown.at(x, shown.height - 1) != 0);
    for (int y = 0; y < shown.height; ++y)
        border_faults += (shown.at(0, y) != 0) + (shown.at(shown.width - 1, y) != 0);
    EXPECT_EQ(border_faults, 0) << "black border around \"" << text << "\"";
    EXPECT_EQ(shown.at(1, 1), RGB(255, 255, 0));
    EXPECT_EQ(shown.at(shown.width - 2, shown.height - 2), RGB(255, 255, 0));

    Ink ink = ink_of(shown);
    Ink expected = ink_of(reference_text(text, shown.width, shown.height));
    ASSERT_FALSE(expected.rows.empty());
    // Glyphs may reach a pixel or two past the measured width, and the label clips them
    // there: the same ink, left-aligned, over the columns both show.
    ASSERT_EQ(ink.rows.size(), expected.rows.size()) << "the text \"" << text << "\"";
    const size_t shown_columns = ink.rows.empty() ? 0 : ink.rows[0].size();
    const size_t expected_columns = expected.rows[0].size();
    EXPECT_LE(std::max(shown_columns, expected_columns) - std::min(shown_columns, expected_columns), 2u);
    const size_t common = std::min(shown_columns, expected_columns);
    for (size_t row = 0; row < ink.rows.size(); ++row)
        EXPECT_EQ(ink.rows[row].substr(0, common), expected.rows[row].substr(0, common))
            << "the text \"" << text << "\", ink row " << row;
    // Centred: the text starts one pixel or two inside the border (half of the three
    // pixels the label is wider than the text), where the reference starts at one.
    EXPECT_GE(ink.left - expected.left, 0) << "centred";
    EXPECT_LE(ink.left - expected.left, 1) << "centred";
}

// ---------------------------------------------------------------------------------------
// A form from the Manual (730) or Auto (710) template with a procedure of its own, so that
// only the help is under test; it stands for the current main form.

INT_PTR CALLBACK plain_form(HWND, UINT message, WPARAM, LPARAM) { return message == WM_INITDIALOG; }

struct HoverCase {
    int control;
    const char* text;
};

const HoverCase hover_cases[] = {
    {753, "Brightness/Contrast"}, {754, "Sharp"}, {755, "Curves"},
    {756, "Levels"}, {757, "Color Balance"}, {758, "Hue/Saturation"},
};

class HoverForm : public SourceObjects {
protected:
    void SetUp() override {
        SourceObjects::SetUp();
        remove_hover_label();
        set_hover_pressed(false);
    }

    void TearDown() override {
        remove_hover_label();
        set_hover_pressed(false);
        for (HHOOK hook : hooks) UnhookWindowsHookEx(hook);
        if (form) DestroyWindow(form);
        if (other_window) DestroyWindow(other_window);
        SourceObjects::TearDown();
    }

    void make_form(int template_id) {
        form = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id), nullptr, plain_form, 0);
        ASSERT_NE(form, nullptr) << "dialog " << template_id;
        (template_id == 730 ? source.manual_form : source.auto_form) = form;
        // Above the other programs of the desktop, so that the pointer meets the form.
        SetWindowPos(form, HWND_TOPMOST, 120, 120, 0, 0, SWP_NOSIZE | SWP_SHOWWINDOW);
        ASSERT_TRUE(activate(form));
    }

    // The pointer on a point of the form (client coordinates).
    void point_at(POINT client) {
        ASSERT_TRUE(move_pointer(to_screen(form, client)));
        pointer = client;
    }

    void point_at(int control) {
        RECT area = client_rect_of(form, control);
        point_at(POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2});
    }

    // A tick with the form active, as the help needs; other programs on the desktop may
    // take the activation away in between.
    void tick(DWORD now) {
        if (GetActiveWindow() != form && !activate(form)) ADD_FAILURE() << "the form cannot be made active";
        hover_tick_at(form, now);
        EXPECT_EQ(GetActiveWindow(), form) << "the activation went elsewhere during the tick";
    }

    // The pointer has rested on the control from t0: a label is due at t0 + 600.
    void show_label(int control, DWORD t0) {
        point_at(control);
        tick(t0);
        tick(t0 + 600);
    }

    HWND form = nullptr;
    HWND other_window = nullptr;
    std::vector<HHOOK> hooks;
    POINT pointer{};
};

TEST_F(HoverForm, LabelShowsAfterTheRestOfSixHundredMillisecondsWithTheButtonsName) {
    make_form(730);
    for (const HoverCase& c : hover_cases) {
        SCOPED_TRACE(c.text);
        remove_hover_label();
        point_at(c.control);
        const DWORD t0 = 1000000;
        for (DWORD t : {0u, 100u, 599u}) {
            tick(t0 + t);
            EXPECT_EQ(hover_label(), nullptr) << t << " ms";
        }
        tick(t0 + 600);
        HWND label = hover_label();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(GetParent(label), form);
        char class_name[16] = {};
        GetClassNameA(label, class_name, sizeof class_name);
        EXPECT_STRCASEEQ(class_name, "Static");
        EXPECT_EQ(GetWindowTextLengthA(label), 0);
        EXPECT_TRUE(GetWindowLongA(label, GWL_STYLE) & SS_BLACKFRAME);

        // Below and to the right of the pointer, as wide as the text and three pixels.
        SIZE text = text_size(form, c.text);
        RECT area = label_rect(form);
        EXPECT_EQ(area.left, pointer.x + 8);
        EXPECT_EQ(area.top, pointer.y + 18);
        EXPECT_EQ(area.right - area.left, text.cx + 3);
        EXPECT_EQ(area.bottom - area.top, text.cy);
        expect_label_look(c.text);

        // It stays while the pointer rests, the same window.
        tick(t0 + 5000);
        EXPECT_EQ(hover_label(), label);
    }
    // The tick count wraps around without a label too early or too late.
    remove_hover_label();
    point_at(755);
    tick(0xFFFFFF00u);
    tick(0xFFFFFF00u + 599);
    EXPECT_EQ(hover_label(), nullptr);
    tick(0xFFFFFF00u + 600);
    EXPECT_NE(hover_label(), nullptr);
}

TEST_F(HoverForm, AnotherButtonRemovesTheLabelAtOnceAndShowsItsOwnAfterANewWait) {
    make_form(730);
    const DWORD t0 = 5000000;
    show_label(753, t0);
    ASSERT_NE(hover_label(), nullptr);
    HWND first = hover_label();

    point_at(754);
    tick(t0 + 700);
    EXPECT_EQ(hover_label(), nullptr) << "the first label goes at once";
    EXPECT_FALSE(IsWindow(first));
    tick(t0 + 1299);
    EXPECT_EQ(hover_label(), nullptr) << "the new wait starts on the new button";
    tick(t0 + 1300);
    ASSERT_NE(hover_label(), nullptr);
    EXPECT_EQ(label_rect(form).right - label_rect(form).left, text_size(form, "Sharp").cx + 3);

    // Off the buttons the label goes, and coming back means waiting again.
    point_at(POINT{3, 3});
    tick(t0 + 1400);
    EXPECT_EQ(hover_label(), nullptr);
    point_at(754);
    tick(t0 + 1500);
    tick(t0 + 2099);
    EXPECT_EQ(hover_label(), nullptr);
    tick(t0 + 2100);
    EXPECT_NE(hover_label(), nullptr);

    // The label's place follows the pointer at the moment it opens.
    remove_hover_label();
    RECT area = client_rect_of(form, 756);
    point_at(POINT{area.left + 2, area.bottom - 3});
    tick(t0 + 3000);
    point_at(POINT{area.right - 3, area.top + 2});
    tick(t0 + 3600);
    ASSERT_NE(hover_label(), nullptr);
    EXPECT_EQ(label_rect(form).left, area.right - 3 + 8);
    EXPECT_EQ(label_rect(form).top, area.top + 2 + 18);
}

TEST_F(HoverForm, NearTheRightEdgeTheLabelOpensToTheLeftOfThePointer) {
    make_form(730);
    // The form cut down to end a few pixels after the last button.
    RECT last = client_rect_of(form, 758);
    RECT frame;
    GetWindowRect(form, &frame);
    POINT origin{0, 0};
    ClientToScreen(form, &origin);
    const int window_width = (origin.x - frame.left) + last.right + 12;
    SetWindowPos(form, nullptr, 0, 0, window_width, frame.bottom - frame.top, SWP_NOMOVE | SWP_NOZORDER);
    ASSERT_TRUE(activate(form));

    const DWORD t0 = 9000000;
    show_label(758, t0);
    ASSERT_NE(hover_label(), nullptr);
    SIZE text = text_size(form, "Hue/Saturation");
    ASSERT_GT(pointer.x + text.cx + 3 + 8, window_width - 2) << "the case needs a label that would not fit";
    RECT area = label_rect(form);
    EXPECT_EQ(area.right, pointer.x) << "ends at the pointer";
    EXPECT_EQ(area.left, pointer.x - (text.cx + 3));
    EXPECT_EQ(area.top, pointer.y + 18);
    expect_label_look("Hue/Saturation");

    // Where it fits, it opens to the right on the same form.
    remove_hover_label();
    show_label(753, t0 + 1000);
    SIZE first_text = text_size(form, "Brightness/Contrast");
    ASSERT_LE(pointer.x + first_text.cx + 3 + 8, window_width - 2);
    EXPECT_EQ(label_rect(form).left, pointer.x + 8);
}

TEST_F(HoverForm, ButtonsHiddenForGrayAndBlackAndWhiteShowNothing) {
    make_form(730);
    // Gray hides 757 and 758, photo and black and white 754 to 758.
    for (int control = 754; control <= 758; ++control) ShowWindow(GetDlgItem(form, control), SW_HIDE);
    const DWORD t0 = 2000000;
    for (int control = 754; control <= 758; ++control) {
        SCOPED_TRACE(control);
        remove_hover_label();
        point_at(control);
        tick(t0);
        tick(t0 + 600);
        tick(t0 + 5000);
        EXPECT_EQ(hover_label(), nullptr);
    }
    show_label(753, t0 + 10000);
    EXPECT_NE(hover_label(), nullptr) << "753 is always shown and has its label";
}

TEST_F(HoverForm, TheAutoFormHasNoLabels) {
    make_form(710);
    // On every control of the form and where the Manual form has its picture buttons.
    std::vector<POINT> points;
    for (HWND child = GetWindow(form, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        RECT area;
        GetWindowRect(child, &area);
        MapWindowPoints(nullptr, form, reinterpret_cast<POINT*>(&area), 2);
        points.push_back(POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2});
    }
    RECT scan = client_rect_of(form, 718);
    for (int x = scan.left + 4; x < scan.right; x += 30) points.push_back(POINT{x, scan.bottom - 4});
    const DWORD t0 = 3000000;
    for (POINT point : points) {
        point_at(point);
        tick(t0);
        tick(t0 + 600);
        tick(t0 + 2000);
        if (hover_label()) ADD_FAILURE() << "label at " << point.x << ", " << point.y;
        remove_hover_label();
    }
    EXPECT_GE(points.size(), 20u);
}

TEST_F(HoverForm, NothingShowsWhileAnotherWindowIsActive) {
    make_form(730);
    const DWORD t0 = 4000000;
    show_label(755, t0);
    ASSERT_NE(hover_label(), nullptr);
    other_window = CreateWindowExA(0, "STATIC", "elsewhere", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 600, 600, 200, 100,
                                   nullptr, nullptr, GetModuleHandleA(nullptr), nullptr);
    // Ticks with the other window active.
    const auto tick_elsewhere = [&](DWORD now) {
        if (GetActiveWindow() != other_window && !activate(other_window)) ADD_FAILURE() << "cannot activate";
        hover_tick_at(form, now);
    };
    tick_elsewhere(t0 + 700);
    EXPECT_EQ(hover_label(), nullptr) << "removed when the form is no longer active";
    tick_elsewhere(t0 + 1400);
    tick_elsewhere(t0 + 5000);
    EXPECT_EQ(hover_label(), nullptr);

    // The preview window counts as one of the source's own.
    source.preview_window = other_window;
    tick_elsewhere(t0 + 6000);
    tick_elsewhere(t0 + 6600);
    EXPECT_NE(hover_label(), nullptr);
}

// Counts the left button's messages that reached the hook procedure after it: installed
// last, it runs first and passes each event on to MouseFilter.
int left_downs = 0;
int left_ups = 0;

LRESULT CALLBACK count_left_button(int code, WPARAM wparam, LPARAM lparam) {
    LRESULT result = CallNextHookEx(nullptr, code, wparam, lparam);
    if (code == HC_ACTION && wparam == WM_LBUTTONDOWN) ++left_downs;
    if (code == HC_ACTION && wparam == WM_LBUTTONUP) ++left_ups;
    return result;
}

TEST_F(HoverForm, HoldingTheLeftButtonShowsNothingUntilReleasedAndRestedAgain) {
    make_form(730);
    hooks.push_back(SetWindowsHookExA(WH_MOUSE, MouseFilter, nullptr, GetCurrentThreadId()));
    hooks.push_back(SetWindowsHookExA(WH_MOUSE, count_left_button, nullptr, GetCurrentThreadId()));
    ASSERT_NE(hooks[0], nullptr);
    ASSERT_NE(hooks[1], nullptr);
    left_downs = left_ups = 0;

    show_label(755, GetTickCount());
    ASSERT_NE(hover_label(), nullptr);
    send_button(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(pump_until([] { return left_downs == 1; })) << "the press reached the hook";
    EXPECT_EQ(hover_label(), nullptr) << "the press removes the label";
    const DWORD held = GetTickCount();
    for (DWORD t : {0u, 600u, 5000u}) {
        tick(held + t);
        EXPECT_EQ(hover_label(), nullptr) << "held for " << t << " ms";
    }

    send_button(MOUSEEVENTF_LEFTUP);
    ASSERT_TRUE(pump_until([] { return left_ups == 1; })) << "the release reached the hook";
    ASSERT_TRUE(activate(form));
    const DWORD released = GetTickCount();
    tick(released);
    tick(released + 599);
    EXPECT_EQ(hover_label(), nullptr) << "a new rest begins at the release";
    tick(released + 600);
    EXPECT_NE(hover_label(), nullptr);
}

TEST_F(HoverForm, TheHookActsOnlyOnTheLeftButtonsActions) {
    make_form(730);
    MOUSEHOOKSTRUCT event{};
    struct FilterCase {
        int code;
        WPARAM message;
        bool removes;
    };
    const FilterCase cases[] = {
        {HC_ACTION, WM_LBUTTONDOWN, true}, {HC_ACTION, WM_LBUTTONUP, true},
        {HC_NOREMOVE, WM_LBUTTONDOWN, false}, {HC_ACTION, WM_RBUTTONDOWN, false},
        {HC_ACTION, WM_MOUSEMOVE, false}, {HC_ACTION, WM_LBUTTONDBLCLK, false},
    };
    DWORD t0 = 6000000;
    for (const FilterCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << ", message " << c.message);
        remove_hover_label();
        show_label(756, t0);
        ASSERT_NE(hover_label(), nullptr);
        HWND label = hover_label();
        MouseFilter(c.code, c.message, reinterpret_cast<LPARAM>(&event));
        EXPECT_EQ(hover_label() == nullptr, c.removes);
        if (!c.removes) {
            EXPECT_EQ(hover_label(), label);
        }
        MouseFilter(HC_ACTION, WM_LBUTTONUP, reinterpret_cast<LPARAM>(&event));
        t0 += 10000;
    }

    // A press keeps the help quiet until the release; so does a button drawn pressed.
    for (bool by_drawing : {false, true}) {
        SCOPED_TRACE(by_drawing ? "drawn pressed" : "hook");
        remove_hover_label();
        if (by_drawing)
            set_hover_pressed(true);
        else
            MouseFilter(HC_ACTION, WM_LBUTTONDOWN, reinterpret_cast<LPARAM>(&event));
        point_at(757);
        tick(t0);
        tick(t0 + 600);
        tick(t0 + 5000);
        EXPECT_EQ(hover_label(), nullptr);
        MouseFilter(HC_ACTION, WM_LBUTTONUP, reinterpret_cast<LPARAM>(&event));
        tick(t0 + 6000);
        tick(t0 + 6599);
        EXPECT_EQ(hover_label(), nullptr);
        tick(t0 + 6600);
        EXPECT_NE(hover_label(), nullptr);
        t0 += 10000;
    }
}

TEST_F(HoverForm, ALabelLeftOnAFormThatIsGoneIsForgotten) {
    make_form(730);
    const DWORD t0 = 7000000;
    show_label(755, t0);
    ASSERT_NE(hover_label(), nullptr);
    // The form goes with its label, as at MSG_DISABLEDS; the next form starts afresh.
    DestroyWindow(form);
    form = nullptr;
    EXPECT_EQ(hover_label(), nullptr);
    make_form(730);
    point_at(755);
    tick(t0 + 10000);
    EXPECT_EQ(hover_label(), nullptr) << "a new rest on the new form";
    tick(t0 + 10600);
    EXPECT_NE(hover_label(), nullptr);
}

TEST_F(HoverForm, ARepaintOfTheFormKeepsTheLabelAsDrawn) {
    make_form(730);
    show_label(755, 8000000);
    ASSERT_NE(hover_label(), nullptr);
    EXPECT_FALSE(save_screenshot(form, "hover_label_curves").empty());
    // The form's repaint for the screenshot leaves the label as it was.
    expect_label_look("Curves");
}

// ---------------------------------------------------------------------------------------
// Through the source's own forms: MSG_ENABLEDS in Manual mode, the preview window's timer.

class EnabledManualForm : public HoverForm {
protected:
    void SetUp() override {
        HoverForm::SetUp();
        scan_settings.manual_mode = 1;
        save_settings();
        ASSERT_EQ(open(), TWRC_SUCCESS);
        ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);
        manual = source.manual_form;
        ASSERT_NE(manual, nullptr);
        SetWindowPos(manual, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    }

    void TearDown() override {
        if (source.ds_state == 5) {
            EXPECT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
        }
        HoverForm::TearDown();
    }

    bool point_at_button(int control) {
        RECT area = client_rect_of(manual, control);
        return move_pointer(to_screen(manual, POINT{(area.left + area.right) / 2, (area.top + area.bottom) / 2}));
    }

    // Pumps the host's messages, the preview window's timer among them, keeping the form
    // active, until a label is showing or not.
    bool wait_for_label(bool showing, DWORD milliseconds = 10000) {
        return pump_until(
            [&] {
                if (GetActiveWindow() != manual) {
                    SetForegroundWindow(manual);
                    SetActiveWindow(manual);
                }
                return (hover_label() != nullptr) == showing;
            },
            milliseconds);
    }

    TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
    HWND manual = nullptr;
};

TEST_F(EnabledManualForm, ThePointerRestingOnTheCurvesButtonShowsCurves) {
    ASSERT_TRUE(point_at_button(755));
    ASSERT_TRUE(wait_for_label(true)) << "a label within ten seconds";
    EXPECT_EQ(GetParent(hover_label()), manual);
    expect_label_look("Curves");
    save_screenshot(manual, "hover_label_manual_form");
    ASSERT_EQ(call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(hover_label(), nullptr) << "gone with the form";
}

// The hook that MSG_ENABLEDS installs sees the host thread's mouse: a press on the form
// beside the buttons keeps the help quiet while the pointer, still held, rests on one.
TEST_F(EnabledManualForm, TheHookOfTheEnabledSourceHoldsTheHelpWhileTheLeftButtonIsDown) {
    ASSERT_TRUE(move_pointer(to_screen(manual, POINT{1, 1})));
    ASSERT_TRUE(activate(manual));
    send_button(MOUSEEVENTF_LEFTDOWN);
    ASSERT_TRUE(pump_until([] { return (GetAsyncKeyState(VK_LBUTTON) & 0x8000) != 0; }));
    ASSERT_TRUE(point_at_button(755));
    EXPECT_FALSE(wait_for_label(true, 2500)) << "no label while the button is held";
    send_button(MOUSEEVENTF_LEFTUP);
    EXPECT_TRUE(wait_for_label(true)) << "the label once the button is released";
}

// ---------------------------------------------------------------------------------------
// The hook's reach, black box: the real QLX7K1.ds enabled with its forms through the
// stand-in Source Manager while another program receives mouse input.

bool module_in_process(DWORD pid, const char* name) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return false;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    bool found = false;
    for (BOOL more = Module32First(snapshot, &entry); more && !found; more = Module32Next(snapshot, &entry))
        found = lstrcmpiA(entry.szModule, name) == 0;
    CloseHandle(snapshot);
    return found;
}

int modules_in_process(DWORD pid) {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, pid);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    int count = 0;
    for (BOOL more = Module32First(snapshot, &entry); more; more = Module32Next(snapshot, &entry)) ++count;
    CloseHandle(snapshot);
    return count;
}

struct WindowProgram {
    PROCESS_INFORMATION process{};
    HANDLE ready = nullptr, moved = nullptr, done = nullptr;

    bool start(int x, int y) {
        std::string prefix = "qlx-hover-" + std::to_string(GetCurrentProcessId());
        ready = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-ready").c_str());
        moved = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-moved").c_str());
        done = CreateEventA(nullptr, TRUE, FALSE, (prefix + "-done").c_str());
        char exe[MAX_PATH] = {};
        GetModuleFileNameA(nullptr, exe, sizeof exe);
        std::string line = std::string("\"") + exe + "\" --hover-window-program " + std::to_string(x) + " " +
                           std::to_string(y) + " " + prefix;
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        if (!CreateProcessA(exe, &line[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
            return false;
        HANDLE waits[2] = {ready, process.hProcess};
        return WaitForMultipleObjects(2, waits, FALSE, 60000) == WAIT_OBJECT_0;
    }

    // Ends the program; its exit code, or -1 when it did not end.
    long finish() {
        SetEvent(done);
        DWORD code = STILL_ACTIVE;
        if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
            TerminateProcess(process.hProcess, 1);
            return -1;
        }
        GetExitCodeProcess(process.hProcess, &code);
        return static_cast<long>(code);
    }

    ~WindowProgram() {
        if (process.hProcess) {
            if (WaitForSingleObject(process.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(process.hProcess, 1);
            CloseHandle(process.hProcess);
            CloseHandle(process.hThread);
        }
        for (HANDLE event : {ready, moved, done})
            if (event) CloseHandle(event);
    }
};

TEST(HookReach, NoOtherProgramMapsTheSourceWhileItsFormsAreUp) {
    ScannerSession session;
    ASSERT_EQ(session.open(), TWRC_SUCCESS);
    TW_USERINTERFACE ui{TRUE, FALSE, nullptr};
    ASSERT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_ENABLEDS, &ui), TWRC_SUCCESS);

    const int x = 900, y = 650;
    WindowProgram program;
    ASSERT_TRUE(program.start(x, y)) << "the other program shows its window";
    // The pointer wanders over the other program's window as a user's would.
    int step = 0;
    bool moved = false;
    const DWORD start = GetTickCount();
    while (!moved && GetTickCount() - start < 30000) {
        POINT at{x + 40 + (step % 5) * 25, y + 40 + (step % 3) * 30};
        ++step;
        SetCursorPos(at.x, at.y);
        INPUT input{};
        input.type = INPUT_MOUSE;
        input.mi.dwFlags = MOUSEEVENTF_MOVE;
        input.mi.dx = step % 2 ? 1 : -1;
        SendInput(1, &input, sizeof input);
        moved = WaitForSingleObject(program.moved, 100) == WAIT_OBJECT_0;
    }
    EXPECT_TRUE(moved) << "the other program received the pointer's moves";
    const DWORD pid = program.process.dwProcessId;
    EXPECT_GT(modules_in_process(pid), 1) << "its modules can be listed";
    EXPECT_FALSE(module_in_process(pid, "QLX7K1.ds")) << "the source is mapped in the other program";
    EXPECT_EQ(program.finish(), 0) << "times the source was loaded into the other program (+100 if still there)";

    EXPECT_EQ(session.call(DG_CONTROL, DAT_USERINTERFACE, MSG_DISABLEDS, &ui), TWRC_SUCCESS);
    EXPECT_EQ(session.close(), TWRC_SUCCESS);
}

}  // namespace
