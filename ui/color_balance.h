// The Color Balance dialog, run modally by the Manual form with the form as owner, from its
// own resource module: DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_COLOR_BALANCE), form,
// Balance, 0). It ends with IDOK when its values are kept and IDCANCEL when the values it
// started with are back.
#pragma once

#include <windows.h>

// Template 900 "Color Balance": cyan-red, magenta-green and yellow-blue, -100..100, for each
// of the shadows, midtones and highlights.
extern "C" INT_PTR WINAPI Balance(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
