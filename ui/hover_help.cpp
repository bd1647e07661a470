#include "ui/hover_help.h"

// The labels come with the Manual form; the hook passes every event on.
extern "C" LRESULT CALLBACK MouseFilter(int code, WPARAM wparam, LPARAM lparam) {
    return CallNextHookEx(nullptr, code, wparam, lparam);
}
