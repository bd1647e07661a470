// The About box that the main form opens, and the exported Calib procedure.
#pragma once

#include <windows.h>

// Dialog procedure of template 780, run modally with the main form as owner.
extern "C" INT_PTR WINAPI AboutDlg(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// Dialog procedure for a calibration dialog whose template the module does not carry.
extern "C" INT_PTR WINAPI Calib(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
