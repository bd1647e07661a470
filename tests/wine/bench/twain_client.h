// Reaching the real QLX7K1.ds from a test: through the stand-in Source Manager, as an
// application does, or by loading the module and calling its DS_Entry directly.
#pragma once

#include <windows.h>

#include "twain/twain_types.h"

class ManagerSession {
public:
    ManagerSession();  // loads TWAIN_32.DLL and opens the Source Manager
    ~ManagerSession();
    bool opened() const { return manager_open; }

    TW_UINT16 to_manager(TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 open_source(const char* product_name = "");
    TW_UINT16 close_source();
    TW_UINT16 to_source(TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 source_condition();  // DAT_STATUS of the open source
    TW_UINT16 manager_condition();

    TW_IDENTITY app{};
    TW_IDENTITY source{};

private:
    HMODULE library = nullptr;
    DSMENTRYPROC entry = nullptr;
    HWND window = nullptr;
    bool manager_open = false;
    bool source_open = false;
};

class LoadedSource {
public:
    LoadedSource();  // loads bin\QLX7K1.ds
    ~LoadedSource();
    bool loaded() const { return entry != nullptr; }
    TW_UINT16 call(TW_IDENTITY* origin, TW_UINT32 dg, TW_UINT16 dat, TW_UINT16 msg, TW_MEMREF data);
    TW_UINT16 condition(TW_IDENTITY* origin = nullptr);

private:
    HMODULE module = nullptr;
    DSENTRYPROC entry = nullptr;
};

// A test application's identity with the given Id.
TW_IDENTITY test_application(TW_UINT32 id, const char* product_name = "QLX7K1 test bench");
