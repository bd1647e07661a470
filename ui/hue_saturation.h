// The Hue/Saturation dialog that the Manual form runs modally, with the form as owner, from
// its own resource module: DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_HUE_SATURATION),
// form, HueSat, 0). It ends with IDOK when the edited values are kept (live and committed)
// and IDCANCEL when the committed values are live again.
#pragma once

#include <windows.h>

// Template 910 "Hue/Saturation": the Master hue -180..180, saturation and lightness
// -100..100.
extern "C" INT_PTR WINAPI HueSat(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
