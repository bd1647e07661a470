// The modeless progress dialog of long operations, its Cancel and the message pump
// that the operations run between their steps.
#pragma once

#include <windows.h>

#include <cstdint>

struct ProgressState {
    int nesting = 0;  // 0 or 1: one dialog at a time
    HWND dialog = nullptr;
    HWND percent_text = nullptr;  // the dialog's percentage control, found once per dialog
    bool progress_shown = false;  // set by every progress_open, cleared by progress_close
    bool cancelled = false;
    uint32_t current = 0;  // the last current count; a Cancel counts only while it is not 0
    uint32_t percent = 0;
    uint32_t last_shown_percent = 0;
    char message[81] = {};
    bool cancel_enabled = false;
    HCURSOR saved_cursor = nullptr;
    UINT peek_flags = PM_REMOVE | PM_NOYIELD;
};

extern ProgressState progress;

// Opens dialog 770 with text text_id, owned by the current main form, and disables the
// source's windows. The caption, when given, replaces the template's. A second call
// while the dialog is open only sets progress_shown.
void progress_open(UINT text_id, int cancel_enabled, const char* caption);

// Records current, pumps the dialog's messages and shows current of total in percent.
// Nonzero when the caller must stop: cancelled, closed, or current beyond total.
int progress_update(uint32_t total, uint32_t current);

// Closes the dialog and re-enables the source's windows.
void progress_close();

// Dialog procedure of dialog 770.
extern "C" INT_PTR WINAPI AbortBox(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Pumps the dialog's waiting messages: 1 when not cancelled, 0 when cancelled.
extern "C" BOOL WINAPI AbortCancel();
