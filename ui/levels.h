// The Levels dialog that the Manual form runs modally, with the form as owner, from its own
// resource module: DialogBoxParamA(module, MAKEINTRESOURCEA(DIALOG_LEVELS), form, Level, 0).
// It ends with IDOK when the levels are kept and IDCANCEL when the values it started with
// are back (also when its work buffer could not be had, after message 203).
#pragma once

#include <windows.h>

#include <cstdint>

#include "imaging/levels_dialog.h"

enum LevelsDrag { drag_none, drag_in_black, drag_out_black, drag_midtone, drag_in_white, drag_out_white };

constexpr float default_midtone_offset = 127.5f;  // half the default span

// The dialog's state, process-wide (one dialog at a time): the offset and the marker squares
// survive between openings, though every opening places the markers again from the values.
// Pixels are the dialog's client coordinates.
struct LevelsDialogState {
    int32_t x0 = 0, in_top = 0, in_bottom = 0;   // input strip (histogram), from control 896
    int32_t x1 = 0, out_top = 0, out_bottom = 0;  // output strip (ramp), from control 899
    RECT frame{};                                 // control 891
    MarkerBox in_black{}, midtone{}, in_white{}, out_black{}, out_white{};
    float offset = default_midtone_offset;  // midtone marker's distance from the input black marker
    int32_t bar_tops[256] = {};             // histogram bar tops
    int dragged = drag_none;
    int32_t last_x = 0;  // the last accepted mouse x of a drag
    int pending = 0;     // an edit whose check was put off while the user may still be typing
    int forced = 0;
    HBITMAP white_marker = nullptr, midtone_marker = nullptr, black_marker = nullptr;
};
extern LevelsDialogState levels_dialog;

// Template 890 "Levels": input black, gamma and white and output black and white of the
// master levels (index 0), with the prescan's histogram and draggable markers.
extern "C" INT_PTR WINAPI Level(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam);
