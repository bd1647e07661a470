// Screenshots of the source's windows for review: written as 24-bit BMP files to the
// folder named by QLX7K1_SCREENS (the build's screens folder), else to screens\ beside
// the test executable.
#pragma once

#include <windows.h>

#include <string>

// Repaints the window and saves what the screen shows of it, frame included, as
// <name>.bmp. Returns the file's path, or an empty string when nothing was written.
std::string save_screenshot(HWND window, const std::string& name);
