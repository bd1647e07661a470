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

// The outline's point procedures live with the preview's outline.
#include "ui/outline.h"
