// Hover help: labels over the picture buttons of the Manual form, driven by a mouse hook.
#pragma once

#include <windows.h>

extern "C" LRESULT CALLBACK MouseFilter(int code, WPARAM wparam, LPARAM lparam);
