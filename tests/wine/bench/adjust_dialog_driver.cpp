/*
 * Runs a dialog from the resources modally and steers it from a timer on the same thread.
 * run_adjust_dialog stores the test's body in the file-wide driver; the timer callback finds the
 * dialog once it is visible, calls the body inside the modal loop and ends the dialog if it is
 * still open. The body can then use the helpers here to send input, pump messages and compare what
 * is drawn with the thumbnail blocks. The fixture resets the global scan settings, adjustments and
 * tone tables before and after a test. Because driver is a single object, one dialog can be driven
 * at a time.
 */
#include "tests/wine/bench/adjust_dialog_driver.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <utility>

#include "config/temp_folder.h"
#include "device/scanner.h"
#include "resources/resource_ids.h"
#include "sim/transport.h"
#include "tests/wine/bench/bench.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/adjust_frame.h"
#include "ui/thumbnails.h"

namespace {

// body and marker_control come from run_adjust_dialog; started turns true just before the body
// runs and doubles as the proof that the dialog came up.
struct Driver {
    std::function<void(HWND)> body;
    int marker_control = 0;
    bool started = false;
};
Driver driver;

// #32770 is the class Windows gives its dialogs, so the marker control is what tells the wanted
// one from another dialog of this thread. Returning FALSE stops the enumeration at the first
// match; with no match the caller's handle stays null.
BOOL CALLBACK find_dialog(HWND window, LPARAM found) {
    char class_name[16] = {};
    GetClassNameA(window, class_name, sizeof class_name);
    if (std::string(class_name) == "#32770" && IsWindowVisible(window) &&
        GetDlgItem(window, driver.marker_control)) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

// Runs inside the dialog's modal loop: the body once, then the dialog is ended with
// left_open should the body not have closed it (EndDialog hides it at once).
void CALLBACK drive(HWND, UINT, UINT_PTR, DWORD) {
    // The timer goes on firing while the body pumps messages, so without this test the body would
    // be entered again from within itself. For the same reason started is set before the call, not
    // after it.
    if (driver.started) return;
    HWND dialog = nullptr;
    EnumThreadWindows(GetCurrentThreadId(), find_dialog, reinterpret_cast<LPARAM>(&dialog));
    // Not up yet: the next tick, 20 ms later, looks again.
    if (!dialog) return;
    driver.started = true;
    driver.body(dialog);
    if (IsWindow(dialog) && IsWindowVisible(dialog)) EndDialog(dialog, left_open);
}

// The dialog's window procedure, while a test swallows its edits' change notifications.
WNDPROC dialog_procedure = nullptr;
LRESULT CALLBACK without_edit_changes(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    // The notification code travels in the high word of wparam. Other messages must still reach
    // the real procedure, or the dialog would stop working while the text is set.
    if (message == WM_COMMAND && HIWORD(wparam) == EN_CHANGE) return 0;
    return CallWindowProcA(dialog_procedure, window, message, wparam, lparam);
}

}  // namespace

void write_preview(uint16_t pixels, uint16_t lines) {
    // Seven header bytes, 16-bit numbers low byte first: lines, pixels, a zero byte, then 1400,
    // the 14 inches in hundredths. 300 lines are stored as 0x2c, 0x01.
    std::vector<uint8_t> file = {uint8_t(lines), uint8_t(lines >> 8), uint8_t(pixels), uint8_t(pixels >> 8), 0,
                                 uint8_t(1400 & 0xff), uint8_t(1400 >> 8)};
    for (uint32_t k = 0; k < lines; ++k)
        for (uint32_t c = 0; c < pixels; ++c) {
            // The casts keep the low 8 bits, so the ramps wrap: column 52 of row 0 gives 260,
            // stored as 4.
            file.push_back(uint8_t(c * 5 + k));
            file.push_back(uint8_t(k * 3 + 40));
            file.push_back(uint8_t(255 - c));
        }
    const std::string path = test_temp_folder() + "\\QUILVA.TMP";
    FILE* out = std::fopen(path.c_str(), "wb");
    // A failed ASSERT returns from this function only; the calling test carries on unless it
    // checks for a fatal failure itself.
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(std::fwrite(file.data(), 1, file.size(), out), file.size());
    std::fclose(out);
}

void name_the_preview_file() {
    // A name already set by an earlier probe in this process is kept, so the probe below is not
    // repeated.
    if (scanner_preview_file_name()[0] != '\0') return;
    SetEnvironmentVariableA("QLX7K1_SIM", "1");
    scanner_probe();
    scanner_close();
    sim_reset();
    // Null deletes the variable, so it is set for the probe alone and not for the tests that
    // follow.
    SetEnvironmentVariableA("QLX7K1_SIM", nullptr);
    ASSERT_STREQ(scanner_preview_file_name(), "QUILVA.TMP");
}

std::vector<uint8_t> block_bytes(HGLOBAL block) {
    std::vector<uint8_t> bytes;
    if (!block) return bytes;
    const auto* data = static_cast<const uint8_t*>(GlobalLock(block));
    // GlobalSize gives the allocated size, which may exceed the size once asked for, so the copy
    // can end in a few extra bytes. A null block gives an empty vector.
    if (data) bytes.assign(data, data + GlobalSize(block));
    GlobalUnlock(block);
    return bytes;
}

bool same_tables(const ToneTableSet& a, const ToneTableSet& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

INT_PTR run_adjust_dialog(int template_id, DLGPROC procedure, HWND owner, int marker_control,
                          std::function<void(HWND)> body) {
    // A fresh Driver also clears started, which the previous dialog left true.
    driver = Driver{std::move(body), marker_control};
    // With a null window the timer belongs to the thread, and the dialog's own modal loop
    // dispatches it to drive. The marker must be a control of the template: otherwise drive never
    // recognises the dialog and does not end it.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, drive);
    const INT_PTR result =
        DialogBoxParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(template_id), owner, procedure, 0);
    KillTimer(nullptr, timer);
    EXPECT_TRUE(driver.started) << "the dialog never came up";
    EXPECT_EQ(adjustments.excluded_adjustment, 0);
    return result;
}

std::string text_of(HWND dialog, int id) {
    char text[64] = {};
    GetDlgItemTextA(dialog, id, text, sizeof text);
    return text;
}

void expect_thumbnails_on_screen(HWND dialog) {
    const auto top_left = [](HGLOBAL picture) {
        const std::vector<uint8_t> bytes = block_bytes(picture);
        const auto* header = reinterpret_cast<const BITMAPINFOHEADER*>(bytes.data());
        // Rows of 24-bit pixels are padded to four bytes: 5 pixels take 15 bytes, and (15 + 3) / 4
        // * 4 = 16.
        const size_t stride = (size_t(header->biWidth) * 3 + 3) / 4 * 4;
        // The bottom row is stored first, so the top row is the last one behind the 40-byte
        // header. Its bytes are in the order blue, green, red.
        const uint8_t* bgr = &bytes[40 + stride * (header->biHeight - 1)];
        return RGB(bgr[2], bgr[1], bgr[0]);
    };
    for (const auto& [control, picture] :
         {std::pair{ADJUST_BEFORE, thumbnail_pictures.before}, std::pair{ADJUST_AFTER, thumbnail_pictures.after}}) {
        HWND item = GetDlgItem(dialog, control);
        HDC dc = GetDC(item);
        EXPECT_EQ(GetPixel(dc, 2, 2), top_left(picture)) << control;
        ReleaseDC(item, dc);
    }
}

void pump(DWORD milliseconds) {
    // The unsigned difference of two tick counts stays right when the counter wraps. The queue is
    // drained at least once, even for 0 milliseconds.
    const DWORD start = GetTickCount();
    do {
        MSG message;
        while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageA(&message);
        }
        Sleep(5);
    } while (GetTickCount() - start < milliseconds);
}

bool wait_redrawn(HWND dialog, DWORD milliseconds) {
    const DWORD start = GetTickCount();
    // The redraw can happen only while messages are dispatched, so the wait consists of rounds of
    // pump rather than of sleep.
    while (adjust_frame.dirty != 0 && GetTickCount() - start < milliseconds) {
        SetForegroundWindow(dialog);
        SetActiveWindow(dialog);
        pump(50);
    }
    return adjust_frame.dirty == 0;
}

void scroll(HWND dialog, int bar, int code, int position) {
    // The position shares wParam with the code and has 16 bits there; a position of -1 travels as
    // 0xffff. The bar's handle in lParam tells the dialog which bar moved.
    SendMessageA(dialog, WM_HSCROLL, MAKEWPARAM(code, uint16_t(int16_t(position))),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, bar)));
}

void click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

void set_text_unseen(HWND dialog, int edit, const char* text) {
    // The edit notifies its parent before SetDlgItemTextA returns, so swapping the procedure
    // around this one call is enough. The old procedure is kept for without_edit_changes to
    // forward to, and then put back.
    dialog_procedure = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(without_edit_changes)));
    SetDlgItemTextA(dialog, edit, text);
    SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(dialog_procedure));
}

namespace {

void remove_preview() { DeleteFileA((test_temp_folder() + "\\QUILVA.TMP").c_str()); }

void reset_adjustments_and_tables() {
    reset_adjustments();
    for (ToneTableSet& set : adjustments.tone_tables) set_identity_tables(&set);
}

}  // namespace

void AdjustDialogTest::SetUp() {
    // After a fatal failure here GoogleTest skips the test body but still calls TearDown, which
    // then runs with form possibly null.
    ASSERT_TRUE(initialise_module(GetModuleHandleA(nullptr)));
    name_the_preview_file();
    remove_preview();
    scan_settings = ScanSettings{};
    scan_settings.x_resolution = scan_settings.y_resolution = 50;
    scan_settings.optical_resolution = 600;  // a scanner answered at open
    reset_adjustments_and_tables();
    find_temp_folder();
    form = CreateWindowExA(0, "Static", "Manual form", WS_POPUP | WS_VISIBLE, 300, 100, 200, 150, nullptr, nullptr,
                           nullptr, nullptr);
    ASSERT_NE(form, nullptr);
}

void AdjustDialogTest::TearDown() {
    free_thumbnails();
    DestroyWindow(form);
    remove_preview();
    scan_settings = ScanSettings{};
    reset_adjustments_and_tables();
}
