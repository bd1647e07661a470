// The Curves dialog that the Manual form runs modally with the form as owner:
// DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_CURVES), form, Curve, 0). It edits the
// working curves live and ends with IDOK when they are committed for the current family,
// IDCANCEL when the curves it started with are back.
#pragma once

#include <windows.h>

#include <cstdint>

// Template 870 "Curves": five control points dragged on a graph, in a smooth, straight or
// percentage shape.
extern "C" INT_PTR WINAPI Curve(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);

// The scan area's outline in the preview, drawn pixel by pixel along LineDDA runs with the
// device context as the data: LineProc with the static patterns (drawing, erasing, repaint),
// LineFunc with the animated ones. Each point is black when the mask meets the phase's
// pattern, else white; the mask then moves one bit right, from 0x01 back to 0x80.
struct OutlinePen {
    uint8_t phase = 0;    // 0..7
    uint8_t mask = 0x80;  // set to 0x80 at the start of a run that restarts the pattern
};
extern OutlinePen outline_pen;

extern "C" void CALLBACK LineProc(int x, int y, LPARAM dc);
extern "C" void CALLBACK LineFunc(int x, int y, LPARAM dc);
