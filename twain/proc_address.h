// A module's exported function as a typed pointer.
#pragma once

#include <windows.h>

template <typename Proc>
Proc proc_address(HMODULE module, const char* name) {
    // Through void*: FARPROC's own signature says nothing about the export's.
    return reinterpret_cast<Proc>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
