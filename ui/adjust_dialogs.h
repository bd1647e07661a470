// The adjustment dialogs that the Manual form runs modally, with the form as owner, from
// its own resource module: DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_SHARP), form,
// Sharp, 0). Each ends with IDOK when its values are kept and IDCANCEL when the values it
// started with are back.
#pragma once

#include <windows.h>

// Template 850 "Brightness/Contrast": brightness and contrast, -100..100.
extern "C" INT_PTR WINAPI BrigCont(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Template 860 "Sharp": the sharpening level of the scan settings, -2..3.
extern "C" INT_PTR WINAPI Sharp(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
