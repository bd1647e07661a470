/*
 * Runs the preview dialog on the test's own thread and drives it with window messages. SetUp opens
 * the source and fixes the scan settings, create_preview makes the dialog and dispatches messages
 * until its box is painted, and the input helpers send messages straight to it. The settings, scan
 * area and preview geometry are globals shared with the code under test, so TearDown puts the
 * latter two back to their defaults. The dialog is modeless: its posted messages, timers and
 * paints need a message loop, which pump_until supplies.
 */
#include "tests/wine/bench/preview_window.h"

#include "acquire/scan_job.h"
#include "config/temp_folder.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/preview.h"
#include "ui/scan_area.h"
#include "ui/thumbnails.h"

namespace {

INT_PTR CALLBACK preview_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = FALSE;
    if (message == WM_SETCURSOR) return TRUE;  // as Setting: the cursors are the preview's own
    // The handler's answer counts only when it took the message; FALSE otherwise leaves the
    // message to the dialog manager's default handling.
    if (preview_message(window, message, wparam, lparam, &result)) return result;
    return FALSE;
}

}  // namespace

// The queue is emptied before each look at done(), so done() sees the effect of the messages just
// dispatched. The unsigned difference survives the tick counter's wrap: from 0xFFFFFFF0 to 0x10 is
// 32 ms.
bool pump_until(const std::function<bool()>& done, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    for (;;) {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        if (done()) return true;
        if (GetTickCount() - start > milliseconds) return done();
        Sleep(10);
    }
}

ClientPixels capture_client(HWND window) {
    ClientPixels shot;
    RECT client{};
    GetClientRect(window, &client);
    shot.width = client.right;
    shot.height = client.bottom;
    // An empty client area returns without pixels, so at() may not be called on such a result.
    if (shot.width <= 0 || shot.height <= 0) return shot;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = shot.width;
    // A negative height makes the rows top-down, and 32-bit rows have no padding, so pixel (x, y)
    // lies at y * width + x, as at() expects.
    info.bmiHeader.biHeight = -shot.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC screen = GetDC(window);
    HDC memory = CreateCompatibleDC(screen);
    HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(memory, bitmap);
    BitBlt(memory, 0, 0, shot.width, shot.height, screen, 0, 0, SRCCOPY);
    GdiFlush();
    const auto* pixels = static_cast<const DWORD*>(bits);
    shot.pixels.assign(pixels, pixels + static_cast<size_t>(shot.width) * shot.height);
    // The bitmap keeps blue in the low byte, a COLORREF red: 0x00FF8000 becomes 0x000080FF. The
    // unused high byte is dropped, so values compare equal to RGB().
    for (COLORREF& p : shot.pixels) p = RGB((p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF);
    SelectObject(memory, old);
    DeleteObject(bitmap);
    DeleteDC(memory);
    ReleaseDC(window, screen);
    return shot;
}

void PreviewWindowTest::SetUp() {
    SourceObjects::SetUp();
    // A fatal failure in SetUp makes googletest skip the test body.
    ASSERT_EQ(open(), TWRC_SUCCESS);
    DeleteFileA(preview_path().c_str());
    // Set after open(), so these values hold whatever open() stored there.
    ScanSettings& s = scan_settings;
    s.paper_index = 8;
    s.paper_code = 255;
    s.unit = 0;
    s.resolution = 300;
    s.resolution_index = 1;
    s.scan_mode = 0;
    s.scan_type = 0;
    s.manual_mode = 1;
}

void PreviewWindowTest::TearDown() {
    // The window goes first, so none of its messages can reach the handler once the thumbnails are
    // freed and the globals reset.
    destroy_preview();
    free_thumbnails();
    DeleteFileA(preview_path().c_str());
    scan_area = ScanArea{};
    preview_geometry = PreviewGeometry{};
    SourceObjects::TearDown();
}

void PreviewWindowTest::create_preview(bool wait_painted) {
    preview = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(700), nullptr, preview_procedure, 0);
    ASSERT_NE(preview, nullptr);
    // The fixture does not set this pointer itself; the code under test has to store it while the
    // dialog is created.
    ASSERT_EQ(source.preview_window, preview);
    // Above the other test programs' windows, which share the desktop, so that what the
    // screen shows of it is its own.
    SetWindowPos(preview, HWND_TOPMOST, window_position.x, window_position.y, 0, 0, SWP_NOSIZE);
    if (!wait_painted) return;
    // Painted: the empty box's black frame, one pixel inside the box, is there. A paint that
    // a busy desktop lost is asked for again now and then.
    const RECT b = box();
    HWND item = GetDlgItem(preview, 702);
    COLORREF frame = CLR_INVALID;
    DWORD asked = GetTickCount();
    const bool painted = pump_until([&] {
        if (GetTickCount() - asked > 2000) {
            RedrawWindow(preview, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN);
            asked = GetTickCount();
        }
        HDC dc = GetDC(item);
        // Control coordinates: for a box 200 high this reads (1, 100), halfway down the left edge.
        // A point that cannot be read gives CLR_INVALID, which is not black, so the wait goes on.
        frame = GetPixel(dc, 1, (b.bottom - b.top) / 2);
        ReleaseDC(item, dc);
        return IsWindowVisible(preview) && frame == RGB(0, 0, 0);
    });
    ASSERT_TRUE(painted) << "the preview never painted its box: visible " << IsWindowVisible(preview) << ", pixel "
                         << std::hex << frame;
}

void PreviewWindowTest::destroy_preview() {
    // Makes a second call harmless: a test may destroy the window itself before TearDown does.
    if (!preview) return;
    stop_preview_timer();
    DestroyWindow(preview);
    preview = nullptr;
    source.preview_window = nullptr;
}

RECT PreviewWindowTest::control_rect(int id) const {
    RECT r{};
    GetWindowRect(GetDlgItem(preview, id), &r);
    // Treats the rectangle as two points and turns both from screen into client coordinates of the
    // preview.
    MapWindowPoints(nullptr, preview, reinterpret_cast<POINT*>(&r), 2);
    return r;
}

void PreviewWindowTest::mouse(UINT message, int x, int y, WPARAM keys) const {
    // SendMessageA returns after the dialog has handled the message, so a test can check the
    // outcome at once. It goes to the dialog even where a control covers the point.
    SendMessageA(preview, message, keys, MAKELPARAM(x, y));
}

void PreviewWindowTest::double_click(int x, int y) const {
    hover(x, y);
    press(x, y);
    release(x, y);
    // Windows sends the double-click message in place of the second button-down, so the order is
    // down, up, double-click, up.
    mouse(WM_LBUTTONDBLCLK, x, y, MK_LBUTTON);
    release(x, y);
}

void PreviewWindowTest::drag(int from_x, int from_y, int to_x, int to_y) const {
    hover(from_x, from_y);
    press(from_x, from_y);
    // Multiplying before dividing spreads the steps and ends exactly on the target: from 10 to 13
    // the moves go to 10, 11, 12 and 13.
    for (int step = 1; step <= 4; ++step)
        drag_to(from_x + (to_x - from_x) * step / 4, from_y + (to_y - from_y) * step / 4);
    release(to_x, to_y);
}

void PreviewWindowTest::command(int id, int notification) const {
    SendMessageA(preview, WM_COMMAND, MAKEWPARAM(id, notification),
                 reinterpret_cast<LPARAM>(GetDlgItem(preview, id)));
}

void PreviewWindowTest::choose_unit(int position) const {
    // CB_SETCURSEL does not notify the parent, so the selection is made first and CBN_SELCHANGE is
    // sent by hand.
    SendDlgItemMessageA(preview, 707, CB_SETCURSEL, static_cast<WPARAM>(position), 0);
    command(707, CBN_SELCHANGE);
}

std::string PreviewWindowTest::text(int id) const {
    // Holds 63 characters and the terminator; longer text is cut.
    char buffer[64] = {};
    GetDlgItemTextA(preview, id, buffer, sizeof buffer);
    return buffer;
}

std::string PreviewWindowTest::preview_path() const { return std::string(temp_folder()) + "QUILVA.TMP"; }
