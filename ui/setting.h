// The dialog procedure shared by the preview window and the two main forms.
#pragma once

#include <windows.h>

constexpr int preview_dialog_id = 700;
constexpr int auto_form_dialog_id = 710;
constexpr int manual_form_dialog_id = 730;

// Read by Setting at initialisation: 0 while the preview window is being created, 1
// while a main form is.
extern int setting_creating;

extern "C" INT_PTR WINAPI Setting(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
