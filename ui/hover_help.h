// Hover help: labels over the picture buttons of the Manual form, driven by the preview
// window's timer, suppressed while the left mouse button is down.
#pragma once

#include <windows.h>

// One tick of the preview timer for the current main form.
void hover_tick(HWND main_form);
// Destroys a label that is showing and forgets the pending one.
void remove_hover_label();
// Set while the left mouse button is held or a picture button is drawn pressed.
void set_hover_pressed(bool pressed);

extern "C" LRESULT CALLBACK MouseFilter(int code, WPARAM wparam, LPARAM lparam);

// The tick at a given time of the system tick count, and the label that is showing (null
// when none): for driving the help at chosen moments and reading it back.
void hover_tick_at(HWND main_form, DWORD now);
HWND hover_label();
