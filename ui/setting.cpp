// The dialog procedure of the preview window and the two main forms: each window's own
// messages go to its part, the messages the three share are handled here, and whatever
// nobody handles passes the watchdog of a scan job that no transfer took over.
#include "ui/setting.h"

#include <initializer_list>

#include "acquire/scan_job.h"
#include "twain/state.h"
#include "ui/main_form.h"
#include "ui/preview.h"

int setting_creating = 0;

namespace {

// A prepared job that no transfer took over within its time is given up, and the windows
// the Scan hid come back.
void watchdog() {
    if (!expire_stale_scan_job(GetTickCount())) return;
    for (HWND window : {current_main_form(), source.preview_window}) {
        if (!window) continue;
        ShowWindow(window, SW_SHOW);
        BringWindowToTop(window);
        UpdateWindow(window);
    }
}

}  // namespace

extern "C" INT_PTR WINAPI Setting(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    INT_PTR result = FALSE;
    switch (message) {
    case WM_INITDIALOG:
        if (setting_creating == 0) {
            if (!source.preview_window) source.preview_window = window;
            return preview_message(window, message, wparam, lparam, &result) ? result : TRUE;
        }
        init_main_form(window);
        return TRUE;
    case WM_NCMOUSEMOVE:
        set_arrow_cursor_state();
        return TRUE;
    case WM_SETCURSOR:
    case WM_POWER:
        // The cursors are the procedure's own; the system must not replace them.
        return TRUE;
    case WM_DESTROY:
        stop_preview_timer();
        return TRUE;
    default:
        break;
    }
    if (window == source.preview_window) {
        if (message == WM_MOVE) {
            RECT frame{};
            GetWindowRect(window, &frame);
            preview_moved(frame.left, frame.top);
            return TRUE;
        }
        if (message == WM_COMMAND && LOWORD(wparam) == IDCANCEL) {
            close_request();
            return TRUE;
        }
        if (preview_message(window, message, wparam, lparam, &result)) return result;
    } else if (window == source.auto_form || window == source.manual_form) {
        if (main_form_message(window, message, wparam, lparam, &result)) return result;
    }
    watchdog();
    return FALSE;
}
