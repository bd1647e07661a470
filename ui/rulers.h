// The rulers above and left of the preview's image box, in inches or centimetres (none for
// pixels), drawn onto the preview window's client area.
#pragma once

#include <windows.h>

// Fills white the bands above and left of the image box inside the frame.
void clear_ruler_margins(HWND preview, HDC dc);

// The ruler of unit 0 (inch) or 1 (centimetre); nothing for any other unit.
void draw_ruler(HWND preview, HDC dc, int unit);
