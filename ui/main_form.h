// The two main forms (the Auto form, dialog 710, and the Manual form, dialog 730): their
// set-up, their commands, the pairing with the preview window and the image size text.
// Their messages reach them through Setting.
#pragma once

#include <windows.h>

// Handles a message of a main form; false when the form has no use for it (Setting then
// treats it as one it does not handle). *result is what Setting returns.
bool main_form_message(HWND form, UINT message, WPARAM wparam, LPARAM lparam, INT_PTR* result);

// The initialisation of a main form (WM_INITDIALOG while setting_creating is 1).
void init_main_form(HWND form);

// Sets the image size text (716) of every main form that exists and `image_size_kb` from
// the scan area, the resolution and the scan type; the end of every area recomputation.
void update_image_size();

// The image size text for a byte count: "%ld MB" above 100 MB, "%ld KB" above 100 KB,
// else "%ld B".
void format_image_size(double bytes, char* text, size_t size);

// The expected image's bytes for the scan settings (0 when an area side has no pixel).
double expected_image_bytes();

// Keeps the preview window and the current main form side by side: a move of either one
// (WM_MOVE to x, y in screen pixels) moves the other.
void preview_moved(int x, int y);
void main_form_moved(int x, int y);

// Close and Esc in any of the three windows: the preview timer stops, the host is asked
// to close the source and the device handles are closed.
void close_request();
