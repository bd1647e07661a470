#include "config/temp_folder.h"

#include <windows.h>

#include <cstring>

namespace {

char folder[MAX_PATH] = {};

// Free space of drive number n ('A' = 1) in kilobytes, 0 when it cannot be asked.
double drive_free_kilobytes(int drive_number) {
    char root[] = "A:\\";
    root[0] = static_cast<char>('A' + drive_number - 1);
    DWORD sectors_per_cluster = 0, bytes_per_sector = 0, free_clusters = 0, total_clusters = 0;
    if (!GetDiskFreeSpaceA(root, &sectors_per_cluster, &bytes_per_sector, &free_clusters, &total_clusters))
        return 0;
    return static_cast<double>(free_clusters) * sectors_per_cluster * bytes_per_sector * 0.0009765625;
}

}  // namespace

double find_temp_folder() {
    char temp_path[128] = {};
    char name[MAX_PATH] = {};
    folder[0] = '\0';
    DWORD length = GetTempPathA(sizeof temp_path, temp_path);
    if (length == 0 || length >= sizeof temp_path) return 0;
    // The name of a file made in the folder gives the folder with its drive, upper case.
    if (GetTempFileNameA(temp_path, "MAV", 0, name) == 0) return 0;
    CharUpperA(name);
    DeleteFileA(name);
    const char* last_separator = std::strrchr(name, '\\');
    if (!last_separator || name[1] != ':') return 0;
    size_t folder_length = static_cast<size_t>(last_separator - name) + 1;
    std::memcpy(folder, name, folder_length);
    folder[folder_length] = '\0';
    return drive_free_kilobytes(name[0] - 64);
}

const char* temp_folder() { return folder; }
