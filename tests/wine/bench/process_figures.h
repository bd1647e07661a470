// The process's own figures for a soak, counted from outside the code under test: Wine
// answers 0 for GetProcessHandleCount and for the private usage of GetProcessMemoryInfo.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

struct ProcessFigures {
    DWORD handles = 0;         // handle values that GetHandleInformation takes
    SIZE_T private_bytes = 0;  // committed MEM_PRIVATE regions of the address space
    size_t temp_files = 0;     // entries of the test's temporary folder
};

ProcessFigures process_figures();

std::string to_string(const ProcessFigures& figures);
