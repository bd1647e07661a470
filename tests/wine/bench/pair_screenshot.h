// A screenshot of two windows side by side as the screen places them (a main form and
// the preview beside it), for review: one 24-bit BMP file in the screens folder that
// save_screenshot writes to, the space between and around them white.
#pragma once

#include <windows.h>

#include <string>

// Repaints both windows and saves them as <name>.bmp. The path, or "" when nothing was
// written.
std::string save_pair_screenshot(HWND left, HWND right, const std::string& name);
