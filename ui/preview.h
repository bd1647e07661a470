// The preview window (dialog 700): the prescan image, rulers, the scan area and its
// outline. Its messages reach it through Setting.
#pragma once

#include <windows.h>

// Handles a message of the preview window; false when the preview has no use for it
// (Setting then treats it as one it does not handle). *result is what Setting returns.
bool preview_message(HWND preview, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);

// The operations the main forms use.
void recompute_area();               // selection -> area fields, Width/Height, image size text
void repaint_preview();              // tone table, empty box, image, outline
void select_paper_size(int paper_index);  // Original Size positions 0..7
void stop_preview_timer();
void reset_outline_phase();
// The arrow for a main form's WM_MOUSEMOVE and every window's WM_NCMOUSEMOVE.
void set_arrow_cursor_state();

// The preview window's 100 ms timer (outline and hover help) started again, on the first of
// the ids 0..15 that the system grants; whether it runs.
void start_preview_timer();
bool preview_timer_running();
