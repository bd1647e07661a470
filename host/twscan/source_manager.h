// twscan's link to the Source Manager: TWAIN_32.DLL's DSM_Entry, the application's
// identity and the condition codes in words.
#pragma once

#include <windows.h>

#include <string>

#include "twain/twain_types.h"

struct SourceManager {
    HMODULE library = nullptr;
    DSMENTRYPROC entry = nullptr;
    TW_IDENTITY app{};
    HWND window = nullptr;
    bool open = false;
};

// Loads TWAIN_32.DLL and opens the Source Manager with a hidden parent window.
bool open_source_manager(SourceManager& dsm, std::string& error);
void close_source_manager(SourceManager& dsm);

// The condition code of the last failure, of the manager (source null) or of a source.
TW_UINT16 condition_code(SourceManager& dsm, TW_IDENTITY* source);

const char* condition_text(TW_UINT16 code);
const char* return_code_text(TW_UINT16 code);
