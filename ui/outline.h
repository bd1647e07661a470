// The scan area's outline in the preview, drawn pixel by pixel along LineDDA runs with the
// device context as the data: LineProc with the static patterns (drawing, erasing, repaint),
// LineFunc with the animated ones. Each point is black when the mask meets the phase's
// pattern, else white; the mask then moves one bit right, from 0x01 back to 0x80. Drawn in
// exclusive-or mode, a second static outline at the same place and phase erases the first,
// and every animated step turns the static outline of one phase into that of the next.
#pragma once

#include <windows.h>

#include <cstdint>

struct OutlinePen {
    uint8_t phase = 0;    // 0..7
    uint8_t mask = 0x80;  // set to 0x80 at the start of a run that restarts the pattern
};
extern OutlinePen outline_pen;

extern "C" void CALLBACK LineProc(int x, int y, LPARAM dc);
extern "C" void CALLBACK LineFunc(int x, int y, LPARAM dc);

// The outline of a selection (client pixels of window; its edges in any order) in
// exclusive-or mode, with the static patterns (LineProc) or the animated ones (LineFunc), at
// the current phase.
void draw_outline(HWND window, const RECT& selection, LINEDDAPROC procedure);
void draw_outline(HDC dc, const RECT& selection, LINEDDAPROC procedure);

// One animated step: the animated outline at the current phase, then the phase advanced.
void step_outline(HWND window, const RECT& selection);
