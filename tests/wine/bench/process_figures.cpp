/*
 * Gathers handle count, committed private memory and temporary folder entries into one snapshot,
 * and formats a snapshot as text, so that figures taken at different moments can be compared.
 */
#include "tests/wine/bench/process_figures.h"

#include <cstdint>

#include "tests/wine/bench/bench.h"
#include "tests/wine/bench/leftovers.h"

namespace {

SIZE_T committed_private_bytes() {
    SYSTEM_INFO system;
    GetSystemInfo(&system);
    SIZE_T total = 0;
    auto* address = static_cast<const uint8_t*>(system.lpMinimumApplicationAddress);
    const auto* end = static_cast<const uint8_t*>(system.lpMaximumApplicationAddress);
    MEMORY_BASIC_INFORMATION region;
    while (address < end && VirtualQuery(address, &region, sizeof region) == sizeof region) {
        // Leaves out reserved address space as well as program images and mapped files, which have
        // other region types.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) total += region.RegionSize;
        // Steps to the end of the region just reported, so no region is counted twice.
        address = static_cast<const uint8_t*>(region.BaseAddress) + region.RegionSize;
    }
    return total;
}

// Counts the top level only: a subfolder is one entry whatever it holds, and a missing folder
// gives 0.
size_t folder_entries(const std::string& folder) {
    size_t count = 0;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return 0;
    do {
        const std::string name = entry.cFileName;
        if (name != "." && name != "..") ++count;
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return count;
}

}  // namespace

ProcessFigures process_figures() {
    ProcessFigures figures;
    figures.handles = open_handles();
    figures.private_bytes = committed_private_bytes();
    figures.temp_files = folder_entries(test_temp_folder());
    return figures;
}

std::string to_string(const ProcessFigures& figures) {
    // Whole kilobytes, rounded down: 1536 bytes show as 1 KB.
    return std::to_string(figures.handles) + " handles, " + std::to_string(figures.private_bytes / 1024) +
           " KB private, " + std::to_string(figures.temp_files) + " files in the temporary folder";
}
