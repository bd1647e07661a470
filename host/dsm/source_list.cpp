/*
 * Finds TWAIN sources by loading each candidate file and asking it for its identity. find_sources
 * takes the root from sources_folder and runs add_sources_in on it and then on each direct
 * subfolder; deeper folders are not searched. Files that cannot be loaded, lack DS_Entry or refuse
 * the request are left out without an error, so an empty list is a normal result.
 */
#include "host/dsm/source_list.h"
#include "twain/proc_address.h"

#include <windows.h>

namespace {

void add_sources_in(const std::string& folder, TW_IDENTITY* app, std::vector<KnownSource>& found) {
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((folder + "\\*.ds").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        std::string path = folder + "\\" + entry.cFileName;
        HMODULE module = LoadLibraryA(path.c_str());
        // In a do-while loop, continue goes to the condition, so the search still advances to the
        // next file.
        if (!module) continue;
        auto entry_point = proc_address<DSENTRYPROC>(module, "DS_Entry");
        KnownSource source{path, {}};
        if (entry_point && entry_point(app, DG_CONTROL, DAT_IDENTITY, MSG_GET, &source.identity) == TWRC_SUCCESS)
            found.push_back(source);
        FreeLibrary(module);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
}

}  // namespace

std::string sources_folder() {
    char value[MAX_PATH];
    DWORD length = GetEnvironmentVariableA("TWAIN_DSM_SOURCES", value, sizeof value);
    // The call returns 0 for an unset variable and the needed size when the buffer is too small,
    // so a value that is too long is ignored like a missing one.
    if (length > 0 && length < sizeof value) return value;
    char windows[MAX_PATH];
    UINT folder = GetWindowsDirectoryA(windows, sizeof windows);
    if (folder == 0 || folder >= sizeof windows) return "C:\\Windows\\twain_32";
    return std::string(windows) + "\\twain_32";
}

std::vector<KnownSource> find_sources(TW_IDENTITY* app) {
    std::vector<KnownSource> found;
    std::string root = sources_folder();
    add_sources_in(root, app, found);
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA((root + "\\*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return found;
    do {
        std::string name = entry.cFileName;
        // "." would list the root's sources a second time and ".." would search its parent.
        if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) && name != "." && name != "..")
            add_sources_in(root + "\\" + name, app, found);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return found;
}
