#include "config/settings_file.h"

#include <cstdio>
#include <cstring>

#include "config/adjustment_file.h"
#include "config/temp_folder.h"
#include "twain/scan_settings.h"
#include "twain/state.h"

namespace {

const char settings_file_name[] = "ZJXXXX.ini";
const char adjustment_file_name[] = "QM4471.MAP";

constexpr int32_t paper_code_a4 = 2;
constexpr int32_t paper_code_letter = 12;
constexpr int32_t paper_index_a4 = 0;
constexpr int32_t paper_index_letter = 5;

// Languages whose users get A4 by default.
constexpr LANGID a4_languages[] = {
    0x0401, 0x0404, 0x0411, 0x0412, 0x041E, 0x0801, 0x0804, 0x0C01, 0x0C04, 0x1001, 0x1004, 0x1401,
    0x1404, 0x1801, 0x1C01, 0x2001, 0x2401, 0x2801, 0x2C01, 0x3001, 0x3401, 0x3C01, 0x4001, 0x8401,
};

// Shows the wait cursor while it lives, then puts the previous one back.
class WaitCursor {
public:
    WaitCursor() {
        if (module_values.wait_cursor) {
            previous_ = SetCursor(module_values.wait_cursor);
            shown_ = true;
        }
    }
    ~WaitCursor() {
        if (shown_) SetCursor(previous_);
    }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;

private:
    HCURSOR previous_ = nullptr;
    bool shown_ = false;
};

// Folder + name into path; false when it does not fit.
bool join(char (&path)[MAX_PATH], const char* folder, const char* name) {
    return std::snprintf(path, sizeof path, "%s%s", folder, name) < static_cast<int>(sizeof path);
}

// The settings file in the temporary folder as GetTempPathA gives it. Without a folder
// there is no file: a bare name would send the profile functions to the Windows folder.
bool settings_file_path(char (&path)[MAX_PATH]) {
    char folder[128];
    const DWORD length = GetTempPathA(sizeof folder, folder);
    if (length == 0 || length >= sizeof folder) return false;
    return join(path, folder, settings_file_name);
}

// The adjustment file in the folder find_temp_folder finds; false when it finds none, so
// that nothing is read, written or deleted in the current directory instead.
bool adjustment_file_path(char (&path)[MAX_PATH]) {
    find_temp_folder();
    const char* folder = temp_folder();
    if (folder[0] == '\0') return false;
    return join(path, folder, adjustment_file_name);
}

// Reads and writes the keys of the settings file; without a file every read gives its
// default and nothing is written.
class SettingsFile {
public:
    SettingsFile() { present_ = settings_file_path(path_); }

    // The key's value, or `fallback` when it is missing or outside low..high.
    int32_t read(SettingsKey key, int32_t fallback, int32_t low, int32_t high) const {
        if (!present_) return fallback;
        const int32_t value = static_cast<int32_t>(
            GetPrivateProfileIntA(module_values.app_name, module_values.key_names[key], fallback, path_));
        return value >= low && value <= high ? value : fallback;
    }

    // True when the key is missing: its text, read with the default "S", begins with 'S'.
    bool lacks(SettingsKey key) const {
        if (!present_) return true;
        char text[20];
        GetPrivateProfileStringA(module_values.app_name, module_values.key_names[key], "S", text, sizeof text, path_);
        return text[0] == 'S';
    }

    void write(SettingsKey key, int32_t value) const {
        if (!present_) return;
        char text[16];
        std::snprintf(text, sizeof text, "%d", static_cast<int>(value));
        WritePrivateProfileStringA(module_values.app_name, module_values.key_names[key], text, path_);
    }

    // Sends what the profile functions may still hold to the disk.
    void flush() const {
        if (present_) WritePrivateProfileStringA(nullptr, nullptr, nullptr, path_);
    }

private:
    char path_[MAX_PATH] = {};
    bool present_ = false;
};

void delete_adjustment_file() {
    char path[MAX_PATH];
    if (adjustment_file_path(path)) DeleteFileA(path);
}

// Reads up to `count` bytes; the number read.
size_t read_bytes(HANDLE file, uint8_t* into, size_t count) {
    size_t total = 0;
    while (total < count) {
        DWORD got = 0;
        if (!ReadFile(file, into + total, static_cast<DWORD>(count - total), &got, nullptr) || got == 0) break;
        total += got;
    }
    return total;
}

void read_adjustment_file(int32_t family) {
    uint8_t file[adjustment_file_bytes];
    size_t length = 0;
    char path[MAX_PATH];
    if (adjustment_file_path(path)) {
        HANDLE handle = CreateFileA(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE) {
            // Block 1, and block 2 only after a whole block 1; a longer file's rest is not read.
            length = read_bytes(handle, file, table_block_bytes);
            if (length == table_block_bytes) length += read_bytes(handle, file + length, settings_block_bytes);
            CloseHandle(handle);
        }
    }
    restore_adjustments(file, length, family);
}

void write_adjustment_file() {
    uint8_t file[adjustment_file_bytes];
    char path[MAX_PATH];
    if (!adjustment_file_path(path)) return;
    store_adjustments(file);
    HANDLE handle = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_ARCHIVE, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return;
    DWORD written = 0;
    WriteFile(handle, file, table_block_bytes, &written, nullptr);
    WriteFile(handle, file + table_block_bytes, settings_block_bytes, &written, nullptr);
    CloseHandle(handle);
}

bool allowed_scan_mode(int32_t mode) { return mode == 0 || mode == 1 || mode == 2 || mode == 5; }

}  // namespace

int32_t language_paper_code(LANGID language) {
    for (LANGID a4 : a4_languages)
        if (language == a4) return paper_code_a4;
    return paper_code_letter;
}

void load_settings() {
    WaitCursor wait;
    const SettingsFile settings;
    ScanSettings& s = scan_settings;

    // No "Mode" means a first use, or a settings file that was deleted: the adjustments
    // saved beside it go too.
    if (settings.lacks(key_mode)) delete_adjustment_file();

    const int32_t language_paper =
        language_paper_code(GetUserDefaultLangID()) == paper_code_a4 ? paper_index_a4 : paper_index_letter;
    s.paper_index = settings.read(key_original_size, language_paper, 0, 8);

    const int32_t mode = settings.read(key_mode, 0, 0, 5);
    s.scan_mode = allowed_scan_mode(mode) ? mode : 0;
    s.resolution = static_cast<uint16_t>(settings.read(key_resolution, 300, 1, 600));
    s.manual_mode = settings.read(key_automatic, 0, 0, 1);
    s.rotation = settings.read(key_rotation, 0, 0, 2);
    s.sharpness = settings.read(key_sharp, 0, -2, 3);
    s.area_top = settings.read(key_top, 0, 0, s.bed_length);
    s.area_left = settings.read(key_left, 0, 0, s.bed_width);

    const bool letter = s.paper_index == paper_index_letter;
    const int32_t default_right = letter ? 850 : 826;
    const int32_t default_bottom = letter ? 1100 : 1170;
    s.unit = settings.read(key_unit, letter ? 0 : 1, 0, 2);
    s.area_bottom = settings.read(key_bottom, default_bottom, 0, s.bed_length);
    s.area_right = settings.read(key_right, default_right, 0, s.bed_width);
    s.model = settings.read(key_model, 0, 0, 0);

    // An area without width or height cannot be scanned: the whole default area instead.
    // "Width" and "Length" are saved beside the corners, but they are always the corners'
    // differences, so they are taken from the corners rather than from the file.
    if (s.area_right <= s.area_left || s.area_bottom <= s.area_top) {
        s.area_left = 0;
        s.area_top = 0;
        s.area_right = default_right;
        s.area_bottom = default_bottom;
    }
    s.area_width = s.area_right - s.area_left;
    s.area_length = s.area_bottom - s.area_top;

    s.scan_type = s.scan_mode;
    s.paper_code = paper_code_for(s.paper_index);
    s.resolution_index = resolution_index_for(s.resolution);
    s.x_resolution = s.resolution;
    s.y_resolution = s.resolution;

    read_adjustment_file(scan_family(s.scan_mode));
}

void save_settings() {
    WaitCursor wait;
    const SettingsFile settings;
    const ScanSettings& s = scan_settings;
    settings.write(key_original_size, s.paper_index);
    settings.write(key_mode, s.scan_mode);
    settings.write(key_resolution, s.resolution);
    settings.write(key_automatic, s.manual_mode);
    settings.write(key_rotation, s.rotation);
    settings.write(key_sharp, s.sharpness);
    settings.write(key_unit, s.unit);
    settings.write(key_top, s.area_top);
    settings.write(key_bottom, s.area_bottom);
    settings.write(key_left, s.area_left);
    settings.write(key_right, s.area_right);
    settings.write(key_width, s.area_width);
    settings.write(key_length, s.area_length);
    settings.write(key_model, s.model);
    settings.flush();
    write_adjustment_file();
}
