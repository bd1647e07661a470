// The progress dialog: no thread of its own runs the user interface, so every update
// pumps the dialog's messages to see a Cancel.
#include "acquire/progress.h"

#include <cstdio>
#include <initializer_list>

#include "resources/resource_ids.h"
#include "twain/scan_settings.h"
#include "twain/state.h"
#include "ui/placement.h"

ProgressState progress;

namespace {


void enable_source_windows(BOOL enable) {
    for (HWND window : {source.manual_form, source.auto_form, source.preview_window})
        if (window) EnableWindow(window, enable);
}

// A host that enabled the source without its windows and turned CAP_INDICATORS off sees
// no progress; the operation runs as with a dialog that is never cancelled.
bool indicators_hidden() {
    return !scan_settings.indicators && !source.manual_form && !source.auto_form && !source.preview_window;
}

bool dialog_exists() { return progress.dialog && IsWindow(progress.dialog); }

// A dialog that is already the active window on top stays where it is: under Wine every
// BringWindowToTop is a round trip to the display (about 3 ms), which a long image's
// hundred updates would otherwise pay each time.
void bring_forward() {
    if (GetTopWindow(nullptr) != progress.dialog || GetActiveWindow() != progress.dialog)
        BringWindowToTop(progress.dialog);
    UpdateWindow(progress.dialog);
}

}  // namespace

void progress_open(UINT text_id, int cancel_enabled, const char* caption) {
    progress.progress_shown = true;
    if (progress.nesting == 1) return;
    progress.nesting = 1;
    progress.current = 0;
    progress.percent = 0;
    progress.last_shown_percent = 0;

    progress.saved_cursor = GetCursor();
    SetCursor(module_values.arrow_cursor);

    progress.cancel_enabled = cancel_enabled != 0;
    if (LoadStringA(text_module(), text_id, progress.message, sizeof progress.message) <= 0)
        progress.message[0] = '\0';

    progress.dialog = indicators_hidden() ? nullptr
                                          : CreateDialogParamA(text_module(), MAKEINTRESOURCEA(DIALOG_PROGRESS),
                                                               current_main_form(), AbortBox, 0);
    if (progress.dialog) {
        // Under Wine every GetDlgItem asks the server for the dialog's children.
        progress.percent_text = GetDlgItem(progress.dialog, PROGRESS_PERCENT);
        ShowWindow(progress.dialog, SW_SHOW);
        bring_forward();
        if (caption) SetWindowTextA(progress.dialog, caption);
    }
    enable_source_windows(FALSE);
}

int progress_update(uint32_t total, uint32_t current) {
    progress.current = current;
    if (!progress.dialog) return 0;
    if (IsWindow(progress.dialog)) bring_forward();
    else if (current != 0) return 1;
    if (!AbortCancel() && current != 0) return 1;

    // Wide arithmetic: byte counts of large images overflow 32 bits when multiplied.
    uint64_t pct = total ? uint64_t{current} * 100 / total : 100;
    if (pct > 100) pct = 100;
    progress.percent = static_cast<uint32_t>(pct);
    if (progress.percent <= progress.last_shown_percent && progress.last_shown_percent != 0) return 0;
    progress.last_shown_percent = progress.percent;
    if (total < current) return 1;

    char text[16];
    std::snprintf(text, sizeof text, "%d%%", static_cast<int>(progress.percent));
    if (dialog_exists()) SetWindowTextA(progress.percent_text, text);
    return progress.cancelled ? 1 : 0;
}

void progress_close() {
    if (progress.nesting == 0) return;
    progress.nesting = 0;
    enable_source_windows(TRUE);
    if (dialog_exists()) DestroyWindow(progress.dialog);
    progress.dialog = nullptr;
    progress.percent_text = nullptr;
    progress.cancelled = false;
    SetCursor(progress.saved_cursor);
    progress.peek_flags = PM_REMOVE | PM_NOYIELD;
    progress.progress_shown = false;
}

extern "C" INT_PTR WINAPI AbortBox(HWND dialog, UINT message, WPARAM, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        place_window(dialog, place_centre);
        SetDlgItemTextA(dialog, PROGRESS_MESSAGE, progress.message);
        EnableWindow(GetDlgItem(dialog, IDCANCEL), progress.cancel_enabled);
        SetFocus(dialog);
        return TRUE;
    case WM_COMMAND:
        // Any command, the Cancel button and Esc among them.
        if (progress.current != 0) progress.cancelled = true;
        return FALSE;
    case WM_CLOSE:
        if (progress.current != 0) {
            progress.cancelled = true;
            DestroyWindow(dialog);
        }
        return FALSE;
    default:
        return FALSE;
    }
}

extern "C" BOOL WINAPI AbortCancel() {
    MSG message;
    // Without a dialog there is nothing to pump: a null window would take the host's
    // messages, WM_QUIT among them.
    while (!progress.cancelled && dialog_exists()) {
        if (!PeekMessageA(&message, progress.dialog, 0, 0, progress.peek_flags)) break;
        if (IsDialogMessageA(progress.dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return progress.cancelled ? 0 : 1;
}
