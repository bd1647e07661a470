// The module entry of QLX7K1.ds.
#include "twain/state.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
    if (reason != DLL_PROCESS_ATTACH) return TRUE;
    return initialise_module(instance) ? TRUE : FALSE;
}
